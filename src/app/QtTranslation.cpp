#include "QtTranslation.h"

#include "platform/InstallLayout.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTranslator>

namespace pemvaro::app {

QStringList qtTranslationFolders()
{
    // Beside the program (where Windows ships it), where the install rules put
    // a copy, then Qt's own folder (Debian's qt6-translations-l10n).
    return pemvaro::platform::translationDirs(QCoreApplication::applicationDirPath());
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
