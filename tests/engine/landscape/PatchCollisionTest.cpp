// Patch collision: real ODE rays down onto patch (-1, 0) hit the height
// record's surface with the grid's code, before and after the landscape node
// moves.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/landscape/PatchCollision.h"
#include "engine/landscape/PatchData.h"
#include "engine/scene/RayCastSupport.h"
#include "kernel/LogCapture.h"

namespace ferro::test {
namespace {

using namespace vexel::engine;
using namespace vexel::engine::landscape;

// Builds a sloped 33 x 33 vertex patch with a 32 x 32 code grid, places it in an ODE space and
// compares ray hits with the plane formula and the grid. The mesh must be built before it is
// placed, and placing it again with a changed matrix moves it. A second test checks that both
// steps report failure when their input is missing or too short.
double planeY(double x, double z) { return 0.25 * x + 0.1 * z; }

TEST(PatchCollision, RaysHitThePlaneWithTheGridCodeAndFollowTheNode) {
    const float scale = 1.0f;  // keeps the plane within the probe rays' reach
    std::vector<float> positions;
    for (int r = 0; r < 33; ++r) {
        for (int c = 0; c < 33; ++c) {
            const float x = (-32 + c) * scale, z = r * scale;
            positions.insert(positions.end(), {x, float(planeY(x, z)), z});
        }
    }
    std::vector<uint8_t> grid(1024);
    // The codes wrap at 256 (cell 43 gets 2) and are all even, so the bit set by | 1 in the
    // expectations shows.
    for (size_t i = 0; i < grid.size(); ++i) grid[i] = uint8_t(i * 6);
    dSpaceID space = dSimpleSpaceCreate(nullptr);
    auto owned = std::make_unique<PatchCollision>();
    PatchCollision& collision = *owned;
    ASSERT_TRUE(collision.build(positions, grid, scale, scale));
    mat44 world;
    ASSERT_TRUE(collision.place(world, space, -1, 0));

    struct Probe {
        // The first probe falls in column 21, row 5: cell 181, code 1086 mod 256 = 62, expected as
        // 63. The other two fall in opposite corner cells, 0 and 1023.
        double x, z;
    } probes[] = {{-10.5, 5.25}, {-31.75, 0.25}, {-0.25, 31.75}};
    for (const Probe& p : probes) {
        const RayHit hit = castDownInto(space, p.x, p.z);
        ASSERT_TRUE(hit.hit) << p.x;
        EXPECT_NEAR(hit.y, planeY(p.x, p.z), 1e-4) << p.x;
        const int c = int(std::floor((p.x + 32.0) / scale)), r = int(std::floor(p.z / scale));
        const float at[3] = {float(hit.x), float(hit.y), float(hit.z)};
        ASSERT_EQ(collidePropertyOf(hit.geom), collision.property());
        EXPECT_EQ(collision.property()->surfaceAt(at), grid[r * 32 + c] | 1) << p.x;
    }
    // Misses beside the patch.
    EXPECT_FALSE(castDownInto(space, 1.0, 10.0).hit);

    // The landscape node moves by (100, 0, 50): the hits and codes follow.
    world[12] = 100.0f;
    world[14] = 50.0f;
    ASSERT_TRUE(collision.place(world, space, -1, 0));
    for (const Probe& p : probes) {
        const RayHit hit = castDownInto(space, p.x + 100.0, p.z + 50.0);
        ASSERT_TRUE(hit.hit) << p.x;
        EXPECT_NEAR(hit.y, planeY(p.x, p.z), 1e-4) << p.x;
        const int c = int(std::floor((p.x + 32.0) / scale)), r = int(std::floor(p.z / scale));
        const float at[3] = {float(hit.x), float(hit.y), float(hit.z)};
        // The hit point is in moved coordinates but the cell comes from the unmoved probe, so the
        // lookup has to undo the node's shift.
        EXPECT_EQ(collision.property()->surfaceAt(at), grid[r * 32 + c] | 1) << p.x;
    }
    EXPECT_FALSE(castDownInto(space, -10.5, 5.25).hit);

    // Destroying an ODE space also destroys the geoms in it by default, so the patch goes first.
    owned.reset();
    dSpaceDestroy(space);
}

TEST(PatchCollision, PlacingWithoutAMeshLogsAndFails) {
    ScopedLogCapture log;
    PatchCollision collision;
    EXPECT_FALSE(collision.place(mat44(), nullptr, 3, -2));
    EXPECT_EQ(log.count("[PatchLg::updateODEGeom] 3,-2 patchres.getODEGeom() = NULL."), 1);
    // The grid has its full 1024 codes; 10 floats fall short of the 3267 that 1089 vertices need.
    EXPECT_FALSE(collision.build(std::vector<float>(10), std::vector<uint8_t>(1024), 1, 1));
}

}  // namespace
}  // namespace ferro::test
