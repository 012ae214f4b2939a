#include "TForm1.h"
// Placeholder: the main window is being written.
#include "ui_TForm1.h"
#include "TextTableModel.h"
#include "account/AccountState.h"
#include "service/RequestChannel.h"
#include "shopping/ShoppingState.h"
#include "platform/SettingsStore.h"
#include "platform/BrowserView.h"
#include <QTimer>

QPointer<TForm1> Form1;

TForm1::TForm1(QWidget* parent) : QWidget(parent), ui(new Ui::TForm1) { ui->setupUi(this); }
TForm1::~TForm1() { delete ui; }
void TForm1::FormCreate() {}
void TForm1::FormShow() {}
void TForm1::FormClose() {}
void TForm1::PageControl1Change(int) {}
void TForm1::Timer2Timer() {}
void TForm1::showEvent(QShowEvent* e) { QWidget::showEvent(e); }
void TForm1::closeEvent(QCloseEvent* e) { QWidget::closeEvent(e); }
bool TForm1::eventFilter(QObject* o, QEvent* e) { return QWidget::eventFilter(o, e); }
