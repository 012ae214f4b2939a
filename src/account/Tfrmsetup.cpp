/*
 * The settings dialog. FormShow checks its boxes from TForm1's loginseeflag and clipwatchflag, and
 * Button1 writes both back as "1" or empty before closing. Closing any other way changes nothing.
 */
#include "Tfrmsetup.h"

#include "app/StandardMessages.h"
#include "app/TForm1.h"
#include "ui_Tfrmsetup.h"

using pemvaro::guarded;

QPointer<Tfrmsetup> frmsetup;

Tfrmsetup::Tfrmsetup(TForm1* owner)
    : AccountDialog(owner)
    , ui(std::make_unique<Ui::Tfrmsetup>())
    , form_(owner)
{
    ui->setupUi(this);
    finishSetup();
    connect(ui->Button1, &QPushButton::clicked, this, [this] { guarded([this] { Button1Click(); }); });
}

Tfrmsetup::~Tfrmsetup() = default;

void Tfrmsetup::showEvent(QShowEvent* event)
{
    AccountDialog::showEvent(event);
    guarded([this] { FormShow(); });
}

void Tfrmsetup::FormShow()
{
    // Only checks boxes; an empty flag leaves the designer's state.
    if (form_ && form_->loginseeflag == u"1") ui->chkloginsee->setChecked(true);
    if (form_ && form_->clipwatchflag == u"1") ui->chkclipwatch->setChecked(true);
}

void Tfrmsetup::Button1Click()
{
    // Written only on the button, so an unchecked box stores an empty flag.
    if (form_) form_->loginseeflag = ui->chkloginsee->isChecked() ? QStringLiteral("1") : QString();
    if (form_) form_->clipwatchflag = ui->chkclipwatch->isChecked() ? QStringLiteral("1") : QString();
    close();
}
