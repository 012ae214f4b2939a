// Sign-in, automatic sign-in, sign-out and registration: main-window handlers.
#include "AccountLogic.h"
#include "AccountState.h"
#include "AccountStrip.h"
#include "Tfrmlogin.h"
#include "Tfrmreg.h"
#include "app/TForm1.h"
#include "app/TForm1Ui.h"
#include "service/Addresses.h"
#include "service/Des.h"
#include "service/Encodings.h"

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
    pemvaro::app::SendSteps steps;
    steps.settle = [this] {
        accountState->autoSignInWaiting = false;
        Timer1->stop();
        return true;
    };
    // A failed automatic sign-in says nothing.
    sendRequest(
        pemvaro::address::login(clientcode, name, password), pemvaro::app::OnFailure::Silent,
        [this, name](const QString& text) {
            if (const auto answer = account::parseLoginAnswer(text)) account::applySignInEffects(*this, name, *answer);
        },
        std::move(steps));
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
