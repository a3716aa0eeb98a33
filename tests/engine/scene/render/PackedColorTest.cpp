// Packed vertex colours in the byte order of each device, and random ranges
// on the 15-bit generator.
#include "engine/scene/render/PackedColor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "engine/scene/effectbase/RandomRange.h"
#include "glrender/device/RenderGL.h"
#include "platform/CRuntime.h"

using namespace vexel::engine;
namespace math = vexel::math;

namespace {

// Restores the device choice every test changes.
class PackedColorTest : public ::testing::Test {
protected:
    void TearDown() override { vexel::glrender::useDirect3D9 = saved; }
    const bool saved = vexel::glrender::useDirect3D9;
};

struct ColorCase {
    const char* name;
    float r, g, b, a;
    uint32_t direct3D;  // 0xAARRGGBB
    uint32_t openGL;    // 0xAABBGGRR
};

TEST_F(PackedColorTest, ComponentsAreClampedTruncatedAndOrderedForTheDevice) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const ColorCase cases[] = {
        {"opaque red", 1.0f, 0.0f, 0.0f, 1.0f, 0xFFFF0000u, 0xFF0000FFu},
        {"distinct bytes", 17.5f / 255.0f, 34.5f / 255.0f, 51.5f / 255.0f, 68.5f / 255.0f, 0x44112233u, 0x44332211u},
        {"truncated, not rounded", 0.5f, 0.999f, 0.0039f, 0.0f, 0x007FFE00u, 0x0000FE7Fu},
        {"clamped to 0..1", -3.0f, 7.0f, 1.5f, -0.01f, 0x0000FFFFu, 0x00FFFF00u},
        {"NaN counts as 0", nan, 1.0f, nan, nan, 0x0000FF00u, 0x0000FF00u},
    };
    for (const ColorCase& c : cases) {
        SCOPED_TRACE(c.name);
        vexel::glrender::useDirect3D9 = true;
        EXPECT_EQ(packColor(c.r, c.g, c.b, c.a), c.direct3D);
        EXPECT_EQ(packColorVec4(math::vec4(c.r, c.g, c.b, c.a)), c.direct3D);
        vexel::glrender::useDirect3D9 = false;
        EXPECT_EQ(packColor(c.r, c.g, c.b, c.a), c.openGL);
        // In memory the OpenGL word reads red, green, blue, alpha.
        const uint32_t word = packColor(c.r, c.g, c.b, c.a);
        uint8_t bytes[4];
        std::memcpy(bytes, &word, 4);
        EXPECT_EQ(bytes[0], c.openGL & 0xFFu);
        EXPECT_EQ(bytes[3], c.openGL >> 24);
    }
}

TEST_F(PackedColorTest, SetColorAlphaMovesOnlyTheTopByteWithinItsRange) {
    EXPECT_EQ(setColorAlpha(0x80123456u, 0.0f), 0x80123456u);
    EXPECT_EQ(setColorAlpha(0x80123456u, 0.25f), 0xBF123456u);  // 128/255 + 0.25 -> 191.75
    EXPECT_EQ(setColorAlpha(0x80123456u, 2.0f), 0xFF123456u);
    EXPECT_EQ(setColorAlpha(0x80123456u, -1.0f), 0x00123456u);
    EXPECT_EQ(setColorAlpha(0xFFABCDEFu, std::numeric_limits<float>::quiet_NaN()), 0x00ABCDEFu);
}

// Seeds whose first generator value is 0 and 32767 (the generator's state
// after one step is seed * 214013 + 2531011; the value is bits 16..30).
constexpr uint32_t kSeedGivingZero = 2708534849u;
constexpr uint32_t kSeedGivingMax = 4028364353u;

TEST(RandomRangeTest, EndsOfTheGeneratorReachBothBoundsAndEqualBoundsDrawNothing) {
    platform::crtSrand(kSeedGivingZero);
    ASSERT_EQ(platform::crtRand(), 0);
    platform::crtSrand(kSeedGivingMax);
    ASSERT_EQ(platform::crtRand(), 32767);

    platform::crtSrand(kSeedGivingZero);
    EXPECT_EQ(randomRange(-2.5f, 4.0f), -2.5f);
    platform::crtSrand(kSeedGivingMax);
    EXPECT_EQ(randomRange(-2.5f, 4.0f), 4.0f);
    platform::crtSrand(kSeedGivingMax);
    EXPECT_EQ(randomRange(4.0f, -2.5f), -2.5f);  // reversed bounds scale the same way

    // Equal bounds answer a without using the generator: the sequence
    // continues where it was.
    platform::crtSrand(1);
    EXPECT_EQ(randomRange(3.0f, 3.0f), 3.0f);
    EXPECT_EQ(platform::crtRand(), 41);

    // The values lie within the bounds: a 31-bit generator would overshoot
    // by a factor of 65,536.
    platform::crtSrand(7);
    for (int i = 0; i < 1000; ++i) {
        const float v = randomRange(10.0f, 20.0f);
        ASSERT_GE(v, 10.0f);
        ASSERT_LE(v, 20.0f);
    }
}

TEST(RandomRangeTest, VectorsDrawOneValuePerComponentInOrder) {
    // srand(1) gives 41, 18467, 6334, 26500.
    platform::crtSrand(1);
    const math::vec4 v = randomRangeVec4(math::vec4(0.0f, 0.0f, 5.0f, 0.0f), math::vec4(1.0f, 1.0f, 5.0f, 1.0f));
    EXPECT_FLOAT_EQ(v[0], 41.0f / 32767.0f);
    EXPECT_FLOAT_EQ(v[1], 18467.0f / 32767.0f);
    EXPECT_EQ(v[2], 5.0f);  // equal bounds take no value
    EXPECT_FLOAT_EQ(v[3], 6334.0f / 32767.0f);
    platform::crtSrand(1);
    const math::vec3 w = randomRangeVec3(math::vec3(0.0f, 0.0f, 0.0f), math::vec3(1.0f, 1.0f, 1.0f));
    EXPECT_FLOAT_EQ(w[0], 41.0f / 32767.0f);
    EXPECT_FLOAT_EQ(w[2], 6334.0f / 32767.0f);
}

}  // namespace
