// Line tests, clipping and the path search on grids drawn in the source:
// '#' is a blocked cell, anything else walkable; row 0 is the top line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "game/data/Level.h"

namespace {

using Cells = std::vector<GridCell>;

std::string describe(const Cells& cells) {
    std::string text;
    for (const GridCell& c : cells) text += "(" + std::to_string(c.x) + "," + std::to_string(c.y) + ")";
    return text;
}

// A level whose cells are the drawing, with cell (x, y) centred at world
// (0.5x + 0.25, 0.5y + 0.25).
class Grid {
public:
    explicit Grid(const std::vector<std::string>& rows) {
        const int w = static_cast<int>(rows[0].size()), h = static_cast<int>(rows.size());
        EXPECT_TRUE(level.setBounds(0, 0, 0.5f * w, 0.5f * h));
        EXPECT_EQ(level.getGridWidth(), w);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) level.setCell(x, y, rows[y][x] == '#' ? CLevel::kBlocked : 0);
    }
    Cells path(GridCell from, GridCell to, int range) {
        return level.findPath(0.5f * from.x + 0.25f, 0.5f * from.y + 0.25f, 0.5f * to.x + 0.25f,
                              0.5f * to.y + 0.25f, range);
    }
    CLevel level;
};

// The search limit is shared by every level: each case starts from 200.
class LevelPath : public ::testing::Test {
protected:
    void SetUp() override { CLevel::setSearchLimit(200); }
    void TearDown() override { CLevel::setSearchLimit(200); }
};

TEST_F(LevelPath, LineTestNeverTestsItsStartAndStopsBeforeABlock) {
    Grid g({
        "..........",
        "...#......",
        "..........",
        ".#........",
        "#.........",
    });
    const struct {
        int x0, y0, x1, y1;
        bool free;
        int lastX, lastY;
    } cases[] = {
        {0, 1, 9, 1, false, 2, 1},  // ends before the block
        {9, 1, 0, 1, false, 4, 1},  // the same from the other side
        {3, 1, 3, 1, true, 3, 1},   // a blocked cell to itself
        {3, 1, 9, 1, true, 9, 1},   // the blocked start is not tested
        {0, 0, 4, 1, false, 2, 1},  // column 2 left in row 1 (the last free cell), column 3 blocked
        {0, 4, 1, 3, false, 0, 4},  // a blocked end
        {0, 3, 1, 4, true, 1, 4},   // diagonal between two blocks touching at a corner
        {1, 4, 0, 3, true, 0, 3},
        {0, 2, 4, 0, false, 2, 1},  // column 3 is entered in the blocked row 1
        {0, 2, 2, 0, true, 2, 0},   // diagonal: only (1,1) and (2,0) are tested
        {-5, 2, 40, 2, true, 9, 2}, // ends are clamped to the grid
    };
    for (const auto& c : cases) {
        int32_t lastX = -1, lastY = -1;
        EXPECT_EQ(g.level.testLine(c.x0, c.y0, c.x1, c.y1, &lastX, &lastY), c.free)
            << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1;
        EXPECT_EQ(lastX, c.lastX) << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1;
        EXPECT_EQ(lastY, c.lastY) << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1;
    }
    EXPECT_FALSE(g.level.testLine(0, 1, 9, 1, nullptr, nullptr));
}

TEST_F(LevelPath, ClipLineStopsAtBlocksAndAfterSixteenCells) {
    std::vector<std::string> rows(31, std::string(41, '.'));
    rows[0][5] = '#';
    Grid g(rows);
    const struct {
        int x0, y0, x1, y1, clipX, clipY, lengthX, lengthY;
    } cases[] = {
        {0, 0, 20, 0, 4, 0, 16, 0},     // the last cell before the block
        {5, 0, 10, 0, 5, 0, 10, 0},     // the start's own column is tested too
        {0, 1, 25, 1, 16, 1, 16, 1},    // the 17th column visited
        {0, 1, 7, 1, 7, 1, 7, 1},       // short enough: unchanged
        {0, 2, 40, 22, 16, 10, 16, 10}, // slope 0.5: 2 + 8 rows
        {0, 0, 5, 30, 3, 16, 2, 16},    // steep: v = 16/6, rounded for the clip, truncated for the length
        {30, 30, 30, 30, 30, 30, 30, 30},
    };
    for (const auto& c : cases) {
        int32_t x = c.x1, y = c.y1;
        g.level.clipLine(c.x0, c.y0, x, y);
        EXPECT_EQ(GridCell(x, y), GridCell(c.clipX, c.clipY)) << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1;
        x = c.x1;
        y = c.y1;
        g.level.clipLineLength(c.x0, c.y0, x, y);
        EXPECT_EQ(GridCell(x, y), GridCell(c.lengthX, c.lengthY))
            << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1;
    }
}

TEST_F(LevelPath, StraightLinesAndTheRingAroundABlockedTarget) {
    const std::vector<std::string> base = {
        "..........",
        "S.......#.",
        "..........",
    };
    const GridCell start{0, 1}, target{8, 1};
    const struct {
        const char* blocks;  // cells blocked besides the target, "x,y;..."
        int range;
        Cells expected;
    } cases[] = {
        // No ring: the search cannot open the target and runs dry; the
        // last free cell of the straight line is the answer.
        {"", 0, {{7, 1}}},
        // The ring in its order: (-1,-1), (0,-1), (1,-1), (-1,0), (1,0), ...
        {"", 1, {{7, 0}}},
        // (0,-1) and (1,-1) lie behind the blocked (7,0) as seen from the start.
        {"7,0", 1, {{7, 1}}},
        // (1,0) lies behind the target itself.
        {"7,0;7,1", 1, {{7, 2}}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> rows = base;
        for (const char* p = c.blocks; *p;) {
            const int x = *p - '0', y = p[2] - '0';
            rows[y][x] = '#';
            p += p[3] == ';' ? 4 : 3;
        }
        Grid g(rows);
        EXPECT_EQ(describe(g.path(start, target, c.range)), describe(c.expected)) << c.blocks << " range " << c.range;
    }

    Grid open({"....", "....", "...."});
    EXPECT_EQ(describe(open.path({0, 0}, {3, 2}, 0)), "(3,2)");
    Grid blocked({"..", ".#"});
    EXPECT_EQ(describe(blocked.path({1, 1}, {1, 1}, 0)), "(1,1)");  // the same cell, blocked or not
    Grid corners({".#", "#."});
    EXPECT_EQ(describe(corners.path({0, 0}, {1, 1}, 0)), "(1,1)");  // between two corner-touching blocks
}

TEST_F(LevelPath, RingCellsOffTheGridAreSkipped) {
    // The target sits on the left edge; the first ring cells lie left of the
    // grid, where the line test would clamp them onto (0, 1) and pass.
    Grid g({
        "......",
        "......",
        "#....S",
        "......",
    });
    EXPECT_EQ(describe(g.path({5, 2}, {0, 2}, 1)), "(0,1)");
}

TEST_F(LevelPath, TargetsBeyondTheLimitAreNotSearched) {
    // A wall at column 100 with a gap in row 0.
    std::vector<std::string> rows(3, std::string(203, '.'));
    rows[1][100] = rows[2][100] = '#';
    Grid g(rows);
    // 201 columns away: the last free cell of the straight line, although a
    // search would find the gap.
    EXPECT_EQ(describe(g.path({0, 1}, {201, 1}, 0)), "(99,1)");
    CLevel::setSearchLimit(201);
    const Cells found = g.path({0, 1}, {201, 1}, 0);
    ASSERT_GE(found.size(), 2u) << describe(found);
    EXPECT_EQ(found.back(), GridCell(201, 1));
    EXPECT_EQ(found.front().y, 0) << describe(found);  // through the gap
}

TEST_F(LevelPath, DetourKeepsOnlyTheCornersWhereTheViewBreaks) {
    Grid g({
        "..........",
        "....#.....",
        ".S..#..T..",
        "....#.....",
        "....#.....",
    });
    const Cells path = g.path({1, 2}, {7, 2}, 0);
    EXPECT_EQ(describe(path), "(4,0)(7,2)");
    // Each leg is a free straight line, and the start is not part of it.
    GridCell from{1, 2};
    for (const GridCell& to : path) {
        EXPECT_TRUE(g.level.testLine(from.x, from.y, to.x, to.y, nullptr, nullptr)) << describe({from, to});
        from = to;
    }
    // The list is shared and rebuilt by the next search, also of another level.
    Grid other({"...", "..."});
    EXPECT_EQ(describe(other.path({0, 0}, {2, 1}, 0)), "(2,1)");
    EXPECT_EQ(&other.level.findPath(0.1f, 0.1f, 0.1f, 0.1f, 0), &g.level.findPath(0.1f, 0.1f, 0.1f, 0.1f, 0));
}

// The straightening's rule seen from its result alone: every leg is a free
// line, and each waypoint is seen from none of the cells nearer the start
// than the one before it (the start and the earlier waypoints are all its
// ancestors, and the ancestor nearest the start that sees it would have
// been taken). Random walls and a snaking maze, whose long paths give each
// waypoint many ancestors.
TEST_F(LevelPath, EachWaypointIsTheFarthestOneItsPredecessorsCouldSee) {
    CLevel::setSearchLimit(800);
    uint32_t seed = 2024;
    auto next = [&seed](uint32_t range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % range;
    };
    std::vector<std::vector<std::string>> grids;
    for (int n = 0; n < 60; ++n) {
        std::vector<std::string> rows(30, std::string(40, '.'));
        for (int i = 0; i < 90; ++i) {
            const int x = static_cast<int>(next(40)), y = static_cast<int>(next(30));
            const int length = 2 + static_cast<int>(next(8));
            const bool across = next(2) == 0;
            for (int k = 0; k < length; ++k) {
                const int cx = across ? x + k : x, cy = across ? y : y + k;
                if (cx < 40 && cy < 30) rows[cy][cx] = '#';
            }
        }
        rows[15][1] = rows[15][38] = '.';
        grids.push_back(rows);
    }
    std::vector<std::string> maze(30, std::string(40, '.'));
    for (int x = 5; x < 40; x += 6)
        for (int y = 0; y < 30; ++y)
            if ((x / 6) % 2 == 0 ? y < 27 : y >= 3) maze[y][x] = '#';
    grids.push_back(maze);

    int searched = 0;
    for (size_t n = 0; n < grids.size(); ++n) {
        Grid g(grids[n]);
        const GridCell start{1, 15}, target{38, 15};
        const Cells path = g.path(start, target, 0);
        if (path.empty() || !(path.back() == target)) continue;  // walled off, or only partly reachable
        if (path.size() > 1) ++searched;
        SCOPED_TRACE("grid " + std::to_string(n) + ": " + describe(path));
        auto sees = [&g](GridCell from, GridCell to) {
            return g.level.testLine(from.x, from.y, to.x, to.y, nullptr, nullptr);
        };
        for (size_t m = 0; m < path.size(); ++m) {
            EXPECT_TRUE(sees(m == 0 ? start : path[m - 1], path[m])) << "leg " << m;
            if (m == 0) continue;
            EXPECT_FALSE(sees(start, path[m])) << "waypoint " << m;
            for (size_t j = 0; j + 1 < m; ++j) EXPECT_FALSE(sees(path[j], path[m])) << j << " sees " << m;
        }
    }
    // The grids are not all open or all closed: most needed the search.
    EXPECT_GT(searched, 20);
}

// findPath's rules written out plainly over the level's own cells and line
// test: an ordered multimap as the open set (equal distances in insertion
// order), a stored parent per node that every taken node rewrites while the
// node is open, and the straightening trying every ancestor, nearest the
// start first, for each waypoint.
Cells plainFindPath(const CLevel& level, GridCell start, GridCell target, int range) {
    const int w = level.getGridWidth(), h = level.getGridHeight();
    const int limit = CLevel::getSearchLimit();
    int32_t lastX = 0, lastY = 0;
    if (level.testLine(start.x, start.y, target.x, target.y, &lastX, &lastY)) return {target};
    if (range != 0) {
        const int r = std::abs(range);
        for (int dy = -r; dy <= r; ++dy)
            for (int dx = -r; dx <= r; ++dx) {
                const int x = target.x + dx, y = target.y + dy;
                if ((dx == 0 && dy == 0) || x < 0 || y < 0 || x >= w || y >= h) continue;
                if (level.testLine(start.x, start.y, x, y, nullptr, nullptr)) return {{x, y}};
            }
    }
    if (std::abs(start.x - target.x) > limit || std::abs(start.y - target.y) > limit) return {{lastX, lastY}};

    enum State { kUntouched, kOpen, kClosed };
    std::vector<State> state(static_cast<size_t>(w) * h, kUntouched);
    std::vector<int> parent(state.size(), -1);
    std::multimap<int, int> open;
    auto distance = [&](int x, int y) { return std::abs(x - target.x) + std::abs(y - target.y); };
    const int first = start.y * w + start.x;
    state[first] = kOpen;
    open.insert({distance(start.x, start.y), first});
    int found = -1;
    while (!open.empty() && found < 0) {
        // Entries opened below it come first from now on, so it leaves by
        // its own place.
        const auto entry = open.begin();
        const int taken = entry->second;
        for (int dy = -1; dy <= 1 && found < 0; ++dy) {
            for (int dx = -1; dx <= 1 && found < 0; ++dx) {
                const int x = taken % w + dx, y = taken / w + dy;
                if ((dx == 0 && dy == 0) || x < 0 || y < 0 || x >= w || y >= h) continue;
                const int node = y * w + x;
                if (state[node] == kClosed) continue;
                if (state[node] == kOpen) {
                    parent[node] = taken;
                    continue;
                }
                if (level.getCell(x, y) == CLevel::kBlocked || distance(x, y) > limit) continue;
                parent[node] = taken;
                state[node] = kOpen;
                open.insert({distance(x, y), node});
                if (std::abs(x - target.x) <= range && std::abs(y - target.y) <= range) found = node;
            }
        }
        if (found >= 0) break;
        state[taken] = kClosed;
        open.erase(entry);
    }
    if (found < 0) return {{lastX, lastY}};

    auto cellOf = [w](int node) { return GridCell{node % w, node / w}; };
    Cells reversed{cellOf(found)};
    for (int current = found; parent[current] >= 0;) {
        std::vector<int> ancestors;
        for (int a = parent[current]; a >= 0; a = parent[a]) ancestors.push_back(a);
        const GridCell to = cellOf(current);
        int seen = -1;
        for (auto a = ancestors.rbegin(); a != ancestors.rend() && seen < 0; ++a) {
            const GridCell from = cellOf(*a);
            if (level.testLine(from.x, from.y, to.x, to.y, nullptr, nullptr)) seen = *a;
        }
        if (seen < 0 || seen == first) break;
        reversed.push_back(cellOf(seen));
        current = seen;
    }
    return Cells(reversed.rbegin(), reversed.rend());
}

// The same paths as the plain rules on many random grids: scattered wall
// pieces, loose blocks and snaking mazes (long paths whose waypoints have
// hundreds of ancestors), from random starts, blocked ones included, to
// random targets, with several ranges and search limits.
TEST_F(LevelPath, PathsMatchThePlainRulesOnRandomGrids) {
    uint32_t seed = 169;
    auto next = [&seed](uint32_t range) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 16) % range);
    };
    auto randomRows = [&next](int w, int h) {
        std::vector<std::string> rows(static_cast<size_t>(h), std::string(static_cast<size_t>(w), '.'));
        switch (next(3)) {
        case 0:  // wall pieces
            for (int i = next(w * h / 6 + 1); i > 0; --i) {
                const int x = next(w), y = next(h), length = 1 + next(14);
                const bool across = next(2) == 0;
                for (int k = 0; k < length; ++k) {
                    const int cx = across ? x + k : x, cy = across ? y : y + k;
                    if (cx < w && cy < h) rows[cy][cx] = '#';
                }
            }
            break;
        case 1:  // loose blocks
            for (int i = next(w * h / 3 + 1); i > 0; --i) rows[next(h)][next(w)] = '#';
            break;
        default: {  // a maze of columns open alternately at the bottom and the top
            const int spacing = 3 + next(6), gap = 1 + next(3);
            for (int x = spacing; x < w; x += spacing + 1)
                for (int y = 0; y < h; ++y)
                    if ((x / (spacing + 1)) % 2 == 0 ? y < h - gap : y >= gap) rows[y][x] = '#';
        }
        }
        return rows;
    };
    const int limits[] = {4, 12, 30, 200, 800};
    int searched = 0, compared = 0;
    for (int n = 0; n < 400; ++n) {
        const bool big = n % 40 == 0;
        const int w = big ? 90 + next(40) : 6 + next(50), h = big ? 60 + next(40) : 6 + next(40);
        Grid g(randomRows(w, h));
        CLevel::setSearchLimit(limits[next(5)]);
        for (int q = 0; q < 6; ++q) {
            GridCell start{next(w), next(h)}, target{next(w), next(h)};
            if (q == 0) {  // across the whole grid
                start = {0, h / 2};
                target = {w - 1, h / 2};
            }
            const int range = next(4) == 0 ? next(3) : 0;
            const Cells expected = plainFindPath(g.level, start, target, range);
            const Cells path = g.path(start, target, range);
            ASSERT_EQ(describe(path), describe(expected))
                << "grid " << n << " (" << w << " x " << h << ", limit " << CLevel::getSearchLimit() << ") from "
                << describe({start}) << " to " << describe({target}) << " range " << range;
            ++compared;
            if (path.size() > 1) ++searched;
        }
    }
    // Many of the paths needed the search and the straightening.
    EXPECT_GT(searched, compared / 10) << searched << " of " << compared;
}

// Searches on the level from random cells (the first across it, the next
// two from its right edge to its left and top) with ranges 0 and 1, each
// compared with the plain rules; the grid's origin is at (origin, origin).
template <typename Next>
void compareSearches(CLevel& level, Next& next, const std::string& where, float origin = 0.0f) {
    const int w = level.getGridWidth(), h = level.getGridHeight();
    for (int q = 0; q < 12; ++q) {
        GridCell start{next(w), next(h)}, target{next(w), next(h)};
        if (q == 0) {
            start = {0, h / 2};
            target = {w - 1, h / 2};
        } else if (q < 3) {  // across the closed column, when there is one
            start = {w - 1, next(h)};
            target = q == 1 ? GridCell{0, next(h)} : GridCell{next(w - 3), 0};
        }
        const int range = q % 4 == 3 ? 1 : 0;
        const Cells path = level.findPath(origin + 0.5f * start.x + 0.25f, origin + 0.5f * start.y + 0.25f,
                                          origin + 0.5f * target.x + 0.25f, origin + 0.5f * target.y + 0.25f, range);
        ASSERT_EQ(describe(path), describe(plainFindPath(level, start, target, range)))
            << where << ", from " << describe({start}) << " to " << describe({target}) << " range " << range;
    }
}

// One level searched again after its size and the limit change, after
// single cells change and after new bounds of the same size: each search
// keeps its working state in the level, sized for the grid and the limit,
// and must start clean and follow the cells as they are now, also on a grid
// of the same cell count but another width right after searches on the
// first.
TEST_F(LevelPath, OneLevelMatchesThePlainRulesAcrossSizesAndLimits) {
    struct Case {
        int w, h, limit;
    };
    const Case cases[] = {{30, 20, 200}, {80, 60, 12}, {12, 50, 30}, {80, 60, 800}, {60, 80, 800}, {9, 9, 4}};
    CLevel level;
    uint32_t seed = 7;
    auto next = [&seed](int range) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 16) % static_cast<uint32_t>(range));
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(level.setBounds(0, 0, 0.5f * c.w, 0.5f * c.h));
        ASSERT_EQ(level.getGridWidth(), c.w);
        // Columns open alternately at the bottom and the top, one closed
        // column near the right edge that no search may get round, and loose
        // pieces of wall across them.
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                const bool column = x % 6 == 3 && ((x / 6) % 2 == 0 ? y < c.h - 2 : y >= 2);
                level.setCell(x, y, column || x == c.w - 3 ? CLevel::kBlocked : 0);
            }
        for (int i = c.w * c.h / 40; i > 0; --i) {
            const int x = next(c.w), y = next(c.h);
            for (int k = 0; k < 4 && x + k < c.w; ++k) level.setCell(x + k, y, CLevel::kBlocked);
        }
        CLevel::setSearchLimit(c.limit);
        const std::string where =
            std::to_string(c.w) + " x " + std::to_string(c.h) + ", limit " + std::to_string(c.limit);
        compareSearches(level, next, where);
        // A door in the closed column, the middle row of the first columns
        // blocked (the first search above crossed it, starting from a cell
        // now blocked), and a piece of wall freed.
        for (int y = c.h / 2 - 1; y <= c.h / 2 + 1; ++y) level.setCell(c.w - 3, y, 0);
        for (int x = 0; x < std::min(c.w, 10); ++x) level.setCell(x, c.h / 2, CLevel::kBlocked);
        for (int y = 0; y < c.h - 2; ++y) level.setCell(3, y, 0);
        compareSearches(level, next, where + ", cells changed");
        // New bounds of the same size hold a new grid, with none of the old
        // walls: only the two columns drawn now.
        ASSERT_TRUE(level.setBounds(10, 10, 10 + 0.5f * c.w, 10 + 0.5f * c.h));
        ASSERT_EQ(level.getGridWidth(), c.w);
        for (int y = 0; y < c.h; ++y) {
            if (y > 0) level.setCell(c.w / 3, y, CLevel::kBlocked);
            if (y < c.h - 1) level.setCell(2 * c.w / 3, y, CLevel::kBlocked);
        }
        compareSearches(level, next, where + ", new bounds", 10.0f);
    }
}

TEST_F(LevelPath, NeighboursAndLineCells) {
    Grid g({
        "...",
        "...",
        "...",
    });
    int32_t x = -1, y = -1;
    EXPECT_TRUE(g.level.findFreeNeighbour(1, 1, x, y));
    EXPECT_EQ(GridCell(x, y), GridCell(2, 1));
    g.level.setCell(2, 1, CLevel::kBlocked);
    EXPECT_TRUE(g.level.findFreeNeighbour(1, 1, x, y));
    EXPECT_EQ(GridCell(x, y), GridCell(2, 2));
    // The overlay blocks too; cells off the grid are blocked.
    BlockBitGrid overlay;
    overlay.resize(3, 3);
    overlay.setRect(1, 2, 9, 2, true);
    g.level.setBlockOverlay(&overlay);
    EXPECT_TRUE(g.level.isBlocked(2, 2));
    EXPECT_FALSE(g.level.isBlocked(0, 2));
    EXPECT_TRUE(g.level.findFreeNeighbour(1, 1, x, y));
    EXPECT_EQ(GridCell(x, y), GridCell(0, 2));
    EXPECT_TRUE(g.level.findFreeNeighbour(2, 2, x, y));  // (3, y) is off the grid
    EXPECT_EQ(GridCell(x, y), GridCell(1, 1));
    overlay.setRect(0, 0, 2, 2, true);
    EXPECT_FALSE(g.level.findFreeNeighbour(1, 1, x, y));
    EXPECT_EQ(GridCell(x, y), GridCell(1, 1));
    g.level.setBlockOverlay(nullptr);
    EXPECT_FALSE(g.level.isBlocked(0, 0));
    EXPECT_TRUE(g.level.isBlocked(-1, 0));

    Cells line;
    EXPECT_TRUE(g.level.getLineCells(0, 0, 4, 2, line));
    EXPECT_EQ(describe(line), "(0,0)(1,0)(2,1)(3,1)(4,2)");
    line.clear();
    EXPECT_TRUE(g.level.getLineCells(0, 0, -2, 6, line));  // steep, and neither tested nor clamped
    EXPECT_EQ(describe(line), "(0,0)(0,1)(0,2)(-1,3)(-1,4)(-1,5)(-2,6)");
    line.clear();
    EXPECT_FALSE(g.level.getLineCells(1, 1, 1, 1, line));
    EXPECT_EQ(describe(line), "(1,1)");
}

}  // namespace
