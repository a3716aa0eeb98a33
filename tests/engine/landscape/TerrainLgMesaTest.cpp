// A 3 x 3 paged terrain drawn by the real devices on Mesa: the landscape
// node in the view's tree loads the description, pages every patch in and
// culls them; a camera above the near edge looks along +z tilted down. The
// column through the middle of the frame shows the clear colour above the
// projected far edge of the terrain and terrain below it.
#include <cmath>

#include "PagedMesaSupport.h"
#include "PagedTerrainTestSupport.h"

namespace ferro::test {
namespace {

using namespace vexel::engine::landscape;

class TerrainMesaTest : public PagedMesaFixture<PagedTerrainTest> {};

TEST_P(TerrainMesaTest, TerrainFillsTheFrameBelowItsFarEdgeAndTheBackgroundAbove) {
    writeLandscape("world", "world", -1, 1, -1, 1);
    auto node = landscape("/game/world/world.landscapelg", tree.get());
    ASSERT_TRUE(node && node->getPagedTerrain());

    // Eye over patch column 0, pitched down by 0.2 rad, vertical field of
    // view 1 rad.
    const float fov = 1.0f, pitch = 0.2f;
    const vec3 eye(32.0f, 40.0f, -40.0f);
    const vec3 forward(0.0f, -std::sin(pitch), std::cos(pitch));
    const vec3 up(0.0f, std::cos(pitch), std::sin(pitch));
    Camera& camera = scene->getDefaultCamera();
    camera.setPerspective(fov, 1.0f, 0.5f, 1000.0f);
    camera.lookAt(eye, eye.add3(forward), up);

    // The far edge under the eye: row 32 of patch row 1, on the plane
    // y = 0.25 x + 0.1 z. Its row on screen, counted from the top.
    const vec3 far(32.0f, 0.25f * 32.0f + 0.1f * 192.0f, 2 * 32 * kScaleZ);
    const vec3 v = far.sub3(eye);
    const float depth = v.dot3(forward), height = v.dot3(up);
    const float edgeRow = (1.0f - height / (depth * std::tan(fov / 2))) / 2 * kSize;
    ASSERT_GT(edgeRow, 6.0f);
    ASSERT_LT(edgeRow, float(kSize) - 6.0f);

    auto isTerrain = [](const Rgba& c) { return c.r + c.g + c.b > 60; };
    auto isBackground = [](const Rgba& c) { return c.r + c.g + c.b < 10; };
    // The light maps and skins may take a few frames.
    std::vector<Rgba> pixels;
    EXPECT_TRUE(eventually([&] {
        pixels = drawFrameTopFirst();
        return isTerrain(pixels[size_t((kSize - 1) * kSize + kSize / 2)]);
    }, std::chrono::seconds(20)));
    EXPECT_EQ(linkedKeys(node->getPagedTerrain()).size(), 9u);
    for (int column : {kSize / 2 - 2, kSize / 2, kSize / 2 + 1}) {
        for (int row = 0; row < kSize; ++row) {
            const Rgba& c = pixels[size_t(row * kSize + column)];
            if (float(row) < edgeRow - 1.5f) {
                EXPECT_TRUE(isBackground(c)) << row << "," << column << ": " << c;
            } else if (float(row) > edgeRow + 1.5f) {
                EXPECT_TRUE(isTerrain(c)) << row << "," << column << ": " << c;
            }
        }
    }
    tree->removeAllChildren();
}

INSTANTIATE_TEST_SUITE_P(Devices, TerrainMesaTest, ::testing::Values(false, true), deviceName);

}  // namespace
}  // namespace ferro::test
