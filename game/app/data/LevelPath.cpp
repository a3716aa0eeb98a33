// The path search of CLevel: straight line, ring around the target, then a
// greedy best-first search bounded by a distance limit, straightened by
// line-of-sight tests.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "game/app/data/Level.h"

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
    found_ = nullptr;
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
    if (++searchStamp_ == 0) {
        for (SearchNode& node : nodes_) node.stamp = 0;
        searchStamp_ = 1;
    }
    found_ = nullptr;
    SearchNode* start = &nodes_[index(startX_, startY_)];
    start->x = startX_;
    start->y = startY_;
    start->parent = nullptr;
    start->distance = std::abs(startX_ - targetX_) + std::abs(startY_ - targetY_);
    start->state = 1;
    start->stamp = searchStamp_;
    open_.insert(start);
    while (open_.count != 0) {
        SearchNode* p = open_.first();
        for (int32_t dy = -1; dy <= 1; ++dy) {
            for (int32_t dx = -1; dx <= 1; ++dx) {
                if (dx == 0 && dy == 0) continue;
                if (expand(p->x + dx, p->y + dy, p)) return true;
            }
        }
        p->state = 2;
        open_.removeHead(p);
    }
    return false;
}

bool CLevel::expand(int32_t x, int32_t y, SearchNode* parent) {
    if (!onGrid(x, y)) return false;
    SearchNode& node = nodes_[index(x, y)];
    const bool touched = node.stamp == searchStamp_;
    if (touched && node.state == 2) return false;
    if (touched && node.state == 1) {
        node.parent = parent;
        return false;
    }
    if (cellBlocked(x, y)) return false;
    node.x = x;
    node.y = y;
    node.distance = std::abs(x - targetX_) + std::abs(y - targetY_);
    if (node.distance > g_searchLimit) return false;
    node.stamp = searchStamp_;
    node.parent = parent;
    node.state = 1;
    open_.insert(&node);
    if (std::abs(x - targetX_) <= range_ && std::abs(y - targetY_) <= range_) {
        found_ = &node;
        return true;
    }
    return false;
}

void CLevel::buildPath(std::vector<GridCell>& result) {
    // Waypoints from the found node back towards the start: from each one,
    // the ancestor nearest the start that it can see becomes the next.
    std::vector<GridCell> reversed{{found_->x, found_->y}};
    SearchNode* current = found_;
    while (current->parent) {
        chain_.clear();
        for (SearchNode* a = current->parent; a; a = a->parent) chain_.push_back(a);
        SearchNode* seen = nullptr;
        for (auto it = chain_.rbegin(); it != chain_.rend(); ++it) {
            if (testLine((*it)->x, (*it)->y, current->x, current->y, nullptr, nullptr)) {
                seen = *it;
                break;
            }
        }
        if (!seen || !seen->parent) break;  // none, or the start itself
        reversed.push_back({seen->x, seen->y});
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
        // Exact from the integer deltas, so the last cell is the end.
        const int32_t minor = static_cast<int32_t>(minor0 + static_cast<double>(dMinor) * k / std::abs(dMajor));
        const int32_t major = major0 + step * k;
        list.push_back(xMajor ? GridCell{major, minor} : GridCell{minor, major});
    }
    return true;
}
