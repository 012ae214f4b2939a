#pragma once

#include <QString>
#include <QStringList>

class QCoreApplication;

namespace pemvaro::app {

// Qt's own texts (standard buttons, an edit's context menu) in Simplified
// Chinese, as a Chinese system shows them.
inline constexpr auto kQtTranslationFile = "qtbase_zh_CN.qm";

// The folders searched for Qt's translation, in order: beside the program
// (where the Windows package ships it), then Qt's own translations folder.
QStringList qtTranslationFolders();

// The first translation file found in `folders`; empty when there is none.
QString findQtTranslation(const QStringList& folders = qtTranslationFolders());

// Loads and installs the translation; false when none was found or it could
// not be read (Qt's texts then stay English; message boxes label their
// button themselves).
bool installQtTranslation(QCoreApplication& app);

} // namespace pemvaro::app
