#include "engine/landscape/HeightField.h"

#include <cmath>

#include "kernel/runtime/Log.h"

namespace vexel::engine {

namespace {

// Larger grids than the largest image could hold are refused, which keeps
// every count and index below within 32 bits.
constexpr int32_t kMaxSize = 16384;

static_assert(sizeof(Box) == 6 * sizeof(float), "the box is read as six floats");
static_assert(sizeof(vec3) == 3 * sizeof(float), "positions are copied as flat floats");

// Lengths below this are kept as they are rather than divided by.
constexpr float kMinLength = 0.00001f;

void normalise(vec3& v) {
    const float length = std::sqrt(v.m[0] * v.m[0] + v.m[1] * v.m[1] + v.m[2] * v.m[2]);
    if (length < kMinLength) return;
    v.m[0] /= length;
    v.m[1] /= length;
    v.m[2] /= length;
}

// NaN and points before the grid go to 0, points past it to size.
float clampToGrid(float v, int32_t size) {
    if (!(v >= 0.0f)) return 0.0f;
    const float top = static_cast<float>(size);
    return v > top ? top : v;
}

}  // namespace

HeightField::~HeightField() = default;

void HeightField::Init(int32_t size, const uint8_t* samples, float scaleX, float scaleY, float scaleZ,
                       bool eightBit) {
    positions_.clear();
    normals_.clear();
    box_ = Box();
    size_ = 0;
    if (!samples || size < 0 || size > kMaxSize) {
        kernel::logError("[HeightField::Init] bad grid (size %d, samples %s).\r\n", size, samples ? "given" : "none");
        return;
    }
    size_ = size;
    scaleX_ = scaleX;
    scaleY_ = scaleY;
    scaleZ_ = scaleZ;
    _InitPositions(samples, eightBit);
    _InitNormals();
    _InitBoundingBox();
}

void HeightField::_InitPositions(const uint8_t* samples, bool eightBit) {
    const int32_t side = size_ + 1;
    positions_.resize(size_t(side) * side);
    for (int32_t r = 0; r < side; ++r) {
        for (int32_t c = 0; c < side; ++c) {
            const size_t i = size_t(r) * side + c;
            float y;
            if (eightBit)
                y = float(samples[i]) * scaleY_ / 255.0f;
            else
                y = float(samples[2 * i] * 256 + samples[2 * i + 1]) * scaleY_ / 65535.0f;
            positions_[i] = vec3(float(c) * scaleX_, y, float(r) * scaleZ_);
        }
    }
}

void HeightField::_InitNormals() {
    // The eight triangles around a vertex as (column, row) offsets of their
    // two other corners A and B, going round.
    static const int32_t kTriangles[8][4] = {
        {-1, -1, 0, -1}, {0, -1, 1, -1}, {1, -1, 1, 0}, {1, 0, 1, 1},
        {1, 1, 0, 1},    {0, 1, -1, 1},  {-1, 1, -1, 0}, {-1, 0, -1, -1},
    };
    const int32_t side = size_ + 1;
    normals_.clear();
    normals_.reserve(positions_.size());
    auto inside = [this](int32_t c, int32_t r) { return c >= 0 && c <= size_ && r >= 0 && r <= size_; };
    for (int32_t r = 0; r < side; ++r) {
        for (int32_t c = 0; c < side; ++c) {
            const vec3& p = positions_[size_t(r) * side + c];
            vec3 sum(0.0f, 0.0f, 0.0f);
            for (const auto& t : kTriangles) {
                const int32_t ac = c + t[0], ar = r + t[1], bc = c + t[2], br = r + t[3];
                if (!inside(ac, ar) || !inside(bc, br)) continue;
                const vec3& a = positions_[size_t(ar) * side + ac];
                const vec3& b = positions_[size_t(br) * side + bc];
                const float ux = b.m[0] - p.m[0], uy = b.m[1] - p.m[1], uz = b.m[2] - p.m[2];
                const float vx = a.m[0] - p.m[0], vy = a.m[1] - p.m[1], vz = a.m[2] - p.m[2];
                // cross(B - P, A - P): up for positive scales.
                sum.m[0] += uy * vz - uz * vy;
                sum.m[1] += uz * vx - ux * vz;
                sum.m[2] += ux * vy - uy * vx;
            }
            normalise(sum);
            normals_.push_back(sum);
        }
    }
}

void HeightField::_InitBoundingBox() {
    // Both start at 0: the box always reaches down (or up) to height 0.
    float low = 0.0f, high = 0.0f;
    for (const vec3& p : positions_) {
        if (p.m[1] < low) low = p.m[1];
        if (p.m[1] > high) high = p.m[1];
    }
    const float halfX = float(size_) * scaleX_ / 2.0f;
    const float halfZ = float(size_) * scaleZ_ / 2.0f;
    box_.centre = vec3(halfX, (high + low) / 2.0f, halfZ);
    box_.halfExtent = vec3(halfX, (high - low) / 2.0f, halfZ);
}

HeightField::Cell HeightField::cellAt(float x, float z) const {
    x = clampToGrid(x, size_);
    z = clampToGrid(z, size_);
    const int32_t c = static_cast<int32_t>(x);  // non-negative: truncation is floor
    const int32_t r = static_cast<int32_t>(z);
    // At the last column (or row) the next one wraps to 0 with weight 0.
    const int32_t c1 = c == size_ ? 0 : c + 1;
    const int32_t r1 = r == size_ ? 0 : r + 1;
    const size_t side = size_t(size_) + 1;
    return Cell{r * side + c, r1 * side + c, r * side + c1, r1 * side + c1, x - float(c), z - float(r)};
}

float HeightField::GetHeight(float x, float z) {
    if (positions_.empty()) return 0.0f;
    const Cell k = cellAt(x, z);
    const vec3* p = positions_.data();
    const float h00 = p[k.i00].m[1], h01 = p[k.i01].m[1], h10 = p[k.i10].m[1], h11 = p[k.i11].m[1];
    const float left = h00 + (h01 - h00) * k.fz;
    const float right = h10 + (h11 - h10) * k.fz;
    return left + (right - left) * k.fx;
}

vec3* HeightField::GetNormal(vec3* out, float x, float z) {
    if (normals_.empty()) {
        *out = vec3(0.0f, 1.0f, 0.0f);
        return out;
    }
    const Cell k = cellAt(x, z);
    const vec3* n = normals_.data();
    for (int i = 0; i < 3; ++i) {
        const float left = n[k.i00].m[i] + (n[k.i01].m[i] - n[k.i00].m[i]) * k.fz;
        const float right = n[k.i10].m[i] + (n[k.i11].m[i] - n[k.i10].m[i]) * k.fz;
        out->m[i] = left + (right - left) * k.fx;
    }
    normalise(*out);
    return out;
}

}  // namespace vexel::engine
