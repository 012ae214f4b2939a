#pragma once

#include "platform/BrowserView.h"
#include "platform/DesktopShell.h"
#include "platform/MessageBox.h"
#include "service/Config.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QTemporaryDir>

#include <functional>

class QLineEdit;

namespace pemvaro::test {

// Replaces the message boxes, the desktop shell and the embedded browser with
// recorders for the lifetime of the object, and points the client at a
// service base with a fresh, empty settings folder.
class GuiTestEnvironment {
public:
    explicit GuiTestEnvironment(const QString& servicebase = QStringLiteral("http://127.0.0.1:9"));
    ~GuiTestEnvironment();

    GuiTestEnvironment(const GuiTestEnvironment&) = delete;
    GuiTestEnvironment& operator=(const GuiTestEnvironment&) = delete;

    // Every box shown, in order. While a box "is open", onMessage runs (if set).
    QList<platform::ShownMessage> messages;
    std::function<void(const platform::ShownMessage&)> onMessage;

    // Every address handed to the desktop shell, in order.
    QStringList opened;

    // Every address the embedded browser was asked to show, in order.
    QList<QByteArray> navigations;
    int browsersCreated = 0;

    // The folder that holds zelkomint.conf (XDG_CONFIG_HOME).
    QString configHome() const { return configDir_.path(); }
    QString settingsFile() const { return configDir_.path() + QStringLiteral("/zelkomint.conf"); }

    void setServiceBase(const QString& servicebase);

    // Texts of the boxes shown so far.
    QStringList messageTexts() const;

    // Every value in zelkomint.conf as it stands on disk, by name.
    QMap<QString, QString> storedSettings() const;

private:
    QTemporaryDir configDir_;
    QByteArray oldXdg_;
    bool hadXdg_ = false;
    Config oldConfig_;
};

// Types into an edit as a user would, one key press per character. (QTest's
// keyClicks passes Latin-1 only, and the limits under test need Chinese.)
void typeInto(QLineEdit* edit, const QString& text);

// Writes `content` to `path`, replacing what was there; fails the running
// test when the file cannot be written.
void writeTestFile(const QString& path, const QByteArray& content);

} // namespace pemvaro::test
