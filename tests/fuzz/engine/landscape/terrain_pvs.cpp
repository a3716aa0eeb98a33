// The small terrain's visible-set file: the first byte picks the patch
// count (0..64), the rest is the file. Whatever the bytes, a read gives
// slab count >= 1 arrays of patch-count bits for every patch, or nothing.
#include "tests/fuzz/FuzzQuiet.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/landscape/Terrain.h"

using namespace vexel::engine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    if (size < 1) return 0;
    const int32_t patches = data[0] % 65;
    int32_t slabs = -7;
    std::vector<std::vector<std::unique_ptr<BitArray>>> sets;
    const bool read = ReadTerrainPvs(data + 1, size - 1, patches, slabs, sets);
    if (!read) {
        if (!sets.empty()) std::abort();
        return 0;
    }
    if (slabs < 1 || sets.size() != size_t(patches)) std::abort();
    for (const auto& perPatch : sets) {
        if (perPatch.size() != size_t(slabs)) std::abort();
        for (const auto& array : perPatch) {
            if (!array || array->getBitCount() != patches) std::abort();
            for (int32_t i = 0; i < patches; ++i) (void)array->test(i);
        }
    }
    return 0;
}
