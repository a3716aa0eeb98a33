// The path search of CLevel: straight line, ring around the target, then a
// greedy best-first search bounded by a distance limit, straightened by
// line-of-sight tests.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "game/data/Level.h"

namespace {

// Shared by every level: callers copy the list before the next search.
std::vector<GridCell>& resultList() {
    static std::vector<GridCell> list;
    return list;
}

int32_t g_searchLimit = 200;

// Where the last line tested was blocked: a column (xMajor) or a row, and
// the blocked cell itself.
struct BlockHint {
    bool xMajor = true;
    int32_t major = -1;
    GridCell cell{-1, -1};
};

// Whether the line between two different path cells is free: the same
// cells CLevel::testLine looks at, so the same answer, but looked at from
// both ends in turn, the start's column, the end's, the start's next and so
// on. The cells walls block a line at lie mostly near one of its ends (the
// corridor it leaves or the one it enters), and the straightening throws
// away far more lines than it keeps, so most answers come after a few
// cells. Each column's cells are computed from its own number rather than
// carried from the column before, so a column can be looked at first: the
// one (`hint`, a column or row as the line's longer axis says) where the
// line before was blocked. Lines to neighbouring ancestors run close to each
// other and mostly meet the same wall.
//
// testLine's cells, for a line from (x0, y0) over n columns of the longer
// axis: on a diagonal the cell k steps along it, for k = 1 .. n; otherwise
// in column k the cells the line enters and leaves the column by, the
// minor positions floor(P(k - 1) / 2n) and floor(P(k) / 2n) with
// P(k) = (2 minor0 + 1) n + dMinor + 2 dMinor k, in units of 1 / (2n) cell.
bool lineFree(const uint8_t* cells, int32_t width, GridCell from, GridCell to, BlockHint& hint) {
    auto blocked = [cells, width](int32_t x, int32_t y) {
        return cells[size_t(y) * size_t(width) + size_t(x)] == CLevel::kBlocked;
    };
    const int32_t dx = to.x - from.x, dy = to.y - from.y;
    const int32_t adx = std::abs(dx), ady = std::abs(dy);
    if (adx == ady) {
        const int32_t sx = dx > 0 ? 1 : -1, sy = dy > 0 ? 1 : -1;
        auto stepBlocked = [&](int32_t k) {
            const int32_t x = from.x + sx * k, y = from.y + sy * k;
            if (!blocked(x, y)) return false;
            hint = {true, x, {x, y}};
            return true;
        };
        if (hint.xMajor) {
            const int32_t k = (hint.major - from.x) * sx;
            if (k >= 1 && k <= adx && stepBlocked(k)) return false;
        }
        for (int32_t low = 1, high = adx; low <= high; ++low, --high) {
            if (stepBlocked(low)) return false;
            if (high != low && stepBlocked(high)) return false;
        }
        return true;
    }
    const bool xMajor = adx > ady;
    const int32_t major0 = xMajor ? from.x : from.y, minor0 = xMajor ? from.y : from.x;
    const int32_t dMinor = xMajor ? dy : dx;
    const int32_t step = (xMajor ? dx : dy) > 0 ? 1 : -1;
    const int32_t n = xMajor ? adx : ady;
    const int64_t twoN = 2 * int64_t{n}, twoMinor = 2 * int64_t{dMinor};
    const int64_t first = (2 * int64_t{minor0} + 1) * n + dMinor;
    // Positions stay at or above 0: the line runs between two cells' centres.
    // The exit is the entry moved by less than one cell, so its remainder
    // tells it without a second division.
    auto columnBlocked = [&](int32_t k) {
        const int64_t at = first + twoMinor * (k - 1);
        const auto entry = static_cast<int32_t>(at / twoN);
        const int64_t rest = at - entry * twoN + twoMinor;
        const int32_t exit = entry + (rest >= twoN ? 1 : 0) - (rest < 0 ? 1 : 0);
        const int32_t major = major0 + step * k;
        int32_t minor;
        if (xMajor ? blocked(major, entry) : blocked(entry, major))
            minor = entry;
        else if (xMajor ? blocked(major, exit) : blocked(exit, major))
            minor = exit;
        else
            return false;
        hint = {xMajor, major, xMajor ? GridCell{major, minor} : GridCell{minor, major}};
        return true;
    };
    if (hint.xMajor == xMajor) {
        const int32_t k = (hint.major - major0) * step;
        if (k >= 1 && k <= n && columnBlocked(k)) return false;
    }
    for (int32_t low = 1, high = n; low <= high; ++low, --high) {
        if (columnBlocked(low)) return false;
        if (high != low && columnBlocked(high)) return false;
    }
    return true;
}

// A straight run of blocked cells (part of a wall), as an open rectangle in
// half-cell units: cell (x, y) spans 2x .. 2x + 2 and 2y .. 2y + 2, and its
// centre is (2x + 1, 2y + 1).
//
// Why a run can stand in for line tests: when the segment between the
// centres of an ancestor A and a path cell C passes through the inside of a
// blocked cell other than A, the line from A to C is blocked. In each column
// of its longer axis the segment lies between the positions the line test
// takes its two cells from, and a stretch shorter than one cell that reaches
// into a cell's inside starts or ends in that cell; in A's own column it
// stays inside A, and a diagonal passes through the insides of exactly the
// cells it tests. A segment that passes through the inside of a run passes
// through the inside of one of its cells: off a grid line it meets the cells'
// borders at single points only, and the centres lie off every grid line.
struct BlockedRun {
    int64_t x0, y0, x1, y1;
    friend bool operator==(const BlockedRun&, const BlockedRun&) = default;
};

// Whether the segment between two points (in half-cell units) passes
// through the inside of the run: it does unless one of the run's sides or
// the segment's own line separates them, touching allowed.
bool crossesRun(const BlockedRun& run, int64_t ax, int64_t ay, int64_t bx, int64_t by) {
    if (std::max(ax, bx) <= run.x0 || std::min(ax, bx) >= run.x1) return false;
    if (std::max(ay, by) <= run.y0 || std::min(ay, by) >= run.y1) return false;
    const int64_t ux = bx - ax, uy = by - ay;
    auto side = [&](int64_t x, int64_t y) { return ux * (y - ay) - uy * (x - ax); };
    const int64_t s0 = side(run.x0, run.y0), s1 = side(run.x1, run.y0);
    const int64_t s2 = side(run.x0, run.y1), s3 = side(run.x1, run.y1);
    return std::min({s0, s1, s2, s3}) < 0 && std::max({s0, s1, s2, s3}) > 0;
}

// The run through a blocked cell along its column or its row, whichever is
// longer, reaching at most kRunReach cells either way.
constexpr int32_t kRunReach = 512;

BlockedRun runThrough(const uint8_t* cells, int32_t width, int32_t height, GridCell cell) {
    auto blocked = [cells, width](int32_t x, int32_t y) {
        return cells[size_t(y) * size_t(width) + size_t(x)] == CLevel::kBlocked;
    };
    int32_t top = cell.y, bottom = cell.y, left = cell.x, right = cell.x;
    while (top > 0 && cell.y - top < kRunReach && blocked(cell.x, top - 1)) --top;
    while (bottom + 1 < height && bottom - cell.y < kRunReach && blocked(cell.x, bottom + 1)) ++bottom;
    while (left > 0 && cell.x - left < kRunReach && blocked(left - 1, cell.y)) --left;
    while (right + 1 < width && right - cell.x < kRunReach && blocked(right + 1, cell.y)) ++right;
    if (bottom - top >= right - left)
        return {2 * int64_t{cell.x}, 2 * int64_t{top}, 2 * int64_t{cell.x} + 2, 2 * int64_t{bottom} + 2};
    return {2 * int64_t{left}, 2 * int64_t{cell.y}, 2 * int64_t{right} + 2, 2 * int64_t{cell.y} + 2};
}

// The runs the straightening has met, the one that last helped first.
class RunList {
public:
    // The first run whose inside the segment from `ancestor` to `to` passes
    // through, moved to the front; null when there is none.
    const BlockedRun* shading(int64_t toX, int64_t toY, int64_t ancestorX, int64_t ancestorY) {
        for (size_t i = 0; i < count_; ++i) {
            if (!crossesRun(runs_[i], toX, toY, ancestorX, ancestorY)) continue;
            std::rotate(runs_.begin(), runs_.begin() + static_cast<ptrdiff_t>(i),
                        runs_.begin() + static_cast<ptrdiff_t>(i) + 1);
            return &runs_[0];
        }
        return nullptr;
    }
    void add(const BlockedRun& run) {
        const auto end = runs_.begin() + static_cast<ptrdiff_t>(count_);
        if (std::find(runs_.begin(), end, run) != end) return;
        count_ = std::min(count_ + 1, runs_.size());
        std::rotate(runs_.begin(), runs_.begin() + static_cast<ptrdiff_t>(count_) - 1,
                    runs_.begin() + static_cast<ptrdiff_t>(count_));
        runs_[0] = run;
    }

private:
    std::array<BlockedRun, 8> runs_{};
    size_t count_ = 0;
};

}  // namespace

void CLevel::setSearchLimit(int32_t limit) { g_searchLimit = limit; }

int32_t CLevel::getSearchLimit() { return g_searchLimit; }

const std::vector<GridCell>& CLevel::findPath(float startX, float startZ, float endX, float endZ, int32_t range) {
    std::vector<GridCell>& result = resultList();
    result.clear();
    range_ = range;
    if (cells_.empty()) return result;
    startX_ = worldToCell(startX, minX_, width_);
    startY_ = worldToCell(startZ, minZ_, height_);
    targetX_ = worldToCell(endX, minX_, width_);
    targetY_ = worldToCell(endZ, minZ_, height_);

    int32_t lastX = startX_, lastY = startY_;
    if (testLine(startX_, startY_, targetX_, targetY_, &lastX, &lastY)) {
        result.push_back({targetX_, targetY_});
        return result;
    }
    if (range != 0) {
        const int32_t r = std::abs(range);
        for (int32_t dy = -r; dy <= r; ++dy) {
            for (int32_t dx = -r; dx <= r; ++dx) {
                if (dx == 0 && dy == 0) continue;
                const int32_t x = targetX_ + dx, y = targetY_ + dy;
                // The line test clamps its own copy of the end; a ring cell
                // off the grid would be returned as it is and walked to.
                if (!onGrid(x, y)) continue;
                if (testLine(startX_, startY_, x, y, nullptr, nullptr)) {
                    result.push_back({x, y});
                    return result;
                }
            }
        }
    }
    const int64_t limit = g_searchLimit;
    if (std::llabs(int64_t{startX_} - targetX_) > limit || std::llabs(int64_t{targetY_} - startY_) > limit) {
        result.push_back({lastX, lastY});
        return result;
    }
    if (search()) buildPath(result);
    if (result.empty()) result.push_back({lastX, lastY});
    found_ = kNone;
    return result;
}

bool CLevel::search() {
    // The start's distance is at most twice the limit, and no distance on
    // the grid exceeds width + height.
    const int64_t maxDistance = std::min<int64_t>(int64_t{std::max(g_searchLimit, 0)} * 2, int64_t{width_} + height_);
    if (open_.size() < static_cast<size_t>(maxDistance) + 1) open_.resize(static_cast<size_t>(maxDistance) + 1);
    for (OpenQueue& queue : open_) {
        queue.cells.clear();
        queue.head = 0;
    }
    const size_t cellCount = static_cast<size_t>(width_) * height_;
    if (marksWidth_ != width_ || marksHeight_ != height_) {
        searchMarks_.assign(cellCount, 0);
        marksWidth_ = width_;
        marksHeight_ = height_;
        searchBase_ = 0;
        searchTaken_ = 0;
    }
    // A new base above every mark of the last search makes every node
    // untouched without visiting them all; the marks start again from 0
    // before this one could run past the largest mark.
    if (uint64_t{searchBase_} + searchTaken_ + 2 + cellCount + 1 > UINT32_MAX) {
        std::fill(searchMarks_.begin(), searchMarks_.end(), 0u);
        searchBase_ = 0;
        searchTaken_ = 0;
    }
    searchBase_ += searchTaken_ + 2;
    found_ = kNone;

    const uint32_t base = searchBase_;
    uint32_t* const marks = searchMarks_.data();
    const uint8_t* const cells = cells_.data();
    OpenQueue* const open = open_.data();
    const int32_t w = width_, h = height_, tx = targetX_, ty = targetY_, limit = g_searchLimit, range = range_;
    size_t lowest = static_cast<size_t>(std::abs(startX_ - tx) + std::abs(startY_ - ty));  // no queue below is filled
    size_t openCount = 1;
    uint32_t taken = 0;
    marks[index(startX_, startY_)] = base;
    open[lowest].cells.push_back({startX_, startY_});
    // The parent of a node is the last neighbour taken while it was open (a
    // taken node opens its untouched neighbours and becomes the parent of
    // those already open), so expanding needs nothing for open neighbours.
    auto expand = [&](int32_t x, int32_t y, int32_t at, bool edge) __attribute__((always_inline)) {
        if (edge && !(x >= 0 && y >= 0 && x < w && y < h)) return false;
        if (marks[at] >= base) return false;  // open or closed
        if (cells[at] == kBlocked) return false;
        const int32_t ax = std::abs(x - tx), ay = std::abs(y - ty);
        const int32_t distance = ax + ay;
        if (distance > limit) return false;
        marks[at] = base;
        open[distance].cells.push_back({x, y});
        lowest = std::min(lowest, static_cast<size_t>(distance));
        ++openCount;
        if (ax <= range && ay <= range) {
            found_ = at;
            return true;
        }
        return false;
    };
    while (openCount != 0) {
        while (open[lowest].head == open[lowest].cells.size()) ++lowest;
        OpenQueue& queue = open[lowest];
        const OpenCell cell = queue.cells[queue.head];
        const int32_t px = cell.x, py = cell.y, p = py * w + px;
        marks[p] = base + 1 + taken;
        // Two copies of the eight expansions: only a node on the grid's
        // border needs its neighbours checked against the grid.
        bool found;
        if (px != 0 && py != 0 && px + 1 != w && py + 1 != h) {
            found = expand(px - 1, py - 1, p - w - 1, false) || expand(px, py - 1, p - w, false) ||
                    expand(px + 1, py - 1, p - w + 1, false) || expand(px - 1, py, p - 1, false) ||
                    expand(px + 1, py, p + 1, false) || expand(px - 1, py + 1, p + w - 1, false) ||
                    expand(px, py + 1, p + w, false) || expand(px + 1, py + 1, p + w + 1, false);
        } else {
            found = expand(px - 1, py - 1, p - w - 1, true) || expand(px, py - 1, p - w, true) ||
                    expand(px + 1, py - 1, p - w + 1, true) || expand(px - 1, py, p - 1, true) ||
                    expand(px + 1, py, p + 1, true) || expand(px - 1, py + 1, p + w - 1, true) ||
                    expand(px, py + 1, p + w, true) || expand(px + 1, py + 1, p + w + 1, true);
        }
        if (found) {
            searchTaken_ = taken + 1;
            return true;
        }
        ++taken;
        ++queue.head;
        --openCount;
    }
    searchTaken_ = taken;
    return false;
}

// Replaces the cell by its parent: of its neighbours taken from the open
// set before it was (all of them taken, for a node still open), the one
// taken last. False for the start, which has none.
bool CLevel::searchParent(GridCell& cell) const {
    const uint32_t base = searchBase_;
    const size_t node = index(cell.x, cell.y);
    const uint32_t own = searchMarks_[node];
    const uint32_t before = own == base ? UINT32_MAX : own;
    GridCell parent = cell;
    uint32_t latest = base;
    for (int32_t dy = -1; dy <= 1; ++dy) {
        for (int32_t dx = -1; dx <= 1; ++dx) {
            const int32_t x = cell.x + dx, y = cell.y + dy;
            if ((dx == 0 && dy == 0) || !onGrid(x, y)) continue;
            const uint32_t mark = searchMarks_[index(x, y)];
            if (mark > latest && mark < before) {
                latest = mark;
                parent = {x, y};
            }
        }
    }
    if (latest == base) return false;
    cell = parent;
    return true;
}

void CLevel::buildPath(std::vector<GridCell>& result) {
    // Waypoints from the found node back towards the start: from each one,
    // the ancestor nearest the start that it can see becomes the next. The
    // ancestors are listed once, the found node first and the start last:
    // a waypoint's ancestors are the entries after it.
    chain_.clear();
    GridCell ancestor{found_ % width_, found_ / width_};
    do {
        chain_.push_back(ancestor);
    } while (searchParent(ancestor));
    const size_t last = chain_.size() - 1;
    result.push_back(chain_[0]);
    size_t current = 0;
    BlockHint hint;
    RunList runs;
    while (current < last) {
        const GridCell to = chain_[current];
        const int64_t toX = 2 * int64_t{to.x} + 1, toY = 2 * int64_t{to.y} + 1;
        size_t seen = 0;
        int32_t reach = 1;
        for (size_t j = last; j > current;) {
            const GridCell from = chain_[j];
            // A run shading an ancestor blocks its line without a test. The
            // start is always tested: it may be blocked and lie in a run.
            const BlockedRun* shade =
                j == last ? nullptr : runs.shading(toX, toY, 2 * int64_t{from.x} + 1, 2 * int64_t{from.y} + 1);
            if (shade == nullptr) {
                if (lineFree(cells_.data(), width_, from, to, hint)) {
                    seen = j;
                    break;
                }
                runs.add(runThrough(cells_.data(), width_, height_, hint.cell));
                --j;
                continue;
            }
            // The points whose segment to `to` passes through a run form a
            // convex region, so when the corners of the square of cells
            // within r of this ancestor lie in it, so do all of them; the
            // next r ancestors are among them, each a step from the one
            // before.
            auto inShade = [&](int64_t x, int64_t y) { return crossesRun(*shade, toX, toY, 2 * x + 1, 2 * y + 1); };
            int64_t r = std::min<int64_t>(2 * int64_t{reach}, static_cast<int64_t>(j - current - 1));
            for (; r > 0; r /= 2) {
                const int64_t x0 = int64_t{from.x} - r, x1 = int64_t{from.x} + r;
                const int64_t y0 = int64_t{from.y} - r, y1 = int64_t{from.y} + r;
                if (inShade(x0, y0) && inShade(x1, y0) && inShade(x0, y1) && inShade(x1, y1)) break;
            }
            reach = static_cast<int32_t>(std::max<int64_t>(r, 1));
            j -= static_cast<size_t>(r) + 1;
        }
        if (seen == 0 || seen == last) break;  // none, or the start itself
        result.push_back(chain_[seen]);
        current = seen;
    }
    std::reverse(result.begin(), result.end());
}

bool CLevel::isBlocked(int32_t cellX, int32_t cellY) const {
    if (overlay_ && overlay_->test(cellX, cellY)) return true;
    return isBlockedCell(cellX, cellY);
}

bool CLevel::findFreeNeighbour(int32_t cellX, int32_t cellY, int32_t& outX, int32_t& outY) const {
    static constexpr int32_t kOffsets[8][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
    for (const auto& offset : kOffsets) {
        const int32_t x = cellX + offset[0], y = cellY + offset[1];
        if (!isBlocked(x, y)) {
            outX = x;
            outY = y;
            return true;
        }
    }
    outX = cellX;
    outY = cellY;
    return false;
}

bool CLevel::getLineCells(int32_t x0, int32_t y0, int32_t x1, int32_t y1, std::vector<GridCell>& list) const {
    if (x0 == x1 && y0 == y1) {
        list.push_back({x0, y0});
        return false;
    }
    const int32_t dx = x1 - x0, dy = y1 - y0;
    const bool xMajor = std::abs(dx) > std::abs(dy);
    const int32_t major0 = xMajor ? x0 : y0, minor0 = xMajor ? y0 : x0;
    const int32_t dMajor = xMajor ? dx : dy, dMinor = xMajor ? dy : dx;
    const int32_t step = dMajor > 0 ? 1 : -1;
    for (int32_t k = 0; k <= std::abs(dMajor); ++k) {
        // v = minor0 + dMinor * k / n exactly, truncated towards zero, so
        // the last cell is the end.
        const int64_t n = std::abs(dMajor);
        const auto minor = static_cast<int32_t>((int64_t{minor0} * n + int64_t{dMinor} * k) / n);
        const int32_t major = major0 + step * k;
        list.push_back(xMajor ? GridCell{major, minor} : GridCell{minor, major});
    }
    return true;
}
