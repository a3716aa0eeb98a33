// Glyph draws in a row on one page and shader go to the device as one draw
// (a long row as a few): the pixels are those of the draws one by one (each
// quad in its item's colour, later quads over earlier ones, an edge draw
// before the text draw of the same data), on both devices, and an item the
// batch cannot take (one with a render callback) splits the run without
// moving anything.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TextTestSupport.h"
#include "engine/nodes/text/RenderDatasGlyph.h"
#include "engine/scene/graph/SceneInterfaces.h"
#include "engine/scene/render/RenderBatch.h"
#include "engine/scene/render/RenderQueue.h"
#include "engine/scene/skins/Skin.h"
#include "glrender/texture/ITexMap.h"
#include "glrender/texture/TexMapGroup.h"

namespace ferro::test {
namespace text_batch {

constexpr int32_t kWidth = 64;
constexpr int32_t kHeight = 32;

struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};
constexpr Rgb kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255}, kBlack{0, 0, 0};

math::vec4 colourOf(Rgb c) { return math::vec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, 1.0f); }

// Records the callback calls of the node it sits on.
class CountingCallback : public RenderCallback {
public:
    void beforeShaderDraw(Node*, glrender::IRenderDevice*, glrender::IShader*) override { ++before; }
    void afterShaderDraw(Node*, glrender::IRenderDevice*, glrender::IShader*) override { ++after; }
    const char* getName() const override { return "CountingCallback"; }
    int before = 0, after = 0;
};

// One glyph draw: the data's quads in pixels relative to the item's place.
struct Placed {
    RenderDatasGlyph* data;
    int32_t x, y;
    Rgb colour;  // what this draw shows (the edge colour while the counter is above 1)
};

class TextBatchTest : public TextViewTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        startView(GetParam(), kWidth, kHeight);
        if (HasFatalFailure()) return;
        pageSkin = makeWhitePage();
        ASSERT_TRUE(pageSkin);
    }
    void TearDown() override {
        pageSkin = nullptr;
        TextViewTest::TearDown();
    }

    // An opaque white page: the text shader then shows each vertex colour
    // as it is, whatever texels the quads sample. A clear page (alpha 0)
    // shows nothing.
    utils::AutoRef<Skin> makeWhitePage(uint8_t alpha = 255) {
        std::vector<uint8_t> white(4 * 4 * 4, 255);
        for (size_t i = 3; i < white.size(); i += 4) white[i] = alpha;
        glrender::ITexture* texture = gl->AllocateTexture(nullptr, white.data(), 4, 4, 1, 0,
                                                          glrender::TEXFLAG_TEX2D | glrender::TEXFLAG_NOMIPMAP);
        EXPECT_NE(texture, nullptr);
        glrender::ITexMap* map = gl->AllocTexMap(glrender::TEXMAP_NORMAL, nullptr);
        EXPECT_NE(map, nullptr);
        if (!texture || !map) return {};
        map->mipmap = 0;
        map->anisotropic = 0;
        map->SetTexture(texture);
        auto skin = make<Skin>("Skin");
        skin->setTexMapGroupCount(1);
        skin->getTexMapGroup(0)->SetlayerCount(1);
        skin->getTexMapGroup(0)->SetLayerMap(0, map);
        return skin;
    }

    // Items for the draws, on the "text_noz" shader and the white page,
    // placed as a text segment places them (pixel x, y of a kWidth x kHeight
    // view).
    std::vector<RenderItem> itemsFor(const std::vector<Placed>& draws) {
        worlds.assign(draws.size(), math::mat44());
        std::vector<RenderItem> items(draws.size());
        for (size_t i = 0; i < draws.size(); ++i) {
            worlds[i].m[12] = 2.0f * float(draws[i].x) / kWidth - 1.0f;
            worlds[i].m[13] = 1.0f - 2.0f * float(draws[i].y) / kHeight;
            items[i].world = &worlds[i];
            items[i].shader = gl->LookupShader("text_noz");
            items[i].texMapGroups = {pageSkin->getTexMapGroup(0)};
            items[i].renderData = draws[i].data;
        }
        return items;
    }

    // One frame over black with the items drawn through the queue's list
    // hook (batched) or one by one; the colour buffer, top row first, and
    // the device's draw calls for the items. The fixture's queue unless one
    // is given.
    std::vector<Pixel> drawFrame(std::vector<RenderItem>& items, bool batched, int32_t& drawCalls,
                                 RenderQueue* on = nullptr) {
        RenderQueue& target = on ? *on : queue;
        std::vector<RenderItem*> list;
        for (RenderItem& item : items) list.push_back(&item);
        EXPECT_TRUE(gl->BeginScene());
        gl->SetClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        gl->Clear(true, true, false);
        gl->SetTransform(glrender::TRANSFORM_CAMERA, &math::mat44::identity44());
        const int32_t before = gl->GetDrawCount();
        if (batched) {
            EXPECT_NE(renderQueueHooks().drawItemList, nullptr);
            if (renderQueueHooks().drawItemList)
                renderQueueHooks().drawItemList(gl.get(), list.data(), list.size(), 0, &target);
        } else {
            for (RenderItem* item : list) item->draw(gl.get(), 0, &target);
        }
        drawCalls = gl->GetDrawCount() - before;
        EXPECT_TRUE(gl->EndScene());
        std::vector<Pixel> pixels(size_t(kWidth * kHeight));
        const int32_t format = glrender::useDirect3D9 ? 4 : 0;
        EXPECT_TRUE(gl->ReadColorBuffer(0, 0, kWidth, kHeight, format, glrender::READTYPE_UINT8, pixels.data()));
        if (glrender::useDirect3D9) return pixels;
        std::vector<Pixel> flipped(pixels.size());
        for (int32_t row = 0; row < kHeight; ++row)
            std::memcpy(&flipped[size_t(row * kWidth)], &pixels[size_t((kHeight - 1 - row) * kWidth)],
                        size_t(kWidth) * sizeof(Pixel));
        return flipped;
    }

    utils::AutoRef<Skin> pageSkin;
    std::vector<math::mat44> worlds;
    RenderQueue queue;
};

// Each pixel the colour of the last quad (in draw order) that covers it,
// black where none does.
std::vector<Rgb> expectedPixels(const std::vector<Placed>& draws) {
    std::vector<Rgb> out(size_t(kWidth * kHeight), kBlack);
    for (const Placed& d : draws)
        for (const RenderDatasGlyph::Quad& q : d.data->quads)
            for (int32_t y = d.y + q.top; y < d.y + q.bottom; ++y)
                for (int32_t x = d.x + q.left; x < d.x + q.right; ++x)
                    if (x >= 0 && x < kWidth && y >= 0 && y < kHeight) out[size_t(y * kWidth + x)] = d.colour;
    return out;
}

int32_t pixelsDiffering(const std::vector<Pixel>& got, const std::vector<Rgb>& want) {
    int32_t bad = 0;
    for (size_t i = 0; i < want.size() && i < got.size(); ++i) {
        const Rgb g{got[i].r, got[i].g, got[i].b};
        if (g == want[i]) continue;
        if (bad++ < 5)
            ADD_FAILURE() << "pixel " << i % kWidth << "," << i / kWidth << ": " << int(g.r) << "," << int(g.g) << ","
                          << int(g.b) << " instead of " << int(want[i].r) << "," << int(want[i].g) << ","
                          << int(want[i].b);
    }
    return bad;
}

void setQuads(RenderDatasGlyph& data, std::initializer_list<std::array<int16_t, 4>> rects) {
    data.resizeQuads(int32_t(rects.size()));
    int32_t i = 0;
    for (const auto& r : rects) data.setQuad(i++, r[0], r[1], r[2], r[3], 0.0f, 0.0f, 1.0f, 1.0f, 0.0f);
}

TEST_P(TextBatchTest, OverlappingDrawsKeepTheirOrderAndColoursBatchedOrOneByOne) {
    // "a" is drawn twice, edge first: an outlined segment's two passes.
    RenderDatasGlyph a, b, c;
    setQuads(a, {{0, 0, 12, 10}});
    setQuads(b, {{0, 0, 6, 14}, {8, 2, 20, 9}});
    setQuads(c, {{0, 0, 30, 4}});
    a.setTextColor(colourOf(kRed));
    a.setEdgeColor(colourOf(kBlue));
    b.setTextColor(colourOf(kGreen));
    c.setTextColor(colourOf(kWhite));
    const std::vector<Placed> draws = {
        {&a, 2, 3, kBlue}, {&b, 8, 6, kGreen}, {&a, 30, 10, kRed}, {&c, 5, 8, kWhite}};
    const std::vector<Rgb> want = expectedPixels(draws);

    for (bool batched : {false, true}) {
        SCOPED_TRACE(batched ? "batched" : "one by one");
        for (RenderDatasGlyph* data : {&a, &b, &c}) data->drawCounter = 1;
        a.drawCounter = 2;
        std::vector<RenderItem> items = itemsFor(draws);
        int32_t calls = 0;
        const std::vector<Pixel> pixels = drawFrame(items, batched, calls);
        EXPECT_EQ(pixelsDiffering(pixels, want), 0);
        EXPECT_EQ(calls, batched ? 1 : 4);
        EXPECT_EQ(a.drawCounter, 0u);
    }
    ASSERT_NE(queue.findRenderBatch(), nullptr);
    EXPECT_EQ(queue.findRenderBatch()->getBatchCount(), 1);

    // A steady second frame reuses the streams.
    const int32_t capacity = queue.findRenderBatch()->getCapacity();
    std::vector<RenderItem> items = itemsFor(draws);
    a.drawCounter = 2;
    int32_t calls = 0;
    EXPECT_EQ(pixelsDiffering(drawFrame(items, true, calls), want), 0);
    EXPECT_EQ(queue.findRenderBatch()->getCapacity(), capacity);
}

TEST_P(TextBatchTest, ItemsTheBatchCannotTakeSplitTheRunInPlace) {
    RenderDatasGlyph a, b;
    setQuads(a, {{0, 0, 16, 16}});
    setQuads(b, {{0, 0, 16, 16}});
    a.setTextColor(colourOf(kRed));
    b.setTextColor(colourOf(kGreen));
    // red, green over it, red again over that, green last: every overlap
    // shows whether an item moved across the break.
    const std::vector<Placed> draws = {{&a, 0, 0, kRed}, {&b, 6, 4, kGreen}, {&a, 12, 8, kRed}, {&b, 18, 12, kGreen}};
    const std::vector<Rgb> want = expectedPixels(draws);
    auto node = make<Group>("Group");
    CountingCallback callback;
    node->addRenderCallback(&callback);

    struct Case {
        const char* name;
        size_t item;  // the item that cannot join
        int32_t calls;
    };
    for (const Case& c : {Case{"a node with a render callback", 2, 3}, Case{"another page", 3, 2}}) {
        SCOPED_TRACE(c.name);
        a.drawCounter = b.drawCounter = 1;
        std::vector<RenderItem> items = itemsFor(draws);
        utils::AutoRef<Skin> otherPage;
        if (c.item == 2) items[2].node.reset(node.get());
        if (c.item == 3) {
            otherPage = makeWhitePage();
            items[3].texMapGroups = {otherPage->getTexMapGroup(0)};
        }
        int32_t calls = 0;
        const std::vector<Pixel> pixels = drawFrame(items, true, calls);
        EXPECT_EQ(pixelsDiffering(pixels, want), 0);
        EXPECT_EQ(calls, c.calls);
        items.clear();
    }
    EXPECT_EQ(callback.before, 1);
    EXPECT_EQ(callback.after, 1);
    node->removeRenderCallback(&callback);
}

// Segments that mix scripts put their glyphs on two pages, so neighbouring
// items alternate pages: only the items in a row on one page join, and
// nothing moves across a change of page.
TEST_P(TextBatchTest, AlternatingPagesJoinOnlyRunsOnOnePageAndKeepTheirOrder) {
    RenderDatasGlyph red, green, blue, white;
    for (RenderDatasGlyph* data : {&red, &green, &blue, &white}) setQuads(*data, {{0, 0, 10, 8}, {12, 2, 16, 12}});
    red.setTextColor(colourOf(kRed));
    green.setTextColor(colourOf(kGreen));
    blue.setTextColor(colourOf(kBlue));
    white.setTextColor(colourOf(kWhite));
    // Each draw overlaps the one before it and the one after it.
    const std::vector<Placed> draws = {{&red, 0, 0, kRed},     {&green, 5, 3, kGreen}, {&blue, 10, 6, kBlue},
                                       {&white, 15, 9, kWhite}, {&red, 20, 12, kRed},  {&green, 25, 15, kGreen},
                                       {&blue, 30, 18, kBlue}};
    // Pages: first, other, first, first, other, other, first.
    const std::vector<bool> onOther = {false, true, false, false, true, true, false};
    const std::vector<Rgb> want = expectedPixels(draws);
    utils::AutoRef<Skin> otherPage = makeWhitePage();
    ASSERT_TRUE(otherPage);
    for (bool batched : {false, true}) {
        SCOPED_TRACE(batched ? "batched" : "one by one");
        for (RenderDatasGlyph* data : {&red, &green, &blue, &white}) data->drawCounter = 1;
        std::vector<RenderItem> items = itemsFor(draws);
        for (size_t i = 0; i < items.size(); ++i)
            if (onOther[i]) items[i].texMapGroups = {otherPage->getTexMapGroup(0)};
        int32_t calls = 0;
        const std::vector<Pixel> pixels = drawFrame(items, batched, calls);
        EXPECT_EQ(pixelsDiffering(pixels, want), 0);
        // Batched: one, one, the pair on the first page, the pair on the
        // other, one.
        EXPECT_EQ(calls, batched ? 5 : 7);
        items.clear();
    }
}

// A row on one page longer than one draw takes is drawn in pieces of whole
// items, each piece from where the one before it ended: every item overlaps
// its neighbours in another colour, so an item lost, drawn twice or out of
// its place at a break shows.
TEST_P(TextBatchTest, ALongRowOnOnePageIsDrawnInPiecesWithTheItemsPixels) {
    RenderDatasGlyph red, green, blue, white;
    for (RenderDatasGlyph* data : {&red, &green, &blue, &white})
        setQuads(*data, {{0, 0, 6, 5}, {1, 1, 7, 6}, {2, 0, 8, 4}, {0, 2, 5, 8}, {3, 3, 9, 9}, {4, 1, 10, 5}});
    red.setTextColor(colourOf(kRed));
    green.setTextColor(colourOf(kGreen));
    blue.setTextColor(colourOf(kBlue));
    white.setTextColor(colourOf(kWhite));
    RenderDatasGlyph* const cycle[] = {&red, &green, &blue, &white};
    const Rgb colours[] = {kRed, kGreen, kBlue, kWhite};
    constexpr int32_t kItems = 30;
    std::vector<Placed> draws;
    for (int32_t i = 0; i < kItems; ++i) draws.push_back({cycle[i % 4], (i * 5) % 56, (i * 3) % 24, colours[i % 4]});
    const std::vector<Rgb> want = expectedPixels(draws);
    // Quads or triangles, as the device takes them.
    int32_t primitive = 0;
    const int32_t itemVertices = red.PrepareBatch(gl.get(), primitive);
    ASSERT_GT(itemVertices, 0);
    // A piece closes with the item that brings it to the limit.
    const int32_t perDraw = (RenderBatch::kDrawVertices + itemVertices - 1) / itemVertices;
    const int32_t pieces = (kItems + perDraw - 1) / perDraw;
    ASSERT_GT(pieces, 1);
    for (bool batched : {false, true}) {
        SCOPED_TRACE(batched ? "batched" : "one by one");
        for (RenderDatasGlyph* data : cycle) data->drawCounter = 1;
        std::vector<RenderItem> items = itemsFor(draws);
        int32_t calls = 0;
        EXPECT_EQ(pixelsDiffering(drawFrame(items, batched, calls), want), 0);
        EXPECT_EQ(calls, batched ? pieces : kItems);
        items.clear();
    }
}

// The box of a glyph data's vertices as the device draws them, given to
// the item (as a GUI view gives its caption's draws theirs).
void giveBox(RenderItem& item, RenderDatasGlyph& data, glrender::IRenderDevice* device) {
    int32_t primitive = 0;
    ASSERT_GT(data.PrepareBatch(device, primitive), 0);
    math::vec3 lo = data.vertexPositions[0], hi = lo;
    for (size_t i = 1; i < size_t(data.quadCount) * 4; ++i)
        for (int k = 0; k < 3; ++k) {
            lo.m[k] = std::min(lo.m[k], data.vertexPositions[i].m[k]);
            hi.m[k] = std::max(hi.m[k], data.vertexPositions[i].m[k]);
        }
    math::vec3 centre, halfExtent;
    for (int k = 0; k < 3; ++k) {
        centre.m[k] = (lo.m[k] + hi.m[k]) * 0.5f;
        halfExtent.m[k] = (hi.m[k] - lo.m[k]) * 0.5f;
    }
    item.setBound(centre, halfExtent);
}

// Items with boxes: one joins the latest run of its page past items of the
// other page that it does not overlap, and not past one it overlaps, one
// without a box or one whose node has a render callback.
TEST_P(TextBatchTest, BoxedItemsJoinTheirPagesRunPastOnlyItemsTheyDoNotOverlap) {
    RenderDatasGlyph red, green, blue, white;
    for (RenderDatasGlyph* data : {&red, &green, &blue, &white}) setQuads(*data, {{0, 0, 10, 8}});
    red.setTextColor(colourOf(kRed));
    green.setTextColor(colourOf(kGreen));
    blue.setTextColor(colourOf(kBlue));
    white.setTextColor(colourOf(kWhite));
    utils::AutoRef<Skin> otherPage = makeWhitePage();
    ASSERT_TRUE(otherPage);
    auto node = make<Group>("Group");
    CountingCallback callback;
    node->addRenderCallback(&callback);
    // Pages: first, other, first, other.
    const std::vector<Placed> apart = {
        {&red, 0, 0, kRed}, {&green, 20, 0, kGreen}, {&blue, 0, 12, kBlue}, {&white, 20, 12, kWhite}};
    // Blue lies over green and so stays after it; white overlaps neither.
    const std::vector<Placed> blueOverGreen = {
        {&red, 0, 0, kRed}, {&green, 20, 0, kGreen}, {&blue, 24, 4, kBlue}, {&white, 44, 20, kWhite}};
    constexpr size_t kNone = 9;
    struct Case {
        const char* name;
        const std::vector<Placed>* draws;
        size_t unboxed, withCallback;  // the item without a box, with a callback
        int32_t calls;
    };
    for (const Case& c : {Case{"apart", &apart, kNone, kNone, 2}, Case{"blue over green", &blueOverGreen, kNone, kNone, 3},
                          Case{"green without a box", &apart, 1, kNone, 3},
                          Case{"green with a render callback", &apart, kNone, 1, 4}}) {
        SCOPED_TRACE(c.name);
        for (RenderDatasGlyph* data : {&red, &green, &blue, &white}) data->drawCounter = 1;
        std::vector<RenderItem> items = itemsFor(*c.draws);
        for (size_t i = 0; i < items.size(); ++i) {
            if (i % 2 == 1) items[i].texMapGroups = {otherPage->getTexMapGroup(0)};
            if (i != c.unboxed) giveBox(items[i], *(*c.draws)[i].data, gl.get());
            if (i == c.withCallback) items[i].node.reset(node.get());
        }
        int32_t calls = 0;
        const std::vector<Pixel> pixels = drawFrame(items, true, calls);
        EXPECT_EQ(pixelsDiffering(pixels, expectedPixels(*c.draws)), 0);
        EXPECT_EQ(calls, c.calls);
        items.clear();
    }
    EXPECT_EQ(callback.before, 1);
    node->removeRenderCallback(&callback);
}

// The batch's streams frame after frame: overlapping items that alternate
// pages and colours (an outlined one among them), with rows on one page that
// join; then a frame whose row needs more room than the streams had, then
// one with far fewer vertices. Every frame shows its own quads in its own
// order and nothing of the frame before; a clear second page shows which
// page each row was drawn with.
TEST_P(TextBatchTest, BatchStreamsKeepOrderPagesAndNothingStaleFromFrameToFrame) {
    RenderDatasGlyph red, green, blue, white, wide;
    for (RenderDatasGlyph* data : {&red, &green, &blue, &white}) setQuads(*data, {{0, 0, 9, 7}, {10, 3, 14, 11}});
    setQuads(wide, {{0, 0, 40, 5}, {2, 6, 30, 12}, {4, 14, 20, 20}});
    red.setTextColor(colourOf(kRed));
    red.setEdgeColor(colourOf(kWhite));
    green.setTextColor(colourOf(kGreen));
    blue.setTextColor(colourOf(kBlue));
    white.setTextColor(colourOf(kWhite));
    wide.setTextColor(colourOf(kGreen));
    struct Draw {
        Placed placed;
        bool otherPage;
    };
    // Frames in order; each draw overlaps its neighbours.
    const std::vector<std::vector<Draw>> frames = {
        {{{&red, 4, 4, kRed}, false}, {{&blue, 6, 5, kBlue}, false}, {{&green, 8, 6, kGreen}, true}},
        {{{&red, 0, 0, kWhite}, false},
         {{&green, 4, 2, kGreen}, true},
         {{&blue, 8, 4, kBlue}, false},
         {{&red, 12, 6, kRed}, false},
         {{&wide, 6, 10, kGreen}, false},
         {{&white, 16, 8, kWhite}, true},
         {{&wide, 20, 1, kGreen}, true},
         {{&blue, 28, 14, kBlue}, true},
         {{&white, 30, 16, kWhite}, false},
         {{&blue, 40, 18, kBlue}, false}},
        {{{&blue, 2, 2, kBlue}, true}, {{&white, 5, 5, kWhite}, false}, {{&green, 7, 6, kGreen}, false}},
    };
    struct Case {
        const char* name;
        uint8_t otherAlpha;
    };
    for (const Case& c : {Case{"opaque second page", 255}, Case{"clear second page", 0}}) {
        SCOPED_TRACE(c.name);
        utils::AutoRef<Skin> otherPage = makeWhitePage(c.otherAlpha);
        ASSERT_TRUE(otherPage);
        RenderQueue own;  // streams of this case's own, made at its first frame
        int32_t capacity = 0;
        for (size_t f = 0; f < frames.size(); ++f) {
            SCOPED_TRACE("frame " + std::to_string(f));
            std::vector<Placed> draws, shown;
            for (const Draw& d : frames[f]) {
                draws.push_back(d.placed);
                if (!d.otherPage || c.otherAlpha != 0) shown.push_back(d.placed);
            }
            for (RenderDatasGlyph* data : {&red, &green, &blue, &white, &wide}) data->drawCounter = 1;
            if (f == 1) red.drawCounter = 2;  // the first red draw is its edge
            std::vector<RenderItem> items = itemsFor(draws);
            int32_t pageChanges = 0;
            for (size_t i = 0; i < items.size(); ++i) {
                if (frames[f][i].otherPage) items[i].texMapGroups = {otherPage->getTexMapGroup(0)};
                if (i > 0 && frames[f][i].otherPage != frames[f][i - 1].otherPage) ++pageChanges;
            }
            int32_t calls = 0;
            EXPECT_EQ(pixelsDiffering(drawFrame(items, true, calls, &own), expectedPixels(shown)), 0);
            EXPECT_EQ(calls, pageChanges + 1);  // one draw per row on one page
            const RenderBatch* batch = own.findRenderBatch();
            ASSERT_NE(batch, nullptr);
            if (f == 1) {
                EXPECT_GT(batch->getCapacity(), capacity);  // grew past its first size
            }
            if (f == 2) {
                EXPECT_EQ(batch->getCapacity(), capacity);  // kept, not shrunk
            }
            capacity = batch->getCapacity();
            items.clear();
        }
    }
}

// A run whose items, vertices, colours and places are those a set of the
// batch's streams still holds is drawn from that set without being written
// again; any change (an item moved, a colour, new quads, the edge draw in
// place of the text draw) writes the run anew, and no frame shows anything
// of another.
TEST_P(TextBatchTest, AnUnchangedRunIsDrawnAgainFromItsStreamsAndAChangedOneIsWrittenAnew) {
    RenderDatasGlyph a, b;
    setQuads(a, {{0, 0, 9, 7}, {10, 3, 14, 11}});
    setQuads(b, {{0, 0, 12, 6}});
    a.setTextColor(colourOf(kRed));
    a.setEdgeColor(colourOf(kWhite));
    b.setTextColor(colourOf(kGreen));
    struct Frame {
        const char* name;
        std::function<void()> change;  // made before the frame
        std::vector<Placed> draws;
        bool outlined;  // a's first draw is its edge
        bool reused;
    };
    const std::vector<Frame> frames = {
        {"first", [] {}, {{&a, 4, 4, kRed}, {&b, 8, 6, kGreen}}, false, false},
        {"unchanged", [] {}, {{&a, 4, 4, kRed}, {&b, 8, 6, kGreen}}, false, true},
        {"a moved", [] {}, {{&a, 20, 10, kRed}, {&b, 8, 6, kGreen}}, false, false},
        {"b recoloured", [&] { b.setTextColor(colourOf(kBlue)); }, {{&a, 20, 10, kRed}, {&b, 8, 6, kBlue}}, false,
         false},
        {"a's quads changed", [&] { setQuads(a, {{0, 0, 5, 5}, {6, 0, 11, 9}}); },
         {{&a, 20, 10, kRed}, {&b, 8, 6, kBlue}}, false, false},
        {"a outlined", [] {}, {{&a, 20, 10, kWhite}, {&b, 8, 6, kBlue}, {&a, 30, 2, kRed}}, true, false},
        {"outlined again", [] {}, {{&a, 20, 10, kWhite}, {&b, 8, 6, kBlue}, {&a, 30, 2, kRed}}, true, true},
        {"as four frames back", [] {}, {{&a, 20, 10, kRed}, {&b, 8, 6, kBlue}}, false, true},
    };
    RenderQueue own;
    for (const Frame& frame : frames) {
        SCOPED_TRACE(frame.name);
        frame.change();
        a.drawCounter = frame.outlined ? 2 : 1;
        b.drawCounter = 1;
        const RenderBatch* batch = own.findRenderBatch();
        const int32_t reusedBefore = batch ? batch->getReusedRuns() : 0;
        std::vector<RenderItem> items = itemsFor(frame.draws);
        int32_t calls = 0;
        EXPECT_EQ(pixelsDiffering(drawFrame(items, true, calls, &own), expectedPixels(frame.draws)), 0);
        EXPECT_EQ(calls, 1);
        batch = own.findRenderBatch();
        ASSERT_NE(batch, nullptr);
        EXPECT_EQ(batch->getReusedRuns() - reusedBefore, frame.reused ? 1 : 0);
        // Drawn from the kept streams or not, every draw was counted.
        EXPECT_EQ(a.drawCounter, 0u);
        EXPECT_EQ(b.drawCounter, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Devices, TextBatchTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Direct3D9" : "OpenGL";
                         });

}  // namespace text_batch
}  // namespace ferro::test
