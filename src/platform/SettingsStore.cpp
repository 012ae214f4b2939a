/*
 * Supplies the settings store, a QSettings over the registry on Windows or an INI file elsewhere,
 * unless a test factory is installed. openKey must run first, and reads and writes throw until it
 * has. closeKey syncs, restricts the file to its owner and throws if the write failed. A store
 * dropped without closeKey still syncs in its destructor.
 */
#include "SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QVariant>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pemvaro::platform {
namespace {

QString failedToCreateKey(const QString& key)
{
    return QStringLiteral("Failed to create key %1").arg(key);
}

#ifdef Q_OS_WIN
// The current user's registry, as the client has always kept its settings.
QString settingsLocation(const QString& key)
{
    // No separator is added, so the key must begin with one: "/Software/x" becomes
    // HKEY_CURRENT_USER\Software\x.
    return QStringLiteral("HKEY_CURRENT_USER") + QString(key).replace(u'/', u'\\');
}
constexpr QSettings::Format kSettingsFormat = QSettings::NativeFormat;
#else
// $XDG_CONFIG_HOME/<last part of the key>.conf, values at top level.
QString settingsLocation(const QString& key)
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) base = QDir::homePath() + QStringLiteral("/.config");
    // Only the last non-empty section is kept, so "\Software\x\" gives the file <base>/x.conf.
    const QString name = QString(key).replace(u'\\', u'/').section(u'/', -1, -1, QString::SectionSkipEmpty);
    return base + u'/' + name + QStringLiteral(".conf");
}
constexpr QSettings::Format kSettingsFormat = QSettings::IniFormat;
#endif

class QSettingsStore final : public SettingsStore {
public:
    void openKey(const QString& key) override
    {
        key_ = key;
        const QString location = settingsLocation(key);
#ifndef Q_OS_WIN
        // The file holds the enciphered password: it is made readable by
        // its owner only, before anything is written to it.
        const QFileInfo info(location);
        if (!QDir().mkpath(info.absolutePath())) throw SettingsError(failedToCreateKey(key).toStdString());
        if (info.exists() && (!info.isFile() || !info.isReadable()))
            throw SettingsError(failedToCreateKey(key).toStdString());
        if (!info.exists()) {
            const QByteArray path = QFile::encodeName(location);
            // O_EXCL with mode 0600 creates the file owner-only; another creator winning the race
            // gives EEXIST, which is accepted because the file then exists.
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd < 0 && errno != EEXIST) throw SettingsError(failedToCreateKey(key).toStdString());
            if (fd >= 0) ::close(fd);
        }
#endif
        settings_ = std::make_unique<QSettings>(location, kSettingsFormat);
        // Only AccessError fails here; any other bad status shows up at closeKey, which rejects
        // everything but NoError.
        if (settings_->status() == QSettings::AccessError) throw SettingsError(failedToCreateKey(key).toStdString());
    }

    QString readString(const QString& name) override
    {
        const QVariant value = open().value(name);
        if (!value.isValid()) return {};
        if (value.typeId() != QMetaType::QString)
            throw SettingsError(QStringLiteral("Invalid data type for '%1'").arg(name).toStdString());
        return value.toString();
    }

    std::optional<QString> readStoredString(const QString& name) override
    {
        // contains tells a missing name from an empty stored one, which the base-class default
        // cannot.
        if (!open().contains(name)) return std::nullopt;
        return readString(name);
    }

    void writeString(const QString& name, const QString& value) override
    {
        open().setValue(name, value);
    }

    void closeKey() override
    {
        if (!settings_) return;
        // Moved out first, so settings_ is empty even when this throws, and the destructor or a
        // second closeKey does nothing more.
        std::unique_ptr<QSettings> settings = std::move(settings_);
        settings->sync();
        const bool failed = settings->status() != QSettings::NoError;
#ifndef Q_OS_WIN
        // Set before any throw, so the file is left owner-only whether or not the write succeeded.
        QFile::setPermissions(settings->fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
#endif
        if (failed) throw SettingsError(QStringLiteral("Failed to set data for '%1'").arg(key_).toStdString());
    }

    ~QSettingsStore() override
    {
        // Released without closeKey (a failure path): keep what was written, quietly.
        if (settings_) settings_->sync();
    }

private:
    QSettings& open()
    {
        // Reading or writing before openKey, or after closeKey, throws the create-failure text for
        // the key.
        if (!settings_) throw SettingsError(failedToCreateKey(key_).toStdString());
        return *settings_;
    }

    QString key_;
    std::unique_ptr<QSettings> settings_;
};

SettingsFactory& factory()
{
    static SettingsFactory f;
    return f;
}

} // namespace

std::unique_ptr<SettingsStore> createSettingsStore()
{
    if (factory()) return factory()();
    return std::make_unique<QSettingsStore>();
}

void setSettingsFactory(SettingsFactory f)
{
    factory() = std::move(f);
}

} // namespace pemvaro::platform
