#include "settings/settings_file.h"

namespace wm {

SettingsFile loadSettingsFile(const std::string&) { return {}; }
const SettingsEntry* findEntry(const SettingsFile&, std::string_view) { return nullptr; }
std::optional<std::int32_t> entryInteger(const SettingsEntry&, std::size_t) { return {}; }
std::optional<bool> entryFlag(const SettingsEntry&, std::size_t) { return {}; }
std::optional<std::string> entryString(const SettingsEntry&, std::size_t) { return {}; }

}  // namespace wm
