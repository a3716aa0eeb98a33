// The path search of CLevel: straight line, ring around the target, then a
// greedy best-first search bounded by a distance limit, straightened by
// line-of-sight tests.
#include <algorithm>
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

// Where the last line tested was blocked: a column (xMajor) or a row.
struct BlockHint {
    bool xMajor = true;
    int32_t major = -1;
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
            if (!blocked(from.x + sx * k, from.y + sy * k)) return false;
            hint = {true, from.x + sx * k};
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
    const int64_t twoN = 2 * int64_t{n}, first = (2 * int64_t{minor0} + 1) * n + dMinor;
    // Positions stay at or above 0: the line runs between two cells' centres.
    auto columnBlocked = [&](int32_t k) {
        const auto entry = static_cast<int32_t>((first + 2 * int64_t{dMinor} * (k - 1)) / twoN);
        const auto exit = static_cast<int32_t>((first + 2 * int64_t{dMinor} * k) / twoN);
        const int32_t major = major0 + step * k;
        if (!(xMajor ? blocked(major, entry) || blocked(major, exit) : blocked(entry, major) || blocked(exit, major)))
            return false;
        hint = {xMajor, major};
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
    open_.reset(static_cast<size_t>(maxDistance));
    if (nodesWidth_ != width_ || nodesHeight_ != height_) {
        nodes_.assign(static_cast<size_t>(width_) * height_, SearchNode{});
        nodesWidth_ = width_;
        nodesHeight_ = height_;
        searchStamp_ = 0;
    }
    // A new stamp makes every node untouched without visiting them all.
    if (++searchStamp_ >= (1u << 30)) {
        for (SearchNode& node : nodes_) node.mark = 0;
        searchStamp_ = 1;
    }
    found_ = kNone;
    const int32_t start = static_cast<int32_t>(index(startX_, startY_));
    nodes_[start].parent = kNone;
    nodes_[start].distance = std::abs(startX_ - targetX_) + std::abs(startY_ - targetY_);
    nodes_[start].mark = searchStamp_ * 4 + 1;
    open_.insert(nodes_, start);
    while (open_.count != 0) {
        const int32_t p = open_.first();
        const int32_t px = p % width_, py = p / width_;
        if (expand(px - 1, py - 1, p) || expand(px, py - 1, p) || expand(px + 1, py - 1, p) ||
            expand(px - 1, py, p) || expand(px + 1, py, p) || expand(px - 1, py + 1, p) ||
            expand(px, py + 1, p) || expand(px + 1, py + 1, p))
            return true;
        nodes_[p].mark = searchStamp_ * 4 + 2;
        open_.removeHead(nodes_, p);
    }
    return false;
}

// Inlined into the search loop: it runs eight times per opened node.
inline bool CLevel::expand(int32_t x, int32_t y, int32_t parent) {
    if (!onGrid(x, y)) return false;
    const int32_t at = static_cast<int32_t>(index(x, y));
    SearchNode& node = nodes_[at];
    if (node.mark >> 2 == searchStamp_) {
        if ((node.mark & 3) == 1) node.parent = parent;  // open: only the parent changes
        return false;                                    // open or closed
    }
    if (cellBlocked(x, y)) return false;
    node.distance = std::abs(x - targetX_) + std::abs(y - targetY_);
    if (node.distance > g_searchLimit) return false;
    node.parent = parent;
    node.mark = searchStamp_ * 4 + 1;
    open_.insert(nodes_, at);
    if (std::abs(x - targetX_) <= range_ && std::abs(y - targetY_) <= range_) {
        found_ = at;
        return true;
    }
    return false;
}

void CLevel::buildPath(std::vector<GridCell>& result) {
    // Waypoints from the found node back towards the start: from each one,
    // the ancestor nearest the start that it can see becomes the next. The
    // ancestors are listed once, the found node first and the start last:
    // a waypoint's ancestors are the entries after it.
    auto cellOf = [this](int32_t node) { return GridCell{node % width_, node / width_}; };
    chain_.clear();
    for (int32_t a = found_; a != kNone; a = nodes_[a].parent) chain_.push_back(a);
    const size_t last = chain_.size() - 1;
    std::vector<GridCell> reversed{cellOf(found_)};
    size_t current = 0;
    BlockHint hint;
    while (current < last) {
        const GridCell to = cellOf(chain_[current]);
        size_t seen = 0;
        for (size_t j = last; j > current; --j) {
            const GridCell from = cellOf(chain_[j]);
            if (lineFree(cells_.data(), width_, from, to, hint)) {
                seen = j;
                break;
            }
        }
        if (seen == 0 || seen == last) break;  // none, or the start itself
        reversed.push_back(cellOf(chain_[seen]));
        current = seen;
    }
    result.assign(reversed.rbegin(), reversed.rend());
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
