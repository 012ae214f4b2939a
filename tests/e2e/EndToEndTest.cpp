// End-to-end journeys: the real main window, offscreen, against the real
// reference service (its own process, a temporary demo database, a port of
// the system's choosing on 127.0.0.1). Message boxes, the desktop shell and
// the embedded browser are recorded instead of shown.
#include "GuiTestSupport.h"
#include "MainWindowFixture.h"
#include "account/Tfrmlogin.h"
#include "account/Tfrmreg.h"
#include "app/TForm1.h"
#include "app/TForm1Ui.h"
#include "app/TextTableModel.h"
#include "ui_Tfrmlogin.h"
#include "ui_Tfrmreg.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QtTest>

#include <memory>

using pemvaro::platform::MessageIcon;
using pemvaro::test::AutoSignIn;
using pemvaro::test::GuiTestEnvironment;
using pemvaro::test::makeMainWindow;
using pemvaro::test::typeInto;

namespace {

// Argon2 hashing makes every sign-in and registration take a noticeable
// fraction of a second on a busy machine; waits are generous.
constexpr int kWait = 15000;

const QString kItemLink = QStringLiteral("https://item.taobao.com/item.htm?id=520001");
const QString kItemName = QStringLiteral("韩版修身羊毛呢大衣 女款冬季加厚");
const QString kRebate = QStringLiteral("31.84"); // 8 % of 398 yuan

struct Admin {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs one admin command of the service against the database.
Admin runServer(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral(PEMVARO_SERVER_BINARY), args);
    Admin result;
    if (!p.waitForFinished(kWait)) {
        p.kill();
        p.waitForFinished();
        result.err = QStringLiteral("timed out");
        return result;
    }
    result.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    result.out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    result.err = QString::fromUtf8(p.readAllStandardError()).trimmed();
    return result;
}

struct HttpAnswer {
    int status = 0;
    QByteArray location;
    QString error;
};

// One plain GET, the way a browser follows the rebate link; the answer's
// status and Location, nothing followed.
HttpAnswer httpGet(const QUrl& url)
{
    HttpAnswer answer;
    QTcpSocket socket;
    socket.connectToHost(url.host(), static_cast<quint16>(url.port(80)));
    if (!socket.waitForConnected(kWait)) {
        answer.error = socket.errorString();
        return answer;
    }
    const QByteArray target = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority);
    socket.write(
        "GET " + target + " HTTP/1.1\r\nHost: " + url.authority().toLatin1() + "\r\nConnection: close\r\n\r\n");
    QByteArray raw;
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(kWait)) raw += socket.readAll();
    raw += socket.readAll();
    const qsizetype headEnd = raw.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        answer.error = QStringLiteral("no complete answer head: ") + QString::fromLatin1(raw.left(200));
        return answer;
    }
    const QList<QByteArray> lines = raw.left(headEnd).split('\n');
    const QList<QByteArray> statusLine = lines.value(0).trimmed().split(' ');
    answer.status = statusLine.value(1).toInt();
    for (const QByteArray& line : lines) {
        if (line.toLower().startsWith("location:")) answer.location = line.mid(9).trimmed();
    }
    return answer;
}

QStringList rowOf(const QTreeView* view, int row)
{
    QStringList cells;
    const QAbstractItemModel* model = view->model();
    for (int column = 0; column < model->columnCount(); ++column)
        cells.append(model->index(row, column).data().toString());
    return cells;
}

QString withdrawableCaption(const QString& amount)
{
    return QStringLiteral("您当前可提款：") + amount + QStringLiteral("元，请输入您的支付宝帐号：");
}

// The strip as a signed-in user sees it (registration shows the same strip).
bool stripSignedIn(const TForm1& form, const QString& name)
{
    return !form.ui->lbluserinfo->isHidden() && !form.ui->lblexit->isHidden() && form.ui->lbllogin->isHidden() &&
        form.ui->lblreg->isHidden() && form.ui->lbluserinfo->text() == QStringLiteral("用户名：") + name;
}

} // namespace

class EndToEndTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dataDir_;
    QString db_;
    QProcess server_;
    QString base_;

    // Writes the service's sample report of the code's latest click with the
    // status, imports it, and returns what the import printed.
    QString importSample(const QString& code, const QString& status);

private slots:
    void initTestCase();
    void cleanupTestCase();
    void shopperJourney();
    void mallPurchase();
    void startupNotice();
};

void EndToEndTest::initTestCase()
{
    QVERIFY(dataDir_.isValid());
    QVERIFY(QFileInfo(QStringLiteral(PEMVARO_SERVER_BINARY)).isExecutable());
    db_ = dataDir_.filePath(QStringLiteral("e2e.db"));
    const Admin demo = runServer({"demo", "--db", db_});
    QVERIFY2(demo.exitCode == 0, qPrintable(demo.err));

    server_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server_.start(
        QStringLiteral(PEMVARO_SERVER_BINARY), {"serve", "--db", db_, "--listen", "127.0.0.1:0", "--threads", "2"});
    QVERIFY2(server_.waitForStarted(kWait), qPrintable(server_.errorString()));
    const QRegularExpression listening(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
    QString printed;
    while (!printed.contains(listening)) {
        QVERIFY2(server_.waitForReadyRead(kWait), "the service did not report that it listens");
        printed += QString::fromUtf8(server_.readAllStandardOutput());
    }
    const QString port = listening.match(printed).captured(1);
    QVERIFY(port.toInt() > 0);
    base_ = QStringLiteral("http://127.0.0.1:") + port;
}

QString EndToEndTest::importSample(const QString& code, const QString& status)
{
    const Admin sample = runServer({"orders", "sample", "--db", db_, "--code", code, "--status", status});
    if (sample.exitCode != 0) return sample.err;
    const QString report = dataDir_.filePath(QStringLiteral("report-") + status + QStringLiteral(".csv"));
    QFile file(report);
    if (!file.open(QIODevice::WriteOnly)) return file.errorString();
    file.write(sample.out.toUtf8() + "\n");
    file.close();
    const Admin imported = runServer({"orders", "import", "--db", db_, report});
    return imported.exitCode == 0 ? imported.out : imported.err;
}

void EndToEndTest::cleanupTestCase()
{
    if (server_.state() == QProcess::NotRunning) return;
    server_.terminate(); // SIGTERM: the service finishes what is under way and exits 0
    QVERIFY(server_.waitForFinished(kWait));
    QCOMPARE(server_.exitStatus(), QProcess::NormalExit);
    QCOMPARE(server_.exitCode(), 0);
}

// Register, sign out and in from "another computer", look up a demo item,
// buy through the rebate link, see the purchase reported paid then settled,
// withdraw, and find the account signed in again automatically at the next
// start.
void EndToEndTest::shopperJourney()
{
    GuiTestEnvironment env(base_);
    auto form = makeMainWindow(AutoSignIn::AsStored); // the start-up notice has its own case
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QVERIFY(!form->loggedin);
    const QString installationCode = form->clientcode;
    QVERIFY(QRegularExpression(QStringLiteral("^\\d{12}$")).match(installationCode).hasMatch());

    const QString name = QStringLiteral("购物达人e2e");
    const QString password = QStringLiteral("Secret-42");

    // Registration through the strip: the installation's code becomes the account's.
    bool registrationShown = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<Tfrmreg*>(QApplication::activeModalWidget());
        if (!dialog) return;
        registrationShown = dialog->ui->Button1->text() == QStringLiteral(" 注 册 ");
        typeInto(dialog->ui->txtusername, name);
        typeInto(dialog->ui->txtpassword, password);
        typeInto(dialog->ui->txtpassword1, password);
        QTest::mouseClick(dialog->ui->Button1, Qt::LeftButton);
    });
    QTest::mouseClick(form->ui->lblreg, Qt::LeftButton); // returns once the dialog has closed
    QVERIFY(registrationShown);
    QTRY_VERIFY_WITH_TIMEOUT(frmreg.isNull(), kWait);
    QCOMPARE(env.messageTexts(), QStringList{QStringLiteral("注册成功！")});
    QVERIFY(stripSignedIn(*form, name));
    QCOMPARE(form->ui->lbljf->text(), QStringLiteral("积分：10"));
    QCOMPARE(form->clientcode, installationCode);

    // Sign out, then sign in as if on another computer with a code of its own:
    // the account's code comes back with the sign-in.
    QTest::mouseClick(form->ui->lblexit, Qt::LeftButton);
    QVERIFY(!form->loggedin);
    QVERIFY(!form->ui->lbllogin->isHidden());
    form->clientcode = QStringLiteral("999999999999");

    bool autoTicked = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<Tfrmlogin*>(QApplication::activeModalWidget());
        if (!dialog) return;
        QTest::mouseClick(dialog->ui->chkautologin, Qt::LeftButton);
        autoTicked = dialog->ui->chkautologin->isChecked();
        typeInto(dialog->ui->txtusername, name);
        typeInto(dialog->ui->txtpassword, password);
        QTest::mouseClick(dialog->ui->Button1, Qt::LeftButton);
    });
    QTest::mouseClick(form->ui->lbllogin, Qt::LeftButton);
    QVERIFY(autoTicked);
    QTRY_VERIFY_WITH_TIMEOUT(form->loggedin, kWait);
    QTRY_VERIFY_WITH_TIMEOUT(frmlogin.isNull(), kWait);
    QCOMPARE(env.messages.size(), 1); // no box since the registration's
    // The sign-in hands out the account's own strong code, not the
    // installation's it was registered from.
    QVERIFY2(QRegularExpression(QStringLiteral("^[0-9A-Za-z]{32}$")).match(form->clientcode).hasMatch(),
        qPrintable(form->clientcode));
    QVERIFY(stripSignedIn(*form, name));
    QCOMPARE(form->ui->lbljf->text(), QStringLiteral("积分：10"));
    QVERIFY(!form->ui->BitBtn1->isHidden());
    QCOMPARE(form->autologinflag, QStringLiteral("1"));
    QCOMPARE(form->savedusername, name);
    const QString code = form->clientcode;

    // Look up a demo item.
    QTest::mouseClick(form->ui->bburl, Qt::LeftButton);
    QTest::keyClicks(form->ui->bburl, kItemLink);
    QTest::mouseClick(form->ui->Button1, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(form->ui->Button1->isEnabled(), kWait);
    QCOMPARE(env.messages.size(), 1);
    QCOMPARE(form->ui->Button1->text(), QStringLiteral("看看能省多少钱"));
    QCOMPARE(form->ui->lblname->text(), kItemName);
    QCOMPARE(form->ui->lblprice->text(), QStringLiteral("398元"));
    QCOMPARE(form->ui->lblf->text(), QStringLiteral("8%"));
    QCOMPARE(form->ui->lbls->text(), kRebate + QStringLiteral("元"));
    QCOMPARE(form->rebatelink, base_ + QStringLiteral("/go?item=520001&code=") + code);
    QVERIFY(form->ui->Button3->isEnabled());
    QTest::mouseClick(form->ui->Button3, Qt::LeftButton);
    QCOMPARE(env.opened, QStringList{form->rebatelink});

    // The browser follows the rebate link: the service records the click
    // and sends the shopper on to the marketplace with the click as the
    // tracking sub-id.
    const HttpAnswer followed = httpGet(QUrl(env.opened.last()));
    QVERIFY2(followed.error.isEmpty(), qPrintable(followed.error));
    QCOMPARE(followed.status, 302);
    QVERIFY2(followed.location.startsWith("https://item.taobao.com/item.htm?id=520001&pid=") &&
            followed.location.contains("&sub=1"),
        followed.location.constData());

    // The affiliate programme's report says the order is paid.
    QVERIFY2(importSample(code, QStringLiteral("paid")).contains(QStringLiteral("1 changed")), "paid order imported");

    // The purchase appears, not yet paid, on the records page; its ratio is
    // the commission's share of the price.
    form->ui->PageControl1->setCurrentIndex(1);
    QTRY_COMPARE_WITH_TIMEOUT(form->ui->ListView1->model()->rowCount(), 1, kWait);
    QCOMPARE(rowOf(form->ui->ListView1, 0), (QStringList{kItemName, "10%", kRebate, "否"}));
    QTRY_VERIFY_WITH_TIMEOUT(form->ui->Panel1->isHidden(), kWait);
    QVERIFY(form->recordsloaded);

    // Nothing to withdraw before the purchase is confirmed.
    form->ui->PageControl1->setCurrentIndex(2);
    QTRY_VERIFY_WITH_TIMEOUT(form->payoutsloaded, kWait);
    QCOMPARE(form->withdrawable, QStringLiteral("0"));
    QCOMPARE(form->ui->Label2->text(), withdrawableCaption("0"));
    QCOMPARE(form->ui->ListView2->model()->rowCount(), 0);

    // The next report says the order is settled: the rebate is withdrawable.
    const QString settled = importSample(code, QStringLiteral("settled"));
    QVERIFY2(settled.contains(kRebate + QStringLiteral(" added")), qPrintable(settled));

    form->ui->PageControl1->setCurrentIndex(1);
    QTest::mouseClick(form->ui->btnrefresh, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(rowOf(form->ui->ListView1, 0), (QStringList{kItemName, "10%", kRebate, "已返"}), kWait);

    form->ui->PageControl1->setCurrentIndex(2);
    QTest::mouseClick(form->ui->btnrefresh2, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(form->ui->Label2->text(), withdrawableCaption(kRebate), kWait);
    QCOMPARE(form->withdrawable, kRebate);

    // Withdraw to an Alipay account.
    const QString alipay = QStringLiteral("shopper@example.com");
    // Focus moves only inside the active window; the closed dialogs took that away.
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    form->ui->Edit2->clear();
    typeInto(form->ui->Edit2, alipay);
    QTest::mouseClick(form->ui->Button2, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(env.messages.size(), 2, kWait);
    QCOMPARE(env.messages.last().title, QStringLiteral("已经提交"));
    QCOMPARE(env.messages.last().icon, MessageIcon::Information);
    QCOMPARE(form->ui->ListView2->model()->rowCount(), 1);
    QCOMPARE(rowOf(form->ui->ListView2, 0).mid(1), (QStringList{kRebate, "否"}));
    QCOMPARE(form->ui->Label2->text(), withdrawableCaption("0"));
    QVERIFY(form->ui->Button4->isEnabled());

    // The service's own record of the request, then once it is paid out.
    const QRegularExpression serviceTime(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"));
    form->ui->Label2->clear();
    QTest::mouseClick(form->ui->btnrefresh2, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(form->ui->Label2->text(), withdrawableCaption("0"), kWait);
    QCOMPARE(form->ui->ListView2->model()->rowCount(), 1);
    QStringList payout = rowOf(form->ui->ListView2, 0);
    QVERIFY2(serviceTime.match(payout.value(0)).hasMatch(), qPrintable(payout.value(0)));
    QCOMPARE(payout.mid(1), (QStringList{kRebate, "否"}));

    // The operator exports the open payouts into a batch for a bulk
    // transfer and settles it from the transfer's result.
    const QString batch = dataDir_.filePath(QStringLiteral("batch.csv"));
    const Admin exported = runServer({"payouts", "export", "--db", db_, "--out", batch});
    QVERIFY2(exported.exitCode == 0, qPrintable(exported.err));
    QVERIFY2(exported.out.startsWith(QStringLiteral("batch 1: 1 payouts, ") + kRebate), qPrintable(exported.out));
    const QString result = dataDir_.filePath(QStringLiteral("result.csv"));
    QFile resultFile(result);
    QVERIFY(resultFile.open(QIODevice::WriteOnly));
    resultFile.write("line,result,reason\n1,paid,\n");
    resultFile.close();
    const Admin paid = runServer({"payouts", "settle", "--db", db_, "--batch", batch, "--result", result});
    QVERIFY2(paid.exitCode == 0, qPrintable(paid.err));
    QVERIFY2(paid.out.contains(QStringLiteral("1 paid (") + kRebate + QStringLiteral(")")), qPrintable(paid.out));
    form->ui->Label2->clear();
    QTest::mouseClick(form->ui->btnrefresh2, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(form->ui->Label2->text(), withdrawableCaption("0"), kWait);
    QCOMPARE(rowOf(form->ui->ListView2, 0).mid(1), (QStringList{kRebate, "已返"}));
    QCOMPARE(env.messages.size(), 2);

    // Closing writes the settings; the next start signs in by itself.
    form->close();
    QVERIFY(form->isClosed());
    form.reset();
    {
        QSettings written(env.settingsFile(), QSettings::IniFormat);
        QCOMPARE(written.value("rndcode").toString(), code);
        QCOMPARE(written.value("autologin").toString(), QStringLiteral("1"));
        QCOMPARE(written.value("globalusername").toString(), name);
        QCOMPARE(written.value("alipay").toString(), alipay); // taken when Edit2 lost the focus to Button2
    }

    auto next = makeMainWindow(AutoSignIn::AsStored);
    next->show();
    QVERIFY(QTest::qWaitForWindowExposed(next.get()));
    QTRY_VERIFY_WITH_TIMEOUT(next->loggedin, kWait);
    QVERIFY(stripSignedIn(*next, name));
    QCOMPARE(next->ui->lbljf->text(), QStringLiteral("积分：10"));
    QCOMPARE(next->clientcode, code);
    QCOMPARE(next->ui->Edit2->text(), alipay); // the account the payout went to, from the sign-in answer
    QVERIFY(!next->Timer1->isActive());
    QCOMPARE(env.messages.size(), 2);
    next->close();
}

// A purchase in another mall, recorded by the service, shown pending on the
// mall list and paid once confirmed.
void EndToEndTest::mallPurchase()
{
    GuiTestEnvironment env(base_);
    auto form = makeMainWindow(AutoSignIn::AsStored);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    const QString code = form->clientcode;
    const Admin added = runServer({"purchase", "add", "--db", db_, "--code", code, "--order", "DD20121111-7", "--price",
        "259.00", "--amount", "12.95", "--time", "2012-11-11 20:15:00"});
    QVERIFY2(added.exitCode == 0, qPrintable(added.err));

    form->ui->PageControl1->setCurrentIndex(1);
    QTRY_VERIFY_WITH_TIMEOUT(form->recordsloaded, kWait);
    QCOMPARE(form->ui->ListView1->model()->rowCount(), 0);
    QTest::mouseClick(form->ui->btnseemall, Qt::LeftButton);
    QVERIFY(!form->ui->ListView3->isHidden());
    QTRY_COMPARE_WITH_TIMEOUT(form->ui->ListView3->model()->rowCount(), 1, kWait);
    QCOMPARE(rowOf(form->ui->ListView3, 0),
        (QStringList{"DD20121111-7", "2012-11-11 20:15:00", "259", "12.95", "待确认", "否"}));

    const Admin confirmed = runServer({"confirm", "--db", db_, "--code", code});
    QVERIFY2(confirmed.exitCode == 0, qPrintable(confirmed.err));
    QCOMPARE(confirmed.out, QStringLiteral("confirmed 1 purchases, 12.95 added"));
    QTest::mouseClick(form->ui->btnrefresh, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(rowOf(form->ui->ListView3, 0),
        (QStringList{"DD20121111-7", "2012-11-11 20:15:00", "259", "12.95", "已确认", "已返"}), kWait);

    form->ui->PageControl1->setCurrentIndex(2);
    QTRY_COMPARE_WITH_TIMEOUT(form->ui->Label2->text(), withdrawableCaption("12.95"), kWait);
    QVERIFY(env.messages.isEmpty());
    form->close();
}

// A notice set by the service's operator greets the next start.
void EndToEndTest::startupNotice()
{
    const QString text = QStringLiteral("双十一返利翻倍，详情见网站");
    const QString link = base_ + QStringLiteral("/");
    const Admin set = runServer({"notice", "set", "--db", db_, "--text", text, "--link", link});
    QVERIFY2(set.exitCode == 0, qPrintable(set.err));

    GuiTestEnvironment env(base_);
    auto form = makeMainWindow(AutoSignIn::AsStored); // fired by hand below, not after two seconds
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    form->Timer2Timer();
    QTRY_COMPARE_WITH_TIMEOUT(env.messages.size(), 1, kWait);
    QCOMPARE(env.messages[0].text, text);
    QCOMPARE(env.messages[0].title, QStringLiteral("提示信息"));
    QCOMPARE(env.messages[0].icon, MessageIcon::Warning);
    QCOMPARE(env.opened, QStringList{link});
    QVERIFY(!form->Timer2->isActive());
    form->close();
}

QTEST_MAIN(EndToEndTest)
#include "EndToEndTest.moc"
