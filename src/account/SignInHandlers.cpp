// Sign-in, automatic sign-in, sign-out and registration: main-window handlers.
#include "AccountLogic.h"
#include "AccountState.h"
#include "AccountStrip.h"
#include "Tfrmlogin.h"
#include "Tfrmreg.h"
#include "app/StandardMessages.h"
#include "app/TForm1.h"
#include "service/Addresses.h"
#include "service/Des.h"
#include "service/Encodings.h"
#include "service/RequestChannel.h"
#include "ui_TForm1.h"

#include <QTimer>

namespace account = pemvaro::account;

void TForm1::Timer1Timer()
{
    // One automatic attempt per start; ticks while it waits send nothing.
    if (accountState->autoSignInWaiting) return;
    QString password;
    try {
        password = pemvaro::codepage::toUnicode(
            pemvaro::des::DecryptFromHex(pemvaro::codepage::fromUnicode(savedpassword), account::cipherKeyBytes()));
    } catch (...) {
        // A remembered password that is not hex text ends the attempt silently.
        Timer1->stop();
        return;
    }
    const QString name = savedusername;
    accountState->autoSignInWaiting = true;
    IdHTTP1->RequestText(
        pemvaro::address::login(clientcode, name, password), this, [this, name](const pemvaro::RequestResult& result) {
            pemvaro::guarded([&] {
                accountState->autoSignInWaiting = false;
                Timer1->stop();
                if (!result.ok) return;
                if (const auto answer = account::parseLoginAnswer(result.text))
                    account::applySignInEffects(*this, name, *answer);
            });
        });
}

void TForm1::lblloginClick()
{
    QPointer<Tfrmlogin> dialog = new Tfrmlogin(this);
    frmlogin = dialog;
    dialog->exec();
    // exec() returns only once an attempt in flight has ended.
    if (dialog) dialog->deleteLater();
}

void TForm1::lblexitClick()
{
    account::showSignedOutStrip(*this);
    loggedin = false;
    ui->BitBtn1->hide();
    autologinflag.clear();
}

void TForm1::lblregClick()
{
    QPointer<Tfrmreg> dialog = new Tfrmreg(this);
    frmreg = dialog;
    dialog->exec();
    if (dialog) dialog->deleteLater();
}
