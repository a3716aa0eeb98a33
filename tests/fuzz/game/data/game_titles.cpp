// The title tables from outside: the first byte picks "title.xml" or
// "marriagetitle.xml", the rest is the file, read from the configuration
// folder as the string table reads it when a name is first asked for. Every
// id asks, and the last marriage title is one the file listed.
#include "tests/fuzz/FuzzFiles.h"
#include "tests/fuzz/FuzzQuiet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/scene/config/Config.h"
#include "game/data/StringRes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    if (size == 0) return 0;
    // Set for every input: targets replayed in one process move it too.
    vexel::engine::Config::getInstance().configFolder = "/fuzztitles/";
    const std::string& folder = fuzzing::fuzzHostFolder("/fuzztitles");
    const bool marriage = (data[0] & 1) != 0;
    std::filesystem::remove(folder + "/title.xml");
    std::filesystem::remove(folder + "/marriagetitle.xml");
    fuzzing::writeFuzzFile("/fuzztitles", marriage ? "marriagetitle.xml" : "title.xml", data + 1, size - 1);
    CStringRes table;
    if (marriage) {
        bool any = false;
        for (uint32_t id = 0; id < 256; ++id) {
            const char* title = table.getMarriageTitle(static_cast<uint8_t>(id));
            const char* note = table.getMarriageTitleNote(static_cast<uint8_t>(id));
            if (note && !title) std::abort();  // a note belongs to a title
            any = any || title;
        }
        if (any && !table.getMarriageTitle(table.getLastMarriageTitleId())) std::abort();
    } else {
        for (uint32_t id = 0; id < 65536; id += 7) (void)table.getTitleName(static_cast<uint16_t>(id));
    }
    return 0;
}
