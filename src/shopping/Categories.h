#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace pemvaro::shopping {

// The category tabs of the mall directory, in tab order. Kind codes are the
// service's category numbers and do not follow the tab order; the empty code
// means all categories.
QStringList categoryCaptions();
// The kind code of a tab; nothing for an index outside the table.
std::optional<QString> categoryKind(int index);

} // namespace pemvaro::shopping
