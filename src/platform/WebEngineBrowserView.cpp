/*
 * Wraps a QWebEngineView that fills a margin-free layout; installWebEngineBrowser registers it as
 * the browser factory, so createBrowserView then makes this view.
 */
#include "WebEngineBrowserView.h"

#include "app/StandardMessages.h"

#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineView>

namespace pemvaro::platform {

WebEngineBrowserView::WebEngineBrowserView(QWidget* parent)
    : BrowserView(parent)
    , view_(new QWebEngineView(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
}

void WebEngineBrowserView::navigate(const QByteArray& address)
{
    // The address is already percent-encoded; take it as it stands.
    const QUrl url = QUrl::fromEncoded(address);
    // An address that QUrl cannot parse throws Failure instead of loading, and the message shows
    // the bytes read as Latin-1.
    if (!url.isValid()) throw Failure(QStringLiteral("Invalid URL: %1").arg(QString::fromLatin1(address)));
    view_->load(url);
}

void installWebEngineBrowser()
{
    setBrowserFactory([](QWidget* parent) -> BrowserView* { return new WebEngineBrowserView(parent); });
}

} // namespace pemvaro::platform
