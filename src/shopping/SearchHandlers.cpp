// Rebate-eligible search and mall directory: handlers of TabSheet4 and TabSheet5.
#include "app/TForm1.h"
#include "app/TForm1Ui.h"
#include "platform/BrowserView.h"
#include "platform/DesktopShell.h"
#include "service/Addresses.h"
#include "service/Encodings.h"
#include "shopping/Categories.h"
#include "shopping/CategoryTabs.h"

#include <QLayout>

namespace {

// The search words travel as an encoded value, so "&" or "#" in them stay
// part of the words; blanks become "+".
void openSearch(TForm1& form, bool mallOnly)
{
    const QByteArray link = pemvaro::address::marketSearch(form.ui->bbsearch->text(), mallOnly);
    pemvaro::platform::DesktopShell::open(&form, pemvaro::codepage::toUnicode(link));
}

} // namespace

void TForm1::Button5Click()
{
    openSearch(*this, false);
}

void TForm1::Button6Click()
{
    openSearch(*this, true);
}

void TForm1::TabControl1Change(int index)
{
    if (const std::optional<QString> kind = pemvaro::shopping::categoryKind(index)) ShowMallKind(*kind);
}

void TForm1::ShowMallKind(const QString& kind)
{
    if (!WebBrowser1) {
        // Made at the first visit of the directory page, not at start-up,
        // so the web engine starts only when it is needed.
        QWidget* area = ui->TabControl1->displayArea();
        WebBrowser1 = pemvaro::platform::createBrowserView(area);
        WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
        area->layout()->addWidget(WebBrowser1);
        WebBrowser1->show();
    }
    WebBrowser1->navigate(pemvaro::address::mallDirectory(kind, clientcode));
}
