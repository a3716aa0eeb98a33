/*
 * Turns the launcher's configuration text into a map and carries the recognised values into the
 * client's settings. LauncherConfig_Parse fills the shared map and then calls
 * LauncherConfig_Apply, which reads it back through LauncherConfig_Get. The map, server settings,
 * folder and title are function statics handed out by reference, so callers share and may change
 * one instance of each.
 */
#include "game/app/LauncherConfig.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kernel/runtime/Log.h"
#include "platform/HostFiles.h"
#include "vfs/http/HttpDownload.h"

namespace {

// The keys whose values may appear in the log. LauncherConfig_Apply looks its keys up by name, so
// a new setting needs a lookup there too, and belongs here only if its value may be logged.
const char* const kKnownKeys[] = {"local_dir", "download_urls", "game_server_ip", "game_server_port",
                                  "game_server_version"};

bool isKnownKey(const std::string& key) {
    for (const char* known : kKnownKeys) {
        if (key == known) return true;
    }
    return false;
}

}  // namespace

void TrimSpaces(std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        text.clear();
        return;
    }
    const size_t last = text.find_last_not_of(' ');
    text = text.substr(first, last - first + 1);
}

void parseLauncherConfig(const char* p, std::map<std::string, std::string>& into) {
    into.clear();
    if (p == nullptr) return;
    while (*p == ';') ++p;
    while (*p != '\0') {
        const char* equals = std::strchr(p, '=');
        if (equals == nullptr) break;
        std::string key(p, equals);
        TrimSpaces(key);
        const char* valueStart = equals + 1;
        const char* semicolon = std::strchr(valueStart, ';');
        // The last pair may lack its semicolon; its value then runs to the end of the text.
        const char* valueEnd = semicolon != nullptr ? semicolon : valueStart + std::strlen(valueStart);
        std::string value(valueStart, valueEnd);
        TrimSpaces(value);
        if (isKnownKey(key)) {
            vexel::kernel::logInfo("key=%s, value=%s\r\n", key.c_str(), value.c_str());
        } else {
            vexel::kernel::logInfo("key=%s\r\n", key.c_str());
        }
        // Moved only after logging, since the move may leave value empty.
        into[key] = std::move(value);
        if (semicolon == nullptr) break;
        p = semicolon + 1;
    }
}

std::map<std::string, std::string>& launcherConfig() {
    static std::map<std::string, std::string> map;
    return map;
}

LauncherServerSettings& launcherServerSettings() {
    static LauncherServerSettings settings;
    return settings;
}

std::string& clientLocalFolder() {
    static std::string folder;
    return folder;
}

std::string& clientWindowTitle() {
    static std::string title;
    return title;
}

void LauncherConfig_Parse(const char* p) {
    parseLauncherConfig(p, launcherConfig());
    LauncherConfig_Apply();
}

// The pointer refers to text inside the shared map, so it must not be kept across another parse,
// which clears the map.
const char* LauncherConfig_Get(const char* key) {
    if (key == nullptr) return nullptr;
    const auto& map = launcherConfig();
    const auto found = map.find(key);
    return found != map.end() ? found->second.c_str() : nullptr;
}

// The zeros stay for fields sscanf does not reach: "1.2.3" gives 0x01020300. Fields are not
// masked, so each must lie in 0 to 255 to stay out of its neighbour's bits.
uint32_t parseClientVersion(const char* text) {
    int a = 0, b = 0, c = 0, d = 0;
    std::sscanf(text, "%d.%d.%d.%d", &a, &b, &c, &d);
    return static_cast<uint32_t>(a) << 24 | static_cast<uint32_t>(b) << 16 | static_cast<uint32_t>(c) << 8 |
           static_cast<uint32_t>(d);
}

// A key that is absent leaves its setting as it was, so a second parse with fewer keys does not
// reset host, port or version.
void LauncherConfig_Apply() {
    std::string& folder = clientLocalFolder();
    if (const char* dir = LauncherConfig_Get("local_dir")) folder = dir;
    if (folder.empty() || !CreatePathDir(folder.c_str())) {
        // The per-user application-data folder stands in for a local folder
        // the launcher did not give or that cannot be made.
        folder = platform::appDataFolder() + "\\Halvane\\Kelvarin\\";
        CreatePathDir(folder.c_str());
    }
    if (const char* sites = LauncherConfig_Get("download_urls")) addDownloadSite(sites);
    LauncherServerSettings& server = launcherServerSettings();
    if (const char* host = LauncherConfig_Get("game_server_ip")) server.host = host;
    if (const char* port = LauncherConfig_Get("game_server_port")) {
        // Text that does not start with a number gives port 0, and only the low 16 bits are kept.
        server.port = static_cast<uint16_t>(std::strtoul(port, nullptr, 10));
    }
    if (const char* version = LauncherConfig_Get("game_server_version")) {
        server.clientVersion = parseClientVersion(version);
    }
}
