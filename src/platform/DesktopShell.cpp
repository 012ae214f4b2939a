/*
 * Sends every open request through a replaceable process-wide handler and reaches the desktop's
 * URL opener only when none is set; service links must pass isWebLink first.
 */
#include "DesktopShell.h"

#include "service/Links.h"

#include <QDesktopServices>
#include <QUrl>

namespace pemvaro::platform {
namespace {

DesktopShell::Handler& handler()
{
    static DesktopShell::Handler h;
    return h;
}

} // namespace

void DesktopShell::open(QWidget* owner, const QString& address)
{
    if (handler()) {
        handler()(owner, address);
        return;
    }
    // TolerantMode lets QUrl correct common mistakes in a loosely typed address.
    QDesktopServices::openUrl(QUrl(address, QUrl::TolerantMode));
}

void DesktopShell::openServiceLink(QWidget* owner, const QString& link)
{
    if (isWebLink(link)) open(owner, link);
}

void DesktopShell::setHandler(Handler h)
{
    handler() = std::move(h);
}

} // namespace pemvaro::platform
