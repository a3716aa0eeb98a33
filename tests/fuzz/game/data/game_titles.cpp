// The title tables from outside: the first byte picks "title.xml" or
// "marriagetitle.xml", the rest is the file, read from the configuration
// folder as the string table reads it when a name is first asked for. Ids
// of every range ask, a note never comes without its title, and the last
// marriage title is one the file listed.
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
    // A few ids, not all: a file that lists nothing is read again at every
    // look-up, as the table does for a missing file.
    if (marriage) {
        bool any = false;
        for (uint32_t id = 0; id < 40; ++id) {
            const auto key = static_cast<uint8_t>(id < 32 ? id : 255 - (id - 32) * 31);
            const char* title = table.getMarriageTitle(key);
            const char* note = table.getMarriageTitleNote(key);
            if (note && !title) std::abort();  // a note belongs to a title
            any = any || title;
        }
        if (any && !table.getMarriageTitle(table.getLastMarriageTitleId())) std::abort();
    } else {
        for (uint32_t id = 0; id < 40; ++id) (void)table.getTitleName(static_cast<uint16_t>(id < 32 ? id : id * 1637));
    }
    return 0;
}
