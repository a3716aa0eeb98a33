// portrait.xml from outside: any bytes give a table whose every id (those
// it names and those it does not) has a picture record, and a bad file
// leaves the built-in default.
#include "tests/fuzz/FuzzQuiet.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "game/hud/DlgPortraitUser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    const std::string text(reinterpret_cast<const char*>(data), size);
    const bool parsed = CDlgPortraitUser::parsePortraitTable(text);
    size_t length = 0;
    for (int32_t id : {-1, 0, 1, 2, 3, 0x7FFFFFFF, static_cast<int32_t>(size)}) {
        const CDlgPortraitUser::PortraitImage& image = CDlgPortraitUser::GetPortraintIcon(id);
        length += image.file.size() + static_cast<size_t>(image.width & 1);
    }
    if (!parsed && CDlgPortraitUser::defaultPortrait().file != "/data/image/icon/portrait/portrait.png") __builtin_trap();
    CDlgPortraitUser::releasePortraitTable();
    return length == static_cast<size_t>(-1) ? 1 : 0;
}
