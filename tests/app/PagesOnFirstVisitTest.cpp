// The pages after the first are built when first shown or first reached:
// start-up builds the frame and the first page only, and a page reached
// either way has every control, wired and filled as if built with the window.
#include "GuiTestSupport.h"
#include "MainWindowFixture.h"
#include "app/TForm1.h"
#include "app/TForm1Ui.h"
#include "app/TextTableModel.h"
#include "service/RequestChannel.h"
#include "shopping/CategoryTabs.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QTabBar>
#include <QTest>
#include <QTreeView>

using pemvaro::test::MainWindowFixture;

namespace {

// One control of each page after the first, by objectName.
const char* const kPageControl[] = {nullptr, "ListView1", "Edit2", "bbsearch", "TabControl1"};

// Empty lists for the first loads of the records and payouts pages.
std::string emptyLists(const std::string&)
{
    return "0";
}

} // namespace

class PagesOnFirstVisitTest : public QObject {
    Q_OBJECT

private slots:
    void startBuildsFrameAndFirstPageOnly()
    {
        MainWindowFixture f;
        TForm1& form = *f.form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QVERIFY(form.ui->isPageBuilt(0));
        for (const char* name : {"Image1", "PageControl1", "lbllogin", "BitBtn1", "bburl", "Button1", "lblname"})
            QVERIFY2(form.findChild<QWidget*>(QLatin1String(name)), name);
        for (int page = 1; page < 5; ++page) {
            QVERIFY(!form.ui->isPageBuilt(page));
            QVERIFY2(!form.findChild<QWidget*>(QLatin1String(kPageControl[page])), kPageControl[page]);
            // The tab pages themselves and their captions are there.
            QVERIFY(form.ui->PageControl1->widget(page)->children().isEmpty());
        }
        QCOMPARE(form.ui->PageControl1->tabText(4), QStringLiteral("其它商城宝贝"));
    }

    void tabSwitchBuildsThePage_data()
    {
        QTest::addColumn<int>("page");
        for (int page = 1; page < 5; ++page) QTest::addRow("%s", kPageControl[page]) << page;
    }

    // Chosen by the shopper, a page shows its controls, the page-change
    // handler meets them built, and they are wired.
    void tabSwitchBuildsThePage()
    {
        QFETCH(int, page);
        MainWindowFixture f;
        TForm1& form = *f.form;
        f.server.setRouter(emptyLists);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QTabBar* tabs = form.ui->PageControl1->tabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(page).center());
        QCOMPARE(form.ui->PageControl1->currentIndex(), page);
        QVERIFY(form.ui->isPageBuilt(page));
        auto* control = form.findChild<QWidget*>(QLatin1String(kPageControl[page]));
        QVERIFY(control);
        QVERIFY(control->isVisible());
        QVERIFY(form.ui->PageControl1->widget(page)->isAncestorOf(control));
        QTRY_COMPARE(form.IdHTTP1->pending(), 0);
        QVERIFY(f.env.messages.isEmpty());

        switch (page) {
        case 1:
            // Loaded at the first visit, into the list the page built.
            QTRY_VERIFY(form.recordsloaded);
            QCOMPARE(form.ui->ListView1->model(), form.buyListModel);
            QCOMPARE(form.ui->ListView3->model(), form.mallListModel);
            QCOMPARE(form.ui->ListView1->header()->count(), 4);
            QTest::mouseClick(form.ui->btnrefresh, Qt::LeftButton);
            QTRY_COMPARE(f.server.requestCount(), 2u);
            break;
        case 2:
            QTRY_VERIFY(form.payoutsloaded);
            QCOMPARE(form.ui->ListView2->model(), form.payoutListModel);
            QTest::mouseClick(form.ui->btnrefresh2, Qt::LeftButton);
            QTRY_COMPARE(f.server.requestCount(), 2u);
            break;
        case 3:
            form.ui->bbsearch->setText(QStringLiteral("T恤"));
            QTest::mouseClick(form.ui->Button5, Qt::LeftButton);
            QCOMPARE(f.env.opened.size(), 1);
            break;
        case 4: {
            QVERIFY(form.findChild<QWidget*>(QStringLiteral("WebBrowser1")));
            auto* categories = form.ui->TabControl1.get();
            QVERIFY(categories->tabs().size() > 1);
            QTest::mouseClick(categories->tabButton(1), Qt::LeftButton);
            QCOMPARE(categories->currentIndex(), 1);
            break;
        }
        }
        // Leaving and coming back shows the same controls.
        form.ui->PageControl1->setCurrentIndex(0);
        form.ui->PageControl1->setCurrentIndex(page);
        QCOMPARE(form.findChild<QWidget*>(QLatin1String(kPageControl[page])), control);
    }

    // A handler or a caller that reaches into a page before its first visit
    // finds it built, with what start-up put there; the visit shows the same.
    void reachingInFirstBuildsThePage()
    {
        MainWindowFixture f;
        TForm1& form = *f.form;
        form.alipayaccount = QStringLiteral("pay@example.test");
        form.FormCreate();
        f.server.replyBody("2012-5-3 14:22:10,25.5,1|3.5");
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QVERIFY(!form.ui->isPageBuilt(2));

        form.LoadPayoutList();
        QVERIFY(form.ui->isPageBuilt(2));
        QTRY_COMPARE(form.payoutListModel->rowCount(), 1);
        QLineEdit* edit = form.ui->Edit2;
        QCOMPARE(edit->text(), form.alipayaccount);
        QVERIFY(!edit->isVisible());
        QCOMPARE(form.ui->PageControl1->currentIndex(), 0);

        // Its focus handler is wired: leaving the box keeps what was typed.
        form.ui->PageControl1->setCurrentIndex(2);
        QVERIFY(edit->isVisible());
        QCOMPARE(form.findChild<QLineEdit*>(QStringLiteral("Edit2")), edit);
        QCOMPARE(form.ui->ListView2->model()->rowCount(), 1);
        edit->setFocus();
        edit->setText(QStringLiteral("new@example.test"));
        form.ui->bburl->setFocus();
        QCOMPARE(form.alipayaccount, QStringLiteral("new@example.test"));
        // No other page was built on the way.
        QVERIFY(!form.ui->isPageBuilt(1));
        QVERIFY(!form.ui->isPageBuilt(3));
        QVERIFY(!form.ui->isPageBuilt(4));
    }
};

QTEST_MAIN(PagesOnFirstVisitTest)
#include "PagesOnFirstVisitTest.moc"
