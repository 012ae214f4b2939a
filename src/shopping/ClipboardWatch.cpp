// An item link the shopper copied elsewhere, waiting in bburl when the main
// window comes to the front. Nothing is sent: the shopper still presses Button1.
#include "app/TForm1.h"
#include "app/TForm1Ui.h"
#include "shopping/ShoppingState.h"

#include <QApplication>
#include <QClipboard>
#include <QSignalBlocker>

void TForm1::OfferClipboardLink()
{
    if (clipwatchflag != u"1") return;
    // With a dialog open or a look-up waiting the link stays unoffered, for
    // the next activation: neither the dialog's work nor the link of the
    // waiting look-up is pushed aside.
    if (QApplication::activeModalWidget() || !ui->Button1->isEnabled()) return;
    const QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return;
    const QString link = shoppingState->itemLinkOffers.fresh(clipboard->text());
    if (link.isEmpty()) return;
    shoppingState->itemLinkOffers.markOffered(link);

    ui->bburl->setText(link);
    {
        // Brought forward by the window, not chosen by the shopper.
        const QSignalBlocker blocker(ui->PageControl1);
        ui->PageControl1->setCurrentWidget(ui->TabSheet1);
    }
    // Selected, so that a paste of another link replaces it.
    ui->bburl->setFocus(Qt::OtherFocusReason);
    ui->bburl->selectAll();
}
