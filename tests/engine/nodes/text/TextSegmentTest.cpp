// The text segment and its glyph data on a real device: layout against
// FreeType's own metrics, the lazy rebuild rules, the materials of each
// depth, the submissions of the edge modes, and the glyphs read back where
// their quads say.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>

#include "TextTestSupport.h"
#include "engine/nodes/text/Ntextsegment.h"
#include "engine/scene/render/Doodads.h"
#include "engine/scene/render/RenderQueue.h"

namespace ferro::test {
namespace {

// Checks screen-space text from layout to pixels: a segment lays its string out into quads,
// grouped by glyph page, and a cull queues each page for drawing. Most tests change a setter,
// force the pending rebuild through getTextExtent or a cull, and then read the layout text, the
// counters or the queue. Others drive the glyph data by hand through BeginRender, Render and
// EndRender, or compare a rendered frame with the quads that produced it. The parameterized tests
// run on both devices, and a separate fixture draws the same scene on each and compares the two
// frames.
constexpr int32_t kWidth = 128;
constexpr int32_t kHeight = 64;

// The parameter selects the device, true for Direct3D 9. The viewport is wider than it is tall, so
// mixing up the two sizes would show.
class TextSegmentTest : public TextViewTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override { startView(GetParam(), kWidth, kHeight); }

    // Makes a white segment in the default font and hangs it under the root, which keeps it in
    // later culls until removeChild. Setting the attributes lays nothing out yet; the next extent
    // query or cull does.
    utils::AutoRef<Ntextsegment> segment(const char* text, int32_t x, int32_t y) {
        auto s = make<Ntextsegment>("Ntextsegment");
        s->setFont(nullptr);
        s->setText(text);
        s->setPosition(x, y);
        s->setColor(1, 1, 1, 1);
        root->addChild(s.get());
        return s;
    }
    // Collects the queued items of layer 3 from all of its lists, because the list an item lands
    // in depends on its material. The tests count items and do not look at their order. Text sent
    // to a doodad batch is not among them.
    static std::vector<RenderItem*> layer3(RenderQueue* queue) {
        std::vector<RenderItem*> items;
        RenderLayer& l = queue->layers[3];
        for (auto* list : {&l.plainItems, &l.sortedItems, &l.blendedItems})
            items.insert(items.end(), list->begin(), list->end());
        for (auto& [shader, group] : l.groupedItems)
            for (auto& [node, list] : group->byNode) items.insert(items.end(), list.begin(), list.end());
        return items;
    }
};

TEST_P(TextSegmentTest, ExtentFollowsFreeTypeBitmapsAndEmptyTextGivesNothing) {
    auto s = segment("Hello", 0, 0);
    // Starting at -1 shows that the outputs are really written.
    int32_t left = -1, top = -1, width = -1, height = -1;
    s->getTextExtent(&left, &top, &width, &height);
    const fonttest::ReferenceFace face(fonttest::kDejaVuSans, 0, kPixels);
    const std::u16string text = u"Hello";
    // The pen steps by the bitmap width (the fonts' default), kerned.
    int32_t widths = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        widths += face.render(text[i], false).width;
        // Kerning applies between neighbours, so the last glyph has none: "Hello" has five widths
        // but four kerning steps.
        if (i + 1 < text.size()) widths += face.kerning(text[i], text[i + 1]);
    }
    EXPECT_NEAR(width, widths, 1);
    EXPECT_GT(height, 0);
    // FreeType gives metrics in 1/64 pixel, so shifting by 6 yields whole pixels. The extra pixel
    // allows for rounding.
    EXPECT_LE(height, (face.face()->size->metrics.height >> 6) + 1);

    auto empty = segment("", 0, 0);
    // The variables still hold the extent of "Hello", so the zeros below must come from this call.
    empty->getTextExtent(&left, &top, &width, &height);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(top, 0);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
    // With the first segment gone only the empty one is left in the scene, and it must queue
    // nothing.
    root->removeChild(s.get());
    EXPECT_TRUE(layer3(cull()).empty());
}

TEST_P(TextSegmentTest, EachTextSetterCancelsTheOthersPendingText) {
    // The steps run on a segment that has already laid out "first"; drawn is the text expected
    // after the next layout.
    struct Case {
        const char* name;
        void (*steps)(Ntextsegment&);
        std::u16string drawn;
    };
    const Case cases[] = {
        {"8-bit after wide", [](Ntextsegment& s) { s.setTextW(u"wide"); s.setText("narrow"); }, u"narrow"},
        {"wide after 8-bit", [](Ntextsegment& s) { s.setText("narrow"); s.setTextW(u"wide"); }, u"wide"},
        // The stored 8-bit text again only cancels the pending wide one.
        {"stored text cancels", [](Ntextsegment& s) { s.setTextW(u"wide"); s.setText("first"); }, u"first"},
        {"same wide text", [](Ntextsegment& s) { s.setTextW(u"w"); s.setTextW(u"w"); }, u"w"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = segment("first", 0, 0);
        // Lays out "first" before the steps, so that it is the stored text and nothing is pending.
        // Null outputs are allowed, and the call still performs the layout.
        s->getTextExtent(nullptr, nullptr, nullptr, nullptr);
        c.steps(*s);
        // The setters only note the new text; this call carries out the pending change that
        // getLayoutText then reports.
        s->getTextExtent(nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(s->getLayoutText(), c.drawn);
        root->removeChild(s.get());
    }
}

TEST_P(TextSegmentTest, RebuildsOnlyAfterAChangeOrAViewportResize) {
    auto s = segment("Hello", 4, 4);
    cull();
    // The count includes the first build, so a segment culled once stands at 1.
    EXPECT_EQ(s->getRebuildCount(), 1);
    s->setText("Hello");
    cull();
    EXPECT_EQ(s->getRebuildCount(), 1) << "the same text again rebuilds nothing";
    s->setText("World");
    cull();
    EXPECT_EQ(s->getRebuildCount(), 2);
    // The window shrinks: the device reports the new size.
    setDeviceViewport(kWidth / 2, kHeight);
    cull();
    // Vertex positions depend on the viewport size, so quads built for the old size would be drawn
    // at the wrong scale.
    EXPECT_EQ(s->getRebuildCount(), 3) << "a viewport change rebuilds";
    setDeviceViewport(kWidth, kHeight);
}

TEST_P(TextSegmentTest, DepthChoosesThePageMaterial) {
    auto s = segment("Hi", 0, 0);
    cull();
    EXPECT_FLOAT_EQ(s->getDepth(), 0.01f) << "depth 0 is drawn at 0.01";
    ASSERT_FALSE(s->getGlyphSkins().empty());
    for (const auto& skin : s->getGlyphSkins()) {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(std::string(skin->getObjectName()).rfind("Txt#NoZ#", 0), 0u) << skin->getObjectName();
        EXPECT_STREQ(skin->getShaderName(), "text_noz");
    }
    // A depth other than 0 needs the material with depth testing, so the pages change from the
    // "#NoZ#" skins to the plain ones.
    s->setDepth(0.5f);
    // The pages switch at once, before the next draw.
    for (const auto& skin : s->getGlyphSkins()) {
        EXPECT_EQ(std::string(skin->getObjectName()).find("#NoZ#"), std::string::npos);
        EXPECT_STREQ(skin->getShaderName(), "text");
    }
    RenderQueue* queue = cull();
    if (GetParam()) {
        // Direct3D 9 draws world depths through the "Txt" doodad batch.
        EXPECT_TRUE(layer3(queue).empty());
        const Skin* page = s->getGlyphSkins().front().get();
        DoodadRequest request{"Txt", const_cast<Skin*>(page), 3};
        // Two glyphs of two triangles each, both found on the first page.
        EXPECT_EQ(queue->getDoodadsCollector().getManager(request)->primitiveCount, 4);
    } else {
        // Without the batch there is one queued item per glyph page, however many letters the page
        // holds.
        EXPECT_EQ(layer3(queue).size(), s->getGlyphDatas().size());
    }
    // Two segments share the page skins by name.
    auto other = segment("Hi", 0, 20);
    other->setDepth(0.5f);
    cull();
    // Compares the pointers: equal names must lead to the same skin object, not to a copy.
    EXPECT_EQ(other->getGlyphSkins().front().get(), s->getGlyphSkins().front().get());
}

TEST_P(TextSegmentTest, OutlineSubmitsEachPageFiveTimesAndMaskedCamerasNone) {
    auto s = segment("Hello", 0, 0);
    s->setEdgeMode(3);
    RenderQueue* queue = cull();
    const size_t pages = s->getGlyphDatas().size();
    ASSERT_GE(pages, 1u);
    // Mode 3 draws the page four times for the edge and once for the text.
    EXPECT_EQ(layer3(queue).size(), 5 * pages);
    // The cull leaves the number of draws to come in the counter, which the draws then count down.
    for (const auto& data : s->getGlyphDatas()) EXPECT_EQ(data->drawCounter, 5u);
    s->setEdgeMode(1);
    // Mode 1 has a single edge draw before the text, hence two items per page.
    EXPECT_EQ(layer3(cull()).size(), 2 * pages);
    s->setEdgeMode(0);
    EXPECT_EQ(layer3(cull()).size(), pages);

    // An item flag on the camera hides the text from it; the flag is cleared again below so that
    // the camera sees text as before.
    camera.setItemFlags(1);
    EXPECT_TRUE(layer3(cull()).empty());
    camera.setItemFlags(0);
}

TEST_P(TextSegmentTest, DrawCounterGivesFourEdgeDrawsThenTheText) {
    auto s = segment("H", 0, 0);
    s->setEdgeMode(3);
    cull();
    RenderDatasGlyph& data = *s->getGlyphDatas().front();
    glrender::IRenderDevice* d = gl.get();
    std::vector<uint32_t> counters;
    for (int draw = 0; draw < 5; ++draw) {
        // The device calls must come in this order. The counter is read between BeginRender and
        // EndRender, where it still tells which of the five draws is under way: 5 to 2 are edges
        // and 1 is the text.
        ASSERT_TRUE(data.BeginRender(d));
        counters.push_back(data.drawCounter);
        data.Render(d);
        data.EndRender(d);
    }
    EXPECT_EQ(counters, (std::vector<uint32_t>{5, 4, 3, 2, 1}));
    // After the fifth draw the count is used up, and a new cull has to set it again.
    EXPECT_EQ(data.drawCounter, 0u);
    // A colour change refills the colour only: the positions stay written.
    const int32_t uploads = data.getPositionUploads();
    s->setColor(1, 0, 0, 1);
    // BeginRender does the pending refill and clears the flag, so the upload count is compared
    // after it.
    ASSERT_TRUE(data.BeginRender(d));
    EXPECT_EQ(data.getPositionUploads(), uploads);
    EXPECT_FALSE(data.textColorChanged);
}

TEST_P(TextSegmentTest, GlyphDataWithoutQuadsIsNotDrawn) {
    RenderDatasGlyph data;
    // With no quads there is nothing to upload, and false tells the caller to skip the draw. A
    // missing device gives the same answer.
    EXPECT_FALSE(data.BeginRender(gl.get()));
    EXPECT_FALSE(data.BeginRender(nullptr));
}

TEST_P(TextSegmentTest, QuadFromPixelTenToTwentyInAHundredPixelViewport) {
    setDeviceViewport(100, 100);
    RenderDatasGlyph data;
    data.resizeQuads(1);
    // Corners are in pixels, then come the texture coordinates and the depth, which goes unchanged
    // into z.
    data.setQuad(0, 10, 10, 20, 20, 0, 0, 1, 1, 0.5f);
    ASSERT_TRUE(data.BeginRender(gl.get()));
    // Pixel edges on whole coordinates on either device.
    EXPECT_NEAR(data.vertexPositions[0].m[0], 0.2f, 1e-6f);
    EXPECT_NEAR(data.vertexPositions[2].m[0], 0.4f, 1e-6f);
    EXPECT_NEAR(data.vertexPositions[0].m[1], -0.2f, 1e-6f);
    EXPECT_FLOAT_EQ(data.vertexPositions[0].m[2], 0.5f);
    setDeviceViewport(kWidth, kHeight);
}

// Every inked pixel lies in some glyph quad (one pixel of slack), and every
// quad of a glyph with a bitmap holds ink.
void expectInkInQuads(const std::vector<Pixel>& pixels, const Ntextsegment& s, int32_t x0, int32_t y0) {
    // Edges in window pixels; right and bottom lie just past the last covered pixel.
    struct Rect {
        int32_t l, t, r, b;
    };
    std::vector<Rect> rects;
    for (const auto& data : s.getGlyphDatas())
        for (const auto& q : data->quads)
            if (q.right > q.left && q.bottom > q.top)
                rects.push_back({x0 + q.left, y0 + q.top, x0 + q.right, y0 + q.bottom});
    ASSERT_FALSE(rects.empty());
    std::vector<int32_t> inkPerRect(rects.size(), 0);
    int32_t stray = 0;
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) {
            const Pixel& p = pixels[size_t(y * kWidth + x)];
            if (std::max({p.r, p.g, p.b}) < 64) continue;
            bool inside = false;
            for (size_t k = 0; k < rects.size(); ++k) {
                const Rect& r = rects[k];
                // For a quad from 12 to 20 the covered pixels are 12 to 19, and the slack accepts
                // 11 to 20. Neighbouring quads may overlap in the slack, so a pixel can count for
                // more than one glyph.
                if (x >= r.l - 1 && x <= r.r && y >= r.t - 1 && y <= r.b) {
                    inside = true;
                    ++inkPerRect[k];
                }
            }
            if (!inside) {
                ++stray;
                // Reports the first five stray pixels by position; the rest only add to the total.
                if (stray < 6) ADD_FAILURE() << "ink outside every glyph quad at " << x << ", " << y;
            }
        }
    EXPECT_EQ(stray, 0);
    for (const Rect& r : rects) SCOPED_TRACE(::testing::Message() << r.l << "," << r.t << " - " << r.r << "," << r.b);
    for (size_t k = 0; k < rects.size(); ++k) EXPECT_GT(inkPerRect[k], 0) << "glyph " << k;
}

TEST_P(TextSegmentTest, HelloIsInkedInsideItsQuads) {
    auto s = segment("Hello", 10, 20);
    const std::vector<Pixel> pixels = frame();
    // The origin must equal the position given to the segment, since the helper cannot read it
    // from the quads.
    expectInkInQuads(pixels, *s, 10, 20);
}

TEST_P(TextSegmentTest, ChineseFromCodePage936IsInkedInsideItsQuads) {
    // "中文" in code page 936.
    auto s = segment("\xD6\xD0\xCE\xC4", 30, 16);
    s->setFont("hei");
    // Forces the layout, so that the converted text can be checked before a frame is drawn: four
    // bytes become two characters.
    s->getTextExtent(nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(s->getLayoutText(), u"\u4E2D\u6587");
    const std::vector<Pixel> pixels = frame();
    expectInkInQuads(pixels, *s, 30, 16);
}

TEST_P(TextSegmentTest, OutlineSurroundsTheTextColour) {
    auto s = segment("H", 40, 20);
    s->setColor(1, 1, 1, 1);
    s->setEdgeColor(1, 0, 0, 1);
    s->setEdgeMode(3);
    const std::vector<Pixel> pixels = frame();
    int32_t white = 0, red = 0, whiteNextToBlack = 0;
    // The border pixels are left out, so the four neighbours read below stay inside the frame.
    for (int32_t y = 1; y + 1 < kHeight; ++y)
        for (int32_t x = 1; x + 1 < kWidth; ++x) {
            const Pixel& p = pixels[size_t(y * kWidth + x)];
            // Edge passes add red only; the text pass adds green and blue.
            if (p.r > 100 && p.g < 40) ++red;
            if (p.g > 150 && p.b > 150) {
                ++white;
                // A white pixel directly beside a black one would mean a gap in the outline on
                // that side.
                for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
                    const Pixel& n = pixels[size_t((y + dy) * kWidth + x + dx)];
                    if (std::max({n.r, n.g, n.b}) < 30) ++whiteNextToBlack;
                }
            }
        }
    EXPECT_GT(white, 10);
    EXPECT_GT(red, 10);
    EXPECT_EQ(whiteNextToBlack, 0) << "the text pass lies inside its edge passes";
}

// Latin and CJK glyphs and an outlined one drawn by both devices agree
// pixel for pixel within 2: the glyph pages land texel for pixel on both.
class GlyphsOnBothDevices : public TextViewTest {
protected:
    // Overrides the base setup, because draw() starts the view itself, once per device.
    void SetUp() override {}
    std::vector<Pixel> draw(bool direct3D9) {
        startView(direct3D9, kWidth, kHeight);
        // A failed start returns an empty frame, which the size check in the test then turns into
        // a failure.
        if (HasFatalFailure()) return {};
        std::vector<utils::AutoRef<Ntextsegment>> segments;
        for (auto [text, x, y] : {std::tuple{"Hello", 3, 2}, {"\xD6\xD0\xCE\xC4", 70, 5}, {"Ag", 20, 30}}) {
            auto s = make<Ntextsegment>("Ntextsegment");
            // The y position also tells the segments apart: 5 is the Chinese one and 30 the
            // outlined one, so moving a segment means changing these conditions.
            s->setFont(y == 5 ? "hei" : nullptr);
            s->setText(text);
            s->setPosition(x, y);
            s->setColor(1, 1, 1, 1);
            if (y == 30) {
                s->setEdgeColor(1, 0, 0, 1);
                s->setEdgeMode(3);
            }
            root->addChild(s.get());
            segments.push_back(s);
        }
        return frame();
    }
};

TEST_F(GlyphsOnBothDevices, DrawTheSamePixels) {
    const std::vector<Pixel> openGL = draw(false);
    // The first device has to be shut down before the second starts. The framework's own TearDown
    // after the test then closes the second one.
    TearDown();
    const std::vector<Pixel> direct3D9 = draw(true);
    ASSERT_EQ(openGL.size(), size_t(kWidth * kHeight));
    ASSERT_EQ(direct3D9.size(), openGL.size());
    EXPECT_EQ(framesDiffer(openGL, direct3D9, kWidth), 0);
    // Two blank frames would also agree, so the test asks for a minimum of ink as well.
    const auto inked = std::count_if(openGL.begin(), openGL.end(), [](const Pixel& p) {
        return std::max({p.r, p.g, p.b}) > 64;
    });
    EXPECT_GT(inked, 100) << "the text was drawn";
}

// Covers the parameterized fixture; the comparison of both devices runs once, outside this suite.
INSTANTIATE_TEST_SUITE_P(Devices, TextSegmentTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Direct3D9" : "OpenGL";
                         });

}  // namespace
}  // namespace ferro::test
