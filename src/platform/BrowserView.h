#pragma once

#include <QByteArray>
#include <QWidget>

#include <functional>

namespace pemvaro::platform {

// The embedded web browser: one operation, navigate to an address.
class BrowserView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    // Starts loading the address (bytes in the system code page) and returns
    // without waiting for the page.
    virtual void navigate(const QByteArray& address) = 0;
};

using BrowserFactory = std::function<BrowserView*(QWidget* parent)>;

// The application installs the real browser at start; tests install one that
// records navigations. Without a factory a blank view is made.
void setBrowserFactory(BrowserFactory factory);
BrowserView* createBrowserView(QWidget* parent);

} // namespace pemvaro::platform
