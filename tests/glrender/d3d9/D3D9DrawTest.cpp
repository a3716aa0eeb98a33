// Frames drawn by the Direct3D 9 device on Mesa and read back: shader
// passes over bound streams, quads as triangle pairs, the fallback for a
// stream a pass needs but nobody bound, index ranges checked before the
// draw, refused primitive types, the fog switch given back by the pass and
// the occlusion count of a known quad.
#include <gtest/gtest.h>

#include <vector>

#include "../GLDeviceTestSupport.h"
#include "basic/image/ImageCodec.h"

using namespace vexel::glrender;
using ferro::test::kSize;

namespace {

class D3D9DrawTest : public ferro::test::GLDeviceTest {
protected:
    void SetUp() override {
        startKernel();
        vexel::glrender::useDirect3D9 = true;
        vexel::basic::InstallTextureImageCodecs();
        render.reset(dynamic_cast<l3RenderGL*>(server->getFactory()->createObject("l3RenderGL")));
        ASSERT_TRUE(render->OpenDisplay(kSize, kSize, 32, 24, 8, 0, "d3d9 draw test", true, nullptr));
        d3d = render->GetDevice().get();
        ASSERT_NE(d3d, nullptr);
        ASSERT_STREQ(d3d->getClassName(), "ID3D9Device");
        d3d->SetTransform(TRANSFORM_CAMERA, &vexel::math::mat44::identity44());
        d3d->SetTransform(TRANSFORM_WORLD, &vexel::math::mat44::identity44());
        d3d->SetTransform(TRANSFORM_PROJECTION, &vexel::math::mat44::identity44());
        ASSERT_TRUE(d3d->BeginScene());
        d3d->SetClearColor(0, 0, 0, 1);
        d3d->Clear(true, true, true);
    }
    // The shown frame, top row first, RGBA.
    std::vector<uint8_t> frame() {
        d3d->EndScene();
        d3d->SwapBuffers();
        std::vector<uint8_t> out(size_t(kSize * kSize * 4));
        EXPECT_TRUE(d3d->ReadColorBuffer(0, 0, kSize, kSize, 4, READTYPE_UINT8, out.data()));
        return out;
    }
    static uint32_t rgb(const std::vector<uint8_t>& f, int x, int y) {
        const uint8_t* p = &f[size_t(y * kSize + x) * 4];
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
    IShader* shader(const char* text) {
        int32_t line = 0;
        IShader* s = d3d->LoadShader(text, &line);
        EXPECT_NE(s, nullptr) << "line " << line;
        return s;
    }
    struct Vertex {
        float x, y, z;
        uint8_t bgra[4];  // the device's packed colour: blue first
    };
    // Quads over x0..x1 (normalised coordinates), the full height, in a
    // colour given as 0xRRGGBB.
    IVertexArray* quads(const std::vector<std::pair<float, float>>& spans, uint32_t colour) {
        std::vector<Vertex> v;
        const uint8_t c[4] = {uint8_t(colour), uint8_t(colour >> 8), uint8_t(colour >> 16), 255};
        for (auto [x0, x1] : spans) {
            for (auto [x, y] : {std::pair{x0, -1.0f}, {x0, 1.0f}, {x1, 1.0f}, {x1, -1.0f}}) {
                v.push_back({x, y, 0, {c[0], c[1], c[2], c[3]}});
            }
        }
        IVertexArray* array = d3d->AllocVertexArray(kStreamPosition | kStreamColor0, int32_t(v.size()), USAGE_STATIC);
        EXPECT_NE(array, nullptr);
        EXPECT_TRUE(array->UpdateData(v.data(), int32_t(v.size() * sizeof(Vertex))));
        return array;
    }

    IRenderDevice* d3d = nullptr;
    ferro::test::RenderLogCapture log;
};

constexpr const char* kDiffuse = R"(!!L3CS
Shader "diffuse" { StreamStatic = (POSITION, COLOR0) Pass "" {
    StreamMask = (POSITION, COLOR0)
    States { lighting = FALSE ztest = FALSE cull = NONE nofog = FALSE }
    Stages { { colorop = (REPLACE, DIFFUSE, NONE, NONE, 1) alphaop = (REPLACE, DIFFUSE, NONE, NONE, 1) } }
} })";

TEST_F(D3D9DrawTest, QuadsThroughAShaderPassAsTrianglePairsAndFogGivenBack) {
    IShader* s = shader(kDiffuse);
    ASSERT_NE(s, nullptr);
    d3d->SetShader(s);
    // Two quads, left and right quarters; the middle stays clear.
    IVertexArray* array = quads({{-1.0f, -0.5f}, {0.5f, 1.0f}}, 0x30C060);
    d3d->SetStreamSource(array, 0);
    d3d->RenderStreams(PRIM_QUADS, 2, nullptr);
    EXPECT_EQ(d3d->GetDrawCount(), 1);
    EXPECT_EQ(d3d->GetPrimitiveCount(), 2);
    EXPECT_FALSE(d3d->GetFogEnable());  // the pass turned fog on and gave the switch back
    const std::vector<uint8_t> f = frame();
    EXPECT_EQ(rgb(f, 2, 16), 0x30C060u);
    EXPECT_EQ(rgb(f, 29, 5), 0x30C060u);
    EXPECT_EQ(rgb(f, 16, 16), 0u);
    EXPECT_EQ(log.count("Not available"), 0);
}

TEST_F(D3D9DrawTest, APassNeedingAnUnboundStreamDrawsOnceWithTheDiffuseFallback) {
    IShader* s = shader(R"(!!L3CS
Shader "needs uv" { StreamStatic = (POSITION, COLOR0, UV0) Pass "" {
    StreamMask = (POSITION, COLOR0, UV0)
    States { lighting = FALSE ztest = FALSE cull = NONE }
    Stages { { colorop = (REPLACE, TEXTURE, NONE, NONE, 1) alphaop = (REPLACE, TEXTURE, NONE, NONE, 1) } }
} })");
    ASSERT_NE(s, nullptr);
    d3d->SetShader(s);
    // The fallback applies none of the pass's states: the device's own
    // (unlit here) stay. Channels of 0 or 255 survive the diffuse
    // modulation unchanged.
    d3d->SetLightingEnable(false, false);
    d3d->SetCullMode(CULLMODE_NONE, false);
    d3d->SetStreamSource(quads({{-1.0f, 1.0f}}, 0xFF00FF), 0);
    d3d->RenderStreams(PRIM_QUADS, 1, nullptr);
    // The fallback skips the pass and the counters.
    EXPECT_EQ(d3d->GetDrawCount(), 0);
    EXPECT_EQ(rgb(frame(), 16, 16), 0xFF00FFu);
}

TEST_F(D3D9DrawTest, IndexRangesAreCheckedBeforeTheDrawAndUnsupportedTypesRefused) {
    IShader* s = shader(kDiffuse);
    ASSERT_NE(s, nullptr);
    d3d->SetShader(s);
    d3d->SetStreamSource(quads({{-1.0f, 0.0f}}, 0xFFFFFF), 0);
    IIndexArray* indices = d3d->AllocIndexArray(6, USAGE_STATIC);
    ASSERT_NE(indices, nullptr);
    const uint16_t quad[6] = {0, 1, 2, 0, 2, 3};
    ASSERT_TRUE(indices->UpdateData(quad, sizeof quad));

    struct Case {
        int32_t type, count, first;
        bool draws;
    };
    const Case cases[] = {
        {PRIM_QUADS, 1, 0, true},       // six indices for one quad
        {PRIM_QUADS, 1, 1, false},      // the first index moves the range past the end
        {PRIM_TRIANGLES, 2, 0, true},
        {PRIM_TRIANGLES, 3, 0, false},  // nine indices asked of six
        {PRIM_TRIANGLE_STRIP, 4, 0, true},
        {PRIM_TRIANGLE_STRIP, 5, 0, false},
        {PRIM_LINES, 3, 0, true},
        {PRIM_LINES, 3, 2, false},
    };
    for (const Case& c : cases) {
        const int32_t before = d3d->GetIndexedDrawCount();
        log.lines.clear();
        d3d->RenderStreamsIndexed(indices, c.type, c.count, c.first, nullptr);
        EXPECT_EQ(d3d->GetIndexedDrawCount() - before, c.draws ? 1 : 0) << c.type << " " << c.count << " " << c.first;
        EXPECT_EQ(log.count("[ID3D9Device::RenderStreamsIndexed] Primitive count overflow"), c.draws ? 0 : 1);
    }
    for (int32_t refused : {int32_t(PRIM_QUAD_STRIP), int32_t(PRIM_LINE_LOOP), 9}) {
        log.lines.clear();
        d3d->RenderStreams(refused, 1, nullptr);
        d3d->RenderStreamsIndexed(indices, refused, 1, 0, nullptr);
        EXPECT_EQ(log.count("[ID3D9Device::RenderStreams] Invalid arguments"), 1) << refused;
        EXPECT_EQ(log.count("[ID3D9Device::RenderStreamsIndexed] Invalid arguments"), 1) << refused;
    }
    EXPECT_EQ(d3d->GetDrawCount(), 0);
    const std::vector<uint8_t> f = frame();
    EXPECT_EQ(rgb(f, 4, 16), 0xFFFFFFu);  // the left half was drawn
    EXPECT_EQ(rgb(f, 28, 16), 0u);
}

// Draws over one set of streams, each from its own first vertex: quads go
// through the shared quad indices from that vertex, triangles straight from
// it; a negative first vertex is refused and one past the streams draws
// nothing.
TEST_F(D3D9DrawTest, DrawsFromAFirstVertexShowOnlyTheirOwnRange) {
    IShader* s = shader(kDiffuse);
    ASSERT_NE(s, nullptr);
    d3d->SetShader(s);
    // Four quads, one a quarter of the width each, left to right.
    d3d->SetStreamSource(quads({{-1.0f, -0.5f}, {-0.5f, 0.0f}, {0.0f, 0.5f}, {0.5f, 1.0f}}, 0x20A0E0), 0);
    d3d->RenderStreamsFrom(PRIM_QUADS, 4, 1, nullptr);  // the second quarter
    // The fourth quad's first three corners as a triangle: its left edge,
    // its top edge and the diagonal between them.
    d3d->RenderStreamsFrom(PRIM_TRIANGLES, 12, 1, nullptr);
    EXPECT_EQ(d3d->GetDrawCount(), 2);
    d3d->RenderStreamsFrom(PRIM_QUADS, -4, 1, nullptr);
    EXPECT_EQ(log.count("[ID3D9Device::RenderStreamsFrom] Invalid first vertex: -4"), 1);
    EXPECT_EQ(d3d->GetDrawCount(), 2);
    d3d->RenderStreamsFrom(PRIM_TRIANGLES, 16, 1, nullptr);
    const std::vector<uint8_t> f = frame();
    EXPECT_EQ(rgb(f, 4, 16), 0u);
    EXPECT_EQ(rgb(f, 12, 16), 0x20A0E0u);
    EXPECT_EQ(rgb(f, 20, 16), 0u);
    EXPECT_EQ(rgb(f, 25, 2), 0x20A0E0u);
    EXPECT_EQ(rgb(f, 30, 29), 0u);
}

TEST_F(D3D9DrawTest, OcclusionCountOfAKnownQuad) {
    IShader* s = shader(kDiffuse);
    ASSERT_NE(s, nullptr);
    d3d->SetShader(s);
    d3d->SetStreamSource(quads({{-1.0f, 0.0f}}, 0x808080), 0);
    ASSERT_TRUE(d3d->BeginOcclusionQuery());
    d3d->RenderStreams(PRIM_QUADS, 1, nullptr);
    d3d->EndOcclusionQuery();
    // Every pixel the quad covered, as the frame shows them (the
    // rasterizer's edge rule decides the border row).
    const uint32_t samples = d3d->GetOcclusionQueryResult();
    const std::vector<uint8_t> f = frame();
    uint32_t lit = 0;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) lit += rgb(f, x, y) == 0x808080u ? 1u : 0u;
    }
    EXPECT_EQ(samples, lit);
    EXPECT_GE(lit, uint32_t(kSize * (kSize - 1) / 2));
}

}  // namespace
