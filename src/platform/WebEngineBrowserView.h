#pragma once

#include "BrowserView.h"

class QWebEngineView;

namespace pemvaro::platform {

// The embedded browser on Qt WebEngine.
class WebEngineBrowserView final : public BrowserView {
    Q_OBJECT
public:
    explicit WebEngineBrowserView(QWidget* parent = nullptr);

    void navigate(const QByteArray& address) override;

    QWebEngineView* view() const { return view_; }

private:
    QWebEngineView* view_;
};

// Installs the Qt WebEngine view as the embedded browser.
void installWebEngineBrowser();

} // namespace pemvaro::platform
