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
// the segment's own line separates them, touching allowed. Which side of
// the segment's line a point lies on is linear in the point, so over the
// run's corners it is least and greatest at the corners its two steps
// along the sides lead to.
bool crossesRun(const BlockedRun& run, int64_t ax, int64_t ay, int64_t bx, int64_t by) {
    if (std::max(ax, bx) <= run.x0 || std::min(ax, bx) >= run.x1) return false;
    if (std::max(ay, by) <= run.y0 || std::min(ay, by) >= run.y1) return false;
    const int64_t ux = bx - ax, uy = by - ay;
    const int64_t corner = ux * (run.y0 - ay) - uy * (run.x0 - ax);  // at (x0, y0)
    const int64_t alongX = -uy * (run.x1 - run.x0), alongY = ux * (run.y1 - run.y0);
    return corner + std::min<int64_t>(alongX, 0) + std::min<int64_t>(alongY, 0) < 0 &&
           corner + std::max<int64_t>(alongX, 0) + std::max<int64_t>(alongY, 0) > 0;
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
    // The start is opened whatever its cell holds; a blocked one gets its
    // mark back for the next search.
    if (cellBlocked(startX_, startY_)) markCell(startX_, startY_);
    if (result.empty()) result.push_back({lastX, lastY});
    found_ = kNone;
    return result;
}

bool CLevel::search() {
    // The start's distance is at most twice the limit, and no distance on
    // the grid exceeds width + height.
    const auto maxDistance =
        static_cast<int32_t>(std::min<int64_t>(int64_t{std::max(g_searchLimit, 0)} * 2, int64_t{width_} + height_));
    const int32_t w = width_, h = height_, tx = targetX_, ty = targetY_;
    const size_t cellCount = static_cast<size_t>(w) * h;

    // The queue of distance d gets as many places as the cells at d from the
    // target, for d within the limit; past it only the start's queue gets
    // one. colsWithin(a): the columns at most a from the target's; its row
    // has one cell at distance 0, each row b away either side of it one
    // cell per column at d - b.
    if (open_.size() < static_cast<size_t>(maxDistance) + 2) open_.resize(static_cast<size_t>(maxDistance) + 2);
    {
        const int32_t nearColumns = std::min(tx, w - 1 - tx), farColumns = std::max(tx, w - 1 - tx);
        const int32_t nearRows = std::min(ty, h - 1 - ty), farRows = std::max(ty, h - 1 - ty);
        auto colsWithin = [=](int32_t a) -> int64_t {
            if (a < 0) return 0;
            if (a <= nearColumns) return 1 + 2 * int64_t{a};
            if (a <= farColumns) return 1 + int64_t{nearColumns} + a;
            return w;
        };
        const int64_t startDistance = std::abs(startX_ - tx) + std::abs(startY_ - ty);
        auto places = [&](int32_t d) -> size_t {
            if (d > g_searchLimit) return d == startDistance ? 1 : 0;
            // Rows 1 .. nearRows away lie on both sides, the rest on one.
            return static_cast<size_t>(colsWithin(d) - colsWithin(d - 1) +
                                       2 * (colsWithin(d - 1) - colsWithin(d - 1 - nearRows)) +
                                       colsWithin(d - 1 - nearRows) - colsWithin(d - 1 - farRows));
        };
        size_t total = 0;
        for (int32_t d = 0; d <= maxDistance; ++d) total += places(d);
        if (openCellsSize_ < total) {
            openCells_ = std::make_unique_for_overwrite<OpenCell[]>(total);
            openCellsSize_ = total;
        }
        OpenCell* at = openCells_.get();
        for (int32_t d = 0; d <= maxDistance; ++d) {
            open_[static_cast<size_t>(d)] = {at, at};
            at += places(d);
        }
        // Past the last distance a queue that is never empty ends the scan
        // for the lowest filled one; its cells are never read.
        static OpenCell pastTheEnd;
        open_[static_cast<size_t>(maxDistance) + 1] = {&pastTheEnd, &pastTheEnd + 1};
    }

    const int32_t pitch = w + 2;  // marks per row, frame included
    if (marksWidth_ != w || marksHeight_ != h) {
        searchMarks_.assign(static_cast<size_t>(pitch) * (h + 2), UINT32_MAX);
        marksWidth_ = w;
        marksHeight_ = h;
        searchBase_ = UINT32_MAX;  // all cells marked below
    }
    // A new base above every mark of the last search makes every node
    // untouched without visiting them all; the marks start again from 0
    // before this one could run past the largest mark (the frame's).
    if (uint64_t{searchBase_} + searchTaken_ + 2 + cellCount + 1 >= UINT32_MAX) {
        markAllCells();
        searchBase_ = 0;
        searchTaken_ = 0;
    }
    searchBase_ += searchTaken_ + 2;
    found_ = kNone;

    const uint32_t base = searchBase_;
    // Marks addressed from the target: a node (x, y) relative to it sits at
    // y * pitch + x.
    uint32_t* const targetMark = searchMarks_.data() + static_cast<ptrdiff_t>(ty + 1) * pitch + (tx + 1);
    OpenQueue* const open = open_.data();
    const int32_t limit = g_searchLimit, range = range_;
    // A node within the range lies at most twice the range from the target.
    const auto rangeDistance = static_cast<int32_t>(std::clamp<int64_t>(2 * int64_t{range}, -1, INT32_MAX));
    const int32_t startX = startX_ - tx, startY = startY_ - ty;
    auto lowest = static_cast<uint32_t>(std::abs(startX) + std::abs(startY));  // no queue below is filled
    const auto end = static_cast<uint32_t>(maxDistance) + 1;
    uint32_t nextMark = base + 1;  // the mark of the next node taken
    targetMark[startY * pitch + startX] = base;
    *open[lowest].tail++ = {startX, startY};
    for (;;) {
        while (open[lowest].head == open[lowest].tail) ++lowest;
        if (lowest == end) break;
        OpenQueue& queue = open[lowest];
        const OpenCell cell = *queue.head;
        const int32_t px = cell.x, py = cell.y;
        uint32_t* const mark = targetMark + (py * pitch + px);
        *mark = nextMark;
        uint32_t* const markAbove = mark - pitch;
        uint32_t* const markBelow = mark + pitch;
        // The parent of a node is the last neighbour taken while it was open
        // (a taken node opens its untouched neighbours and becomes the parent
        // of those already open), so expanding needs nothing for open
        // neighbours. The marks of the frame and of blocked cells keep those
        // out.
        auto expand = [&](uint32_t* at, int32_t dx, int32_t dy) __attribute__((always_inline)) {
            if (*at >= base) return false;  // open, closed, blocked or off the grid
            const int32_t x = px + dx, y = py + dy;
            const int32_t ax = std::abs(x), ay = std::abs(y);
            const int32_t distance = ax + ay;
            if (distance > limit) return false;
            *at = base;
            OpenQueue& into = open[distance];
            *into.tail++ = {x, y};
            lowest = std::min(lowest, static_cast<uint32_t>(distance));
            if (distance <= rangeDistance && std::max(ax, ay) <= range) {
                found_ = static_cast<int32_t>((ty + y) * w + (tx + x));
                return true;
            }
            return false;
        };
        if (expand(markAbove - 1, -1, -1) || expand(markAbove, 0, -1) || expand(markAbove + 1, 1, -1) ||
            expand(mark - 1, -1, 0) || expand(mark + 1, 1, 0) || expand(markBelow - 1, -1, 1) ||
            expand(markBelow, 0, 1) || expand(markBelow + 1, 1, 1)) {
            searchTaken_ = nextMark - base;
            return true;
        }
        ++nextMark;
        ++queue.head;
    }
    searchTaken_ = nextMark - base - 1;
    return false;
}

void CLevel::markAllCells() {
    for (int32_t y = 0; y < height_; ++y)
        for (int32_t x = 0; x < width_; ++x) markCell(x, y);
}

// Replaces the cell by its parent: of its neighbours taken from the open
// set before it was (all of them taken, for a node still open), the one
// taken last. False for the start, which has none.
bool CLevel::searchParent(GridCell& cell) const {
    const uint32_t base = searchBase_;
    const ptrdiff_t pitch = width_ + 2;
    const uint32_t* const at = searchMarks_.data() + (cell.y + 1) * pitch + (cell.x + 1);
    const uint32_t own = *at;
    const uint32_t before = own == base ? UINT32_MAX : own;  // the frame's marks never lie below it
    GridCell parent = cell;
    uint32_t latest = base;
    for (int32_t dy = -1; dy <= 1; ++dy) {
        for (int32_t dx = -1; dx <= 1; ++dx) {
            const uint32_t mark = at[dy * pitch + dx];
            if (mark > latest && mark < before) {
                latest = mark;
                parent = {cell.x + dx, cell.y + dy};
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
    // straightAhead_[j]: how many of the entries before j go on in a
    // straight line from it, each a step as long as the one before.
    straightAhead_.resize(chain_.size());
    straightAhead_[0] = 0;
    for (size_t j = 1; j <= last; ++j) {
        const bool same = j >= 2 && chain_[j - 1].x - chain_[j].x == chain_[j - 2].x - chain_[j - 1].x &&
                          chain_[j - 1].y - chain_[j].y == chain_[j - 2].y - chain_[j - 1].y;
        straightAhead_[j] = same ? straightAhead_[j - 1] + 1 : 1;
    }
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
            // The cells of a straight stretch lie on the segment between its
            // ends: with both ends in the shade, the whole stretch is. Paths
            // along a wall seen from near its end run in a thin shade, where
            // only small squares fit.
            size_t k = std::min<size_t>(straightAhead_[j], j - current - 1);
            for (; k >= 2; k /= 2)
                if (inShade(chain_[j - k].x, chain_[j - k].y)) break;
            if (k >= 2) {
                j -= k + 1;
                continue;
            }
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
