#pragma once
// The settings block both large terrains carry and the landscape node's
// attributes reach. The paged terrain and its patches act only on the level
// count, the tile size and the forced level; the other fields hold what the
// node's attributes store.
#include <cstdint>

namespace vexel::engine::landscape {

struct TerrainSettings {
    int32_t levelCount = 5;      // levels 0..5: vertex steps 1 to 32
    int32_t size = 0;            // from the terrain's resource at load
    int32_t tileSize = 32;       // cells per patch side
    int32_t patchesPerSide = 0;  // truncated square root of size
    int32_t maxPixelError = 10;  // "MinPixelError", rounded
    float farDistance = 100.0f;  // "basemapDistance"
    uint8_t farSwitch = 1;       // "useBasemap"
    uint8_t stripMode = 0;
    uint8_t geomorph = 0;
    uint8_t spare = 1;
    float morphStart = 0.2f;
    int32_t forcedLevel = -1;  // -1: chosen by distance
    int32_t maxLevelDifference = -1;
    int32_t maxLevel = 0;
    int32_t viewportWidth = 1024;
    int32_t viewportHeight = 768;
};

}  // namespace vexel::engine::landscape
