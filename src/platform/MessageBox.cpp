#include "MessageBox.h"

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
    if (!owner) box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

void MessageBox::setHandler(Handler h)
{
    handler() = std::move(h);
}

} // namespace pemvaro::platform
