// Registration dialog, settings dialog, the sign-in gate and the site links,
// driven offscreen against a scripted loopback service.
#include "AccountTestSupport.h"
#include "account/Tfrmreg.h"
#include "account/Tfrmsetup.h"
#include "service/RequestChannel.h"
#include "ui_Tfrmreg.h"
#include "ui_Tfrmsetup.h"

#include <QCheckBox>
#include <QPushButton>

using namespace pemvaro::test;
using pemvaro::platform::MessageIcon;

namespace {

// kFillIn answers an empty or whitespace-only name or password, and kMismatch answers a
// confirmation that differs from the password.
const QString kFillIn = QStringLiteral("请填写用户名和密码！");
const QString kMismatch = QStringLiteral("两次填写密码不一致！");
// The registration reply for every answer except exactly "0", as registrationAnswers_data shows.
const QString kTaken = QStringLiteral("用户名已存在，请换用其它用户名！");
const QString kDone = QStringLiteral("注册成功！");
const QString kNetwork = QStringLiteral("网络连接失败，请检查网络连接是否正常。");
const QString kGate = QStringLiteral("登录后才可以查看！");

// Creates the registration dialog as a child of the main window and records it in the global
// frmreg, which registrationFromStrip compares against. The dialog is shown without a modal loop,
// so a test can drive it directly.
Tfrmreg* openReg(MainWindowFixture& f)
{
    auto* dialog = new Tfrmreg(f.form.get());
    frmreg = dialog;
    dialog->show();
    return dialog;
}

// The fields are typed rather than set. Input limits apply as they would to a user, which is what
// lets a 31-character confirmation differ from a password cut to 30.
void fillIn(Tfrmreg* dialog, const QString& name, const QString& password, const QString& confirmation)
{
    typeInto(dialog->ui->txtusername, name);
    typeInto(dialog->ui->txtpassword, password);
    typeInto(dialog->ui->txtpassword1, confirmation);
}

// Both strip helpers require all six labels to agree. A strip that is half-switched satisfies
// neither, so the two helpers are not negations of each other.
bool stripSignedIn(TForm1& form)
{
    return !form.ui->lbluserinfo->isHidden() && !form.ui->lbljf->isHidden() && !form.ui->lbljfhl->isHidden() &&
        !form.ui->lblexit->isHidden() && form.ui->lbllogin->isHidden() && form.ui->lblreg->isHidden();
}

bool stripSignedOut(TForm1& form)
{
    return form.ui->lbluserinfo->isHidden() && form.ui->lbljf->isHidden() && form.ui->lbljfhl->isHidden() &&
        form.ui->lblexit->isHidden() && !form.ui->lbllogin->isHidden() && !form.ui->lblreg->isHidden();
}

} // namespace

// Every slot owns its own fixture and loopback server, so requestCount and messages start empty in
// each.
class RegistrationSettingsTest : public QObject {
    Q_OBJECT
private slots:
    void registrationLayout();
    void registrationChecks_data();
    void registrationChecks();
    void registrationAnswers_data();
    void registrationAnswers();
    void registrationCloseWhileWaiting();
    void registrationFromStrip();
    void settingsDialog_data();
    void settingsDialog();
    void gateAfterSignOut_data();
    void gateAfterSignOut();
    void siteLinks();
};

// Checks the fixed window size and field geometry, the tab order and password masking: each typed
// character shows as one '*', so "abc" displays as "***".
void RegistrationSettingsTest::registrationLayout()
{
    MainWindowFixture f;
    Tfrmreg* dialog = openReg(f);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("用户注册"));
    QCOMPARE(dialog->size(), QSize(303, 175));
    QCOMPARE(dialog->minimumSize(), dialog->maximumSize());
    QCOMPARE(dialog->ui->txtpassword1->geometry(), QRect(80, 101, 121, 21));
    QCOMPARE(dialog->ui->Button1->text(), QStringLiteral(" 注 册 "));
    QCOMPARE(tabOrder(dialog->ui->txtusername),
        (QStringList{"txtusername", "txtpassword", "txtpassword1", "Button1", "Button2"}));
    typeInto(dialog->ui->txtpassword, QStringLiteral("ab"));
    typeInto(dialog->ui->txtpassword1, QStringLiteral("abc"));
    QCOMPARE(dialog->ui->txtpassword->displayText(), QStringLiteral("**"));
    QCOMPARE(dialog->ui->txtpassword1->displayText(), QStringLiteral("***"));
}

// Registration trims before checking emptiness, so a name of three spaces or a password of a space
// and a tab is refused. A name and password that are not blank are sent untrimmed: " u " goes out
// as "+u+". The query's '%' becomes %25. The last row types 31 characters into the confirmation.
// The password edit stops at 30, so the two can never match.
void RegistrationSettingsTest::registrationChecks_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("confirmation");
    QTest::addColumn<QString>("refusal"); // empty: the request goes out
    QTest::addColumn<QByteArray>("sentQuery");

    QTest::newRow("blank name") << "   "
                                << "abc"
                                << "abc" << kFillIn << QByteArray();
    QTest::newRow("no name") << ""
                             << "abc"
                             << "abc" << kFillIn << QByteArray();
    QTest::newRow("blank password") << "u"
                                    << " \t"
                                    << " \t" << kFillIn << QByteArray();
    QTest::newRow("mismatch") << "u"
                              << "abc"
                              << "abd" << kMismatch << QByteArray();
    QTest::newRow("trailing blank passes, sent as typed")
        << " u "
        << "abc "
        << "abc" << QString() << QByteArray("username=+u+&password=abc+");
    QTest::newRow("query characters") << "a&b"
                                      << "p&ss #1%"
                                      << "p&ss #1%" << QString()
                                      << QByteArray("username=a%26b&password=p%26ss+%231%25");
    QTest::newRow("confirmation beyond 30 bytes never matches")
        << "u" << QString(30, u'a') << QString(31, u'a') << kMismatch << QByteArray();
}

void RegistrationSettingsTest::registrationChecks()
{
    QFETCH(QString, name);
    QFETCH(QString, password);
    QFETCH(QString, confirmation);
    QFETCH(QString, refusal);
    QFETCH(QByteArray, sentQuery);

    MainWindowFixture f;
    // Any request that gets through is answered "1", which registration reports as a taken name.
    // That makes a sent row end in kTaken.
    f.server.replyBody("1");
    QPointer<Tfrmreg> dialog = openReg(f);
    fillIn(dialog, name, password, confirmation);
    QTest::mouseClick(dialog->ui->Button1, Qt::LeftButton);

    // A refused attempt shows a warning owned by the dialog, sends nothing and leaves Button1
    // usable. In every case the dialog stays open.
    if (!refusal.isEmpty()) {
        QCOMPARE(f.env.messageTexts(), QStringList{refusal});
        QCOMPARE(f.env.messages[0].owner.data(), dialog.data());
        QCOMPARE(f.env.messages[0].title, QStringLiteral("提示信息"));
        QCOMPARE(f.env.messages[0].icon, MessageIcon::Warning);
        QCOMPARE(f.form->IdHTTP1->pending(), 0);
        QCOMPARE(f.server.requestCount(), 0u);
        QVERIFY(dialog->ui->Button1->isEnabled());
    } else {
        QTRY_COMPARE(f.env.messageTexts(), QStringList{kTaken});
        // The code parameter comes before the name and password in the registration query.
        QCOMPARE(f.target(0), "/softconn.aspx?action=reg&code=012345678901&" + sentQuery);
    }
    QVERIFY(dialog->isVisible());
}

// Only a body of exactly "0" counts as a successful registration. "0\r\n" and an empty body both
// count as a taken name, so the answer is not trimmed.
void RegistrationSettingsTest::registrationAnswers_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");

    QTest::newRow("0") << "0" << 200 << kDone;
    QTest::newRow("empty") << "" << 200 << kTaken;
    QTest::newRow("0 and a line break") << "0\r\n" << 200 << kTaken;
    QTest::newRow("1") << "1" << 200 << kTaken;
    QTest::newRow("channel fails") << "0" << 500 << kNetwork;
}

void RegistrationSettingsTest::registrationAnswers()
{
    QFETCH(QString, answer);
    QFETCH(int, status);
    QFETCH(QString, message);

    MainWindowFixture f;
    TForm1& form = *f.form;
    // Edit2 and savedusername are preset so the final checks can show that registration leaves
    // them alone.
    form.ui->Edit2->setText(QStringLiteral("e2"));
    form.savedusername = QStringLiteral("kept");
    f.server.replyBody(answer.toStdString(), status);
    QPointer<Tfrmreg> dialog = openReg(f);
    fillIn(dialog, QStringLiteral("新 用户"), QStringLiteral("pw"), QStringLiteral("pw"));
    QTest::mouseClick(dialog->ui->Button1, Qt::LeftButton);
    // While the request waits, Button1 shows the wait text and is disabled. Both are restored on
    // every outcome except success.
    QCOMPARE(dialog->ui->Button1->text(), QStringLiteral("请稍候.."));
    QVERIFY(!dialog->ui->Button1->isEnabled());

    QTRY_COMPARE(f.env.messageTexts(), QStringList{message});
    QCOMPARE(f.target(0),
        QByteArray("/softconn.aspx?action=reg&code=012345678901&username=%E6%96%B0+%E7%94%A8%E6%88%B7&password=pw"));
    const auto& box = f.env.messages[0];
    // On success the dialog closes and the strip switches to the signed-in labels with the new
    // name and 10 points, while BitBtn1 stays hidden.
    if (message == kDone) {
        QCOMPARE(box.icon, MessageIcon::Information);
        QTRY_VERIFY(!dialog->isVisible());
        QVERIFY(stripSignedIn(form));
        QVERIFY(form.ui->BitBtn1->isHidden());
        QCOMPARE(form.ui->lbluserinfo->text(), QStringLiteral("用户名：新 用户"));
        QCOMPARE(form.ui->lbljf->text(), QStringLiteral("积分：10"));
    } else {
        QCOMPARE(box.icon, MessageIcon::Warning);
        // Only the network failure is checked for its owner, which is the dialog.
        if (message == kNetwork) QCOMPARE(box.owner.data(), dialog.data());
        QTRY_VERIFY(dialog->ui->Button1->isEnabled());
        QCOMPARE(dialog->ui->Button1->text(), QStringLiteral(" 注 册 "));
        QVERIFY(dialog->isVisible());
        // A failed registration keeps what was typed, so the user can retry.
        QCOMPARE(dialog->ui->txtpassword->text(), QStringLiteral("pw"));
        QVERIFY(stripSignedOut(form));
    }
    // Nothing else of the main window changes.
    QVERIFY(!form.loggedin);
    QCOMPARE(form.clientcode, QStringLiteral("012345678901"));
    QCOMPARE(form.ui->Edit2->text(), QStringLiteral("e2"));
    QCOMPARE(form.savedusername, QStringLiteral("kept"));
    QVERIFY(form.autologinflag.isEmpty());
}

// Closing the dialog while its registration waits is put off until the answer has been handled.
void RegistrationSettingsTest::registrationCloseWhileWaiting()
{
    MainWindowFixture f;
    TForm1& form = *f.form;
    const auto held = f.holdNextAnswer("0");
    QPointer<Tfrmreg> dialog = openReg(f);
    fillIn(dialog, QStringLiteral("u"), QStringLiteral("pw"), QStringLiteral("pw"));
    QTest::mouseClick(dialog->ui->Button1, Qt::LeftButton);
    QTRY_COMPARE(f.server.requestCount(), 1u);
    dialog->close();
    QVERIFY(dialog->isVisible());

    held->release();
    QTRY_VERIFY(!dialog->isVisible());
    QCOMPARE(f.env.messageTexts(), QStringList{kDone});
    QVERIFY(stripSignedIn(form));
    // After the successful answer both password edits are cleared as the dialog closes.
    QVERIFY(dialog->ui->txtpassword->text().isEmpty());
    QVERIFY(dialog->ui->txtpassword1->text().isEmpty());
}

// Clicking lblreg runs the dialog modally. The zero-delay timer fires inside that modal loop,
// checks the dialog and closes it with Button2, and mouseClick returns only after that.
void RegistrationSettingsTest::registrationFromStrip()
{
    MainWindowFixture f;
    TForm1& form = *f.form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    bool modal = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<Tfrmreg*>(QApplication::activeModalWidget());
        if (!dialog) return;
        // A fresh dialog must be the one frmreg records, be parented to the main window and start
        // with an empty name.
        modal = dialog == frmreg && dialog->parentWidget() == &form && dialog->ui->txtusername->text().isEmpty();
        QTest::mouseClick(dialog->ui->Button2, Qt::LeftButton);
    });
    QTest::mouseClick(form.ui->lblreg, Qt::LeftButton);
    QVERIFY(modal);
    // After closing, the dialog is destroyed, and frmreg, which is guarded, becomes null.
    QTRY_VERIFY(frmreg.isNull());
}

// The flag is "1" for ticked and empty for unticked. Only Button1 writes the box's state back; the
// close box leaves the flag as it was.
void RegistrationSettingsTest::settingsDialog_data()
{
    QTest::addColumn<QString>("flag");
    QTest::addColumn<bool>("tick");
    QTest::addColumn<bool>("confirm"); // Button1, else the close box
    QTest::addColumn<QString>("expected");

    QTest::newRow("on, untick, confirm") << "1" << false << true << "";
    QTest::newRow("off, tick, confirm") << "" << true << true << "1";
    QTest::newRow("on, untick, close box") << "1" << false << false << "1";
    QTest::newRow("off, tick, close box") << "" << true << false << "";
    QTest::newRow("on, unchanged, confirm") << "1" << true << true << "1";
}

void RegistrationSettingsTest::settingsDialog()
{
    QFETCH(QString, flag);
    QFETCH(bool, tick);
    QFETCH(bool, confirm);
    QFETCH(QString, expected);

    MainWindowFixture f;
    TForm1& form = *f.form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.loginseeflag = flag;

    bool shownTicked = false;
    bool layoutOk = false;
    // The timer fires inside the settings dialog's modal loop and does all the checks and clicks
    // there. Its results come back through the captured flags.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<Tfrmsetup*>(QApplication::activeModalWidget());
        if (!dialog) return;
        layoutOk = dialog == frmsetup && dialog->windowTitle() == QStringLiteral("设置") &&
            dialog->size() == QSize(210, 112) && dialog->ui->Button1->text() == QStringLiteral("确定") &&
            !dialog->ui->Button1->isDefault() && !dialog->ui->Button1->autoDefault() &&
            dialog->ui->chkloginsee->text() == QStringLiteral("登录后才能查看购买记录");
        shownTicked = dialog->ui->chkloginsee->isChecked();
        dialog->ui->chkloginsee->setChecked(tick);
        if (confirm)
            QTest::mouseClick(dialog->ui->Button1, Qt::LeftButton);
        else
            dialog->close();
    });
    // BitBtn1 is shown by hand, because the settings button is hidden while nobody is signed in.
    form.ui->BitBtn1->show();
    QTest::mouseClick(form.ui->BitBtn1, Qt::LeftButton);
    QVERIFY(layoutOk);
    QCOMPARE(shownTicked, flag == u"1");
    QCOMPARE(form.loginseeflag, expected);
    // Neither confirming nor closing the settings dialog shows a message.
    QVERIFY(f.env.messages.isEmpty());
}

void RegistrationSettingsTest::gateAfterSignOut_data()
{
    QTest::addColumn<QString>("flag");
    QTest::addColumn<int>("page");
    QTest::newRow("gate on, page 1") << "1" << 1;
    QTest::newRow("gate on, page 3") << "1" << 3;
    QTest::newRow("gate off, page 3") << "" << 3;
}

// Checks the page gate right after sign-out, when loggedin has just turned false.
void RegistrationSettingsTest::gateAfterSignOut()
{
    QFETCH(QString, flag);
    QFETCH(int, page);

    MainWindowFixture f;
    TForm1& form = *f.form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.loginseeflag = flag;
    form.savedusername = QStringLiteral("u");
    form.savedpassword = QStringLiteral("00");
    f.server.replyBody("1|a^2");
    // Calling Timer1Timer directly runs one automatic sign-in with the saved name and password.
    // The answer "1|a^2" is accepted.
    form.Timer1Timer();
    QTRY_VERIFY(form.loggedin);

    QTest::mouseClick(form.ui->lblexit, Qt::LeftButton);
    QVERIFY(!form.loggedin);
    form.ui->PageControl1->setCurrentIndex(page);
    // With the gate on, leaving page 0 shows kGate and snaps back to page 0. This happens for page
    // 1 as well as page 3. With the gate off, the chosen page stays.
    if (flag == u"1") {
        QCOMPARE(f.env.messageTexts(), QStringList{kGate});
        QCOMPARE(form.ui->PageControl1->currentIndex(), 0);
    } else {
        QVERIFY(f.env.messages.isEmpty());
        QCOMPARE(form.ui->PageControl1->currentIndex(), page);
    }
}

// The three links open pages through env.opened rather than through the service, so requestCount
// stays 0. lbljfhl is shown by hand because it is hidden while signed out.
void RegistrationSettingsTest::siteLinks()
{
    MainWindowFixture f;
    TForm1& form = *f.form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.ui->lbljfhl->show();
    QTest::mouseClick(form.ui->lblweb, Qt::LeftButton);
    QTest::mouseClick(form.ui->lblly, Qt::LeftButton);
    QTest::mouseClick(form.ui->lbljfhl, Qt::LeftButton);
    const QString base = f.base();
    QCOMPARE(f.env.opened, (QStringList{base + "/", base + "/ly.aspx", base + "/jfgift.aspx"}));
    QCOMPARE(f.server.requestCount(), 0u);
}

QTEST_MAIN(RegistrationSettingsTest)
#include "RegistrationSettingsTest.moc"
