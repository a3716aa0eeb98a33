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
#include <iterator>
#include <random>
#include <string>

#include "gateway/api/DebugTrace.h"
#include "platform/HostFiles.h"
#include "platform/Settings.h"

namespace {

// The client key's values file, rewritten with the bytes given.
void replaceValues(const std::filesystem::path& values, const uint8_t* data, size_t size) {
    std::ofstream out(values, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// A settings root of this process's own (removed when it ends) and the
// values file of the client key in it: the store's file of that name in the
// key's folder, found by writing one value. The file's bytes, written back
// as an input is, must read back as that value, or the inputs would go to a
// file the store never reads.
struct ClientKey {
    std::string root = platform::tempFolder() + "fuzz-gateway-settings-" + std::to_string(std::random_device()());
    std::filesystem::path values;
    ClientKey() {
        platform::setSettingsRoot(root);
        if (!platform::writeSettingsDword(dorlink::kClientSettingsKey, "Probe", 0x5EED)) std::abort();
        std::error_code error;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root, error))
            if (entry.is_regular_file() && entry.path().filename() == "#values") values = entry.path();
        if (values.empty()) std::abort();
        std::ifstream in(values, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        in.close();
        replaceValues(values, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        if (platform::readSettingsDword(dorlink::kClientSettingsKey, "Probe") != 0x5EEDu) std::abort();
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
    replaceValues(key.values, data, size);
    dorlink::readDebugSettings();
    const dorlink::DebugSettings settings = dorlink::debugSettings();
    if (settings.fileSize < dorlink::kMinimumDebugFileSize) std::abort();
    if (settings.file.size() > dorlink::kMaxDebugFilePath) std::abort();
    if (settings.file.find('\\') != std::string::npos) std::abort();
    (void)dorlink::readAutostartTimeout();
    return 0;
}
