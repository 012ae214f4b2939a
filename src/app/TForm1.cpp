#include "TForm1.h"

#include "AppLook.h"
#include "ListHeader.h"
#include "MainWindowLook.h"
#include "StandardMessages.h"
#include "TForm1Ui.h"
#include "TextTableModel.h"
#include "account/AccountState.h"
#include "platform/BrowserView.h"
#include "platform/SettingsStore.h"
#include "service/RequestChannel.h"
#include "shopping/Categories.h"
#include "shopping/CategoryTabs.h"
#include "shopping/ShoppingState.h"

#include "platform/DesktopShell.h"
#include "platform/MessageBox.h"
#include "service/Addresses.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QMouseEvent>
#include <QRandomGenerator>
#include <QScreen>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QStandardPaths>
#include <QTimer>
#include <QWindow>

#include <cerrno>
#include <sys/stat.h>

QPointer<TForm1> Form1;

TForm1::TForm1(QWidget* parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::TForm1>())
{
    Form1 = this;
    pemvaro::app::setUpMainWindow(*this, *ui);

    // Models of the report-style lists; their views come with their pages.
    buyListModel = new pemvaro::TextTableModel({QStringLiteral("宝贝名称"), QStringLiteral("可返比例"),
                                                   QStringLiteral("可返现金"), QStringLiteral("是否已返")},
        this);
    mallListModel =
        new pemvaro::TextTableModel({QStringLiteral("订单编号"), QStringLiteral("购买时间"), QStringLiteral("价格"),
                                        QStringLiteral("返现金额"), QStringLiteral("状态"), QStringLiteral("是否已返")},
            this);
    payoutListModel = new pemvaro::TextTableModel(
        {QStringLiteral("申请时间"), QStringLiteral("提现金额"), QStringLiteral("处理状态")}, this);

    // Components.
    IdHTTP1 = new pemvaro::RequestChannel(this);
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(500);
    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(2000);

    shoppingState = std::make_unique<pemvaro::shopping::ShoppingState>();
    accountState = std::make_unique<pemvaro::account::AccountState>();

    // Event wiring: every handler runs guarded, so no exception reaches the event loop.
    wireClick(ui->Button1, &TForm1::Button1Click);
    wireClick(ui->Button3, &TForm1::Button3Click);
    wireClick(ui->BitBtn1, &TForm1::BitBtn1Click);

    // The other pages are built when first shown or reached, before the
    // page-change handler runs.
    attachPages();
    connect(ui->PageControl1, &QTabWidget::currentChanged, this, [this](int index) { ui->buildPage(index); });
    connect(ui->PageControl1, &QTabWidget::currentChanged, this,
        [this](int index) { pemvaro::guarded([&] { PageControl1Change(index); }); });
    connect(Timer1, &QTimer::timeout, this, [this] { pemvaro::guarded([&] { Timer1Timer(); }); });
    connect(Timer2, &QTimer::timeout, this, [this] { pemvaro::guarded([&] { Timer2Timer(); }); });

    // Clicks on the edit and the link labels.
    for (QWidget* w : std::initializer_list<QWidget*>{
             ui->bburl, ui->lbllogin, ui->lblexit, ui->lblreg, ui->lblweb, ui->lblly, ui->lbljfhl})
        w->installEventFilter(this);

    if (QScreen* screen = this->screen()) move(screen->availableGeometry().center() - rect().center());

    // Loading the window arms the start-up notice.
    Timer2->start();

    FormCreate();
}

TForm1::~TForm1() = default;

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->bburl && event->type() == QEvent::MouseButtonRelease) {
        // Let the edit finish its own click first (it may clear a selection
        // on release), then select the whole text, on every click.
        ui->bburl->event(event);
        pemvaro::guarded([&] { bburlClick(); });
        return true;
    }
    if (ui->sheet3.isBuilt() && watched == ui->Edit2 && event->type() == QEvent::FocusOut) {
        ui->Edit2->event(event);
        pemvaro::guarded([&] { Edit2Exit(); });
        return true;
    }
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        auto* widget = qobject_cast<QWidget*>(watched);
        if (mouse->button() != Qt::LeftButton || !widget || !widget->rect().contains(mouse->position().toPoint()))
            return QWidget::eventFilter(watched, event);
        void (TForm1::*handler)() = nullptr;
        if (watched == ui->lbllogin)
            handler = &TForm1::lblloginClick;
        else if (watched == ui->lblexit)
            handler = &TForm1::lblexitClick;
        else if (watched == ui->lblreg)
            handler = &TForm1::lblregClick;
        else if (watched == ui->lblweb)
            handler = &TForm1::lblwebClick;
        else if (watched == ui->lblly)
            handler = &TForm1::lbllyClick;
        else if (watched == ui->lbljfhl)
            handler = &TForm1::lbljfhlClick;
        if (handler) {
            pemvaro::guarded([&] { (this->*handler)(); });
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

namespace {

const QString kSettingsKey = QStringLiteral("\\Software\\zelkomint");

// Closes the settings key and releases the store whichever way the scope is left.
class SettingsSession {
public:
    explicit SettingsSession(std::unique_ptr<pemvaro::platform::SettingsStore>& holder)
        : holder_(holder)
    {}
    SettingsSession(const SettingsSession&) = delete;
    SettingsSession& operator=(const SettingsSession&) = delete;
    // The normal end: a failure to commit reaches the caller.
    void close()
    {
        auto store = std::move(holder_);
        if (store) store->closeKey();
    }
    ~SettingsSession()
    {
        if (!holder_) return;
        auto store = std::move(holder_);
        try {
            store->closeKey();
        } catch (...) {
            // The failure that brought us here is the one reported.
        }
    }

private:
    std::unique_ptr<pemvaro::platform::SettingsStore>& holder_;
};

std::unique_ptr<pemvaro::platform::SettingsStore> makeSettingsStore()
{
    auto store = pemvaro::platform::createSettingsStore();
    if (!store) throw pemvaro::Failure(QStringLiteral("Failed to create key %1").arg(kSettingsKey));
    return store;
}

// A new installation's client code: twelve decimal digits, a leading zero allowed.
QString makeClientCode()
{
    QString code;
    code.reserve(12);
    for (int i = 0; i < 12; ++i) code += QChar(u'0' + QRandomGenerator::global()->bounded(10));
    return code;
}

// The texts of the classic I/O errors, numbered as the desktop system numbers them.
QString ioErrorText(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
        return QStringLiteral("File access denied");
    case ENOENT:
    case ENOTDIR:
        return QStringLiteral("Invalid filename");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("Too many open files");
    case EEXIST:
        return QStringLiteral("I/O error 183");
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("I/O error 112");
    case ENAMETOOLONG:
        return QStringLiteral("I/O error 206");
    default:
        return QStringLiteral("I/O error %1").arg(error);
    }
}

// Makes one folder level; 0 or the error number.
int makeFolder(const QString& path)
{
    if (QFileInfo(path).isDir()) return 0;
    if (::mkdir(QFile::encodeName(path).constData(), 0777) == 0) return 0;
    const int error = errno;
    if (error == EEXIST && QFileInfo(path).isDir()) return 0;
    return error;
}

} // namespace

void TForm1::FormCreate()
{
    recordsloaded = false;
    loggedin = false;
    unreadSettings_ = {QStringLiteral("autologin"), QStringLiteral("loginsee"), QStringLiteral("globalusername"),
        QStringLiteral("globalPassword"), QStringLiteral("alipay"), QStringLiteral("rndcode"),
        QStringLiteral("clipwatch")};
    pemvaro::guarded([&] {
        settingsstore = makeSettingsStore();
        SettingsSession session(settingsstore);
        settingsstore->openKey(kSettingsKey);

        const auto load = [&](const QString& name, QString& field) {
            // A value of the wrong type counts as read: the close overwrites it.
            unreadSettings_.removeOne(name);
            const QString value = settingsstore->readString(name);
            if (!value.isEmpty()) field = value;
        };
        load(QStringLiteral("autologin"), autologinflag);
        load(QStringLiteral("loginsee"), loginseeflag);
        load(QStringLiteral("globalusername"), savedusername);
        load(QStringLiteral("globalPassword"), savedpassword);
        load(QStringLiteral("alipay"), alipayaccount);
        load(QStringLiteral("rndcode"), clientcode);
        // On unless the shopper turned it off: only a stored value changes it.
        unreadSettings_.removeOne(QStringLiteral("clipwatch"));
        clipwatchflag = settingsstore->readStoredString(QStringLiteral("clipwatch")).value_or(QStringLiteral("1"));

        if (clientcode.isEmpty()) {
            clientcode = makeClientCode();
            // Kept at once: a run that ends abnormally must not make this
            // installation a new one at its next start.
            settingsstore->writeString(QStringLiteral("rndcode"), clientcode);
            session.close();
        }
        if (autologinflag == QLatin1String("1")) Timer1->start();
        if (loginseeflag == QLatin1String("1") && autologinflag.isEmpty()) {
            // The dialog reports its own failures; start-up goes on whatever it ends with.
            pemvaro::guarded([&] { lblloginClick(); });
        }
        session.close();
        // Page 2 shows this when it is built.
        if (ui->sheet3.isBuilt())
            ui->Edit2->setText(alipayaccount);
        else
            edit2AtStart_ = alipayaccount;
    });
}

void TForm1::FormShow()
{
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/img/");
    int error = makeFolder(folder);
    if (error == EACCES || error == EPERM || error == EROFS) {
        // Installed for all users: the program's folder is not ours to write,
        // so the folder goes with the user's own application data.
        const QString base = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
        error = QDir().mkpath(base) ? makeFolder(base + QStringLiteral("/img/")) : EACCES;
    }
    if (error != 0) throw pemvaro::Failure(ioErrorText(error));
}

void TForm1::FormClose()
{
    settingsstore = makeSettingsStore();
    SettingsSession session(settingsstore);
    settingsstore->openKey(kSettingsKey);
    const auto store = [&](const QString& name, const QString& field) {
        // A value that could not be read at start is kept unless this run
        // gave it a value: an unreadable store must not cost the client code.
        if (field.isEmpty() && unreadSettings_.contains(name)) return;
        settingsstore->writeString(name, field);
    };
    store(QStringLiteral("alipay"), alipayaccount);
    store(QStringLiteral("rndcode"), clientcode);
    store(QStringLiteral("autologin"), autologinflag);
    store(QStringLiteral("loginsee"), loginseeflag);
    store(QStringLiteral("globalusername"), savedusername);
    store(QStringLiteral("globalPassword"), savedpassword);
    store(QStringLiteral("clipwatch"), clipwatchflag);
    session.close();
}

void TForm1::PageControl1Change(int index)
{
    if (index != 0 && loginseeflag == QLatin1String("1") && !loggedin) {
        pemvaro::platform::MessageBox::show(this, QStringLiteral("登录后才可以查看！"), QStringLiteral("提示信息"),
            pemvaro::platform::MessageIcon::Warning);
        // Our own switch back is not a user's page change.
        const QSignalBlocker blocker(ui->PageControl1);
        ui->PageControl1->setCurrentIndex(0);
        return;
    }
    if (index == 1 && !recordsloaded) {
        taobaopage = 1;
        mallpage = 1;
        LoadBuyList();
    } else if (index == 2 && !payoutsloaded) {
        LoadPayoutList();
    }
    if (index == 4) ShowMallKind(QString());
}

void TForm1::Timer2Timer()
{
    Timer2->stop();
    // No notice when the service cannot be asked.
    sendRequest(pemvaro::address::checklog(), pemvaro::app::OnFailure::Silent, [this](const QString& answer) {
        const qsizetype bar = answer.indexOf(u'|');
        if (bar < 0) return;
        pemvaro::platform::MessageBox::show(
            this, answer.left(bar), QStringLiteral("提示信息"), pemvaro::platform::MessageIcon::Warning);
        const QString link = answer.mid(bar + 1);
        if (!link.isEmpty()) pemvaro::platform::DesktopShell::openServiceLink(this, link);
    });
}

void TForm1::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!shown_) {
        shown_ = true;
        pemvaro::guarded([&] { FormShow(); });
        // Moved to a screen of another density, the window takes its banner.
        if (QWindow* window = windowHandle()) {
            connect(window, &QWindow::screenChanged, this,
                [this] { ui->Image1->setPixmap(pemvaro::app::bannerPixmap(devicePixelRatio())); });
        }
        // A link copied before the start is offered too.
        pemvaro::guarded([&] { OfferClipboardLink(); });
    }
}

void TForm1::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) pemvaro::guarded([&] { OfferClipboardLink(); });
}

void TForm1::closeEvent(QCloseEvent* event)
{
    if (!closed_) {
        closed_ = true;
        pemvaro::guarded([&] { FormClose(); });
    }
    event->accept();
}
