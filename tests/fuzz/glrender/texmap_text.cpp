// TexMap texts from outside (texture-map files, texts the scene layer
// builds): the input is parsed from an exact-size copy. A text that parses
// names a kind the device can make, frames with intervals of at least 1 and
// a cube size above 0.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "glrender/texture/TexMapText.h"
#include "tests/fuzz/FuzzQuiet.h"

using vexel::glrender::TexMapTextContent;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    const std::vector<char> bytes(data, data + size);
    TexMapTextContent content;
    int32_t line = -1;
    if (!vexel::glrender::ParseTexMapText(bytes.data(), bytes.size(), content, &line)) {
        if (line < 1) std::abort();
        return 0;
    }
    if (content.kind > 3 || content.size <= 0) std::abort();
    for (const auto& frame : content.frames) {
        if (frame.interval == 0) std::abort();
    }
    if (!content.hasTransform && content.transform.GetActionCount() != 0) std::abort();
    return 0;
}
