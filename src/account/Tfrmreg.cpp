/*
 * The registration dialog. It checks the trimmed name and both passwords, sends the untrimmed name
 * and password through sendAttempt, and treats only the answer "0" as success. It then writes the
 * user caption and fixed points into the main window and shows the strip without the settings
 * button.
 */
#include "Tfrmreg.h"

#include "AccountLogic.h"
#include "AccountStrip.h"
#include "ByteLimitedEdit.h"
#include "app/StandardMessages.h"
#include "app/TForm1.h"
#include "app/TForm1Ui.h"
#include "platform/MessageBox.h"
#include "service/Addresses.h"
#include "ui_Tfrmreg.h"

using pemvaro::guarded;
using pemvaro::platform::MessageBox;
using pemvaro::platform::MessageIcon;
namespace account = pemvaro::account;

QPointer<Tfrmreg> frmreg;

Tfrmreg::Tfrmreg(TForm1* owner)
    : AccountDialog(owner)
    , ui(std::make_unique<Ui::Tfrmreg>())
    , form_(owner)
{
    ui->setupUi(this);
    finishSetup();
    account::limitToBytes(ui->txtusername, account::kCredentialBytes);
    account::limitToBytes(ui->txtpassword, account::kCredentialBytes);

    connect(ui->Button1, &QPushButton::clicked, this, [this] { guarded([this] { Button1Click(); }); });
    connect(ui->Button2, &QPushButton::clicked, this, [this] { guarded([this] { Button2Click(); }); });
}

Tfrmreg::~Tfrmreg() = default;

void Tfrmreg::clearSecrets()
{
    ui->txtpassword->clear();
    // Both password edits are cleared, the repeat included.
    ui->txtpassword1->clear();
}

void Tfrmreg::Button1Click()
{
    if (!form_ || attemptWaiting()) return;
    TForm1& form = *form_;
    // The checks trim; what is sent is the text as typed.
    const QString name = ui->txtusername->text();
    const QString password = ui->txtpassword->text();
    // Trimming uses trimLowBytes, so " ab" and "ab\t" match, while a full-width blank still counts
    // as content.
    const QString trimmedPassword = account::trimLowBytes(password);
    if (account::trimLowBytes(name).isEmpty() || trimmedPassword.isEmpty()) {
        MessageBox::show(
            this, QStringLiteral("请填写用户名和密码！"), QStringLiteral("提示信息"), MessageIcon::Warning);
        return;
    }
    if (trimmedPassword != account::trimLowBytes(ui->txtpassword1->text())) {
        MessageBox::show(
            this, QStringLiteral("两次填写密码不一致！"), QStringLiteral("提示信息"), MessageIcon::Warning);
        return;
    }
    sendAttempt(form, ui->Button1, pemvaro::address::reg(form.clientcode, name, password),
        [formRef = QPointer<TForm1>(&form), name](const QString& answer) {
            // Any answer other than exactly "0" is read as a taken name.
            if (answer != u"0") {
                MessageBox::show(nullptr, QStringLiteral("用户名已存在，请换用其它用户名！"),
                    QStringLiteral("提示信息"), MessageIcon::Warning);
                return false;
            }
            MessageBox::show(
                nullptr, QStringLiteral("注册成功！"), QStringLiteral("提示信息"), MessageIcon::Information);
            if (formRef) {
                TForm1& f = *formRef;
                f.ui->lbluserinfo->setTextFormat(Qt::PlainText);
                f.ui->lbluserinfo->setText(account::userInfoCaption(name));
                // The points show a fixed "10"; loggedin and clientcode are not touched here.
                f.ui->lbljf->setText(account::pointsCaption(QStringLiteral("10")));
                // false leaves the settings button as it was.
                account::showSignedInStrip(f, false);
            }
            return true;
        });
}

void Tfrmreg::Button2Click()
{
    close();
}
