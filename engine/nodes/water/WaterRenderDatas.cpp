/*
 * Builds the drawable surface, its bound and its collision geometry from a water file, a
 * drawable's first group or a flat grid, and animates the spindrift quads along the shores. A
 * request records what is wanted; prepare then opens the source, waits for it over repeated calls
 * and runs the matching builder. Builders start from empty arrays and set the bound themselves.
 * Shore lines become curves, the curves become particles, and updateSpindrift rewrites the
 * particles' vertices from their phases on each call.
 */
#include "engine/nodes/water/WaterRenderDatas.h"

#include <ode/ode.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "engine/scene/effectbase/RandomRange.h"
#include "engine/scene/models/CollideGeom.h"
#include "engine/scene/models/CoreDrawable.h"
#include "glrender/device/RenderTypes.h"
#include "glrender/device/VertexArray.h"
#include "kernel/runtime/Log.h"
#include "script/DynamicValue.h"
#include "vfs/FileStream.h"
#include "vfs/ResLoader.h"
#include "vfs/StreamApi.h"

namespace vexel::engine {

using math::vec2;
using math::vec3;
using math::vec4;

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFFu;
// The last header field read is the four bytes at 16, so the first row begins at 20.
constexpr size_t kHeaderSize = 20;

// Little-endian fields read byte by byte: the file's fields are unaligned.
int32_t readInt32(const uint8_t* p) {
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

float readFloat32(const uint8_t* p) {
    const uint32_t bits = uint32_t(readInt32(p));
    float value;
    // Copies the bits, since reading them through a float pointer would break the aliasing rules.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Depth to vertex alpha: 51.2 per unit, opaque from 5 on; a negative depth
// counts as none.
uint32_t depthAlpha(float depth) {
    // Written as a negated comparison so that a depth that is not a number also gives 0 instead of
    // reaching the conversion. A depth of 2.5 gives 128.
    if (!(depth > 0.0f)) return 0;
    if (depth >= 5.0f) return 255;
    return uint32_t(depth * 51.2f);
}

// The first four fields come from the file; firstVertex is the row's place in the vertex array.
// Columns count vertices and cells count the squares between them, each with its own start.
struct WaterRow {
    int32_t firstColumn, vertexCount, firstCell, cellCount, firstVertex;
};

// Half open range in 64 bits, because a file's first column plus its count may exceed an int.
bool hasColumn(const WaterRow& row, int64_t column) {
    return column >= row.firstColumn && column < int64_t(row.firstColumn) + row.vertexCount;
}

}  // namespace

// Bits 1 and 4 point along negative and positive z, bit 2 along negative x, and the remaining case
// along positive x. Bits common to both points replace both values, so 3 followed by 1 gives (0,
// -1). With nothing in common the two sides are blended: 2 followed by 1 gives (-0.707, -0.707).
void spindriftDirection(uint8_t previous, uint8_t current, vec2& out) {
    if ((previous & current) != 0) previous = current = uint8_t(previous & current);
    if (current & 1) {
        out = (previous & 2) ? vec2(-0.707f, -0.707f) : (previous & 8) ? vec2(0.707f, -0.707f) : vec2(0.0f, -1.0f);
    } else if (current & 4) {
        out = (previous & 2) ? vec2(-0.707f, 0.707f) : (previous & 8) ? vec2(0.707f, 0.707f) : vec2(0.0f, 1.0f);
    } else if (current & 2) {
        out = vec2(-1.0f, 0.0f);
    } else {
        out = vec2(1.0f, 0.0f);
    }
}

// The sum equals 2 * cols * (rows - 1): a grid of 3 by 3 vertices takes 12 indices.
int32_t gridStripIndexCount(int32_t rows, int32_t cols) { return (2 * cols - 2) * (rows - 1) + 2 * rows - 2; }

// Weaves one strip through the grid, left to right over one band of cells and right to left over
// the next. The buffer must hold gridStripIndexCount entries. For 3 by 3 vertices the strip is 0 3
// 1 4 2 5, then 5 8 4 7 3 6; the repeated 5 makes triangles of no area that carry the strip round
// the edge.
void buildGridStripIndices(uint16_t* indices, int32_t rows, int32_t cols) {
    int32_t i = 0;
    auto pair = [&indices](int32_t a, int32_t b) {
        *indices++ = uint16_t(a);
        *indices++ = uint16_t(b);
    };
    for (; i < rows - 2; i += 2) {
        for (int32_t j = 0; j < cols; ++j) pair(i * cols + j, (i + 1) * cols + j);
        pair((i + 2) * cols - 1, (i + 3) * cols - 1);
        for (int32_t j = cols - 2; j >= 0; --j) pair((i + 1) * cols + j, (i + 2) * cols + j);
    }
    // An even number of rows leaves one last band, drawn left to right.
    if (i == rows - 2)
        for (int32_t j = 0; j < cols; ++j) pair(i * cols + j, (i + 1) * cols + j);
}

// ---- the data ----

WaterRenderDatas::WaterRenderDatas() {
    format = glrender::kStreamPosition | glrender::kStreamColor0;
    indexed = true;
    usage = 1;
}

// Releasing the collision may still call beforeCollisionRelease, so an owner that goes first has
// to clear the callback.
WaterRenderDatas::~WaterRenderDatas() {
    releaseCollision();
    releaseSource();
}

// Nothing is opened here and the present surface stays until prepare builds the new one. A second
// request before that replaces the first.
void WaterRenderDatas::request(const std::string& file, int32_t gridWidth, int32_t gridHeight) {
    fileName_ = file;
    gridWidth_ = gridWidth;
    gridHeight_ = gridHeight;
    reloadRequested_ = true;
}

// False means the source is still loading and the call must be repeated; true means no build is
// waiting. A source that cannot be opened ends in the grid, whereas a water file whose header or
// rows are refused ends in an empty surface.
bool WaterRenderDatas::prepare() {
    if (reloadRequested_) {
        // Has to come before buildPending_ is set, because releasing a source also clears that
        // flag.
        releaseSource();
        reloadRequested_ = false;
        buildPending_ = true;
        const size_t dot = fileName_.rfind('.');
        std::string extension = dot == std::string::npos ? std::string() : fileName_.substr(dot);
        // Lower case lets a name ending in .WATER match as well.
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        if (fileName_.empty()) {
            // the flat grid
        } else if (extension == ".water") {
            streamSource_ = kernel::l3Kernel_OpenStream(fileName_.c_str(), 1, true, 0);
        } else {
            drawableSource_.reset(dynamic_cast<CoreDrawable*>(
                kernel::l3Kernel_LoadResource("CoreDrawable", fileName_.c_str(), true, 0, false)));
        }
    }
    if (buildPending_) {
        if (drawableSource_) {
            if (!drawableSource_->ensureLoaded()) return false;
            buildFromDrawable(drawableSource_.get());
        } else if (streamSource_ && streamSource_->getState() != kernel::FileStream::kFailed) {
            // The failed state is tested first: such a stream never reaches the loaded state, and
            // waiting for it would not end.
            if (streamSource_->getState() != kernel::FileStream::kLoaded) return false;
            loadRenderDatasFromWater(streamSource_);
        } else {
            // No file, or one that could not be opened or read.
            buildGrid();
        }
        // Comes after the build because the water reader works directly on the stream's buffer.
        releaseSource();
        built_ = true;
    }
    return true;
}

// May be called with nothing open. It also drops a build that is waiting, as there would be no
// source left for it.
void WaterRenderDatas::releaseSource() {
    if (streamSource_) kernel::l3Kernel_CloseStream(streamSource_);
    streamSource_ = nullptr;
    drawableSource_ = nullptr;
    buildPending_ = false;
}

// The callback runs while the geometry still exists, so a holder can let go of it before it is
// destroyed.
void WaterRenderDatas::releaseCollision() {
    if (!collision_) return;
    if (beforeCollisionRelease) beforeCollisionRelease();
    collision_.reset();
}

// Empties the arrays and marks them changed so that the device copies are renewed. The bound
// counts as current because the builders set it themselves instead of having it computed from the
// vertices.
void WaterRenderDatas::startBuild() {
    clearVertices();
    clearColors();
    clearIndices();
    primitiveCount = 0;
    positionsChanged = indicesChanged = colorsChanged = true;
    boundStale = false;
}

// Returns false so that a reader can log, empty the surface and leave in a single statement.
bool WaterRenderDatas::failRead(const char* name, const char* what) {
    kernel::logError("[WaterRenderDatas::loadRenderDatasFromWater]%s %s.\r\n", name, what);
    // Nothing half-built is drawn or collided with.
    startBuild();
    setBound(vec3(0.0f, 0.0f, 0.0f), vec3(0.0f, 0.0f, 0.0f));
    releaseCollision();
    return false;
}

// The former geometry goes even when the new mesh is too small to replace it. Indices beyond the
// last whole triangle are dropped: 8 become 6.
void WaterRenderDatas::buildMeshCollision(const vec3* points, uint32_t vertexCount, const uint16_t* list,
                                          uint32_t indexCount) {
    releaseCollision();
    if (vertexCount == 0 || indexCount < 3) return;
    collision_ = CollideTriMesh::build(&points[0].m[0], vertexCount, list, indexCount - indexCount % 3);
}

// The name is used for messages; the stream's own name stands in when no file was requested.
bool WaterRenderDatas::loadRenderDatasFromWater(kernel::FileStream* stream) {
    if (stream == nullptr) return false;
    return loadFromBytes(fileName_.empty() ? stream->getName() : fileName_.c_str(),
                         reinterpret_cast<const uint8_t*>(stream->GetBuffer()), stream->GetSize());
}

// The layout is a 20 byte header, then rows of 16 bytes plus one depth float per vertex, then the
// shore lines. Counts are checked against the bytes left before they are used, so a damaged file
// ends in an error and not in a read past the buffer.
bool WaterRenderDatas::loadFromBytes(const char* name, const uint8_t* data, size_t size) {
    if (name == nullptr) name = "";
    startBuild();
    primitiveType = glrender::PRIM_TRIANGLES;
    // The size is tested before the compare, which reads three bytes.
    if (data == nullptr || size < 3 || std::memcmp(data, "$WT", 3) != 0) return failRead(name, "magic error");
    if (size < kHeaderSize) return failRead(name, "header is short");
    const float cell = readFloat32(data + 8);
    const int32_t rowCount = readInt32(data + 12);
    const int32_t lineCount = readInt32(data + 16);
    if (rowCount < 0 || lineCount < 0) return failRead(name, "count is negative");
    if (!std::isfinite(cell)) return failRead(name, "cell size is not a number");

    size_t offset = kHeaderSize;
    std::vector<WaterRow> rows;
    // Wide: a file's first cell and cell count may each be any int.
    int64_t minCell = 9999, maxCell = 0;
    for (int32_t i = 0; i < rowCount; ++i) {
        // The offset never passes the size, so this unsigned difference cannot wrap round.
        if (size - offset < 16) return failRead(name, "row runs past the end");
        // The row's first vertex is the array size before its own vertices are added.
        WaterRow row{readInt32(data + offset), readInt32(data + offset + 4), readInt32(data + offset + 8),
                     readInt32(data + offset + 12), int32_t(positions.size())};
        offset += 16;
        if (row.vertexCount < 0 || row.cellCount < 0) return failRead(name, "row count is negative");
        // Dividing the remaining bytes avoids an overflow that multiplying the count could cause.
        if (size_t(row.vertexCount) > (size - offset) / 4) return failRead(name, "row runs past the end");
        if (int64_t(positions.size()) + row.vertexCount > kMaxVertices)
            return failRead(name, "has too many vertices for 16-bit indices");
        minCell = std::min<int64_t>(minCell, row.firstCell);
        maxCell = std::max<int64_t>(maxCell, int64_t(row.firstCell) + row.cellCount);
        for (int32_t j = 0; j < row.vertexCount; ++j) {
            const float depth = readFloat32(data + offset);
            offset += 4;
            // Columns run along x and rows along z on a flat surface. With a cell size of 2, the
            // second vertex of a row starting at column 3 has x = (3 + 1) * 2 = 8.
            addVertex(float(int64_t(row.firstColumn) + j) * cell, 0.0f, float(i) * cell);
            // Depth lives in the alpha byte and the colour itself stays white.
            addColor(depthAlpha(depth) << 24 | 0x00FFFFFFu);
        }
        rows.push_back(row);
    }

    // Cells between each row and the next; both corners of a cell column
    // must be vertices of both rows.
    for (size_t r = 0; r + 1 < rows.size(); ++r) {
        const WaterRow& a = rows[r];
        const WaterRow& b = rows[r + 1];
        // Cells join a row to the one after it, so the last row's own cells make no triangles,
        // though they count in the width above.
        for (int32_t k = 0; k < a.cellCount; ++k) {
            const int64_t column = int64_t(a.firstCell) + k;
            if (!hasColumn(a, column) || !hasColumn(a, column + 1) || !hasColumn(b, column) ||
                !hasColumn(b, column + 1))
                return failRead(name, "cell lies outside its rows");
            // Rows may begin at different columns, so each index is found from its own row's
            // start. If row a starts at column 0 with vertex 0, and row b at column 1 with vertex
            // 4, the cell at column 1 has p = 1 and q = 4 and gives (1, 4, 5) and (1, 5, 2).
            const uint16_t p = uint16_t(a.firstVertex + (column - a.firstColumn));
            const uint16_t q = uint16_t(b.firstVertex + (column - b.firstColumn));
            const uint16_t triangles[6] = {p, q, uint16_t(q + 1), p, uint16_t(q + 1), uint16_t(p + 1)};
            addIndices(triangles, 6);
        }
    }
    primitiveCount = int32_t(indices.size() / 3);

    // Without rows the smallest cell is still 9999 and the largest 0; this makes the width zero
    // and not negative.
    if (maxCell < minCell) minCell = maxCell;
    const float w = float(maxCell - minCell) * cell / 2.0f;
    const float d = float(std::max(rowCount - 1, 0)) * cell / 2.0f;
    setBound(vec3(w, 0.0f, d), vec3(w, 0.01f, d));

    buildMeshCollision(positions.data(), uint32_t(positions.size()), indices.data(), uint32_t(indices.size()));

    // Old particles go before the shore lines are read, as the new ones are appended line by line.
    particles_.clear();
    spindrift_.clear();
    return readShoreLines(data, size, offset, lineCount, cell);
}

// Reads a point count and then three bytes a point: signed x, signed z and the direction flags.
// The offset moves on past each line. The curve's key time is the distance walked, and its value
// holds the position and the drift direction.
bool WaterRenderDatas::readShoreLines(const uint8_t* data, size_t size, size_t& offset, int32_t lineCount,
                                      float cell) {
    auto shoreFailed = [](const char* what) {
        kernel::logError("[WaterRenderDatas::loadRenderDatasFromWater] shore line %s.\r\n", what);
        return false;
    };
    // Key times are whole length units along a line: a line longer than an
    // int holds (a huge cell size) is refused before its length converts.
    constexpr float kLongestLine = 2147483648.0f;
    for (int32_t l = 0; l < lineCount; ++l) {
        // A bad shore line keeps the surface and the particles made so far.
        if (size - offset < 4) return shoreFailed("runs past the end");
        const int32_t count = readInt32(data + offset);
        offset += 4;
        if (count < 0) return shoreFailed("count is negative");
        // Each point takes three bytes, and dividing keeps a huge count from overflowing.
        if (size_t(count) > (size - offset) / 3) return shoreFailed("runs past the end");
        const uint8_t* points = data + offset;
        offset += size_t(count) * 3;
        if (count == 0) continue;
        auto at = [&](int32_t k) {
            // The half puts the point in the middle of its cell: a byte of 255 is -1, which at
            // cell size 2 gives (-1 + 0.5) * 2 = -1.
            const uint8_t* p = points + size_t(k) * 3;
            return vec2((float(int8_t(p[0])) + 0.5f) * cell, (float(int8_t(p[1])) + 0.5f) * cell);
        };
        auto flags = [&](int32_t k) { return points[size_t(k) * 3 + 2]; };
        math::DynamicValue<vec4> curve(math::DynamicModes::SPLINE, math::DynamicModes::CLAMPED);
        float total = 0.0f;
        vec2 direction;
        for (int32_t k = 0; k < count; ++k) {
            const vec2 here = at(k);
            if (k > 0) {
                const vec2 before = at(k - 1);
                total += std::hypot(here.m[0] - before.m[0], here.m[1] - before.m[1]);
            }
            // The negated comparison also refuses a length that is not a number, which could not
            // be converted to a key time.
            if (!(total < kLongestLine)) return shoreFailed("is too long");
            // The first point has no predecessor and is paired with its own flags.
            spindriftDirection(flags(k > 0 ? k - 1 : 0), flags(k), direction);
            curve.InsertKey(int32_t(total), vec4(here.m[0], here.m[1], direction.m[0], direction.m[1]));
        }
        // A line that comes back to where it began closes its loop.
        const uint8_t* first = points;
        const uint8_t* last = points + size_t(count - 1) * 3;
        if (count > 3 && std::abs(int(int8_t(first[0])) - int(int8_t(last[0]))) <= 1 &&
            std::abs(int(first[2]) - int(last[2])) <= 1) {
            const vec2 start = at(0), end = at(count - 1);
            total += std::hypot(start.m[0] - end.m[0], start.m[1] - end.m[1]);
            if (!(total < kLongestLine)) return shoreFailed("is too long");
            spindriftDirection(last[2], first[2], direction);
            curve.InsertKey(int32_t(total), vec4(start.m[0], start.m[1], direction.m[0], direction.m[1]));
        }
        addParticlesAlong(curve, total);
    }
    return true;
}

// Places one particle per whole unit of length, both ends included: a length of 12.7 gives times 0
// to 12, thus 13 particles. The cap counts the particles of earlier lines too.
void WaterRenderDatas::addParticlesAlong(math::DynamicValue<vec4>& curve, float total) {
    for (int32_t t = 0; float(t) <= total && particles_.size() < kMaxParticles; ++t) {
        const vec4 key = curve.GetValue(t);
        float dx = key.m[2], dz = key.m[3];
        const float length = std::hypot(dx, dz);
        // Interpolating between two directions shortens the vector, so it is brought back to unit
        // length. A zero vector is left alone to avoid dividing by zero.
        if (length > 0.0f) dx /= length, dz /= length;
        // Maps a draw of 0 to 1 onto 0.5 to 1, so half widths lie between 1 and 2 and half lengths
        // between 0.25 and 0.5.
        const float r = (randomRange(0.0f, 1.0f) + 1.0f) / 2.0f;
        SpindriftParticle p{};
        p.baseX = key.m[0], p.baseZ = key.m[1];
        // The side is the forward direction turned a quarter: forward (0, 1) gives side (1, 0).
        p.sideX = dz, p.sideZ = -dx;
        p.forwardX = dx, p.forwardZ = dz;
        p.halfWidth = 2.0f * r;
        p.halfLength = r / 2.0f;
        // Differing phases and periods keep neighbouring particles from fading in step.
        p.phase = randomRange(0.0f, 3.0f);
        p.period = randomRange(3.0f, 5.0f);
        p.frontSpeed = randomRange(0.4f, 0.8f);
        p.backSpeed = randomRange(0.1f, 0.3f);
        p.startOffset = randomRange(2.5f, 4.0f);
        particles_.push_back(p);
    }
    if (float(total) >= float(kMaxParticles) && particles_.size() >= kMaxParticles)
        kernel::logError("[WaterRenderDatas::loadRenderDatasFromWater] spindrift capped at %d particles.\r\n",
                         int(kMaxParticles));
}

// Copies the first group's positions and indices in opaque white. Without such a group it returns
// before anything is cleared.
bool WaterRenderDatas::buildFromDrawable(CoreDrawable* drawable) {
    RenderDatas* source = drawable ? drawable->getGroupRenderDatas(0) : nullptr;
    if (source == nullptr) return false;
    startBuild();
    addVertices(source->positions.data(), int32_t(source->positions.size()));
    for (size_t i = 0; i < source->positions.size(); ++i) addColor(kWhite);
    addIndices(source->indices.data(), int32_t(source->indices.size()));
    primitiveType = source->primitiveType;
    primitiveCount = source->primitiveCount;
    // The bound takes the drawable's extent in x and z but is flat in y.
    setBound(vec3(drawable->centre.m[0], 0.0f, drawable->centre.m[2]),
             vec3(drawable->size.m[0] / 2.0f, 0.01f, drawable->size.m[2] / 2.0f));
    // A triangle list only: other layouts have no triangles in threes.
    if (source->primitiveType == glrender::PRIM_TRIANGLES)
        buildMeshCollision(source->positions.data(), uint32_t(source->positions.size()), source->indices.data(),
                           uint32_t(source->indices.size()));
    else
        releaseCollision();
    return true;
}

bool WaterRenderDatas::buildGrid() {
    // Below two a side has no cells (a negative primitive count); above
    // 256 the vertices outgrow 16-bit indices.
    const int32_t w = std::clamp(gridWidth_, kMinGridSide, kMaxGridSide);
    const int32_t h = std::clamp(gridHeight_, kMinGridSide, kMaxGridSide);
    startBuild();
    for (int32_t i = 0; i < h; ++i)
        for (int32_t j = 0; j < w; ++j) {
            // Vertices are one unit apart around the origin: a side of 64 runs from -32 to 31.
            addVertex(float(j - w / 2), 0.0f, float(i - h / 2));
            addColor(kWhite);
        }
    primitiveType = glrender::PRIM_TRIANGLE_STRIP;
    // A strip has two fewer triangles than indices: 64 by 64 gives 8062 triangles from 8064
    // indices. The buffer below adds the two back.
    primitiveCount = (2 * w - 2) * (h - 1) + 2 * h - 4;
    std::vector<uint16_t> strip(size_t(primitiveCount + 2));
    buildGridStripIndices(strip.data(), h, w);
    addIndices(strip.data(), int32_t(strip.size()));
    setBound(vec3(0.0f, 0.0f, 0.0f), vec3(float(w) / 2.0f, 0.01f, float(h) / 2.0f));
    releaseCollision();
    // Away from the collision thread the grid is still drawn but has no collision geometry.
    if (onCollisionThread("WaterRenderDatas::buildGrid")) {
        collision_ = std::make_unique<CollideGeom>();
        // Created outside any space; the node's wrapper is what stands in a space.
        collision_->setGeom(dCreateBox(nullptr, dReal(w), dReal(0.01), dReal(h)));
    }
    return true;
}

// Advances the particles by dt seconds and rewrites their quads. Texture coordinates and indices
// depend on the particle count alone, so they are redone when it changes, while positions and
// colours are written on each call.
void WaterRenderDatas::updateSpindrift(float dt) {
    if (particles_.empty()) return;
    if (!spindriftSkin_) Skin2::CreateSkin2(spindriftSkin_, "createSkin2_Spindrift()", 0, nullptr, nullptr);
    const int32_t n = int32_t(particles_.size());
    RenderDatas& s = spindrift_;
    if (s.primitiveCount != 2 * n) {
        s.format = glrender::kStreamPosition | glrender::kStreamColor0;
        s.texCoordSize[0] = 2;
        s.updateTexCoordFlags(0);
        s.indexed = true;
        s.usage = 1;
        s.primitiveType = glrender::PRIM_TRIANGLES;
        s.primitiveCount = 2 * n;
        s.positions.assign(size_t(4 * n), vec3(0.0f, 0.0f, 0.0f));
        s.colors.assign(size_t(4 * n), 0u);
        s.texCoords2[0].resize(size_t(4 * n));
        s.indices.resize(size_t(6 * n));
        for (int32_t i = 0; i < n; ++i) {
            const vec2 corners[4] = {vec2(0, 0), vec2(1, 0), vec2(0, 1), vec2(1, 1)};
            std::copy_n(corners, 4, &s.texCoords2[0][size_t(4 * i)]);
            // Indices have 16 bits and a particle takes four vertices, so kMaxParticles must not
            // exceed 16384.
            const uint16_t base = uint16_t(4 * i);
            // Corners are numbered back 0 and 1, front 2 and 3, the order in which the positions
            // are written below.
            const uint16_t list[6] = {base, uint16_t(base + 2), uint16_t(base + 3), base, uint16_t(base + 3),
                                      uint16_t(base + 1)};
            std::copy_n(list, 6, &s.indices[size_t(6 * i)]);
        }
        s.texCoordsChanged[0] = true;
        s.indicesChanged = true;
    }
    s.positionsChanged = s.colorsChanged = true;
    s.boundStale = true;
    for (int32_t i = 0; i < n; ++i) {
        SpindriftParticle& p = particles_[size_t(i)];
        p.phase += dt;
        if (p.phase > p.period) {
            // Keeps the remainder so the rhythm stays even: a phase of 4.1 with a period of 4 goes
            // on at 0.1. The new size and offset are drawn here because the particle is invisible
            // at the turn of its cycle.
            p.phase -= p.period;
            const float r = (randomRange(0.0f, 1.0f) + 1.0f) / 2.0f;
            p.halfWidth = 2.0f * r;
            p.halfLength = r / 2.0f;
            p.backSpeed = randomRange(0.1f, 0.3f);
            p.startOffset = randomRange(2.5f, 4.0f);
        }
        // Both edges start behind the base point and move forward, the front faster, so the quad
        // stretches. With offset 3, phase 2 and speeds 0.2 and 0.5, the back is at -2.6 and the
        // front at -2.
        const float back = p.backSpeed * p.phase - p.startOffset;
        const float front = p.frontSpeed * p.phase - p.startOffset;
        auto corner = [&](float side, float forward, float travel) {
            // The quads lie slightly above the water, whose grid and file vertices are at height
            // 0.
            return vec3(p.baseX + p.sideX * side * p.halfWidth + p.forwardX * (forward * p.halfLength + travel), 0.02f,
                        p.baseZ + p.sideZ * side * p.halfWidth + p.forwardZ * (forward * p.halfLength + travel));
        };
        s.positions[size_t(4 * i)] = corner(-1.0f, -1.0f, back);
        s.positions[size_t(4 * i + 1)] = corner(1.0f, -1.0f, back);
        s.positions[size_t(4 * i + 2)] = corner(-1.0f, 1.0f, front);
        s.positions[size_t(4 * i + 3)] = corner(1.0f, 1.0f, front);
        // Fades in over the first half of the cycle and out over the second.
        const float fade = p.period > 0.0f ? (1.0f - std::fabs(2.0f * p.phase - p.period) / p.period) * 256.0f : 0.0f;
        // With a period of 4, phase 1 gives 128 and phase 2 gives 256, which the clamp brings to
        // 255. It also turns the negative value of a phase beyond the period into 0 before the
        // unsigned conversion.
        const uint32_t alpha = uint32_t(std::clamp(fade, 0.0f, 255.0f));
        std::fill_n(&s.colors[size_t(4 * i)], 4, alpha << 24 | 0x00FFFFFFu);
    }
}

}  // namespace vexel::engine
