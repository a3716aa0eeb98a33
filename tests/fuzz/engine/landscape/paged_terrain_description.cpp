// Paged-terrain descriptions from outside: any bytes read as a
// ".landscapelg". The reader answers false or a description whose values
// hold together (a finite or zero patch width, every patch key split back
// to the coordinates it was made from), and never crashes.
#include "tests/fuzz/FuzzQuiet.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/landscape/TerrainLgRes.h"

using namespace vexel::engine::landscape;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    TerrainLgDescription description;
    if (!readTerrainLgDescription(reinterpret_cast<const char*>(data), size, description)) return 0;
    if (!std::isfinite(description.inversePatchWidth)) std::abort();
    for (const auto& [key, box] : description.patches) {
        if (patchKey(patchKeyX(key), patchKeyZ(key)) != key) std::abort();
        (void)box;
    }
    return 0;
}
