#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

namespace pemvaro::platform {

enum class MessageIcon { Information, Warning, Error };

struct ShownMessage {
    QPointer<QWidget> owner; // null for the application's modal message box
    QString text;
    QString title;
    MessageIcon icon = MessageIcon::Information;
};

// Every message box of the client goes through here. All boxes have one OK
// button and return once dismissed. Tests install a handler that records the
// box (and may act while it "is open") instead of showing a modal window.
class MessageBox {
public:
    using Handler = std::function<void(const ShownMessage&)>;

    static void show(QWidget* owner, const QString& text, const QString& title, MessageIcon icon);

    // Replaces the real boxes; an empty handler restores them.
    static void setHandler(Handler handler);
};

} // namespace pemvaro::platform
