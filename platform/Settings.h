#pragma once
// The settings store: a small file-backed key/value store that takes the
// place of the registry. Keys are paths of components separated by "\" (or
// "/"), e.g. "Software\\Quillon Co., Ltd\\Ridozev Ezerez\\Clients"; key
// components and value names match case-insensitively (ASCII letters only).
// Each key is a folder under the settings root and keeps its values in one
// file there, replaced atomically on every write. A missing key or value is
// not an error: readers report "absent" and callers keep their defaults.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The folder that holds the store: the override set below, else
// $FERRO_SETTINGS_DIR, else $XDG_CONFIG_HOME/ferro/settings, else
// $HOME/.config/ferro/settings. Thread-safe.
std::string settingsRoot();
// Overrides the root for this process (tests); an empty text restores the
// environment's choice. Thread-safe.
void setSettingsRoot(std::string_view folder);

// True when the key path is acceptable: at least one component, no empty,
// "." or ".." component, no control characters. Every call below refuses
// other paths (false / absent) and writes one debug-output line.
bool isValidSettingsKey(std::string_view key);

// Creates the key and its parents when missing; true when it exists afterwards.
bool createSettingsKey(std::string_view key);
// True when the key exists.
bool settingsKeyExists(std::string_view key);

// The 32-bit value, or absent when the key or value is missing or the value
// is not a 32-bit number (a string value is not converted).
std::optional<uint32_t> readSettingsDword(std::string_view key, std::string_view name);
// The text value (bytes as stored, any code page), or absent when missing or
// not a text value.
std::optional<std::string> readSettingsString(std::string_view key, std::string_view name);

// Stores a value, creating the key when missing and replacing any value of
// the same name (whatever its kind). True when the store on disk holds it.
bool writeSettingsDword(std::string_view key, std::string_view name, uint32_t value);
bool writeSettingsString(std::string_view key, std::string_view name, std::string_view value);

// Removes a value; true when it was there and is gone.
bool deleteSettingsValue(std::string_view key, std::string_view name);

}  // namespace platform
