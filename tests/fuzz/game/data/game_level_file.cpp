// Level grid files: the first byte picks the load mode (0 to 3), the rest is
// the ".lvl" file, parsed from memory as the loader parses what it read.
// A grid larger than the file could describe is a fault. The loaded grid is
// then queried, picked in mode 0 and searched.
#include "tests/fuzz/FuzzQuiet.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/data/Level.h"
#include "kernel/math/LineBox.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    if (size < 1) return 0;
    const int32_t mode = data[0] % 4;
    // A copy of exactly the file, so that reading past it is caught.
    const std::vector<uint8_t> file(data + 1, data + size);
    // Every mode, mode 0's box tree included: the loader holds the grid to
    // the cells the file can carry, so a header cannot ask for more.
    CLevel level;
    const int32_t result = level.loadFromMemory(file.data(), file.size(), mode, "fuzz.lvl");
    const int32_t w = level.getGridWidth(), h = level.getGridHeight();
    if ((result == -1 || result == -2) && w != 0) std::abort();
    if (static_cast<uint64_t>(w) * static_cast<uint64_t>(h) > file.size()) std::abort();
    if (w < 0 || h < 0 || (w == 0) != (h == 0)) std::abort();
    if (w == 0) return 0;
    float y;
    level.getHeight(level.getMinX() + 0.3f, level.getMinZ() + 0.7f, y);
    level.getCellHeight(w - 1, h - 1, y);
    int32_t cx, cy;
    level.World2Grid(level.getMaxX(), level.getMaxZ(), cx, cy);
    if (cx < 0 || cx >= w || cy < 0 || cy >= h) std::abort();
    level.testLine(0, 0, w - 1, h - 1, &cx, &cy);
    if (mode == 0) {
        vexel::math::LineSegment ray;
        ray.start = CLevel::vec3(level.getMinX() + 0.3f, 100.0f, level.getMinZ() + 0.3f);
        ray.direction = CLevel::vec3(0.0f, -1.0f, 0.0f);
        ray.length = 200.0f;
        CLevel::vec3 point;
        level.pick(ray, point, true);
    }
    int32_t ex = w + 40, ey = -3;
    level.clipLine(w / 2, h / 2, ex, ey);
    // Searches stay on small grids: a big empty one is slow, not wrong.
    if (static_cast<int64_t>(w) * h <= 64 * 64) {
        CLevel::setSearchLimit(200);
        const auto& path = level.findPath(level.getMinX(), level.getMinZ(), level.getMaxX(), level.getMaxZ(), 1);
        for (const GridCell& c : path)
            if (c.x < 0 || c.x >= w || c.y < 0 || c.y >= h) std::abort();
    }
    return 0;
}
