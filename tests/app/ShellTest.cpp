// The application shell driven through the real main window: the window as
// loaded, the sign-in gate, first loads, the img folder, the start-up notice
// and a graceful end on SIGTERM. Settings at start and close:
// SettingsAtStartTest.cpp.
#include "GuiTestSupport.h"
#include "MainWindowFixture.h"
#include "ScriptedServer.h"
#include "app/AppLook.h"
#include "app/GracefulEnd.h"
#include "app/TForm1.h"
#include "app/TForm1Ui.h"
#include "app/TextTableModel.h"
#include "platform/SettingsStore.h"
#include "service/Addresses.h"
#include "service/RequestChannel.h"
#include "shopping/CategoryTabs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTabBar>
#include <QTimer>
#include <QTreeView>
#include <QtTest>

#include <csignal>
#include <memory>

using pemvaro::platform::MessageIcon;
using pemvaro::test::FreshServiceAndSettings;
using pemvaro::test::ScriptedServer;
using pemvaro::test::writeTestFile;

namespace {

// The target part of a request the scripted server received, as bytes for comparison with expected
// paths.
QByteArray target(const std::string& request)
{
    return QByteArray::fromStdString(ScriptedServer::targetOf(request));
}

// Routes answers by action: the purchase list gets two entries, the mall list and payout list
// answers are fixed, and anything else, such as the checklog marker, gets an empty body.
std::string answerFor(const std::string& target)
{
    if (target.find("action=getlist") != std::string::npos) return "A,10%,1.5,1|B,5%,0.5,0|2";
    if (target.find("action=getmalllist") != std::string::npos) return "1";
    if (target.find("action=gettxlist") != std::string::npos) return "T1,25.5,1|3.5";
    return "";
}

} // namespace

class ShellTest : public QObject, private FreshServiceAndSettings {
    Q_OBJECT

private:
    // The img folder sits beside the test executable, so it is removed before and after each test.
    QString imgPath() const { return QCoreApplication::applicationDirPath() + "/img"; }

    // Handles both a folder and a plain file at that path, since one imgFolder row puts a file
    // there.
    void removeImg()
    {
        QFileInfo info(imgPath());
        if (info.isDir())
            QDir(imgPath()).removeRecursively();
        else if (info.exists())
            QFile::remove(imgPath());
    }

    // Waits until every callback of requests asked for so far has run: the
    // channel answers in order, so a marker request's callback comes last.
    void settleChannel(TForm1& form)
    {
        bool done = false;
        QObject context;
        form.IdHTTP1->RequestText(
            pemvaro::address::checklog(), &context, [&](const pemvaro::RequestResult&) { done = true; });
        // QTRY_VERIFY waits up to its default five seconds for the marker's callback.
        QTRY_VERIFY(done);
    }

private slots:
    void initTestCase() { pemvaro::app::installFontSubstitutions(); }

    void init()
    {
        start();
        removeImg();
    }

    void cleanup()
    {
        stop();
        removeImg();
    }

    // Built directly rather than through makeForm, so the constructor's own timer setup is seen:
    // Timer2 armed for 2000 ms and Timer1 set to 500 ms.
    void loadWindowArmsNotice()
    {
        TForm1 form;
        QVERIFY(form.Timer2->isActive());
        QCOMPARE(form.Timer2->interval(), 2000);
        QCOMPARE(form.Timer1->interval(), 500);
        // Stopped so the start-up notice does not fire while the window's fixed shape is checked.
        form.Timer2->stop();
        QCOMPARE(form.windowTitle(), QString("Pemvaro V2.0"));
        QCOMPARE(form.size(), QSize(619, 556));
        QVERIFY(!(form.windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(form.windowFlags() & Qt::WindowMinimizeButtonHint);
        // The category strip on page 4 is filled at construction with 21 tabs.
        QCOMPARE(form.ui->TabControl1->tabs().size(), 21);
        form.close();
    }

    void signInGate_data()
    {
        QTest::addColumn<int>("page");
        for (int page = 1; page <= 4; ++page) QTest::addRow("page %d", page) << page;
    }

    void signInGate()
    {
        QFETCH(int, page);
        // autologin=1 arms the automatic sign-in, which is stopped at once, so the window stays
        // signed out with a stored code.
        writeTestFile(env->settingsFile(), "[General]\nautologin=1\nloginsee=1\nrndcode=111122223333\n");
        auto form = makeForm();
        form->Timer1->stop();
        form->show();
        QTabBar* bar = form->ui->PageControl1->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(page).center());
        // Signed out, choosing any page after the first shows one warning owned by the window,
        // leaves page 0 current, and sends, navigates and loads nothing.
        QCOMPARE(env->messages.size(), 1);
        QCOMPARE(env->messages.first().text, QString("登录后才可以查看！"));
        QCOMPARE(env->messages.first().title, QString("提示信息"));
        QCOMPARE(env->messages.first().icon, MessageIcon::Warning);
        QCOMPARE(env->messages.first().owner.data(), form.get());
        QCOMPARE(form->ui->PageControl1->currentIndex(), 0);
        QCOMPARE(form->IdHTTP1->pending(), 0);
        QVERIFY(env->navigations.isEmpty());
        QVERIFY(!form->recordsloaded && !form->payoutsloaded);
        QCOMPARE(form->taobaopage, 0);
        QCOMPARE(server->requestCount(), 0u);

        // Signed in, the same choice goes through.
        form->loggedin = true;
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(page).center());
        QCOMPARE(form->ui->PageControl1->currentIndex(), page);
        QCOMPARE(env->messages.size(), 1);
        form->close();
    }

    void firstLoadsOnlyWhileNotLoaded()
    {
        writeTestFile(env->settingsFile(), "[General]\nrndcode=012345678901\n");
        // The first purchase-list request breaks off; later ones are answered.
        server->script([](pemvaro::test::ScriptedConnection& c) {
            c.readRequest();
            c.close();
        });
        server->setRouter(answerFor);
        auto form = makeForm();
        form->show();
        QTabWidget* pages = form->ui->PageControl1;

        // The first visit to page 1 sets both page counters to 1 and asks for page 1 of the
        // purchase list.
        pages->setCurrentIndex(1);
        QCOMPARE(form->taobaopage, 1);
        QCOMPARE(form->mallpage, 1);
        QVERIFY(server->waitForRequests(1));
        settleChannel(*form);
        // The dropped request leaves recordsloaded false, which is what lets the next visit try
        // again.
        QVERIFY(!form->recordsloaded);

        pages->setCurrentIndex(0);
        pages->setCurrentIndex(1); // failed before: loads again
        settleChannel(*form);
        // Answered, the retry fills the purchase list with the router's two entries.
        QVERIFY(form->recordsloaded);
        QCOMPARE(form->buyListModel->rowCount(), 2);

        pages->setCurrentIndex(3); // page 3 loads nothing
        pages->setCurrentIndex(1); // loaded: no request
        pages->setCurrentIndex(2); // payouts: first load
        settleChannel(*form);
        QVERIFY(form->payoutsloaded);
        pages->setCurrentIndex(0);
        pages->setCurrentIndex(2);
        settleChannel(*form);

        QList<QByteArray> targets;
        for (const auto& r : server->requests()) targets << target(r);
        // Expected order: the dropped list request, a marker, the retried list, a marker, one
        // payout request, then two markers with nothing between, since the second payout visit and
        // the return to page 1 find their lists loaded and page 3 asks for nothing.
        const QByteArray list = "/softconn.aspx?action=getlist&code=012345678901&page=1";
        const QByteArray marker = "/softconn.aspx?action=checklog";
        QCOMPARE(targets,
            QList<QByteArray>(
                {list, marker, list, marker, "/softconn.aspx?action=gettxlist&code=012345678901", marker, marker}));
        form->close();
    }

    void mallPageShowsAllOnEveryVisit()
    {
        writeTestFile(env->settingsFile(), "[General]\nrndcode=999988887777\n");
        auto form = makeForm();
        form->show();
        // Page 4 navigates to the full mall list with an empty kind whatever category tab is
        // current, and a later visit does the same while leaving the chosen tab at 18.
        form->ui->PageControl1->setCurrentIndex(4);
        QCOMPARE(env->navigations.size(), 1);
        QVERIFY(env->navigations.last().endsWith("/malllistsoft.aspx?kind=&code=999988887777"));
        form->ui->TabControl1->setCurrentIndex(18);
        form->ui->PageControl1->setCurrentIndex(0);
        form->ui->PageControl1->setCurrentIndex(4);
        QVERIFY(env->navigations.last().endsWith("/malllistsoft.aspx?kind=&code=999988887777"));
        QCOMPARE(form->ui->TabControl1->currentIndex(), 18);
        form->close();
    }

    void imgFolder_data()
    {
        QTest::addColumn<QString>("before"); // "", "dir" or "file"
        QTest::newRow("missing") << "";
        QTest::newRow("present") << "dir";
        QTest::newRow("file in the way") << "file";
    }

    void imgFolder()
    {
        QFETCH(QString, before);
        // "dir" also puts a file inside, to show start-up keeps an existing folder's contents.
        if (before == "dir") {
            QVERIFY(QDir().mkdir(imgPath()));
            writeTestFile(imgPath() + "/keep", "x");
        } else if (before == "file") {
            writeTestFile(imgPath(), "not a folder");
        }
        auto form = makeForm();
        QVERIFY(env->messages.isEmpty());
        form->show();
        QVERIFY(form->isVisible());
        // When a file stands in the way the first showing reports "I/O error 183." with the
        // program name as title, leaves the file alone and still shows the window.
        if (before == "file") {
            QCOMPARE(env->messageTexts(), QStringList{"I/O error 183."});
            QCOMPARE(env->messages.first().title, QString("Pemvaro"));
            QVERIFY(QFileInfo(imgPath()).isFile());
        } else {
            QVERIFY(env->messages.isEmpty());
            QVERIFY(QFileInfo(imgPath()).isDir());
            if (before == "dir") QVERIFY(QFileInfo::exists(imgPath() + "/keep"));
        }
        form->hide();
        form->show(); // only the first showing makes the folder
        // So the message count stays at one for the file row and zero otherwise.
        QCOMPARE(env->messages.size(), before == "file" ? 1 : 0);
        form->close();
    }

    void startupNotice_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("box");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("opened");

        // Rows: the answer is split at its first bar; without a bar nothing is shown, with one the
        // text before it is the box's text and everything after, later bars included, is the link.
        // Only http and https links are opened, so file and blank links open nothing.
        QTest::newRow("empty") << QByteArray("") << false << ""
                               << "";
        QTest::newRow("no bar") << QByteArray("x") << false << ""
                                << "";
        QTest::newRow("bar only") << QByteArray("|") << true << ""
                                  << "";
        QTest::newRow("message only") << QByteArray("msg|") << true << "msg"
                                      << "";
        QTest::newRow("link only") << QByteArray("|http://a") << true << ""
                                   << "http://a";
        QTest::newRow("two bars") << QByteArray("m|http://a|b") << true << "m"
                                  << "http://a|b";
        QTest::newRow("https") << QByteArray("m|https://x/y?z=1") << true << "m"
                               << "https://x/y?z=1";
        QTest::newRow("file link") << QByteArray("m|file:///etc/passwd") << true << "m"
                                   << "";
        QTest::newRow("blank link") << QByteArray("m|   ") << true << "m"
                                    << "";
        QTest::newRow("chinese") << QByteArray("新版本发布|http://a") << true << "新版本发布"
                                 << "http://a";
    }

    void startupNotice()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, box);
        QFETCH(QString, text);
        QFETCH(QString, opened);
        server->replyBody(answer.toStdString());
        auto form = makeForm();
        form->show();
        // While the box "is open" the link is not yet opened.
        QStringList openedWhileBox;
        // Records what was opened at the moment the box is shown, then a marker; expecting just
        // {"box"} proves any link opens after the box.
        env->onMessage = [&](const pemvaro::platform::ShownMessage&) {
            openedWhileBox = env->opened;
            openedWhileBox << "box";
        };
        // Calling the handler directly while the timer runs shows it stops Timer2, so the notice
        // is asked for once.
        form->Timer2->start();
        form->Timer2Timer();
        QVERIFY(!form->Timer2->isActive());
        settleChannel(*form);
        // The notice request goes out before settleChannel's own marker, so it is the first the
        // server saw.
        QCOMPARE(target(server->requests().at(0)), QByteArray("/softconn.aspx?action=checklog"));
        if (box) {
            QCOMPARE(env->messages.size(), 1);
            QCOMPARE(env->messages.first().text, text);
            QCOMPARE(env->messages.first().title, QString("提示信息"));
            QCOMPARE(env->messages.first().icon, MessageIcon::Warning);
            QCOMPARE(env->messages.first().owner.data(), form.get());
            QCOMPARE(openedWhileBox, QStringList{"box"});
        } else {
            QVERIFY(env->messages.isEmpty());
        }
        QCOMPARE(env->opened, opened.isEmpty() ? QStringList() : QStringList{opened});
        form->close();
    }

    void startupNoticeWithoutService()
    {
        // The service drops the connection: the notice shows no box and opens no link.
        server->script([](pemvaro::test::ScriptedConnection& c) {
            c.readRequest();
            c.close();
        });
        auto form = makeForm();
        form->Timer2Timer();
        settleChannel(*form);
        QVERIFY(env->messages.isEmpty());
        QVERIFY(env->opened.isEmpty());
        form->close();
    }

    void bburlClickSelectsAll()
    {
        auto form = makeForm();
        form->show();
        QLineEdit* edit = form->ui->bburl;
        edit->setText("http://item.taobao.com/item.htm?id=5");
        // Clicks at two different points each select the whole text, not only the first click.
        QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(20, edit->height() / 2));
        QCOMPARE(edit->selectedText(), edit->text());
        QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(40, edit->height() / 2));
        QCOMPARE(edit->selectedText(), edit->text());
        form->close();
    }

    // The lists' own headers look as a tree view's header would: captions on
    // the left, the same height.
    void listHeadersLookLikeTheTreeViewsOwn()
    {
        auto form = makeForm();
        form->show();
        for (QTreeView* view :
            std::initializer_list<QTreeView*>{form->ui->ListView1, form->ui->ListView3, form->ui->ListView2}) {
            // A plain tree view with the same parent, font, style sheet and model gives the header
            // the list should match.
            QTreeView plain(view->parentWidget());
            plain.setFont(view->font());
            plain.setStyleSheet(view->styleSheet());
            plain.setModel(view->model());
            plain.show();
            QCOMPARE(view->header()->defaultAlignment(), plain.header()->defaultAlignment());
            QCOMPARE(view->header()->sizeHint().height(), plain.header()->sizeHint().height());
        }
        form->close();
    }

    void sigtermClosesAndWrites()
    {
        // The SIGTERM handler is installed for this test only and removed once the form has
        // closed.
        pemvaro::app::installGracefulEnd(*qApp);
        auto form = makeForm();
        form->show();
        form->alipayaccount = "pay@example.com";
        const QString code = form->clientcode;
        ::raise(SIGTERM);
        // Closing through the signal must still write the settings: the alipay value set after
        // start-up and the code made at start.
        QTRY_VERIFY(form->isClosed());
        pemvaro::app::removeGracefulEnd();
        QVERIFY(!form->isVisible());
        const auto stored = env->storedSettings();
        QCOMPARE(stored.value("alipay"), QString("pay@example.com"));
        QCOMPARE(stored.value("rndcode"), code);
    }
};

QTEST_MAIN(ShellTest)
#include "ShellTest.moc"
