// The settings store's values file from outside (a damaged or newer file in
// the settings folder): the input is the file of one key. Values read from
// it or are absent; a value written through the store reads back, and a
// second write keeps the lines this build cannot read.
#include "tests/fuzz/FuzzQuiet.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "platform/HostFiles.h"
#include "platform/Settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    // A settings root of this process's own, removed when it ends.
    static const struct Root {
        std::string folder = platform::tempFolder() + "fuzz-settings-" + std::to_string(std::random_device()());
        Root() { platform::setSettingsRoot(folder); }
        ~Root() {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    } root;
    const std::filesystem::path key = std::filesystem::path(root.folder) / "fuzz";
    std::filesystem::create_directories(key);
    {
        std::ofstream out(key / "#values", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    for (const char* name : {"a", "Debug", "DebugFile", "x y", ""}) {
        (void)platform::readSettingsDword("Fuzz", name);
        (void)platform::readSettingsString("fuzz", name);
    }
    if (!platform::writeSettingsString("Fuzz", "written", "v a\nl%ue")) return 0;
    const auto text = platform::readSettingsString("fuzz", "WRITTEN");
    if (!text || *text != "v a\nl%ue") std::abort();
    if (!platform::writeSettingsDword("Fuzz", "number", 4000000000u)) std::abort();
    const auto number = platform::readSettingsDword("Fuzz", "number");
    const auto again = platform::readSettingsString("fuzz", "written");
    if (!number || *number != 4000000000u || !again || *again != *text) std::abort();
    platform::deleteSettingsValue("Fuzz", "number");
    return 0;
}
