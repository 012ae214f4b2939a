#include "SettingsStore.h"
// Placeholder: the settings store is being written.
namespace pemvaro::platform {
namespace {
SettingsFactory& factory() { static SettingsFactory f; return f; }
}
std::unique_ptr<SettingsStore> createSettingsStore() { return factory() ? factory()() : nullptr; }
void setSettingsFactory(SettingsFactory f) { factory() = std::move(f); }
}
