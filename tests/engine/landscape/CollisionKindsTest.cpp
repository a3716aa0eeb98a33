// Every property kind on a real ODE mesh, and the patch kind's grid lookup.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "engine/landscape/CollidePropertyPatchLg.h"
#include "engine/scene/RayCastSupport.h"

namespace ferro::test {
namespace {

using vexel::engine::landscape::CollidePropertyPatchLg;
using namespace vexel::engine;

// A 32 x 32 grid whose byte at cell i is i * 7 (odd and even values).
std::unique_ptr<uint8_t[]> codeGrid() {
    auto grid = std::make_unique<uint8_t[]>(32 * 32);
    // The product wraps at 256: cell 37 gives 259, stored as 3. As 7 is odd and 256 even, a cell's
    // byte is odd exactly when its index is, so both parities occur.
    for (uint32_t i = 0; i < 32 * 32; ++i) grid[i] = uint8_t(i * 7);
    return grid;
}

// The expected answer for a cell, worked out without the grid: column 8, row 20 is cell 648, whose
// 4536 wraps to 184, and the set low bit makes it 185.
uint8_t codeOfCell(uint32_t column, uint32_t row) { return uint8_t((row * 32 + column) * 7) | 1; }

TEST(CollisionKindsTest, RaysReadEachKindsPropertyAndCodeAtTheHit) {
    CollidePropertyPolygonsoup soup;
    soup.setCode(6);
    CollidePropertyPatchLg patch;
    patch.setGrid(codeGrid(), 32);
    // The scale is in cells per world unit: x = 0.5, z = 1.25 falls in column 8, row 20, and 1.99
    // gives 31.84, still inside cell 31.
    patch.setScale(16.0f, 16.0f);  // the 2-unit mesh spans the 32 cells
    const struct {
        const char* name;
        CollideProperty* property;
        double x, z;
        int32_t code;
    } cases[] = {
        {"terrain", CollidePropertyTerrain::instance(), 0.25, 1.5, 1},
        {"water", CollidePropertyWater::instance(), 1.75, 0.25, 9},
        {"polygon soup", &soup, 1.0, 1.0, 6},
        {"patch", &patch, 0.5, 1.25, codeOfCell(8, 20)},
        {"patch, last cell", &patch, 1.99, 1.99, codeOfCell(31, 31)},
    };
    SlopeMesh slope;
    for (const auto& c : cases) {
        // A new space for each case keeps the ray from meeting an earlier case's mesh.
        dSpaceID space = dSimpleSpaceCreate(nullptr);
        auto mesh = CollideTriMesh::build(slope.positions.data(), 9, slope.indices.data(), 24);
        ASSERT_TRUE(mesh) << c.name;
        auto transform = wrapCollideMesh(mesh->getGeom(), c.property, space, mat44());
        ASSERT_TRUE(transform) << c.name;
        const RayHit hit = castDownInto(space, c.x, c.z);
        ASSERT_TRUE(hit.hit) << c.name;
        const double y = SlopeMesh::heightAt(c.x, c.z);
        EXPECT_NEAR(hit.x, c.x, 1e-4) << c.name;
        EXPECT_NEAR(hit.y, y, 1e-4) << c.name;
        EXPECT_NEAR(hit.z, c.z, 1e-4) << c.name;
        EXPECT_NEAR(hit.depth, kRayTop - y, 1e-4) << c.name;
        CollideProperty* property = collidePropertyOf(hit.geom);
        // Fatal on a mismatch, because the pointer is dereferenced just below.
        ASSERT_EQ(property, c.property) << c.name;
        const float at[3] = {float(hit.x), float(hit.y), float(hit.z)};
        EXPECT_EQ(property->surfaceAt(at), c.code) << c.name;
        // The release order matters: the transform was built around the mesh's geometry, and
        // dSpaceDestroy by default destroys geometries still in the space, so the owners let go
        // first.
        transform.reset();
        mesh.reset();
        dSpaceDestroy(space);
    }
}

TEST(CollidePropertyPatchLgTest, CellsTruncateTowardZeroAndCodesAreOdd) {
    CollidePropertyPatchLg patch;
    EXPECT_EQ(patch.getSize(), 32u);
    const float inside[3] = {3.5f, 0.0f, 7.5f};
    EXPECT_EQ(patch.surfaceAt(inside), 1);  // no grid yet

    patch.setGrid(codeGrid(), 32);
    patch.setOrigin(100.0f, -50.0f);
    // A cell is (position - origin) * scale: x = 107 gives 3.5, column 3; x = 99 gives -0.5, which
    // truncates to column 0; x = 98 gives -1, which is outside and answers 1.
    patch.setScale(0.5f, 0.5f);  // two world units per cell
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* name;
        float x, z;
        int32_t code;
    } cases[] = {
        {"first cell", 100.0f, -50.0f, codeOfCell(0, 0)},
        {"inside", 107.0f, -45.0f, codeOfCell(3, 2)},
        {"half a cell before the origin", 99.0f, -45.0f, codeOfCell(0, 2)},
        {"half a cell before, along z", 107.0f, -51.0f, codeOfCell(3, 0)},
        {"a whole cell before", 98.0f, -45.0f, 1},
        {"negative coordinates far out", -300.0f, -400.0f, 1},
        {"last cell", 163.9f, 13.9f, codeOfCell(31, 31)},
        {"far edge (column 32)", 164.0f, -45.0f, 1},
        {"far edge (row 32)", 107.0f, 14.0f, 1},
        {"beyond an int", 1e30f, -45.0f, 1},
        {"not a number", nan, -45.0f, 1},
    };
    for (const auto& c : cases) {
        const float at[3] = {c.x, 12345.0f, c.z};  // y is never read
        EXPECT_EQ(patch.surfaceAt(at), c.code) << c.name;
    }
    for (uint32_t row = 0; row < 32; ++row)
        for (uint32_t column = 0; column < 32; ++column) {
            // Aims at cell centres: the added 1 is half of a two-unit cell, so column 31 is asked
            // at x = 163, or 31.5 cells, clear of rounding at the borders.
            const float at[3] = {100.0f + 2.0f * column + 1.0f, 0.0f, -50.0f + 2.0f * row + 1.0f};
            const int32_t code = patch.surfaceAt(at);
            EXPECT_EQ(code & 1, 1) << column << "," << row;
            EXPECT_EQ(code, codeOfCell(column, row)) << column << "," << row;
        }
}

}  // namespace
}  // namespace ferro::test
