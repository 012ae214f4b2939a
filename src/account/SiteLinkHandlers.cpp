// Settings dialog and site links of the account strip.
#include "Tfrmsetup.h"
#include "app/TForm1.h"
#include "platform/DesktopShell.h"
#include "service/Addresses.h"
#include "service/Encodings.h"

using pemvaro::platform::DesktopShell;

// A new dialog on each click. The QPointer tells whether it still exists after exec before
// deleteLater.
void TForm1::BitBtn1Click()
{
    QPointer<Tfrmsetup> dialog = new Tfrmsetup(this);
    frmsetup = dialog;
    dialog->exec();
    if (dialog) dialog->deleteLater();
}

void TForm1::lblwebClick()
{
    // The address is held as code-page bytes and converted before it is opened.
    DesktopShell::open(this, pemvaro::codepage::toUnicode(pemvaro::address::siteRoot()));
}

void TForm1::lbllyClick()
{
    DesktopShell::open(this, pemvaro::codepage::toUnicode(pemvaro::address::feedbackPage()));
}

void TForm1::lbljfhlClick()
{
    DesktopShell::open(this, pemvaro::codepage::toUnicode(pemvaro::address::giftsPage()));
}
