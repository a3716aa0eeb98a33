// A small terrain drawn by the real devices on Mesa through a landscape
// node in the view's tree: 2 x 2 patches of a plateau with one pit on the
// border between patches 0 and 1, two detail layers (red, and blue where
// its alpha map covers the right half of each patch) and a white light
// map. The eye is near patch 0 and far from patch 1, so patch 0 keeps the
// pit on its edge while patch 1 steps over it: only the seam fans keep the
// background from showing through the crack.
#include <cmath>

#include "PagedMesaSupport.h"
#include "TerrainTestSupport.h"
#include "engine/landscape/Nlandscape.h"
#include "engine/landscape/SmallTerrainBackEnd.h"
#include "engine/scene/cameras/Camera.h"
#include "glrender/material/IShader.h"
#include "vfs/RWops.h"

namespace ferro::test {
namespace {

using namespace vexel::engine;

class SmallTerrainMesaTest : public PagedMesaFixture<TerrainTest> {
protected:
    void SetUp() override {
        PagedMesaFixture<TerrainTest>::SetUp();
        if (HasFatalFailure()) return;
        const std::string convert = findProgram("convert");
        auto run = [&](std::vector<std::string> args) {
            args.insert(args.begin(), convert);
            std::string out;
            ASSERT_EQ(runProgram(args, &out, std::chrono::seconds(60)), 0) << out;
        };
        const std::string d = dir.path().string() + "/";
        const std::vector<std::string> grey = {"-colorspace", "Gray", "-depth", "8", "-define", "png:color-type=0",
                                               "-define", "png:bit-depth=8"};
        auto greyMap = [&](const std::string& name, int side, const std::string& fx) {
            std::vector<std::string> args = {"-size", std::to_string(side) + "x" + std::to_string(side), "xc:black",
                                             "-fx", fx};
            args.insert(args.end(), grey.begin(), grey.end());
            args.push_back(d + name);
            run(args);
        };
        // Plateau at sample 128 (about half of 8 high), the pit at column
        // 32, row 12.
        greyMap("pit.png", 65, "(i==32 && j==12) ? 0 : 128/255");
        greyMap("alpha_none.png", 32, "0");
        greyMap("alpha_right.png", 32, "i >= 16 ? 1 : 0");
        run({"-size", "64x64", "xc:white", "PNG24:" + d + "white.png"});
        run({"-size", "8x8", "xc:rgb(255,0,0)", "PNG32:" + d + "red.png"});
        run({"-size", "8x8", "xc:rgb(0,0,255)", "PNG32:" + d + "blue.png"});
        // The detail textures are on the device under their file names
        // before the materials look for them.
        for (const char* name : {"red.png", "blue.png"}) {
            basic::l3Image image;
            vexel::kernel::IRWops* source = vexel::kernel::IRWops_FromFile((d + name).c_str(), "rb");
            ASSERT_TRUE(source);
            const bool decoded = image.Init(source, basic::l3Image::GetTypeFromFileName(name));
            vexel::kernel::IRWops_Close(source);
            ASSERT_TRUE(decoded);
            image.CastFormat(0);
            ASSERT_TRUE(scene->getDevice()->AllocateTexture((std::string("/game/") + name).c_str(), image.GetPixels(),
                                                            8, 8, 0, 0, 128));
        }
        std::string patches;
        for (int i = 0; i < 4; ++i)
            patches += "<patch><detail file=\"/game/red.png\"><detailtile value=\"1\"/>"
                       "<alpha file=\"/game/alpha_none.png\"/></detail>"
                       "<detail file=\"/game/blue.png\"><detailtile value=\"1\"/>"
                       "<alpha file=\"/game/alpha_right.png\"/></detail></patch>";
        write("pit.xml", "<terrain><heightmap file=\"/game/pit.png\"><scale value=\"1,8,1\"/></heightmap>"
                         "<lightmap file=\"/game/white.png\"/><allpatch count=\"4\">" +
                             patches + "</allpatch></terrain>");
        node = make<Nlandscape>("Nlandscape");
        node->setFile("/game/pit.xml");
        // Patch 0's pit error (about 4) times 100 lies between the eye's
        // squared distances to the two patch centres.
        node->setMinPixelError(100.0f);
        tree->addChild(node.get());
        // Looking along +x and down over the pit: every pixel lies on the
        // terrain.
        Camera& camera = scene->getDefaultCamera();
        camera.setPerspective(0.8f, 1.0f, 0.5f, 500.0f);
        camera.lookAt(vec3(24, 12, 12), vec3(34, 0, 12), vec3(0, 1, 0));
    }
    void TearDown() override {
        if (tree) tree->removeAllChildren();
        node = nullptr;
        // Cached terrains hand their device objects back while the device
        // still exists.
        const int32_t limit = kernel::l3Resource_getCacheLimit();
        kernel::l3Resource_clearCache();
        kernel::l3Resource_setCacheLimit(limit);
        PagedMesaFixture<TerrainTest>::TearDown();
    }
    static bool isBackground(const Rgba& c) { return c.r + c.g + c.b < 30; }
    static bool nearColour(const Rgba& c, int r, int g, int b) {
        return std::abs(c.r - r) <= 3 && std::abs(c.g - g) <= 3 && std::abs(c.b - b) <= 3;
    }
    // The frame with the eye's far side (larger x) at the top.
    std::vector<Rgba> frame() { return drawFrameTopFirst(); }
    utils::AutoRef<Nlandscape> node;
};

TEST_P(SmallTerrainMesaTest, SeamsLeaveNoCrackAndLayersShowWhereTheirAlphaPutsThem) {
    std::vector<Rgba> pixels = frame();
    Terrain* terrain = node->getTerrain();
    ASSERT_TRUE(terrain);
    // The eye chose different levels for the two patches either side of
    // the pit: patch 1 steps over it (level 3, every 8th row), patch 0
    // keeps it.
    const uint32_t near = terrain->GetPatch(0)->chosenLevel, far = terrain->GetPatch(1)->chosenLevel;
    EXPECT_LT(near, 2u);
    EXPECT_EQ(far, 3u);
    int32_t seam = -1;
    for (const auto* item : node->getSmallTerrain().getFrameItems())
        if (item->patch->index == 0) seam = item->seams[TerrainPatch::kRight];
    EXPECT_EQ(seam, int32_t(far - near));
    // The textures may take a frame or two on the Direct3D 9 device.
    for (int i = 0; i < 3; ++i) pixels = frame();

    int background = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            if (isBackground(pixels[size_t(y * kSize + x)])) ++background;
    EXPECT_EQ(background, 0) << "crack or hole in the terrain";
    // Rows nearer than x = 32 lie on patch 0's right half (blue), rows
    // beyond it on patch 1's left half (red). The border's screen row: the
    // eye looks at (34, 0, 12); x = 32 lies below the centre.
    const Rgba nearRow = pixels[size_t((kSize - 3) * kSize + kSize / 2)];
    const Rgba farRow = pixels[size_t(2 * kSize + kSize / 2)];
    EXPECT_TRUE(nearColour(nearRow, 0, 0, 255)) << nearRow;
    EXPECT_TRUE(nearColour(farRow, 255, 0, 0)) << farRow;
}

TEST_P(SmallTerrainMesaTest, ForcedLevelDrawsTheStripsAlone) {
    frame();
    ASSERT_TRUE(node->getTerrain());
    glrender::IRenderDevice* device = scene->getDevice();
    frame();
    const int32_t free = device->GetIndexedDrawCount();
    node->setForceLOD(1);
    node->setLOD(2);
    frame();
    const int32_t forced = device->GetIndexedDrawCount();
    // One strip per visible patch and pass.
    const auto& items = node->getSmallTerrain().getFrameItems();
    ASSERT_FALSE(items.empty());
    int32_t strips = 0;
    for (const auto* item : items) {
        glrender::IShader* shader = item->patch->material.GetShader();
        ASSERT_TRUE(shader);
        strips += shader->GetPassCount();
    }
    EXPECT_EQ(forced, strips);
    EXPECT_GT(free, forced) << "the free levels add seam fans";
    // Forced to level 2 on both sides the pit shows on both edges: still
    // no crack.
    for (const Rgba& c : frame()) EXPECT_FALSE(isBackground(c)) << c;
}

INSTANTIATE_TEST_SUITE_P(Devices, SmallTerrainMesaTest, ::testing::Values(false, true), deviceName);

}  // namespace
}  // namespace ferro::test
