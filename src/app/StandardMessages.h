#pragma once

#include <QString>
#include <QWidget>

#include <exception>
#include <stdexcept>
#include <utility>

namespace pemvaro {

// The standard network-failure message, owned by `owner` (the main window or
// the dialog whose button sent the request).
void showNetworkFailure(QWidget* owner);

// The application's standard error box: the failure's text with a full stop
// appended when it has none, title "Pemvaro", error icon.
void showStandardError(const QString& text);

// A failure that reaches the standard error box; its text is UTF-8.
class Failure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    explicit Failure(const QString& text)
        : std::runtime_error(text.toStdString())
    {}
};

// Runs a handler so that no exception crosses Qt's event loop: whatever it
// leaves uncaught is shown in the standard error box and the application
// goes on. Every event handler of the client runs through this.
template <typename F> void guarded(F&& handler) noexcept
{
    try {
        std::forward<F>(handler)();
    } catch (const std::exception& e) {
        showStandardError(QString::fromUtf8(e.what()));
    } catch (...) {
        showStandardError(QStringLiteral("Unknown error"));
    }
}

} // namespace pemvaro
