// Picking a character with a ray: the bound box of the fixture's look 5
// (centre 0,2,0, half extents 0.5,2,1 in the character's own space) placed
// by the character's position and facing, through the hit test the world's
// picking calls.
#include <gtest/gtest.h>

#include "CharacterFixture.h"

namespace ferro::test {
namespace {

using vexel::math::vec3;

// Facing +x turns the box: its own x (0.5) lies along the world's z and its
// own z (1) along the world's x. Placed at (10, 0, 5) it spans x 9..11,
// y 0..4 and z 4.5..5.5.
TEST_F(ClientCharTest, TheCursorRayHitsTheBoxPlacedByTheCharactersPositionAndFacing) {
    CClientCharPlayer ch(0);
    ASSERT_TRUE(ch.loadLook(5, true));
    ch.setDirIndex(0);
    ch.setWorldPos(vec3(10.0f, 0.0f, 5.0f));
    const struct {
        const char* name;
        vec3 origin, direction;
        float length;
        bool hits;
        float distance;
    } cases[] = {
        {"inside the turned box only", vec3(10.9f, 2, -5), vec3(0, 0, 1), 300, true, 9.5f},
        {"past the turned box's side", vec3(11.1f, 2, -5), vec3(0, 0, 1), 300, false, 0},
        {"under the top, from behind", vec3(10, 3.9f, 20), vec3(0, 0, -1), 300, true, 14.5f},
        {"over the top", vec3(10, 4.1f, 20), vec3(0, 0, -1), 300, false, 0},
        {"pointing away", vec3(10, 2, -5), vec3(0, 0, -1), 300, false, 0},
        {"ending before the box", vec3(10, 2, -5), vec3(0, 0, 1), 9.4f, false, 0},
        {"ending inside the box", vec3(10, 2, -5), vec3(0, 0, 1), 9.6f, true, 9.5f},
        {"starting inside", vec3(10, 2, 5), vec3(0, 0, 1), 300, true, 0},
        {"along the world's x", vec3(0, 2, 5), vec3(1, 0, 0), 300, true, 9.0f},
        {"slanting down onto the top", vec3(10, 10, -3), vec3(0, -0.6f, 0.8f), 300, true, 10.0f},
    };
    for (const auto& c : cases) {
        float distance = -1.0f;
        EXPECT_EQ(ch.hitTest(c.origin, c.direction, c.length, distance), c.hits) << c.name;
        if (c.hits) {
            EXPECT_NEAR(distance, c.distance, 1e-4f) << c.name;
        }
    }

    // A hidden character and one without a model are not hit.
    const vec3 from(10.0f, 2.0f, -5.0f);
    const vec3 along(0.0f, 0.0f, 1.0f);
    float distance = 0.0f;
    ch.setShow(false, false);
    EXPECT_FALSE(ch.hitTest(from, along, 300.0f, distance));
    ch.setShow(true, false);
    EXPECT_TRUE(ch.hitTest(from, along, 300.0f, distance));
    CClientCharPlayer bare(0);
    bare.setWorldPos(vec3(10.0f, 0.0f, 5.0f));
    EXPECT_FALSE(bare.hitTest(from, along, 300.0f, distance));
}

}  // namespace
}  // namespace ferro::test
