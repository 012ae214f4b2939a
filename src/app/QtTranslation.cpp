#include "QtTranslation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>

namespace pemvaro::app {

QStringList qtTranslationFolders()
{
    return {QCoreApplication::applicationDirPath(), QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
}

QString findQtTranslation(const QStringList& folders)
{
    for (const QString& folder : folders) {
        if (folder.isEmpty()) continue;
        const QFileInfo file(QDir(folder), QString::fromLatin1(kQtTranslationFile));
        if (file.isFile()) return file.absoluteFilePath();
    }
    return {};
}

bool installQtTranslation(QCoreApplication& app)
{
    const QString file = findQtTranslation();
    if (file.isEmpty()) return false;
    auto* translator = new QTranslator(&app);
    if (!translator->load(file)) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

} // namespace pemvaro::app
