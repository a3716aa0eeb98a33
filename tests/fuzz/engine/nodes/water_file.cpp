// Water surface files from outside (downloaded with the game data): read
// from memory as the water's render data does. Whatever the bytes, every
// index stays inside the vertex array, the arrays agree with each other,
// and the spindrift stays under its cap.
#include "tests/fuzz/FuzzQuiet.h"

#include <cstdint>
#include <cstdlib>

#include "engine/nodes/water/WaterRenderDatas.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    vexel::engine::WaterRenderDatas water;
    water.loadFromBytes("fuzz.water", data, size);
    if (water.positions.size() > size_t(vexel::engine::WaterRenderDatas::kMaxVertices)) std::abort();
    if (water.colors.size() != water.positions.size()) std::abort();
    if (water.indices.size() != size_t(water.primitiveCount) * 3) std::abort();
    for (uint16_t index : water.indices)
        if (index >= water.positions.size()) std::abort();
    if (water.getParticleCount() > vexel::engine::WaterRenderDatas::kMaxParticles) std::abort();
    return 0;
}
