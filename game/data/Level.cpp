/*
 * Keeps a level's ground as a grid of half-unit cells: one byte per cell that tells blocked
 * ground, a height per cell corner, and a region id per cell that refers to a table of region
 * records. Loading empties the object, lets setBounds derive the grid from the header's bounds and
 * then fills the arrays in file order; save writes the newest layout back. The world conversions,
 * the line walks and the ray pick all read these arrays. The pick descends a tree of boxes built
 * in mode 0, and height edits mark the boxes stale until the next pick.
 */
#include "game/data/Level.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "kernel/math/LineBox.h"
#include "kernel/runtime/Log.h"
#include "kernel/util/StreamBuffer.h"
#include "netio/Wire.h"
#include "vfs/File.h"
#include "vfs/KernelFiles.h"

static_assert(std::endian::native == std::endian::little, "level layers are read as little-endian images");

using vexel::kernel::logError;
using vexel::kernel::logInfo;
using vexel::kernel::StreamBuffer;

namespace {

constexpr int kOpenRead = 1;
constexpr int kOpenWrite = 2;
constexpr size_t kHeaderBytes = 32;
// One id byte, 84 bytes of groups and 4 trailing bytes. Version 1.3 fills the 84 with 24 bytes for
// group A and 60 for groups C to E.
constexpr size_t kOldRegionBytes = 89;
// Bounds that would need more than this many cells are refused: no map
// comes near it, and a damaged header must not ask for gigabytes.
constexpr double kMaxCells = 1 << 24;
// Limits one side by itself: a grid one cell high could otherwise be 16777216 cells wide and still
// pass kMaxCells.
constexpr int32_t kMaxSide = 1 << 15;

// File versions, compared exactly as single-precision values.
constexpr float kVersion11 = 1.1f;
// Version 1.2 stores one byte per cell where 1.1 stores eight. Version 1.3 adds the region count,
// the region records and the region cells; 1.4 changes the groups inside a record, and 1.5 stores
// the record as the LevelRegion image itself.
constexpr float kVersion12 = 1.2f;
constexpr float kVersion13 = 1.3f;
constexpr float kVersion14 = 1.4f;
constexpr float kVersion15 = 1.5f;

// Read and written as a raw 32-byte image. save fills in width and height, but loading ignores
// them and works the size out from the bounds.
struct Header {
    char magic[4];
    float version;
    float minX, minZ, maxX, maxZ;
    int32_t width, height;
};
static_assert(sizeof(Header) == kHeaderBytes);

// Size of a grid side for an extent; -1 for one that cannot be held.
int32_t sideFor(float minimum, float maximum) {
    // Two cells per world unit, with 0.5 added so that the cast below rounds to the nearest count:
    // -25 to 25 gives 100.5 and so 100 cells. The subtraction is done in double, where the
    // difference of two finite floats cannot overflow.
    const double side = (static_cast<double>(maximum) - minimum) * 2.0 + 0.5;
    // This test comes first because NaN would pass both comparisons below and reach the cast.
    if (!std::isfinite(side)) return -1;
    // An extent below a quarter unit, or one whose maximum lies under its minimum, gives no cells;
    // that is 0, not an error.
    if (side < 1.0) return 0;
    if (side >= kMaxSide + 1) return -1;
    return static_cast<int32_t>(side);
}

}  // namespace

// --- overlay ---------------------------------------------------------------

void BlockBitGrid::resize(int32_t width, int32_t height) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    // An unchanged size keeps the marked bits; a real change of size clears them.
    if (width == width_ && height == height_) return;
    width_ = width;
    height_ = height;
    // Each row starts on a word of its own, so a width of 33 takes two words per row.
    rowWords_ = (width + 31) / 32;
    bits_.assign(static_cast<size_t>(rowWords_) * height, 0);
}

void BlockBitGrid::clearAll() { std::fill(bits_.begin(), bits_.end(), 0u); }

// Both corners are inclusive and are clamped to the grid first, so a rectangle that reaches past
// an edge marks the cells up to that edge. With x0 above x1 or y0 above y1 after clamping, nothing
// is marked.
void BlockBitGrid::setRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1, bool blocked) {
    // An empty side would hand std::clamp an upper bound of -1 below its lower bound of 0, which
    // is undefined.
    if (width_ == 0 || height_ == 0) return;
    auto limit = [](int32_t v, int32_t count) { return std::clamp(v, 0, count - 1); };
    x0 = limit(x0, width_);
    x1 = limit(x1, width_);
    y0 = limit(y0, height_);
    y1 = limit(y1, height_);
    for (int32_t y = y0; y <= y1; ++y) {
        for (int32_t x = x0; x <= x1; ++x) {
            uint32_t& word = bits_[static_cast<size_t>(y) * rowWords_ + x / 32];
            const uint32_t bit = 1u << (x % 32);
            word = blocked ? (word | bit) : (word & ~bit);
        }
    }
}

// Outside the grid counts as blocked, so a caller need not check the range itself.
bool BlockBitGrid::test(int32_t x, int32_t y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return true;
    return (bits_[static_cast<size_t>(y) * rowWords_ + x / 32] >> (x % 32)) & 1u;
}

// --- level -----------------------------------------------------------------

struct CLevel::BoxNode {
    int32_t x, y, w, h;        // the cells covered
    int32_t child[4];          // node indexes, -1 for none
    vec3 centre, halfExtents;  // the box around the ground of the covered cells
};

CLevel::CLevel() = default;

CLevel::~CLevel() = default;

// Swapping with empty vectors gives the memory back, which clear() on a vector does not promise.
// The bounds must go to zero with the arrays: setBounds returns early for bounds it already has
// and would otherwise leave a reloaded level without cells.
void CLevel::clear() {
    minX_ = minZ_ = maxX_ = maxZ_ = 0;
    width_ = height_ = 0;
    std::vector<uint8_t>().swap(cells_);
    marksWidth_ = 0;  // the path search's marks follow the cells
    std::vector<float>().swap(heights_);
    std::vector<BoxNode>().swap(tree_);
    hits_.clear();
    boxesDirty_ = false;
    for (auto& region : regions_) region.reset();
    std::vector<uint8_t>().swap(regionCells_);
    found_ = kNone;
}

bool CLevel::setBounds(float minX, float minZ, float maxX, float maxZ) {
    // The same bounds keep the present grid with its contents, so a caller that wants fresh values
    // has to fill them in, as makeDefault does.
    if (minX == minX_ && minZ == minZ_ && maxX == maxX_ && maxZ == maxZ_) return true;
    minX_ = minX;
    minZ_ = minZ;
    maxX_ = maxX;
    maxZ_ = maxZ;
    const int32_t width = sideFor(minX, maxX);
    const int32_t height = sideFor(minZ, maxZ);
    // Multiplied in double, so the product cannot overflow before it is compared.
    if (width < 0 || height < 0 || static_cast<double>(width) * height > kMaxCells) {
        logError("[CLevel::setBounds] bounds (%g, %g, %g, %g) give no grid that can be held.\r\n", minX, minZ, maxX,
                 maxZ);
        return false;
    }
    if (width < 1 || height < 1) return false;
    width_ = width;
    height_ = height;
    cells_.assign(static_cast<size_t>(width) * height, 0);
    marksWidth_ = 0;
    // Heights belong to cell corners, one more than the cells in each direction: 100 x 100 cells
    // have 101 x 101 heights.
    heights_.assign(static_cast<size_t>(width + 1) * (height + 1), 0.0f);
    regionCells_.assign(static_cast<size_t>(width) * height, 0);
    // mode_ has to be set before this call, since it decides whether a tree exists at all. The new
    // nodes have their cell ranges but no boxes yet, hence the flag.
    if (mode_ == 0) {
        buildTree();
        boxesDirty_ = true;
    }
    return true;
}

void CLevel::makeDefault() {
    setBounds(-25, -25, 25, 25);
    // Needed although setBounds fills new arrays with zero, because with bounds already at these
    // values it leaves the old heights in place.
    std::fill(heights_.begin(), heights_.end(), 0.0f);
    std::fill(cells_.begin(), cells_.end(), uint8_t{5});
    marksWidth_ = 0;
    if (mode_ == 0) boxesDirty_ = true;
}

// Returns -3 when the file cannot be opened; other results come from loadFromMemory. The previous
// level is gone even then, since the object is emptied first.
int32_t CLevel::load(const char* path, int32_t mode) {
    clear();
    mode_ = mode;
    vexel::kernel::l3File* file = path ? vexel::kernel::l3Kernel_OpenFile(path, kOpenRead) : nullptr;
    if (!file) {
        logInfo("[CLevel::load()]Can not find file %s.\n", path ? path : "");
        return -3;
    }
    const int32_t size = file->GetSize();
    std::vector<uint8_t> bytes(static_cast<size_t>(std::max(size, 0)));
    const int32_t got = bytes.empty() ? 0 : vexel::kernel::l3Kernel_ReadFile(file, bytes.data(), size);
    vexel::kernel::l3Kernel_CloseFile(file);
    // Shrinks the buffer to what was really read, so that the size check in loadFromMemory counts
    // bytes that arrived and not the bytes the file claims.
    bytes.resize(static_cast<size_t>(std::max(got, 0)));
    return loadFromMemory(bytes.data(), bytes.size(), mode, path);
}

// Returns -1 for a wrong magic, -2 for a grid larger than the data can fill, 1 for an unknown
// version and 0 otherwise. The mode selects what is kept: 0 and 1 take heights and regions, 0 adds
// the box tree, 2 takes regions without heights, and any other mode takes the cells alone.
int32_t CLevel::loadFromMemory(const uint8_t* data, size_t size, int32_t mode, const char* path) {
    clear();
    mode_ = mode;
    if (!path) path = "";
    StreamBuffer stream;
    stream.data = const_cast<char*>(reinterpret_cast<const char*>(data));  // only read
    stream.size = static_cast<uint32_t>(std::min<size_t>(size, UINT32_MAX));

    Header header{};
    stream.Read(&header, sizeof(header));
    // Compares four bytes, so the zero after "LVL" has to be there too.
    if (std::memcmp(header.magic, "LVL", 4) != 0) {
        logInfo("[CLevel::load]<%s> is not a valid level data(*.lvl)\n", path);
        return -1;
    }
    const float version = header.version;
    const bool known = version == kVersion11 || version == kVersion12 || version == kVersion13 ||
                       version == kVersion14 || version == kVersion15;
    // The grid is bounded by what the file holds: every cell takes a byte of
    // the body (eight in version 1.1, and a file of a version not known here
    // is held to one), so a damaged header cannot make a few bytes ask for
    // millions of cells, their corners and the box tree over them.
    const int32_t declaredWidth = sideFor(header.minX, header.maxX);
    const int32_t declaredHeight = sideFor(header.minZ, header.maxZ);
    // Sides of 0 or -1 are left for setBounds to turn down.
    if (declaredWidth > 0 && declaredHeight > 0) {
        const uint64_t cells = static_cast<uint64_t>(declaredWidth) * static_cast<uint64_t>(declaredHeight);
        // A 100 x 100 grid needs 10000 bytes after the header, or 80000 in version 1.1.
        const uint64_t needed = cells * (version == kVersion11 ? 8u : 1u);
        // The sizes are unsigned, so data shorter than a header would wrap to a huge body without
        // this test.
        const uint64_t body = size > kHeaderBytes ? size - kHeaderBytes : 0;
        if (needed > body) {
            logError("[CLevel::load] <%s> declares %d x %d cells, but holds %llu bytes after its header where "
                     "they need %llu; the level is not loaded.\r\n",
                     path, declaredWidth, declaredHeight, static_cast<unsigned long long>(body),
                     static_cast<unsigned long long>(needed));
            return -2;
        }
    }
    const bool sized = setBounds(header.minX, header.minZ, header.maxX, header.maxZ);
    logInfo("[CLevel::load]load %s, w = %d, h = %d)\n", path, width_, height_);

    // The grid has been sized by now, so a file of an unknown version leaves a level with its
    // bounds and zeroed cells.
    if (!known) return 1;
    if (!sized) return 0;

    const size_t cellCount = cells_.size();
    const bool keepsHeights = mode == 0 || mode == 1;
    uint8_t regionCount = 0;
    if (version == kVersion11) {
        // Eight bytes per cell; only the first counts.
        std::vector<uint8_t> entries(cellCount * 8);
        if (stream.Read(entries.data(), static_cast<uint32_t>(entries.size())) != 0)
            for (size_t i = 0; i < cellCount; ++i) cells_[i] = entries[i * 8];
    } else {
        // The count byte stands before the cells, and version 1.2 has none; reading it there would
        // shift every cell by one.
        if (version != kVersion12) stream.Read(&regionCount, 1);
        stream.Read(cells_.data(), static_cast<uint32_t>(cellCount));
    }
    marksWidth_ = 0;

    const uint32_t heightBytes = static_cast<uint32_t>(heights_.size() * sizeof(float));
    if (keepsHeights) {
        stream.Read(heights_.data(), heightBytes);
    } else if (version == kVersion11) {
        return 0;
    } else {
        // The heights are passed over, not ignored: the region records follow them in the stream.
        stream.Seek(static_cast<int32_t>(heightBytes), 1);
    }
    if (mode == 0) {
        // Has to wait until the heights are in, because the boxes enclose them. setBounds left the
        // flag set, and clearing it spares the first pick a second computation.
        computeBoxes();
        boxesDirty_ = false;
    }
    if (version == kVersion11 || version == kVersion12) return 0;

    // Modes 0 and 1 read the region cells even when there are no records; mode 2 then leaves them
    // at 0.
    const bool keepsRegions = keepsHeights || (mode == 2 && regionCount != 0);
    if (!keepsRegions) return 0;
    for (uint32_t i = 0; i < regionCount; ++i) {
        auto record = std::make_unique<LevelRegion>();
        // Zeroed because version 1.3 has no group B to fill in, and because save later writes the
        // record's bytes as they stand.
        std::memset(record.get(), 0, sizeof(LevelRegion));
        if (version == kVersion15) {
            if (stream.Read(record.get(), sizeof(LevelRegion)) == 0) continue;
        } else {
            uint8_t old[kOldRegionBytes];
            if (stream.Read(old, sizeof(old)) == 0) continue;
            auto* bytes = reinterpret_cast<uint8_t*>(record.get());
            bytes[0] = old[0];
            if (version == kVersion14) {
                std::memcpy(bytes + 1, old + 1, 84);  // groups A to E
            } else {
                // Six 32-bit values whose low halves are group A; no group B.
                for (int k = 0; k < 6; ++k) record->groupA[k] = vexel::netio::getLE16(old + 1 + 4 * k);
                // The six 32-bit values end at byte 25 (1 + 6 * 4), and the 60 bytes copied here
                // end at 85, where the trailing bytes begin.
                std::memcpy(bytes + offsetof(LevelRegion, groupC), old + 25, 60);  // groups C, D, E
            }
            std::memcpy(bytes + offsetof(LevelRegion, trailing), old + 85, 4);
        }
        // Filed under the id in the record, not by its position in the file; a later record with
        // the same id replaces the earlier one.
        regions_[record->id] = std::move(record);
    }
    stream.Read(regionCells_.data(), static_cast<uint32_t>(regionCells_.size()));
    return 0;
}

// Writes version 1.5 whatever version was loaded. The whole image is built in memory and the file
// opened last, so a save refused for its region count leaves an existing file alone.
bool CLevel::save(const char* path) const {
    size_t regionCount = 0;
    for (const auto& region : regions_)
        if (region) ++regionCount;
    if (regionCount > kMaxRegions) {
        // The count is one byte: 256 records would be written as 0 and the
        // file could not be read back.
        logError("[CLevel::save] %zu regions, at most %d can be saved to <%s>.\r\n", regionCount, kMaxRegions,
                 path ? path : "");
        return false;
    }
    Header header{};
    std::memcpy(header.magic, "LVL", 4);
    header.version = kVersion15;
    header.minX = minX_;
    header.minZ = minZ_;
    header.maxX = maxX_;
    header.maxZ = maxZ_;
    header.width = width_;
    header.height = height_;

    std::vector<uint8_t> out;
    // The exact final size, as the region cells match the cells in number: 100 x 100 cells without
    // regions make 33 + 20000 + 40804 = 60837 bytes.
    out.reserve(kHeaderBytes + 1 + cells_.size() * 2 + heights_.size() * 4 + regionCount * sizeof(LevelRegion));
    auto append = [&out](const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        out.insert(out.end(), b, b + n);
    };
    // The order from here on must match what loadFromMemory reads for version 1.5: header, count,
    // cells, heights, records, region cells.
    append(&header, sizeof(header));
    out.push_back(static_cast<uint8_t>(regionCount));
    append(cells_.data(), cells_.size());
    append(heights_.data(), heights_.size() * sizeof(float));
    for (const auto& region : regions_)
        if (region) append(region.get(), sizeof(LevelRegion));
    append(regionCells_.data(), regionCells_.size());

    vexel::kernel::l3File* file = path ? vexel::kernel::l3Kernel_OpenFile(path, kOpenWrite) : nullptr;
    if (!file) {
        logError("CLevel::save open <%s> failed.\r\n", path ? path : "");
        return false;
    }
    const int32_t written = vexel::kernel::l3Kernel_WriteFile(file, out.data(), static_cast<int32_t>(out.size()));
    vexel::kernel::l3Kernel_CloseFile(file);
    // A short write also counts as failure, though the file has then already been opened for
    // writing.
    if (written != static_cast<int32_t>(out.size())) {
        logError("[CLevel::save] <%s>: %d of %zu bytes written.\r\n", path, written, out.size());
        return false;
    }
    return true;
}

// --- grid and world --------------------------------------------------------

int32_t CLevel::clampColumn(int32_t x) const { return std::clamp(x, 0, std::max(width_ - 1, 0)); }

// The inner max keeps the clamp's bounds in order for an empty grid. The result is then 0, which
// is not a cell, so callers that index must rule out an empty grid first.
int32_t CLevel::clampRow(int32_t y) const { return std::clamp(y, 0, std::max(height_ - 1, 0)); }

// With a minimum of -25, the value 3.2 gives 56.4 and so cell 56. Values outside go to the nearest
// edge cell, and both range tests come before the cast, because casting a float that int32_t
// cannot hold is undefined.
int32_t CLevel::worldToCell(float value, float minimum, int32_t count) {
    const float cell = (value - minimum) * 2.0f;
    if (!(cell >= 0.0f)) return 0;  // also NaN
    if (cell >= static_cast<float>(count)) return std::max(count - 1, 0);
    return static_cast<int32_t>(cell);
}

// The cell is written in either case, clamped to the grid; the result tells whether the point
// really lay inside. The far edges are exclusive.
bool CLevel::World2Grid(float x, float z, int32_t& cellX, int32_t& cellY) const {
    const float fx = (x - minX_) * 2.0f;
    const float fz = (z - minZ_) * 2.0f;
    cellX = worldToCell(x, minX_, width_);
    cellY = worldToCell(z, minZ_, height_);
    return x >= minX_ && z >= minZ_ && fx < static_cast<float>(width_) && fz < static_cast<float>(height_);
}

bool CLevel::MapGrid2World(int32_t cellX, int32_t cellY, float& x, float& y, float& z) const {
    if (!onGrid(cellX, cellY)) {
        logError("[CLevel::MapGrid2World]Grid error (%d,%d)\r\n", cellX, cellY);
        x = y = z = 0;
        return false;
    }
    // Half a unit per cell plus a quarter to reach the centre: with a minimum of -25, cell 0 lies
    // at -24.75. The height is the mean of the four corners, which equals the surface height at
    // the centre.
    x = minX_ + 0.5f * cellX + 0.25f;
    z = minZ_ + 0.5f * cellY + 0.25f;
    y = (heights_[cornerIndex(cellX, cellY)] + heights_[cornerIndex(cellX + 1, cellY)] +
         heights_[cornerIndex(cellX, cellY + 1)] + heights_[cornerIndex(cellX + 1, cellY + 1)]) /
        4.0f;
    return true;
}

bool CLevel::getHeight(float x, float z, float& y) const {
    // Written as a negated test so that NaN coordinates are refused too. On failure y keeps its
    // value.
    if (!(x >= minX_ && x <= maxX_ && z >= minZ_ && z <= maxZ_)) return false;
    const float fx = (x - minX_) * 2.0f;
    const float fz = (z - minZ_) * 2.0f;
    // Needed besides the bounds test, since rounding can make the grid narrower than the bounds:
    // an extent of 10.2 gives 20 cells, which cover 10 units, and a point at 10.1 has no cell.
    if (fx >= static_cast<float>(width_) || fz >= static_cast<float>(height_)) return false;
    const int32_t gx = static_cast<int32_t>(fx);
    const int32_t gy = static_cast<int32_t>(fz);
    if (!onGrid(gx, gy)) return false;
    const float dx = x - (minX_ + 0.5f * gx);
    const float dz = z - (minZ_ + 0.5f * gy);
    const float h00 = heights_[cornerIndex(gx, gy)];
    const float h10 = heights_[cornerIndex(gx + 1, gy)];
    const float h01 = heights_[cornerIndex(gx, gy + 1)];
    const float h11 = heights_[cornerIndex(gx + 1, gy + 1)];
    // Bilinear blend of the corners. dx and dz run from 0 to 0.5, so the weights add up to 0.25
    // and the factor 4 brings them to 1; at the centre each corner counts 4 * 0.25 * 0.25 = 0.25.
    y = 4.0f * (h00 * (0.5f - dx) * (0.5f - dz) + h10 * dx * (0.5f - dz) + h01 * (0.5f - dx) * dz + h11 * dx * dz);
    return true;
}

bool CLevel::getCellHeight(int32_t cellX, int32_t cellY, float& y) const {
    if (!onGrid(cellX, cellY)) return false;
    // Samples the cell's low corner, not its centre, so on sloping ground this differs from the
    // height MapGrid2World gives.
    return getHeight(minX_ + 0.5f * cellX, minZ_ + 0.5f * cellY, y);
}

// Columns run up to and including width_, and rows up to height_, because corners outnumber cells
// by one each way.
bool CLevel::getCorner(int32_t column, int32_t row, vec3& point) const {
    if (column < 0 || row < 0 || column > width_ || row > height_ || heights_.empty()) return false;
    point = vec3(minX_ + 0.5f * column, heights_[cornerIndex(column, row)], minZ_ + 0.5f * row);
    return true;
}

void CLevel::setCornerHeight(int32_t column, int32_t row, float y) {
    if (column < 0 || row < 0 || column > width_ || row > height_ || heights_.empty()) return;
    heights_[cornerIndex(column, row)] = y;
    // Marks the boxes stale instead of updating them, so a run of edits costs one computation at
    // the next pick.
    if (mode_ == 0) boxesDirty_ = true;
}

// --- regions ---------------------------------------------------------------

void CLevel::setRegion(uint8_t id, const LevelRegion& record) {
    if (!regions_[id]) regions_[id] = std::make_unique<LevelRegion>();
    // The record is copied as given and its own id is not adjusted. Loading files a saved record
    // by that id, so it has to equal the id passed here for the region to return to the same slot.
    std::memcpy(regions_[id].get(), &record, sizeof(LevelRegion));
}

void CLevel::deleteRegion(uint8_t id) {
    if (!regions_[id]) return;
    regions_[id].reset();
    // Cells of the deleted region fall back to 0, the value a new grid starts with, so none refers
    // to an empty slot.
    std::replace(regionCells_.begin(), regionCells_.end(), id, uint8_t{0});
}

void CLevel::renameRegion(uint8_t from, uint8_t to) {
    if (!regions_[from] || from == to) return;
    // A region already stored under the new id is replaced. Its cells keep that id and so join the
    // renamed region: after renaming 3 to 7, the former cells of both 3 and 7 belong to it.
    regions_[to] = std::move(regions_[from]);
    regions_[to]->id = to;
    std::replace(regionCells_.begin(), regionCells_.end(), from, to);
}

uint8_t CLevel::getRegionCell(int32_t cellX, int32_t cellY) const {
    return onGrid(cellX, cellY) ? regionCells_[index(cellX, cellY)] : 0;
}

// The id is not checked against the region table; cells outside the grid are ignored.
void CLevel::setRegionCell(int32_t cellX, int32_t cellY, uint8_t id) {
    if (onGrid(cellX, cellY)) regionCells_[index(cellX, cellY)] = id;
}

// --- lines -----------------------------------------------------------------

bool CLevel::testLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t* lastX, int32_t* lastY) const {
    // Hands out the last free cell before the obstacle, or the end cell on success. Either pointer
    // may be null.
    auto report = [&](int32_t x, int32_t y, bool result) {
        if (lastX) *lastX = x;
        if (lastY) *lastY = y;
        return result;
    };
    if (cells_.empty()) return report(x0, y0, false);
    // Ends outside the grid are pulled to its edge first, so the line tested may be shorter and of
    // another slope than the one asked for.
    x0 = clampColumn(x0);
    x1 = clampColumn(x1);
    y0 = clampRow(y0);
    y1 = clampRow(y1);
    // The start cell itself is not tested, here or in the walks below.
    if (x0 == x1 && y0 == y1) return report(x0, y0, true);

    const int32_t dx = x1 - x0, dy = y1 - y0;
    const int32_t adx = std::abs(dx), ady = std::abs(dy);
    int32_t freeX = x0, freeY = y0;
    if (adx == ady) {
        // An exact diagonal passes through cell corners, so just the cells on it are tested, not
        // the neighbours it slips between.
        const int32_t sx = dx > 0 ? 1 : -1, sy = dy > 0 ? 1 : -1;
        for (int32_t k = 1; k <= adx; ++k) {
            const int32_t x = x0 + sx * k, y = y0 + sy * k;
            if (cellBlocked(x, y)) return report(freeX, freeY, false);
            freeX = x;
            freeY = y;
        }
        return report(x1, y1, true);
    }

    // Walk the major axis a cell at a time. The line runs through the start
    // cell's centre; in each column it enters half a step before the column
    // centre and leaves half a step after it, and both cells it touches
    // there are tested. Minor positions are kept exactly, in units of
    // 1 / (2n) cell (n the columns to walk), so a line through a cell corner
    // always falls the same way; they never go below 0 or reach the grid's
    // far side, since the slope is below 1.
    const bool xMajor = adx > ady;
    const int32_t major0 = xMajor ? x0 : y0, minor0 = xMajor ? y0 : x0;
    const int32_t dMajor = xMajor ? dx : dy, dMinor = xMajor ? dy : dx;
    const int32_t step = dMajor > 0 ? 1 : -1;
    const int64_t n = std::abs(dMajor), twoN = 2 * n, twoMinor = 2 * int64_t{dMinor};
    // The entry position as a cell and a remainder 0 .. 2n - 1; each column
    // moves it by 2 * dMinor, less than one cell.
    const int64_t first = (2 * int64_t{minor0} + 1) * n + dMinor;
    // first is above 0 because dMinor is smaller than n in size, so division rounds down and the
    // remainder is not negative. From (0,0) to (4,2), n is 4 and first is 6: entry cell 0,
    // remainder 6.
    auto entryCell = static_cast<int32_t>(first / twoN);
    int64_t remainder = first % twoN;
    // Cells are reached by strides from the start column's entry cell.
    const ptrdiff_t majorStride = xMajor ? step : ptrdiff_t{step} * width_;
    const ptrdiff_t minorStride = xMajor ? width_ : 1;
    const uint8_t* entryAt = cells_.data() + (xMajor ? index(major0, entryCell) : index(entryCell, major0));
    for (int32_t k = 1; k <= n; ++k) {
        int32_t exitCell = entryCell;
        // Continuing that line, the remainder grows by 4 per column. Column 1 reaches 10, so it
        // wraps to 2 and the exit cell is 1: (1,0) and (1,1) are tested. Column 2 ends at 6 and
        // tests (2,1) alone.
        remainder += twoMinor;
        if (remainder >= twoN) {
            remainder -= twoN;
            ++exitCell;
        } else if (remainder < 0) {
            remainder += twoN;
            --exitCell;
        }
        entryAt += majorStride;
        const uint8_t* exitAt = entryAt + (exitCell - entryCell) * minorStride;
        if (*entryAt == kBlocked || *exitAt == kBlocked) return report(freeX, freeY, false);
        const int32_t major = major0 + step * k;
        freeX = xMajor ? major : exitCell;
        freeY = xMajor ? exitCell : major;
        // The line enters the next column where it left this one, so the exit cell and its pointer
        // carry over together.
        entryCell = exitCell;
        entryAt = exitAt;
    }
    return report(x1, y1, true);
}

namespace {

// The per-column stepping shared by clipLine and clipLineLength: major axis
// the longer delta (x when they are equal), minor value starting at the
// start's own coordinate and moving by the slope per column, kept exactly as
// minor0 * n + dMinor * k over n; cells truncate towards zero.
struct ClipWalk {
    bool xMajor;
    int32_t major0, minor0, dMinor, steps, step;

    ClipWalk(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        const int32_t dx = x1 - x0, dy = y1 - y0;
        xMajor = std::abs(dx) >= std::abs(dy);
        major0 = xMajor ? x0 : y0;
        minor0 = xMajor ? y0 : x0;
        const int32_t dMajor = xMajor ? dx : dy;
        dMinor = xMajor ? dy : dx;
        steps = std::abs(dMajor);
        step = dMajor >= 0 ? 1 : -1;
    }
    // truncate(v) and truncate(v + 0.5) of column k.
    int32_t minorAt(int32_t k) const {
        // A line without length has no steps; dividing by 1 then gives back the start's own
        // coordinate.
        const int64_t n = std::max(steps, 1);
        return static_cast<int32_t>((int64_t{minor0} * n + int64_t{dMinor} * k) / n);
    }
    int32_t minorRoundedAt(int32_t k) const {
        const int64_t n = std::max(steps, 1);
        // Both terms are doubled to keep the half in whole numbers. From (0,0) to (4,2), column 1
        // lies at 0.5: minorAt gives 0, and this gives (2 * 2 + 4) / 8 = 1.
        return static_cast<int32_t>((2 * (int64_t{minor0} * n + int64_t{dMinor} * k) + n) / (2 * n));
    }
    void cell(int32_t k, int32_t minor, int32_t& x, int32_t& y) const {
        const int32_t major = major0 + step * k;
        x = xMajor ? major : minor;
        y = xMajor ? minor : major;
    }
};

constexpr int32_t kClipColumns = 16;

}  // namespace

// Walks at most 16 steps and tests the truncated and the rounded cell of each column, the start
// included. A blocked cell moves the end back to the last rounded cell that passed, or to the
// start if none did. A free line within 16 steps keeps its end; a longer one is cut at column 16,
// so (0,0) to (40,0) ends at (16,0).
void CLevel::clipLine(int32_t x0, int32_t y0, int32_t& x1, int32_t& y1) const {
    const ClipWalk walk(x0, y0, x1, y1);
    int32_t passX = x0, passY = y0;
    const int32_t last = std::min(walk.steps, kClipColumns);
    for (int32_t k = 0; k <= last; ++k) {
        int32_t ax, ay, bx, by;
        walk.cell(k, walk.minorAt(k), ax, ay);
        walk.cell(k, walk.minorRoundedAt(k), bx, by);
        if (isBlockedCell(ax, ay) || isBlockedCell(bx, by)) {
            x1 = passX;
            y1 = passY;
            return;
        }
        passX = bx;
        passY = by;
    }
    if (walk.steps > kClipColumns) {
        x1 = passX;
        y1 = passY;
    }
}

// Shortens the line without looking at any cell. It takes the truncated position where clipLine
// takes the rounded one: from (0,0) to (32,15), column 16 lies at 7.5, which ends at row 7 here
// and at row 8 there.
void CLevel::clipLineLength(int32_t x0, int32_t y0, int32_t& x1, int32_t& y1) const {
    const ClipWalk walk(x0, y0, x1, y1);
    if (walk.steps <= kClipColumns) return;
    walk.cell(kClipColumns, walk.minorAt(kClipColumns), x1, y1);
}

// The range test has to come first, as the second test reads the cell.
bool CLevel::isBlockedCell(int32_t x, int32_t y) const { return !onGrid(x, y) || cellBlocked(x, y); }

// --- picking ---------------------------------------------------------------

void CLevel::buildTree() {
    tree_.clear();
    if (width_ < 1 || height_ < 1) return;
    // Each split makes at least two children, so the tree has fewer than twice as many nodes as
    // cells and this reserve is enough.
    tree_.reserve(static_cast<size_t>(width_) * height_ * 2);
    buildNode(0, 0, width_, height_);
}

// Splits a range of cells until single cells remain; an odd side gives its extra cell to the
// second half, so 5 becomes 2 and 3. A node is added before its children, which puts the root at
// index 0, where computeBoxes and pick start.
int32_t CLevel::buildNode(int32_t x, int32_t y, int32_t w, int32_t h) {
    const int32_t self = static_cast<int32_t>(tree_.size());
    tree_.push_back(BoxNode{x, y, w, h, {-1, -1, -1, -1}, vec3(0, 0, 0), vec3(0, 0, 0)});
    int32_t children[4] = {-1, -1, -1, -1};
    if (w > 1) {
        const int32_t hw = w / 2;
        if (h < 2) {
            children[0] = buildNode(x, y, hw, h);
            children[1] = buildNode(x + hw, y, w - hw, h);
        } else {
            const int32_t hh = h / 2;
            children[0] = buildNode(x, y, hw, hh);
            children[1] = buildNode(x + hw, y, w - hw, hh);
            children[2] = buildNode(x, y + hh, hw, h - hh);
            children[3] = buildNode(x + hw, y + hh, w - hw, h - hh);
        }
    } else if (h > 1) {
        const int32_t hh = h / 2;
        children[0] = buildNode(x, y, w, hh);
        children[2] = buildNode(x, y + hh, w, h - hh);
    }
    // The node is looked up by index only now, since the recursive calls append to tree_ and a
    // reference would depend on the vector not moving.
    std::copy(children, children + 4, tree_[self].child);
    return self;
}

void CLevel::computeBoxes() {
    if (!tree_.empty()) computeBox(0);
}

// Works from the leaves up: a parent's box encloses its children's boxes, so they are computed
// first. tree_ does not grow here, which keeps the references valid.
void CLevel::computeBox(int32_t index) {
    float lo[3], hi[3];
    BoxNode& node = tree_[index];
    bool leaf = true;
    for (int32_t child : node.child) {
        if (child < 0) continue;
        computeBox(child);
        const BoxNode& c = tree_[child];
        for (int a = 0; a < 3; ++a) {
            const float clo = c.centre[a] - c.halfExtents[a], chi = c.centre[a] + c.halfExtents[a];
            // While leaf is still true this is the first child, whose values start lo and hi; the
            // later ones widen them.
            lo[a] = leaf ? clo : std::min(lo[a], clo);
            hi[a] = leaf ? chi : std::max(hi[a], chi);
        }
        leaf = false;
    }
    BoxNode& self = node;
    if (leaf) {
        for (int corner = 0; corner < 4; ++corner) {
            vec3 p;
            // Bit 0 of corner selects the column and bit 1 the row, so 0 to 3 visit the four
            // corners of the single cell.
            getCorner(self.x + (corner & 1), self.y + (corner >> 1), p);
            for (int a = 0; a < 3; ++a) {
                lo[a] = corner == 0 ? p[a] : std::min(lo[a], p[a]);
                hi[a] = corner == 0 ? p[a] : std::max(hi[a], p[a]);
            }
        }
    }
    for (int a = 0; a < 3; ++a) {
        self.centre[a] = (lo[a] + hi[a]) * 0.5f;
        const float half = (hi[a] - lo[a]) * 0.5f;
        // Level ground has no vertical extent, so its box gets a half-height of 0.001 instead of
        // 0.
        self.halfExtents[a] = half == 0.0f ? 0.001f : half;
    }
}

namespace {

using vec3 = vexel::math::vec3;

vec3 sub(const vec3& a, const vec3& b) { return vec3(a[0] - b[0], a[1] - b[1], a[2] - b[2]); }
float dot(const vec3& a, const vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
vec3 cross(const vec3& a, const vec3& b) {
    return vec3(a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]);
}

// The ray against triangle a, b, c: rejects the faces on the wrong side,
// then accepts the plane point when its barycentric weights lie inside.
bool hitTriangle(const vec3& a, const vec3& b, const vec3& c, const vec3& origin, const vec3& direction,
                 bool backFacing, float& t, vec3& point) {
    const vec3 ab = sub(b, a), ac = sub(c, a);
    const vec3 normal = cross(ab, ac);
    const float facing = dot(normal, direction);
    // Zero means that the ray runs parallel to the plane or the triangle has no area; it would
    // also be the divisor below.
    if (facing == 0.0f) return false;
    if (!backFacing && facing < 0.0f) return false;
    if (backFacing && facing > 0.0f) return false;
    t = dot(normal, sub(a, origin)) / facing;
    point = vec3(origin[0] + direction[0] * t, origin[1] + direction[1] * t, origin[2] + direction[2] * t);
    const vec3 ap = sub(point, a);
    const float d00 = dot(ab, ab), d01 = dot(ab, ac), d11 = dot(ac, ac);
    const float d20 = dot(ap, ab), d21 = dot(ap, ac);
    const float denominator = d00 * d11 - d01 * d01;
    if (denominator == 0.0f) return false;
    // u and v are the weights of b and c, the rest being a's. Points on an edge count as inside:
    // halfway between b and c, both are 0.5 and their sum of 1 still passes.
    const float u = (d11 * d20 - d01 * d21) / denominator;
    const float v = (d00 * d21 - d01 * d20) / denominator;
    return u >= 0.0f && v >= 0.0f && u + v <= 1.0f;
}

}  // namespace

bool CLevel::pick(const vexel::math::LineSegment& ray, vec3& point, bool backFacing) {
    // Modes other than 0 have no tree, so a pick there finds nothing. point keeps its value on a
    // miss.
    if (heights_.empty() || mode_ != 0 || tree_.empty()) return false;
    if (boxesDirty_) {
        computeBoxes();
        boxesDirty_ = false;
    }
    hits_.clear();
    pickNode(0, ray.start, ray.direction, backFacing);
    if (hits_.empty()) return false;
    const Hit* best = &hits_[0];
    // Hits are stored in tree order, not by distance, so the smallest t has to be searched for; on
    // a tie the earlier hit stays.
    for (const Hit& hit : hits_)
        if (hit.t < best->t) best = &hit;
    point = best->point;
    return true;
}

bool CLevel::pickNode(int32_t index, const vec3& origin, const vec3& direction, bool backFacing) {
    const BoxNode& node = tree_[index];
    float params[2];
    // The origin is taken relative to the box centre, as the box is passed by its half extents
    // alone. A miss skips the whole subtree.
    if (vexel::math::intersectRayBox(sub(origin, node.centre), direction, node.halfExtents, params) == 0)
        return false;
    bool any = false;
    bool leaf = true;
    for (int32_t child : node.child) {
        if (child < 0) continue;
        leaf = false;
        // The call stands to the left of the || so that it runs even after a hit; the other way
        // round, later children would be skipped and a nearer hit could be lost.
        any = pickNode(child, origin, direction, backFacing) || any;
    }
    if (!leaf) return any;
    vec3 c00, c01, c10, c11;
    getCorner(node.x, node.y, c00);
    getCorner(node.x, node.y + 1, c01);
    getCorner(node.x + 1, node.y, c10);
    getCorner(node.x + 1, node.y + 1, c11);
    Hit hit{index, 0.0f, vec3(0, 0, 0)};
    // The cell is split along the diagonal from c10 to c01. Both triangles wind the same way, with
    // normals along +y on level ground, so one backFacing value suits both. The second test
    // overwrites what a failed first one left in hit, and a cell adds at most one hit.
    if (hitTriangle(c00, c01, c10, origin, direction, backFacing, hit.t, hit.point) ||
        hitTriangle(c10, c01, c11, origin, direction, backFacing, hit.t, hit.point)) {
        hits_.push_back(hit);
        return true;
    }
    return false;
}
