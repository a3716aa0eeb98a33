// The lens flare without a device: the lens-flare file through the scene
// loader, the placement on the screen and the occlusion box at the edges.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <string>
#include <vector>

#include "engine/nodes/lensflare/LensFlareNodeClasses.h"
#include "engine/nodes/lensflare/Nlensflare.h"
#include "engine/scene/SceneFileSupport.h"
#include "engine/scene/files/EngineClasses.h"

namespace ferro::test {
namespace {

// Checks lens flares by their numbers, with nothing drawn. The file tests write small XML files,
// load scenes that name them, and look at the resulting node and the log. The placement test hands
// the same three-flare text straight to the parser, puts a light before a fixed camera and reads
// back what the node stored. The box test is plain arithmetic on pixel positions. The shared text
// gives each flare its own dis, trans and size, so a mixed-up order or attribute shows.
const char* kThreeFlares =
    "<lensflare>"
    "<flare texture=\"/game/a.tga\" dis=\"0\" trans=\"0.5\" size=\"0.1\" light=\"1\"/>"
    "<flare texture=\"/game/b.tga\" dis=\"0.5\" trans=\"0.25\" size=\"0.2\"/>"
    "<flare texture=\"/game/c.tga\" dis=\"1\" trans=\"1\" size=\"0.3\"/>"
    "</lensflare>";

class LensFlareFileTest : public SceneFileTest {
protected:
    void SetUp() override {
        SceneFileTest::SetUp();
        fillLensFlareNodeEngineClasses();
        registerEngineClasses();
        // Written before any scene is loaded, because the loader reads the flare file during the
        // load itself.
        write("sun.lensflare", kThreeFlares);
    }
    // Returns the node this load appended, found at the child count taken beforehand, so earlier
    // loads in the same test don't matter. The result is null when nothing was added or the new
    // child is another class.
    Nlensflare* loadScene(const char* text) {
        write("scene.3sg", text);
        const size_t before = root->getChildCount();
        EXPECT_TRUE(SceneIO::getInstance().loadScene(view.get(), "/game/scene.3sg", root.get()));
        return root->getChildCount() > before ? dynamic_cast<Nlensflare*>(root->getChild(before)) : nullptr;
    }
};

TEST_F(LensFlareFileTest, TheSceneLoaderReadsTheFileOnlyWithBackgroundLoadingOff) {
    const char* scene = "<node class=\"Nlensflare\" file=\"/game/sun.lensflare\" position=\"1, 2, 3\" scale=\"4\"/>";
    Nlensflare* flare = loadScene(scene);
    ASSERT_NE(flare, nullptr);
    // Stops the test on a wrong count, since the lines below index the flares directly.
    ASSERT_EQ(flare->getFlares().size(), 3u);
    const auto& f = flare->getFlares();
    EXPECT_EQ(f[0].textureFile, "/game/a.tga");
    EXPECT_TRUE(f[0].light);
    EXPECT_FALSE(f[1].light);
    EXPECT_EQ(f[1].dis, 0.5f);
    EXPECT_EQ(f[1].trans, 0.25f);
    EXPECT_EQ(f[2].size, 0.3f);
    EXPECT_EQ(flare->getLightPosition().m[2], 3.0f);
    EXPECT_EQ(flare->getScale(), 4.0f);

    // Written back and read again: the same attributes.
    TiXmlElement element("node");
    flare->writeAttribute(&element);
    EXPECT_STREQ(element.Attribute("file"), "/game/sun.lensflare");
    EXPECT_STREQ(element.Attribute("position"), "1.000000, 2.000000, 3.000000");
    EXPECT_STREQ(element.Attribute("scale"), "4.000000");

    // With background loading on, the loader leaves the file unread (the
    // node never reads it itself): no flares, nothing drawn.
    kernel::l3Kernel_SetAsyncLoading(true);
    // Parsed from memory and given to the loader as an element, so no scene file has to be read
    // while background loading is on.
    TiXmlDocument document;
    document.Parse(scene);
    auto* later = dynamic_cast<Nlensflare*>(SceneIO::getInstance().load(view.get(), document.RootElement(), "/game",
                                                                        root.get()));
    // Switched off before the assertions: a failing ASSERT returns at once and would leave the
    // setting on for later tests.
    kernel::l3Kernel_SetAsyncLoading(false);
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(later->getFile(), "/game/sun.lensflare");
    EXPECT_TRUE(later->getFlares().empty());
}

TEST_F(LensFlareFileTest, BadFilesAreLoggedAndKeepTheFlaresReadBefore) {
    ScopedLogCapture log;
    // Without "file" the attribute load fails and skips the node's own
    // attributes too; the node stays with its parent, empty.
    Nlensflare* bare = loadScene("<node class=\"Nlensflare\" Show=\"0\"/>");
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(log.count("node loadAttribute failed.class=<Nlensflare>"), 1);
    EXPECT_TRUE(bare->isShown());
    EXPECT_TRUE(bare->getFlares().empty());

    // The second of three flares lacks its texture. Reading stops there, so the good third one is
    // dropped too and one flare remains.
    write("broken.lensflare",
          "<lensflare><flare texture=\"/game/a.tga\"/><flare dis=\"1\"/><flare texture=\"/game/c.tga\"/></lensflare>");
    Nlensflare* broken = loadScene("<node class=\"Nlensflare\" file=\"/game/broken.lensflare\"/>");
    ASSERT_NE(broken, nullptr);
    EXPECT_EQ(log.count("[Nlensflare::load]: <flare> has no attribute texture.\r\n"), 1);
    ASSERT_EQ(broken->getFlares().size(), 1u) << "the flares before the bad one stay";
    EXPECT_EQ(broken->getFlares()[0].dis, 0.0f) << "missing numbers are 0";
    EXPECT_EQ(broken->getFlares()[0].trans, 0.0f);
    EXPECT_EQ(broken->getFlares()[0].size, 0.0f);

    write("other.lensflare", "<flares/>");
    // A bad or absent flare file costs only the flares: the node is still created and added to the
    // scene.
    EXPECT_NE(loadScene("<node class=\"Nlensflare\" file=\"/game/other.lensflare\"/>"), nullptr);
    EXPECT_EQ(log.count("[Nlensflare::load]: file /game/other.lensflare is invalid lensflare file.\r\n"), 1);
    EXPECT_NE(loadScene("<node class=\"Nlensflare\" file=\"/game/none.lensflare\"/>"), nullptr);
    EXPECT_EQ(log.count("[Nlensflare::load]Can't open file /game/none.lensflare\r\n"), 1);
}

// A camera at the origin looking down -z with a square 90-degree view:
// the light's placement in normalised device coordinates.
struct Placement {
    Nlensflare node;
    Camera camera;
    Placement() {
        camera.setPerspective(1.5707964f, 1.0f, 1.0f, 1000.0f);
        std::vector<Nlensflare::Flare> flares;
        // EXPECT rather than ASSERT, because a fatal assertion returns from the function and can't
        // be used in a constructor.
        EXPECT_TRUE(Nlensflare::readFlares(kThreeFlares, std::strlen(kThreeFlares), "", flares));
        for (const auto& f : flares) node.addFlare(f);
    }
    // Each call overwrites the flare positions, intensity and light pixel kept in the node, so
    // read them before placing the light again.
    bool place(float x, float y, float z, int32_t w = 200, int32_t h = 100) {
        node.setLightPosition(vec3(x, y, z));
        return node.computeScreenPosition(camera.getMatrix(), camera.getProjectionMatrix(), w, h);
    }
};

TEST(LensFlarePlacement, FlaresLieOnTheLineThroughTheCentre) {
    Placement p;
    // At depth 100 the view spans +-100: (50, 50) is at NDC (0.5, 0.5).
    ASSERT_TRUE(p.place(50, 50, -100));
    const auto& f = p.node.getFlares();
    struct Case {
        size_t flare;
        float x, y;
    };
    // The expected positions are the light's times 1 - 2 * dis: dis 0 is on the light, 0.5 at the
    // centre, 1 mirrored to (-0.5, -0.5).
    for (const Case& c : {Case{0, 0.5f, 0.5f}, Case{1, 0.0f, 0.0f}, Case{2, -0.5f, -0.5f}}) {
        EXPECT_NEAR(f[c.flare].x, c.x, 1e-5f) << "flare " << c.flare;
        EXPECT_NEAR(f[c.flare].y, c.y, 1e-5f) << "flare " << c.flare;
    }
    // The inner 0.5 is the distance from the centre, sqrt((0.25 + 0.25) * 0.5), which makes 0.75
    // here.
    EXPECT_NEAR(p.node.getIntensity(), 0.5f + 0.5f * (1.0f - 0.5f), 1e-5f);
    // NDC 0.5 is three quarters of the way across: 0.75 * 200 = 150, and 0.75 * 100 = 75 upwards.
    EXPECT_EQ(p.node.getLightPixelX(), 150);
    EXPECT_EQ(p.node.getLightPixelY(), 75);

    // At the centre every flare sits there, at full intensity.
    ASSERT_TRUE(p.place(0, 0, -100));
    for (const auto& flare : p.node.getFlares()) EXPECT_EQ(flare.x, 0.0f);
    EXPECT_EQ(p.node.getIntensity(), 1.0f);

    EXPECT_FALSE(p.place(0, 0, 100)) << "behind the camera";
    EXPECT_FALSE(p.node.isVisible());
    EXPECT_FALSE(p.place(101, 0, -100)) << "off the screen";
    EXPECT_TRUE(p.place(100, 100, -100)) << "the corner itself is on the screen";
    EXPECT_EQ(p.node.getLightPixelX(), 200) << "x = 1 exactly: one past the last pixel";
}

TEST(LensFlareBox, HalfSizesNearTheEdgesNeverGoNegative) {
    struct Case {
        int32_t px, py;
        bool query;
        // m and n are the half sizes: 10 at this screen size, cut to the distance to the nearest
        // edge pixel and held at 0. Width and height are 2m + 1 and 2n + 1, so a box keeps at
        // least one pixel.
        int32_t m, n, left, row, width, height;
        float factor;
    };
    // The row is the box's first one, counted from the top for a query and from the bottom for a
    // read-back. With py 50 and n 10 that gives 99 - 50 - 10 = 39 or 50 - 10 = 40. The factor is m
    // * n over 150 or 100, so it is 0 once either half size is.
    const Case cases[] = {
        {100, 50, true, 10, 10, 90, 39, 21, 21, 100.0f / 150.0f},  // row 49 from the top
        {100, 50, false, 10, 10, 90, 40, 21, 21, 1.0f},
        {3, 50, true, 3, 10, 0, 39, 7, 21, 30.0f / 150.0f},
        {3, 50, false, 3, 10, 0, 40, 7, 21, 30.0f / 100.0f},
        {0, 50, false, 0, 10, 0, 40, 1, 21, 0.0f},
        {199, 50, false, 0, 10, 199, 40, 1, 21, 0.0f},
        {200, 50, false, 0, 10, 200, 40, 1, 21, 0.0f},  // x = 1 exactly
        {200, 100, true, 0, 0, 200, -1, 1, 1, 0.0f},    // y = 1 exactly: above the top row
        {100, 100, false, 10, 0, 90, 100, 21, 1, 0.0f},
        {100, 2, true, 10, 2, 90, 95, 21, 5, 20.0f / 150.0f},  // row 97 from the top
    };
    for (const Case& c : cases) {
        const LensFlareBox b = lensFlareBox(c.px, c.py, 200, 100, c.query);
        SCOPED_TRACE(std::to_string(c.px) + "," + std::to_string(c.py) + (c.query ? " query" : " read-back"));
        EXPECT_EQ(b.m, c.m);
        EXPECT_EQ(b.n, c.n);
        EXPECT_EQ(b.left, c.left);
        EXPECT_EQ(b.row, c.row);
        EXPECT_EQ(b.width, c.width);
        EXPECT_EQ(b.height, c.height);
        EXPECT_FLOAT_EQ(b.factor, c.factor);
    }
}

}  // namespace
}  // namespace ferro::test
