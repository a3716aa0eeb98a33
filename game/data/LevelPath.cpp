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
    // the ancestor nearest the start that it can see becomes the next.
    auto cellOf = [this](int32_t node) { return GridCell{node % width_, node / width_}; };
    std::vector<GridCell> reversed{cellOf(found_)};
    int32_t current = found_;
    while (nodes_[current].parent != kNone) {
        chain_.clear();
        for (int32_t a = nodes_[current].parent; a != kNone; a = nodes_[a].parent) chain_.push_back(a);
        const GridCell to = cellOf(current);
        int32_t seen = kNone;
        for (auto it = chain_.rbegin(); it != chain_.rend(); ++it) {
            const GridCell from = cellOf(*it);
            if (testLine(from.x, from.y, to.x, to.y, nullptr, nullptr)) {
                seen = *it;
                break;
            }
        }
        if (seen == kNone || nodes_[seen].parent == kNone) break;  // none, or the start itself
        reversed.push_back(cellOf(seen));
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
