#pragma once

#include <QString>
#include <QWidget>

#include <functional>

namespace pemvaro::platform {

// The desktop shell's "open" action: a web page in the default browser.
class DesktopShell {
public:
    using Handler = std::function<void(QWidget* owner, const QString& address)>;

    // Opens the address; the result is not examined.
    static void open(QWidget* owner, const QString& address);

    // Links that come from the service: only http and https addresses are
    // handed on; anything else is silently left alone.
    static void openServiceLink(QWidget* owner, const QString& link);

    // Replaces the real shell (tests record what would have opened); an empty
    // handler restores it.
    static void setHandler(Handler handler);
};

} // namespace pemvaro::platform
