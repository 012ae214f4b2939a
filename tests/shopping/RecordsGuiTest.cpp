// The purchase-records page driven through the real main window against a
// scripted loopback service.
#include "MainWindowFixture.h"

#include "app/TextTableModel.h"
#include "shopping/ShoppingState.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <regex>

using namespace pemvaro::test;
using pemvaro::platform::MessageIcon;

namespace {

const QString kNetworkFailure = QStringLiteral("网络连接失败，请检查网络连接是否正常。");
const QString kInitialPageInfo = QStringLiteral("共0条记录，第1页，共1页");

QStringList rowsOf(const pemvaro::TextTableModel* model)
{
    QStringList rows;
    for (int r = 0; r < model->rowCount(); ++r) rows.append(model->row(r).join(u','));
    return rows;
}

// page=N of a request target.
int pageOf(const std::string& target)
{
    static const std::regex page("[?&]page=(-?[0-9]+)");
    std::smatch m;
    return std::regex_search(target, m, page) ? std::stoi(m[1]) : -1000;
}

} // namespace

class RecordsGuiTest : public QObject {
    Q_OBJECT

    std::unique_ptr<MainWindowFixture> w;

    QString pageInfo() const { return w->ui()->lblpageinfo->text(); }
    bool panelShown() const { return !w->ui()->Panel1->isHidden(); }
    QStringList buyRows() const { return rowsOf(w->form->buyListModel); }
    QStringList mallRows() const { return rowsOf(w->form->mallListModel); }

    // What the records page does at its first visit.
    void firstLoad()
    {
        w->form->taobaopage = 1;
        w->form->mallpage = 1;
        w->form->LoadBuyList();
    }

    void click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

    // Waits until every load asked for has been answered and handled.
    void settle(std::size_t requests)
    {
        QTRY_COMPARE(w->server.requestCount(), requests);
        QTRY_COMPARE(w->form->shoppingState->pendingListLoads, 0);
        QTRY_COMPARE(w->form->IdHTTP1->pending(), 0);
    }

    // A service whose lists have `total` records, answering each page with
    // rows named after the list and the page.
    void routeLists(int buyTotal, int mallTotal)
    {
        w->server.setRouter([buyTotal, mallTotal](const std::string& target) {
            const bool mall = target.find("action=getmalllist") != std::string::npos;
            const std::string p = std::to_string(pageOf(target));
            if (mall) return "M" + p + ",2012-05-01,10,1," + "ok,1|" + std::to_string(mallTotal);
            return "T" + p + ",5%,1.2,0|" + std::to_string(buyTotal);
        });
    }

    void checkButtons(bool prev, bool next)
    {
        QCOMPARE(w->ui()->btnprev->isEnabled(), prev);
        QCOMPARE(w->ui()->btnnext->isEnabled(), next);
    }

private slots:
    void init()
    {
        w = std::make_unique<MainWindowFixture>();
        w->form->show();
        // Show the records page without running the page rules, which would
        // start a load of their own.
        QTabWidget* pages = w->ui()->PageControl1;
        const QSignalBlocker blocker(pages);
        pages->setCurrentIndex(1);
    }
    void cleanup() { w.reset(); }

    void startState()
    {
        QVERIFY(panelShown());
        QCOMPARE(pageInfo(), kInitialPageInfo);
        checkButtons(false, false);
        QCOMPARE(w->ui()->btnseemall->text(), QStringLiteral("查看商城宝贝"));
        QVERIFY(!w->ui()->ListView1->isHidden());
        QVERIFY(w->ui()->ListView3->isHidden());
    }

    void marketplaceAnswers_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("info");

        QTest::newRow("total only") << QByteArray("0") << QStringList() << kInitialPageInfo;
        QTest::newRow("two records") << QByteArray("A,5%,1.2,1|B,3%,0.5,0|2")
                                     << QStringList{"A,5%,1.2,已返", "B,3%,0.5,否"}
                                     << QStringLiteral("共2条记录，第1页，共1页");
        QTest::newRow("paid flag compares exactly")
            << QByteArray("连衣裙,5%,1.2,01|B,3%,0.5,1 |7") << QStringList{"连衣裙,5%,1.2,否", "B,3%,0.5,否"}
            << QStringLiteral("共7条记录，第1页，共1页");
        QTest::newRow("extra fields ignored") << QByteArray("A,5%,1.2,1,x,y|21") << QStringList{"A,5%,1.2,已返"}
                                              << QStringLiteral("共21条记录，第1页，共2页");
    }

    void marketplaceAnswers()
    {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, rows);
        QFETCH(QString, info);

        w->server.replyBody(body.toStdString());
        firstLoad();
        settle(1);
        QCOMPARE(w->targets(), QStringList{"/softconn.aspx?action=getlist&code=012345678901&page=1"});
        QCOMPARE(buyRows(), rows);
        QCOMPARE(pageInfo(), info);
        QVERIFY(!panelShown());
        QVERIFY(w->form->recordsloaded);
        QVERIFY(w->env.messages.isEmpty());
    }

    void malformedAnswers_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("loaded");

        QTest::newRow("short record") << QByteArray("A,5%,1.2,1|B,3%|C,1%,1,0|3") << QStringList{"A,5%,1.2,已返"}
                                      << QStringLiteral("List index out of bounds (2).") << false;
        QTest::newRow("empty answer") << QByteArray() << QStringList()
                                      << QStringLiteral("'' is not a valid integer value.") << true;
        QTest::newRow("ends with |") << QByteArray("A,5%,1.2,1|") << QStringList{"A,5%,1.2,已返"}
                                     << QStringLiteral("'' is not a valid integer value.") << true;
        QTest::newRow("total not a number") << QByteArray("A,5%,1.2,1|2x") << QStringList{"A,5%,1.2,已返"}
                                            << QStringLiteral("'2x' is not a valid integer value.") << true;
    }

    // An answer the client cannot read ends the load in the standard error
    // box; the rows before the fault stay, the page figures keep their values.
    void malformedAnswers()
    {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, rows);
        QFETCH(QString, error);
        QFETCH(bool, loaded);

        w->server.replyBody(body.toStdString());
        firstLoad();
        settle(1);
        QCOMPARE(buyRows(), rows);
        QCOMPARE(w->env.messageTexts(), QStringList{error});
        QCOMPARE(w->env.messages.first().title, QStringLiteral("Pemvaro"));
        QCOMPARE(w->env.messages.first().icon, MessageIcon::Error);
        QCOMPARE(w->form->recordsloaded, loaded);
        QVERIFY(!panelShown());
        QCOMPARE(pageInfo(), kInitialPageInfo);
        QCOMPARE(w->form->taobaototal, 0);
        QCOMPARE(w->form->taobaopages, 0);
        checkButtons(false, false);
    }

    void mallRecordsShowTheSixthFieldAsPaidFlag()
    {
        w->server.replyBody("1");
        firstLoad();
        settle(1);
        w->server.replyBody("N1,2012-05-01 10:00,99,3.5,已确认,1|N2,t,1,0.1,待确认,0|N3,t,1,0.1,x|3");
        click(w->ui()->btnseemall);
        settle(2);
        QCOMPARE(w->targets().last(), QStringLiteral("/softconn.aspx?action=getmalllist&code=012345678901&page=1"));
        QCOMPARE(mallRows(), (QStringList{"N1,2012-05-01 10:00,99,3.5,已确认,已返", "N2,t,1,0.1,待确认,否"}));
        QCOMPARE(w->env.messageTexts(), QStringList{QStringLiteral("List index out of bounds (5).")});
    }

    void pagingAcrossThePages()
    {
        routeLists(60, 0);
        firstLoad();
        settle(1);
        QCOMPARE(pageInfo(), QStringLiteral("共60条记录，第1页，共3页"));
        checkButtons(false, true);

        click(w->ui()->btnnext);
        QVERIFY(panelShown());
        settle(2);
        QCOMPARE(buyRows(), QStringList{"T2,5%,1.2,否"});
        QCOMPARE(pageInfo(), QStringLiteral("共60条记录，第2页，共3页"));
        checkButtons(true, true);

        click(w->ui()->btnnext);
        settle(3);
        QCOMPARE(pageInfo(), QStringLiteral("共60条记录，第3页，共3页"));
        checkButtons(true, false);

        click(w->ui()->btnprev);
        settle(4);
        QCOMPARE(pageInfo(), QStringLiteral("共60条记录，第2页，共3页"));

        // The list shrank since page 3 was chosen: page 4 of 3 leaves both ways open.
        routeLists(41, 0);
        w->form->taobaopage = 3;
        click(w->ui()->btnnext);
        settle(5);
        QCOMPARE(pageInfo(), QStringLiteral("共41条记录，第4页，共3页"));
        checkButtons(true, true);

        click(w->ui()->btnrefresh);
        settle(6);
        QCOMPARE(pageInfo(), QStringLiteral("共41条记录，第1页，共3页"));
        checkButtons(false, true);

        QList<int> pages;
        for (const std::string& r : w->server.requests()) pages.append(pageOf(ScriptedServer::targetOf(r)));
        QCOMPARE(pages, (QList<int>{1, 2, 3, 2, 4, 1}));
        QVERIFY(w->env.messages.isEmpty());
    }

    void failedLoadKeepsThePageItAskedFor()
    {
        routeLists(60, 0);
        firstLoad();
        settle(1);
        click(w->ui()->btnnext);
        settle(2);

        w->server.replyBody("busy", 500);
        click(w->ui()->btnnext);
        settle(3);
        QCOMPARE(w->env.messageTexts(), QStringList{kNetworkFailure});
        QCOMPARE(w->env.messages.first().owner.data(), w->form.get());
        QVERIFY(buyRows().isEmpty());
        QVERIFY(!panelShown());
        QCOMPARE(pageInfo(), QStringLiteral("共60条记录，第2页，共3页"));
        QCOMPARE(w->form->taobaopage, 3);
        checkButtons(true, true);

        click(w->ui()->btnprev);
        settle(4);
        QCOMPARE(buyRows(), QStringList{"T2,5%,1.2,否"});
        click(w->ui()->btnnext);
        settle(5);
        QCOMPARE(buyRows(), QStringList{"T3,5%,1.2,否"});
        QCOMPARE(pageInfo(), QStringLiteral("共60条记录，第3页，共3页"));
    }

    // A failing first load leaves the page to be loaded again at the next visit.
    void failedFirstLoadLeavesRecordsUnloaded()
    {
        w->server.replyBody("", 404);
        firstLoad();
        settle(1);
        QVERIFY(!w->form->recordsloaded);
        QCOMPARE(pageInfo(), kInitialPageInfo);
        QVERIFY(!panelShown());
    }

    void switchingViewsFetchesAndKeepsPageNumbers()
    {
        routeLists(60, 50);
        firstLoad();
        settle(1);
        click(w->ui()->btnnext);
        settle(2);

        click(w->ui()->btnseemall);
        QCOMPARE(w->ui()->btnseemall->text(), QStringLiteral("查看淘宝宝贝"));
        QVERIFY(w->ui()->ListView1->isHidden());
        QVERIFY(!w->ui()->ListView3->isHidden());
        QVERIFY(w->ui()->Label11->isHidden());
        QVERIFY(!w->ui()->Label7->isHidden());
        settle(3);
        QCOMPARE(mallRows(), QStringList{"M1,2012-05-01,10,1,ok,已返"});
        QCOMPARE(pageInfo(), QStringLiteral("共50条记录，第1页，共3页"));

        click(w->ui()->btnnext);
        settle(4);
        click(w->ui()->btnnext);
        settle(5);
        QCOMPARE(pageInfo(), QStringLiteral("共50条记录，第3页，共3页"));
        // Refresh in the mall view reloads the mall list's first page only.
        click(w->ui()->btnrefresh);
        settle(6);
        QCOMPARE(w->form->mallpage, 1);
        QCOMPARE(w->form->taobaopage, 2);

        click(w->ui()->btnnext);
        settle(7);
        click(w->ui()->btnseemall);
        QCOMPARE(w->ui()->btnseemall->text(), QStringLiteral("查看商城宝贝"));
        QVERIFY(!w->ui()->ListView1->isHidden());
        QVERIFY(w->ui()->ListView3->isHidden());
        QVERIFY(!w->ui()->Label11->isHidden());
        QVERIFY(w->ui()->Label7->isHidden());
        settle(8);
        QCOMPARE(buyRows(), QStringList{"T2,5%,1.2,否"});
        QCOMPARE(pageInfo(), QStringLiteral("共60条记录，第2页，共3页"));

        click(w->ui()->btnseemall);
        settle(9);
        QCOMPARE(mallRows(), QStringList{"M2,2012-05-01,10,1,ok,已返"});

        const QString list = QStringLiteral("/softconn.aspx?action=getlist&code=012345678901&page=");
        const QString mall = QStringLiteral("/softconn.aspx?action=getmalllist&code=012345678901&page=");
        QCOMPARE(w->targets(),
            (QStringList{list + "1", list + "2", mall + "1", mall + "2", mall + "3", mall + "1", mall + "2", list + "2",
                mall + "2"}));
    }

    // Clicks during a load queue behind it; only the latest load of a list
    // shows its page, and the wait panel stays until the last load ends.
    void overlappingLoads()
    {
        const auto first = w->holdNextAnswer("OLD1,5%,1,0|OLD2,5%,1,0|60");
        const auto second = w->holdNextAnswer("NEW,5%,2,1|60");
        const auto mall = w->holdNextAnswer("M,t,1,1,ok,0|5");

        firstLoad();
        QVERIFY(w->server.waitForRequests(1));
        w->ui()->btnnext->setEnabled(true); // as after an earlier page 1 of 3
        click(w->ui()->btnnext); // page 2, queued behind page 1
        click(w->ui()->btnseemall); // mall page 1, queued behind both
        QVERIFY(panelShown());

        first->release();
        QTRY_COMPARE(w->form->shoppingState->pendingListLoads, 2);
        QVERIFY(buyRows().isEmpty()); // the superseded page is not shown
        QVERIFY(panelShown());
        QCOMPARE(pageInfo(), kInitialPageInfo);

        second->release();
        QTRY_COMPARE(w->form->shoppingState->pendingListLoads, 1);
        QCOMPARE(buyRows(), QStringList{"NEW,5%,2,已返"});
        QCOMPARE(pageInfo(), QStringLiteral("共60条记录，第2页，共3页"));
        QVERIFY(panelShown()); // the mall list is still loading

        mall->release();
        settle(3);
        QVERIFY(!panelShown());
        QCOMPARE(mallRows(), QStringList{"M,t,1,1,ok,否"});
        QCOMPARE(pageInfo(), QStringLiteral("共5条记录，第1页，共1页"));
        QCOMPARE(w->targets(),
            (QStringList{"/softconn.aspx?action=getlist&code=012345678901&page=1",
                "/softconn.aspx?action=getlist&code=012345678901&page=2",
                "/softconn.aspx?action=getmalllist&code=012345678901&page=1"}));
        QVERIFY(w->env.messages.isEmpty());
    }

    // A large page fills over many event-loop turns: between its batches the
    // window's timers run (and it paints), and at the end every row and the
    // page info are there, as for a small page.
    void largePageFillsWhileTheWindowKeepsTurning()
    {
        constexpr int records = 200'000;
        std::string body;
        body.reserve(records * 24);
        for (int i = 0; i < records; ++i) body += "宝贝" + std::to_string(i) + ",5%,1.2," + (i % 2 ? "1|" : "0|");
        body += std::to_string(records);
        w->server.replyBody(body);

        QSignalSpy inserted(w->form->buyListModel, &QAbstractItemModel::rowsInserted);
        // Ticks of a 0 ms timer that found the list part filled.
        int ticksMidFill = 0;
        QTimer tick;
        connect(&tick, &QTimer::timeout, this, [&] {
            const int shown = w->form->buyListModel->rowCount();
            if (shown > 0 && shown < records) ++ticksMidFill;
        });
        tick.start(0);
        firstLoad();
        // A bound for a busy machine, not a measure: the page is large.
        QTRY_COMPARE_WITH_TIMEOUT(w->form->buyListModel->rowCount(), records, 60'000);
        settle(1);
        tick.stop();

        QCOMPARE(w->form->buyListModel->rowCount(), records);
        QVERIFY(inserted.count() > 1);
        QVERIFY(ticksMidFill > 0);
        QVERIFY(!panelShown());
        QCOMPARE(w->form->buyListModel->row(0).join(u','), QStringLiteral("宝贝0,5%,1.2,否"));
        QCOMPARE(w->form->buyListModel->row(records - 1).join(u','), QStringLiteral("宝贝199999,5%,1.2,已返"));
        QCOMPARE(pageInfo(), QStringLiteral("共200000条记录，第1页，共10000页"));
        checkButtons(false, true);
        QVERIFY(w->form->recordsloaded);
        QVERIFY(w->env.messages.isEmpty());
    }

    void largePageAsTheUserSeesIt_data()
    {
        QTest::addColumn<bool>("mall");
        QTest::newRow("marketplace") << false;
        QTest::newRow("mall") << true;
    }

    // A page of many batches, as the user meets it in the list: every row in
    // its place and in order, the rows reached by scrolling and by keys where
    // they belong, a row picked while the page fills still picked at the end,
    // and the page info of the whole page.
    void largePageAsTheUserSeesIt()
    {
        QFETCH(bool, mall);
        constexpr int records = 300'000;
        // Cells of record i as the service sends them, the paid flag last.
        const auto fields = [mall](int i) {
            const QString n = QString::number(i);
            if (mall)
                return QStringList{"D" + n, QStringLiteral("2026-12-%1 10:00").arg(i % 28 + 1), n, n + ".5",
                    QStringLiteral("已确认"), QString::number(i % 2)};
            return QStringList{
                QStringLiteral("宝贝") + n, QString::number(i % 100) + "%", n + ".5", QString::number(i % 2)};
        };
        const auto shown = [&fields](int i) {
            QStringList cells = fields(i);
            cells.last() = cells.last() == u"1" ? QStringLiteral("已返") : QStringLiteral("否");
            return cells;
        };
        std::string body;
        body.reserve(records * 40);
        for (int i = 0; i < records; ++i) body += fields(i).join(u',').toStdString() + "|";
        body += std::to_string(records + 5);
        w->server.setRouter([mall, body](const std::string& target) {
            const bool mallAsked = target.find("action=getmalllist") != std::string::npos;
            return mallAsked == mall ? body : std::string("0");
        });

        QTreeView* view = mall ? w->ui()->ListView3 : w->ui()->ListView1;
        const QAbstractItemModel* model = view->model();
        // Once the page is part shown, the user picks its second row.
        QTimer pick;
        connect(&pick, &QTimer::timeout, this, [&] {
            if (model->rowCount() == 0 || view->isHidden()) return;
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(model->index(1, 0)).center());
            pick.stop();
        });
        pick.start(0);
        firstLoad();
        if (mall) {
            settle(1);
            click(w->ui()->btnseemall);
        }
        // A bound for a busy machine, not a measure: the page is large.
        QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(), records, 60'000);
        settle(mall ? 2 : 1);
        QVERIFY(!pick.isActive());
        QVERIFY(!panelShown());
        QVERIFY(w->env.messages.isEmpty());
        QCOMPARE(pageInfo(), QStringLiteral("共300005条记录，第1页，共15001页"));

        QCOMPARE(model->columnCount(), mall ? 6 : 4);
        int wrong = 0;
        for (int r = 0; r < records && wrong < 5; ++r) {
            QStringList cells;
            for (int c = 0; c < model->columnCount(); ++c) cells.append(model->index(r, c).data().toString());
            if (cells != shown(r)) {
                ++wrong;
                qWarning() << "row" << r << cells;
            }
        }
        QCOMPARE(wrong, 0);

        // The row the user picked mid-fill, still the one picked.
        QCOMPARE(view->currentIndex().row(), 1);
        QCOMPARE(view->selectionModel()->selectedRows().size(), 1);
        QCOMPARE(view->selectionModel()->selectedRows().first().row(), 1);

        // Scrolling brings the middle and the last rows into the viewport,
        // each where its neighbours say.
        const auto rowAt = [view](QPoint p) { return view->indexAt(p).row(); };
        for (int r : {records / 2, records - 1}) {
            view->scrollTo(model->index(r, 0));
            const QRect cell = view->visualRect(model->index(r, 0));
            QVERIFY2(view->viewport()->rect().contains(cell), qPrintable(QString::number(r)));
            QCOMPARE(rowAt(cell.center()), r);
            QCOMPARE(rowAt(cell.center() - QPoint(0, cell.height())), r - 1);
            QCOMPARE(view->visualRect(model->index(r, 1)).left(), view->header()->sectionViewportPosition(1));
        }
        QCOMPARE(rowAt(view->visualRect(model->index(records - 1, 0)).center() + QPoint(0, 30)), -1);

        // Keys walk the whole page.
        view->setFocus();
        QTest::keyClick(view, Qt::Key_End);
        QCOMPARE(view->currentIndex().row(), records - 1);
        QTest::keyClick(view, Qt::Key_Up);
        QCOMPARE(view->currentIndex().row(), records - 2);
        QTest::keyClick(view, Qt::Key_Home);
        QCOMPARE(view->currentIndex().row(), 0);
        QCOMPARE(rowAt(view->visualRect(model->index(0, 0)).center()), 0);
    }

    // A large page with a malformed record after its first batches: the rows
    // before the fault are shown, then the standard error box, and the page
    // info keeps its value.
    void largePageWithABadRecordStopsThere()
    {
        constexpr int good = 10'000;
        std::string body;
        for (int i = 0; i < good; ++i) body += "宝贝" + std::to_string(i) + ",5%,1.2,1|";
        body += "short,5%|B,3%,0.5,0|10002";
        w->server.replyBody(body);

        firstLoad();
        settle(1);
        QCOMPARE(w->form->buyListModel->rowCount(), good);
        QCOMPARE(w->env.messageTexts(), QStringList{QStringLiteral("List index out of bounds (2).")});
        QCOMPARE(pageInfo(), kInitialPageInfo);
        QVERIFY(!w->form->recordsloaded);
        QVERIFY(!panelShown());
    }

    // A new load of the list while a large page is still filling: the old
    // page stops filling and the new one alone is shown.
    void loadDuringAFillShowsOnlyTheNewPage()
    {
        constexpr int records = 100'000;
        std::string big;
        for (int i = 0; i < records; ++i) big += "宝贝" + std::to_string(i) + ",5%,1.2,1|";
        big += std::to_string(records);
        w->server.setRouter([big](const std::string& target) {
            return pageOf(target) == 1 ? big : std::string("P2,5%,2,1|") + std::to_string(records);
        });

        // Right after the first batch, before the next turn of the fill.
        int shownAtSecondLoad = -1;
        connect(w->form->buyListModel, &QAbstractItemModel::rowsInserted, this, [&] {
            if (shownAtSecondLoad >= 0) return;
            shownAtSecondLoad = w->form->buyListModel->rowCount();
            QTimer::singleShot(0, this, [&] {
                w->form->taobaopage = 2;
                w->form->LoadBuyList();
            });
        });
        firstLoad();
        settle(2);
        QVERIFY(shownAtSecondLoad > 0 && shownAtSecondLoad < records);
        QCOMPARE(buyRows(), QStringList{"P2,5%,2,已返"});
        QCOMPARE(pageInfo(), QStringLiteral("共100000条记录，第2页，共5000页"));
        QVERIFY(!panelShown());
        QVERIFY(w->env.messages.isEmpty());
    }
};

QTEST_MAIN(RecordsGuiTest)
#include "RecordsGuiTest.moc"
