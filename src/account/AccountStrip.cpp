/*
 * Switches the main window's bottom strip between its signed-in and signed-out labels, and writes
 * a sign-in's results into TForm1's fields and widgets. All state lives on the form. The cipher
 * key here serves both the login dialog's encryption and the timer's decryption of the remembered
 * password.
 */
#include "AccountStrip.h"

#include "app/TForm1.h"
#include "app/TForm1Ui.h"
#include "service/Config.h"
#include "service/Encodings.h"

namespace pemvaro::account {

void showSignedInStrip(TForm1& form, bool withSettingsButton)
{
    form.ui->lbluserinfo->show();
    form.ui->lbljf->show();
    form.ui->lbljfhl->show();
    form.ui->lblexit->show();
    form.ui->lblreg->hide();
    form.ui->lbllogin->hide();
    // A registration passes false and leaves BitBtn1 as it was.
    if (withSettingsButton) form.ui->BitBtn1->show();
}

void showSignedOutStrip(TForm1& form)
{
    form.ui->lbluserinfo->hide();
    form.ui->lbljf->hide();
    form.ui->lbljfhl->hide();
    form.ui->lblexit->hide();
    form.ui->lblreg->show();
    form.ui->lbllogin->show();
}

void applySignInEffects(TForm1& form, const QString& name, const LoginAnswer& answer)
{
    // The fields are set before the strip is shown, so no label is visible with old text.
    form.loggedin = true;
    form.ui->Edit2->setText(answer.alipay);
    // Names and points come from the user and the service: never rich text.
    form.ui->lbluserinfo->setTextFormat(Qt::PlainText);
    form.ui->lbluserinfo->setText(userInfoCaption(name));
    form.ui->lbljf->setTextFormat(Qt::PlainText);
    form.ui->lbljf->setText(pointsCaption(answer.points));
    form.clientcode = answer.code;
    showSignedInStrip(form, true);
}

QByteArray cipherKeyBytes()
{
    // Encryption and decryption both take the key through this one conversion, so the two agree.
    return codepage::fromUnicode(Config::current().cipherkey);
}

} // namespace pemvaro::account
