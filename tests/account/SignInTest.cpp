// Sign-in dialog, automatic sign-in and sign-out, driven offscreen against a
// scripted loopback service.
#include "AccountTestSupport.h"
#include "account/AccountState.h"
#include "account/Tfrmlogin.h"
#include "account/Tfrmreg.h"
#include "service/Config.h"
#include "service/Des.h"
#include "service/Encodings.h"
#include "service/RequestChannel.h"
#include "ui_Tfrmlogin.h"
#include "ui_Tfrmreg.h"

#include <QCheckBox>
#include <QPushButton>

using namespace pemvaro::test;
using pemvaro::platform::MessageIcon;

namespace {

// kRejected is shown for every answer that is not in the accepted "points|account^code" form.
const QString kRejected = QStringLiteral("用户名或密码错误！");
const QString kFillIn = QStringLiteral("请填写用户名和密码！");
const QString kNetwork = QStringLiteral("网络连接失败，请检查网络连接是否正常。");

// The key is Config's cipherkey converted through the code page. These helpers can then produce
// and read the hex text that savedpassword holds.
QByteArray cipherKey()
{
    return pemvaro::codepage::fromUnicode(pemvaro::Config::current().cipherkey);
}

// Produces the saved-password form of a password: the code page bytes enciphered with DES and
// written as hex. autoSignIn uses it to build saved passwords that the automatic sign-in accepts.
QString encipher(const QString& password)
{
    return QString::fromLatin1(pemvaro::des::EncryptToHex(pemvaro::codepage::fromUnicode(password), cipherKey()));
}

// Turns a savedpassword hex string back into text. rememberMe uses it to show that the stored
// value is the typed password enciphered.
QString decipher(const QString& hex)
{
    return pemvaro::codepage::toUnicode(pemvaro::des::DecryptFromHex(hex.toLatin1(), cipherKey()));
}

// Creates the sign-in dialog parented to the main window, records it in the global frmlogin and
// shows it without a modal loop.
Tfrmlogin* openLogin(MainWindowFixture& f)
{
    auto* dialog = new Tfrmlogin(f.form.get());
    frmlogin = dialog;
    dialog->show();
    return dialog;
}

void fillIn(Tfrmlogin* dialog, const QString& name, const QString& password)
{
    typeInto(dialog->ui->txtusername, name);
    typeInto(dialog->ui->txtpassword, password);
}

// The strip as a signed-in (true) or signed-out (false) user sees it.
void verifyStrip(TForm1& form, bool signedIn, bool settingsButton)
{
    QCOMPARE(!form.ui->lbluserinfo->isHidden(), signedIn);
    QCOMPARE(!form.ui->lbljf->isHidden(), signedIn);
    QCOMPARE(!form.ui->lbljfhl->isHidden(), signedIn);
    QCOMPARE(!form.ui->lblexit->isHidden(), signedIn);
    QCOMPARE(!form.ui->lbllogin->isHidden(), !signedIn);
    QCOMPARE(!form.ui->lblreg->isHidden(), !signedIn);
    QCOMPARE(!form.ui->BitBtn1->isHidden(), settingsButton);
}

} // namespace

// Every slot builds a fresh fixture, so savedusername, savedpassword, autologinflag and the server
// script start over in each test.
class SignInTest : public QObject {
    Q_OBJECT
private slots:
    void dialogLayout();
    void answers_data();
    void answers();
    void networkFailure();
    void emptyChecks_data();
    void emptyChecks();
    void rememberMe_data();
    void rememberMe();
    void autoSignIn_data();
    void autoSignIn();
    void autoSignInSendsOnce();
    void signOut();
    void byteLimits_data();
    void byteLimits();
    void closeWhileWaiting_data();
    void closeWhileWaiting();
    void openedFromStrip();
};

// Checks geometry, texts, tab order and the starting state: an empty name and an unticked
// auto-sign-in box. The mask shows one '*' per character, so the Chinese character and the space
// each count once and the four characters show as four stars.
void SignInTest::dialogLayout()
{
    MainWindowFixture f;
    Tfrmlogin* dialog = openLogin(f);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("用户登录"));
    QCOMPARE(dialog->size(), QSize(304, 186));
    QCOMPARE(dialog->minimumSize(), dialog->maximumSize());
    QCOMPARE(dialog->parentWidget(), f.form.get());
    QCOMPARE(dialog->ui->txtusername->geometry(), QRect(84, 54, 121, 21));
    QCOMPARE(dialog->ui->txtpassword->geometry(), QRect(84, 96, 121, 21));
    QCOMPARE(dialog->ui->Button1->geometry(), QRect(50, 153, 75, 25));
    QCOMPARE(dialog->ui->chkautologin->text(), QStringLiteral("自动登录"));
    QCOMPARE(dialog->ui->Button1->text(), QStringLiteral(" 登 录 "));
    QCOMPARE(dialog->ui->Button2->text(), QStringLiteral(" 关 闭 "));
    QCOMPARE(tabOrder(dialog->ui->txtusername),
        (QStringList{"txtusername", "txtpassword", "Button1", "Button2", "chkautologin"}));
    QVERIFY(dialog->ui->txtusername->text().isEmpty());
    QVERIFY(!dialog->ui->chkautologin->isChecked());

    typeInto(dialog->ui->txtpassword, QStringLiteral("密a b"));
    QCOMPARE(dialog->ui->txtpassword->displayText(), QStringLiteral("****"));
}

// An accepted answer is "points|account^code": "12|abc^77" gives 12 points, Edit2 "abc" and client
// code 77. "5|^3" leaves Edit2 empty. "0", an empty body and a '|' without a '^' are all rejected.
void SignInTest::answers_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("points");
    QTest::addColumn<QString>("alipay");
    QTest::addColumn<QString>("code");

    QTest::newRow("12|abc^77") << "12|abc^77" << true << "12"
                               << "abc"
                               << "77";
    QTest::newRow("5|^3") << "5|^3" << true << "5"
                          << ""
                          << "3";
    QTest::newRow("0") << "0" << false << ""
                       << ""
                       << "";
    QTest::newRow("empty") << "" << false << ""
                           << ""
                           << "";
    QTest::newRow("bar without caret") << "1|x" << false << ""
                                       << ""
                                       << "";
}

void SignInTest::answers()
{
    QFETCH(QString, answer);
    QFETCH(bool, accepted);
    QFETCH(QString, points);
    QFETCH(QString, alipay);
    QFETCH(QString, code);

    MainWindowFixture f;
    // alipayaccount and Edit2 are preset: a sign-in overwrites Edit2 with the answer's account but
    // leaves alipayaccount alone.
    f.form->alipayaccount = QStringLiteral("kept@x");
    f.form->ui->Edit2->setText(QStringLiteral("old"));
    f.server.replyBody(answer.toStdString());

    QPointer<Tfrmlogin> dialog = openLogin(f);
    fillIn(dialog, QStringLiteral("user 1"), QStringLiteral("p&ss #1"));
    QTest::mouseClick(dialog->ui->Button1, Qt::LeftButton);
    QCOMPARE(dialog->ui->Button1->text(), QStringLiteral("请稍候.."));
    QVERIFY(!dialog->ui->Button1->isEnabled());

    TForm1& form = *f.form;
    if (accepted) {
        QTRY_VERIFY(!dialog->isVisible());
        QVERIFY(f.env.messages.isEmpty());
        QVERIFY(form.loggedin);
        QCOMPARE(form.ui->Edit2->text(), alipay);
        QCOMPARE(form.alipayaccount, QStringLiteral("kept@x"));
        QCOMPARE(form.ui->lbluserinfo->text(), QStringLiteral("用户名：user 1"));
        QCOMPARE(form.ui->lbljf->text(), QStringLiteral("积分：") + points);
        QCOMPARE(form.clientcode, code);
        verifyStrip(form, true, true);
        // A successful sign-in clears the password edit. A rejected one keeps both edits as typed.
        QVERIFY(dialog->ui->txtpassword->text().isEmpty());
    } else {
        QTRY_COMPARE(f.env.messages.size(), 1);
        QCOMPARE(f.env.messages[0].text, kRejected);
        QCOMPARE(f.env.messages[0].title, QStringLiteral("提示信息"));
        QCOMPARE(f.env.messages[0].icon, MessageIcon::Warning);
        QTRY_VERIFY(dialog->ui->Button1->isEnabled());
        QCOMPARE(dialog->ui->Button1->text(), QStringLiteral(" 登 录 "));
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->ui->txtusername->text(), QStringLiteral("user 1"));
        QCOMPARE(dialog->ui->txtpassword->text(), QStringLiteral("p&ss #1"));
        QVERIFY(!form.loggedin);
        // When rejected, clientcode keeps the fixture's starting code and the strip stays signed
        // out.
        QCOMPARE(form.clientcode, QStringLiteral("012345678901"));
        QCOMPARE(form.ui->Edit2->text(), QStringLiteral("old"));
        QCOMPARE(form.ui->lbluserinfo->text(), QStringLiteral("用户名："));
        verifyStrip(form, false, false);
    }
    QCOMPARE(f.server.requestCount(), 1u);
    // Exactly one request goes out, with code before the name and password. Spaces are encoded as
    // '+', '&' as %26 and '#' as %23.
    QCOMPARE(
        f.target(0), QByteArray("/softconn.aspx?action=login&code=012345678901&username=user+1&password=p%26ss+%231"));
}

// A 500 answer shows kNetwork owned by the dialog and restores Button1.
void SignInTest::networkFailure()
{
    MainWindowFixture f;
    f.server.replyBody("12|abc^77", 500);
    QPointer<Tfrmlogin> dialog = openLogin(f);
    dialog->ui->chkautologin->setChecked(true);
    fillIn(dialog, QStringLiteral("user"), QStringLiteral("pw"));
    QTest::mouseClick(dialog->ui->Button1, Qt::LeftButton);

    QTRY_COMPARE(f.env.messages.size(), 1);
    QCOMPARE(f.env.messages[0].text, kNetwork);
    QCOMPARE(f.env.messages[0].owner.data(), dialog.data());
    QTRY_VERIFY(dialog->ui->Button1->isEnabled());
    QCOMPARE(dialog->ui->Button1->text(), QStringLiteral(" 登 录 "));
    QVERIFY(dialog->isVisible());
    QVERIFY(!f.form->loggedin);
    // What was remembered before the request stays.
    QCOMPARE(f.form->autologinflag, QStringLiteral("1"));
    QCOMPARE(f.form->savedusername, QStringLiteral("user"));
}

// Sign-in refuses only fields that are truly empty. Unlike registration, a name of spaces or a
// password of one space is sent, encoded as '+'.
void SignInTest::emptyChecks_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("sentQuery");

    QTest::newRow("no name") << ""
                             << "pw" << QByteArray();
    QTest::newRow("no password") << "user"
                                 << "" << QByteArray();
    QTest::newRow("neither") << ""
                             << "" << QByteArray();
    QTest::newRow("blank name passes") << "   "
                                       << "x" << QByteArray("username=+++&password=x");
    QTest::newRow("blank password passes") << "u"
                                           << " " << QByteArray("username=u&password=+");
}

void SignInTest::emptyChecks()
{
    QFETCH(QString, name);
    QFETCH(QString, password);
    QFETCH(QByteArray, sentQuery);

    MainWindowFixture f;
    f.server.replyBody("0");
    QPointer<Tfrmlogin> dialog = openLogin(f);
    fillIn(dialog, name, password);
    QTest::mouseClick(dialog->ui->Button1, Qt::LeftButton);

    // A refusal is a warning owned by the dialog and sends nothing. A sent attempt is answered "0"
    // and so ends in kRejected.
    if (sentQuery.isEmpty()) {
        QCOMPARE(f.env.messageTexts(), QStringList{kFillIn});
        QCOMPARE(f.env.messages[0].owner.data(), dialog.data());
        QCOMPARE(f.env.messages[0].icon, MessageIcon::Warning);
        QVERIFY(dialog->ui->Button1->isEnabled());
        QCOMPARE(f.form->IdHTTP1->pending(), 0);
        QCOMPARE(f.server.requestCount(), 0u);
        QVERIFY(dialog->isVisible());
    } else {
        QTRY_COMPARE(f.env.messageTexts(), QStringList{kRejected});
        QVERIFY(f.target(0).endsWith(sentQuery));
    }
}

// A null answer means the dialog is closed with Button2 without an attempt. remembered tells
// whether the typed name and enciphered password replace the saved ones.
void SignInTest::rememberMe_data()
{
    QTest::addColumn<QString>("initialFlag");
    QTest::addColumn<bool>("tick");
    QTest::addColumn<QString>("answer"); // null: the dialog is closed without an attempt
    QTest::addColumn<QString>("expectedFlag");
    QTest::addColumn<bool>("remembered");

    // While the box is ticked, the name and password are saved as the attempt is made, even when
    // it is rejected. Unticking clears the flag, and then nothing is saved even on success.
    QTest::newRow("ticked, rejected") << "" << true << "0"
                                      << "1" << true;
    QTest::newRow("ticked, accepted") << "" << true << "1|a^2"
                                      << "1" << true;
    QTest::newRow("ticked, closed without attempt") << "" << true << QString() << "1" << false;
    QTest::newRow("shown ticked, unticked, accepted") << "1" << false << "1|a^2"
                                                      << "" << false;
}

void SignInTest::rememberMe()
{
    QFETCH(QString, initialFlag);
    QFETCH(bool, tick);
    QFETCH(QString, answer);
    QFETCH(QString, expectedFlag);
    QFETCH(bool, remembered);

    MainWindowFixture f;
    TForm1& form = *f.form;
    // The saved values are preset so the test can tell whether an attempt overwrote them.
    form.autologinflag = initialFlag;
    form.savedusername = QStringLiteral("earlier");
    form.savedpassword = QStringLiteral("0011223344556677");

    QPointer<Tfrmlogin> dialog = openLogin(f);
    QCOMPARE(dialog->ui->chkautologin->isChecked(), initialFlag == u"1");
    dialog->ui->chkautologin->setChecked(tick);
    // The box takes effect at once, whatever follows.
    QCOMPARE(form.autologinflag, tick ? QStringLiteral("1") : QString());

    const QString password = QStringLiteral("密码p&ss");
    if (answer.isNull()) {
        fillIn(dialog, QStringLiteral("用户"), password);
        QTest::mouseClick(dialog->ui->Button2, Qt::LeftButton);
        QVERIFY(!dialog->isVisible());
    } else {
        f.server.replyBody(answer.toStdString());
        fillIn(dialog, QStringLiteral("用户"), password);
        QTest::mouseClick(dialog->ui->Button1, Qt::LeftButton);
        // Button1 coming back enabled marks that the attempt has ended, whether it was accepted or
        // rejected.
        QTRY_VERIFY(dialog->ui->Button1->isEnabled());
        QCOMPARE(f.target(0),
            QByteArray("/softconn.aspx?action=login&code=012345678901&username=%E7%94%A8%E6%88%B7&password=%C3%DC%C2%"
                       "EBp%26ss"));
    }

    QCOMPARE(form.autologinflag, expectedFlag);
    if (remembered) {
        QCOMPARE(form.savedusername, QStringLiteral("用户"));
        // savedpassword holds the cipher text, not the password itself, and deciphering it gives
        // the password back.
        QVERIFY(form.savedpassword != password);
        QCOMPARE(decipher(form.savedpassword), password);
    } else {
        QCOMPARE(form.savedusername, QStringLiteral("earlier"));
        QCOMPARE(form.savedpassword, QStringLiteral("0011223344556677"));
    }
}

// The saved password is read as hex in either case. "XYZ1" is not hex, so nothing is sent. A 500
// ends the attempt just as a rejection does.
void SignInTest::autoSignIn_data()
{
    QTest::addColumn<QString>("savedpassword");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<bool>("signedIn");

    const QString good = encipher(QStringLiteral("p&ss #1"));
    QTest::newRow("good") << good << "12|abc^77" << 200 << true << true;
    QTest::newRow("lower-case hex") << good.toLower() << "12|abc^77" << 200 << true << true;
    QTest::newRow("rejected") << good << "0" << 200 << true << false;
    QTest::newRow("channel fails") << good << "12|abc^77" << 500 << true << false;
    QTest::newRow("not hex") << "XYZ1"
                             << "12|abc^77" << 200 << false << false;
}

// Starting Timer1 runs the automatic sign-in. In every row the timer has stopped once the attempt
// is over, and no message appears even on rejection or failure.
void SignInTest::autoSignIn()
{
    QFETCH(QString, savedpassword);
    QFETCH(QString, answer);
    QFETCH(int, status);
    QFETCH(bool, sent);
    QFETCH(bool, signedIn);

    MainWindowFixture f;
    TForm1& form = *f.form;
    form.autologinflag = QStringLiteral("1");
    form.savedusername = QStringLiteral("自动 user");
    form.savedpassword = savedpassword;
    f.server.replyBody(answer.toStdString(), status);

    form.Timer1->start();
    QTRY_VERIFY(!form.Timer1->isActive());
    QCOMPARE(form.IdHTTP1->pending(), 0);
    QVERIFY(f.env.messages.isEmpty());
    // The request carries the deciphered password, encoded the same way as a typed one.
    QCOMPARE(f.server.requestCount(), sent ? 1u : 0u);
    if (sent)
        QCOMPARE(f.target(0),
            QByteArray("/softconn.aspx?action=login&code=012345678901&username=%E8%87%AA%E5%8A%A8+user"
                       "&password=p%26ss+%231"));
    QCOMPARE(form.loggedin, signedIn);
    verifyStrip(form, signedIn, signedIn);
    if (signedIn) {
        QCOMPARE(form.ui->lbluserinfo->text(), QStringLiteral("用户名：自动 user"));
        QCOMPARE(form.clientcode, QStringLiteral("77"));
        QCOMPARE(form.ui->Edit2->text(), QStringLiteral("abc"));
    } else {
        QCOMPARE(form.clientcode, QStringLiteral("012345678901"));
    }
    // A failed automatic sign-in leaves autologinflag at "1", so a later start tries again.
    QCOMPARE(form.autologinflag, QStringLiteral("1"));
}

// autologinflag is not set here, yet starting the timer still sends one request with the saved
// name and password.
void SignInTest::autoSignInSendsOnce()
{
    MainWindowFixture f;
    TForm1& form = *f.form;
    form.savedusername = QStringLiteral("u");
    form.savedpassword = encipher(QStringLiteral("p"));
    const auto held = f.holdNextAnswer("1|x^9");

    form.Timer1->start();
    QTRY_COMPARE(f.server.requestCount(), 1u);
    // Ticks while the attempt waits send nothing, and the timer stays on.
    form.Timer1Timer();
    form.Timer1Timer();
    QCOMPARE(form.IdHTTP1->pending(), 1);
    QVERIFY(form.Timer1->isActive());

    held->release();
    QTRY_VERIFY(!form.Timer1->isActive());
    QCOMPARE(form.IdHTTP1->pending(), 0);
    QCOMPARE(f.server.requestCount(), 1u);
    QCOMPARE(form.clientcode, QStringLiteral("9"));
}

// Signing out clears autologinflag and resets the strip. The saved name and password, clientcode,
// Edit2 and alipayaccount stay as they were, and no request goes out.
void SignInTest::signOut()
{
    MainWindowFixture f;
    TForm1& form = *f.form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    f.server.replyBody("12|abc^77");
    QPointer<Tfrmlogin> dialog = openLogin(f);
    dialog->ui->chkautologin->setChecked(true);
    fillIn(dialog, QStringLiteral("user"), QStringLiteral("pw"));
    QTest::mouseClick(dialog->ui->Button1, Qt::LeftButton);
    QTRY_VERIFY(form.loggedin);
    const QString savedpassword = form.savedpassword;
    form.alipayaccount = QStringLiteral("a@b");

    QTest::mouseClick(form.ui->lblexit, Qt::LeftButton);
    QVERIFY(!form.loggedin);
    verifyStrip(form, false, false);
    QVERIFY(form.autologinflag.isEmpty());
    QCOMPARE(form.savedusername, QStringLiteral("user"));
    QCOMPARE(form.savedpassword, savedpassword);
    QCOMPARE(form.clientcode, QStringLiteral("77"));
    QCOMPARE(form.ui->Edit2->text(), QStringLiteral("abc"));
    QCOMPARE(form.alipayaccount, QStringLiteral("a@b"));
    QCOMPARE(form.IdHTTP1->pending(), 0);
    QCOMPARE(f.server.requestCount(), 1u);

    // The next opening shows the box unticked.
    QPointer<Tfrmlogin> next = openLogin(f);
    QVERIFY(!next->ui->chkautologin->isChecked());
}

// Every edit except the registration confirmation is limited.
void SignInTest::byteLimits_data()
{
    QTest::addColumn<bool>("registration");
    QTest::addColumn<QString>("edit");
    QTest::addColumn<bool>("limited");

    QTest::newRow("sign-in name") << false << "txtusername" << true;
    QTest::newRow("sign-in password") << false << "txtpassword" << true;
    QTest::newRow("registration name") << true << "txtusername" << true;
    QTest::newRow("registration password") << true << "txtpassword" << true;
    QTest::newRow("registration confirmation") << true << "txtpassword1" << false;
}

void SignInTest::byteLimits()
{
    QFETCH(bool, registration);
    QFETCH(QString, edit);
    QFETCH(bool, limited);

    MainWindowFixture f;
    // Both dialogs are built the same way. The edit is then found by object name, so one slot
    // covers all five edits.
    QDialog* dialog = registration ? static_cast<QDialog*>(new Tfrmreg(f.form.get()))
                                   : static_cast<QDialog*>(new Tfrmlogin(f.form.get()));
    dialog->show();
    auto* line = dialog->findChild<QLineEdit*>(edit);
    QVERIFY(line);

    // Each of these characters counts two bytes toward a 30-byte limit. Sixteen of them would be
    // 32 bytes, so 15 (30 bytes) are kept.
    const QString zhang(QChar(0x5F20));
    typeInto(line, zhang.repeated(16));
    QCOMPARE(line->text(), limited ? zhang.repeated(15) : zhang.repeated(16));

    line->clear();
    // The 14 characters make 28 bytes and "ab" brings the total to 30, so the two characters after
    // that are dropped: the one of two bytes and even the 'c' of one byte.
    typeInto(line, zhang.repeated(14) + QStringLiteral("ab") + zhang + QStringLiteral("c"));
    QCOMPARE(line->text(),
        limited ? zhang.repeated(14) + QStringLiteral("ab")
                : zhang.repeated(14) + QStringLiteral("ab") + zhang + QStringLiteral("c"));

    line->clear();
    // With one byte per letter, 31 'a's are cut to 30 in a limited edit.
    typeInto(line, QString(31, u'a'));
    QCOMPARE(line->text().size(), limited ? 30 : 31);
}

// how picks the way the dialog is closed while its attempt waits: Button2, the close box, or
// deleting the dialog.
void SignInTest::closeWhileWaiting_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("message");

    QTest::newRow("accepted, Button2") << "12|abc^77" << 200 << "button" << true << QString();
    QTest::newRow("accepted, close box") << "12|abc^77" << 200 << "closebox" << true << QString();
    QTest::newRow("rejected, close box") << "0" << 200 << "closebox" << false << kRejected;
    QTest::newRow("channel fails, Button2") << "" << 500 << "button" << false << kNetwork;
    QTest::newRow("accepted, dialog destroyed") << "12|abc^77" << 200 << "destroy" << true << QString();
    QTest::newRow("channel fails, dialog destroyed") << "" << 500 << "destroy" << false << kNetwork;
}

void SignInTest::closeWhileWaiting()
{
    QFETCH(QString, answer);
    QFETCH(int, status);
    QFETCH(QString, how);
    QFETCH(bool, accepted);
    QFETCH(QString, message);

    MainWindowFixture f;
    TForm1& form = *f.form;
    const auto held = f.holdNextAnswer(answer.toStdString(), status);
    QPointer<Tfrmlogin> dialog = openLogin(f);
    fillIn(dialog, QStringLiteral("user"), QStringLiteral("pw"));
    QTest::mouseClick(dialog->ui->Button1, Qt::LeftButton);
    // Waiting until the server has the request makes sure the close lands while the attempt is
    // waiting, not before it is sent.
    QVERIFY(f.server.waitForRequests(1));

    if (how == u"button")
        QTest::mouseClick(dialog->ui->Button2, Qt::LeftButton);
    else if (how == u"closebox")
        dialog->close();
    else
        delete dialog.data();
    // A deleted dialog leaves the QPointer null. Otherwise the close is only recorded as pending,
    // and the dialog stays on screen.
    if (dialog) {
        // The dialog stays until the attempt has ended.
        QVERIFY(dialog->isVisible());
        QVERIFY(dialog->closePending());
    }

    held->release();
    // Wait for the answer's effect itself: the exchange ends on the network
    // thread before its callback runs here.
    if (accepted)
        QTRY_VERIFY(form.loggedin);
    else
        QTRY_COMPARE(f.env.messages.size(), 1);
    // Once the attempt ends, a pending close is carried out whatever the outcome.
    QTRY_VERIFY(!dialog || !dialog->isVisible());
    QCOMPARE(form.IdHTTP1->pending(), 0);
    QCOMPARE(form.loggedin, accepted);
    verifyStrip(form, accepted, accepted);
    QCOMPARE(form.clientcode, accepted ? QStringLiteral("77") : QStringLiteral("012345678901"));
    if (accepted) QCOMPARE(form.ui->lbluserinfo->text(), QStringLiteral("用户名：user"));
    QCOMPARE(f.env.messageTexts(), message.isNull() ? QStringList() : QStringList{message});
    // The network failure message is owned by the dialog while it exists, and by the main window
    // once the dialog has been deleted.
    if (message == kNetwork)
        QCOMPARE(f.env.messages[0].owner.data(),
            dialog ? static_cast<QWidget*>(dialog.data()) : static_cast<QWidget*>(&form));
    // A surviving dialog has its password edit cleared and no attempt waiting.
    if (dialog) {
        QVERIFY(dialog->ui->txtpassword->text().isEmpty());
        QVERIFY(!dialog->attemptWaiting());
    }
}

// Clicking lbllogin runs the dialog modally. The timer fires inside its loop, so the attempt, the
// close and the release all happen before that click returns.
void SignInTest::openedFromStrip()
{
    MainWindowFixture f;
    TForm1& form = *f.form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const auto held = f.holdNextAnswer("12|abc^77");

    // The modal dialog is driven from inside its own loop: an attempt, then a
    // close while the answer waits, then the answer.
    QPointer<Tfrmlogin> seen;
    bool modal = false;
    QTimer::singleShot(0, [&] {
        seen = qobject_cast<Tfrmlogin*>(QApplication::activeModalWidget());
        if (!seen) return;
        modal = seen->isModal() && seen == frmlogin && seen->parentWidget() == &form;
        fillIn(seen, QStringLiteral("user"), QStringLiteral("pw"));
        QTest::mouseClick(seen->ui->Button1, Qt::LeftButton);
        // This blocks inside the modal loop until the server has the request. The Button2 click
        // that follows therefore only marks the close as pending.
        f.server.waitForRequests(1);
        QTest::mouseClick(seen->ui->Button2, Qt::LeftButton);
        held->release();
    });
    QTest::mouseClick(form.ui->lbllogin, Qt::LeftButton);

    // The modal loop ends only when the put-off close is carried out after the answer. That is why
    // the sign-in is already complete here without waiting.
    QVERIFY(modal);
    QVERIFY(form.loggedin);
    QCOMPARE(form.clientcode, QStringLiteral("77"));
    verifyStrip(form, true, true);
    // Once the closed dialog is deleted, seen becomes null.
    QTRY_VERIFY(seen.isNull()); // released once closed

    // Every opening starts with empty edits.
    QTest::mouseClick(form.ui->lblexit, Qt::LeftButton);
    bool empty = false;
    // A second modal opening after sign-out is checked for empty edits, then closed.
    QTimer::singleShot(0, [&] {
        auto* again = qobject_cast<Tfrmlogin*>(QApplication::activeModalWidget());
        if (!again) return;
        empty = again->ui->txtusername->text().isEmpty() && again->ui->txtpassword->text().isEmpty();
        QTest::mouseClick(again->ui->Button2, Qt::LeftButton);
    });
    QTest::mouseClick(form.ui->lbllogin, Qt::LeftButton);
    QVERIFY(empty);
}

QTEST_MAIN(SignInTest)
#include "SignInTest.moc"
