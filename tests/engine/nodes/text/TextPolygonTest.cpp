// The text polygon's layout, its lazy rebuild passes and its submissions,
// the under-polygon's grid, colour fade, ground heights and its two drawing
// paths, and a scene save of all three text and ground classes reloading
// every value.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <algorithm>

#include "TextTestSupport.h"
#include "engine/nodes/text/Ntextpolygon.h"
#include "engine/nodes/text/Ntextsegment.h"
#include "engine/nodes/text/Nunderpolygon.h"
#include "engine/scene/effectbase/Nsebase.h"
#include "engine/scene/graph/Ntransform.h"
#include "engine/scene/render/Doodads.h"

namespace ferro::test {
namespace {

// Exercises world-space text lines and ground quads on a live device, running each case once under
// OpenGL and once under Direct3D 9. A test sets attributes on a node, has load() or a cull build
// the geometry, and then checks the vertices, the queued items or the pixels read back. The
// fixture supplies skins made in memory and a clean render queue, so a test can cull one node by
// hand without drawing a frame. The ground height callback is static state shared by the ground
// nodes, so the fixture clears it after each test. The last test instead passes attributes through
// XML elements into fresh nodes.
constexpr int32_t kTextSize = 64;

// Skins by path, made in memory: "marker.skin", "shadow.skin".
kernel::ObjectRef memorySkin(kernel::l3Object*, const char*, const char* path, int32_t, int32_t, int32_t) {
    // The lookup comes first so that two nodes naming the same path get the same skin object,
    // which the batching test relies on. An object of another type under that path casts to null
    // and falls through to creation.
    Skin* skin = dynamic_cast<Skin*>(kernel::l3Kernel_FindObject(path));
    if (!skin) skin = dynamic_cast<Skin*>(kernel::l3Kernel_CreateObject("Skin", path));
    if (!skin) return nullptr;
    skin->setShaderName("text");
    skin->setTexMapGroupCount(1);
    // Marks the skin as loaded, since it has no file behind it to load.
    skin->setState(kernel::vxRes::kStateLoaded);
    return skin;
}

// Ground height as a tilted plane. The two axes have different factors, so swapping x and z
// changes the result: (9, 2) gives 13, while (2, 9) gives 20.
float slope(float x, float z) { return x + 2.0f * z; }

// The parameter selects the device: true for Direct3D 9, false for OpenGL.
class GroundAndWorldTextTest : public TextViewTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        startView(GetParam(), kTextSize, kTextSize);
        setSkinFileLoader(&memorySkin);
    }
    void TearDown() override {
        // The callback outlives the node that used it. Left set, it would bend the ground quads of
        // later tests onto the slope.
        Nunderpolygon::setHeightCallback(nullptr);
        TextViewTest::TearDown();
    }
    // Returns a ground node that is already running, with its skin path and density set before the
    // first update. The update passes zero time, so no colour change has accumulated yet.
    utils::AutoRef<Nunderpolygon> running(const char* skinPath, int32_t density) {
        auto node = make<Nunderpolygon>("Nunderpolygon");
        node->setSkinPath(skinPath);
        node->setDensity(density);
        node->updateChildren(0, 0.0f);  // starts at once: running
        return node;
    }
    // Empties the camera's queue and sets what a frame would otherwise prepare: the camera pointer
    // and the identity matrix for culling. Call it before culling a node by hand, or items from an
    // earlier cull would be counted too.
    RenderQueue* freshQueue() {
        camera.resetQueue();
        RenderQueue* queue = camera.getRenderQueue();
        queue->camera = &camera;
        queue->cullMatrix.setIdentity();
        return queue;
    }
};

TEST_P(GroundAndWorldTextTest, TextPolygonStretchesGlyphsOverWidthAndScalesByLineHeight) {
    auto node = make<Ntextpolygon>("Ntextpolygon");
    node->setFont("");
    node->setText("ab");
    ASSERT_TRUE(node->load(gl.get(), nullptr));
    ASSERT_EQ(node->getChars().size(), 2u);
    // Glyph rectangles 0.1 and 0.3 wide.
    Ntextpolygon::TextChar& a = *node->getChars()[0];
    // Both references stay in use across the second load. That load changes only the size, so it
    // must keep these character objects and the values written into them by hand; setting the text
    // again would render the glyphs anew.
    Ntextpolygon::TextChar& b = *node->getChars()[1];
    a.s0 = 0.0f, a.s1 = 0.1f;
    b.s0 = 0.5f, b.s1 = 0.8f;
    a.glyphHeight = 12;
    a.glyphTop = -10;
    node->setWidth(2.0f);
    node->setHeight(0.5f);
    ASSERT_TRUE(node->load(gl.get(), nullptr));
    // The rectangles total 0.4 and are stretched over Width 2, a factor of 5. The first glyph
    // becomes 0.5 wide and runs from -1 to -0.5, and the second becomes 1.5 wide and ends at 1, so
    // the line is centred on the origin.
    EXPECT_NEAR(a.positions[0].m[0], -1.0f, 1e-5f);
    EXPECT_NEAR(a.positions[1].m[0], -0.5f, 1e-5f);
    EXPECT_NEAR(b.positions[0].m[0], -0.5f, 1e-5f);
    EXPECT_NEAR(b.positions[1].m[0], 1.0f, 1e-5f);
    int32_t lineHeight = 0, ascender = 0;
    ASSERT_TRUE(basic::vxFont_GetFontSize(sansFont(), nullptr, &lineHeight, &ascender));
    ASSERT_GT(lineHeight, 0);
    // Height covers the font's whole line, so one font pixel is Height divided by the line height,
    // whatever the size of the single glyph.
    const float perPixel = 0.5f / float(lineHeight);
    // The line's top edge is at half of Height, 0.25. The glyph starts below it by its top offset
    // plus the ascender, converted from pixels.
    EXPECT_NEAR(a.positions[0].m[1], 0.25f - float(-10 + ascender) * perPixel, 1e-5f);
    // A 12-pixel glyph on a 16-pixel line at Height 0.5 would be 0.375.
    EXPECT_NEAR(a.positions[0].m[1] - a.positions[3].m[1], 12.0f * perPixel, 1e-5f);

    node->computeBound();
    // The bound comes from Width and Height, halved, and not from the glyphs. Its small depth
    // keeps the flat box from having no thickness.
    EXPECT_FLOAT_EQ(node->getBound().halfExtent.m[0], 1.0f);
    EXPECT_FLOAT_EQ(node->getBound().halfExtent.m[1], 0.25f);
    EXPECT_FLOAT_EQ(node->getBound().halfExtent.m[2], 0.001f);
}

TEST_P(GroundAndWorldTextTest, TextPolygonSubmitsEveryUnitAndRebuildsOnlyWhatChanged) {
    auto node = make<Ntextpolygon>("Ntextpolygon");
    node->setFont("");
    node->setText("a b");
    ASSERT_TRUE(node->load(gl.get(), nullptr));
    RenderQueue* queue = freshQueue();
    node->cullChildren(gl.get(), queue);
    EXPECT_EQ(queuedItemCount(queue, 1), 3u) << "spaces are submitted too";

    // The pass counter tells a rendering of glyphs from a cheaper refill of colours or positions,
    // so it is compared before and after each change.
    const int32_t passes = node->getGlyphPassCount();
    const math::vec3 corner = node->getChars()[0]->positions[2];
    node->setColor(math::vec4(1.0f, 0.0f, 0.0f, 1.0f));
    ASSERT_TRUE(node->load(gl.get(), nullptr));
    EXPECT_EQ(node->getGlyphPassCount(), passes) << "a colour change renders no glyph";
    EXPECT_TRUE(node->getChars()[0]->positions[2].m[0] == corner.m[0] &&
                node->getChars()[0]->positions[2].m[1] == corner.m[1]);
    EXPECT_EQ(node->getChars()[0]->colors[0], 0xFF0000FFu) << "bytes red, green, blue, alpha";
    node->setText("a b");
    ASSERT_TRUE(node->load(gl.get(), nullptr));
    EXPECT_EQ(node->getGlyphPassCount(), passes + 1) << "the same text still rebuilds";
    // The rebuild took back the three characters it already had, leaving none over.
    EXPECT_EQ(node->getSpareCount(), 0u);
    node->setText("a");
    ASSERT_TRUE(node->load(gl.get(), nullptr));
    // Going from three characters to one puts two in the pool.
    EXPECT_EQ(node->getSpareCount(), 2u) << "characters are pooled";
}

TEST_P(GroundAndWorldTextTest, TextPolygonLineIsDrawnWhereItsRectangleProjects) {
    // 90 degrees: at depth 2 the view spans -2..2 on both axes, so the line
    // of Width 2 and Height 0.5 covers pixels 16..48 across and 28..36 down.
    camera.setPerspective(1.5707963f, 1.0f, 0.1f, 100.0f);
    camera.lookAt(vec3(0, 0, 0), vec3(0, 0, -1), vec3(0, 1, 0));
    auto place = make<Ntransform>("Ntransform");
    math::mat44 at;
    at.MakeTranslation(0.0f, 0.0f, -2.0f);
    place->setLocalMatrix(at);
    root->addChild(place.get());
    auto node = make<Ntextpolygon>("Ntextpolygon");
    // A negative distance keeps the distance test from dropping the node.
    node->setCullDistance(-1.0f);
    node->setFont("");
    node->setText("HHHH");
    node->setWidth(2.0f);
    node->setHeight(0.5f);
    place->addChild(node.get());
    frame();  // the node builds at its first cull
    const std::vector<Pixel> pixels = frame();
    int32_t ink = 0, stray = 0;
    for (int32_t y = 0; y < kTextSize; ++y)
        for (int32_t x = 0; x < kTextSize; ++x) {
            const Pixel& p = pixels[size_t(y * kTextSize + x)];
            // Faint antialiased edge pixels are skipped, so only clearly lit ones count as ink or
            // as stray.
            if (std::max({p.r, p.g, p.b}) < 64) continue;
            // The projected rectangle with one pixel of slack on each side, for rounding at the
            // edges.
            if (x >= 15 && x <= 49 && y >= 27 && y <= 37) ++ink;
            else ++stray;
        }
    EXPECT_GT(ink, 20);
    EXPECT_EQ(stray, 0);
    place->removeAllChildren();
}

TEST_P(GroundAndWorldTextTest, TextPolygonWithoutFontKeepsEmptyQuads) {
    // With no lookup no font can be found. Loading still succeeds and makes one character per
    // letter, but their corners stay at zero, so nothing visible is drawn.
    setTextFontLookup(nullptr);
    auto node = make<Ntextpolygon>("Ntextpolygon");
    node->setFont("none");
    node->setText("ab");
    EXPECT_TRUE(node->load(gl.get(), nullptr));
    ASSERT_EQ(node->getChars().size(), 2u);
    for (const auto& c : node->getChars())
        for (const auto& p : c->positions) EXPECT_TRUE(p.m[0] == 0.0f && p.m[1] == 0.0f);
}

TEST_P(GroundAndWorldTextTest, UnderPolygonGridOfEachDensity) {
    struct Case {
        int32_t density;
        size_t vertices, indices;
        int32_t strips;
    };
    // Density counts the extra lines between the two borders, so a side has density + 2 vertices.
    // Density 3 gives 5 by 5 = 25 vertices and 4 rows, each a strip of 2 * 5 = 10 indices, 40 in
    // all.
    for (const Case& c : {Case{0, 4, 4, 1}, Case{3, 25, 40, 4}}) {
        SCOPED_TRACE(c.density);
        auto node = running("marker.skin", c.density);
        ASSERT_TRUE(node->load(gl.get(), nullptr));
        EXPECT_EQ(node->getShadowMode(), 0);
        EXPECT_EQ(node->positions.size(), c.vertices);
        EXPECT_EQ(node->indices.size(), c.indices);
        EXPECT_EQ(node->texCoords2[0].size(), c.vertices);
        // The second texture coordinates span the whole quad once, so the last vertex ends at 1 at
        // either density.
        EXPECT_FLOAT_EQ(node->texCoords2[0].back().m[0], 1.0f);
        ASSERT_TRUE(gl->BeginScene());
        // The device's counter keeps running, so the draws are taken as a difference around the
        // Render call.
        const int32_t before = gl->GetIndexedDrawCount();
        gl->SetShader(gl->LookupShader("text"));
        node->Render(gl.get());
        const int32_t draws = gl->GetIndexedDrawCount() - before;
        gl->SetShader(nullptr);
        EXPECT_TRUE(gl->EndScene());
        EXPECT_EQ(draws, c.strips) << "one strip per grid row";
    }
}

TEST_P(GroundAndWorldTextTest, UnderPolygonFadesBelowZeroAndFollowsTheGround) {
    auto node = running("marker.skin", 1);
    // The change is a rate per unit of time: alpha 1 - 0.5 * 2 = 0 after the first update, and one
    // more unit brings it to -0.5.
    node->setColorChange(0, 0, 0, -0.5f);
    node->updateChildren(0, 2.0f);
    EXPECT_NEAR(node->getCurrentColor().m[3], 0.0f, 1e-6f);
    node->updateChildren(0, 1.0f);
    EXPECT_NEAR(node->getCurrentColor().m[3], -0.5f, 1e-6f) << "kept going, clamped only when packed";
    node->reset(0);
    EXPECT_FLOAT_EQ(node->getCurrentColor().m[3], 1.0f);
    // A zero-time update after the reset, as in running(), so that the node is live again before
    // it is culled.
    node->updateChildren(0, 0.0f);

    Nunderpolygon::setHeightCallback(&slope);
    node->setWidth(2.0f);
    node->setHeight(4.0f);
    ASSERT_TRUE(node->load(gl.get(), nullptr));
    RenderQueue* queue = freshQueue();
    // Moves the node to x = 10. The vertices come out in world space, and the height callback is
    // asked at those world coordinates.
    queue->cullMatrix.MakeTranslation(10.0f, 0.0f, 0.0f);
    node->cullChildren(gl.get(), queue);
    ASSERT_EQ(node->positions.size(), 9u);
    // Each vertex sits 0.01 above the ground, which keeps the quad from coinciding with the
    // surface under it. At x = 9, z = 2 the height would be 13.01.
    for (const auto& p : node->positions) EXPECT_NEAR(p.m[1], slope(p.m[0], p.m[2]) + 0.01f, 1e-4f);
    // Width 2 around x = 10 starts at 9, and Height 4 runs along z around 0 and ends at 2. Density
    // 1 gives 3 by 3 vertices, so index 8 is the far corner.
    EXPECT_NEAR(node->positions[0].m[0], 9.0f, 1e-5f);
    EXPECT_NEAR(node->positions[8].m[2], 2.0f, 1e-5f);
}

TEST_P(GroundAndWorldTextTest, ShadowSkinsBatchOnlyOnDirect3D9) {
    auto first = running("shadow.skin", 0);
    auto second = running("shadow.skin", 0);
    RenderQueue* queue = freshQueue();
    first->cullChildren(gl.get(), queue);
    second->cullChildren(gl.get(), queue);
    if (GetParam()) {
        EXPECT_EQ(first->getShadowMode(), 1);
        EXPECT_EQ(queuedItemCount(queue, 1), 0u);
        // A batch is found by its name, skin and layer together. Both nodes share one skin object,
        // so they meet in the same batch.
        DoodadRequest request{"Shadow", dynamic_cast<Skin*>(first->getSkin()), 1};
        ASSERT_EQ(queue->getDoodadsCollector().getManagerCount(), 1u) << "one batch for both casters";
        // Two quads of two triangles each.
        EXPECT_EQ(queue->getDoodadsCollector().getManager(request)->primitiveCount, 4);
    } else {
        // OpenGL treats the shadow skin like any other, and each node queues its own item.
        EXPECT_EQ(first->getShadowMode(), 0);
        EXPECT_EQ(queuedItemCount(queue, 1), 2u);
    }
}

TEST_P(GroundAndWorldTextTest, SavedAttributesReloadAsTheyWere) {
    auto segment = make<Ntextsegment>("Ntextsegment");
    segment->setText("caption");
    segment->setPosition(12, 0);  // y keeps its default
    segment->setColor(0, 0, 0, 0);  // the declared default, not the constructed one
    auto polygon = make<Ntextpolygon>("Ntextpolygon");
    polygon->setText("sign");
    polygon->setWidth(3.0f);
    auto under = make<Nunderpolygon>("Nunderpolygon");
    under->setDensity(2);
    under->setColor(0.5f, 0.25f, 1.0f, 1.0f);

    // One element per node, so that attributes with the same name in different classes cannot
    // overwrite each other.
    TiXmlElement a("node"), b("node"), c("node");
    ASSERT_TRUE(segment->save(&a));
    ASSERT_TRUE(polygon->save(&b));
    ASSERT_TRUE(under->save(&c));
    auto segment2 = make<Ntextsegment>("Ntextsegment");
    auto polygon2 = make<Ntextpolygon>("Ntextpolygon");
    auto under2 = make<Nunderpolygon>("Nunderpolygon");
    segment2->load(&a);
    polygon2->load(&b);
    under2->load(&c);
    EXPECT_EQ(segment2->getText(), "caption");
    EXPECT_EQ(segment2->getX(), 12);
    EXPECT_EQ(segment2->getY(), 0);
    // A fresh segment is constructed with another colour, so alpha 0 here shows that the saved
    // value, though equal to the declared default, was restored.
    EXPECT_FLOAT_EQ(segment2->getColor().m[3], 0.0f);
    EXPECT_EQ(polygon2->getText(), "sign");
    EXPECT_FLOAT_EQ(polygon2->getWidth(), 3.0f);
    // Height was never set, so it must come back as its default, as must the ground quad's Width
    // below.
    EXPECT_FLOAT_EQ(polygon2->getHeight(), 0.5f);
    EXPECT_EQ(under2->getDensity(), 2);
    EXPECT_FLOAT_EQ(under2->getColor().m[1], 0.25f);
    EXPECT_FLOAT_EQ(under2->getWidth(), 1.0f);
}

INSTANTIATE_TEST_SUITE_P(Devices, GroundAndWorldTextTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // Names the device in the test's name, so a failure shows which one
                             // it came from.
                             return info.param ? "Direct3D9" : "OpenGL";
                         });

}  // namespace
}  // namespace ferro::test
