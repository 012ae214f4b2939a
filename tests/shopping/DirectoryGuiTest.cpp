// The search page and the mall directory driven through the real main
// window; the shell and the browser are recorders.
#include "MainWindowFixture.h"

#include "shopping/CategoryTabs.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

using namespace pemvaro::test;

namespace {

// The path and query prefix of every directory page; directoryAddress appends the kind and the
// client code to it.
const QByteArray kDirectory = "/malllistsoft.aspx?kind=";

} // namespace

class DirectoryGuiTest : public QObject {
    Q_OBJECT

    std::unique_ptr<MainWindowFixture> w;

    pemvaro::shopping::CategoryTabs* tabs() const { return w->ui()->TabControl1; }
    void showPage(int index) { w->ui()->PageControl1->setCurrentIndex(index); }
    void clickTab(int index) { QTest::mouseClick(tabs()->tabButton(index), Qt::LeftButton); }
    // Builds the address the browser is expected to be sent to: server base, prefix, kind, then
    // "&code=" and the code. With kind "25" and the default code it gives base +
    // "/malllistsoft.aspx?kind=25&code=" + kTestClientCode; an empty kind is the all-categories
    // page.
    QByteArray directoryAddress(const char* kind, const char* code = kTestClientCode) const
    {
        return QByteArray(w->server.base().c_str()) + kDirectory + kind + "&code=" + code;
    }

private slots:
    // A fresh, shown main window for each slot, so recorded navigations, openings and browser
    // counts start at zero.
    void init()
    {
        w = std::make_unique<MainWindowFixture>();
        w->form->show();
    }
    void cleanup() { w.reset(); }

    // Blanks become "+", and "&", "=" and "#" are percent-escaped so they stay inside q; Chinese
    // words are escaped as GBK bytes.
    void searchLinks_data()
    {
        QTest::addColumn<QString>("words");
        QTest::addColumn<QString>("q");
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("blanks") << QStringLiteral(" red  dress ") << QStringLiteral("+red++dress+");
        QTest::newRow("& and #") << QStringLiteral("a&pid=x#y") << QStringLiteral("a%26pid%3Dx%23y");
        QTest::newRow("chinese, gbk bytes")
            << QStringLiteral("连衣裙 红") << QStringLiteral("%C1%AC%D2%C2%C8%B9+%BA%EC");
    }

    // Button5 and Button6 open the same search link, the second with "&user_type=1" appended, and
    // neither sends a request to the service.
    void searchLinks()
    {
        QFETCH(QString, words);
        QFETCH(QString, q);
        w->ui()->bbsearch->setText(words);
        QTest::mouseClick(w->ui()->Button5, Qt::LeftButton);
        QTest::mouseClick(w->ui()->Button6, Qt::LeftButton);
        const QString link = QStringLiteral("http://s.example.test/browse/search_auction.htm?q=") + q +
            QStringLiteral("&pid=mm_123_0_0&search_type=auction&commend=all&at_topsearch=1");
        QCOMPARE(w->env.opened, (QStringList{link, link + QStringLiteral("&user_type=1")}));
        QCOMPARE(w->server.requestCount(), std::size_t{0});
    }

    // QTRY is used because the tab buttons are laid out only after the page is shown; the last
    // button sitting lower than the first proves the 21 tabs wrap onto more than one row.
    void categoryTabsWrapAboveTheDisplayArea()
    {
        showPage(4);
        pemvaro::shopping::CategoryTabs* t = tabs();
        QCOMPARE(t->tabs().size(), 21);
        QCOMPARE(t->currentIndex(), 0);
        QTRY_VERIFY(t->tabButton(20)->geometry().top() > t->tabButton(0)->geometry().top());
        int bottom = 0;
        for (int i = 0; i < 21; ++i) {
            QToolButton* b = t->tabButton(i);
            QVERIFY(b->isCheckable());
            QVERIFY(b->autoRaise());
            QCOMPARE(b->isChecked(), i == 0);
            // Each button's origin is mapped into the tab control's coordinates, so containment
            // and the lowest bottom are measured in one system.
            const QRect r(b->mapTo(t, QPoint(0, 0)), b->size());
            QVERIFY2(t->rect().contains(r), qPrintable(b->text()));
            bottom = std::max(bottom, r.bottom());
        }
        QVERIFY(t->displayArea()->mapTo(t, QPoint(0, 0)).y() > bottom);
        QCOMPARE(t->tabButton(0)->font().pixelSize(), 12);
    }

    // Covers the lazily made browser, the addresses sent per tab, the return to the page and a
    // changed client code.
    void categoriesNavigateTheDirectory()
    {
        // The browser is made at the first visit of the page, not before.
        showPage(3);
        QVERIFY(!w->form->WebBrowser1);
        QCOMPARE(w->env.browsersCreated, 0);

        showPage(4);
        QCOMPARE(w->env.browsersCreated, 1);
        auto* browser = w->form->findChild<QWidget*>(QStringLiteral("WebBrowser1"));
        QVERIFY(browser);
        QCOMPARE(browser, static_cast<QWidget*>(w->form->WebBrowser1));
        QCOMPARE(browser->parentWidget(), tabs()->displayArea());
        QTRY_COMPARE(browser->geometry(), tabs()->displayArea()->rect());
        QCOMPARE(w->env.navigations, QList<QByteArray>{directoryAddress("")});

        clickTab(4); // 化妆品/美容
        QCOMPARE(tabs()->tabButton(4)->text(), QStringLiteral("化妆品/美容"));
        // A click on the already selected tab sends no navigation, which the list of three
        // addresses below confirms.
        clickTab(4); // already selected: nothing
        clickTab(18); // 手机/数码
        QCOMPARE(w->env.navigations,
            (QList<QByteArray>{directoryAddress(""), directoryAddress("25"), directoryAddress("23")}));

        // Coming back shows all categories while the tab stays selected.
        showPage(0);
        // Coming back to page 4 navigates to the all-categories address again but keeps tab 18 as
        // current, so the following click on 18 adds nothing.
        showPage(4);
        QCOMPARE(w->env.navigations.size(), 4);
        QCOMPARE(w->env.navigations.last(), directoryAddress(""));
        QCOMPARE(tabs()->currentIndex(), 18);
        QVERIFY(tabs()->tabButton(18)->isChecked());
        clickTab(18);
        QCOMPARE(w->env.navigations.size(), 4);

        // A sign-in replaces the client code; the next address carries it.
        w->form->clientcode = QStringLiteral("900000000009");
        clickTab(0);
        QCOMPARE(w->env.navigations.last(), directoryAddress("", "900000000009"));
        QCOMPARE(w->env.browsersCreated, 1);
        QCOMPARE(w->server.requestCount(), std::size_t{0});
    }

    // Index 21 is one past the last tab and -1 is before the first; both are ignored without
    // making the browser.
    void indexOutsideTheTableDoesNothing()
    {
        w->form->TabControl1Change(21);
        w->form->TabControl1Change(-1);
        QVERIFY(w->env.navigations.isEmpty());
        QCOMPARE(w->env.browsersCreated, 0);
    }
};

QTEST_MAIN(DirectoryGuiTest)
#include "DirectoryGuiTest.moc"
