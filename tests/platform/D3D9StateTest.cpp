// Fixed-function state set on the Direct3D-9-shaped device reaches the GL
// compatibility state: each case sets device state, then reads GL back.
// A few cases draw with plain GL through the device's matrices and states to
// check windings and depth on real pixels.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "platform/D3D9.h"
#include "platform/GLContext.h"
#include "platform/Window.h"

using namespace platform;

namespace {

// A table of GL entry points fetched at run time, plus small readers over them. The pointers are
// null until load() has run, so a reader called earlier would jump through a null pointer.
struct GLRead {
    void (*getIntegerv)(GLenum, GLint*) = nullptr;
    void (*getFloatv)(GLenum, GLfloat*) = nullptr;
    GLboolean (*isEnabled)(GLenum) = nullptr;
    void (*getLightfv)(GLenum, GLenum, GLfloat*) = nullptr;
    void (*getMaterialfv)(GLenum, GLenum, GLfloat*) = nullptr;
    void (*getTexEnviv)(GLenum, GLenum, GLint*) = nullptr;
    void (*getTexEnvfv)(GLenum, GLenum, GLfloat*) = nullptr;
    void (*getTexGeniv)(GLenum, GLenum, GLint*) = nullptr;
    void (*getClipPlane)(GLenum, GLdouble*) = nullptr;
    void (*getSamplerParameteriv)(GLuint, GLenum, GLint*) = nullptr;
    void (*activeTexture)(GLenum) = nullptr;
    void (*begin)(GLenum) = nullptr;
    void (*end)() = nullptr;
    void (*vertex3f)(GLfloat, GLfloat, GLfloat) = nullptr;
    void (*color4f)(GLfloat, GLfloat, GLfloat, GLfloat) = nullptr;
    void (*normal3f)(GLfloat, GLfloat, GLfloat) = nullptr;

    // Fills the table by name. It takes a context whose functions getProcAddress can find, so the
    // fixture calls it only after the device has been created.
    void load() {
        auto get = [](auto& slot, const char* name) {
            // decltype(slot) is a reference to a function pointer, since the parameter is auto&.
            // Stripping the reference gives the plain pointer type that the cast needs, so one
            // lambda serves all the signatures.
            slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(getProcAddress(name));
            // A fatal assertion returns only from the lambda. The lookups after a missing function
            // still run, and each missing name gets its own failure.
            ASSERT_NE(slot, nullptr) << name;
        };
        get(getIntegerv, "glGetIntegerv");
        get(getFloatv, "glGetFloatv");
        get(isEnabled, "glIsEnabled");
        get(getLightfv, "glGetLightfv");
        get(getMaterialfv, "glGetMaterialfv");
        get(getTexEnviv, "glGetTexEnviv");
        get(getTexEnvfv, "glGetTexEnvfv");
        get(getTexGeniv, "glGetTexGeniv");
        get(getClipPlane, "glGetClipPlane");
        get(getSamplerParameteriv, "glGetSamplerParameteriv");
        get(activeTexture, "glActiveTexture");
        get(begin, "glBegin");
        get(end, "glEnd");
        get(vertex3f, "glVertex3f");
        get(color4f, "glColor4f");
        get(normal3f, "glNormal3f");
    }
    GLint integer(GLenum name) const {
        // GL leaves the output alone when it rejects a name, so a query the context doesn't know
        // shows up as -1 instead of a stray value.
        GLint value = -1;
        getIntegerv(name, &value);
        return value;
    }
    // Reads a float state of up to 16 values. GL decides by the name how many it writes, not by
    // count, so the buffer has room for a whole matrix and is cut to count afterwards. A value GL
    // never wrote reads as -99.
    std::vector<float> floats(GLenum name, size_t count) const {
        std::vector<float> out(16, -99.0f);
        getFloatv(name, out.data());
        out.resize(count);
        return out;
    }
    // For per-unit capabilities such as GL_TEXTURE_2D or GL_TEXTURE_GEN_S the answer is about the
    // active texture unit, so the caller must select the unit first.
    bool on(GLenum cap) const { return isEnabled(cap) == GL_TRUE; }
    // The texture environment of a unit.
    GLint env(uint32_t unit, GLenum name) const {
        // Texture environment queries go to the active unit. Unit 0 is selected again before
        // returning, because the other reads take it to be the active one.
        activeTexture(GL_TEXTURE0 + unit);
        GLint value = -1;
        getTexEnviv(GL_TEXTURE_ENV, name, &value);
        activeTexture(GL_TEXTURE0);
        return value;
    }
};

// The bit pattern of a float. SetRenderState takes only 32-bit integers, so float states such as
// the fog range travel as raw bits: 10.0f goes in as 0x41200000, not as 10. The memcpy avoids
// aliasing a float through an integer pointer.
uint32_t bits(float value) {
    uint32_t out;
    std::memcpy(&out, &value, sizeof out);
    return out;
}

// A row-vector translation, with the offsets in the last row. In memory they are elements 12, 13
// and 14, the same places where GL's column-major matrices keep theirs, so the tests look for them
// at those indices.
D3DMATRIX translation(float x, float y, float z) {
    D3DMATRIX m{};
    for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

// A uniform scale that leaves w at 1. scaling(1.0f) serves as the identity matrix.
D3DMATRIX scaling(float s) {
    D3DMATRIX m{};
    m.m[0][0] = m.m[1][1] = m.m[2][2] = s;
    m.m[3][3] = 1.0f;
    return m;
}

// Gives every test a 32 x 32 window and a new device, so no state carries over from one test to
// the next. The sizes in the pixel and half-pixel checks rest on those 32 pixels.
class D3D9StateTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The backend is chosen before the window is created, so that the window and the device on
        // it are headless.
        ASSERT_TRUE(selectWindowBackend(WindowBackend::Headless));
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d, nullptr);
        hwnd = createWindow(0, "STATIC", "d3d", WS_POPUP, 0, 0, 32, 32, 0);
        ASSERT_NE(hwnd, 0u);
        params.BackBufferFormat = D3DFMT_X8R8G8B8;
        params.BackBufferCount = 1;
        params.SwapEffect = D3DSWAPEFFECT_DISCARD;
        params.hDeviceWindow = hwnd;
        params.Windowed = 1;
        params.EnableAutoDepthStencil = 1;
        params.AutoDepthStencilFormat = D3DFMT_D24S8;
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, hwnd, D3DCREATE_HARDWARE_VERTEXPROCESSING, &params, &device),
                  D3D_OK);
        // Comes after CreateDevice, so the readers look at the context that the device sets its
        // state in.
        gl.load();
    }
    // GoogleTest runs this even when an assertion in SetUp stopped it halfway, hence the checks on
    // each handle. The device goes before the interface that made it, and the window they draw to
    // goes last.
    void TearDown() override {
        if (device) device->Release();
        if (d3d) d3d->Release();
        if (isWindow(hwnd)) destroyWindow(hwnd);
    }

public:
    // Public because the lambdas in the case tables call it through a D3D9StateTest reference,
    // which protected access would not allow from a derived test class. A failed assertion leaves
    // only this helper: the calling test records the failure and carries on.
    void rs(uint32_t state, uint32_t value) { ASSERT_EQ(device->SetRenderState(state, value), D3D_OK); }
    void tss(uint32_t stage, uint32_t type, uint32_t value) {
        ASSERT_EQ(device->SetTextureStageState(stage, type, value), D3D_OK);
    }
    // A triangle in clip space (z 0.5 unless given), drawn in one colour.
    void triangle(const float (&xy)[3][2], float z = 0.5f) {
        // Drawn with GL's immediate mode and no device draw call, so the device must already have
        // passed its states on to GL when they were set. The white stays GL's current colour
        // afterwards. It shows as such only with lighting off; with lighting on, it can replace
        // the material's diffuse colour through colour material.
        gl.color4f(1.0f, 1.0f, 1.0f, 1.0f);
        gl.begin(GL_TRIANGLES);
        for (const auto& v : xy) gl.vertex3f(v[0], v[1], z);
        gl.end();
    }
    // The pixel at (x, y), top row first, as 0xRRGGBB.
    uint32_t pixel(int32_t x, int32_t y) {
        std::vector<uint8_t> rgba;
        int32_t w = 0, h = 0;
        EXPECT_TRUE(readFrame(rgba, w, h));
        // Four bytes per pixel, rows one after another from the top: in a frame 32 wide, pixel (4,
        // 2) starts at byte (2 * 32 + 4) * 4 = 272. The alpha byte is left out of the result.
        const uint8_t* p = &rgba[(size_t(y) * size_t(w) + size_t(x)) * 4];
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }

    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    HWND hwnd = 0;
    // Kept as a member because the reset test hands the same parameters to Reset.
    D3DPRESENT_PARAMETERS params{};
    GLRead gl;
};

// One row of a table: set changes the device, check reads GL back, and name labels a failure. The
// rows of a table run in order on one device, so a row starts from whatever the earlier rows left.
struct StateCase {
    const char* name;
    std::function<void(D3D9StateTest&, IDirect3DDevice9*)> set;
    std::function<void(const GLRead&)> check;
};

// The order of these cases matters: several set only what differs from the case before. Moving or
// removing one can change what the later ones test.
TEST_F(D3D9StateTest, RenderStatesReachGL) {
    const StateCase cases[] = {
        {"depth function", [](auto& t, auto*) { t.rs(D3DRS_ZFUNC, D3DCMP_GREATER); },
         [](const GLRead& g) { EXPECT_EQ(g.integer(GL_DEPTH_FUNC), GL_GREATER); }},
        {"alpha blending",
         [](auto& t, auto*) {
             t.rs(D3DRS_ALPHABLENDENABLE, 1);
             t.rs(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
             t.rs(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
         },
         [](const GLRead& g) {
             EXPECT_TRUE(g.on(GL_BLEND));
             EXPECT_EQ(g.integer(GL_BLEND_SRC_RGB), GL_SRC_ALPHA);
             EXPECT_EQ(g.integer(GL_BLEND_DST_RGB), GL_ONE_MINUS_SRC_ALPHA);
         }},
        {"both inverse source alpha sets the destination too",
         [](auto& t, auto*) {
             // The destination is first set to ZERO, so the GL_SRC_ALPHA found below can come only
             // from the special source factor overriding it, not from a destination set earlier.
             t.rs(D3DRS_DESTBLEND, D3DBLEND_ZERO);
             t.rs(D3DRS_SRCBLEND, D3DBLEND_BOTHINVSRCALPHA);
         },
         [](const GLRead& g) {
             EXPECT_EQ(g.integer(GL_BLEND_SRC_RGB), GL_ONE_MINUS_SRC_ALPHA);
             EXPECT_EQ(g.integer(GL_BLEND_DST_RGB), GL_SRC_ALPHA);
         }},
        {"cull clockwise keeps clockwise as the front (counter-clockwise in GL's turned y)",
         [](auto& t, auto*) { t.rs(D3DRS_CULLMODE, D3DCULL_CW); },
         [](const GLRead& g) {
             // The device's projection turns y over, so a triangle that runs clockwise on the
             // screen is counter-clockwise to GL. With GL_CCW as the front, the front faces are
             // the clockwise ones, and culling clockwise means culling GL_FRONT.
             EXPECT_TRUE(g.on(GL_CULL_FACE));
             EXPECT_EQ(g.integer(GL_CULL_FACE_MODE), GL_FRONT);
             EXPECT_EQ(g.integer(GL_FRONT_FACE), GL_CCW);
         }},
        {"cull none", [](auto& t, auto*) { t.rs(D3DRS_CULLMODE, D3DCULL_NONE); },
         [](const GLRead& g) { EXPECT_FALSE(g.on(GL_CULL_FACE)); }},
        {"linear table fog",
         [](auto& t, auto*) {
             t.rs(D3DRS_FOGENABLE, 1);
             t.rs(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
             // Start and end are float states, passed as bit patterns. A plain 10 would be read as
             // a tiny denormal number.
             t.rs(D3DRS_FOGSTART, bits(10.0f));
             t.rs(D3DRS_FOGEND, bits(100.0f));
             t.rs(D3DRS_FOGCOLOR, 0xFF336699u);
         },
         [](const GLRead& g) {
             EXPECT_TRUE(g.on(GL_FOG));
             EXPECT_EQ(g.integer(GL_FOG_MODE), GL_LINEAR);
             EXPECT_EQ(g.floats(GL_FOG_START, 1)[0], 10.0f);
             EXPECT_EQ(g.floats(GL_FOG_END, 1)[0], 100.0f);
             const auto colour = g.floats(GL_FOG_COLOR, 4);
             // The colour is packed as 0xAARRGGBB: red 0x33 is 51 / 255 = 0.2 and blue 0x99 is 153
             // / 255 = 0.6. Their difference would expose swapped channels.
             EXPECT_NEAR(colour[0], 0x33 / 255.0f, 1e-6);
             EXPECT_NEAR(colour[2], 0x99 / 255.0f, 1e-6);
         }},
        {"vertex fog mode when the table has none",
         [](auto& t, auto*) {
             // FOGENABLE is still 1 from the linear case. With the table mode at NONE the vertex
             // mode decides. The next case then clears that one as well and expects the fog off
             // although FOGENABLE never changed.
             t.rs(D3DRS_FOGTABLEMODE, D3DFOG_NONE);
             t.rs(D3DRS_FOGVERTEXMODE, D3DFOG_EXP2);
         },
         [](const GLRead& g) {
             EXPECT_TRUE(g.on(GL_FOG));
             EXPECT_EQ(g.integer(GL_FOG_MODE), GL_EXP2);
         }},
        {"fog without any mode is off", [](auto& t, auto*) { t.rs(D3DRS_FOGVERTEXMODE, D3DFOG_NONE); },
         [](const GLRead& g) { EXPECT_FALSE(g.on(GL_FOG)); }},
        {"two-sided stencil: clockwise states on the front",
         [](auto& t, auto*) {
             // Front and back get different functions and operations, so a mix-up of the two sides
             // can't pass. The plain states belong to clockwise faces, which are GL's front here,
             // and the CCW_ states go to the back.
             t.rs(D3DRS_STENCILENABLE, 1);
             t.rs(D3DRS_TWOSIDEDSTENCILMODE, 1);
             t.rs(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
             t.rs(D3DRS_CCW_STENCILFUNC, D3DCMP_NEVER);
             t.rs(D3DRS_STENCILPASS, 7);      // increment, wrapping
             t.rs(D3DRS_CCW_STENCILPASS, 4);  // increment, saturating
             t.rs(D3DRS_STENCILREF, 5);
         },
         [](const GLRead& g) {
             EXPECT_TRUE(g.on(GL_STENCIL_TEST));
             EXPECT_EQ(g.integer(GL_STENCIL_FUNC), GL_EQUAL);
             EXPECT_EQ(g.integer(GL_STENCIL_BACK_FUNC), GL_NEVER);
             EXPECT_EQ(g.integer(GL_STENCIL_PASS_DEPTH_PASS), GL_INCR_WRAP);
             EXPECT_EQ(g.integer(GL_STENCIL_BACK_PASS_DEPTH_PASS), GL_INCR);
             EXPECT_EQ(g.integer(GL_STENCIL_REF), 5);
         }},
        {"alpha test",
         [](auto& t, auto*) {
             t.rs(D3DRS_ALPHATESTENABLE, 1);
             t.rs(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
             t.rs(D3DRS_ALPHAREF, 0x80);
         },
         [](const GLRead& g) {
             EXPECT_TRUE(g.on(GL_ALPHA_TEST));
             EXPECT_EQ(g.integer(GL_ALPHA_TEST_FUNC), GL_GREATER);
             // The reference is an 8-bit value that GL holds as a fraction: 0x80 is 128, and 128 /
             // 255 is about 0.502.
             EXPECT_NEAR(g.floats(GL_ALPHA_TEST_REF, 1)[0], 128.0f / 255.0f, 1e-6);
         }},
        {"lighting, ambient, specular and normals",
         [](auto& t, auto*) {
             t.rs(D3DRS_LIGHTING, 0);
             t.rs(D3DRS_AMBIENT, 0x00402010u);
             t.rs(D3DRS_SPECULARENABLE, 1);
             t.rs(D3DRS_NORMALIZENORMALS, 1);
         },
         [](const GLRead& g) {
             EXPECT_FALSE(g.on(GL_LIGHTING));
             // Red sits in bits 16 to 23 of the colour: 0x40 is 64, and 64 / 255 is about 0.251.
             EXPECT_NEAR(g.floats(GL_LIGHT_MODEL_AMBIENT, 4)[0], 0x40 / 255.0f, 1e-6);
             // With separate specular, GL adds the highlight after texturing, so the texture does
             // not darken it.
             EXPECT_EQ(g.integer(GL_LIGHT_MODEL_COLOR_CONTROL), GL_SEPARATE_SPECULAR_COLOR);
             EXPECT_TRUE(g.on(GL_NORMALIZE));
         }},
        {"vertex colour feeds the diffuse material by default", [](auto&, auto*) {},
         [](const GLRead& g) {
             // This case sets nothing. The lighting was turned off by the case before, and the
             // colour-material state is still expected to be kept up.
             EXPECT_TRUE(g.on(GL_COLOR_MATERIAL));
             EXPECT_EQ(g.integer(GL_COLOR_MATERIAL_PARAMETER), GL_DIFFUSE);
         }},
        {"vertex colour for ambient and diffuse",
         [](auto& t, auto*) { t.rs(D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_COLOR1); },
         [](const GLRead& g) { EXPECT_EQ(g.integer(GL_COLOR_MATERIAL_PARAMETER), GL_AMBIENT_AND_DIFFUSE); }},
        {"no vertex colour", [](auto& t, auto*) { t.rs(D3DRS_COLORVERTEX, 0); },
         [](const GLRead& g) { EXPECT_FALSE(g.on(GL_COLOR_MATERIAL)); }},
        {"clip planes enabled by mask", [](auto& t, auto*) { t.rs(D3DRS_CLIPPLANEENABLE, 0b100001); },
         [](const GLRead& g) {
             // Bit n of the mask switches plane n: 0b100001 has bits 0 and 5 set, so planes 0 and
             // 5 are on, and plane 1 stands for the ones left off.
             EXPECT_TRUE(g.on(GL_CLIP_PLANE0));
             EXPECT_FALSE(g.on(GL_CLIP_PLANE1));
             EXPECT_TRUE(g.on(GL_CLIP_PLANE5));
         }},
        {"write masks and depth bias",
         [](auto& t, auto*) {
             // Red is bit 0, green bit 1, blue bit 2 and alpha bit 3, so 0b0101 writes red and
             // blue only.
             t.rs(D3DRS_COLORWRITEENABLE, 0b0101);
             t.rs(D3DRS_ZWRITEENABLE, 0);
             t.rs(D3DRS_SLOPESCALEDEPTHBIAS, bits(-2.0f));
         },
         [](const GLRead& g) {
             // GL writes four values for this name, which would overrun the single one in
             // integer(), so the function is called directly with an array.
             GLint mask[4] = {};
             g.getIntegerv(GL_COLOR_WRITEMASK, mask);
             EXPECT_EQ(mask[0], GL_TRUE);
             EXPECT_EQ(mask[1], GL_FALSE);
             EXPECT_EQ(mask[2], GL_TRUE);
             EXPECT_EQ(mask[3], GL_FALSE);
             EXPECT_EQ(g.integer(GL_DEPTH_WRITEMASK), GL_FALSE);
             EXPECT_TRUE(g.on(GL_POLYGON_OFFSET_FILL));
             EXPECT_EQ(g.floats(GL_POLYGON_OFFSET_FACTOR, 1)[0], -2.0f);
         }},
    };
    // Set and check take turns, so each check sees the state right after its own case. The trace
    // adds the case's name to failures, also to those raised inside the lambdas.
    for (const StateCase& test : cases) {
        SCOPED_TRACE(test.name);
        test.set(*this, device);
        test.check(gl);
    }
}

TEST_F(D3D9StateTest, TransformsLightsMaterialAndClipPlanesReachGL) {
    // World then view; GL keeps their product as its model-view matrix.
    const D3DMATRIX world = translation(1.0f, 2.0f, 3.0f);
    // A scale in the view makes the order of the product visible. World first gives (1, 2, 3) * 2
    // = (2, 4, 6) as the translation; view first would leave it at (1, 2, 3).
    const D3DMATRIX view = scaling(2.0f);
    ASSERT_EQ(device->SetTransform(D3DTS_WORLD, &world), D3D_OK);
    ASSERT_EQ(device->SetTransform(D3DTS_VIEW, &view), D3D_OK);
    auto modelView = gl.floats(GL_MODELVIEW_MATRIX, 16);
    EXPECT_EQ(modelView[0], 2.0f);
    EXPECT_EQ(modelView[12], 2.0f);
    EXPECT_EQ(modelView[13], 4.0f);
    EXPECT_EQ(modelView[14], 6.0f);
    // Depth 0..1 becomes GL's -1..1.
    const D3DMATRIX identity = scaling(1.0f);
    ASSERT_EQ(device->SetTransform(D3DTS_PROJECTION, &identity), D3D_OK);
    const auto projection = gl.floats(GL_PROJECTION_MATRIX, 16);
    // Together these are z' = 2z - 1: depth 0 lands on -1, 0.5 on 0 and 1 on 1.
    EXPECT_EQ(projection[10], 2.0f);
    EXPECT_EQ(projection[14], -1.0f);
    // y turned over, the back buffer's top row last through the clip
    // origin; half a pixel of the 32 x 32 viewport right and down.
    EXPECT_EQ(projection[5], -1.0f);
    EXPECT_EQ(gl.integer(GL_CLIP_ORIGIN), GL_UPPER_LEFT);
    // The viewport's 32 pixels span 2 clip units, so a pixel is 2/32 and half a pixel 1/32. The y
    // shift is positive as well, because after the turn a larger y lies further down.
    EXPECT_EQ(projection[12], 1.0f / 32.0f);
    EXPECT_EQ(projection[13], 1.0f / 32.0f);

    // Lights sit in world space: GL holds them in eye space under the view.
    const D3DMATRIX shifted = translation(10.0f, 0.0f, 0.0f);
    // The view changes before the lights are given, so their eye-space values must use the new
    // one. The world transform stays at (1, 2, 3) to show that it has no say in where a light is.
    ASSERT_EQ(device->SetTransform(D3DTS_VIEW, &shifted), D3D_OK);
    D3DLIGHT9 point{};
    point.Type = D3DLIGHT_POINT;
    point.Diffuse = {0.5f, 0.25f, 1.0f, 1.0f};
    point.Position = {1.0f, 2.0f, 3.0f};
    point.Attenuation1 = 0.5f;
    ASSERT_EQ(device->SetLight(2, &point), D3D_OK);
    // Only light 2 is switched on. Light 3 is given but must stay off, as checked below.
    ASSERT_EQ(device->LightEnable(2, 1), D3D_OK);
    // The spot starts as a copy of the point light, so it shares position, colour and attenuation
    // and differs only in its cone.
    D3DLIGHT9 spot = point;
    spot.Type = D3DLIGHT_SPOT;
    spot.Direction = {0.0f, 0.0f, 1.0f};
    // Phi is the full angle of the outer cone in radians, while GL's cutoff is half the angle in
    // degrees: pi / 2 is 90 degrees, which gives a cutoff of 45.
    spot.Phi = 3.14159265f / 2.0f;
    spot.Falloff = 3.0f;
    ASSERT_EQ(device->SetLight(3, &spot), D3D_OK);
    D3DLIGHT9 sun{};
    sun.Type = D3DLIGHT_DIRECTIONAL;
    sun.Direction = {0.0f, -1.0f, 0.0f};
    ASSERT_EQ(device->SetLight(4, &sun), D3D_OK);
    // Reused for the light and material reads. Position and colours fill all four values, while
    // attenuation, cutoff, exponent and shininess write only the first.
    float value[4] = {};
    gl.getLightfv(GL_LIGHT2, GL_POSITION, value);
    // World x 1 plus the view's shift of 10. Had the world transform been applied as well, x would
    // be 12 and y would be 4.
    EXPECT_EQ(value[0], 11.0f);
    EXPECT_EQ(value[1], 2.0f);
    EXPECT_EQ(value[3], 1.0f);
    gl.getLightfv(GL_LIGHT2, GL_DIFFUSE, value);
    EXPECT_EQ(value[1], 0.25f);
    gl.getLightfv(GL_LIGHT2, GL_LINEAR_ATTENUATION, value);
    EXPECT_EQ(value[0], 0.5f);
    gl.getLightfv(GL_LIGHT2, GL_SPOT_CUTOFF, value);
    // 180 degrees is GL's value for a light without a cone, shining in all directions.
    EXPECT_EQ(value[0], 180.0f);
    EXPECT_TRUE(gl.on(GL_LIGHT2));
    EXPECT_FALSE(gl.on(GL_LIGHT3));
    gl.getLightfv(GL_LIGHT3, GL_SPOT_CUTOFF, value);
    EXPECT_NEAR(value[0], 45.0f, 1e-4);
    gl.getLightfv(GL_LIGHT3, GL_SPOT_EXPONENT, value);
    EXPECT_EQ(value[0], 3.0f);
    gl.getLightfv(GL_LIGHT4, GL_POSITION, value);  // towards the light
    // The device's light shines along (0, -1, 0). GL wants the direction from the scene to the
    // light, so the sign turns. The w of 0 marks a directional light, which the view's translation
    // doesn't move.
    EXPECT_EQ(value[1], 1.0f);
    EXPECT_EQ(value[3], 0.0f);

    // A world plane x = 5 is x = 15 in eye space under the shifted view.
    const float plane[4] = {1.0f, 0.0f, 0.0f, -5.0f};
    // The plane is x - 5 = 0 in world space. Under the view, eye x = world x + 10, so the same
    // plane is x - 15 = 0 and the last coefficient goes from -5 to -15.
    ASSERT_EQ(device->SetClipPlane(0, plane), D3D_OK);
    GLdouble eyePlane[4] = {};
    gl.getClipPlane(GL_CLIP_PLANE0, eyePlane);
    EXPECT_NEAR(eyePlane[0], 1.0, 1e-6);
    EXPECT_NEAR(eyePlane[3], -15.0, 1e-5);
    // Giving the lights and planes left the model-view matrix at world x view.
    modelView = gl.floats(GL_MODELVIEW_MATRIX, 16);
    // World 1 plus view 10. The view alone, left behind by the lights or planes, would give 10.
    EXPECT_EQ(modelView[12], 11.0f);

    // The material's specular colour counts only with specular enabled.
    D3DMATERIAL9 material{};
    material.Diffuse = {0.5f, 0.5f, 0.5f, 1.0f};
    material.Specular = {1.0f, 0.75f, 0.5f, 1.0f};
    material.Emissive = {0.25f, 0.0f, 0.0f, 1.0f};
    material.Power = 20.0f;
    ASSERT_EQ(device->SetMaterial(&material), D3D_OK);
    gl.getMaterialfv(GL_FRONT, GL_SPECULAR, value);
    EXPECT_EQ(value[0], 0.0f);
    // Emission is read from the back face and the other values from the front, so between them the
    // checks cover both sides of the material.
    gl.getMaterialfv(GL_BACK, GL_EMISSION, value);
    EXPECT_EQ(value[0], 0.25f);
    gl.getMaterialfv(GL_FRONT, GL_SHININESS, value);
    EXPECT_EQ(value[0], 20.0f);
    // Only the render state changes here and SetMaterial isn't called again. The device has to
    // remember the specular colour it held back and send it now.
    rs(D3DRS_SPECULARENABLE, 1);
    gl.getMaterialfv(GL_FRONT, GL_SPECULAR, value);
    EXPECT_EQ(value[1], 0.75f);
}

// The cases share one device and mostly use a stage each, so the settings don't overlap. Checks
// that select another unit must go back to unit 0, because later checks read the active unit
// without selecting it.
TEST_F(D3D9StateTest, TextureStagesAndSamplersReachGL) {
    const StateCase cases[] = {
        {"modulate 2x of texture and diffuse",
         [](auto& t, auto*) {
             t.tss(0, D3DTSS_COLOROP, D3DTOP_MODULATE2X);
             t.tss(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
             // The complement flag isn't a source of its own: the source stays the diffuse colour
             // and the flag turns its operand into one minus the colour.
             t.tss(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE | D3DTA_COMPLEMENT);
         },
         [](const GLRead& g) {
             EXPECT_EQ(g.env(0, GL_TEXTURE_ENV_MODE), GL_COMBINE);
             EXPECT_EQ(g.env(0, GL_COMBINE_RGB), GL_MODULATE);
             EXPECT_EQ(g.env(0, GL_SOURCE0_RGB), GL_TEXTURE);
             EXPECT_EQ(g.env(0, GL_SOURCE1_RGB), GL_PRIMARY_COLOR);
             EXPECT_EQ(g.env(0, GL_OPERAND1_RGB), GL_ONE_MINUS_SRC_COLOR);
             EXPECT_EQ(g.env(0, GL_RGB_SCALE), 2);
         }},
        {"lerp uses the first argument as the weight",
         [](auto& t, auto*) {
             // Direct3D's lerp is arg1 * arg0 + arg2 * (1 - arg0), and GL's interpolate is source0
             // * source2 + source1 * (1 - source2). So argument 1 goes to source 0, argument 2 to
             // source 1, and the weight, argument 0, to source 2. Replicated alpha becomes the
             // GL_SRC_ALPHA operand.
             t.tss(1, D3DTSS_COLOROP, D3DTOP_LERP);
             t.tss(1, D3DTSS_COLORARG0, D3DTA_TFACTOR | D3DTA_ALPHAREPLICATE);
             t.tss(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
             t.tss(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
         },
         [](const GLRead& g) {
             EXPECT_EQ(g.env(1, GL_COMBINE_RGB), GL_INTERPOLATE);
             EXPECT_EQ(g.env(1, GL_SOURCE0_RGB), GL_TEXTURE);
             EXPECT_EQ(g.env(1, GL_SOURCE1_RGB), GL_PREVIOUS);
             EXPECT_EQ(g.env(1, GL_SOURCE2_RGB), GL_CONSTANT);
             EXPECT_EQ(g.env(1, GL_OPERAND2_RGB), GL_SRC_ALPHA);
         }},
        {"blend by texture alpha and alpha select",
         [](auto& t, auto*) {
             t.tss(2, D3DTSS_COLOROP, D3DTOP_BLENDTEXTUREALPHA);
             // Selecting an argument becomes GL_REPLACE, which reads only source 0, so argument 2
             // has to move there.
             t.tss(2, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
             t.tss(2, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
         },
         [](const GLRead& g) {
             EXPECT_EQ(g.env(2, GL_COMBINE_RGB), GL_INTERPOLATE);
             EXPECT_EQ(g.env(2, GL_SOURCE2_RGB), GL_TEXTURE);
             EXPECT_EQ(g.env(2, GL_OPERAND2_RGB), GL_SRC_ALPHA);
             EXPECT_EQ(g.env(2, GL_COMBINE_ALPHA), GL_REPLACE);
             EXPECT_EQ(g.env(2, GL_SOURCE0_ALPHA), GL_CONSTANT);
         }},
        {"the texture factor is every stage's constant",
         [](auto& t, auto*) { t.rs(D3DRS_TEXTUREFACTOR, 0x80FF0000u); },
         [](const GLRead& g) {
             // Unit 5 has had no stage state set by these cases, so it shows that the factor
             // reaches idle units too. In 0x80FF0000 the alpha is 0x80 and the red 0xFF, hence 128
             // / 255 and 1.0.
             for (uint32_t unit : {0u, 5u}) {
                 g.activeTexture(GL_TEXTURE0 + unit);
                 float colour[4] = {};
                 g.getTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, colour);
                 EXPECT_EQ(colour[0], 1.0f);
                 EXPECT_NEAR(colour[3], 128.0f / 255.0f, 1e-6);
             }
             g.activeTexture(GL_TEXTURE0);
         }},
        {"sphere map and reflection vector generate coordinates",
         [](auto& t, auto*) {
             t.tss(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_SPHEREMAP);
             // The generator sits in the high bits and a coordinate set index in the low ones, so
             // the two are combined with or.
             t.tss(1, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR | 1);
         },
         [](const GLRead& g) {
             GLint mode = 0;
             // Read on unit 0. A sphere map generates only S and T, so R must be off there, while
             // the reflection vector on unit 1 also needs R.
             EXPECT_TRUE(g.on(GL_TEXTURE_GEN_S));
             EXPECT_FALSE(g.on(GL_TEXTURE_GEN_R));
             g.getTexGeniv(GL_T, GL_TEXTURE_GEN_MODE, &mode);
             EXPECT_EQ(mode, GL_SPHERE_MAP);
             g.activeTexture(GL_TEXTURE1);
             EXPECT_TRUE(g.on(GL_TEXTURE_GEN_R));
             g.getTexGeniv(GL_R, GL_TEXTURE_GEN_MODE, &mode);
             EXPECT_EQ(mode, GL_REFLECTION_MAP);
             g.activeTexture(GL_TEXTURE0);
         }},
        {"pass-through stops generating", [](auto& t, auto*) { t.tss(0, D3DTSS_TEXCOORDINDEX, 0); },
         [](const GLRead& g) { EXPECT_FALSE(g.on(GL_TEXTURE_GEN_S)); }},
        {"the texture matrix counts only with a coordinate count",
         [](auto& t, IDirect3DDevice9* d) {
             D3DMATRIX m = translation(0.5f, 0.25f, 0.0f);
             m.m[0][3] = 3.0f;  // a divisor that only a projected count may use
             // Stage 3 gets a matrix but no transform flags, so GL must keep the identity there
             // and element 12 must stay 0.
             ASSERT_EQ(d->SetTransform(D3DTS_TEXTURE0 + 3, &m), D3D_OK);
             t.tss(4, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
             ASSERT_EQ(d->SetTransform(D3DTS_TEXTURE0 + 4, &m), D3D_OK);
             t.tss(5, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT3 | D3DTTFF_PROJECTED);
             // Changed after stages 3 and 4 were given their matrix, so only stage 5 sees it. With
             // three projected coordinates the third result is the divisor, and GL divides by the
             // fourth. The 7 at memory index 2 must therefore turn up at index 3, in place of the
             // 3 put there before.
             m.m[0][2] = 7.0f;
             ASSERT_EQ(d->SetTransform(D3DTS_TEXTURE0 + 5, &m), D3D_OK);
         },
         [](const GLRead& g) {
             g.activeTexture(GL_TEXTURE3);
             EXPECT_EQ(g.floats(GL_TEXTURE_MATRIX, 16)[12], 0.0f);
             g.activeTexture(GL_TEXTURE4);
             auto m = g.floats(GL_TEXTURE_MATRIX, 16);
             EXPECT_EQ(m[12], 0.5f);
             EXPECT_EQ(m[3], 0.0f);  // the divisor stays the input's w
             EXPECT_EQ(m[15], 1.0f);
             g.activeTexture(GL_TEXTURE5);
             m = g.floats(GL_TEXTURE_MATRIX, 16);
             EXPECT_EQ(m[3], 7.0f);  // projected: divided by the third result
             g.activeTexture(GL_TEXTURE0);
         }},
    };
    for (const StateCase& test : cases) {
        SCOPED_TRACE(test.name);
        test.set(*this, device);
        test.check(gl);
    }

    // Samplers: one GL sampler object per stage carries the states.
    ASSERT_EQ(device->SetSamplerState(1, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP), D3D_OK);
    ASSERT_EQ(device->SetSamplerState(1, D3DSAMP_ADDRESSV, D3DTADDRESS_MIRROR), D3D_OK);
    ASSERT_EQ(device->SetSamplerState(1, D3DSAMP_MINFILTER, D3DTEXF_LINEAR), D3D_OK);
    ASSERT_EQ(device->SetSamplerState(1, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR), D3D_OK);
    ASSERT_EQ(device->SetSamplerState(1, D3DSAMP_MIPFILTER, D3DTEXF_NONE), D3D_OK);
    ASSERT_EQ(device->SetSamplerState(2, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR), D3D_OK);
    gl.activeTexture(GL_TEXTURE1);
    // The sampler binding belongs to the active unit, so each unit is selected before its object's
    // name is read.
    const GLuint one = GLuint(gl.integer(GL_SAMPLER_BINDING));
    gl.activeTexture(GL_TEXTURE2);
    const GLuint two = GLuint(gl.integer(GL_SAMPLER_BINDING));
    gl.activeTexture(GL_TEXTURE0);
    ASSERT_NE(one, 0u);
    // Separate objects keep the filters of stage 2 from overwriting those of stage 1.
    ASSERT_NE(two, one);
    GLint value = 0;
    gl.getSamplerParameteriv(one, GL_TEXTURE_WRAP_S, &value);
    EXPECT_EQ(value, GL_CLAMP_TO_EDGE);
    gl.getSamplerParameteriv(one, GL_TEXTURE_WRAP_T, &value);
    EXPECT_EQ(value, GL_MIRRORED_REPEAT);
    gl.getSamplerParameteriv(one, GL_TEXTURE_MIN_FILTER, &value);
    // GL packs the minifying and the mip filter into one value. With the mip filter at NONE the
    // result has no mipmap part.
    EXPECT_EQ(value, GL_LINEAR);
    gl.getSamplerParameteriv(one, GL_TEXTURE_MAG_FILTER, &value);
    EXPECT_EQ(value, GL_LINEAR);
    gl.getSamplerParameteriv(two, GL_TEXTURE_MIN_FILTER, &value);
    // Stage 2 was given only a mip filter. Its minifying filter is still the default point filter,
    // so the combined value is nearest within a level and linear between levels.
    EXPECT_EQ(value, GL_NEAREST_MIPMAP_LINEAR);
}

// Each state is first moved away from its default, so a Reset that restored only the device's own
// copy and not GL's would be caught.
TEST_F(D3D9StateTest, ResetPutsTheGLStateBackToTheDefaults) {
    rs(D3DRS_ZFUNC, D3DCMP_NEVER);
    rs(D3DRS_FOGENABLE, 1);
    rs(D3DRS_FOGTABLEMODE, D3DFOG_EXP);
    tss(0, D3DTSS_COLOROP, D3DTOP_ADD);
    const D3DMATRIX world = translation(4.0f, 0.0f, 0.0f);
    ASSERT_EQ(device->SetTransform(D3DTS_WORLD, &world), D3D_OK);
    ASSERT_EQ(device->LightEnable(0, 1), D3D_OK);
    ASSERT_EQ(device->Reset(&params), D3D_OK);
    EXPECT_EQ(gl.integer(GL_DEPTH_FUNC), GL_LEQUAL);
    EXPECT_FALSE(gl.on(GL_FOG));
    EXPECT_FALSE(gl.on(GL_LIGHT0));
    EXPECT_EQ(gl.env(0, GL_COMBINE_RGB), GL_MODULATE);
    EXPECT_EQ(gl.floats(GL_MODELVIEW_MATRIX, 16)[12], 0.0f);
    EXPECT_TRUE(gl.on(GL_CULL_FACE));  // D3DCULL_CCW
    EXPECT_EQ(gl.integer(GL_CULL_FACE_MODE), GL_BACK);
}

TEST_F(D3D9StateTest, WindingsAndDepthOnRealPixels) {
    // Clip-space triangles: the first runs clockwise on screen (top-left,
    // top-right, bottom-left), the second counter-clockwise.
    const float clockwise[3][2] = {{-1.0f, 1.0f}, {1.0f, 1.0f}, {-1.0f, -1.0f}};
    // The same three corners in the opposite order, so both triangles cover the same pixels and
    // only the winding differs.
    const float counterClockwise[3][2] = {{-1.0f, 1.0f}, {-1.0f, -1.0f}, {1.0f, 1.0f}};
    rs(D3DRS_LIGHTING, 0);
    struct Case {
        uint32_t cull;
        // Points at the first corner, since an array decays to that. The drawing call below casts
        // it back to the whole 3 x 2 array, which is valid because it only ever points at one of
        // the two arrays above.
        const float (*triangle)[2];
        bool drawn;
    };
    const Case cases[] = {
        {D3DCULL_CCW, clockwise, true},
        {D3DCULL_CCW, counterClockwise, false},
        {D3DCULL_CW, clockwise, false},
        {D3DCULL_CW, counterClockwise, true},
        {D3DCULL_NONE, counterClockwise, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::Message() << "cull " << test.cull << (test.triangle == clockwise ? " cw" : " ccw"));
        // Without clearing the colour, a culled triangle would leave the white of the case before
        // it, and the check for black would fail.
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0), D3D_OK);
        rs(D3DRS_CULLMODE, test.cull);
        triangle(*reinterpret_cast<const float(*)[3][2]>(test.triangle));
        // The top-left corner lies inside both triangles.
        EXPECT_EQ(pixel(1, 1), test.drawn ? 0xFFFFFFu : 0u);
        // The triangles fill the upper left half of the target. Pixel (30, 30) lies beyond the
        // diagonal and stays black in every case.
        EXPECT_EQ(pixel(30, 30), 0u);
    }

    // Depth 0..1: a triangle at 0.7 loses against depth cleared to 0.6 and
    // wins against 0.8.
    rs(D3DRS_CULLMODE, D3DCULL_NONE);
    // The default depth test is less-or-equal: 0.7 <= 0.6 fails and 0.7 <= 0.8 passes. The depth
    // survives the trip through GL: 0.7 becomes 2 * 0.7 - 1 = 0.4 in clip space and (0.4 + 1) / 2
    // = 0.7 again in the depth buffer.
    for (const auto& [cleared, drawn] : {std::pair{0.6f, false}, std::pair{0.8f, true}}) {
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, cleared, 0), D3D_OK);
        triangle(clockwise, 0.7f);
        EXPECT_EQ(pixel(1, 1), drawn ? 0xFFFFFFu : 0u) << cleared;
    }
}

}  // namespace

namespace {

// Without sampler objects or the three-argument combiner the states are
// kept and the nearest GL state is used.
class D3D9StateFallbackTest : public D3D9StateTest {
protected:
    void SetUp() override {
        // Set before the base SetUp, so the extensions are already hidden when the device is
        // created.
        setExtensionTrimForTesting({"GL_ARB_sampler_objects", "GL_ATI_texture_env_combine3", "GL_ARB_clip_control"});
        D3D9StateTest::SetUp();
    }
    void TearDown() override {
        D3D9StateTest::TearDown();
        // The list isn't part of the fixture, so it is emptied again to keep it from reaching
        // later tests. This waits until the device is gone.
        setExtensionTrimForTesting({});
    }
};

TEST_F(D3D9StateFallbackTest, StatesWithoutTheirExtensionAreKeptAndApproximated) {
    ASSERT_EQ(device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP), D3D_OK);
    uint32_t value = 0;
    ASSERT_EQ(device->GetSamplerState(0, D3DSAMP_ADDRESSU, &value), D3D_OK);
    EXPECT_EQ(value, D3DTADDRESS_CLAMP);
    // The device remembers the state, as read back above, while no sampler object is bound in GL.
    EXPECT_EQ(gl.integer(GL_SAMPLER_BINDING), 0);
    tss(0, D3DTSS_COLOROP, D3DTOP_MULTIPLYADD);
    // Without the three-argument combiner the multiplication is dropped and a plain addition
    // stands in.
    EXPECT_EQ(gl.env(0, GL_COMBINE_RGB), GL_ADD);
    // Without a choice of clip origin the back buffer keeps y as it is, and
    // windings with it.
    rs(D3DRS_CULLMODE, D3DCULL_CW);
    // The opposite of the main fixture, which expects GL_CCW for the same cull mode: y isn't
    // turned over here, so clockwise on the device is clockwise in GL.
    EXPECT_EQ(gl.integer(GL_FRONT_FACE), GL_CW);
    EXPECT_EQ(gl.integer(GL_CLIP_ORIGIN), GL_LOWER_LEFT);
    EXPECT_EQ(gl.floats(GL_PROJECTION_MATRIX, 16)[5], 1.0f);
}

TEST_F(D3D9StateTest, MultiplyAddUsesTheThreeArgumentCombiner) {
    tss(0, D3DTSS_COLOROP, D3DTOP_MULTIPLYADD);
    tss(0, D3DTSS_COLORARG0, D3DTA_TFACTOR);
    tss(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    tss(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    // GL: source0 x source2 + source1.
    EXPECT_EQ(gl.env(0, GL_COMBINE_RGB), GL_MODULATE_ADD_ATI);
    // Direct3D computes arg0 + arg1 * arg2. The added term is source 1 in GL, so argument 0 goes
    // there, and the two factors, arguments 1 and 2, go to sources 0 and 2.
    EXPECT_EQ(gl.env(0, GL_SOURCE0_RGB), GL_TEXTURE);
    EXPECT_EQ(gl.env(0, GL_SOURCE1_RGB), GL_CONSTANT);
    EXPECT_EQ(gl.env(0, GL_SOURCE2_RGB), GL_PRIMARY_COLOR);
}

TEST_F(D3D9StateTest, ADirectionalLightLightsTheFacesTurnedTowardsIt) {
    // The camera looks along +z; the light shines the same way, onto faces
    // whose normal points back at the camera.
    rs(D3DRS_CULLMODE, D3DCULL_NONE);
    // triangle() sets a white vertex colour. With vertex colours on, it would take the place of
    // the material's diffuse colour that this test looks for.
    rs(D3DRS_COLORVERTEX, 0);
    D3DMATERIAL9 material{};
    material.Diffuse = {0.5f, 0.25f, 1.0f, 1.0f};
    ASSERT_EQ(device->SetMaterial(&material), D3D_OK);
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    light.Direction = {0.0f, 0.0f, 1.0f};
    ASSERT_EQ(device->SetLight(0, &light), D3D_OK);
    ASSERT_EQ(device->LightEnable(0, 1), D3D_OK);
    const float clockwise[3][2] = {{-1.0f, 1.0f}, {1.0f, 1.0f}, {-1.0f, -1.0f}};
    // The brightness is the normal's dot product with the direction to the light, (0, 0, -1). A
    // normal z of -1 gives 1 and the full diffuse colour: 0.5, 0.25 and 1 times 255 are 127.5,
    // 63.75 and 255, close to 0x80, 0x40 and 0xFF. A normal z of +1 gives -1, which is clamped to
    // 0, so black.
    for (const auto& [normalZ, expected] : {std::pair{-1.0f, 0x8040FFu}, std::pair{1.0f, 0x000000u}}) {
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0), D3D_OK);
        // The current normal stays in GL until it is set again. triangle() gives none of its own,
        // so this one applies to all three corners.
        gl.normal3f(0.0f, 0.0f, normalZ);
        triangle(clockwise);
        const uint32_t lit = pixel(1, 1);
        // One step of rounding either way per channel.
        for (int shift : {0, 8, 16}) {
            EXPECT_NEAR(double((lit >> shift) & 0xFF), double((expected >> shift) & 0xFF), 1.0) << normalZ;
        }
    }
}

TEST_F(D3D9StateTest, PixelCentresSitOnWholeScreenCoordinates) {
    // A rectangle from the top-left corner to the screen point (4.5, 2.5):
    // the pixels whose centres (x, y) lie inside are columns 0..4, rows 0..2.
    rs(D3DRS_CULLMODE, D3DCULL_NONE);
    rs(D3DRS_LIGHTING, 0);
    // For 32 pixels these are -1 + 9/32 = -0.71875 and 1 - 5/32 = 0.84375. The device's half-pixel
    // shift moves the edges from 4.5 and 2.5 to 5 and 3 in GL's window, where pixel centres lie at
    // halves: column 4 at 4.5 is inside and column 5 at 5.5 is outside.
    const float right = -1.0f + 2.0f * 4.5f / 32.0f, bottom = 1.0f - 2.0f * 2.5f / 32.0f;
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0), D3D_OK);
    triangle({{-1.0f, 1.0f}, {right, 1.0f}, {-1.0f, bottom}});
    // The second half of the rectangle. Pixel (4, 2) lies in this triangle, near the bottom right
    // corner.
    triangle({{right, 1.0f}, {right, bottom}, {-1.0f, bottom}});
    EXPECT_EQ(pixel(4, 2), 0xFFFFFFu);
    EXPECT_EQ(pixel(5, 2), 0u);
    EXPECT_EQ(pixel(4, 3), 0u);
    // The same in a viewport of its own: the shift follows its size.
    D3DVIEWPORT9 half{0, 0, 16, 16, 0.0f, 1.0f};
    ASSERT_EQ(device->SetViewport(&half), D3D_OK);
    // Only the colour is cleared. The depth here still holds 0.5 from the first rectangle, and the
    // new one at the same depth passes because the default test accepts equal values.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0), D3D_OK);
    // The same screen point for a 16-pixel viewport: -1 + 9/16 = -0.4375 and 1 - 5/16 = 0.6875. A
    // shift still sized for 32 pixels would move the edges by only a quarter of a pixel.
    const float right16 = -1.0f + 2.0f * 4.5f / 16.0f, bottom16 = 1.0f - 2.0f * 2.5f / 16.0f;
    triangle({{-1.0f, 1.0f}, {right16, 1.0f}, {-1.0f, bottom16}});
    triangle({{right16, 1.0f}, {right16, bottom16}, {-1.0f, bottom16}});
    EXPECT_EQ(pixel(4, 2), 0xFFFFFFu);
    EXPECT_EQ(pixel(5, 2), 0u);
    EXPECT_EQ(pixel(4, 3), 0u);
}

TEST_F(D3D9StateTest, LinearFogMixesTheFogColourByCameraDistance) {
    rs(D3DRS_CULLMODE, D3DCULL_NONE);
    rs(D3DRS_LIGHTING, 0);
    rs(D3DRS_FOGENABLE, 1);
    rs(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
    rs(D3DRS_FOGSTART, bits(0.0f));
    rs(D3DRS_FOGEND, bits(2.0f));
    rs(D3DRS_FOGCOLOR, 0xFFFF0000u);
    // A white triangle 0.5 in front of the camera: three quarters of its
    // own colour, a quarter of the fog's.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0), D3D_OK);
    // The share of the triangle's own colour is (end - distance) / (end - start) = (2 - 0.5) / 2 =
    // 0.75. Red is 255 in both colours and stays so; green and blue are 0 in the fog and fall to
    // 0.75 * 255, about 191.
    triangle({{-1.0f, 1.0f}, {1.0f, 1.0f}, {-1.0f, -1.0f}}, 0.5f);
    const uint32_t fogged = pixel(1, 1);
    EXPECT_EQ(fogged >> 16, 0xFFu);
    EXPECT_NEAR(double((fogged >> 8) & 0xFF), 191.0, 1.0);
    EXPECT_NEAR(double(fogged & 0xFF), 191.0, 1.0);
}

TEST_F(D3D9StateTest, AStageSamplesOnlyWithATextureAndUntilAStageIsDisabled) {
    // Texture targets are enabled per unit, so the unit is selected for the read, and unit 0 is
    // put back before returning.
    auto enabled = [&](uint32_t unit, GLenum target) {
        gl.activeTexture(GL_TEXTURE0 + unit);
        const bool on = gl.on(target);
        gl.activeTexture(GL_TEXTURE0);
        return on;
    };
    EXPECT_FALSE(enabled(0, GL_TEXTURE_2D));  // no texture yet
    // Tells the stage which kind of texture it has, without creating one. A target of 0, used at
    // the end of this test, takes it away again.
    setD3D9StageTextureForTesting(device, 0, GL_TEXTURE_2D);
    setD3D9StageTextureForTesting(device, 1, GL_TEXTURE_CUBE_MAP);
    EXPECT_TRUE(enabled(0, GL_TEXTURE_2D));
    EXPECT_FALSE(enabled(1, GL_TEXTURE_CUBE_MAP));  // stage 1 starts disabled
    tss(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
    EXPECT_TRUE(enabled(1, GL_TEXTURE_CUBE_MAP));
    // Only the target that matches the stage's texture may be on, not the 2D one beside the cube
    // map.
    EXPECT_FALSE(enabled(1, GL_TEXTURE_2D));
    // A disabled stage ends the cascade for the stages after it.
    tss(0, D3DTSS_COLOROP, D3DTOP_DISABLE);
    EXPECT_FALSE(enabled(0, GL_TEXTURE_2D));
    EXPECT_FALSE(enabled(1, GL_TEXTURE_CUBE_MAP));
    // Stage 1 kept its own operation and texture while stage 0 cut it off, so it comes back
    // without being set again.
    tss(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    EXPECT_TRUE(enabled(1, GL_TEXTURE_CUBE_MAP));
    setD3D9StageTextureForTesting(device, 1, 0);
    EXPECT_FALSE(enabled(1, GL_TEXTURE_CUBE_MAP));
}

}  // namespace
