// Level grid files: the first byte picks the load mode (0 to 3), the rest is
// the ".lvl" file, parsed from memory as the loader parses what it read.
// The loaded grid is then queried and searched.
#include "tests/fuzz/FuzzQuiet.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/data/Level.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    if (size < 1) return 0;
    int32_t mode = data[0] % 4;
    // A copy of exactly the file, so that reading past it is caught.
    const std::vector<uint8_t> file(data + 1, data + size);
    // Mode 0 builds a box per cell and a tree over them: a header asking
    // for millions of cells is then a slow input, not a wrong one.
    if (mode == 0 && file.size() >= 24) {
        float bounds[4];
        std::memcpy(bounds, file.data() + 8, sizeof(bounds));
        const double w = (static_cast<double>(bounds[2]) - bounds[0]) * 2, h = (static_cast<double>(bounds[3]) - bounds[1]) * 2;
        if (!(w * h < 65536.0)) mode = 1;
    }
    CLevel level;
    const int32_t result = level.loadFromMemory(file.data(), file.size(), mode, "fuzz.lvl");
    const int32_t w = level.getGridWidth(), h = level.getGridHeight();
    if (result == -1 && w != 0) std::abort();
    if (w < 0 || h < 0 || (w == 0) != (h == 0)) std::abort();
    if (w == 0) return 0;
    float y;
    level.getHeight(level.getMinX() + 0.3f, level.getMinZ() + 0.7f, y);
    level.getCellHeight(w - 1, h - 1, y);
    int32_t cx, cy;
    level.World2Grid(level.getMaxX(), level.getMaxZ(), cx, cy);
    if (cx < 0 || cx >= w || cy < 0 || cy >= h) std::abort();
    level.testLine(0, 0, w - 1, h - 1, &cx, &cy);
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
