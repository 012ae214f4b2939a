/*
 * The sign-in dialog. Its name and password edits are limited to kCredentialBytes. Its check box
 * mirrors TForm1's autologinflag, and Button1 may store the remembered name and encrypted password
 * before sending the login through AccountDialog's sendAttempt. An answer that parses is written
 * into the main window by applySignInEffects; any other shows the wrong-credentials message. Every
 * handler runs inside guarded.
 */
#include "Tfrmlogin.h"

#include "AccountLogic.h"
#include "AccountStrip.h"
#include "ByteLimitedEdit.h"
#include "app/StandardMessages.h"
#include "app/TForm1.h"
#include "platform/MessageBox.h"
#include "service/Addresses.h"
#include "service/Des.h"
#include "service/Encodings.h"
#include "ui_Tfrmlogin.h"

using pemvaro::guarded;
using pemvaro::platform::MessageBox;
using pemvaro::platform::MessageIcon;
namespace account = pemvaro::account;

QPointer<Tfrmlogin> frmlogin;

Tfrmlogin::Tfrmlogin(TForm1* owner)
    : AccountDialog(owner)
    , ui(std::make_unique<Ui::Tfrmlogin>())
    , form_(owner)
{
    ui->setupUi(this);
    finishSetup();
    account::limitToBytes(ui->txtusername, account::kCredentialBytes);
    account::limitToBytes(ui->txtpassword, account::kCredentialBytes);

    // The box is also toggled by setChecked in FormShow, which writes "1" back unchanged.
    connect(ui->chkautologin, &QCheckBox::toggled, this, [this] { guarded([this] { chkautologinClick(); }); });
    connect(ui->Button1, &QPushButton::clicked, this, [this] { guarded([this] { Button1Click(); }); });
    connect(ui->Button2, &QPushButton::clicked, this, [this] { guarded([this] { Button2Click(); }); });
}

Tfrmlogin::~Tfrmlogin() = default;

void Tfrmlogin::showEvent(QShowEvent* event)
{
    AccountDialog::showEvent(event);
    guarded([this] { FormShow(); });
}

void Tfrmlogin::clearSecrets()
{
    ui->txtpassword->clear();
}

void Tfrmlogin::FormShow()
{
    // This only checks the box, never unchecks it.
    if (form_ && form_->autologinflag == u"1") ui->chkautologin->setChecked(true);
}

void Tfrmlogin::chkautologinClick()
{
    if (!form_) return;
    form_->autologinflag = ui->chkautologin->isChecked() ? QStringLiteral("1") : QString();
}

void Tfrmlogin::Button1Click()
{
    // attemptWaiting keeps a second click from sending while an attempt is in flight.
    if (!form_ || attemptWaiting()) return;
    TForm1& form = *form_;
    const QString name = ui->txtusername->text();
    const QString password = ui->txtpassword->text();
    if (name.isEmpty() || password.isEmpty()) {
        MessageBox::show(
            this, QStringLiteral("请填写用户名和密码！"), QStringLiteral("提示信息"), MessageIcon::Warning);
        return;
    }
    // Credentials are saved only when the box is checked. Unchecking it clears the flag but not
    // the saved name or password.
    if (ui->chkautologin->isChecked()) {
        form.autologinflag = QStringLiteral("1");
        form.savedusername = name;
        // The cipher output is hex text, so Latin-1 keeps it unchanged.
        form.savedpassword = QString::fromLatin1(
            pemvaro::des::EncryptToHex(pemvaro::codepage::fromUnicode(password), account::cipherKeyBytes()));
    }
    sendAttempt(form, ui->Button1, pemvaro::address::login(form.clientcode, name, password),
        [formRef = QPointer<TForm1>(&form), name](const QString& text) {
            if (const auto answer = account::parseLoginAnswer(text)) {
                if (formRef) account::applySignInEffects(*formRef, name, *answer);
                return true;
            }
            // Any answer without "|" and a later "^" is taken as wrong credentials.
            MessageBox::show(
                nullptr, QStringLiteral("用户名或密码错误！"), QStringLiteral("提示信息"), MessageIcon::Warning);
            return false;
        });
}

void Tfrmlogin::Button2Click()
{
    close();
}
