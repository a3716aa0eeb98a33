// The client settings the gateway library reads (a damaged or hand-edited
// settings store): the input is the values file of the client key. The
// debug settings and the autostart wait read from it or keep their
// defaults; the debug file's size never falls below its minimum and its
// name never exceeds the path limit.
#include "tests/fuzz/FuzzQuiet.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "gateway/api/DebugTrace.h"
#include "platform/HostFiles.h"
#include "platform/Settings.h"

namespace {

// A settings root of this process's own (removed when it ends) and the
// values file of the client key in it, found by writing one value.
struct ClientKey {
    std::string root = platform::tempFolder() + "fuzz-gateway-settings-" + std::to_string(std::random_device()());
    std::filesystem::path values;
    ClientKey() {
        platform::setSettingsRoot(root);
        platform::writeSettingsDword(dorlink::kClientSettingsKey, "Probe", 1);
        std::error_code error;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root, error))
            if (entry.is_regular_file()) values = entry.path();
        if (values.empty()) std::abort();
    }
    ~ClientKey() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    static const ClientKey key;
    {
        std::ofstream out(key.values, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    dorlink::readDebugSettings();
    const dorlink::DebugSettings settings = dorlink::debugSettings();
    if (settings.fileSize < dorlink::kMinimumDebugFileSize) std::abort();
    if (settings.file.size() > dorlink::kMaxDebugFilePath) std::abort();
    if (settings.file.find('\\') != std::string::npos) std::abort();
    (void)dorlink::readAutostartTimeout();
    return 0;
}
