#include "Tfrmreg.h"

#include "AccountLogic.h"
#include "AccountStrip.h"
#include "ByteLimitedEdit.h"
#include "app/StandardMessages.h"
#include "app/TForm1.h"
#include "platform/MessageBox.h"
#include "service/Addresses.h"
#include "service/RequestChannel.h"
#include "ui_TForm1.h"
#include "ui_Tfrmreg.h"

using pemvaro::guarded;
using pemvaro::platform::MessageBox;
using pemvaro::platform::MessageIcon;
namespace account = pemvaro::account;

QPointer<Tfrmreg> frmreg;

namespace {

const QString kRegisterCaption = QStringLiteral(" 注 册 ");

} // namespace

Tfrmreg::Tfrmreg(TForm1* owner)
    : AccountDialog(owner)
    , ui(new Ui::Tfrmreg)
    , form_(owner)
{
    ui->setupUi(this);
    finishSetup();
    account::limitToBytes(ui->txtusername, account::kCredentialBytes);
    account::limitToBytes(ui->txtpassword, account::kCredentialBytes);

    connect(ui->Button1, &QPushButton::clicked, this, [this] { guarded([this] { Button1Click(); }); });
    connect(ui->Button2, &QPushButton::clicked, this, [this] { guarded([this] { Button2Click(); }); });
}

Tfrmreg::~Tfrmreg()
{
    delete ui;
}

void Tfrmreg::clearSecrets()
{
    ui->txtpassword->clear();
    ui->txtpassword1->clear();
}

void Tfrmreg::Button1Click()
{
    if (!form_ || attemptWaiting()) return;
    TForm1& form = *form_;
    // The checks trim; what is sent is the text as typed.
    const QString name = ui->txtusername->text();
    const QString password = ui->txtpassword->text();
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
    ui->Button1->setText(QStringLiteral("请稍候.."));
    ui->Button1->setEnabled(false);
    beginAttempt();

    // As for sign-in, the main window is the context so that a close during
    // the wait keeps the registration's effects.
    QPointer<Tfrmreg> self(this);
    QPointer<TForm1> formRef(&form);
    form.IdHTTP1->RequestText(pemvaro::address::reg(form.clientcode, name, password), &form,
        [self, formRef, name](const pemvaro::RequestResult& result) {
            guarded([&] {
                auto finish = [&](bool close) {
                    if (!self) return;
                    self->ui->Button1->setText(kRegisterCaption);
                    self->ui->Button1->setEnabled(true);
                    self->endAttempt(close);
                };
                if (!result.ok) {
                    pemvaro::showNetworkFailure(self ? static_cast<QWidget*>(self.data()) : formRef.data());
                    finish(false);
                    return;
                }
                if (result.text == u"0") {
                    MessageBox::show(
                        nullptr, QStringLiteral("注册成功！"), QStringLiteral("提示信息"), MessageIcon::Information);
                    if (formRef) {
                        TForm1& f = *formRef;
                        f.ui->lbluserinfo->setTextFormat(Qt::PlainText);
                        f.ui->lbluserinfo->setText(account::userInfoCaption(name));
                        f.ui->lbljf->setText(account::pointsCaption(QStringLiteral("10")));
                        account::showSignedInStrip(f, false);
                    }
                    finish(true);
                    return;
                }
                MessageBox::show(nullptr, QStringLiteral("用户名已存在，请换用其它用户名！"),
                    QStringLiteral("提示信息"), MessageIcon::Warning);
                finish(false);
            });
        });
}

void Tfrmreg::Button2Click()
{
    close();
}
