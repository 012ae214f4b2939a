// The pages of the main window that are built after it: what each needs once
// its controls exist.
#include "TForm1.h"

#include "Labels.h"
#include "ListHeader.h"
#include "StandardMessages.h"
#include "TForm1Ui.h"
#include "TextTableModel.h"
#include "WindowFonts.h"
#include "shopping/Categories.h"
#include "shopping/CategoryTabs.h"

#include <QHeaderView>
#include <QTreeView>

namespace {

// Gives the view a ListHeader and the model, then fixes the columns: the last one does not stretch
// and none can be moved. Widths are taken in order from column 0, so {350, 80, 80} sets columns 0
// to 2 and leaves any further column as it is.
void setUpList(QTreeView* view, QAbstractItemModel* model, std::initializer_list<int> widths)
{
    view->setHeader(new pemvaro::app::ListHeader(view));
    view->setModel(model);
    view->header()->setStretchLastSection(false);
    view->header()->setSectionsMovable(false);
    int column = 0;
    for (int width : widths) view->setColumnWidth(column++, width);
}

} // namespace

// Captures this and the member pointer by value. Every click runs the handler through guarded, so
// an exception ends in the standard error box rather than in the event loop.
void TForm1::wireClick(QAbstractButton* button, void (TForm1::*handler)())
{
    connect(
        button, &QAbstractButton::clicked, this, [this, handler] { pemvaro::guarded([&] { (this->*handler)(); }); });
}

// Only registers the finishing step of pages 1 to 4. Each step runs once, when its page is first
// built by a tab change or by code reaching one of its controls.
void TForm1::attachPages()
{
    ui->sheet2.attach(ui->TabSheet2, [this](Ui::TabSheet2Form& page) {
        pemvaro::app::applyTextLook(page);
        pemvaro::app::fitHeightsToFont({page.Label11, page.Label7});
        setUpList(page.ListView1, buyListModel, {340, 80, 80, 60});
        setUpList(page.ListView3, mallListModel, {100, 120, 80, 80, 100, 60});
        wireClick(page.btnprev, &TForm1::btnprevClick);
        wireClick(page.btnnext, &TForm1::btnnextClick);
        wireClick(page.btnrefresh, &TForm1::btnrefreshClick);
        wireClick(page.btnseemall, &TForm1::btnseemallClick);
    });
    ui->sheet3.attach(ui->TabSheet3, [this](Ui::TabSheet3Form& page) {
        pemvaro::app::applyTextLook(page);
        setUpList(page.ListView2, payoutListModel, {350, 80, 80});
        wireClick(page.Button2, &TForm1::Button2Click);
        wireClick(page.Button4, &TForm1::Button4Click);
        wireClick(page.btnrefresh2, &TForm1::btnrefresh2Click);
        // FormCreate left the stored account here when this page was not built yet.
        page.Edit2->setText(edit2AtStart_);
        // Edit2 losing the focus.
        page.Edit2->installEventFilter(this);
    });
    ui->sheet4.attach(ui->TabSheet4, [this](Ui::TabSheet4Form& page) {
        pemvaro::app::applyTextLook(page);
        pemvaro::app::fitHeightsToFont({page.Label12, page.Label14});
        wireClick(page.Button5, &TForm1::Button5Click);
        wireClick(page.Button6, &TForm1::Button6Click);
    });
    ui->sheet5.attach(ui->TabSheet5, [this](Ui::TabSheet5Form& page) {
        pemvaro::app::applyTextLook(page);
        // The captions go in before the connection, so any change signal that setting them emits
        // does not reach TabControl1Change.
        page.TabControl1->setTabs(pemvaro::shopping::categoryCaptions());
        connect(page.TabControl1, &pemvaro::shopping::CategoryTabs::currentChanged, this,
            [this](int index) { pemvaro::guarded([&] { TabControl1Change(index); }); });
    });
}
