#pragma once
// CLevel: the walkable grid of one map. A raster of half-unit cells over the
// map's rectangle (one byte per cell: 1 blocked, any other value the ground
// kind), the heights of the cell corners from which the ground height
// anywhere is interpolated, and a second byte layer assigning cells to
// numbered regions with one stored record per region. Stored in ".lvl"
// files. The path search over the same grid keeps its working state here.
//
// Cell (x, y) covers world x from minX + 0.5x to minX + 0.5(x + 1) and world
// z from minZ + 0.5y to minZ + 0.5(y + 1); columns run along world x, rows
// along world z. Main thread only.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "game/data/PackedField.h"
#include "kernel/math/BaseMatrix.h"

namespace vexel::math {
struct LineSegment;
}

// One region's record as a version 1.5 file holds it. The client stores,
// copies and writes these but reads none of their fields.
struct LevelRegion {
    uint8_t id;  // the slot the record belongs to
    PackedField<uint16_t> groupA[6];
    PackedField<uint16_t> groupB[6];
    PackedField<uint32_t> groupC[6];
    PackedField<uint32_t> groupD[6];
    PackedField<uint16_t> groupE[6];
    uint8_t groupF[6];
    PackedField<uint32_t> groupG[6];
    PackedField<uint32_t> groupH[6];
    PackedField<uint32_t> trailing;
};
static_assert(sizeof(LevelRegion) == 143);
static_assert(offsetof(LevelRegion, groupA) == 1 && offsetof(LevelRegion, groupB) == 13 &&
              offsetof(LevelRegion, groupC) == 25 && offsetof(LevelRegion, groupD) == 49 &&
              offsetof(LevelRegion, groupE) == 73 && offsetof(LevelRegion, groupF) == 85 &&
              offsetof(LevelRegion, groupG) == 91 && offsetof(LevelRegion, groupH) == 115 &&
              offsetof(LevelRegion, trailing) == 139);

// A grid cell as the path search returns it.
struct GridCell {
    int32_t x = 0;
    int32_t y = 0;
    friend bool operator==(const GridCell&, const GridCell&) = default;
};

// An optional bit per cell (1 = blocked) laid over a level's cells; only
// CLevel::isBlocked consults it. A cell outside the grid tests as blocked.
class BlockBitGrid {
public:
    // Rows of width bits, all 0; nothing changes when the size is the same.
    void resize(int32_t width, int32_t height);
    void clearAll();
    // Sets the cells x0..x1, y0..y1 (inclusive, each limited to the grid).
    void setRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1, bool blocked);
    bool test(int32_t x, int32_t y) const;

private:
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t rowWords_ = 0;
    std::vector<uint32_t> bits_;
};

class CLevel {
public:
    using vec3 = vexel::math::vec3;
    static constexpr uint8_t kBlocked = 1;
    static constexpr int32_t kMaxRegions = 255;  // the file's region count is one byte

    CLevel();
    ~CLevel();
    CLevel(const CLevel&) = delete;
    CLevel& operator=(const CLevel&) = delete;

    // Loads a ".lvl" file through the kernel's file API. mode: 0 keeps
    // everything and builds the box tree of pick; 1 everything but the tree;
    // 2 skips the corner heights and keeps regions only when the file has
    // some; any other value keeps only the cells. Returns 0 after a known
    // version, -1 for a wrong magic, -3 when the file cannot be opened, and
    // 1 for another version (the level then has the header's size, all
    // cells free and flat). A file whose bytes after the header cannot hold
    // the cells its bounds declare (one byte a cell, eight in version 1.1)
    // is refused with an Error line naming it: -2, the level empty. A file
    // that holds its cells but is cut later loads with zeros where its
    // bytes are missing.
    int32_t load(const char* path, int32_t mode);
    // The same from bytes in memory (the path only names them in log lines).
    int32_t loadFromMemory(const uint8_t* data, size_t size, int32_t mode, const char* path);
    // Writes version 1.5. False with an Error line when the file cannot be
    // written or more than 255 regions are stored.
    bool save(const char* path) const;

    // Resizes to the rectangle: all cells, region cells and heights 0. True
    // at once when the bounds are unchanged; false (and no new layers) when
    // the size comes out below one cell, or too large to hold.
    bool setBounds(float minX, float minZ, float maxX, float maxZ);
    // Back to the empty level; the mode stays.
    void clear();
    // The flat 100 x 100 level of every battle, all cells 5.
    void makeDefault();

    int32_t getMode() const { return mode_; }
    int32_t getGridWidth() const { return width_; }
    int32_t getGridHeight() const { return height_; }
    float getMinX() const { return minX_; }
    float getMinZ() const { return minZ_; }
    float getMaxX() const { return maxX_; }
    float getMaxZ() const { return maxZ_; }

    // The cell of a world point, clamped to the grid; false when the point
    // lies off the grid.
    bool World2Grid(float x, float z, int32_t& cellX, int32_t& cellY) const;
    // A cell's centre and the mean of its corner heights; false with an
    // Error line and zeros off the grid.
    bool MapGrid2World(int32_t cellX, int32_t cellY, float& x, float& y, float& z) const;
    bool getHeight(float x, float z, float& y) const;
    // getHeight at the cell's lower corner; false off the grid.
    bool getCellHeight(int32_t cellX, int32_t cellY, float& y) const;

    // No range check: the caller keeps the cell on the grid.
    uint8_t getCell(int32_t cellX, int32_t cellY) const { return cells_[index(cellX, cellY)]; }
    void setCell(int32_t cellX, int32_t cellY, uint8_t value) {
        cells_[index(cellX, cellY)] = value;
        if (marksWidth_ == width_ && marksHeight_ == height_) markCell(cellX, cellY);
    }

    bool getCorner(int32_t column, int32_t row, vec3& point) const;
    // Ignored off the corner grid.
    void setCornerHeight(int32_t column, int32_t row, float y);

    const LevelRegion* getRegion(uint8_t id) const { return regions_[id].get(); }
    void setRegion(uint8_t id, const LevelRegion& record);
    void deleteRegion(uint8_t id);
    void renameRegion(uint8_t from, uint8_t to);
    uint8_t getRegionCell(int32_t cellX, int32_t cellY) const;
    void setRegionCell(int32_t cellX, int32_t cellY, uint8_t id);

    // True when the straight line between two cells (clamped to the grid)
    // crosses no blocked cell. The start is never tested. On a blocked cell
    // the outputs receive the last free cell before it; otherwise the end.
    bool testLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t* lastX, int32_t* lastY) const;
    // Shortens a line to the last free cell before the first blocked one and
    // to 16 cells along its major axis.
    void clipLine(int32_t x0, int32_t y0, int32_t& x1, int32_t& y1) const;
    // The length limit of clipLine alone.
    void clipLineLength(int32_t x0, int32_t y0, int32_t& x1, int32_t& y1) const;

    // Nearest intersection of a ray (start, direction) with the ground;
    // mode 0 only. A cell's triangles have upward normals ((b - a) x (c - a)
    // in the cell's corner order); backFacing false keeps the triangles whose
    // normal does not point against the ray, true those whose normal does
    // not point along it, so a ray from above hits the ground with true.
    bool pick(const vexel::math::LineSegment& ray, vec3& point, bool backFacing);

    // --- path search ---
    // The cells to walk through from one world point towards another, the
    // start excluded. The list is shared by every level and valid until the
    // next call. range: how close, in cells along each axis, the walk must
    // come to the target.
    const std::vector<GridCell>& findPath(float startX, float startZ, float endX, float endZ, int32_t range);
    // The bound on the cell distance between start and target along each
    // axis and on the distance of every cell the search opens; shared by
    // every level, 200 at first.
    static void setSearchLimit(int32_t limit);
    static int32_t getSearchLimit();

    // Blocked by the overlay, off the grid, or a blocked cell.
    bool isBlocked(int32_t cellX, int32_t cellY) const;
    // The first free of the eight neighbours in the order of the direction
    // codes 0 to 7: (x+1, y), (x+1, y+1), (x, y+1), ... (x+1, y-1); false and
    // the cell itself when all are blocked.
    bool findFreeNeighbour(int32_t cellX, int32_t cellY, int32_t& outX, int32_t& outY) const;
    // Appends every cell of the line (no test, no clamp). False when start
    // and end are one cell (appended once).
    bool getLineCells(int32_t x0, int32_t y0, int32_t x1, int32_t y1, std::vector<GridCell>& list) const;

    // Attaches an overlay that the caller keeps alive (null detaches).
    void setBlockOverlay(const BlockBitGrid* overlay) { overlay_ = overlay; }

private:
    struct BoxNode;
    static constexpr int32_t kNone = -1;

    // The open set ordered by distance, equal distances in insertion order:
    // one queue of cells per distance, each a slice of one buffer with a
    // place for every cell of the grid at that distance from the target (a
    // cell enters the open set at most once a search, and beyond the limit
    // only the start does). Cells are held relative to the target.
    struct OpenCell {
        int32_t x;
        int32_t y;
    };
    struct OpenQueue {
        OpenCell* head;  // cells before it have been taken
        OpenCell* tail;
    };

    size_t index(int32_t x, int32_t y) const { return static_cast<size_t>(y) * width_ + x; }
    size_t cornerIndex(int32_t column, int32_t row) const { return static_cast<size_t>(row) * (width_ + 1) + column; }
    bool onGrid(int32_t x, int32_t y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
    bool cellBlocked(int32_t x, int32_t y) const { return cells_[index(x, y)] == kBlocked; }
    // A blocked cell or one off the grid (the overlay is not consulted).
    bool isBlockedCell(int32_t x, int32_t y) const;
    int32_t clampColumn(int32_t x) const;
    int32_t clampRow(int32_t y) const;
    // The column or row of a world coordinate, clamped to 0..count-1.
    static int32_t worldToCell(float value, float minimum, int32_t count);

    void buildTree();
    int32_t buildNode(int32_t x, int32_t y, int32_t w, int32_t h);
    void computeBoxes();
    void computeBox(int32_t node);
    bool pickNode(int32_t node, const vec3& origin, const vec3& direction, bool backFacing);

    bool search();
    // Gives the cell's mark the value a search starts from: blocked or
    // untouched.
    void markCell(int32_t x, int32_t y) {
        searchMarks_[static_cast<size_t>(y + 1) * (width_ + 2) + (x + 1)] =
            cells_[index(x, y)] == kBlocked ? UINT32_MAX : 0;
    }
    // Every cell's mark from its value, for a new grid or a new start of the
    // marks.
    void markAllCells();
    bool searchParent(GridCell& cell) const;
    void buildPath(std::vector<GridCell>& result);

    int32_t mode_ = 0;
    float minX_ = 0, minZ_ = 0, maxX_ = 0, maxZ_ = 0;
    int32_t width_ = 0, height_ = 0;
    std::vector<uint8_t> cells_;
    // Only the heights are kept: a corner's x and z follow from its column
    // and row.
    std::vector<float> heights_;
    std::vector<BoxNode> tree_;  // node 0 is the root (mode 0 only)
    struct Hit {
        int32_t node;
        float t;
        vec3 point;
    };
    std::vector<Hit> hits_;
    bool boxesDirty_ = false;
    std::array<std::unique_ptr<LevelRegion>, 256> regions_;
    std::vector<uint8_t> regionCells_;
    const BlockBitGrid* overlay_ = nullptr;

    // Path search state, reused by every search on this level.
    int32_t startX_ = 0, startY_ = 0, targetX_ = 0, targetY_ = 0, range_ = 0;
    // One mark per cell with a frame of one cell around the grid, rebuilt
    // when the grid is replaced (marksWidth_ 0) or changes size. Marks below
    // searchBase_ belong to earlier searches (the cell is untouched);
    // searchBase_ itself is an open node; searchBase_ + 1 + k a closed node,
    // the k-th taken from the open set; the frame and the blocked cells hold
    // UINT32_MAX, so the search never opens them (setCell keeps a changed
    // cell's mark in step). A node's parent is not stored: it follows from
    // the order in which its neighbours were taken.
    std::vector<uint32_t> searchMarks_;
    int32_t marksWidth_ = 0, marksHeight_ = 0;
    uint32_t searchBase_ = 0;
    uint32_t searchTaken_ = 0;  // nodes the last search took from the open set
    std::vector<OpenQueue> open_;
    std::unique_ptr<OpenCell[]> openCells_;  // the queues' buffer
    size_t openCellsSize_ = 0;
    int32_t found_ = kNone;
    std::vector<GridCell> chain_;
    std::vector<uint32_t> straightAhead_;  // per entry of chain_
};
