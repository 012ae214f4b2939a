#pragma once

#include "SendSteps.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class QAbstractButton;
class QTimer;

namespace Ui {
class TForm1;
}

namespace pemvaro {
class RequestChannel;
struct RequestResult;
class TextTableModel;
namespace platform {
class BrowserView;
class SettingsStore;
} // namespace platform
namespace shopping {
struct ShoppingState;
}
namespace account {
struct AccountState;
}
} // namespace pemvaro

// The main window. It lives from start to exit and owns everything else: the
// request channel, the timers, the five pages, the account strip and the
// state fields that every feature reads and writes. Dialogs write their
// results straight into these fields and controls.
class TForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // True once the window has closed (its settings are written).
    bool isClosed() const { return closed_; }

    std::unique_ptr<Ui::TForm1> ui;

    // State fields, in declared order.
    QString rebatelink;
    QString alipayaccount;
    QString clientcode;
    std::unique_ptr<pemvaro::platform::SettingsStore> settingsstore;
    bool recordsloaded = false;
    bool payoutsloaded = false;
    int taobaopages = 0;
    int taobaopage = 0;
    int taobaototal = 0;
    int mallpages = 0;
    int mallpage = 0;
    int malltotal = 0;
    QString withdrawable;
    QString autologinflag;
    QString loginseeflag;
    bool loggedin = false;
    QString savedusername;
    QString savedpassword;
    // "1": offer a marketplace item link found on the clipboard in bburl.
    QString clipwatchflag;

    // Components.
    pemvaro::RequestChannel* IdHTTP1 = nullptr;
    QTimer* Timer1 = nullptr; // automatic sign-in, 500 ms, off at start
    QTimer* Timer2 = nullptr; // start-up notice, 2000 ms, armed at load
    pemvaro::platform::BrowserView* WebBrowser1 = nullptr; // made at the first visit of TabSheet5

    // Models behind the report-style lists ListView1, ListView3 and ListView2.
    pemvaro::TextTableModel* buyListModel = nullptr;
    pemvaro::TextTableModel* mallListModel = nullptr;
    pemvaro::TextTableModel* payoutListModel = nullptr;

    // Working state of the shopping and account pages, owned by those subsystems.
    std::unique_ptr<pemvaro::shopping::ShoppingState> shoppingState;
    std::unique_ptr<pemvaro::account::AccountState> accountState;

    // Sends `address` through IdHTTP1. When the exchange has ended, on this
    // window's thread and guarded: `steps.settle`, then the answer text to
    // `onAnswer` or the failure shown as `onFailure` asks, then `steps.restore`.
    void sendRequest(const QByteArray& address, pemvaro::app::OnFailure onFailure,
        std::function<void(const QString& answer)> onAnswer, pemvaro::app::SendSteps steps = {});
    // What sendRequest does once the exchange has ended, for requests sent
    // through IdHTTP1 in another form (an answer parsed on the network
    // thread): `onAnswer` runs only when the exchange succeeded.
    void takeOutcome(const pemvaro::RequestResult& result, pemvaro::app::OnFailure onFailure,
        const std::function<void()>& onAnswer, const pemvaro::app::SendSteps& steps);

    // Shell.
    void FormCreate();
    void FormShow();
    void FormClose();
    void PageControl1Change(int index);
    void Timer2Timer();

    // Rebate look-up.
    void bburlClick();
    void Button1Click();
    void Button3Click();
    void OfferClipboardLink();

    // Purchase records.
    void LoadBuyList();
    void LoadMallList();
    void btnprevClick();
    void btnnextClick();
    void btnrefreshClick();
    void btnseemallClick();

    // Search and mall directory.
    void Button5Click();
    void Button6Click();
    void TabControl1Change(int index);
    void ShowMallKind(const QString& kind);

    // Accounts.
    void Timer1Timer();
    void lblloginClick();
    void lblexitClick();
    void lblregClick();

    // Payouts.
    void LoadPayoutList();
    void Button2Click();
    void Button4Click();
    void Edit2Exit();
    void btnrefresh2Click();

    // Settings dialog and site links.
    void BitBtn1Click();
    void lblwebClick();
    void lbllyClick();
    void lbljfhlClick();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Connects a button's click to a handler, run guarded.
    void wireClick(QAbstractButton* button, void (TForm1::*handler)());
    // Finishes each page built after the window: models, wiring, fonts.
    void attachPages();

    bool shown_ = false;
    // What FormCreate put into Edit2 while page 2 was not built yet.
    QString edit2AtStart_;
    bool closed_ = false;
    // Settings values that could not be read at start.
    QStringList unreadSettings_;
};

// The one main window, as the dialogs reach it.
extern QPointer<TForm1> Form1;
