#include "MainWindowLook.h"

#include "AppLook.h"
#include "Labels.h"
#include "TForm1Ui.h"
#include "WindowFonts.h"

namespace pemvaro::app {

void setUpMainWindow(QWidget& form, Ui::TForm1& ui)
{
    // Frame and font come before the children: set afterwards, each would
    // walk and restyle every child once more.
    // A fixed dialog-like frame: system menu and minimise, no maximise, no resizing.
    form.setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
        Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    form.setFont(windowFont());
    ui.setupUi(&form);
    applyTextLook(static_cast<Ui::TForm1Frame&>(ui));
    applyTextLook(static_cast<Ui::TabSheet1Form&>(ui));
    form.setFixedSize(619, 556);

    // The banner painted for this screen's density: 1× or 2×.
    ui.Image1->setPixmap(bannerPixmap(form.devicePixelRatio()));
    ui.BitBtn1->setIcon(settingsIcon());
    fitHeightsToFont({ui.Label3, ui.Label4, ui.Label5, ui.Label6, ui.lblname, ui.lblprice, ui.lblf, ui.lbls});
}

} // namespace pemvaro::app
