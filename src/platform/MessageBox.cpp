#include "MessageBox.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>

namespace pemvaro::platform {
namespace {

MessageBox::Handler& handler()
{
    static MessageBox::Handler h;
    return h;
}

QMessageBox::Icon toQt(MessageIcon icon)
{
    switch (icon) {
    case MessageIcon::Information:
        return QMessageBox::Information;
    case MessageIcon::Warning:
        return QMessageBox::Warning;
    case MessageIcon::Error:
        return QMessageBox::Critical;
    }
    return QMessageBox::NoIcon;
}

} // namespace

void MessageBox::show(QWidget* owner, const QString& text, const QString& title, MessageIcon icon)
{
    if (handler()) {
        handler()(ShownMessage{owner, text, title, icon});
        return;
    }
    QMessageBox box(toQt(icon), title, text, QMessageBox::Ok, owner);
    // Texts may come from the service: markup and links are shown as typed,
    // never rendered or followed.
    box.setTextFormat(Qt::PlainText);
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    for (QLabel* label : box.findChildren<QLabel*>()) label->setOpenExternalLinks(false);
    // The user's own word for the button, also where Qt's translation is missing.
    box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
    if (!owner) box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

void MessageBox::setHandler(Handler h)
{
    handler() = std::move(h);
}

} // namespace pemvaro::platform
