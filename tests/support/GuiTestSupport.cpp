/*
 * Installs recorders in place of the platform message box, desktop shell and browser factory for
 * the lifetime of one GuiTestEnvironment. It also points XDG_CONFIG_HOME at a temporary folder and
 * the current Config at a given service base. The destructor clears the handlers and factory and
 * puts back the earlier Config and XDG_CONFIG_HOME, unsetting the variable when it was unset
 * before. Free helpers type text key by key, read back the INI settings file and write test files.
 */
#include "GuiTestSupport.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSettings>
#include <QTest>

#include <QtGlobal>

namespace pemvaro::test {
namespace {

class RecordingBrowserView final : public platform::BrowserView {
public:
    RecordingBrowserView(QWidget* parent, GuiTestEnvironment* env)
        : BrowserView(parent)
        , env_(env)
    {
        setObjectName(QStringLiteral("WebBrowser1"));
    }
    // Nothing is loaded: each address is only appended to the environment's navigations, so env_
    // must outlive every view made here.
    void navigate(const QByteArray& address) override { env_->navigations.append(address); }

private:
    GuiTestEnvironment* env_;
};

} // namespace

// oldConfig_ is copied in the initializer, before setServiceBase below changes Config, so the
// destructor goes back to the state from before construction.
GuiTestEnvironment::GuiTestEnvironment(const QString& servicebase)
    : oldConfig_(Config::current())
{
    // qgetenv gives an empty value both for an unset and an empty variable, so hadXdg_ decides
    // whether the destructor restores or unsets it.
    hadXdg_ = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    oldXdg_ = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", configDir_.path().toLocal8Bit());
    setServiceBase(servicebase);

    // The message is appended before onMessage runs, so that callback already sees it in messages.
    platform::MessageBox::setHandler([this](const platform::ShownMessage& m) {
        messages.append(m);
        if (onMessage) onMessage(m);
    });
    platform::DesktopShell::setHandler([this](QWidget*, const QString& address) { opened.append(address); });
    platform::setBrowserFactory([this](QWidget* parent) {
        ++browsersCreated;
        return new RecordingBrowserView(parent, this);
    });
}

GuiTestEnvironment::~GuiTestEnvironment()
{
    // The handlers capture this, so they are cleared before the object goes away.
    platform::MessageBox::setHandler({});
    platform::DesktopShell::setHandler({});
    platform::setBrowserFactory({});
    Config::setCurrent(oldConfig_);
    if (hadXdg_)
        qputenv("XDG_CONFIG_HOME", oldXdg_);
    else
        qunsetenv("XDG_CONFIG_HOME");
}

void GuiTestEnvironment::setServiceBase(const QString& servicebase)
{
    // Copying the whole current Config and changing only servicebase keeps every other setting as
    // it was.
    Config config = Config::current();
    config.servicebase = servicebase;
    Config::setCurrent(config);
}

QStringList GuiTestEnvironment::messageTexts() const
{
    QStringList texts;
    for (const auto& m : messages) texts.append(m.text);
    return texts;
}

} // namespace pemvaro::test

namespace pemvaro::test {

QMap<QString, QString> GuiTestEnvironment::storedSettings() const
{
    QMap<QString, QString> values;
    QSettings settings(settingsFile(), QSettings::IniFormat);
    // allKeys returns keys with their group prefix ("group/key"), and every value is flattened to
    // its string form.
    for (const QString& key : settings.allKeys()) values[key] = settings.value(key).toString();
    return values;
}

void typeInto(QLineEdit* edit, const QString& text)
{
    edit->setFocus();
    for (const QChar ch : text) {
        // Key_unknown with the character as event text lets the edit insert any Unicode character,
        // since the text rather than the key code is what gets inserted.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(edit, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(edit, &release);
    }
}

void writeTestFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    // On failure these macros record it against the running test and return from this helper; the
    // path is the failure message.
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(file.write(content), content.size());
}

} // namespace pemvaro::test
