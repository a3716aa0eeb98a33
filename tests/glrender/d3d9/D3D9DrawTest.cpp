// Frames drawn by the Direct3D 9 device on Mesa and read back: shader
// passes over bound streams, quads as triangle pairs, the fallback for a
// stream a pass needs but nobody bound, index ranges checked before the
// draw, refused primitive types, the fog switch given back by the pass, the
// occlusion count of a known quad, and the pass's stages: one without its
// texture cut off and applied again, and the animated texture factor.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "../GLDeviceTestSupport.h"
#include "basic/image/ImageCodec.h"
#include "glrender/texture/ITexMap.h"
#include "glrender/texture/TexMapGroup.h"
#include "kernel/runtime/Time.h"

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

// The kernel clock of the pass cases: the frame starts at kPassFrameStart.
constexpr uint64_t kPassFrameStart = 1000000;
uint64_t g_passClockMs = kPassFrameStart;
uint64_t passClock() { return g_passClockMs; }

class D3D9ShaderPassTest : public D3D9DrawTest {
protected:
    void SetUp() override {
        g_passClockMs = kPassFrameStart;
        l3Kernel_SetTimeSourceForTesting(&passClock);
        D3D9DrawTest::SetUp();
    }
    void TearDown() override {
        groups.clear();
        GLDeviceTest::TearDown();
        l3Kernel_SetTimeSourceForTesting(nullptr);
    }
    // A 4 x 4 texture of one colour (0xRRGGBB, opaque).
    ITexture* plain(const char* name, uint32_t colour) {
        std::vector<uint8_t> texels;
        for (int i = 0; i < 16; ++i)
            texels.insert(texels.end(), {uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour), 255});
        ITexture* t = d3d->AllocateTexture(name, texels.data(), 4, 4, 1, 0, TEXFLAG_NOMIPMAP);
        EXPECT_NE(t, nullptr) << name;
        return t;
    }

    std::vector<vexel::utils::AutoRef<TexMapGroup>> groups;
};

// Channel by channel, as the stage's modulation makes it.
uint32_t modulated(uint32_t a, uint32_t b) {
    uint32_t out = 0;
    for (int shift : {16, 8, 0}) out |= ((a >> shift & 0xFF) * (b >> shift & 0xFF) / 255) << shift;
    return out;
}
// 0xRRGGBB of a colour of 0..1 channels.
uint32_t rgbOfUnit(float r, float g, float b) {
    auto byte = [](float v) { return uint32_t(std::lround(v * 255.0f)); };
    return byte(r) << 16 | byte(g) << 8 | byte(b);
}
bool closeTo(uint32_t got, uint32_t expected) {
    for (int shift : {16, 8, 0}) {
        if (std::abs(int(got >> shift & 0xFF) - int(expected >> shift & 0xFF)) > 1) return false;
    }
    return true;
}

// One pass over a full-screen quad in the diffuse colour, drawn frame after
// frame through the device: a stage whose texture is missing and that reads
// one is cut off (the diffuse colour shows, the stages after it get no
// texture) and the next pass applies all its states again, so the stage
// works as soon as its texture is there; a stage that reads no texture, or
// subtracts it from itself, keeps its operations (an argument with a
// modifier bit is not the texture there: only the plain code is). An animated diffuse
// colour is the texture factor at the time of the pass, set whenever the
// pass's constants or the device's state ask for it (and only then); a
// later stage's constant is set after it and wins, the device having one
// factor.
TEST_F(D3D9ShaderPassTest, StagesWithoutTheirTextureAndTheAnimatedFactor) {
    constexpr uint32_t kDiffuse = 0xFF00FF, kFirst = 0xFFFF00, kSecond = 0x80FFFF, kWhite = 0xFFFFFF;
    ITexture* textures[] = {plain("first", kFirst), plain("second", kSecond), plain("white", kWhite)};
    enum Tex { kNone = -1, kFirstTex, kSecondTex, kWhiteTex };
    struct Op {
        int32_t op, arg1, arg2;
    };
    struct Stage {
        Op color, alpha;
        Tex texture;  // of its layer's map from the start
        float constant = 0.0f;  // grey level of the stage's constant
    };
    enum Ask { kNew, kNothing, kDeviceDirty, kConstChanged };
    struct Draw {
        int32_t time;  // ms after the frame start
        Ask ask;
        Tex give;  // a texture the first layer's map is given before the draw
        std::optional<uint32_t> colour;
        bool dirtyAfter;                  // the pass applies everything next time
        std::optional<bool> secondBound;  // layer 1 holds the second stage's texture
    };
    struct Case {
        const char* name;
        std::vector<Stage> stages;
        bool animated;  // red 0 -> 1 and green 1 -> 0 over the first second, blue 0.4, alpha 1
        std::vector<Draw> draws;
    };
    const Op modulateTexture{TEXTUREOP_MODULATE, TEXTUREARG_TEXTURE, TEXTUREARG_DIFFUSE};
    const Op modulatePrevious{TEXTUREOP_MODULATE, TEXTUREARG_TEXTURE, TEXTUREARG_PREVIOUS};
    const Op diffuse{TEXTUREOP_REPLACE, TEXTUREARG_DIFFUSE, TEXTUREARG_NONE};
    const Op previous{TEXTUREOP_REPLACE, TEXTUREARG_PREVIOUS, TEXTUREARG_NONE};
    const Op factor{TEXTUREOP_MODULATE, TEXTUREARG_TEXTURE, TEXTUREARG_CONSTANT};
    const Op selfSubtraction{TEXTUREOP_SUB, TEXTUREARG_TEXTURE, TEXTUREARG_TEXTURE};
    const Op invertedTexture{TEXTUREOP_MODULATE, TEXTUREARG_TEXTURE | TEXTUREARGMOD_INVERT, TEXTUREARG_DIFFUSE};
    const Op invertedSelfSubtraction{TEXTUREOP_SUB, TEXTUREARG_TEXTURE | TEXTUREARGMOD_INVERT, TEXTUREARG_TEXTURE};
    const Stage second{modulatePrevious, diffuse, kSecondTex};
    const auto at = [](int32_t t) { return rgbOfUnit(float(t) / 1000.0f, 1.0f - float(t) / 1000.0f, 0.4f); };
    const Case cases[] = {
        {"the stage with its texture", {{modulateTexture, modulateTexture, kFirstTex}}, false,
         {{0, kNew, kNone, modulated(kFirst, kDiffuse), false, {}}}},
        {"cut off without its texture, applied again once it is there",
         {{modulateTexture, modulateTexture, kNone}},
         false,
         {{0, kNew, kNone, kDiffuse, true, {}},
          {0, kNothing, kNone, kDiffuse, true, {}},
          {0, kNothing, kFirstTex, modulated(kFirst, kDiffuse), false, {}},
          {0, kNothing, kNone, modulated(kFirst, kDiffuse), false, {}}}},
        {"an alpha operation reading the texture cuts it off too",
         {{diffuse, modulateTexture, kNone}, second},
         false,
         {{0, kNew, kNone, kDiffuse, true, false}}},
        {"a cut stage leaves the later stages without their textures",
         {{modulateTexture, modulateTexture, kNone}, second},
         false,
         {{0, kNew, kNone, kDiffuse, true, false},
          {0, kNothing, kFirstTex, modulated(modulated(kFirst, kDiffuse), kSecond), false, true}}},
        {"a stage reading no texture keeps its operations", {{diffuse, diffuse, kNone}, second}, false,
         {{0, kNew, kNone, modulated(kSecond, kDiffuse), false, true}}},
        {"a colour subtraction of the texture from itself is kept", {{selfSubtraction, diffuse, kNone}, second}, false,
         {{0, kNew, kNone, {}, false, true}}},
        {"an alpha subtraction of the texture from itself is kept",
         {{modulateTexture, selfSubtraction, kNone}, second},
         false,
         {{0, kNew, kNone, {}, false, true}}},
        // Arguments count as the texture only as they are, modifiers and all.
        {"an argument with a modifier is not the texture", {{invertedTexture, diffuse, kNone}, second}, false,
         {{0, kNew, kNone, {}, false, true}}},
        {"a subtraction with a modifier on one side is cut off", {{invertedSelfSubtraction, diffuse, kNone}, second},
         false, {{0, kNew, kNone, kDiffuse, true, false}}},
        {"the animated factor at the time it is asked for",
         {{factor, {TEXTUREOP_REPLACE, TEXTUREARG_TEXTURE, TEXTUREARG_NONE}, kWhiteTex}},
         true,
         {{200, kNew, kNone, at(200), false, {}},
          {600, kNothing, kNone, at(200), false, {}},
          {600, kDeviceDirty, kNone, at(600), false, {}},
          {800, kConstChanged, kNone, at(800), false, {}},
          {900, kNothing, kNone, at(800), false, {}}}},
        {"a later stage's constant is set last",
         {{factor, {TEXTUREOP_REPLACE, TEXTUREARG_TEXTURE, TEXTUREARG_NONE}, kWhiteTex},
          {previous, previous, kNone, 0.2f}},
         true,
         {{300, kNew, kNone, rgbOfUnit(0.2f, 0.2f, 0.2f), false, {}}}},
    };

    d3d->EndScene();  // each draw below is a frame of its own
    IVertexArray* array = quads({{-1.0f, 1.0f}}, kDiffuse);
    int serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IShader* shader = d3d->AllocShader((std::string("pass case ") + std::to_string(++serial)).c_str());
        shader->AddPass();
        IShaderPass* pass = shader->GetPass(0);
        ShaderPassDesc& d = pass->desc;
        d.SetLightEnable(false);
        d.SetZTestEnable(false);
        d.SetCullMode(CULLMODE_NONE);
        d.SetNoFog(true);
        d.SetStreamMask(kStreamPosition | kStreamColor0);
        groups.emplace_back(server->getFactory()->createObject("TexMapGroup"));
        TexMapGroup* group = groups.back().get();
        group->SetlayerCount(uint32_t(c.stages.size()));
        std::vector<ITexMap*> maps;
        for (size_t i = 0; i < c.stages.size(); ++i) {
            const Stage& st = c.stages[i];
            d.AddStage();
            d.SetColorOp(int(i), st.color.op, st.color.arg1, st.color.arg2, TEXTUREARG_NONE, 1);
            d.SetAlphaOp(int(i), st.alpha.op, st.alpha.arg1, st.alpha.arg2, TEXTUREARG_NONE, 1);
            d.SetConst(int(i), st.constant, st.constant, st.constant, 1.0f);
            const std::string name = "case " + std::to_string(serial) + " layer " + std::to_string(i);
            ITexMap* map = d3d->AllocTexMap(0, name.c_str());
            ASSERT_NE(map, nullptr);
            if (st.texture != kNone) map->SetTexture(textures[st.texture]);
            group->SetLayerMap(uint32_t(i), map);
            maps.push_back(map);
        }
        if (c.animated) {
            for (int channel = 0; channel < 4; ++channel) {
                auto& curve = d.DiffuseColor().values[channel];
                curve._nInterpType = vexel::math::DynamicModes::LINEAR;
                curve._nRepeatMode = vexel::math::DynamicModes::CLAMPED;
            }
            d.DiffuseColor().values[0].InsertKey(0, 0.0f).InsertKey(1000, 1.0f);
            d.DiffuseColor().values[1].InsertKey(0, 1.0f).InsertKey(1000, 0.0f);
            d.DiffuseColor().values[2].InsertKey(0, 0.4f);
            d.DiffuseColor().values[3].InsertKey(0, 1.0f);
        }
        pass->texMapGroup = group;
        d3d->SetShader(shader);
        d3d->SetStreamSource(array, 0);
        for (size_t k = 0; k < c.draws.size(); ++k) {
            const Draw& draw = c.draws[k];
            SCOPED_TRACE("draw " + std::to_string(k));
            g_passClockMs = kPassFrameStart + uint64_t(draw.time);
            if (draw.ask == kDeviceDirty) d3d->SetStateDirty(true);
            if (draw.ask == kConstChanged) d.SetConstChanged(true);
            if (draw.give != kNone) maps[0]->SetTexture(textures[draw.give]);
            ASSERT_TRUE(d3d->BeginScene());
            d3d->RenderStreams(PRIM_QUADS, 1, nullptr);
            ASSERT_EQ(d3d->GetDrawCount(), 1);
            const uint32_t shown = rgb(frame(), kSize / 2, kSize / 2);
            if (draw.colour) {
                EXPECT_PRED2(closeTo, shown, *draw.colour);
            }
            EXPECT_EQ(d.IsStateDirty(), draw.dirtyAfter);
            if (draw.secondBound) {
                EXPECT_EQ(d3d->GetBoundTexture(1) == textures[kSecondTex], *draw.secondBound);
            }
        }
        d3d->SetShader(nullptr);
        pass->texMapGroup = nullptr;
        d3d->FreeShader(shader);
    }
    d3d->FreeVertexArray(array);
    ASSERT_TRUE(d3d->BeginScene());  // as the fixture leaves it
}

}  // namespace
