#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace pemvaro::platform {

class SettingsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The settings store: one key holding string values, opened while the main
// window is created and while it closes. Failures throw SettingsError with
// the store's own text ("Failed to create key %s", "Invalid data type for '%s'").
class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    virtual void openKey(const QString& key) = 0;
    // A missing value reads as the empty text.
    virtual QString readString(const QString& name) = 0;
    // For a value whose default is not the empty text: nothing when it is
    // missing, the text (possibly empty) when it is stored. A store that
    // cannot tell the two apart reads an empty value as missing.
    virtual std::optional<QString> readStoredString(const QString& name)
    {
        QString value = readString(name);
        if (value.isEmpty()) return std::nullopt;
        return value;
    }
    virtual void writeString(const QString& name, const QString& value) = 0;
    // Closes the key, committing what was written.
    virtual void closeKey() = 0;
};

using SettingsFactory = std::function<std::unique_ptr<SettingsStore>()>;

// The real store: on Windows HKCU\Software\zelkomint, elsewhere the INI file
// $XDG_CONFIG_HOME/zelkomint.conf (default ~/.config), values at top level.
std::unique_ptr<SettingsStore> createSettingsStore();
// Tests replace the store; an empty factory restores the real one.
void setSettingsFactory(SettingsFactory factory);

} // namespace pemvaro::platform
