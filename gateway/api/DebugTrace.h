#pragma once
// Library-internal side of the debug output: the settings that steer it and
// the start-up and shut-down of the library.
#include <cstdint>
#include <string>

namespace dorlink {

// The settings-store key of the client settings.
inline constexpr const char* kClientSettingsKey = "Software\\Quillon Co., Ltd\\Ridozev Ezerez\\Clients";

// Limits of the debug file setting.
inline constexpr size_t kMaxDebugFilePath = 259;  // bytes, without the terminator
inline constexpr uint32_t kDefaultDebugFileSize = 1048576;
inline constexpr uint32_t kMinimumDebugFileSize = 4096;
inline constexpr uint32_t kDefaultAutostartTimeoutMs = 30000;

// A snapshot of the debug settings as last read.
struct DebugSettings {
    bool debug = false;
    uint32_t channel = 0;
    std::string file;  // empty: the debugger output
    uint32_t fileSize = kDefaultDebugFileSize;
};

// Reads "Debug", "Channel", "DebugFile" and "DebugFileSize" again (creating
// the key when missing); a missing value keeps its default ("Channel" keeps
// its current value). Switching the debug output off restarts the rotation
// numbering at 0. Thread-safe.
void readDebugSettings();
DebugSettings debugSettings();

// True when trace lines of the channel are written now.
bool debugChannelPasses(uint32_t channel);

// Milliseconds to wait for an autostarted gateway, read from the settings now.
uint32_t readAutostartTimeout();

// What loading and unloading the library does; attach may run again (tests),
// each run starting a fresh log file.
void processAttach();
void processDetach();

// Test hook: forget the counters as a fresh load would.
void resetDebugCountersForTest();

}  // namespace dorlink
