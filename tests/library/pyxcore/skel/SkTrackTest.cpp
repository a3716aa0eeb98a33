#include <gtest/gtest.h>

#include <cmath>

#include "SkTestFixtures.h"

using namespace sktest;

namespace {

SkQuat aboutZ(float angle) { return SkQuat(0, 0, std::sin(angle / 2), std::cos(angle / 2)); }

// Keys at 0, 1 and 2 s; translation x and the angle about z both grow
// linearly on each interval but with different slopes.
std::unique_ptr<SkCoreTrack> threeKeyTrack() {
    return makeTrack(0, {{0.0f, {0, 0, 0}, aboutZ(0.0f)}, {1.0f, {2, 0, 0}, aboutZ(0.5f)}, {2.0f, {4, 4, 0}, aboutZ(1.0f)}});
}

}  // namespace

TEST(SkCoreTrack, SamplesAtBetweenAndBeyondKeys) {
    auto track = threeKeyTrack();
    struct Case {
        float time;
        int32_t upperKey;
        SkVec3 translation;
        float angle;
    };
    const Case cases[] = {
        {-0.5f, 1, {-1, 0, 0}, -0.25f},  // before the first key: backwards from keys 0 and 1
        {0.0f, 1, {0, 0, 0}, 0.0f},
        {0.5f, 1, {1, 0, 0}, 0.25f},
        {1.0f, 2, {2, 0, 0}, 0.5f},      // exactly at a key: that key (factor 0 of the next interval)
        {1.5f, 2, {3, 2, 0}, 0.75f},
        {2.0f, 2, {4, 4, 0}, 1.0f},
        {2.5f, 2, {5, 6, 0}, 1.25f},     // after the last key: factor 1.5 of keys 1 and 2
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        EXPECT_EQ(track->findUpperKeyframe(c.time), c.upperKey);
        SkVec3 t;
        SkQuat r;
        ASSERT_TRUE(track->getState(c.time, t, r));
        expectVec(t, c.translation.x, c.translation.y, c.translation.z);
        const SkQuat expected = aboutZ(c.angle);
        expectQuat(r, expected.x, expected.y, expected.z, expected.w);
    }
}

TEST(SkCoreTrack, ExactValuesAtKeys) {
    auto track = threeKeyTrack();
    SkVec3 t;
    SkQuat r;
    track->getState(2.0f, t, r);
    EXPECT_EQ(t, SkVec3(4, 4, 0));
    track->getState(1.0f, t, r);
    EXPECT_EQ(t, SkVec3(2, 0, 0));
}

TEST(SkCoreTrack, OneKeyAndEmptyTracks) {
    auto one = makeTrack(0, {{0.7f, {1, 2, 3}, aboutZ(0.3f)}});
    for (float time : {-5.0f, 0.0f, 0.7f, 100.0f}) {
        SkVec3 t;
        SkQuat r;
        ASSERT_TRUE(one->getState(time, t, r));
        EXPECT_EQ(t, SkVec3(1, 2, 3));
        EXPECT_EQ(r, aboutZ(0.3f));
    }

    SkCoreTrack empty;
    EXPECT_EQ(empty.findUpperKeyframe(0.0f), -1);
    SkVec3 t(9, 9, 9);
    SkQuat r(1, 2, 3, 4);
    EXPECT_FALSE(empty.getState(0.0f, t, r));
    EXPECT_EQ(t, SkVec3(9, 9, 9));
}

TEST(SkCoreTrack, KeysAddedOutOfOrderAreSampledInTimeOrder) {
    auto track = makeTrack(0, {{0.5f, {5, 0, 0}}, {0.1f, {1, 0, 0}}, {0.3f, {3, 0, 0}}});
    SkVec3 t;
    SkQuat r;
    track->getState(0.2f, t, r);
    expectVec(t, 2, 0, 0);
    track->getState(0.4f, t, r);
    expectVec(t, 4, 0, 0);
}
