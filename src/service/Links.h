#pragma once

#include <QString>

namespace pemvaro {

// Links that come from the service are opened only when they are web
// addresses: a file:, javascript: or program link is never handed on.
bool isWebLink(const QString& link);

} // namespace pemvaro
