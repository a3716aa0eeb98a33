// The loader terrain's "terrain" description: any text parses to a
// description or a refusal, and a description agrees with the small
// terrain's reader on everything but the base map's case, which the loader
// keeps as written.
#include "tests/fuzz/FuzzQuiet.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/landscape/LoaderTerrain.h"

using namespace vexel::engine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    const char* text = reinterpret_cast<const char*>(data);
    TerrainDescription loader, small;
    const bool read = landscape::ReadLoaderTerrainDescription(text, size, loader);
    if (read != ReadTerrainDescription(text, size, small)) std::abort();
    if (!read) return 0;
    std::string lowered = loader.baseMap;
    for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lowered != small.baseMap) std::abort();
    if (loader.heightMap != small.heightMap || loader.lightMap != small.lightMap) std::abort();
    if (loader.patches.size() != small.patches.size()) std::abort();
    return 0;
}
