// The mission text transform over arbitrary code page 936 text: every code
// with any number, missing bars, long expansions. Whatever the text, the
// output stays within its bounds and is terminated, and stripping it
// answers too.
#include "tests/fuzz/FuzzFiles.h"
#include "tests/fuzz/FuzzQuiet.h"
#include "tests/fuzz/game/data/NoPlayerFacts.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/scene/config/Config.h"
#include "game/data/MissionText.h"

namespace {

// Mission texts with codes of their own, one long enough to fill the
// include scratch.
const char kTexts[] =
    "<misres><mis id=\"1\" str=\"a|c2|b|p1|c|x|\"/><mis id=\"2\" str=\"\xC4\xD0|\xC5\xAE\"/>"
    "<mis id=\"3\" str=\"|s1|link|\"/><mis id=\"4\" str=\""
    "zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz"
    "zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz"
    "zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz"
    "zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz"
    "zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz\"/>"
    "</misres>";

using fuzzing::kNoPlayer;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    static CStringTransform* transform = [] {
        vexel::engine::Config::getInstance().configFolder = "/fuzzmission/";
        fuzzing::writeFuzzFile("/fuzzmission", "missionstr.xml", reinterpret_cast<const uint8_t*>(kTexts),
                               sizeof(kTexts) - 1);
        return new CStringTransform;
    }();
    // The transform reads a zero-terminated text: the input up to its first
    // zero byte.
    const std::string text(reinterpret_cast<const char*>(data), size);
    const char16_t* out = transform->TransformStr(text.c_str(), kNoPlayer);
    size_t units = 0;
    while (out[units] != 0) ++units;
    if (units >= CStringTransform::kOutputUnits) __builtin_trap();
    CMissionTextBuf buf;
    buf.clear();
    buf.setText(out);
    (void)buf.strip();
    return 0;
}
