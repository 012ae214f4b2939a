// Renders the main window (each of its pages, signed out and signed in) and
// every dialog to PNG files, offscreen, for review and for the README.
// Every state is reached as a user reaches it: the look-up, the lists and
// the sign-in go through the window's own handlers, answered by a scripted
// service on the loopback interface. Boxes, shell and browser are recorders.
#include "GuiTestSupport.h"
#include "ScriptedServer.h"
#include "account/Tfrmlogin.h"
#include "account/Tfrmreg.h"
#include "account/Tfrmsetup.h"
#include "app/AppLook.h"
#include "app/QtTranslation.h"
#include "app/TForm1.h"
#include "app/TForm1Ui.h"
#include "service/RequestChannel.h"
#include "shopping/CategoryTabs.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <string>

namespace {

bool save(QWidget* widget, const QString& path)
{
    widget->repaint();
    QCoreApplication::processEvents();
    const bool ok = widget->grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

// Runs the event loop until `done` holds, for ten seconds at most.
template <typename Done> bool waitFor(Done done)
{
    const QDeadlineTimer deadline(10000);
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || deadline.hasExpired()) loop.quit();
    });
    poll.start();
    if (!done()) loop.exec();
    if (!done()) std::fprintf(stderr, "a state was not reached in time\n");
    return done();
}

// The answers of a small service with one shopper's purchases and payouts.
std::string answer(const std::string& target)
{
    const auto has = [&](const char* action) { return target.find(action) != std::string::npos; };
    if (has("action=getshopinfo")) return "夏季纯棉短袖T恤 男士圆领,http://127.0.0.1:9/buy?id=520001,39.00,8,3.12";
    if (has("action=getlist")) return "夏季纯棉短袖T恤 男士圆领,8%,3.20,1|不锈钢保温杯 500ml,5%,1.45,0|2";
    if (has("action=getmalllist")) return "D20120501-0042,2012-05-01 10:12,128.00,6.40,已确认,0|1";
    if (has("action=gettxlist")) return "2012-5-3 14:22:10,25.5,1|3.5";
    if (has("action=login")) return "120|zhangsan@example.com^012345678901";
    return "";
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Pemvaro"));
    pemvaro::app::installQtTranslation(app);
    pemvaro::app::applyLook(app);

    const QString outdir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
    if (!QDir().mkpath(outdir)) {
        std::fprintf(stderr, "cannot make %s\n", qPrintable(outdir));
        return 1;
    }

    pemvaro::test::ScriptedServer service;
    service.setRouter(answer);
    pemvaro::test::GuiTestEnvironment env(QString::fromStdString(service.base()));
    bool ok = true;
    const auto shot = [&](QWidget* widget, const QString& name) {
        ok = save(widget, outdir + u'/' + name + QStringLiteral(".png")) && ok;
    };

    TForm1 form;
    form.Timer1->stop();
    form.Timer2->stop(); // no notice: its box would be recorded, not drawn
    form.show();
    const auto settled = [&] { return form.IdHTTP1->pending() == 0; };

    // Page 1 after a look-up: the link pasted, the button pressed.
    form.ui->bburl->setFocus();
    form.ui->bburl->insert(QStringLiteral("https://item.taobao.com/item.htm?id=520001"));
    form.ui->Button1->click();
    ok = waitFor([&] { return settled() && form.ui->Button1->isEnabled(); }) && ok;
    shot(&form, QStringLiteral("main-page1-lookup"));

    // Pages 2 and 3 load at their first visit; page 4 holds some search words.
    form.ui->PageControl1->setCurrentIndex(1);
    ok = waitFor([&] { return settled() && form.ui->Panel1->isHidden(); }) && ok;
    shot(&form, QStringLiteral("main-page2-records"));
    form.ui->PageControl1->setCurrentIndex(2);
    ok = waitFor([&] { return settled() && form.ui->Panel2->isHidden(); }) && ok;
    shot(&form, QStringLiteral("main-page3-payouts"));
    form.ui->PageControl1->setCurrentIndex(3);
    form.ui->bbsearch->setText(QStringLiteral("纯棉T恤"));
    shot(&form, QStringLiteral("main-page4-search"));
    // The directory with a category chosen; the page itself is the browser's.
    form.ui->PageControl1->setCurrentIndex(4);
    form.ui->TabControl1->tabButton(2)->click();
    shot(&form, QStringLiteral("main-page5-malls"));
    form.ui->PageControl1->setCurrentIndex(0);

    // The dialogs as they open.
    {
        Tfrmlogin dialog(&form);
        dialog.show();
        shot(&dialog, QStringLiteral("dialog-login"));
    }
    {
        Tfrmreg dialog(&form);
        dialog.show();
        shot(&dialog, QStringLiteral("dialog-register"));
    }
    {
        Tfrmsetup dialog(&form);
        dialog.show();
        shot(&dialog, QStringLiteral("dialog-settings"));
    }

    // Signed in through the sign-in dialog.
    {
        auto* dialog = new Tfrmlogin(&form);
        frmlogin = dialog;
        dialog->show();
        dialog->findChild<QLineEdit*>(QStringLiteral("txtusername"))->setText(QStringLiteral("zhangsan"));
        dialog->findChild<QLineEdit*>(QStringLiteral("txtpassword"))->setText(QStringLiteral("secret"));
        dialog->findChild<QPushButton*>(QStringLiteral("Button1"))->click();
        ok = waitFor([&] { return settled() && form.loggedin; }) && ok;
    }
    shot(&form, QStringLiteral("main-signed-in"));

    form.close();
    return ok ? 0 : 1;
}
