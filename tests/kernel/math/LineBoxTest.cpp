#include "kernel/math/LineBox.h"

#include <gtest/gtest.h>

#include <numbers>

namespace {

using namespace vexel::math;

TEST(LineBox, ClipLineParameterSlabs) {
    struct Case {
        float d, n, t0, t1;
        bool pass;
        float t0After, t1After;
    };
    const Case cases[] = {
        {2, 1, 0, 1, true, 0.5f, 1},   // lower bound moves t0
        {2, -1, 0, 1, true, 0, 1},     // already inside
        {2, 3, 0, 1, false, 0, 1},     // bound beyond t1
        {-2, -1, 0, 1, true, 0, 0.5f}, // upper bound moves t1
        {-2, 1, 0, 1, false, 0, 1},    // bound before t0
        {-2, -3, 0, 1, true, 0, 1},    // upper bound beyond t1
        {0, 0, 0, 1, true, 0, 1},      // parallel, on the face
        {0, 1, 0, 1, false, 0, 1},     // parallel, outside
    };
    for (const auto& c : cases) {
        float t0 = c.t0, t1 = c.t1;
        EXPECT_EQ(clipLineParameter(c.d, c.n, t0, t1), c.pass) << c.d << " " << c.n;
        EXPECT_EQ(t0, c.t0After);
        EXPECT_EQ(t1, c.t1After);
    }
}

TEST(LineBox, RaysAndSegmentsAgainstABox) {
    const vec3 half(1, 2, 3);
    struct Case {
        const char* name;
        vec3 origin, dir;
        int ray, segment;  // expected counts
        float first, second;
    };
    const Case cases[] = {
        // Segment long enough to pass through: enters at x = -1, leaves at x = 1.
        {"through", {-5, 0, 0}, {10, 0, 0}, 2, 2, 0.4f, 0.6f},
        // Segment ends inside the box: the ray still has two crossings.
        {"ends inside", {-5, 0, 0}, {5, 0, 0}, 2, 1, 0.8f, 1.2f},
        {"from inside", {0, 0, 0}, {0, 4, 0}, 1, 1, 0.5f, 0},
        {"misses", {-5, 5, 0}, {10, 0, 0}, 0, 0, 0, 0},
        {"points away", {-5, 0, 0}, {-10, 0, 0}, 0, 0, 0, 0},
        {"parallel outside", {0, 0, 4}, {1, 0, 0}, 0, 0, 0, 0},
        {"short of the box", {-5, 0, 0}, {1, 0, 0}, 2, 0, 4, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        float p[2] = {-1, -1};
        ASSERT_EQ(intersectRayBox(c.origin, c.dir, half, p), c.ray);
        if (c.ray >= 1) {
            EXPECT_FLOAT_EQ(p[0], c.first);
        }
        if (c.ray == 2) {
            EXPECT_FLOAT_EQ(p[1], c.second);
        }
        p[0] = p[1] = -1;
        ASSERT_EQ(intersectSegmentBox(c.origin, c.dir, half, p), c.segment);
        if (c.segment >= 1) {
            EXPECT_FLOAT_EQ(p[0], c.first);
        }
        if (c.segment == 2) {
            EXPECT_FLOAT_EQ(p[1], c.second);
        }
    }

    // A segment wholly inside crosses no face; the ray from inside exits.
    float p[2];
    EXPECT_EQ(intersectSegmentBox(vec3(0, 0, 0), vec3(0.5f, 0, 0), half, p), 0);
    EXPECT_EQ(intersectRayBox(vec3(0, 0, 0), vec3(0.5f, 0, 0), half, p), 1);
    EXPECT_FLOAT_EQ(p[0], 2.0f);
    // A zero direction inside the box never moves the interval: no hit.
    EXPECT_EQ(intersectRayBox(vec3(0, 0, 0), vec3(0, 0, 0), half, p), 0);
}

TEST(LineBox, LineRecordDistances) {
    const vec3 centre(10, 0, 0), half(1, 1, 1);
    LineSegment line;
    line.start = vec3(0, 0, 0);
    line.direction = vec3(2, 0, 0);  // any length; scaled to the segment length
    line.length = 20;
    float distance = -1;
    ASSERT_TRUE(intersectLineBox(centre, half, line, distance));
    EXPECT_FLOAT_EQ(distance, 9.0f);

    line.length = 5;  // stops before the box
    EXPECT_FALSE(intersectLineBox(centre, half, line, distance));

    line.length = 0;  // unbounded ray: the parameter along the direction
    line.direction = vec3(1, 0, 0);
    ASSERT_TRUE(intersectLineBox(centre, half, line, distance));
    EXPECT_FLOAT_EQ(distance, 9.0f);
    line.direction = vec3(0, 1, 0);
    EXPECT_FALSE(intersectLineBox(centre, half, line, distance));
}

TEST(LineBox, TransformBoxEnclosesTheCorners) {
    vec3 centre(1, 0, 0), half(2, 1, 0.5f);
    mat44 m;
    m.MakeRotation(std::numbers::pi_v<float> / 2, 0, 0, 1);
    m.postTranslate(10, 20, 30);
    transformBox(centre, half, m);
    EXPECT_NEAR(centre[0], 10, 1e-5f);
    EXPECT_NEAR(centre[1], 21, 1e-5f);
    EXPECT_NEAR(centre[2], 30, 1e-5f);
    EXPECT_NEAR(half[0], 1, 1e-5f);
    EXPECT_NEAR(half[1], 2, 1e-5f);
    EXPECT_NEAR(half[2], 0.5f, 1e-5f);

    // A 45 degree turn grows the box to hold the rotated corners.
    centre = vec3(0, 0, 0);
    half = vec3(1, 1, 1);
    m.MakeRotation(std::numbers::pi_v<float> / 4, 0, 0, 1);
    transformBox(centre, half, m);
    EXPECT_NEAR(half[0], std::numbers::sqrt2_v<float>, 1e-5f);
    EXPECT_NEAR(half[1], std::numbers::sqrt2_v<float>, 1e-5f);
    EXPECT_NEAR(half[2], 1, 1e-6f);
    EXPECT_NEAR(centre[0], 0, 1e-6f);
}

}  // namespace
