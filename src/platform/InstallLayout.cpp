/*
 * Builds folder search lists from the program's folder: the folder itself, then a build-configured
 * path relative to it, with every path normalised by QDir::cleanPath.
 */
#include "InstallLayout.h"

#include "BuildConfig.h"

#include <QDir>
#include <QLibraryInfo>

namespace pemvaro::platform {
namespace {

QString below(const QString& programDir, const char* relative)
{
    return QDir::cleanPath(programDir + QLatin1Char('/') + QLatin1String(relative));
}

} // namespace

QStringList moduleDirs(const QString& programDir)
{
    return {QDir::cleanPath(programDir), below(programDir, PEMVARO_MODULE_DIR_FROM_PROGRAM)};
}

QStringList translationDirs(const QString& programDir)
{
    QStringList dirs{QDir::cleanPath(programDir), below(programDir, PEMVARO_TRANSLATION_DIR_FROM_PROGRAM)};
    const QString qt = QDir::cleanPath(QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    // Qt's translations folder is skipped when it equals one of the two already listed, so no
    // folder is searched twice.
    if (!dirs.contains(qt)) dirs.append(qt);
    return dirs;
}

} // namespace pemvaro::platform
