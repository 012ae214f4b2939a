// The payouts page: list, payout requests and account change, driven
// offscreen against a scripted loopback service.
#include "AccountTestSupport.h"
#include "account/AccountState.h"
#include "app/TextTableModel.h"
#include "service/RequestChannel.h"

#include <QDateTime>
#include <QPushButton>

using namespace pemvaro::test;
using pemvaro::platform::MessageIcon;

namespace {

using Rows = QList<QStringList>;

// The message every failed exchange with the service shows on this page, whether it is the list
// load, a payout request or an account change.
const QString kNetwork = QStringLiteral("网络连接失败，请检查网络连接是否正常。");
const QString kFillAccount = QStringLiteral("请填写您的支付宝帐号，返款将直接打入");
const QString kBadAccount = QStringLiteral("您填写的支付宝帐号不正确！可登录淘宝查看您的支付宝帐号");
const QString kNothing = QStringLiteral("您当前可提款金额为0元，需通过本软件购买淘宝商品后才可返款！");
const QString kSubmitted = QStringLiteral("您的申请提款已经提交，系统将在1天内打入您的支付宝帐号，请注意查收！");
const QString kFillChange = QStringLiteral("请填写您要修改的支付宝帐号");
const QString kChanged = QStringLiteral("您已成功修改了支付宝帐号，系统将打款到您新的支付宝帐号中！");

// The expected Label2 text for a given amount. The amount goes in exactly as given, so caption("")
// and caption("0") differ; the load rows for an empty answer and for a failure depend on that
// difference.
QString caption(const QString& amount)
{
    return QStringLiteral("您当前可提款：") + amount + QStringLiteral("元，请输入您的支付宝帐号：");
}

// Copies every row of payoutListModel into one list, so a whole table is checked with a single
// QCOMPARE. An empty model gives an empty list, which matches Rows{}.
Rows rows(const TForm1& form)
{
    Rows out;
    for (int i = 0; i < form.payoutListModel->rowCount(); ++i) out.append(form.payoutListModel->row(i));
    return out;
}

// Shows the payouts page without loading it.
void showPayoutsPage(MainWindowFixture& f)
{
    // With payoutsloaded already set, switching to the page starts no list request. Each test can
    // then script its own exchanges and count them from zero.
    f.form->payoutsloaded = true;
    f.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.form.get()));
    // Index 2 is the payouts page. The load test switches to the same index with payoutsloaded
    // unset, and that switch is what starts the first load there.
    f.form->ui->PageControl1->setCurrentIndex(2);
}

} // namespace

// Each slot builds its own MainWindowFixture, so no form, server script or message list carries
// over from one test to the next. Each _data slot feeds the slot of the same name once per row.
class PayoutTest : public QObject {
    Q_OBJECT
public:
    // A Chinese user's locale, whose long-time form on Linux begins with the
    // time zone ("t HH:mm:ss").
    static void initMain() { qputenv("LC_ALL", "zh_CN.UTF-8"); }

private slots:
    void load_data();
    void load();
    void reloadWhileWaiting();
    void reloadDuringFailureMessage();
    void payoutChecks_data();
    void payoutChecks();
    void payoutRequest();
    void secondPayoutWhileWaiting();
    void payoutFailure();
    void accountChange_data();
    void accountChange();
    void accountFollowsEdit();
};

// Going by the rows, records are separated by '|' and a record's fields by ','. The last piece is
// the withdrawable amount. A third field of 1 shows "已返" and anything else "否". "T1|9" has one
// short record, giving the row T1, "", 否 with amount 9. A lone "0" is only an amount, so there are
// no rows. Button4 is enabled exactly in the rows where the list is not empty.
void PayoutTest::load_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("status");
    QTest::addColumn<Rows>("expectedRows");
    QTest::addColumn<bool>("button4");
    QTest::addColumn<QString>("withdrawable");

    QTest::newRow("two records") << "T1,25.5,1|T2,10,0|3.5" << 200 << Rows{{"T1", "25.5", "已返"}, {"T2", "10", "否"}}
                                 << true << "3.5";
    QTest::newRow("0") << "0" << 200 << Rows{} << false << "0";
    QTest::newRow("empty") << "" << 200 << Rows{} << false << "";
    QTest::newRow("short record") << "T1|9" << 200 << Rows{{"T1", "", "否"}} << true << "9";
    QTest::newRow("channel fails") << "T1,1,1|3" << 500 << Rows{} << false << QString();
}

void PayoutTest::load()
{
    QFETCH(QString, answer);
    QFETCH(int, status);
    QFETCH(Rows, expectedRows);
    QFETCH(bool, button4);
    QFETCH(QString, withdrawable);

    MainWindowFixture f;
    TForm1& form = *f.form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // The script answers the next request with this body. A status of 500 makes the channel report
    // a failure rather than deliver the body.
    f.server.replyBody(answer.toStdString(), status);
    // The first visit of the page loads it.
    form.ui->PageControl1->setCurrentIndex(2);
    // The exchange has ended only when nothing is pending on IdHTTP1 and Panel2, which covers the
    // list while it waits, is hidden again.
    QTRY_COMPARE(form.IdHTTP1->pending(), 0);
    QTRY_VERIFY(form.ui->Panel2->isHidden());
    // target(0) is the path of the first request the server received. The list request carries the
    // fixture's client code.
    QCOMPARE(f.target(0), QByteArray("/softconn.aspx?action=gettxlist&code=012345678901"));

    QCOMPARE(rows(form), expectedRows);
    QCOMPARE(form.ui->Button4->isEnabled(), button4);
    // On success no message appears and withdrawable keeps the answer's last piece verbatim,
    // including "" for an empty body.
    if (status == 200) {
        QVERIFY(f.env.messages.isEmpty());
        QVERIFY(form.payoutsloaded);
        QCOMPARE(form.withdrawable, withdrawable);
        QCOMPARE(form.ui->Label2->text(), caption(withdrawable));
    } else {
        QCOMPARE(f.env.messageTexts(), QStringList{kNetwork});
        QCOMPARE(f.env.messages[0].owner.data(), &form);
        QVERIFY(!form.payoutsloaded);
        QVERIFY(form.withdrawable.isNull());
        QCOMPARE(form.ui->Label2->text(), caption("0"));
    }
}

// Two refresh clicks while the list is not yet answered. The emptied list must stay covered until
// the last answer, and only that answer's records may appear.
void PayoutTest::reloadWhileWaiting()
{
    MainWindowFixture f;
    TForm1& form = *f.form;
    showPayoutsPage(f);
    f.server.replyBody("A,1,1|B,2,0|5");
    form.LoadPayoutList();
    QTRY_COMPARE(form.payoutListModel->rowCount(), 2);

    // Two refreshes in a row: the panel covers the emptied list until the
    // last answer, and the rows are the last answer's only.
    const auto held = f.holdNextAnswer("C,3,1|6");
    f.server.setRouter([](const std::string&) { return std::string("D,4,0|7"); });
    QTest::mouseClick(form.ui->btnrefresh2, Qt::LeftButton);
    // A refresh empties the list and shows Panel2 at once, before any answer arrives.
    QVERIFY(!form.ui->Panel2->isHidden());
    QCOMPARE(form.payoutListModel->rowCount(), 0);
    QTest::mouseClick(form.ui->btnrefresh2, Qt::LeftButton);
    // The count of 2 covers the earlier load and the held refresh. The total of 3 at the end also
    // includes the second click's refresh, whose D record is the only row left.
    QTRY_COMPARE(f.server.requestCount(), 2u);
    QVERIFY(!form.ui->Panel2->isHidden());

    held->release();
    QTRY_VERIFY(form.ui->Panel2->isHidden());
    QCOMPARE(form.IdHTTP1->pending(), 0);
    QCOMPARE(rows(form), (Rows{{"D", "4", "否"}}));
    QCOMPARE(form.withdrawable, QStringLiteral("7"));
    QCOMPARE(f.server.requestCount(), 3u);
}

// The onMessage hook runs while the failure message is being shown, so the click happens as if the
// user pressed the refresh button behind the open box.
void PayoutTest::reloadDuringFailureMessage()
{
    MainWindowFixture f;
    TForm1& form = *f.form;
    showPayoutsPage(f);
    f.server.replyBody("T1,1,1|3", 500);
    const auto held = f.holdNextAnswer("A,2,0|4");
    // While the failure message of a load is open, the user refreshes.
    bool refreshed = false;
    f.env.onMessage = [&](const pemvaro::platform::ShownMessage&) {
        // The guard limits the hook to one click; a further message would otherwise start yet
        // another refresh.
        if (refreshed) return;
        refreshed = true;
        QTest::mouseClick(form.ui->btnrefresh2, Qt::LeftButton);
    };
    form.LoadPayoutList();
    QTRY_COMPARE(f.env.messageTexts(), QStringList{kNetwork});
    // The second request is the refresh and takes the held answer. The load itself got the 500.
    QTRY_COMPARE(f.server.requestCount(), 2u);
    // The refresh still waits, so the emptied list stays covered.
    QVERIFY(!form.ui->Panel2->isHidden());

    held->release();
    QTRY_VERIFY(form.ui->Panel2->isHidden());
    QCOMPARE(rows(form), (Rows{{"A", "2", "否"}}));
    QCOMPARE(form.withdrawable, QStringLiteral("4"));
}

// The rows fix which checks run, and in what order. An empty account is refused first. A 10-digit
// number is refused as malformed. The amount is refused only when it is "0" or empty. "0.00" goes
// out, so that test compares text, not numbers. In the sent mail, spaces become '+', '&' becomes
// %26, '#' becomes %23 and '@' is kept. The Chinese row sends 10 percent-encoded bytes plus the
// 'x', eleven in all.
void PayoutTest::payoutChecks_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("withdrawable");
    QTest::addColumn<QString>("refusal"); // empty: the request goes out
    QTest::addColumn<QByteArray>("sentMail");

    QTest::newRow("no account") << ""
                                << "3.5" << kFillAccount << QByteArray();
    QTest::newRow("10 digits") << "1380013800"
                               << "3.5" << kBadAccount << QByteArray();
    QTest::newRow("11 digits, amount 0") << "13800138000"
                                         << "0" << kNothing << QByteArray();
    QTest::newRow("@, no amount") << "a@b"
                                  << "" << kNothing << QByteArray();
    QTest::newRow("11 digits, amount 0.00") << "13800138000"
                                            << "0.00" << QString() << QByteArray("13800138000");
    QTest::newRow("11 bytes of Chinese") << "张三李四王x"
                                         << "3.5" << QString() << QByteArray("%D5%C5%C8%FD%C0%EE%CB%C4%CD%F5x");
    QTest::newRow("@ and query characters") << "a&b #c@x"
                                            << "1" << QString() << QByteArray("a%26b+%23c@x");
}

void PayoutTest::payoutChecks()
{
    QFETCH(QString, account);
    QFETCH(QString, withdrawable);
    QFETCH(QString, refusal);
    QFETCH(QByteArray, sentMail);

    MainWindowFixture f;
    TForm1& form = *f.form;
    showPayoutsPage(f);
    // withdrawable and the account are set directly, because showPayoutsPage loads nothing.
    form.withdrawable = withdrawable;
    form.ui->Edit2->setText(account);
    f.server.replyBody("anything");
    QTest::mouseClick(form.ui->Button2, Qt::LeftButton);

    // A refusal sends nothing and leaves withdrawable as it was. Only the malformed-account
    // refusal is a warning owned by the form; the other two are information boxes with their own
    // titles.
    if (!refusal.isEmpty()) {
        QCOMPARE(f.env.messageTexts(), QStringList{refusal});
        const auto& box = f.env.messages[0];
        if (refusal == kBadAccount) {
            QCOMPARE(box.title, QStringLiteral("支付宝帐号错误"));
            QCOMPARE(box.icon, MessageIcon::Warning);
            QCOMPARE(box.owner.data(), &form);
        } else {
            QCOMPARE(box.title,
                refusal == kNothing ? QStringLiteral("无可提款金额") : QStringLiteral("请填写您的支付宝帐号"));
            QCOMPARE(box.icon, MessageIcon::Information);
        }
        QCOMPARE(form.IdHTTP1->pending(), 0);
        QCOMPARE(f.server.requestCount(), 0u);
        QCOMPARE(form.withdrawable, withdrawable);
    } else {
        QTRY_COMPARE(f.env.messageTexts(), QStringList{kSubmitted});
        QCOMPARE(f.target(0), "/softconn.aspx?action=tixian&mail=" + sentMail + "&code=012345678901");
        // A submitted request puts a new first row whose amount column is the withdrawable text as
        // it was before submitting, for example "0.00".
        QCOMPARE(form.payoutListModel->row(0).value(1), withdrawable);
    }
}

void PayoutTest::payoutRequest()
{
    MainWindowFixture f;
    TForm1& form = *f.form;
    showPayoutsPage(f);
    // The load's answer gives one record and an amount of 3.5. That makes Button4 enabled and the
    // payout possible.
    f.server.replyBody("T1,25.5,1|3.5");
    form.LoadPayoutList();
    QTRY_COMPARE(form.withdrawable, QStringLiteral("3.5"));
    QVERIFY(form.ui->Button4->isEnabled());
    form.ui->Edit2->setText(QStringLiteral("a@b"));

    f.server.replyBody("1");
    // Replacing accountState's clock fixes the time stamp of the new row. Together with initMain's
    // locale, this checks that the long time's zone part is left out.
    form.accountState->clock = [] { return QDateTime(QDate(2026, 12, 16), QTime(15, 33, 8)); };
    QTest::mouseClick(form.ui->Button2, Qt::LeftButton);
    QTRY_COMPARE(f.env.messageTexts(), QStringList{kSubmitted});

    const auto& box = f.env.messages[0];
    QCOMPARE(box.title, QStringLiteral("已经提交"));
    QCOMPARE(box.icon, MessageIcon::Information);
    // After a payout has been submitted, withdrawable becomes "0" and the caption follows. Button4
    // stays enabled because the list still has rows.
    QCOMPARE(form.ui->Label2->text(), caption("0"));
    QCOMPARE(form.withdrawable, QStringLiteral("0"));
    QVERIFY(form.ui->Button4->isEnabled());
    // The new request row is placed above the loaded record rather than below it.
    QCOMPARE(form.payoutListModel->rowCount(), 2);
    // Short date, one blank, long time, and no time zone.
    QCOMPARE(form.payoutListModel->row(0), (QStringList{"2026/12/16 15:33:08", "3.5", "否"}));
    QCOMPARE(form.payoutListModel->row(1), (QStringList{"T1", "25.5", "已返"}));

    // A second request at once has nothing left to withdraw.
    QTest::mouseClick(form.ui->Button2, Qt::LeftButton);
    QCOMPARE(f.env.messages.size(), 2);
    QCOMPARE(f.env.messages[1].text, kNothing);
    QCOMPARE(form.IdHTTP1->pending(), 0);
    // The count of 2 is the load and the one payout. The refused second click sends nothing.
    QCOMPARE(f.server.requestCount(), 2u);
}

// A payout click while an earlier payout request still waits for its answer.
void PayoutTest::secondPayoutWhileWaiting()
{
    MainWindowFixture f;
    TForm1& form = *f.form;
    showPayoutsPage(f);
    form.withdrawable = QStringLiteral("3.5");
    form.ui->Edit2->setText(QStringLiteral("a@b"));
    const auto held = f.holdNextAnswer("1");

    QTest::mouseClick(form.ui->Button2, Qt::LeftButton);
    // The buttons stay enabled; a second request before the answer is refused.
    QVERIFY(form.ui->Button2->isEnabled());
    QTest::mouseClick(form.ui->Button2, Qt::LeftButton);
    // The second click is refused with kNothing while one request is pending. The request already
    // sent counts against the amount before its answer arrives.
    QCOMPARE(f.env.messageTexts(), QStringList{kNothing});
    QCOMPARE(form.IdHTTP1->pending(), 1);

    held->release();
    QTRY_COMPARE(f.env.messageTexts(), (QStringList{kNothing, kSubmitted}));
    // Only the one answered request adds a row, and the server saw one request.
    QCOMPARE(form.payoutListModel->rowCount(), 1);
    QCOMPARE(f.server.requestCount(), 1u);
}

void PayoutTest::payoutFailure()
{
    MainWindowFixture f;
    TForm1& form = *f.form;
    showPayoutsPage(f);
    form.withdrawable = QStringLiteral("3.5");
    // The caption is set by hand, so the test can show that a failure does not reset it to "0".
    form.ui->Label2->setText(caption("3.5"));
    form.ui->Edit2->setText(QStringLiteral("a@b"));
    f.server.replyBody("1", 500);

    QTest::mouseClick(form.ui->Button2, Qt::LeftButton);
    QTRY_COMPARE(f.env.messageTexts(), QStringList{kNetwork});
    QCOMPARE(f.env.messages[0].owner.data(), &form);
    // A failed payout leaves the amount, the caption and the list untouched. Button4 stays
    // disabled because no list was ever loaded.
    QCOMPARE(form.withdrawable, QStringLiteral("3.5"));
    QCOMPARE(form.ui->Label2->text(), caption("3.5"));
    QCOMPARE(form.payoutListModel->rowCount(), 0);
    QVERIFY(!form.ui->Button4->isEnabled());

    // Nothing is held back after a failure: the next click asks again.
    f.server.replyBody("1");
    QTest::mouseClick(form.ui->Button2, Qt::LeftButton);
    QTRY_COMPARE(f.server.requestCount(), 2u);
    QTRY_COMPARE(f.env.messageTexts(), (QStringList{kNetwork, kSubmitted}));
}

// The account change skips the payout's format check: "123" is sent even though a payout would
// refuse such an account. Only an empty account is refused, without a request. A 500 still sends
// the request and then shows kNetwork.
void PayoutTest::accountChange_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QByteArray>("sentMail");

    QTest::newRow("empty") << "" << 200 << kFillChange << QByteArray();
    QTest::newRow("refused for payouts, sent here") << "123" << 200 << kChanged << QByteArray("123");
    QTest::newRow("query characters") << "a b&c#" << 200 << kChanged << QByteArray("a+b%26c%23");
    QTest::newRow("channel fails") << "a@b" << 500 << kNetwork << QByteArray("a@b");
}

void PayoutTest::accountChange()
{
    QFETCH(QString, account);
    QFETCH(int, status);
    QFETCH(QString, message);
    QFETCH(QByteArray, sentMail);

    MainWindowFixture f;
    TForm1& form = *f.form;
    showPayoutsPage(f);
    // Button4 is enabled by hand, because no load ran to enable it.
    form.ui->Button4->setEnabled(true);
    form.ui->Edit2->setText(account);
    f.server.replyBody("whatever", status);
    QTest::mouseClick(form.ui->Button4, Qt::LeftButton);

    QTRY_COMPARE(f.env.messageTexts(), QStringList{message});
    const auto& box = f.env.messages[0];
    // A network failure is owned by the form. The other outcomes are information boxes with their
    // own titles.
    if (message == kNetwork) {
        QCOMPARE(box.owner.data(), &form);
    } else {
        QCOMPARE(box.title, message == kChanged ? QStringLiteral("已经提交") : QStringLiteral("请填写您的支付宝帐号"));
        QCOMPARE(box.icon, MessageIcon::Information);
    }
    if (sentMail.isEmpty())
        QCOMPARE(f.server.requestCount(), 0u);
    else
        QCOMPARE(f.target(0), "/softconn.aspx?action=editmail&mail=" + sentMail + "&code=012345678901");
}

// Checks that the account is taken from the edit even when the user types and then clicks the
// payout button straight away.
void PayoutTest::accountFollowsEdit()
{
    MainWindowFixture f;
    TForm1& form = *f.form;
    showPayoutsPage(f);
    // The window must be active for the focus to pass from Edit2 to the button on the click; the
    // account is taken over on that focus change.
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    form.alipayaccount = QStringLiteral("old@x");

    // Typing and clicking the payout button at once: the edit loses the focus
    // to the button first, so the account is kept before the checks run.
    typeInto(form.ui->Edit2, QStringLiteral("new@x"));
    QTest::mouseClick(form.ui->Button2, Qt::LeftButton);
    QCOMPARE(form.alipayaccount, QStringLiteral("new@x"));
    // withdrawable was never set here, so the checks end at kNothing. That shows alipayaccount was
    // updated before that refusal.
    QCOMPARE(f.env.messageTexts(), QStringList{kNothing});
}

// QTEST_MAIN builds the application and runs every private slot in order. initMain runs before the
// application exists, so the locale set there is the one the application starts with.
QTEST_MAIN(PayoutTest)
#include "PayoutTest.moc"
