// Rebate look-up for an item link: handlers of TabSheet1.
#include "app/StandardMessages.h"
#include "app/TForm1.h"
#include "app/TForm1Ui.h"
#include "platform/DesktopShell.h"
#include "platform/MessageBox.h"
#include "service/Addresses.h"
#include "shopping/ItemLink.h"
#include "shopping/LookupAnswer.h"

namespace {

const QString kLookupCaption = QStringLiteral("看看能省多少钱");

// Only ASCII capitals change: Chinese text and other letters stay as typed.
QString asciiLower(const QString& text)
{
    QString lowered = text;
    for (QChar& c : lowered) {
        if (c >= u'A' && c <= u'Z') c = QChar(c.unicode() + (u'a' - u'A'));
    }
    return lowered;
}

} // namespace

void TForm1::bburlClick()
{
    ui->bburl->selectAll();
}

void TForm1::Button1Click()
{
    // A pasted share text sends its item link, not the words around it.
    const QString link = asciiLower(pemvaro::shopping::cutOutItemLink(ui->bburl->text()));
    ui->bburl->setText(link);
    if (!link.contains(u"id=")) {
        pemvaro::platform::MessageBox::show(this, QStringLiteral("您粘贴的淘宝宝贝地址不正确！"),
            QStringLiteral("宝贝地址错误"), pemvaro::platform::MessageIcon::Warning);
        return;
    }
    ui->Button1->setEnabled(false);
    ui->Button1->setText(QStringLiteral("正在取宝贝详细，请稍等…"));

    // The link travels as an encoded value, so its own "?", "&" and "#"
    // cannot change which parameters the service receives.
    pemvaro::app::SendSteps steps;
    // Button1 comes back on every path, after any message.
    steps.restore = [this] {
        ui->Button1->setEnabled(true);
        ui->Button1->setText(kLookupCaption);
    };
    sendRequest(
        pemvaro::address::getshopinfo(link, clientcode), pemvaro::app::OnFailure::ShowNetworkFailure,
        [this](const QString& text) {
            const pemvaro::shopping::LookupAnswer answer = pemvaro::shopping::parseLookupAnswer(text);
            if (answer.noRebate) {
                pemvaro::platform::MessageBox::show(nullptr,
                    QStringLiteral("该宝贝不支持返款，您可选择其它带消保的宝贝或淘宝商城宝贝"),
                    QStringLiteral("该宝贝不支持返款"), pemvaro::platform::MessageIcon::Information);
                return;
            }
            // Fields are assigned in order; an answer cut short keeps what
            // came before the missing field and counts as a failed exchange.
            using pemvaro::shopping::LookupTarget;
            for (const pemvaro::shopping::LookupAssignment& a : answer.assignments) {
                switch (a.target) {
                case LookupTarget::Name:
                    ui->lblname->setText(a.text);
                    break;
                case LookupTarget::Link:
                    rebatelink = a.text;
                    break;
                case LookupTarget::Price:
                    ui->lblprice->setText(a.text);
                    break;
                case LookupTarget::Ratio:
                    ui->lblf->setText(a.text);
                    break;
                case LookupTarget::Saving:
                    ui->lbls->setText(a.text);
                    break;
                }
            }
            if (!answer.complete) {
                pemvaro::showNetworkFailure(this);
                return;
            }
            ui->Button3->setEnabled(true);
        },
        std::move(steps));
}

void TForm1::Button3Click()
{
    // The link comes from the service: only a web address is handed to the shell.
    pemvaro::platform::DesktopShell::openServiceLink(this, rebatelink);
}
