#pragma once
// HeightField: the square grid of terrain vertices both height-map terrains
// share. From (size + 1)^2 height samples it builds world positions, smooth
// per-vertex normals and the bounding box, and answers bilinear height and
// normal queries in grid units (columns along x, rows along z).
//
// Vertex (c, r) has index r * (size + 1) + c and lies at x = c * scale x,
// z = r * scale z; y is up. Positions and normals are flat arrays so that
// patches copy whole rows into vertex buffers and the quadtree addresses
// vertices by index; readers must not change them.
#include <cstdint>
#include <vector>

#include "engine/scene/graph/SceneTypes.h"
#include "kernel/objects/ValueTypes.h"

namespace vexel::engine {

using kernel::vec3;

class HeightField {
public:
    HeightField() = default;
    virtual ~HeightField();

    // samples: (size + 1)^2 samples row by row, one byte each when eightBit,
    // else two bytes each, high byte first. A full-scale sample is scaleY
    // high. Rebuilds everything; a negative or huge size or null samples log
    // and leave the field empty.
    virtual void Init(int32_t size, const uint8_t* samples, float scaleX, float scaleY, float scaleZ, bool eightBit);
    // Bilinear height at grid coordinates (along z first, then x). Points
    // outside 0..size are clamped onto the grid's edge; an empty field
    // answers 0.
    virtual float GetHeight(float x, float z);
    // The normal interpolated like GetHeight, made unit length again; writes
    // it to out and returns out.
    virtual vec3* GetNormal(vec3* out, float x, float z);
    // Centre then half-extents.
    virtual const Box* GetBoundingBox() { return &box_; }

    int32_t getSize() const { return size_; }
    float getScaleX() const { return scaleX_; }
    float getScaleY() const { return scaleY_; }
    float getScaleZ() const { return scaleZ_; }
    const std::vector<vec3>& getPositions() const { return positions_; }
    const std::vector<vec3>& getNormals() const { return normals_; }

protected:
    void _InitPositions(const uint8_t* samples, bool eightBit);
    void _InitNormals();
    void _InitBoundingBox();

    std::vector<vec3> positions_;
    std::vector<vec3> normals_;
    Box box_;
    int32_t size_ = 0;
    float scaleX_ = 1.0f;
    float scaleY_ = 1.0f;
    float scaleZ_ = 1.0f;

private:
    // The cell holding (x, z) after clamping onto the grid, with the
    // fractions inside it and the four corner indices.
    struct Cell {
        size_t i00, i01, i10, i11;  // (c, r), (c, r1), (c1, r), (c1, r1)
        float fx, fz;
    };
    Cell cellAt(float x, float z) const;
};

}  // namespace vexel::engine
