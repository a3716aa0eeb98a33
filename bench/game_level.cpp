// Level grids:
//  - LevelLoad: CLevel::load of a 1024 x 1024-cell version 1.5 file with 20
//    regions (mode 1); the peer opens the same file through the same file
//    system, reads it into memory and copies it once.
//  - FindPathMaze, FindPathWalls: CLevel::findPath across a 400 x 400 grid
//    with walls (layouts below); the peer is a plain 8-neighbour
//    breadth-first search over the same cells with a parent walk back.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game/data/Level.h"
#include "platform/HostFiles.h"
#include "vfs/File.h"
#include "vfs/KernelFiles.h"

namespace {

namespace kernel = vexel::kernel;

// Cells on a side. The header's bounds are kSide / 2 = 512, so a cell measures half a unit, and
// the heights sit on cell corners, 1025 on a side.
constexpr int kSide = 1024;

// Writes the level file into a fresh temporary folder and mounts that folder, so both load cases
// open the same bytes by the same path. The destructor deletes the folder with all it holds.
struct LevelFile {
    std::filesystem::path root;
    LevelFile() {
        // mkdtemp overwrites the six X's in place, so it needs a writable string, which holds the
        // real folder name afterwards.
        std::string pattern = platform::tempFolder() + "bench_level_XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        root = pattern;
        // The explicit length keeps the zero byte; without it the string would stop after three
        // characters and shift all that follows.
        std::string bytes("LVL\0", 4);
        // Appends raw memory, so numbers land in the host's byte order and without padding between
        // the pieces.
        auto put = [&bytes](const void* p, size_t n) { bytes.append(static_cast<const char*>(p), n); };
        const float header[5] = {1.5f, 0.0f, 0.0f, kSide / 2.0f, kSide / 2.0f};
        const int32_t size[2] = {kSide, kSide};
        put(header, sizeof(header));
        put(size, sizeof(size));
        bytes.push_back(20);
        for (int i = 0; i < kSide * kSide; ++i) bytes.push_back(static_cast<char>(i % 97 == 0 ? 1 : i % 5));
        for (int i = 0; i < (kSide + 1) * (kSide + 1); ++i) {
            const float h = static_cast<float>(i % 1000) * 0.01f;
            put(&h, 4);
        }
        for (int r = 1; r <= 20; ++r) {
            char record[143] = {};
            record[0] = static_cast<char>(r);
            put(record, sizeof(record));
        }
        // One byte per cell again, running 0 to 20: the first bytes of the twenty records above,
        // and 0, which none of them has.
        for (int i = 0; i < kSide * kSide; ++i) bytes.push_back(static_cast<char>(i % 21));
        // The stream is a temporary: it is flushed and closed at the end of this statement, before
        // the folder is mounted and the file opened.
        std::ofstream(root / "level.lvl", std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        kernel::l3Kernel_CreateDirectory("/benchlevel");
        if (!kernel::l3Kernel_Mount("/benchlevel", kernel::kMountHostFolder, root.string().c_str())) std::abort();
    }
    ~LevelFile() { std::filesystem::remove_all(root); }
};

// Built on the first call, so either load case can run alone. The cases call it ahead of their
// loops to keep the writing out of the measured time.
const LevelFile& levelFile() {
    static LevelFile file;
    return file;
}

void BM_LevelLoad_Ours(benchmark::State& state) {
    levelFile();
    for (auto _ : state) {
        // A new level each time, so no load finds cells left by the one before; building and
        // destroying it is measured too.
        CLevel level;
        if (level.load("/benchlevel/level.lvl", 1) != 0) std::abort();
        benchmark::DoNotOptimize(level.getCell(5, 5));
    }
}
BENCHMARK(BM_LevelLoad_Ours)->Unit(benchmark::kMillisecond);

void BM_LevelLoad_Memcpy(benchmark::State& state) {
    levelFile();
    for (auto _ : state) {
        kernel::l3File* file = kernel::l3Kernel_OpenFile("/benchlevel/level.lvl", 1);
        if (!file) std::abort();
        const int32_t size = file->GetSize();
        std::vector<uint8_t> bytes(static_cast<size_t>(size));
        kernel::l3Kernel_ReadFile(file, bytes.data(), size);
        kernel::l3Kernel_CloseFile(file);
        // Both vectors are zero-filled before they are written, so this peer's time holds two
        // allocations and two fills besides the read and the copy.
        std::vector<uint8_t> copy(bytes.size());
        std::memcpy(copy.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_LevelLoad_Memcpy)->Unit(benchmark::kMillisecond);

// 400 x 400 cells in two layouts, walked from (2, 200) to (397, 200) with
// the search limit 800:
//  - Maze: walls every 50 columns, open alternately at the bottom and at the
//    top, so the walk snakes through the whole grid (the worst case of the
//    straightening, which tests one line per ancestor per waypoint);
//  - Walls: 300 straight wall pieces of 5 to 30 cells scattered at random
//    (a fixed sequence), the kind of map a click-to-walk crosses.
constexpr int kGrid = 400;
constexpr int kStartX = 2, kStartY = 200, kTargetX = 397, kTargetY = 200;

bool mazeWall(int x, int y) {
    // Walls stand at x = 25, 75, ... 375, eight in all, each between the start and the target.
    if (x % 50 != 25) return false;
    const bool openAtBottom = (x / 50) % 2 == 0;
    // A gap is four cells high: the wall at x = 25 is open at y = 396 to 399, the one at x = 75 at
    // y = 0 to 3.
    return openAtBottom ? y < kGrid - 4 : y >= 4;
}

std::vector<uint8_t> scatteredWalls() {
    std::vector<uint8_t> cells(kGrid * kGrid, 0);
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t range) {
        seed = seed * 1103515245u + 12345u;
        // The high bits are used because the low bits of such a generator repeat after short
        // periods.
        return (seed >> 16) % range;
    };
    for (int i = 0; i < 300; ++i) {
        // The order of these draws fixes the layout: adding, dropping or swapping one changes
        // every later piece, and timings no longer compare with earlier runs.
        const int x = static_cast<int>(next(kGrid)), y = static_cast<int>(next(kGrid));
        const int length = 5 + static_cast<int>(next(26));
        const bool horizontal = next(2) == 0;
        for (int k = 0; k < length; ++k) {
            const int cx = horizontal ? x + k : x, cy = horizontal ? y : y + k;
            // Pieces that run over the far edges are cut off there; x and y never go below 0, so
            // the upper limits suffice.
            if (cx < kGrid && cy < kGrid) cells[cy * kGrid + cx] = 1;
        }
    }
    // A piece may have landed on either end of the walk, so both cells are opened again.
    cells[kStartY * kGrid + kStartX] = cells[kTargetY * kGrid + kTargetX] = 0;
    return cells;
}

// Holds one layout twice: in the level for findPath and as plain bytes for the peer search. The
// two must stay equal for the times to compare.
struct PathGrid {
    CLevel level;
    std::vector<uint8_t> cells;
    // The body reads cells, not layout, which has been moved from by then.
    explicit PathGrid(std::vector<uint8_t> layout) : cells(std::move(layout)) {
        level.setBounds(0, 0, kGrid / 2.0f, kGrid / 2.0f);
        for (int y = 0; y < kGrid; ++y)
            for (int x = 0; x < kGrid; ++x) level.setCell(x, y, cells[y * kGrid + x]);
    }
};

PathGrid& pathGrid(bool maze) {
    static PathGrid mazeGrid([] {
        std::vector<uint8_t> cells(kGrid * kGrid, 0);
        for (int y = 0; y < kGrid; ++y)
            for (int x = 0; x < kGrid; ++x) cells[y * kGrid + x] = mazeWall(x, y) ? 1 : 0;
        return cells;
    }());
    static PathGrid wallGrid(scatteredWalls());
    return maze ? mazeGrid : wallGrid;
}

void findPathOurs(benchmark::State& state, bool maze) {
    PathGrid& grid = pathGrid(maze);
    // The limit is static, shared by all levels, so it is set to 200 again after the loop for
    // whatever runs next.
    CLevel::setSearchLimit(800);
    size_t waypoints = 0;
    for (auto _ : state) {
        // Cell indices become the cells' centres: half a unit per cell plus a quarter, so cell 397
        // is at 198.75.
        const auto& path = grid.level.findPath(kStartX * 0.5f + 0.25f, kStartY * 0.5f + 0.25f,
                                               kTargetX * 0.5f + 0.25f, kTargetY * 0.5f + 0.25f, 0);
        // A path that stops short of the target aborts the run, so a search that gave up is never
        // timed as a fast one.
        if (path.empty() || path.back() != GridCell{kTargetX, kTargetY}) std::abort();
        waypoints = path.size();
        benchmark::DoNotOptimize(path.data());
    }
    state.counters["waypoints"] = static_cast<double>(waypoints);
    CLevel::setSearchLimit(200);
}

void findPathBfs(benchmark::State& state, bool maze) {
    PathGrid& grid = pathGrid(maze);
    // A cell's parent also marks it as visited: -1 means not reached. Each cell is queued at most
    // once, so a queue of one slot per cell cannot overflow.
    std::vector<int32_t> parent(kGrid * kGrid);
    std::vector<int32_t> queue(kGrid * kGrid);
    std::vector<GridCell> path;
    for (auto _ : state) {
        std::fill(parent.begin(), parent.end(), -1);
        size_t head = 0, tail = 0;
        const int start = kStartY * kGrid + kStartX, target = kTargetY * kGrid + kTargetX;
        // The start is its own parent, which keeps the search from entering it again.
        parent[start] = start;
        queue[tail++] = start;
        while (head < tail && parent[target] < 0) {
            const int at = queue[head++];
            const int x = at % kGrid, y = at / kGrid;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    // The edge test must come before the index is formed: x = -1, y = 5 would give
                    // 1999, which is cell (399, 4).
                    if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= kGrid || ny >= kGrid) continue;
                    const int next = ny * kGrid + nx;
                    if (parent[next] >= 0 || grid.cells[next] == 1) continue;
                    parent[next] = at;
                    queue[tail++] = next;
                }
        }
        if (parent[target] < 0) std::abort();
        path.clear();
        // Runs from the target back and leaves out the start. It lists every cell stepped on, in
        // the opposite direction to findPath's result, which ends at the target.
        for (int at = target; at != start; at = parent[at]) path.push_back({at % kGrid, at / kGrid});
        benchmark::DoNotOptimize(path.data());
    }
}

// The flag picks the layout: true for the maze, false for the scattered walls.
void BM_FindPathMaze_Ours(benchmark::State& state) { findPathOurs(state, true); }
void BM_FindPathMaze_Bfs(benchmark::State& state) { findPathBfs(state, true); }
void BM_FindPathWalls_Ours(benchmark::State& state) { findPathOurs(state, false); }
void BM_FindPathWalls_Bfs(benchmark::State& state) { findPathBfs(state, false); }
BENCHMARK(BM_FindPathMaze_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindPathMaze_Bfs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindPathWalls_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindPathWalls_Bfs)->Unit(benchmark::kMicrosecond);

}  // namespace
