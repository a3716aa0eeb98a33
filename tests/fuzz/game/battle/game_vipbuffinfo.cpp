// "vipbuffinfo.xml" from the download site: whatever the file holds, the
// buff list is made, logs what it cannot read and keeps the icons it could.
#include "tests/fuzz/FuzzFiles.h"
#include "tests/fuzz/FuzzQuiet.h"

#include <cstddef>
#include <cstdint>

#include "engine/scene/config/Config.h"
#include "game/battle/buffs/DlgBuffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    static const bool configured = [] {
        vexel::engine::Config::getInstance().configFolder = "/fuzzvip/";
        return true;
    }();
    (void)configured;
    fuzzing::writeFuzzFile("/fuzzvip", "vipbuffinfo.xml", data, size);
    DlgBuffer buffs;
    for (uint32_t type = 0; type < uint32_t(DlgBuffer::kCells); ++type) (void)buffs.getVIPData(type)->getIcon();
    if (buffs.getVIPData(uint32_t(DlgBuffer::kCells)) != nullptr) __builtin_trap();
    return 0;
}
