// The launcher's configuration string: any bytes up to the first zero.
#include "tests/fuzz/FuzzQuiet.h"

#include <cstdint>
#include <map>
#include <string>

#include "game/app/LauncherConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::map<std::string, std::string> parsed;
    parseLauncherConfig(text.c_str(), parsed);
    for (const auto& [key, value] : parsed) {
        // Trimmed on both sides, and never longer than the input.
        if (!key.empty() && (key.front() == ' ' || key.back() == ' ')) __builtin_trap();
        if (!value.empty() && (value.front() == ' ' || value.back() == ' ')) __builtin_trap();
        if (key.size() + value.size() > size) __builtin_trap();
    }
    if (const auto found = parsed.find("game_server_version"); found != parsed.end()) {
        parseClientVersion(found->second.c_str());
    }
    return 0;
}
