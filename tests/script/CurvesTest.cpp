#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

#include "script/DynamicValue.h"

using vexel::math::DynamicModes;
using vexel::math::DynamicValue;
using vexel::math::vec3;
using vexel::math::vec4;

namespace {

constexpr int32_t STEP = DynamicModes::STEP, LINEAR = DynamicModes::LINEAR, SPLINE = DynamicModes::SPLINE;
constexpr int32_t LOOPED = DynamicModes::LOOPED, CLAMPED = DynamicModes::CLAMPED, IDENTITY = DynamicModes::IDENTITY;

DynamicValue<float> rampCurve(int32_t interp, int32_t repeat) {
    DynamicValue<float> curve(interp, repeat);
    curve.InsertKey(0, 0.0f).InsertKey(1000, 10.0f);
    return curve;
}

DynamicValue<float> hatCurve(int32_t repeat = CLAMPED) {
    DynamicValue<float> curve(SPLINE, repeat);
    curve.InsertKey(0, 0.0f).InsertKey(1000, 10.0f).InsertKey(2000, 0.0f);
    return curve;
}

struct RampCase {
    int32_t interp, repeat, time;
    float expected;
};

TEST(Curves, TwoKeysAtBetweenAndBeyondEveryMode) {
    const RampCase cases[] = {
        {LINEAR, CLAMPED, 500, 5.0f},     {LINEAR, CLAMPED, 2000, 10.0f},   {LINEAR, CLAMPED, -500, 0.0f},
        {LINEAR, CLAMPED, 1000, 10.0f},   {LINEAR, CLAMPED, 0, 0.0f},       {LINEAR, LOOPED, 1500, 5.0f},
        {LINEAR, LOOPED, 1000, 0.0f},     {LINEAR, LOOPED, -250, 7.5f},     {LINEAR, LOOPED, 3250, 2.5f},
        {LINEAR, IDENTITY, 2000, 20.0f},  {LINEAR, IDENTITY, -500, -5.0f},  {STEP, CLAMPED, 999, 0.0f},
        // At and after the last key STEP keeps the last-but-one key's value.
        {STEP, CLAMPED, 1000, 0.0f},      {STEP, IDENTITY, 5000, 0.0f},     {STEP, IDENTITY, -5, 0.0f},
        {STEP, LOOPED, 1999, 0.0f},       {SPLINE, CLAMPED, 250, 2.5f},     {SPLINE, IDENTITY, 1500, 15.0f},
        // A repeat value outside the enumeration maps nothing.
        {LINEAR, 9, 2000, 20.0f},
        // An interpolation value outside the enumeration gives the empty value.
        {7, CLAMPED, 500, 0.0f},
    };
    for (const RampCase& c : cases) {
        DynamicValue<float> curve = rampCurve(c.interp, c.repeat);
        EXPECT_EQ(curve.GetValue(c.time), c.expected)
            << "interp " << c.interp << " repeat " << c.repeat << " at " << c.time;
    }
}

TEST(Curves, StepTakesTheLastKeyAtOrBeforeTheTime) {
    DynamicValue<float> curve(STEP, CLAMPED);
    curve.InsertKey(0, 1.0f).InsertKey(100, 2.0f).InsertKey(200, 3.0f).InsertKey(300, 4.0f);
    const std::pair<int32_t, float> cases[] = {{-50, 1.0f}, {0, 1.0f},   {99, 1.0f},  {100, 2.0f},
                                               {250, 3.0f}, {299, 3.0f}, {300, 3.0f}, {900, 3.0f}};
    for (auto [time, expected] : cases) EXPECT_EQ(curve.GetValue(time), expected) << "at " << time;
}

TEST(Curves, NaturalSplineThroughThreeKeys) {
    DynamicValue<float> curve = hatCurve();
    // M(1) = -0.00003, so the middle of each half lies above the chord.
    EXPECT_EQ(curve.GetValue(0), 0.0f);
    EXPECT_EQ(curve.GetValue(1000), 10.0f);
    EXPECT_FLOAT_EQ(curve.GetValue(500), 6.875f);
    EXPECT_FLOAT_EQ(curve.GetValue(1500), 6.875f);
    EXPECT_EQ(curve.GetValue(2000), 0.0f);
    EXPECT_EQ(curve.GetValue(5000), 0.0f);  // clamped
    EXPECT_FLOAT_EQ(curve.GetValue(-100), 0.0f);

    DynamicValue<float> identity = hatCurve(IDENTITY);
    // The end segment's cubic extends beyond the last key.
    EXPECT_FLOAT_EQ(identity.GetValue(2500), -6.875f);
    DynamicValue<float> looped = hatCurve(LOOPED);
    EXPECT_FLOAT_EQ(looped.GetValue(2500), 6.875f);
}

TEST(Curves, SplineIsSmoothAndPassesThroughEveryKey) {
    // Uneven spacing: a wrong elimination step shows as a kink at a key.
    const std::vector<std::pair<int32_t, float>> keys = {
        {-300, 2.0f}, {0, -1.0f}, {250, 4.0f}, {1000, 3.0f}, {1100, 0.0f}, {2000, 5.0f}};
    DynamicValue<float> curve(SPLINE, IDENTITY);
    for (auto [t, v] : keys) curve.InsertKey(t, v);
    for (auto [t, v] : keys) EXPECT_NEAR(curve.GetValue(t), v, 1e-5f) << "at key " << t;
    // One-sided second-order slopes from the left and from the right of
    // each inner key must agree.
    constexpr int32_t d = 8;
    for (size_t i = 1; i + 1 < keys.size(); ++i) {
        const int32_t t = keys[i].first;
        const double f0 = curve.GetValue(t);
        const double left = (3 * f0 - 4 * curve.GetValue(t - d) + curve.GetValue(t - 2 * d)) / (2.0 * d);
        const double right = (-3 * f0 + 4 * curve.GetValue(t + d) - curve.GetValue(t + 2 * d)) / (2.0 * d);
        EXPECT_NEAR(left, right, 5e-5) << "slope at " << t;
    }
}

TEST(Curves, VectorCurvesWorkComponentByComponent) {
    DynamicValue<vec3> curve(LINEAR, CLAMPED);
    curve.InsertKey(0, vec3(0, 10, -4)).InsertKey(1000, vec3(10, 0, 4));
    const vec3 mid = curve.GetValue(250);
    EXPECT_EQ(mid.m[0], 2.5f);
    EXPECT_EQ(mid.m[1], 7.5f);
    EXPECT_EQ(mid.m[2], -2.0f);

    DynamicValue<vec4> hat(SPLINE, CLAMPED);
    hat.InsertKey(0, vec4(0, 0, 0, 1)).InsertKey(1000, vec4(10, -10, 0, 1)).InsertKey(2000, vec4(0, 0, 0, 1));
    const vec4 v = hat.GetValue(500);
    EXPECT_FLOAT_EQ(v.m[0], 6.875f);
    EXPECT_FLOAT_EQ(v.m[1], -6.875f);
    EXPECT_EQ(v.m[2], 0.0f);
    EXPECT_EQ(v.m[3], 1.0f);
}

TEST(Curves, EmptyAndDegenerateCurvesGiveTheTypeDefault) {
    DynamicValue<float> empty(LINEAR, CLAMPED);
    EXPECT_EQ(empty.GetValue(0), 0.0f);

    DynamicValue<vec3> none(SPLINE, LOOPED);
    const vec3 a = none.GetValue(123);
    EXPECT_EQ(a.m[0], 1.0f);
    EXPECT_EQ(a.m[1], 0.0f);
    EXPECT_EQ(a.m[2], 0.0f);

    // All keys at one time: no span to map into.
    DynamicValue<vec4> flat(LINEAR, LOOPED);
    flat.InsertKey(5, vec4(3, 3, 3, 3)).InsertKey(5, vec4(4, 4, 4, 4));
    const vec4 b = flat.GetValue(5);
    EXPECT_EQ(b.m[0], 1.0f);
    EXPECT_EQ(b.m[1], 0.0f);
    EXPECT_EQ(b.m[2], 0.0f);
    EXPECT_EQ(b.m[3], 0.0f);

    DynamicValue<vec3> badInterp(9, CLAMPED);
    badInterp.InsertKey(0, vec3(5, 5, 5)).InsertKey(10, vec3(6, 6, 6));
    EXPECT_EQ(badInterp.GetValue(5).m[0], 1.0f);
    EXPECT_EQ(badInterp.GetValue(5).m[2], 0.0f);
}

TEST(Curves, OneKeyGivesItsValueWhateverTheModes) {
    for (int32_t interp : {STEP, LINEAR, SPLINE, 5}) {
        for (int32_t repeat : {LOOPED, CLAMPED, IDENTITY}) {
            DynamicValue<float> curve(interp, repeat);
            curve.InsertKey(100, 4.5f);
            for (int32_t t : {INT32_MIN, -100, 100, 101, INT32_MAX}) EXPECT_EQ(curve.GetValue(t), 4.5f);
        }
    }
}

TEST(Curves, InsertionKeepsTimeOrderNewestFirstAmongEqualTimes) {
    DynamicValue<float> curve(LINEAR, CLAMPED);
    curve.InsertKey(1000, 9.0f).InsertKey(500, 1.0f).InsertKey(0, 0.0f).InsertKey(500, 2.0f);
    ASSERT_EQ(curve.GetKeyCount(), 4);
    const auto& keys = curve.keys();
    EXPECT_EQ(keys[0].time, 0);
    EXPECT_EQ(keys[1].time, 500);
    EXPECT_EQ(keys[1].value, 2.0f);
    EXPECT_EQ(keys[2].value, 1.0f);
    EXPECT_EQ(keys[3].time, 1000);

    curve.ClearKey();
    EXPECT_EQ(curve.GetKeyCount(), 0);
    EXPECT_EQ(curve.GetValue(500), 0.0f);
}

TEST(Curves, KeysAtOneTimeStepToTheLaterKeyWithoutDividingByZero) {
    // Keys (0, 0), (1000, 20), (1000, 10) after insertion: the last segment
    // has no length.
    DynamicValue<float> curve(LINEAR, CLAMPED);
    curve.InsertKey(0, 0.0f).InsertKey(1000, 10.0f).InsertKey(1000, 20.0f);
    EXPECT_EQ(curve.GetValue(1000), 10.0f);
    EXPECT_EQ(curve.GetValue(4000), 10.0f);
    EXPECT_EQ(curve.GetValue(500), 10.0f);  // halfway to the first key at 1000

    curve._nInterpType = SPLINE;
    EXPECT_EQ(curve.GetValue(1000), 10.0f);
    EXPECT_TRUE(std::isfinite(curve.GetValue(500)));

    // A jump in the middle: each side is a natural spline of its own.
    DynamicValue<float> jump(SPLINE, CLAMPED);
    jump.InsertKey(0, 0.0f).InsertKey(500, 5.0f).InsertKey(1000, 0.0f);
    jump.InsertKey(1000, 8.0f).InsertKey(1500, 3.0f).InsertKey(2000, 8.0f);
    for (int32_t t = 0; t <= 2000; t += 125) EXPECT_TRUE(std::isfinite(jump.GetValue(t))) << "at " << t;
    EXPECT_FLOAT_EQ(jump.GetValue(500), 5.0f);
    EXPECT_FLOAT_EQ(jump.GetValue(1500), 3.0f);
    // The newer key at 1000 comes first: from 1000 on the older one serves.
    EXPECT_FLOAT_EQ(jump.GetValue(1000), 0.0f);
    EXPECT_NEAR(jump.GetValue(999), 8.0f, 0.05f);
}

TEST(Curves, LoopingFarTimesIsExactAndQuick) {
    DynamicValue<float> curve = rampCurve(LINEAR, LOOPED);
    EXPECT_FLOAT_EQ(curve.GetValue(INT32_MAX), 6.47f);   // 2147483647 mod 1000 = 647
    EXPECT_FLOAT_EQ(curve.GetValue(INT32_MIN), 3.52f);   // -2147483648 mod 1000 = 352
    EXPECT_FLOAT_EQ(curve.GetValue(-1000000001), 9.99f);

    // A span wider than int32 can hold.
    DynamicValue<float> wide(LINEAR, LOOPED);
    wide.InsertKey(INT32_MIN, 0.0f).InsertKey(INT32_MAX, 1.0f);
    EXPECT_NEAR(wide.GetValue(0), 0.5f, 1e-6f);
    EXPECT_EQ(wide.GetValue(INT32_MAX), 0.0f);  // the last key's time maps to the first's
    DynamicValue<float> wideLine(LINEAR, IDENTITY);
    wideLine.InsertKey(INT32_MIN, 0.0f).InsertKey(INT32_MAX, 1.0f);
    EXPECT_EQ(wideLine.GetValue(INT32_MAX), 1.0f);
}

TEST(Curves, SplineDataFollowTheKeysAndTheMode) {
    // Filled while LINEAR, switched to SPLINE: the spline is built on first use.
    DynamicValue<float> curve(LINEAR, CLAMPED);
    curve.InsertKey(0, 0.0f).InsertKey(1000, 10.0f).InsertKey(2000, 0.0f);
    EXPECT_EQ(curve.GetValue(500), 5.0f);
    curve._nInterpType = SPLINE;
    EXPECT_FLOAT_EQ(curve.GetValue(500), 6.875f);

    // A new key rebuilds it.
    curve.InsertKey(3000, 10.0f);
    const float after = curve.GetValue(500);
    EXPECT_NE(after, 6.875f);

    // Copies keep their own keys and spline data.
    DynamicValue<float> copy = curve;
    curve.ClearKey();
    curve.InsertKey(0, 1.0f).InsertKey(10, 1.0f).InsertKey(20, 1.0f);
    EXPECT_EQ(copy.GetValue(500), after);
    EXPECT_EQ(copy.GetKeyCount(), 4);
    EXPECT_FLOAT_EQ(curve.GetValue(5), 1.0f);
}

}  // namespace
