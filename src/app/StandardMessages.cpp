/*
 * Shows the two standard message boxes: a network-failure warning with a given owner, and an
 * ownerless error box.
 */
#include "StandardMessages.h"

#include "platform/MessageBox.h"

namespace pemvaro {

void showNetworkFailure(QWidget* owner)
{
    platform::MessageBox::show(owner, QStringLiteral("网络连接失败，请检查网络连接是否正常。"),
        QStringLiteral("提示信息"), platform::MessageIcon::Warning);
}

void showStandardError(const QString& text)
{
    QString shown = text;
    // An empty text becomes a lone full stop.
    if (!shown.endsWith(u'.')) shown += u'.';
    platform::MessageBox::show(nullptr, shown, QStringLiteral("Pemvaro"), platform::MessageIcon::Error);
}

} // namespace pemvaro
