#include "gateway/api/DebugTrace.h"

#include "gateway/api/Connections.h"
#include "gateway/api/Dorlink.h"
#include "gateway/dialogs/ParameterDialog.h"
#include "platform/Clock.h"
#include "platform/DebugOutput.h"
#include "platform/Settings.h"
#include "platform/Sync.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string_view>

namespace fs = std::filesystem;

namespace dorlink {

namespace {

// Serialises all debug output of all threads; recursive, so a Start/End pair
// can wrap the lines and dumps written inside it. The counters, the file
// path and the size limit change only under it.
platform::CriticalSection& debugLock() {
    static platform::CriticalSection lock;
    return lock;
}

class LockHold {
public:
    LockHold() { debugLock().enter(); }
    ~LockHold() { debugLock().leave(); }
    LockHold(const LockHold&) = delete;
    LockHold& operator=(const LockHold&) = delete;
};

// Read without the lock by the channel filter; a reader may see them change.
std::atomic<bool> g_debug{false};
std::atomic<uint32_t> g_channel{0};

// Under the debug lock.
std::string g_file;
uint32_t g_fileSize = kDefaultDebugFileSize;
uint32_t g_messageCounter = 0;
uint32_t g_rotationCounter = 0;

// Stands for the library's module: its address is the module handle.
char g_moduleMarker;
std::atomic<void*> g_module{nullptr};

// Debug lock entries this thread holds through DorlinkDllGDebugOutStart, so
// that an End never leaves a lock its thread does not hold, even when the
// settings changed between the two calls.
thread_local int t_startDepth = 0;

constexpr size_t kMaxLineChars = 255;
constexpr uint32_t kDumpLastIndex = 256;

// The host file name of the setting: "\" separates folders like "/".
std::string hostPath(const std::string& path) {
    std::string out = path;
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

// gw.txt -> gw_<n>.txt; the extension is looked for in the file name only,
// so a "." in a folder name does not move the number.
std::string rotatedName(const std::string& path, uint32_t number) {
    size_t nameStart = path.find_last_of('/');
    nameStart = nameStart == std::string::npos ? 0 : nameStart + 1;
    size_t dot = path.rfind('.');
    std::string suffix = "_" + std::to_string(number);
    if (dot == std::string::npos || dot < nameStart) return path + suffix;
    return path.substr(0, dot) + suffix + path.substr(dot);
}

bool createEmpty(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

void appendToFile(const std::string& path, std::string_view bytes) {
    std::FILE* f = std::fopen(path.c_str(), "ab");
    if (!f) return;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

void rotateIfFull(const std::string& path) {
    std::error_code ec;
    if (!fs::exists(path, ec)) {
        createEmpty(path);
        return;
    }
    uintmax_t size = fs::file_size(path, ec);
    if (ec || size < g_fileSize) return;
    std::string target = rotatedName(path, g_rotationCounter++);
    fs::remove(target, ec);
    fs::rename(path, target, ec);
    // A log that could not be moved keeps growing rather than being emptied.
    if (!ec) createEmpty(path);
}

std::string prefix() {
    int64_t seconds = platform::wallTimeSeconds();
    platform::CalendarTime t = platform::localTime(seconds);
    auto now = std::chrono::system_clock::now().time_since_epoch();
    auto ms = static_cast<unsigned>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count() % 1000);
    char text[64];
    std::snprintf(text, sizeof text, "(C#%-5u %02u:%02u:%02u.%03u) ", g_messageCounter, static_cast<unsigned>(t.hour),
                  static_cast<unsigned>(t.minute), static_cast<unsigned>(t.second), ms);
    return text;
}

}  // namespace

void readDebugSettings() {
    LockHold hold;
    platform::createSettingsKey(kClientSettingsKey);
    bool debug = platform::readSettingsDword(kClientSettingsKey, "Debug").value_or(0) != 0;
    if (std::optional<uint32_t> channel = platform::readSettingsDword(kClientSettingsKey, "Channel"))
        g_channel = *channel;
    std::string file = platform::readSettingsString(kClientSettingsKey, "DebugFile").value_or("");
    if (file.size() > kMaxDebugFilePath) {
        platform::debugOutput("[DebugSettings::read] DebugFile is longer than 259 bytes; using the debugger output\r\n");
        file.clear();
    }
    g_file = hostPath(file);
    g_fileSize = std::max(platform::readSettingsDword(kClientSettingsKey, "DebugFileSize").value_or(kDefaultDebugFileSize),
                          kMinimumDebugFileSize);
    if (!debug) g_rotationCounter = 0;
    g_debug = debug;
}

DebugSettings debugSettings() {
    LockHold hold;
    DebugSettings s;
    s.debug = g_debug;
    s.channel = g_channel;
    s.file = g_file;
    s.fileSize = g_fileSize;
    return s;
}

bool debugChannelPasses(uint32_t channel) {
    if (!g_debug) return false;
    uint32_t configured = g_channel;
    return channel == kDebugChannelApi || configured == kDebugChannelApi || channel == configured;
}

uint32_t readAutostartTimeout() {
    platform::createSettingsKey(kClientSettingsKey);
    return platform::readSettingsDword(kClientSettingsKey, "AutostartTimeout").value_or(kDefaultAutostartTimeoutMs);
}

void processAttach() {
    g_module = &g_moduleMarker;
    readDebugSettings();
    {
        LockHold hold;
        if (!g_file.empty()) createEmpty(g_file);
    }
    // No sockets library needs starting here; the trace line keeps its place
    // in the log, with the success code.
    DorlinkDllGDebugOut(kDebugChannelApi, "WSAStartup: %d\n", 0);
}

void processDetach() {
    // Every connection closes: its threads end and its transports let go of
    // the gateway's shared memory.
    destroyAllConnections();
    clearParameterDialogState();
}

void resetDebugCountersForTest() {
    LockHold hold;
    g_messageCounter = 0;
    g_rotationCounter = 0;
}

}  // namespace dorlink

using namespace dorlink;

extern "C" {

int32_t DorlinkDllGDebugOut(uint32_t channel, const char* format, ...) {
    if (!format || !debugChannelPasses(channel)) return 0;
    va_list arguments;
    va_start(arguments, format);
    DorlinkDllGDebugOutArg(format, arguments);
    va_end(arguments);
    return 0;
}

void DorlinkDllGDebugOutArg(const char* format, va_list arguments) {
    if (!format) return;
    LockHold hold;
    ++g_messageCounter;
    std::string head = prefix();
    char line[kMaxLineChars + 1];
    int n = std::vsnprintf(line, sizeof line, format, arguments);
    if (n < 0) line[0] = 0;
    std::string_view message(line);
    if (g_file.empty()) {
        platform::debugOutput(head.c_str());
        platform::debugOutput(line);
        return;
    }
    rotateIfFull(g_file);
    std::string out = head;
    if (!message.empty() && message.back() == '\n') {
        out.append(message.substr(0, message.size() - 1));
        out += "\r\n";
    } else {
        out.append(message);
    }
    appendToFile(g_file, out);
}

void DorlinkDllGDebugOutData(uint32_t channel, const void* data, uint32_t size) {
    if (!debugChannelPasses(channel)) return;
    LockHold hold;
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (!bytes) size = 0;
    std::string line = "\t\t";
    char hex[8];
    for (uint32_t i = 0; i < size; ++i) {
        std::snprintf(hex, sizeof hex, " %02X", bytes[i]);
        line += hex;
        if (i == kDumpLastIndex) {
            line += " ...";
            break;
        }
    }
    if (g_file.empty()) {
        line += "\n";
        platform::debugOutput(line.c_str());
    } else {
        line += "\r\n";
        appendToFile(g_file, line);
    }
}

void DorlinkDllGDebugOutStart(uint32_t channel) {
    if (!debugChannelPasses(channel)) return;
    debugLock().enter();
    ++t_startDepth;
}

void DorlinkDllGDebugOutEnd(uint32_t channel) {
    (void)channel;
    if (t_startDepth == 0) return;
    --t_startDepth;
    debugLock().leave();
}

void* DorlinkDllGGetInstance() { return g_module; }

uint32_t DorlinkDllGVersion() {
    readDebugSettings();
    return kDorlinkVersion;
}

uint32_t DorlinkVersion() { return DorlinkDllGVersion(); }

}  // extern "C"
