// The game configuration file "config.xml" with arbitrary contents: read
// into the settings pages (which load their layouts from an empty GUI
// folder), written back, and read again. Values stay in their ranges and
// nothing is read outside the pages' stores.
#include "tests/fuzz/FuzzQuiet.h"
#include "tests/fuzz/GuiFuzzFile.h"

#include <cstdint>
#include <cstdlib>

#include "engine/gui/dlg/DlgMgr.h"
#include "engine/scene/config/Config.h"
#include "game/hud/DlgSystem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    fuzzing::guiFuzzScreen();
    static const bool ready = [] {
        vexel::engine::Config::getInstance().gameConfigFolder = "/fuzzgame/";
        return true;
    }();
    (void)ready;
    fuzzing::writeGuiFuzzFile("/fuzzgame", "config.xml", data, size);
    soundSettings() = SoundSettings();
    displaySettings() = DisplaySettings();
    CDlgSystem::readConfigXML();
    const DisplaySettings& display = displaySettings();
    for (int32_t value : {display.optaction, display.charlod, display.rescache, display.cpu})
        if (value < 0 || value > 10) std::abort();
    CDlgSystem::writeConfigXML();
    if (!CDlgSystem::readConfigXML()) std::abort();  // what was written reads back
    vexel::engine::CDlgMgr::getInstance()->destroyAll();
    return 0;
}
