// The small terrain's "terrain" description: any text parses to a
// description or a refusal, never more detail lists than "patch" elements.
#include "tests/fuzz/FuzzQuiet.h"

#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/landscape/Terrain.h"

using namespace vexel::engine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    TerrainDescription description;
    const bool read = ReadTerrainDescription(reinterpret_cast<const char*>(data), size, description);
    if (!read && (description.hasPatches || !description.patches.empty())) std::abort();
    if (!description.hasPatches && !description.patches.empty()) std::abort();
    for (const auto& details : description.patches)
        for (const TerrainDetailDesc& d : details)
            for (char c : d.textureFile + d.alphaFile)
                if (c >= 'A' && c <= 'Z') std::abort();  // names are lower-cased
    return 0;
}
