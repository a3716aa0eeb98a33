// The Direct3D 9 render device: its state cache (only changes reach the
// layer), the translation of engine values, the re-application of the whole
// cache after a reset, and the owner's choice of creation settings. A spy
// device between the render device and the layer records every call.
#include "glrender/d3d9/ID3D9Device.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "RenderTestSupport.h"
#include "glrender/device/DeviceCaps.h"
#include "glrender/material/IShader.h"
#include "glrender/window/ID3D9Window.h"
#include "platform/D3D9.h"
#include "platform/Window.h"

using namespace vexel::glrender;
using namespace platform;

namespace {

// One recorded call. For RS, index is the state and a the value. For TSS, index is stage * 100 +
// type. Light keeps its type in a, LightEnable its flag, and Clear its flags in a and its colour
// in b. The viewport field is filled only for Viewport.
struct Call {
    std::string what;  // "RS", "TSS", "Viewport", "ClipPlane", "LightEnable", "Light", "Material", "Transform"
    uint32_t index = 0;
    uint32_t a = 0, b = 0;
    D3DVIEWPORT9 viewport{};
};

// Forwards everything to a real device and writes down the state calls.
class SpyDevice : public IDirect3DDevice9 {
public:
    // The spy takes its own reference. The core lets go of the real device when the spy replaces
    // it, and without this reference the forwarding calls would reach a destroyed object.
    explicit SpyDevice(IDirect3DDevice9* real) : real(real) { real->AddRef(); }
    ~SpyDevice() override { real->Release(); }

    std::vector<Call> calls;
    // Returns copies, so a result stays valid after the test clears calls.
    std::vector<Call> of(const std::string& what, uint32_t index) const {
        std::vector<Call> out;
        for (const Call& call : calls) {
            if (call.what == what && call.index == index) out.push_back(call);
        }
        return out;
    }
    // The value of the last RS call for the state, or ~0u when none.
    uint32_t lastRS(uint32_t state) const {
        // The filter keeps the recorded order, so the last entry is the value the device ended up
        // with.
        const auto found = of("RS", state);
        return found.empty() ? ~0u : found.back().a;
    }

    HRESULT TestCooperativeLevel() override { return real->TestCooperativeLevel(); }
    HRESULT Reset(D3DPRESENT_PARAMETERS* p) override { return real->Reset(p); }
    HRESULT Present(const void* s, const void* d, HWND w, const void* r) override { return real->Present(s, d, w, r); }
    HRESULT BeginScene() override { return real->BeginScene(); }
    HRESULT EndScene() override { return real->EndScene(); }
    HRESULT Clear(uint32_t count, const void* rects, uint32_t flags, uint32_t color, float z, uint32_t s) override {
        // Depth and stencil values are forwarded but not recorded; only the flags and the colour
        // can be checked.
        calls.push_back({"Clear", 0, flags, color});
        return real->Clear(count, rects, flags, color, z, s);
    }
    HRESULT GetBackBuffer(uint32_t c, uint32_t i, uint32_t t, IDirect3DSurface9** s) override {
        return real->GetBackBuffer(c, i, t, s);
    }
    HRESULT GetDepthStencilSurface(IDirect3DSurface9** s) override { return real->GetDepthStencilSurface(s); }
    HRESULT GetDeviceCaps(D3DCAPS9* c) override { return real->GetDeviceCaps(c); }
    HRESULT GetDirect3D(IDirect3D9** d) override { return real->GetDirect3D(d); }
    HRESULT SetRenderState(uint32_t state, uint32_t value) override {
        // The call is recorded before it is forwarded, so it counts even if the real device
        // refuses it. This order is the same in every recording method.
        calls.push_back({"RS", state, value});
        return real->SetRenderState(state, value);
    }
    HRESULT GetRenderState(uint32_t state, uint32_t* value) override { return real->GetRenderState(state, value); }
    HRESULT SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value) override {
        // Stage and type are folded into one index so that of() can find them. TEXCOORDINDEX is
        // type 11, so on stage 1 it is stored as 111. Stage state types stay well under 100, so
        // two stages cannot collide.
        calls.push_back({"TSS", stage * 100 + type, value});
        return real->SetTextureStageState(stage, type, value);
    }
    HRESULT GetTextureStageState(uint32_t s, uint32_t t, uint32_t* v) override {
        return real->GetTextureStageState(s, t, v);
    }
    // Sampler states pass through unrecorded, so a test that expects an empty list of calls says
    // nothing about them.
    HRESULT SetSamplerState(uint32_t s, uint32_t t, uint32_t v) override { return real->SetSamplerState(s, t, v); }
    HRESULT GetSamplerState(uint32_t s, uint32_t t, uint32_t* v) override { return real->GetSamplerState(s, t, v); }
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE t, const D3DMATRIX* m) override {
        // Only the transform's number is kept. A test that needs the matrix reads it back with
        // GetTransform, which goes to the real device.
        calls.push_back({"Transform", t});
        return real->SetTransform(t, m);
    }
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE t, D3DMATRIX* m) override { return real->GetTransform(t, m); }
    HRESULT SetLight(uint32_t i, const D3DLIGHT9* l) override {
        calls.push_back({"Light", i, l->Type});
        return real->SetLight(i, l);
    }
    HRESULT GetLight(uint32_t i, D3DLIGHT9* l) override { return real->GetLight(i, l); }
    HRESULT LightEnable(uint32_t i, int32_t e) override {
        calls.push_back({"LightEnable", i, uint32_t(e)});
        return real->LightEnable(i, e);
    }
    HRESULT GetLightEnable(uint32_t i, int32_t* e) override { return real->GetLightEnable(i, e); }
    HRESULT SetMaterial(const D3DMATERIAL9* m) override {
        calls.push_back({"Material", 0});
        return real->SetMaterial(m);
    }
    HRESULT GetMaterial(D3DMATERIAL9* m) override { return real->GetMaterial(m); }
    HRESULT SetClipPlane(uint32_t i, const float* p) override {
        calls.push_back({"ClipPlane", i});
        return real->SetClipPlane(i, p);
    }
    HRESULT GetClipPlane(uint32_t i, float* p) override { return real->GetClipPlane(i, p); }
    HRESULT SetViewport(const D3DVIEWPORT9* v) override {
        Call call{"Viewport", 0};
        // The viewport is copied, since the pointer belongs to the caller and may not outlive the
        // call.
        call.viewport = *v;
        calls.push_back(call);
        return real->SetViewport(v);
    }
    HRESULT GetViewport(D3DVIEWPORT9* v) override { return real->GetViewport(v); }
    int32_t ShowCursor(int32_t show) override {
        calls.push_back({"ShowCursor", 0, uint32_t(show)});
        return real->ShowCursor(show);
    }
    HRESULT GetDisplayMode(uint32_t c, D3DDISPLAYMODE* m) override { return real->GetDisplayMode(c, m); }
    HRESULT CreateOffscreenPlainSurface(uint32_t w, uint32_t h, D3DFORMAT f, uint32_t p, IDirect3DSurface9** s,
                                        void* shared) override {
        return real->CreateOffscreenPlainSurface(w, h, f, p, s, shared);
    }
    HRESULT GetFrontBufferData(uint32_t c, IDirect3DSurface9* s) override { return real->GetFrontBufferData(c, s); }

private:
    IDirect3DDevice9* real;
};

// Direct3D 9 takes float render states as the raw bits of the float in an integer. Copying the
// bytes gives the same bits without breaking the aliasing rules.
uint32_t bitsOf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

class D3D9DeviceTest : public ferro::test::RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        // Tests rely on this size: 768 is the height the viewport is flipped against, and 1024 the
        // width expected of the depth surface.
        hwnd = createWindow(0, "STATIC", "d3d", WS_POPUP, 0, 0, 1024, 768, 0);
        ASSERT_NE(hwnd, 0u);
    }
    void TearDown() override {
        // The render device goes first and gives up its use of the spy. Only then is the reference
        // from new released. Tests that never made a spy leave the pointer null.
        device.reset();
        if (spy) spy->Release();
        if (isWindow(hwnd)) destroyWindow(hwnd);
        setD3D9AdaptersForTesting({});
        // The capabilities are shared by the whole process and filled in when a device is set up,
        // so they are emptied for the next test.
        GetDeviceCaps() = DeviceCaps{};
        RenderTest::TearDown();
    }
    // Creates the Direct3D device with the render device as owner, then puts
    // the spy in its place (a re-creation: OnCreate and OnReset run on it).
    void createWithSpy() {
        CD3D9CoreDevice& core = device->GetCoreDevice();
        ASSERT_EQ(core.CreateDevice(0, true, 0, 0, device.get(), hwnd), 0);
        // The spy has to wrap the device before the change below, because its reference is what
        // keeps that device alive through the change.
        spy = new SpyDevice(core.GetDevice());
        const D3D9DeviceSettings settings = *core.GetSettings();
        // Passing a device makes the core adopt it instead of creating one. The force flag is
        // needed because the settings are the same as before.
        ASSERT_EQ(core.ChangeDevice(settings, spy, true), 0);
        ASSERT_EQ(core.GetDevice(), spy);
    }

    HWND hwnd = 0;
    // The size used by the tests that open an engine window of their own. The fixture's hwnd is
    // separate and larger.
    DisplayParams windowParams = [] {
        DisplayParams p;
        p.width = 64;
        p.height = 48;
        return p;
    }();
    std::unique_ptr<ID3D9Device> device = std::make_unique<ID3D9Device>();
    SpyDevice* spy = nullptr;
    ferro::test::RenderLogCapture log;
};

TEST_F(D3D9DeviceTest, OnlyChangedValuesReachTheLayerAndDirtyFollowsChanges) {
    createWithSpy();
    spy->calls.clear();
    // Device creation may have marked the state dirty, so the flag is cleared to show only what
    // the calls below do.
    device->SetStateDirty(false);
    // The last argument asks for the dirty mark, but the mark is set only if the value really
    // changes. The first call changes the value without asking, the second asks without changing,
    // and the third does both.
    device->SetZFunc(COMPAREFUNC_GREATER, false);
    device->SetZFunc(COMPAREFUNC_GREATER, true);
    EXPECT_EQ(spy->of("RS", D3DRS_ZFUNC).size(), 1u);
    EXPECT_EQ(spy->lastRS(D3DRS_ZFUNC), D3DCMP_GREATER);
    EXPECT_FALSE(device->IsStateDirty());  // the second call changed nothing
    device->SetZFunc(COMPAREFUNC_LESS, true);
    EXPECT_TRUE(device->IsStateDirty());

    // Floats of fog and point size compare within 0.0001.
    device->SetFogStart(10.0f, false);
    // 10.00005 is 0.00005 away from the cached 10, under the tolerance, so nothing is sent. The
    // later 10.001 is 0.001 away and does reach the device.
    device->SetFogStart(10.00005f, false);
    device->SetPointSize(4.0f, false);
    device->SetPointSize(4.00001f, false);
    EXPECT_EQ(spy->of("RS", D3DRS_FOGSTART).size(), 1u);
    EXPECT_EQ(spy->lastRS(D3DRS_POINTSIZE), bitsOf(4.0f));
    EXPECT_EQ(spy->of("RS", D3DRS_POINTSIZE).size(), 1u);
    // The line is logged on each call, also on the second one, whose value is dropped.
    EXPECT_EQ(log.count("SetPointSize ,this method need modify \n"), 2);
    device->SetFogStart(10.001f, false);
    EXPECT_EQ(spy->of("RS", D3DRS_FOGSTART).size(), 2u);

    // Clip planes: within the tolerance nothing is sent.
    EXPECT_TRUE(device->SetClipPlane(2, 1.0f, 0.0f, 0.0f, 5.0f));
    // A plane that is left unsent because it is close enough still returns true; false is kept for
    // a bad index.
    EXPECT_TRUE(device->SetClipPlane(2, 1.00005f, 0.0f, 0.0f, 5.0f));
    EXPECT_EQ(spy->of("ClipPlane", 2).size(), 1u);
    device->EnableClipPlane(2, true);
    device->EnableClipPlane(2, true);
    EXPECT_EQ(spy->of("RS", D3DRS_CLIPPLANEENABLE).size(), 1u);
    // The planes share one state with a bit for each, so plane 2 gives 1 << 2 = 4.
    EXPECT_EQ(spy->lastRS(D3DRS_CLIPPLANEENABLE), 4u);
    EXPECT_TRUE(device->IsClipPlaneEnabled(2));
}

// One engine call and what it should send. The call is a plain function pointer, so the lambdas
// cannot capture anything. A null logLine means that the log is not checked, not that it must be
// silent.
struct TranslationCase {
    const char* name;
    void (*apply)(ID3D9Device&);
    uint32_t state;
    uint32_t value;  // ~0u: no call at all
    const char* logLine;
};

// The expected values are Direct3D's own numbers, written out so that the translation is compared
// with something independent of the engine's enums: 4 is the minimum blend operation, 7
// destination alpha, 15 the inverse blend factor.
TEST_F(D3D9DeviceTest, EngineValuesTranslateOrAreRefusedWithTheInvalidArgumentsLine) {
    createWithSpy();
    // The rows share one device and its cache, so their order matters. The row for the inverse
    // constant colour expects no call, because the row before it has already sent 15 for the
    // destination. Colours are cut to bytes: 0.5 x 255 = 127.5 becomes 127. For the blend factor,
    // 2.0 is clamped to 1.0, so red 1, green 0, blue 2 and alpha 0.5 give 7F FF 00 FF in alpha,
    // red, green, blue order.
    const TranslationCase cases[] = {
        {"blend op min", [](ID3D9Device& d) { d.SetBlendOp(BLENDOP_MIN, false); }, D3DRS_BLENDOP, 4, nullptr},
        {"blend op unknown", [](ID3D9Device& d) { d.SetBlendOp(7, false); }, D3DRS_BLENDOP, ~0u,
         "[ID3D9Device::SetBlendOp] Invalid arguments: 7.\n"},
        {"dst alpha", [](ID3D9Device& d) { d.SetBlendFunc(BLENDFUNC_DSTALPHA, BLENDFUNC_INV_CONSTCOLOR, false); },
         D3DRS_SRCBLEND, 7, nullptr},
        {"inverse constant colour", [](ID3D9Device& d) { d.SetBlendFunc(BLENDFUNC_ONE, BLENDFUNC_INV_CONSTCOLOR, false); },
         D3DRS_DESTBLEND, ~0u, nullptr},  // already 15 from the case before
        {"blend factor over 13", [](ID3D9Device& d) { d.SetBlendFunc(14, BLENDFUNC_ONE, false); }, D3DRS_SRCBLEND, ~0u,
         "[ID3D9Device::SetBlendFunc] Invalid arguments: 14, 1.\n"},
        {"cull all", [](ID3D9Device& d) { d.SetCullMode(CULLMODE_ALL, false); }, D3DRS_CULLMODE, ~0u,
         "[ID3D9Device::SetCullMode] Invalid arguments: 3.\n"},
        {"shade mode 5", [](ID3D9Device& d) { d.SetShadeMode(5, true); }, D3DRS_SHADEMODE, ~0u,
         "[ID3D9Device::SetShadeMode] Invalid arguments: 5.\n"},
        {"flat", [](ID3D9Device& d) { d.SetShadeMode(SHADEMODE_FLAT, false); }, D3DRS_SHADEMODE, 1, nullptr},
        {"wireframe", [](ID3D9Device& d) { d.SetFillMode(FILLMODE_LINE, false); }, D3DRS_FILLMODE, 2, nullptr},
        {"fog exp2", [](ID3D9Device& d) { d.SetFogMode(1, false); }, D3DRS_FOGTABLEMODE, 2, nullptr},
        {"fog mode 3", [](ID3D9Device& d) { d.SetFogMode(3, false); }, D3DRS_FOGTABLEMODE, ~0u,
         "[ID3D9Device::SetFogMode] Invalid arguments: 3.\n"},
        {"stencil op over 7", [](ID3D9Device& d) { d.SetStencilOp(0, 8, 0, false); }, D3DRS_CCW_STENCILZFAIL, ~0u,
         "[ID3D9Device::SetStencilOp] Invalid arguments: 0, 8, 0.\n"},
        {"stencil incr saturates", [](ID3D9Device& d) { d.SetStencilOp(0, 0, STENCILOP_INCR, false); },
         D3DRS_CCW_STENCILPASS, 4, nullptr},
        {"alpha reference", [](ID3D9Device& d) { d.SetAlphaFunc(COMPAREFUNC_GREATER, 0.5f, false); }, D3DRS_ALPHAREF,
         127, nullptr},
        {"ambient drops alpha", [](ID3D9Device& d) { d.SetAmbient(0x11223344u); }, D3DRS_AMBIENT, 0x112233u, nullptr},
        {"blend factor colour", [](ID3D9Device& d) { d.SetBlendFactor(1.0f, 0.0f, 2.0f, 0.5f, false); },
         D3DRS_BLENDFACTOR, 0x7FFF00FFu, nullptr},
        {"polygon offset off", [](ID3D9Device& d) { d.SetPolygonOffset(3.0f); }, D3DRS_SLOPESCALEDEPTHBIAS,
         bitsOf(-2.0f), nullptr},
    };
    for (const TranslationCase& test : cases) {
        SCOPED_TRACE(test.name);
        // Only the record is emptied between rows, not the device's cache, which carries over.
        spy->calls.clear();
        log.lines.clear();
        test.apply(*device);
        const auto calls = spy->of("RS", test.state);
        if (test.value == ~0u) {
            EXPECT_TRUE(calls.empty());
        } else {
            // Exactly one call is expected, so a value that is sent twice fails as well. The
            // ASSERT also guards the index below.
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0].a, test.value);
        }
        if (test.logLine) {
            EXPECT_EQ(log.count(test.logLine), 1);
        }
    }
    // The two getters differ after a refusal. CULLMODE_ALL is not sent but still reads back, while
    // the refused fog mode 3 leaves the 2 that was sent for mode 1.
    EXPECT_EQ(device->GetCullMode(), CULLMODE_ALL);
    // The alpha byte given as 44 is not kept. It reads back as FF, with red, green and blue
    // unchanged.
    EXPECT_EQ(device->GetAmbient(), 0x112233FFu);
    EXPECT_EQ(device->GetFogMode(), 2);
}

TEST_F(D3D9DeviceTest, TextureStagesClipPlanesAndMatrixStacksRefuseBadArguments) {
    createWithSpy();
    spy->calls.clear();
    // The valid modes run from 0 to 7, so these are the nearest values outside on either side.
    for (int32_t mode : {-1, 8}) {
        log.lines.clear();
        device->SetTextureGenMode(0, mode, true);
        EXPECT_EQ(log.count("[ID3D9Device::SetTextureGenMode] Invalid arguments: " + std::to_string(mode)), 1);
    }
    // There are six clip planes, numbered 0 to 5, so 6 is the first bad index. Setter and getter
    // both report it by returning false.
    EXPECT_FALSE(device->SetClipPlane(6, 1, 0, 0, 0));
    EXPECT_EQ(log.count("[ID3D9Device::SetClipPlane] Invalid arguments: 6.\n"), 1);
    float a = 0, b = 0, c = 0, d = 0;
    EXPECT_FALSE(device->GetClipPlane(6, a, b, c, d));
    // Nothing has been pushed, so the pop is logged and leaves the matrix alone. The number in the
    // line is the transform's value.
    device->PopMatrix(TRANSFORM_WORLD);
    EXPECT_EQ(log.count("[ID3D9Device::PopMatrix] Stack is empty: 1.\n"), 1);
    EXPECT_TRUE(spy->calls.empty());

    // Reflection map on stage 1: count 3 and the reflection vector of stage 1.
    device->ActivateTextureLayer(1);
    device->SetTextureGenMode(0, TEXTUREGEN_REFLECTION_MAP, false);
    // The upper half selects the camera-space reflection vector, 0x30000, and the lower half the
    // coordinate set, here 1 for stage 1.
    EXPECT_EQ(spy->of("TSS", 100 + D3DTSS_TEXCOORDINDEX).back().a, 0x30001u);
    EXPECT_EQ(spy->of("TSS", 100 + D3DTSS_TEXTURETRANSFORMFLAGS).back().a, 3u);
    device->EnableTextureGen(0, false, false);
    // Switching generation off removes the upper half and leaves the stage's own coordinate set,
    // 1.
    EXPECT_EQ(spy->of("TSS", 100 + D3DTSS_TEXCOORDINDEX).back().a, 1u);
    // Modulate with texture and diffuse; an unsupported argument changes nothing.
    spy->calls.clear();
    device->SetTextureBlendColorOp(TEXTUREOP_MODULATE, TEXTUREARG_TEXTURE, TEXTUREARG_DIFFUSE, TEXTUREARG_NONE, 1.0f,
                                   false);
    // 4 is Direct3D's modulate and 0 its diffuse argument. The first argument is not sent because
    // the cache already holds the texture.
    EXPECT_EQ(spy->of("TSS", 100 + D3DTSS_COLOROP).back().a, 4u);
    EXPECT_TRUE(spy->of("TSS", 100 + D3DTSS_COLORARG1).empty());  // the texture already
    EXPECT_EQ(spy->of("TSS", 100 + D3DTSS_COLORARG2).back().a, 0u);
    spy->calls.clear();
    // One unsupported argument drops the entire call: neither the operation nor the valid second
    // argument is sent.
    device->SetTextureBlendAlphaOp(TEXTUREOP_ADD, TEXTUREARG_TEXTURE0, TEXTUREARG_DIFFUSE, 0, 1.0f, false);
    EXPECT_TRUE(spy->calls.empty());
    EXPECT_EQ(log.count("SetTextureBlendColorOp, Arg is not supported\n"), 1);
}

// Engine matrices carry column vectors (a product applies its right factor
// first), as on the OpenGL device: the derived matrices and the texture
// matrices the generated coordinates need take the world before the view.
TEST_F(D3D9DeviceTest, DerivedAndGeneratedTextureMatricesApplyTheWorldBeforeTheView) {
    createWithSpy();
    namespace math = vexel::math;
    // Gives a * b, so b takes effect first on a column vector. The expected matrices below all
    // read from right to left in this way.
    auto product = [](const math::mat44& a, const math::mat44& b) {
        math::mat44 out;
        math::mat44::multiply44(out, a, b);
        return out;
    };
    auto near = [](const math::mat44& a, const math::mat44& b) {
        // Compares element by element within 0.0001, since products and inverses do not come out
        // exact in float.
        for (int i = 0; i < 16; ++i)
            if (std::fabs(a.m[i] - b.m[i]) > 1e-4f) return false;
        return true;
    };
    auto moved = [&](float angle, float x, float y, float z) {
        math::mat44 turn, move;
        turn.MakeRotation(angle, 0.0f, 1.0f, 0.0f);
        move.MakeTranslation(x, y, z);
        // Turns first and moves afterwards, so x, y and z are the final position and are not
        // turned themselves.
        return product(move, turn);
    };
    // Both placements turn by different angles and move by different amounts, so a product in the
    // wrong order gives visibly different elements.
    const math::mat44 camera = moved(0.9f, 5.0f, 1.0f, -2.0f), world = moved(-0.4f, 1.0f, 0.0f, 3.0f);
    math::mat44 projection, view = camera;
    projection.setPerspective(1.0f, 1.5f, 1.0f, 100.0f);
    // The engine is given the camera's placement in the world. The view matrix is the inverse of
    // that, and it is inverted here for the expected products.
    ASSERT_TRUE(view.invert44());
    device->SetTransform(TRANSFORM_CAMERA, &camera);
    device->SetTransform(TRANSFORM_WORLD, &world);
    device->SetTransform(TRANSFORM_PROJECTION, &projection);
    const math::mat44 worldView = product(view, world);
    math::mat44 m;
    ASSERT_TRUE(device->GetTransform(TRANSFORM_WORLDVIEW, m));
    EXPECT_TRUE(near(m, worldView));
    ASSERT_TRUE(device->GetTransform(TRANSFORM_WORLDVIEWPROJECTION, m));
    EXPECT_TRUE(near(m, product(projection, worldView)));
    ASSERT_TRUE(device->GetTransform(TRANSFORM_INVERSE_WORLDVIEW, m));
    // Multiplying the result by the matrix it should undo must give the identity, so no inverse
    // has to be worked out separately.
    EXPECT_TRUE(near(product(m, worldView), math::mat44::identity44()));
    ASSERT_TRUE(device->GetTransform(TRANSFORM_INVERSE_WORLDVIEWPROJECTION, m));
    EXPECT_TRUE(near(product(m, product(projection, worldView)), math::mat44::identity44()));

    // The stage's matrix scales unevenly, so that it does not commute with
    // the turns.
    math::mat44 texture;
    texture.setScale44(2.0f, 3.0f, 1.0f);
    // Elements 12 to 14 hold the translation, as the column-major layout has it. The offset shows
    // whether the stage's matrix is applied at the right end.
    texture.m[12] = 0.5f;
    device->SetTransform(TRANSFORM_TEXTURE, &texture);
    D3DMATRIX sent;
    // Object space: camera-space positions back through the world-view,
    // then the stage's matrix.
    device->SetTextureGenMode(0, TEXTUREGEN_OBJECTSPACE, false);
    // Reads through the spy from the real device, so this is the matrix that was sent and not the
    // engine's cached copy.
    ASSERT_EQ(spy->GetTransform(D3DTS_TEXTURE0, &sent), D3D_OK);
    math::mat44 toObject = worldView;
    ASSERT_TRUE(toObject.invert44());
    // The 16 floats can be copied straight across. A column-major matrix for column vectors has
    // the same memory layout as Direct3D's row-major matrix for row vectors.
    std::memcpy(m.m, sent.m, sizeof m.m);
    EXPECT_TRUE(near(m, product(texture, toObject)));
    // Camera-space normals turned into the world, then the stage's matrix,
    // without a translation.
    device->SetTextureGenMode(0, 7, false);
    ASSERT_EQ(spy->GetTransform(D3DTS_TEXTURE0, &sent), D3D_OK);
    math::mat44 turned = product(texture, camera);
    // Normals are directions, so the camera's position and the texture offset must not move them.
    // The expected translation is cleared to match.
    turned.m[12] = turned.m[13] = turned.m[14] = 0.0f;
    std::memcpy(m.m, sent.m, sizeof m.m);
    EXPECT_TRUE(near(m, turned));
}

TEST_F(D3D9DeviceTest, ViewportCountsFromTheBottomAndClearColourClamps) {
    createWithSpy();
    spy->calls.clear();
    device->SetViewport(0, 0, 800, 600);
    ASSERT_EQ(spy->of("Viewport", 0).size(), 1u);
    // The engine counts y from the bottom and Direct3D from the top. With a back buffer 768 high,
    // the top edge is 768 - 0 - 600 = 168.
    EXPECT_EQ(spy->of("Viewport", 0)[0].viewport.Y, 168u);
    // The starting values differ from the expected ones, so a getter that writes nothing would
    // fail. It must give the engine's y of 0, not the flipped 168.
    int32_t x = -1, y = -1, w = 0, h = 0;
    device->GetViewport(x, y, w, h);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    device->SetViewport(0, 0, 800, 600);
    EXPECT_EQ(spy->of("Viewport", 0).size(), 1u);

    // 2.0 and -1.0 are clamped to 1 and 0, and 0.5 passes through a byte as 127, hence 127/255.
    // The alpha given as 0 reads back as 1.
    device->SetClearColor(2.0f, -1.0f, 0.5f, 0.0f);
    float r, g, b, a;
    device->GetClearColor(r, g, b, a);
    EXPECT_EQ(r, 1.0f);
    EXPECT_EQ(g, 0.0f);
    EXPECT_EQ(b, 127.0f / 255.0f);
    EXPECT_EQ(a, 1.0f);
    device->SetClearColorPacked(0x80112233u);  // red in the low byte
    device->Clear(true, true, true);
    ASSERT_EQ(spy->of("Clear", 0).size(), 1u);
    // Alpha stays 80, while red and blue change places: 33 from the low byte moves up to where
    // Direct3D keeps red.
    EXPECT_EQ(spy->of("Clear", 0)[0].b, 0x80332211u);
    // The stencil is cleared only when the capabilities report stencil bits
    // (the depth format the device settled on decides).
    const uint32_t expected = D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER |
                              (GetDeviceCaps().stencilBits > 0 ? uint32_t(D3DCLEAR_STENCIL) : 0u);
    EXPECT_EQ(spy->of("Clear", 0)[0].a, expected);
}

TEST_F(D3D9DeviceTest, ResetReappliesTheWholeCacheInOrderWithFacesKept) {
    CD3D9CoreDevice& core = device->GetCoreDevice();
    // The device is created without the spy here. The state below is set first, so that the spy
    // installed later sees only what is put back.
    ASSERT_EQ(core.CreateDevice(0, true, 0, 0, device.get(), hwnd), 0);
    device->SetFrontFace(FRONTFACE_CW);
    device->SetCullMode(CULLMODE_BACK, false);
    // The active face selects which half of the two-sided stencil state the next calls write. Each
    // face gets its own function, so a reset that mixed them up would show.
    device->SetStencilActiveFace(0, false);
    device->SetStencilFunc(COMPAREFUNC_EQUAL, 3, 0xFF, false);
    device->SetStencilActiveFace(1, false);
    device->SetStencilFunc(COMPAREFUNC_NEVER, 3, 0xFF, false);
    device->SetSpecularEnable(true, false);
    device->SetFogEnd(250.0f, false);
    vexel::glrender::LightDesc light;
    light.type = 1;
    const int32_t handle = device->AddLight(&light);
    ASSERT_TRUE(device->EnableLight(handle));
    // A spot light keeps the engine's cone: the cut-off half-angle as the
    // outer cone, the exponent as the fall-off.
    vexel::glrender::LightDesc spotDesc;
    spotDesc.type = 2;
    spotDesc.spotCutoff = 30.0f;
    spotDesc.spotExponent = 8.0f;
    const int32_t spotHandle = device->AddLight(&spotDesc);
    ASSERT_TRUE(device->EnableLight(spotHandle));
    D3DLIGHT9 spot{};
    ASSERT_EQ(core.GetDevice()->GetLight(1, &spot), D3D_OK);
    EXPECT_EQ(spot.Type, 2u);
    // The cut-off of 30 degrees is measured from the axis, while Phi is the full outer angle. It
    // becomes 60 degrees, which is pi / 3.
    EXPECT_NEAR(spot.Phi, 3.14159265f / 3.0f, 1e-5);
    EXPECT_EQ(spot.Theta, 0.0f);
    EXPECT_EQ(spot.Falloff, 8.0f);
    // The second light stays known but is switched off, so the re-application has to send both an
    // enabled and a disabled light.
    ASSERT_TRUE(device->DisableLight(spotHandle));

    spy = new SpyDevice(core.GetDevice());
    const D3D9DeviceSettings settings = *core.GetSettings();
    ASSERT_EQ(core.ChangeDevice(settings, spy, true), 0);

    // Lights first, then the material and the six clip planes, then the
    // render states, then 8 x 11 texture-stage states.
    ASSERT_GE(spy->calls.size(), 8u + 1 + 1 + 6 + 42 + 88);
    EXPECT_EQ(spy->calls[0].what, "LightEnable");
    EXPECT_EQ(spy->calls[0].a, 1u);
    EXPECT_EQ(spy->calls[1].what, "Light");
    EXPECT_EQ(spy->calls[1].a, 1u);  // point
    // An enabled light takes two calls, the switch and then its description. A disabled one takes
    // only the switch, so the second light's switch follows directly.
    EXPECT_EQ(spy->calls[2].what, "LightEnable");
    EXPECT_EQ(spy->calls[2].a, 0u);
    EXPECT_EQ(spy->of("RS", D3DRS_CULLMODE).size(), 1u);
    EXPECT_EQ(spy->lastRS(D3DRS_CULLMODE), D3DCULL_CCW);
    // What was set for face 0 arrives in the counter-clockwise states, and what was set for face 1
    // in the plain ones.
    EXPECT_EQ(spy->lastRS(D3DRS_CCW_STENCILFUNC), D3DCMP_EQUAL);
    EXPECT_EQ(spy->lastRS(D3DRS_STENCILFUNC), D3DCMP_NEVER);
    // Specular is the exception: it was switched on before the reset and is sent as off.
    EXPECT_EQ(spy->lastRS(D3DRS_SPECULARENABLE), 0u);
    EXPECT_EQ(spy->lastRS(D3DRS_FOGEND), bitsOf(250.0f));
    EXPECT_EQ(spy->of("ClipPlane", 5).size(), 1u);
    EXPECT_EQ(spy->of("TSS", 700 + D3DTSS_TEXCOORDINDEX).back().a, 7u);
    EXPECT_EQ(spy->calls.back().what, "TSS");
    // Stage 7's transform flags close the sequence, so nothing else is sent after the stage
    // states.
    EXPECT_EQ(spy->calls.back().index, 700u + D3DTSS_TEXTURETRANSFORMFLAGS);
    // The specular cache was cleared: enabling it again reaches the device.
    spy->calls.clear();
    device->SetSpecularEnable(true, false);
    EXPECT_EQ(spy->lastRS(D3DRS_SPECULARENABLE), 1u);
}

TEST_F(D3D9DeviceTest, EngineMaterialIsSentOnlyWhenItChangesAndDrivesSpecular) {
    createWithSpy();
    spy->calls.clear();
    device->SetStateDirty(false);
    Material material;  // the starting material: nothing to send
    // The dirty mark is asked for, but the material equals the cached one, so neither the call nor
    // the mark follows.
    device->SetMaterial(material, true);
    EXPECT_TRUE(spy->of("Material", 0).empty());
    EXPECT_FALSE(device->IsStateDirty());

    // The arrays run red, green, blue: index 1 of the diffuse colour arrives as g and index 0 of
    // the emission as r.
    material._Diffuse[1] = 0.5f;
    material._Emission[0] = 0.25f;
    material._fShiness = 12.0f;
    device->SetMaterial(material, true);
    ASSERT_EQ(spy->of("Material", 0).size(), 1u);
    // No call here asks for specular. It follows from the power of 12, which is at least 1.
    EXPECT_EQ(spy->lastRS(D3DRS_SPECULARENABLE), 1u);
    EXPECT_TRUE(device->IsStateDirty());
    D3DMATERIAL9 sent{};
    ASSERT_EQ(device->GetD3DDevice()->GetMaterial(&sent), D3D_OK);
    EXPECT_EQ(sent.Diffuse.g, 0.5f);
    EXPECT_EQ(sent.Emissive.r, 0.25f);
    EXPECT_EQ(sent.Power, 12.0f);
    device->SetMaterial(material, false);
    EXPECT_EQ(spy->of("Material", 0).size(), 1u);
    // A power below 1 turns specular off again.
    material._fShiness = 0.5f;
    device->SetMaterial(material, false);
    EXPECT_EQ(spy->lastRS(D3DRS_SPECULARENABLE), 0u);
    // The material is part of what a reset puts back.
    spy->calls.clear();
    const D3D9DeviceSettings settings = *device->GetCoreDevice().GetSettings();
    // The same settings without force give a reset instead of a re-creation. The device is kept,
    // so the spy is still in place to record what is put back.
    ASSERT_EQ(device->GetCoreDevice().ChangeDevice(settings, nullptr, false), 0);
    ASSERT_EQ(spy->of("Material", 0).size(), 1u);
    ASSERT_EQ(device->GetD3DDevice()->GetMaterial(&sent), D3D_OK);
    EXPECT_EQ(sent.Power, 0.5f);
}

// One call that should do nothing except log its line.
struct LoggedCase {
    const char* name;
    void (*call)(ID3D9Device&);
    const char* line;
};

TEST_F(D3D9DeviceTest, OperationsWithoutAnEquivalentLogAndChangeNothing) {
    createWithSpy();
    // The two SetGlobalColor overloads log texts that differ only by a blank before the line end,
    // so each row needs its own string.
    const LoggedCase cases[] = {
        {"push", [](ID3D9Device& d) { d.PushRenderStates(); }, "PushRenderStates ,D3D9 mode is not supported now\n"},
        {"pop", [](ID3D9Device& d) { d.PopRenderStates(); }, "PopRenderStates ,D3D9 mode is not supported now\n"},
        {"packed colour", [](ID3D9Device& d) { d.SetGlobalColor(0xFF00FF00u); },
         "SetGlobalColor ,D3D9 mode is not supported \n"},
        {"float colour", [](ID3D9Device& d) { d.SetGlobalColor(1.0f, 0.0f, 0.0f, 1.0f); },
         "SetGlobalColor ,D3D9 mode is not supported\n"},
        {"byte colour", [](ID3D9Device& d) { d.SetGlobalColorub(1, 2, 3, 4); },
         "SetGlobalColorub ,D3D9 mode is not supported \n"},
        {"read colour",
         [](ID3D9Device& d) {
             float r = 0, g = 0, b = 0, a = 0;
             d.GetGlobalColor(r, g, b, a);
         },
         "GetGlobalColor ,D3D9 mode is not supported \n"},
    };
    for (const LoggedCase& test : cases) {
        SCOPED_TRACE(test.name);
        spy->calls.clear();
        log.lines.clear();
        test.call(*device);
        EXPECT_EQ(log.count(test.line), 1);
        EXPECT_TRUE(spy->calls.empty());
    }
    // The relative transforms leave the matrices as they are.
    vexel::math::mat44 before, after, step;
    // The step moves by 5 along x, so a multiplication that did take place would change the world
    // matrix.
    step.setIdentity();
    step.m[12] = 5.0f;
    ASSERT_TRUE(device->GetTransform(TRANSFORM_WORLD, before));
    spy->calls.clear();
    device->PostMultiply(TRANSFORM_WORLD, step);
    device->PreTranslate(TRANSFORM_WORLD, 1.0f, 2.0f, 3.0f);
    device->PostScale(TRANSFORM_WORLD, 2.0f, 2.0f, 2.0f);
    device->PreRotate(TRANSFORM_WORLD, 1.0f, 0.0f, 0.0f, 1.0f);
    ASSERT_TRUE(device->GetTransform(TRANSFORM_WORLD, after));
    // A comparison of the bytes is right here, since a matrix that nobody touches has no rounding
    // to allow for.
    EXPECT_EQ(std::memcmp(before.m, after.m, sizeof before.m), 0);
    EXPECT_TRUE(spy->calls.empty());
}

TEST_F(D3D9DeviceTest, DepthStencilSurfaceIsKeptAndFetchedAgainAfterEachReset) {
    CD3D9CoreDevice& core = device->GetCoreDevice();
    ASSERT_EQ(core.CreateDevice(0, true, 0, 0, device.get(), hwnd), 0);
    // The device hands out the pointer it keeps. After a reset that pointer is out of date, so the
    // test asks for the surface again instead of reusing this one.
    IDirect3DSurface9* surface = device->GetDepthStencilSurface();
    ASSERT_NE(surface, nullptr);
    D3DSURFACE_DESC desc{};
    ASSERT_EQ(surface->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Format, core.GetSettings()->pp.AutoDepthStencilFormat);
    EXPECT_EQ(desc.Width, 1024u);
    // A smaller window: the reset drops the surface and fetches the new one.
    ASSERT_TRUE(moveWindow(hwnd, 0, 0, 300, 200, false));
    device->ResizeDevice(300, 200);
    ASSERT_NE(device->GetDepthStencilSurface(), nullptr);
    ASSERT_EQ(device->GetDepthStencilSurface()->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Width, 300u);
    EXPECT_EQ(desc.Height, 200u);
    // Closing drops the surface too, so the getter gives null until another device is set up.
    device->Close();
    EXPECT_EQ(device->GetDepthStencilSurface(), nullptr);
}

TEST_F(D3D9DeviceTest, HardwareCursorNeedsCursorCapsAndAWindowWithoutCursorOwner) {
    vexel::utils::AutoRef<ID3D9Window> window(dynamic_cast<ID3D9Window*>(factory.createObject("ID3D9Window")));
    ASSERT_TRUE(window);
    // The layer's own adapter has no cursor caps: the software cursor.
    ASSERT_TRUE(window->Open(nullptr, windowParams, false, nullptr));
    ASSERT_TRUE(device->Open(window.get()));
    EXPECT_FALSE(device->HardwareCursorUsable());
    // The device is closed before the adapters are exchanged, so it does not hold on to the
    // adapter that is going away.
    device->Close();

    D3D9AdapterDescription adapter;
    // Colour cursor support is the only thing changed from a default adapter, so the different
    // answer below comes from this bit.
    adapter.caps.CursorCaps = D3DCURSORCAPS_COLOR;
    setD3D9AdaptersForTesting({adapter});
    device = std::make_unique<ID3D9Device>();
    ASSERT_TRUE(device->Open(window.get()));
    EXPECT_TRUE(device->HardwareCursorUsable());
    // A null texture hides the layer's cursor.
    EXPECT_TRUE(device->SetCursor(nullptr, 0, 0));
    EXPECT_FALSE(device->IsCursorShown());
    EXPECT_FALSE(device->UsesHardwareCursor());
    // A cursor owner (a host) takes the cursor away from the layer.
    window->SetCursorOwner(hwnd);
    EXPECT_FALSE(device->HardwareCursorUsable());
    window->SetCursorOwner(0);
    // The render device is a fixture member and would outlive this local window. It is destroyed
    // here, while the window it was opened on still exists.
    device.reset();
}

TEST_F(D3D9DeviceTest, ProfilesTheLayerCannotCreateAreNotOffered) {
    vexel::utils::AutoRef<ID3D9Window> window(dynamic_cast<ID3D9Window*>(factory.createObject("ID3D9Window")));
    ASSERT_TRUE(window);
    ASSERT_TRUE(window->Open(nullptr, windowParams, false, nullptr));
    ASSERT_TRUE(device->Open(window.get()));
    // This is a reference into the process-wide capabilities, so it has to be read before they are
    // filled again or emptied in TearDown.
    const std::set<std::string>& pixel = GetDeviceCaps().fragmentProfiles;
    EXPECT_TRUE(pixel.count("ps_2_0"));
    EXPECT_TRUE(pixel.count("ps_1_1"));
    // 1_4 is missing although 1_1 and 2_0 are offered, so support is not a simple range and the
    // highest profile says nothing about those below it.
    EXPECT_FALSE(pixel.count("ps_1_4"));
    EXPECT_EQ(log.count("[ID3D9Device::fillCaps] ps_1_4 left out: the device cannot create its programs."), 1);
    device.reset();
}

// The depth formats an adapter offers and the one the settings should end with.
struct SettingsCase {
    const char* name;
    std::vector<D3DFORMAT> depthFormats;
    D3DFORMAT expected;
};

// The render device overrides the enumerated choice. With the accept-all owner of the core tests
// D32 wins, while here D24S8 is taken even when D32 is usable. Without it D24X8 follows, and with
// 16 bits only the enumerated D16 stays.
TEST_F(D3D9DeviceTest, OwnerPicksDepthStencilAfterTestingItAndHardwareProcessingWithShaders) {
    const SettingsCase cases[] = {
        {"D32 usable: D24S8", {D3DFMT_D16, D3DFMT_D24S8, D3DFMT_D32}, D3DFMT_D24S8},
        {"D32 usable but D24S8 not: D24X8", {D3DFMT_D16, D3DFMT_D24X8, D3DFMT_D32}, D3DFMT_D24X8},
        {"D24S8 alone", {D3DFMT_D16, D3DFMT_D24S8}, D3DFMT_D24S8},
        {"16 bits only: the enumerated choice", {D3DFMT_D16}, D3DFMT_D16},
    };
    for (const SettingsCase& test : cases) {
        SCOPED_TRACE(test.name);
        D3D9AdapterDescription adapter;
        adapter.depthFormats = test.depthFormats;
        setD3D9AdaptersForTesting({adapter});
        device = std::make_unique<ID3D9Device>();
        ASSERT_EQ(device->GetCoreDevice().CreateDevice(0, true, 0, 0, device.get(), hwnd), 0);
        // The settings belong to the core, so the pointer is good only until the next round
        // replaces the device.
        const D3D9DeviceSettings* settings = device->GetCoreDevice().GetSettings();
        EXPECT_EQ(settings->pp.AutoDepthStencilFormat, test.expected);
        // The layer runs vertex programs: hardware processing, multithreaded
        // (textures load on the loader thread).
        EXPECT_EQ(settings->behaviorFlags, D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED);
        EXPECT_EQ(settings->pp.PresentationInterval, D3DPRESENT_INTERVAL_IMMEDIATE);
    }
    // The log is not cleared between the rows, so each of the four creations adds one line.
    EXPECT_EQ(log.count("--------->  Verticl Sycn : Off\n"), 4);
}

TEST_F(D3D9DeviceTest, PerfHUDAdapterRunsTheReferenceDeviceAndIsReportedOncePerProcess) {
    D3D9AdapterDescription plain;
    plain.description = "Plain card";
    D3D9AdapterDescription perfHUD;
    perfHUD.description = "NVIDIA PerfHUD";
    perfHUD.deviceTypes = 1u << D3DDEVTYPE_HAL | 1u << D3DDEVTYPE_REF;
    setD3D9AdaptersForTesting({plain, perfHUD});
    for (int round = 0; round < 2; ++round) {
        device = std::make_unique<ID3D9Device>();
        ASSERT_EQ(device->GetCoreDevice().CreateDevice(0, true, 0, 0, device.get(), hwnd), 0);
        const D3D9DeviceSettings* settings = device->GetCoreDevice().GetSettings();
        // The render device moves to ordinal 1 although the plain card comes first, and reports
        // the reference type with exit code 11.
        EXPECT_EQ(settings->adapterOrdinal, 1u);
        EXPECT_EQ(settings->deviceType, D3DDEVTYPE_REF);
        EXPECT_EQ(device->GetCoreDevice().GetExitCode(), 11u);
        // The first settings still read HAL when the owner sees them; a
        // reset shows it the reference type, which it reports once.
        ASSERT_TRUE(moveWindow(hwnd, 0, 0, 800 - 100 * round, 600, false));
        ASSERT_EQ(device->GetCoreDevice().ResizeBackBuffer(800 - 100 * round, 600), 0);
        EXPECT_EQ(device->GetCoreDevice().GetBackBufferDesc().Width, uint32_t(800 - 100 * round));
    }
    // Two render devices still give one line, so the memory of it is not kept in the device
    // object. The count also needs that nothing earlier in the same process has reported it.
    EXPECT_EQ(log.count("D3DDevice Reference device used !!!\n"), 1);
    EXPECT_GE(log.count("device: NVIDIA PerfHUD.\r\n"), 2);
}

}  // namespace

TEST_F(D3D9DeviceTest, TwoIdenticalPassesInARowSendNoStateTheSecondTime) {
    createWithSpy();
    // The test owns the pass. The device below only gets the raw pointer, so it has to be told
    // before the pass goes away.
    std::unique_ptr<IShaderPass> pass(device->CreateShaderPass());
    ASSERT_NE(pass, nullptr);
    pass->desc.SetLightEnable(false);
    pass->desc.SetAlphaEnable(true);
    pass->desc.SetAlphaSrcBlend(BLENDFUNC_SRCALPHA);
    pass->desc.SetAlphaDestBlend(BLENDFUNC_INV_SRCALPHA);
    pass->desc.SetAlphaTestEnable(true);
    pass->desc.SetAlphaFunc(COMPAREFUNC_GREATER);
    pass->desc.SetZTestEnable(false);
    pass->desc.SetCullMode(CULLMODE_NONE);
    // Fog and lighting are set on every pass and given back by EndPass: as
    // the device has them (off) nothing is sent for them either.
    pass->desc.SetNoFog(true);
    device->SetShaderPass(pass.get());
    // Setting the pass may already touch the device, so the record starts with BeginPass.
    spy->calls.clear();
    pass->BeginPass(0, 0);
    pass->EndPass();
    EXPECT_EQ(spy->lastRS(D3DRS_ALPHABLENDENABLE), 1u);
    EXPECT_EQ(spy->lastRS(D3DRS_ALPHATESTENABLE), 1u);
    EXPECT_EQ(spy->lastRS(D3DRS_CULLMODE), uint32_t(D3DCULL_NONE));
    EXPECT_FALSE(device->IsStateDirty());  // EndPass hands the state back clean

    spy->calls.clear();
    pass->BeginPass(0, 0);
    pass->EndPass();
    size_t states = 0;
    // Only render states and stage states are counted. Other calls, such as transforms, may repeat
    // without failing the test.
    for (const Call& call : spy->calls) states += call.what == "RS" || call.what == "TSS" ? 1u : 0u;
    EXPECT_EQ(states, 0u);

    // A device change marked dirty makes the next pass apply everything.
    device->SetAlphaTestEnable(false, true);
    spy->calls.clear();
    pass->BeginPass(0, 0);
    pass->EndPass();
    EXPECT_EQ(spy->lastRS(D3DRS_ALPHATESTENABLE), 1u);
    // The fixture's device outlives the local pass, so it must not keep a pointer to it.
    device->SetShaderPass(nullptr);
}
