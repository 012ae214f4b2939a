#pragma once

#include <QString>
#include <QStringList>

namespace pemvaro::platform {

// Where the program's companion files are found, given the folder of the
// program itself: beside it first (the build tree), then where the install
// rules put them relative to the program, so that an installed copy works
// under any prefix and a moved prefix keeps working.

// Folders of the browser module (pemvaro_webengine_module).
QStringList moduleDirs(const QString& programDir);

// Folders of the translations the program loads, ending with Qt's own
// translations folder (where Debian's qt6-translations-l10n puts them).
QStringList translationDirs(const QString& programDir);

} // namespace pemvaro::platform
