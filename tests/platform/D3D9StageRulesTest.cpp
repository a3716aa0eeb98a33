// The fixed-function colour rules of the Direct3D-9-shaped layer on real
// pixels: the diffuse colour (the vertex's, else opaque white with lighting
// off; the lit material with lighting on), and texture stages that combine
// whether or not a texture is bound, through the texture factor too, up to
// the first disabled stage. Each case draws a full-screen quad and compares
// the centre pixel with a colour computed here from the inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/D3D9.h"
#include "platform/GLContext.h"
#include "platform/Window.h"

using namespace platform;

namespace stage_rules {

// draw() checks the frame it reads back against this size before it indexes the centre pixel.
constexpr int32_t kSide = 16;

struct Colour {
    float r, g, b;
};

// The inputs of every case.
constexpr Colour kTexel{200 / 255.0f, 40 / 255.0f, 80 / 255.0f};
// The packed constants are the same colours as 0xAARRGGBB with full alpha: C8, 28, 50 hex are 200,
// 40, 80. Change a colour and its packed twin together, since the device gets one and the
// expectation is computed from the other.
constexpr uint32_t kTexelPacked = 0xFFC82850u;
constexpr Colour kVertex{30 / 255.0f, 160 / 255.0f, 90 / 255.0f};
constexpr uint32_t kVertexPacked = 0xFF1EA05Au;
constexpr Colour kFactor{60 / 255.0f, 50 / 255.0f, 120 / 255.0f};
constexpr uint32_t kFactorPacked = 0xFF3C3278u;
// Lit without lights: the emissive colour plus the device ambient times
// the material's ambient.
constexpr Colour kEmissive{0.1f, 0.2f, 0.05f};
constexpr Colour kMaterialAmbient{0.5f, 0.25f, 1.0f};
// Each channel is 0x80, which is 128 and so matches kDeviceAmbient.
constexpr uint32_t kDeviceAmbientPacked = 0xFF808080u;
constexpr float kDeviceAmbient = 128 / 255.0f;

Colour clamp(Colour c) {
    return {std::clamp(c.r, 0.0f, 1.0f), std::clamp(c.g, 0.0f, 1.0f), std::clamp(c.b, 0.0f, 1.0f)};
}
Colour operator*(Colour a, Colour b) { return {a.r * b.r, a.g * b.g, a.b * b.b}; }
// The sum saturates at one per channel, as D3DTOP_ADD and the lit colour do. For example 200/255 +
// 60/255 would be 260/255 and becomes 1.
Colour operator+(Colour a, Colour b) { return clamp({a.r + b.r, a.g + b.g, a.b + b.b}); }

// Adding 0.5 before the truncating cast rounds to the nearest byte: 0.5 gives 127.5, then 128.
// Alpha is left out, so the result has the 0xRRGGBB form that draw() returns.
uint32_t packed(Colour c) {
    auto byte = [](float v) { return uint32_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
    return byte(c.r) << 16 | byte(c.g) << 8 | byte(c.b);
}

std::string hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%06X", v);
    return text;
}

// Compares blue, green and red separately, so a difference in one channel can't carry into
// another; bits 24 and up are ignored. The casts to int come before the subtraction because an
// unsigned difference would wrap instead of going negative.
bool near(uint32_t a, uint32_t b, int tolerance) {
    for (int shift : {0, 8, 16}) {
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance) return false;
    }
    return true;
}

// The stage set-ups: D3D operations and arguments of stages 0 and 1.
struct Stage {
    uint32_t op, arg1, arg2;
};
// One row of the table: the device states to set and a formula for the colour they should give.
// The formula is a plain function pointer, so the lambdas in the table must stay without captures.
struct StageSetUp {
    const char* name;
    Stage stages[2];
    // The expected colour from the diffuse colour D, the texel X (opaque
    // white where no texture is bound) and the texture factor F.
    Colour (*expected)(Colour d, Colour x, Colour f);
};

// At stage 0 there is no earlier stage, so D3DTA_CURRENT means the diffuse colour. The select rows
// put a different colour in the unused second argument, so a mix-up of arguments shows in the
// pixel. In the last row stage 1 would give the texture factor, 3C3278, if it were reached. In the
// formulas white stands in for an unbound texture, which leaves a modulation equal to the diffuse
// colour.
const StageSetUp kSetUps[] = {
    {"stage 0 selects the current colour (the white flash's set-up)",
     {{D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTA_TFACTOR}, {D3DTOP_DISABLE, 0, 0}},
     [](Colour d, Colour, Colour) { return d; }},
    {"stage 0 modulates the texture by the diffuse colour",
     {{D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE}, {D3DTOP_DISABLE, 0, 0}},
     [](Colour d, Colour x, Colour) { return x * d; }},
    {"stage 0 selects the texture factor",
     {{D3DTOP_SELECTARG1, D3DTA_TFACTOR, D3DTA_CURRENT}, {D3DTOP_DISABLE, 0, 0}},
     [](Colour, Colour, Colour f) { return f; }},
    {"stage 1 adds the texture factor to stage 0's modulation",
     {{D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE}, {D3DTOP_ADD, D3DTA_CURRENT, D3DTA_TFACTOR}},
     [](Colour d, Colour x, Colour f) { return x * d + f; }},
    {"stage 0 disabled: the diffuse colour, stage 1 not reached",
     {{D3DTOP_DISABLE, 0, 0}, {D3DTOP_SELECTARG1, D3DTA_TFACTOR, D3DTA_CURRENT}},
     [](Colour d, Colour, Colour) { return d; }},
};

// The layout must match the declarations in SetUp: three floats fill bytes 0 to 11 and the colour
// starts at byte 12. sizeof(Vertex) is also the stream stride.
struct Vertex {
    float x, y, z;
    uint32_t colour;
};

class D3D9StageRulesTest : public ::testing::Test {
protected:
    // A failed ASSERT returns from here at once and the test body is skipped, but TearDown still
    // runs, so it may find only some of the members set.
    void SetUp() override {
        ASSERT_TRUE(selectWindowBackend(WindowBackend::Headless));
        d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d_, nullptr);
        hwnd_ = createWindow(0, "STATIC", "d3d", WS_POPUP, 0, 0, kSide, kSide, 0);
        // The back buffer width and height stay zero, which in windowed mode means the size of the
        // window's client area, here kSide by kSide.
        D3DPRESENT_PARAMETERS params{};
        params.BackBufferFormat = D3DFMT_X8R8G8B8;
        params.BackBufferCount = 1;
        params.SwapEffect = D3DSWAPEFFECT_DISCARD;
        params.hDeviceWindow = hwnd_;
        params.Windowed = 1;
        ASSERT_EQ(d3d_->CreateDevice(0, D3DDEVTYPE_HAL, hwnd_, D3DCREATE_HARDWARE_VERTEXPROCESSING, &params, &device_),
                  D3D_OK);
        // Two declarations over the same vertices: with and without the
        // diffuse colour.
        const D3DVERTEXELEMENT9 coloured[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                              {0, 12, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                              D3DDECL_END()};
        // The stride stays that of the full Vertex, so this declaration steps over the colour
        // bytes and the vertex counts as having no colour.
        const D3DVERTEXELEMENT9 plain[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
        ASSERT_EQ(device_->CreateVertexDeclaration(coloured, &coloured_), D3D_OK);
        ASSERT_EQ(device_->CreateVertexDeclaration(plain, &plain_), D3D_OK);
        ASSERT_EQ(device_->CreateVertexBuffer(4 * sizeof(Vertex), 0, 0, D3DPOOL_MANAGED, &quad_, nullptr), D3D_OK);
        // In triangle strip order, the corners span -1 to 1 in x and y. No transform is set, so
        // the default identity matrices leave them covering the whole target.
        const Vertex v[4] = {{-1, -1, 0.5f, kVertexPacked},
                             {-1, 1, 0.5f, kVertexPacked},
                             {1, -1, 0.5f, kVertexPacked},
                             {1, 1, 0.5f, kVertexPacked}};
        void* data = nullptr;
        ASSERT_EQ(quad_->Lock(0, sizeof v, &data, 0), D3D_OK);
        std::memcpy(data, v, sizeof v);
        ASSERT_EQ(quad_->Unlock(), D3D_OK);
        // A 2 x 2 texture of one colour.
        ASSERT_EQ(device_->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture_, nullptr), D3D_OK);
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(texture_->LockRect(0, &locked, nullptr, 0), D3D_OK);
        // Rows are stepped by the locked pitch, which may be wider than the 8 bytes of two texels.
        // With all four texels alike, filtering and the missing texture coordinates can't change
        // the sampled colour.
        for (int row = 0; row < 2; ++row) {
            auto* line = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + row * locked.Pitch);
            line[0] = line[1] = kTexelPacked;
        }
        ASSERT_EQ(texture_->UnlockRect(0), D3D_OK);

        device_->SetStreamSource(0, quad_, 0, sizeof(Vertex));
        // Without culling or a depth test, neither the winding of the strip nor the depth buffer
        // can drop the quad.
        device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device_->SetRenderState(D3DRS_ZENABLE, 0);
        device_->SetRenderState(D3DRS_TEXTUREFACTOR, kFactorPacked);
        device_->SetRenderState(D3DRS_AMBIENT, kDeviceAmbientPacked);
        // Direct3D 9 turns this on by default; off, the lit colour comes from the material alone.
        // The second test turns it back on.
        device_->SetRenderState(D3DRS_COLORVERTEX, 0);
        D3DMATERIAL9 material{};
        material.Emissive = {kEmissive.r, kEmissive.g, kEmissive.b, 1.0f};
        material.Ambient = {kMaterialAmbient.r, kMaterialAmbient.g, kMaterialAmbient.b, 1.0f};
        // With no light enabled the diffuse term adds no colour, so this value doesn't enter the
        // expected result.
        material.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
        ASSERT_EQ(device_->SetMaterial(&material), D3D_OK);
    }
    // Unbinds the resources from the device first, then releases them before the device and the
    // device before the Direct3D object. The window goes last because the device presents to it.
    void TearDown() override {
        if (device_) {
            device_->SetStreamSource(0, nullptr, 0, 0);
            device_->SetVertexDeclaration(nullptr);
            device_->SetTexture(0, nullptr);
            device_->SetTexture(1, nullptr);
        }
        if (texture_) texture_->Release();
        if (quad_) quad_->Release();
        if (coloured_) coloured_->Release();
        if (plain_) plain_->Release();
        if (device_) device_->Release();
        if (d3d_) d3d_->Release();
        if (isWindow(hwnd_)) destroyWindow(hwnd_);
    }

    // The centre pixel of one draw of the quad, as 0xRRGGBB.
    uint32_t draw() {
        device_->BeginScene();
        // Black differs from the expected colours, so a quad that doesn't reach the target can't
        // pass on a pixel left by the draw before.
        device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        EXPECT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
        device_->EndScene();
        device_->Present(nullptr, nullptr, 0, nullptr);
        std::vector<uint8_t> rgba;
        int32_t w = 0, h = 0;
        EXPECT_TRUE(readFrame(rgba, w, h));
        // A failed EXPECT doesn't stop the function, so this keeps the index below inside the
        // buffer.
        if (w != kSide || h != kSide) return 0xDEADBEEFu;
        // Four bytes per pixel in red, green, blue, alpha order; for a side of 16 the offset is (8
        // * 16 + 8) * 4 = 544.
        const uint8_t* p = &rgba[(size_t(kSide / 2) * size_t(w) + size_t(kSide / 2)) * 4];
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }

    // Null until SetUp creates the object, which is how TearDown knows what to release.
    IDirect3D9* d3d_ = nullptr;
    IDirect3DDevice9* device_ = nullptr;
    IDirect3DVertexDeclaration9* coloured_ = nullptr;
    IDirect3DVertexDeclaration9* plain_ = nullptr;
    IDirect3DVertexBuffer9* quad_ = nullptr;
    IDirect3DTexture9* texture_ = nullptr;
    HWND hwnd_ = 0;
};

TEST_F(D3D9StageRulesTest, StagesCombineWithOrWithoutATextureOverTheDiffuseColourTheRulesGive) {
    const Colour white{1.0f, 1.0f, 1.0f};
    // In bytes about 89.5, 83 and 141. Red lies right on a rounding edge, one reason the
    // comparison allows a tolerance.
    const Colour lit = kEmissive + Colour{kDeviceAmbient, kDeviceAmbient, kDeviceAmbient} * kMaterialAmbient;
    // Five set-ups with texture, lighting and vertex colour each off and on make 40 draws on one
    // device. States persist between draws, so both stages are written in full for each set-up.
    for (const StageSetUp& setUp : kSetUps) {
        for (int s = 0; s < 2; ++s) {
            device_->SetTextureStageState(uint32_t(s), D3DTSS_COLOROP, setUp.stages[s].op);
            device_->SetTextureStageState(uint32_t(s), D3DTSS_COLORARG1, setUp.stages[s].arg1);
            device_->SetTextureStageState(uint32_t(s), D3DTSS_COLORARG2, setUp.stages[s].arg2);
            device_->SetTextureStageState(uint32_t(s), D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
            device_->SetTextureStageState(uint32_t(s), D3DTSS_ALPHAARG1, D3DTA_CURRENT);
        }
        for (bool textured : {false, true}) {
            // Only stage 0 ever gets a texture; stage 1 has to combine without one.
            device_->SetTexture(0, textured ? texture_ : nullptr);
            for (bool lighting : {false, true}) {
                device_->SetRenderState(D3DRS_LIGHTING, lighting ? 1 : 0);
                for (bool vertexColour : {false, true}) {
                    device_->SetVertexDeclaration(vertexColour ? coloured_ : plain_);
                    // Lit, the material gives the colour (the vertex colour
                    // feeds no material colour here); unlit, the vertex's
                    // colour, else opaque white.
                    const Colour diffuse = lighting ? lit : vertexColour ? kVertex : white;
                    // For the adding set-up, textured, unlit and without vertex colour: (200, 40,
                    // 80) + (60, 50, 120) gives (255, 90, 200), or FF5AC8.
                    const uint32_t expected = packed(clamp(setUp.expected(diffuse, textured ? kTexel : white, kFactor)));
                    const uint32_t got = draw();
                    EXPECT_TRUE(near(got, expected, 2))
                        << setUp.name << (textured ? ", textured" : ", no texture") << (lighting ? ", lit" : ", unlit")
                        << (vertexColour ? ", vertex colour" : ", no vertex colour") << ": " << hex(got)
                        << " expected " << hex(expected);
                }
            }
        }
    }
}

TEST_F(D3D9StageRulesTest, TheVertexColourFeedsTheLitMaterialOnlyWhereTheVertexHasOne) {
    // Colour material from the vertex's diffuse colour into the diffuse and
    // ambient: with the colour the ambient term takes it, without it the
    // material's own ambient holds.
    device_->SetRenderState(D3DRS_LIGHTING, 1);
    device_->SetRenderState(D3DRS_COLORVERTEX, 1);
    device_->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
    device_->SetRenderState(D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_COLOR1);
    // Stage 0 passes the lit colour through unchanged. Stage 1 isn't set and keeps its Direct3D 9
    // default, disabled.
    device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    const Colour ambient{kDeviceAmbient, kDeviceAmbient, kDeviceAmbient};
    struct Case {
        IDirect3DVertexDeclaration9* declaration;
        Colour expected;
    };
    // With the vertex colour the result is about (41, 131, 58), without it about (90, 83, 141),
    // far enough apart that the tolerance of 2 can't confuse them.
    for (const Case& c : {Case{coloured_, kEmissive + ambient * kVertex}, Case{plain_, kEmissive + ambient * kMaterialAmbient}}) {
        device_->SetVertexDeclaration(c.declaration);
        const uint32_t got = draw();
        EXPECT_TRUE(near(got, packed(c.expected), 2))
            << (c.declaration == coloured_ ? "vertex colour" : "none") << ": " << hex(got) << " expected "
            << hex(packed(c.expected));
    }
}

}  // namespace stage_rules
