// DDS file images as the OpenGL texture reads them before uploading: the
// whole input is one file. Every level the layout accepts must lie inside
// the input.
#include "tests/fuzz/FuzzQuiet.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "glrender/gl/DDSLayout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    if (size > 0xFFFFFFFFu) return 0;
    // A copy of exactly the input, so that reading past it is caught.
    std::vector<uint8_t> bytes(data, data + size);
    vexel::glrender::DDSLayout layout;
    const auto result =
        vexel::glrender::ParseDDSLayout(bytes.empty() ? nullptr : bytes.data(), uint32_t(size), 4096, layout);
    if (result != vexel::glrender::DDSLayout::kOk) return 0;
    if (layout.levels.empty() || layout.levels.size() > 32) std::abort();
    uint64_t touched = 0;
    for (const auto& level : layout.levels) {
        if (uint64_t(level.offset) + level.size > size || level.width == 0 || level.height == 0) std::abort();
        const uint8_t* p = bytes.data() + level.offset;
        for (uint32_t i = 0; i < level.size; ++i) touched += p[i];
    }
    return touched == 0xFFFFFFFFFFFFFFFFull ? 1 : 0;
}
