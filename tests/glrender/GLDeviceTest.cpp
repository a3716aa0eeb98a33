// The OpenGL device on Mesa: every state setter read back from the context,
// clears that restore the write masks, lights, texture-coordinate
// generation and combiners; transforms and matrix stacks; draws through
// shader passes, index ranges, display lists and immediate mode, checked on
// the pixels they produce.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "GLDeviceTestSupport.h"
#include "glrender/device/DeviceCaps.h"
#include "glrender/device/RenderGL.h"
#include "glrender/device/VertexArray.h"
#include "glrender/texture/ITexture.h"
#include "glrender/gl/IGLDevice.h"
#include "glrender/gl/IGLShaderPass.h"
#include "glrender/gl/IGLTexture.h"
#include "glrender/material/IShader.h"
#include "glrender/window/GLExtensions.h"
#include "glrender/d3d9/GPUProgram2.h"
#include "support/TestSupport.h"
#include "vfs/KernelFiles.h"
#include "vfs/VFS.h"

using namespace vexel::glrender;
namespace math = vexel::math;

namespace {

using ferro::test::GLDeviceTest;
using ferro::test::kSize;

// ---- State ----

TEST_F(GLDeviceTest, SettersReachTheContext) {
    // Each case pairs a change made through the device with a check that mostly asks OpenGL
    // directly, so a setter that updates just the device's own copy fails. The cases share one
    // device and nothing is reset between them: a new case has to set every value its check reads,
    // or rely on what the earlier ones left.
    struct Case {
        const char* what;
        std::function<void()> set;
        std::function<bool()> check;
    };
    const std::vector<Case> cases = {
        {"cull front", [&] { device->SetCullMode(CULLMODE_FRONT, false); },
         [] { return enabled(GL_CULL_FACE) && integer(GL_CULL_FACE_MODE) == GL_FRONT; }},
        {"cull none", [&] { device->SetCullMode(CULLMODE_NONE, false); }, [] { return !enabled(GL_CULL_FACE); }},
        {"front face cw", [&] { device->SetFrontFace(0); }, [] { return integer(GL_FRONT_FACE) == GL_CW; }},
        {"flat shading", [&] { device->SetShadeMode(1, false); }, [] { return integer(GL_SHADE_MODEL) == GL_FLAT; }},
        {"fill line", [&] { device->SetFillMode(FILLMODE_LINE, false); },
         [] { return integer(GL_POLYGON_MODE) == GL_LINE; }},
        {"alpha func", [&] { device->SetAlphaFunc(COMPAREFUNC_GREATEREQUAL, 0.25f, false); },
         [] { return integer(GL_ALPHA_TEST_FUNC) == GL_GEQUAL && real(GL_ALPHA_TEST_REF) == 0.25f; }},
        {"colour write red and alpha", [&] { device->SetColorWriteEnable(1 | 8); },
         [&] {
             // OpenGL returns the colour mask as four booleans in the order red, green, blue,
             // alpha. The device packs the same mask into bits, red 1 and alpha 8, so its getter
             // must give 1 | 8 = 9.
             GLboolean c[4];
             glGetBooleanv(GL_COLOR_WRITEMASK, c);
             return c[0] && !c[1] && !c[2] && c[3] && device->GetColorWriteEnable() == 9u;
         }},
        {"colour write green and blue", [&] { device->SetColorWriteEnable(2 | 4); },
         [] {
             // This is the complement of the case before it: between them each of the four bits is
             // seen both on and off.
             GLboolean c[4];
             glGetBooleanv(GL_COLOR_WRITEMASK, c);
             return !c[0] && c[1] && c[2] && !c[3];
         }},
        {"z func", [&] { device->SetZFunc(COMPAREFUNC_NOTEQUAL, false); },
         [] { return integer(GL_DEPTH_FUNC) == GL_NOTEQUAL; }},
        {"stencil func", [&] { device->SetStencilFunc(COMPAREFUNC_EQUAL, 3, 0x0F, false); },
         [] {
             // One call sets three separate pieces of context state, the function, the reference
             // and the value mask, so all three are compared.
             return integer(GL_STENCIL_FUNC) == GL_EQUAL && integer(GL_STENCIL_REF) == 3 &&
                    integer(GL_STENCIL_VALUE_MASK) == 0x0F;
         }},
        {"stencil op", [&] { device->SetStencilOp(STENCILOP_INVERT, STENCILOP_INCR2, STENCILOP_INCR, false); },
         [] {
             // The arguments run stencil fail, depth fail, pass. Three different operations are
             // used so that two swapped arguments would show, and the two increment constants must
             // not end up as the same OpenGL operation.
             return integer(GL_STENCIL_FAIL) == GL_INVERT && integer(GL_STENCIL_PASS_DEPTH_FAIL) == GL_INCR &&
                    integer(GL_STENCIL_PASS_DEPTH_PASS) == 0x8507;
         }},
        {"blend func", [&] { device->SetBlendFunc(BLENDFUNC_INV_DSTCOLOR, BLENDFUNC_CONSTALPHA, false); },
         [] { return integer(GL_BLEND_SRC) == GL_ONE_MINUS_DST_COLOR && integer(GL_BLEND_DST) == 0x8003; }},
        {"blend op min", [&] { device->SetBlendOp(BLENDOP_MIN, false); },
         [] { return integer(0x8009 /* GL_BLEND_EQUATION */) == 0x8007; }},
        {"blend factor", [&] { device->SetBlendFactor(0.5f, 0.25f, 0, 1, false); },
         [] { return real(0x8005 /* GL_BLEND_COLOR */, 1) == 0.25f; }},
        {"color material emission", [&] { device->SetColorMaterial(2, false); },
         [] { return enabled(GL_COLOR_MATERIAL) && integer(GL_COLOR_MATERIAL_PARAMETER) == GL_EMISSION; }},
        {"color material off", [&] { device->SetColorMaterial(0, false); },
         [] { return !enabled(GL_COLOR_MATERIAL); }},
        {"fog mode exp2", [&] { device->SetFogMode(1, false); }, [] { return integer(GL_FOG_MODE) == GL_EXP2; }},
        {"fog start/end/density",
         [&] {
             device->SetFogStart(2, false);
             device->SetFogEnd(9, false);
             device->SetFogDensity(0.5f, false);
         },
         [] { return real(GL_FOG_START) == 2 && real(GL_FOG_END) == 9 && real(GL_FOG_DENSITY) == 0.5f; }},
        {"fog colour", [&] { device->SetFogColor(0.25f, 0.5f, 0.75f, 1, false); },
         [] { return real(GL_FOG_COLOR, 2) == 0.75f; }},
        {"polygon offset", [&] {
             // The offset amount and its switches are separate calls. The one enable call must
             // turn on the offset for filled polygons, lines and points alike, since OpenGL keeps
             // a switch for each.
             device->SetPolygonOffset(-2);
             device->EnablePolygonOffset(true);
         },
         [] {
             return real(GL_POLYGON_OFFSET_FACTOR) == -2 && enabled(GL_POLYGON_OFFSET_FILL) &&
                    enabled(GL_POLYGON_OFFSET_LINE) && enabled(GL_POLYGON_OFFSET_POINT);
         }},
        {"point size", [&] { device->SetPointSize(3, false); }, [] { return real(GL_POINT_SIZE) == 3; }},
        {"z bias", [&] { device->SetZBias(0.125f, false); }, [] { return real(GL_DEPTH_BIAS) == 0.125f; }},
        {"depth range", [&] { device->SetDepthRange(0.25f, 0.75f); },
         [] { return real(GL_DEPTH_RANGE, 1) == 0.75f; }},
        {"switches on",
         [&] {
             // Dithering and the depth test go off while the other five switches go on, so a
             // setter that ignores its argument and just enables would fail here.
             device->EnableDither(false);
             device->EnableSmooth(1, true);
             device->SetNormalizeNormals(true, false);
             device->SetAlphaTestEnable(true, false);
             device->SetAlphaBlendEnable(true, false);
             device->SetZTestEnable(false, false);
             device->SetStencilEnable(true, false);
         },
         [] {
             return !enabled(GL_DITHER) && enabled(GL_LINE_SMOOTH) && enabled(GL_NORMALIZE) && enabled(GL_ALPHA_TEST) &&
                    enabled(GL_BLEND) && !enabled(GL_DEPTH_TEST) && enabled(GL_STENCIL_TEST);
         }},
        {"masks",
         [&] {
             // The first four arguments are red, green, blue and alpha. Red and blue stay writable
             // while depth writes go off, and the stencil mask has bits set in both halves of the
             // byte, so a truncated mask would show.
             device->SetColorMask(true, false, true, false, false);
             device->SetZWriteEnable(false, false);
             device->SetStencilWriteMask(0x3C, false);
         },
         [] {
             GLboolean c[4];
             glGetBooleanv(GL_COLOR_WRITEMASK, c);
             GLboolean z = GL_TRUE;
             glGetBooleanv(GL_DEPTH_WRITEMASK, &z);
             return c[0] && !c[1] && c[2] && !c[3] && !z && integer(GL_STENCIL_WRITEMASK) == 0x3C;
         }},
        {"clip plane", [&] {
             // The plane is stored as four coefficients, here 1, 2, 3, 4, so b reads back as 2 and
             // d as 4. Asking about plane 99, which does not exist, must simply answer false.
             device->SetClipPlane(1, 1, 2, 3, 4);
             device->EnableClipPlane(1, true);
         },
         [&] {
             float a, b, c, d;
             return device->GetClipPlane(1, a, b, c, d) && b == 2 && d == 4 && device->IsClipPlaneEnabled(1) &&
                    !device->IsClipPlaneEnabled(99);
         }},
        {"texture const", [&] { device->SetTextureConst(0.5f, 0.25f, 1, 0.75f, false); },
         [] {
             GLfloat c[4];
             glGetTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, c);
             return c[1] == 0.25f && c[3] == 0.75f;
         }},
        {"global colour", [&] { device->SetGlobalColor(2.0f, 0.5f, -1.0f, 1.0f); },
         [&] {
             // The colour is clamped to 0..1 and then kept as bytes, so the getter does not return
             // what was set. Red 2.0 becomes 1.0 and blue -1.0 becomes 0. Green 0.5 * 255 = 127.5
             // is cut to 127, giving 127 / 255, about 0.498. OpenGL's current colour must agree
             // with that rounded value.
             float r, g, b, a;
             device->GetGlobalColor(r, g, b, a);
             return r == 1.0f && g == 127.0f / 255.0f && b == 0.0f && std::fabs(real(GL_CURRENT_COLOR, 1) - g) < 1e-6f;
         }},
    };
    // The error flag is read after every case, which also clears it, so an OpenGL error is
    // reported under the name of the case that raised it and does not spill into the next.
    for (const Case& c : cases) {
        c.set();
        EXPECT_TRUE(c.check()) << c.what;
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << c.what;
    }
}

// Cull mode, fill mode and lighting are changed with raw OpenGL calls here, so their getters must
// ask the context. A getter that answered from a copy held by the device would return the old
// value.
TEST_F(GLDeviceTest, GettersReadTheContextBack) {
    glEnable(GL_CULL_FACE);
    glCullFace(GL_FRONT_AND_BACK);
    // The getter can report CULLMODE_ALL when the context holds it, although SetCullMode refuses
    // that value as an argument.
    EXPECT_EQ(device->GetCullMode(), CULLMODE_ALL);
    glDisable(GL_CULL_FACE);
    EXPECT_EQ(device->GetCullMode(), CULLMODE_NONE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_POINT);
    EXPECT_EQ(device->GetFillMode(), FILLMODE_POINT);
    device->SetFogEnable(true, false);
    EXPECT_TRUE(device->GetFogEnable());
    device->SetFogEnable(false, false);
    EXPECT_FALSE(enabled(GL_FOG));
    glEnable(GL_LIGHTING);  // behind the device's back
    EXPECT_TRUE(device->GetLightingEnable());
    device->SetFrontFace(1);
    // The flip turns 1 into 0, and 0 is the clockwise setting, so both the device's value and
    // OpenGL's front face have to change.
    device->FlipFrontFace();
    EXPECT_EQ(device->GetFrontFace(), 0);
    EXPECT_EQ(integer(GL_FRONT_FACE), GL_CW);
}

TEST_F(GLDeviceTest, InvalidArgumentsAreLoggedAndChangeNothing) {
    // The capture begins before the first bad call, because the counts at the end of the test
    // cover everything logged from here on.
    ferro::test::RenderLogCapture log;
    device->SetStateDirty(false);
    device->SetCullMode(CULLMODE_ALL, true);
    EXPECT_TRUE(device->IsStateDirty());  // dirty is still honoured
    device->SetStateDirty(false);
    // The last argument asks for the state to be marked dirty. Here the refusal comes first and
    // the flag stays clear, unlike SetCullMode just above, which sets the flag even for a refused
    // mode.
    device->SetAlphaFunc(8, 0.5f, true);
    EXPECT_FALSE(device->IsStateDirty());
    // A known valid blend source is set first, so that the refused value 14 leaves something
    // definite to compare with.
    device->SetBlendFunc(BLENDFUNC_ONE, BLENDFUNC_ZERO, false);
    device->SetBlendFunc(14, BLENDFUNC_ZERO, true);
    EXPECT_EQ(integer(GL_BLEND_SRC), GL_ONE);
    device->SetFrontFace(1);
    device->SetFrontFace(2);
    EXPECT_EQ(device->GetFrontFace(), 1);
    device->SetStencilOp(0, 9, 0, false);
    device->SetTextureGenMode(4, TEXTUREGEN_EYESPACE, false);
    device->SetTextureGenMode(0, 9, false);
    uint8_t out[4];
    EXPECT_FALSE(device->ReadDepthBuffer(0, 0, 1, 1, 7, out));
    // The messages are matched with their exact text and a count of one, so a reworded message or
    // one logged twice fails. Floats print with six decimals, 0.5 as 0.500000, and enum arguments
    // print as numbers, CULLMODE_ALL as 3. The dirty argument is not part of the text.
    EXPECT_EQ(log.count("[IGLDevice::SetCullMode] Invalid arguments: 3.\n"), 1);
    EXPECT_EQ(log.count("[IGLDevice::SetAlphaFunc] Invalid arguments: 8, 0.500000.\n"), 1);
    EXPECT_EQ(log.count("[IGLDevice::SetBlendFunc] Invalid arguments: 14, 0.\n"), 1);
    EXPECT_EQ(log.count("[IGLDevice::SetFrontFace] Invalid arguments: 2.\n"), 1);
    EXPECT_EQ(log.count("[IGLDevice::SetStencilOp] Invalid arguments: 0, 9, 0.\n"), 1);
    EXPECT_EQ(log.count("[IGLDevice::SetTextureGenMode] Invalid arguments: 4, 2.\n"), 1);
    EXPECT_EQ(log.count("[IGLDevice::SetTextureGenMode] Invalid arguments: 0, 9.\n"), 1);
    EXPECT_EQ(log.count("[IGLDevice::ReadDepthBuffer] Invalid type: 7.\n"), 1);
}

TEST_F(GLDeviceTest, LineWidthIsClampedToTheDriverRange) {
    const DeviceCaps& caps = GetDeviceCaps();
    // If the driver offered a single width, the upper and the lower clamp would give the same
    // value and the checks below would not tell them apart.
    ASSERT_LT(caps.minLineWidth, caps.maxLineWidth);
    // Both requests are derived from the reported limits, 100 above the maximum and a quarter of
    // the minimum, so they fall outside the range whatever the driver supports.
    device->SetLineWidth(caps.maxLineWidth + 100.0f, false);
    EXPECT_EQ(real(GL_LINE_WIDTH), caps.maxLineWidth);
    device->SetLineWidth(caps.minLineWidth / 4.0f, false);
    EXPECT_EQ(real(GL_LINE_WIDTH), caps.minLineWidth);
}

// OpenGL applies the write masks to clears as well. With colour and depth writes off, a plain
// clear would leave those buffers untouched, so the device has to open the masks, clear, and then
// put back the caller's masks.
TEST_F(GLDeviceTest, ClearAppliesPendingValuesAndRestoresWriteMasks) {
    device->SetColorMask(false, false, false, false, false);
    device->SetZWriteEnable(false, false);
    device->SetStencilWriteMask(0x0F, false);
    // Read from the low byte up, 0x80FF4020 is red 0x20, green 0x40, blue 0xFF and alpha 0x80,
    // which is the byte order the pixel is compared with below.
    device->SetClearColorPacked(0x80FF4020u);  // red in the low byte
    device->SetClearDepth(0.5f);
    device->SetClearStencil(0x5A);
    device->Clear(true, true, true);
    EXPECT_EQ(pixel(3, 3), (std::vector<uint8_t>{0x20, 0x40, 0xFF, 0x80}));
    float depth = 0;
    ASSERT_TRUE(device->ReadDepthBuffer(3, 3, 1, 1, READTYPE_FLOAT, &depth));
    // A depth buffer may store 0.5 as the nearest fixed-point step, so a small tolerance is
    // allowed.
    EXPECT_NEAR(depth, 0.5f, 1e-6f);
    uint8_t stencil = 0;
    ASSERT_TRUE(device->ReadStencilBuffer(3, 3, 1, 1, READTYPE_UINT8, &stencil));
    // Under the 0x0F mask just the low half, 0x5A & 0x0F = 0x0A, could have been written, so the
    // full 0x5A shows that the clear was done with the mask open.
    EXPECT_EQ(stencil, 0x5A);  // all bits written whatever the mask was
    GLboolean c[4];
    glGetBooleanv(GL_COLOR_WRITEMASK, c);
    EXPECT_FALSE(c[0] || c[1] || c[2] || c[3]);
    GLboolean z = GL_TRUE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &z);
    EXPECT_FALSE(z);
    // The masks read back after the clear must be the caller's, not the open ones the clear
    // needed. Otherwise a later draw would write to buffers the caller had closed.
    EXPECT_EQ(integer(GL_STENCIL_WRITEMASK), 0x0F);
    float r, g, b, a;
    device->GetClearColor(r, g, b, a);
    EXPECT_EQ(b, 1.0f);
}

TEST_F(GLDeviceTest, AmbientPackingRoundTrips) {
    // Each byte is divided by 255: 0x33 = 51 gives 0.2, 0x66 = 102 gives 0.4, 0x99 = 153 gives 0.6
    // and 0xFF gives 1.0.
    device->SetAmbient(0x336699FFu);  // red in the top byte
    EXPECT_FLOAT_EQ(real(GL_LIGHT_MODEL_AMBIENT, 0), 0.2f);
    EXPECT_FLOAT_EQ(real(GL_LIGHT_MODEL_AMBIENT, 1), 0.4f);
    EXPECT_FLOAT_EQ(real(GL_LIGHT_MODEL_AMBIENT, 2), 0.6f);
    EXPECT_FLOAT_EQ(real(GL_LIGHT_MODEL_AMBIENT, 3), 1.0f);
    EXPECT_EQ(device->GetAmbient(), 0x336699FFu);
    // The value is zeroed first, so that the last check can succeed only if SetAmbientColor really
    // set the colour. Its argument is the same colour with the four bytes in reverse order, and
    // GetAmbient still answers with red in the top byte.
    device->SetAmbient(0);
    device->SetAmbientColor(0xFF996633u, false);  // red in the low byte
    EXPECT_EQ(device->GetAmbient(), 0x336699FFu);
}

TEST_F(GLDeviceTest, LightsAreProgrammedInWorldSpaceForAnyHandle) {
    // The camera turns the scene; lights still take world positions.
    math::mat44 camera;
    // The view is the inverse of the camera, so a camera moved to z = 5 shifts the scene by -5 in
    // z. Positional lights show that shift and directional ones do not.
    camera.MakeTranslation(0, 0, 5);
    device->SetTransform(TRANSFORM_CAMERA, &camera);
    // The light shines straight down. OpenGL describes a directional light by the vector towards
    // it with w = 0, so the direction (0, -1, 0) must be programmed as (0, 1, 0, 0).
    LightDesc directional;
    directional.type = 3;
    directional.direction[0] = 0;
    directional.direction[1] = -1;
    directional.direction[2] = 0;
    // Eight other lights first: the directional one gets handle 9.
    LightDesc point;
    point.type = 1;
    point.position[0] = 1;
    point.position[1] = 2;
    point.position[2] = 3;
    // Handles count from 1: these eight lights take 1 to 8 and the next one gets 9.
    for (int i = 0; i < 8; ++i) device->AddLight(&point);
    const int32_t handle = device->AddLight(&directional);
    ASSERT_EQ(handle, 9);
    // The OpenGL light slot follows the order of enabling and not the handle: handle 9 goes to
    // GL_LIGHT0, and handle 1, enabled later, to GL_LIGHT1. OpenGL promises no more than eight
    // light slots, so a slot computed from the handle could run out of range.
    ASSERT_TRUE(device->EnableLight(handle));
    GLfloat position[4];
    // OpenGL multiplies a light position by the model-view matrix in force when it is set and
    // returns the result, so what is read here is in eye space.
    glGetLightfv(GL_LIGHT0, GL_POSITION, position);  // eye space: the view moved it by -5 in z... w = 0 ignores it
    EXPECT_FLOAT_EQ(position[0], 0);
    EXPECT_FLOAT_EQ(position[1], 1);
    EXPECT_FLOAT_EQ(position[2], 0);
    EXPECT_FLOAT_EQ(position[3], 0);
    GLfloat attenuation = 0;
    glGetLightfv(GL_LIGHT0, GL_CONSTANT_ATTENUATION, &attenuation);
    EXPECT_EQ(attenuation, 1.0f);
    EXPECT_TRUE(enabled(GL_LIGHT0));

    ASSERT_TRUE(device->EnableLight(1));
    glGetLightfv(GL_LIGHT1, GL_POSITION, position);
    EXPECT_FLOAT_EQ(position[0], 1);
    EXPECT_FLOAT_EQ(position[2], 3 - 5);  // the view of a camera at z = 5
    EXPECT_FLOAT_EQ(position[3], 1);
    // The world matrix the light was programmed under is restored.
    math::mat44 world;
    ASSERT_TRUE(device->GetTransform(TRANSFORM_WORLD, world));
    EXPECT_TRUE(world.equals44(math::mat44::identity44()));
    // Disabling takes the handle as well, and must find the slot which that handle was given, here
    // GL_LIGHT0.
    EXPECT_TRUE(device->DisableLight(handle));
    EXPECT_FALSE(enabled(GL_LIGHT0));
}

TEST_F(GLDeviceTest, TextureGenerationIsIssuedOnlyOnChange) {
    // Texture generation is kept for each texture unit, so the raw OpenGL queries below read layer
    // 1 for as long as it stays active.
    device->ActivateTextureLayer(1);
    device->SetTextureGenMode(TEXCOORD_S, TEXTUREGEN_SPHEREMAP, false);
    EXPECT_TRUE(enabled(GL_TEXTURE_GEN_S));
    GLint mode = 0;
    glGetTexGeniv(GL_S, GL_TEXTURE_GEN_MODE, &mode);
    EXPECT_EQ(mode, GL_SPHERE_MAP);
    // Changed behind the device's back: the same mode again issues nothing.
    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR);
    // The device compares the request with its own record, which still says sphere map, and skips
    // the call. The eye-linear mode set by hand therefore survives, which is how the test sees
    // that nothing was issued.
    device->SetTextureGenMode(TEXCOORD_S, TEXTUREGEN_SPHEREMAP, false);
    glGetTexGeniv(GL_S, GL_TEXTURE_GEN_MODE, &mode);
    EXPECT_EQ(mode, GL_EYE_LINEAR);
    // A mode that differs from the recorded one must be issued, and it overwrites the eye-linear
    // mode set by hand.
    device->SetTextureGenMode(TEXCOORD_S, TEXTUREGEN_REFLECTION_MAP, false);
    glGetTexGeniv(GL_S, GL_TEXTURE_GEN_MODE, &mode);
    EXPECT_EQ(mode, 0x8512);
    // Identity is not a generation mode in OpenGL terms: it turns generation off for that
    // coordinate, so the texture coordinates of the stream are used.
    device->SetTextureGenMode(TEXCOORD_S, TEXTUREGEN_IDENTITY, false);
    EXPECT_FALSE(enabled(GL_TEXTURE_GEN_S));

    // The second argument is a count of coordinates. A count of 2 switches generation on for S and
    // T and leaves R and Q off.
    device->SetTextureTransformFlags(7, 2);  // the layer argument is ignored: layer 1
    EXPECT_TRUE(enabled(GL_TEXTURE_GEN_S) && enabled(GL_TEXTURE_GEN_T));
    EXPECT_FALSE(enabled(GL_TEXTURE_GEN_R) || enabled(GL_TEXTURE_GEN_Q));
    // T is switched off by hand. The next call names another layer but the same count of 2, so it
    // must be taken as no change and leave T off.
    glDisable(GL_TEXTURE_GEN_T);
    device->SetTextureTransformFlags(1, 2);  // unchanged count: nothing
    EXPECT_FALSE(enabled(GL_TEXTURE_GEN_T));
    const float plane[4] = {1, 2, 3, 4};
    device->SetTextureGenEyePlane(TEXCOORD_T, plane, false);
    GLfloat eye[4];
    // OpenGL multiplies an eye plane by the inverse of the model-view matrix when the plane is
    // set, so the coefficients come back unchanged just because that matrix is the identity.
    glGetTexGenfv(GL_T, GL_EYE_PLANE, eye);
    EXPECT_EQ(eye[3], 4.0f);  // the model-view is the identity here
    device->ActivateTextureLayer(0);
}

// A texture's sampling parameters are issued only when they change, and
// the record of what the object holds must not outlive the object's state:
// a pop of the pushed states puts back the parameters it had, and a
// parameter set while another texture is bound goes to that one.
TEST_F(GLDeviceTest, TextureParametersFollowPopsAndBindingsBehindTheManager) {
    const std::vector<uint8_t> pixels(4 * 4 * 4, 255);
    // Both textures are made without mipmaps, so the two filters read back as plain GL_NEAREST and
    // GL_LINEAR and not as one of the mipmap variants.
    ITexture* a = device->AllocateTexture("params a", pixels.data(), 4, 4, 1, 0, TEXFLAG_TEX2D | TEXFLAG_NOMIPMAP);
    ITexture* b = device->AllocateTexture("params b", pixels.data(), 4, 4, 1, 0, TEXFLAG_TEX2D | TEXFLAG_NOMIPMAP);
    ASSERT_TRUE(a && b);
    // This reads the texture that is bound on the active unit at the time of the call, so each
    // answer below belongs to whichever texture was bound last.
    auto minFilter = [] {
        GLint value = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &value);
        return value;
    };
    device->ActivateTextureLayer(0);
    device->BindTexture(a);
    device->SetTextureFilter(a, 0, FILTER_NEAREST, false);
    EXPECT_EQ(minFilter(), GL_NEAREST);

    // Pushed, changed, popped: OpenGL holds nearest again, so linear must
    // be issued again.
    device->PushRenderStates();
    device->SetTextureFilter(a, 0, FILTER_LINEAR, false);
    EXPECT_EQ(minFilter(), GL_LINEAR);
    device->PopRenderStates();
    device->BindTexture(a);
    // This one is an assertion because the next check depends on it: if the pop had left linear in
    // place, that check would pass without the device issuing anything.
    ASSERT_EQ(minFilter(), GL_NEAREST) << "the pop is expected to restore the bound texture's parameters";
    // The last value the device issued for this texture was linear, before the pop. A record that
    // still said so would skip this call and leave nearest in the object.
    device->SetTextureFilter(a, 0, FILTER_LINEAR, false);
    EXPECT_EQ(minFilter(), GL_LINEAR);

    // b bound by hand: a's parameter goes to b, and neither record may
    // claim what the objects hold.
    device->SetTextureFilter(a, 0, FILTER_NEAREST, false);
    glBindTexture(GL_TEXTURE_2D, static_cast<IGLTexture*>(b)->GetTextureId());
    // The raw bind above bypasses BindTexture. This call tells the texture bookkeeping about it,
    // so that the next parameter is not recorded as if it had reached the texture the device
    // believes is bound.
    vexel::glrender::noteTextureBoundDirectly();
    device->SetTextureFilter(a, 0, FILTER_LINEAR, false);
    EXPECT_EQ(minFilter(), GL_LINEAR);  // b's
    device->BindTexture(a);
    // The linear filter went to b, so a still holds the nearest filter it was given before the raw
    // bind.
    EXPECT_EQ(minFilter(), GL_NEAREST);
    // Linear was already requested for a once, but it landed in b. The request must be issued
    // again and not be dropped as a repeat.
    device->SetTextureFilter(a, 0, FILTER_LINEAR, false);
    EXPECT_EQ(minFilter(), GL_LINEAR);
    device->BindTexture(b);
    // The same for b: it received linear through a call that named a, so its own record must not
    // keep this nearest filter from being issued.
    device->SetTextureFilter(b, 0, FILTER_NEAREST, false);
    EXPECT_EQ(minFilter(), GL_NEAREST);
    device->FreeTexture(a);
    device->FreeTexture(b);
}

TEST_F(GLDeviceTest, CombinersFollowTheArguments) {
    // The three arguments each test a different translation: a plain texture, the previous stage
    // inverted, and the constant colour read through its alpha. The 2.0 is the scale of the
    // result.
    device->SetTextureBlendColorOp(TEXTUREOP_LERP, TEXTUREARG_TEXTURE, TEXTUREARG_PREVIOUS | TEXTUREARGMOD_INVERT,
                                   TEXTUREARG_CONSTANT | TEXTUREARGMOD_ALPHAONLY, 2.0f, false);
    GLint v = 0;
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &v);
    EXPECT_EQ(v, 0x8570);  // combine
    glGetTexEnviv(GL_TEXTURE_ENV, 0x8571, &v);
    EXPECT_EQ(v, 0x8575);  // interpolate
    glGetTexEnviv(GL_TEXTURE_ENV, 0x8591, &v);
    // The invert modifier does not change the source. It selects the one-minus operand for the
    // second argument.
    EXPECT_EQ(v, GL_ONE_MINUS_SRC_COLOR);
    glGetTexEnviv(GL_TEXTURE_ENV, 0x8592, &v);
    // The alpha-only modifier makes the third argument, the interpolation factor, use the source's
    // alpha in place of its colour.
    EXPECT_EQ(v, GL_SRC_ALPHA);
    glGetTexEnviv(GL_TEXTURE_ENV, 0x8582, &v);
    EXPECT_EQ(v, 0x8576);  // constant
    GLfloat scale = 0;
    glGetTexEnvfv(GL_TEXTURE_ENV, 0x8573, &scale);
    EXPECT_EQ(scale, 2.0f);
    device->SetTextureBlendAlphaOp(TEXTUREOP_MODULATE, TEXTUREARG_DIFFUSE | TEXTUREARGMOD_INVERT, TEXTUREARG_NONE,
                                   TEXTUREARG_NONE, 1.0f, false);
    glGetTexEnviv(GL_TEXTURE_ENV, 0x8598, &v);
    // The alpha combiner has its own operands: the same invert modifier must give one minus alpha
    // here, where the colour combiner gives one minus colour.
    EXPECT_EQ(v, GL_ONE_MINUS_SRC_ALPHA);
    glGetTexEnviv(GL_TEXTURE_ENV, 0x8588, &v);
    EXPECT_EQ(v, 0x8577);  // primary colour

    // Texturing is switched on by hand first, so that the disable operation has something to turn
    // off.
    glEnable(GL_TEXTURE_2D);
    device->SetTextureBlendColorOp(TEXTUREOP_DISABLE, TEXTUREARG_NONE, TEXTUREARG_NONE, TEXTUREARG_NONE, 1, false);
    EXPECT_FALSE(enabled(GL_TEXTURE_2D));

    ferro::test::RenderLogCapture log;
    device->SetTextureBlendColorOp(TEXTUREOP_BUMPENVMAP, TEXTUREARG_TEXTURE, TEXTUREARG_NONE, TEXTUREARG_NONE, 1,
                                   false);
    EXPECT_EQ(log.count("TEXTUREBLENDOP_BUMPENVMAP || TEXTUREBLENDOP_BUMPENVMAPLUMINANCE not supported."), 1);
}

// Without any combiner extension the texture environment mode alone
// carries the operation.
class GLDeviceWithoutCombiners : public GLDeviceTest {
protected:
    // The extensions are trimmed after the kernel starts and before the display opens, so the
    // device comes up on a context that already seems to lack them. All three combine extensions
    // have to go, since any one left could still be picked.
    void SetUp() override {
        startKernel();
        platform::setExtensionTrimForTesting(
            {"GL_ARB_texture_env_combine", "GL_EXT_texture_env_combine", "GL_NV_texture_env_combine4"});
        openDisplay();
    }
};

TEST_F(GLDeviceWithoutCombiners, LerpWithAConstantSelectsBlend) {
    // If the trim had no effect, the device would use the combiner path and the checks below would
    // test the wrong code.
    ASSERT_FALSE(glHasExtension(GLExt::ARB_texture_env_combine));
    GLint v = 0;
    // For the interpolation the third argument, the factor, decides the mode: a constant factor
    // gives GL_BLEND, while a diffuse factor in the next call gives GL_DECAL.
    device->SetTextureBlendColorOp(TEXTUREOP_LERP, TEXTUREARG_TEXTURE, TEXTUREARG_PREVIOUS, TEXTUREARG_CONSTANT, 1,
                                   false);
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &v);
    EXPECT_EQ(v, GL_BLEND);
    device->SetTextureBlendColorOp(TEXTUREOP_LERP, TEXTUREARG_TEXTURE, TEXTUREARG_PREVIOUS, TEXTUREARG_DIFFUSE, 1,
                                   false);
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &v);
    EXPECT_EQ(v, GL_DECAL);
    // Doubled modulation ends up as GL_REPLACE on this path, so the plain environment mode carries
    // neither the multiplication nor the factor of two.
    device->SetTextureBlendColorOp(TEXTUREOP_MODULATE2X, TEXTUREARG_TEXTURE, TEXTUREARG_PREVIOUS, TEXTUREARG_NONE, 1,
                                   false);
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &v);
    EXPECT_EQ(v, GL_REPLACE);
}

// ---- Transforms ----

math::mat44 sampleCamera() {
    // Rotation and translation together make a matrix for which the order of multiplication
    // matters, so tests that use it can tell a product from the one with its sides swapped.
    math::mat44 c;
    c.MakeRotation(0.5f, 0, 1, 0);
    // Elements 12 to 14 hold the translation: the array is stored column by column, the same
    // layout OpenGL fills when a test reads a matrix straight into m.
    c.m[12] = 1;
    c.m[13] = 2;
    c.m[14] = 3;
    return c;
}

// The tolerance is absolute and applies to each of the 16 elements. Tests that multiply by a
// computed inverse pass a looser one, because rounding errors add up there.
bool near(const math::mat44& a, const math::mat44& b, float tolerance = 1e-5f) {
    for (int i = 0; i < 16; ++i) {
        if (std::fabs(a.m[i] - b.m[i]) > tolerance) return false;
    }
    return true;
}

// The result is a times b, so for points the matrix on the right acts first: mul(view, world)
// applies the world and then the view.
math::mat44 mul(const math::mat44& a, const math::mat44& b) {
    math::mat44 out;
    math::mat44::multiply44(out, a, b);
    return out;
}

// Without framebuffer objects the device cannot copy between surfaces: the
// copy is refused with one line and the frame is not touched.
class GLDeviceWithoutFramebufferObjects : public GLDeviceTest {
protected:
    // As with the combiners, the extension is removed before the display opens, so the device
    // never sees it on this context.
    void SetUp() override {
        startKernel();
        platform::setExtensionTrimForTesting({"GL_ARB_framebuffer_object"});
        openDisplay();
    }
};

TEST_F(GLDeviceWithoutFramebufferObjects, StretchRectIsRefused) {
    ASSERT_FALSE(glHasFramebufferBlit());
    ITexture* target = device->AllocateTexture("copy", nullptr, 16, 16, 1, 0, TEXFLAG_RENDERTARGET | TEXFLAG_NOMIPMAP);
    ASSERT_NE(target, nullptr);
    ferro::test::RenderLogCapture log;
    // Just the destination is filled in and the other fields keep their defaults. The destination
    // is a valid render target, so the refusal comes from the absent extension, as the logged line
    // confirms.
    StretchRectDesc copy;
    copy.destination = target;
    EXPECT_FALSE(device->StretchRect(copy));
    EXPECT_EQ(log.count("[IGLDevice::StretchRect] No framebuffer blit support.\n"), 1);
}

TEST_F(GLDeviceTest, DerivedMatricesFollowTheirSources) {
    const math::mat44 camera = sampleCamera();
    math::mat44 world;
    world.MakeTranslation(4, 0, -1);
    // The view is expected to be the exact inverse of the camera, so the test computes that
    // inverse itself and compares every derived matrix with products built from it.
    math::mat44 view = camera;
    ASSERT_TRUE(view.invert44());
    device->SetTransform(TRANSFORM_WORLD, &world);
    device->SetTransform(TRANSFORM_CAMERA, &camera);
    math::mat44 m;
    ASSERT_TRUE(device->GetTransform(TRANSFORM_VIEW, m));
    EXPECT_TRUE(near(m, view));
    ASSERT_TRUE(device->GetTransform(TRANSFORM_WORLDVIEW, m));
    EXPECT_TRUE(near(m, mul(view, world)));
    math::mat44 glModelView;
    // The device's answer and OpenGL's own matrix are checked separately, as a derived matrix
    // could be right in the device and still not have been loaded into the context.
    glGetFloatv(GL_MODELVIEW_MATRIX, glModelView.m);
    EXPECT_TRUE(near(glModelView, mul(view, world)));

    math::mat44 projection;
    projection.setPerspective(1.0f, 1.5f, 1.0f, 100.0f);
    device->SetTransform(TRANSFORM_PROJECTION, &projection);
    ASSERT_TRUE(device->GetTransform(TRANSFORM_WORLDVIEWPROJECTION, m));
    EXPECT_TRUE(near(m, mul(projection, mul(view, world))));
    math::mat44 inverse;
    ASSERT_TRUE(device->GetTransform(TRANSFORM_INVERSE_WORLDVIEWPROJECTION, inverse));
    // A matrix times its inverse should be the identity. The tolerance is ten times looser than
    // the default because the inverse of a product with a perspective matrix loses more precision.
    EXPECT_TRUE(near(mul(inverse, m), math::mat44::identity44(), 1e-4f));
    ASSERT_TRUE(device->GetTransform(TRANSFORM_INVERSE_WORLD, m));
    EXPECT_TRUE(near(mul(m, world), math::mat44::identity44()));

    // A new world refreshes what depends on it.
    world.MakeTranslation(0, 7, 0);
    // The earlier queries have already made the device compute matrices from the old world. The
    // inverse asked for next must come from the new one and not from a kept result.
    device->SetTransform(TRANSFORM_WORLD, &world);
    ASSERT_TRUE(device->GetTransform(TRANSFORM_INVERSE_WORLDVIEW, m));
    EXPECT_TRUE(near(mul(m, mul(view, world)), math::mat44::identity44(), 1e-4f));

    device->ActivateTextureLayer(2);
    math::mat44 texture;
    texture.MakeTranslation(0.5f, 0, 0);
    device->SetTransform(TRANSFORM_TEXTURE, &texture);
    // For the texture matrix a null pointer means identity and replaces the translation set just
    // before. For the world matrix, further down, null is an error.
    device->SetTransform(TRANSFORM_TEXTURE, nullptr);
    ASSERT_TRUE(device->GetTransform(TRANSFORM_TEXTURE, m));
    EXPECT_TRUE(m.equals44(math::mat44::identity44()));

    ferro::test::RenderLogCapture log;
    device->SetTransform(4, &world);
    device->SetTransform(TRANSFORM_WORLD, nullptr);
    EXPECT_FALSE(device->GetTransform(11, m));
    // The text is matched up to 0x, since the address that follows differs from run to run. The
    // null case below prints a fixed 0x00000000 and can be matched whole.
    EXPECT_EQ(log.count("[IGLDevice::SetTransform] Invalid arguments: 4, 0x"), 1);
    EXPECT_EQ(log.count("[IGLDevice::SetTransform] Invalid arguments: 1, 0x00000000.\n"), 1);
    EXPECT_EQ(log.count("[IGLDevice::GetTransform] Invalid arguments: 11, 0x"), 1);
    device->ActivateTextureLayer(0);
}

TEST_F(GLDeviceTest, ProjectionPushesUseTheGLStackFirst) {
    // The rest of the test assumes that one push fits on OpenGL's projection stack and that the
    // second has to go elsewhere. A larger limit would make the depths below wrong.
    ASSERT_EQ(glLimits().projectionStackDepth, 1);
    math::mat44 a, b, c;
    a.setPerspective(1.0f, 1.0f, 1.0f, 10.0f);
    b.setPerspective(0.5f, 2.0f, 1.0f, 10.0f);
    c.setScale44(2, 2, 2);
    device->SetTransform(TRANSFORM_PROJECTION, &a);
    device->PushMatrix(TRANSFORM_PROJECTION);  // OpenGL's stack
    // OpenGL counts the current matrix as well, so the depth is 1 before any push and 2 after this
    // one.
    EXPECT_EQ(integer(GL_PROJECTION_STACK_DEPTH), 2);
    device->SetTransform(TRANSFORM_PROJECTION, &b);
    device->PushMatrix(TRANSFORM_PROJECTION);  // the device's
    EXPECT_EQ(integer(GL_PROJECTION_STACK_DEPTH), 2);
    device->SetTransform(TRANSFORM_PROJECTION, &c);
    math::mat44 m;
    // Pops run in the reverse order of the pushes: this one takes b from the device's stack, and
    // the next takes a from OpenGL's, which brings the depth back to 1.
    device->PopMatrix(TRANSFORM_PROJECTION);
    ASSERT_TRUE(device->GetTransform(TRANSFORM_PROJECTION, m));
    EXPECT_TRUE(m.equals44(b));
    device->PopMatrix(TRANSFORM_PROJECTION);
    ASSERT_TRUE(device->GetTransform(TRANSFORM_PROJECTION, m));
    EXPECT_TRUE(m.equals44(a));
    EXPECT_EQ(integer(GL_PROJECTION_STACK_DEPTH), 1);
    // The inverse must follow the pop too: multiplied by a it has to give the identity, so one
    // left over from b or c would fail.
    ASSERT_TRUE(device->GetTransform(TRANSFORM_INVERSE_PROJECTION, m));
    EXPECT_TRUE(near(mul(m, a), math::mat44::identity44(), 1e-4f));
    ferro::test::RenderLogCapture log;
    // Both pushes have been undone, so a third pop finds nothing. It is logged and must not reach
    // OpenGL's stack.
    device->PopMatrix(TRANSFORM_PROJECTION);
    device->PushMatrix(4);
    EXPECT_EQ(log.count("[IGLDevice::PopMatrix] Matrix stack is empty.\n"), 1);
    EXPECT_EQ(log.count("[IGLDevice::PushMatrix] Invalid argments: 4.\n"), 1);

    // Camera and world use the device's stacks only.
    const math::mat44 camera = sampleCamera();
    device->SetTransform(TRANSFORM_CAMERA, &camera);
    device->PushMatrix(TRANSFORM_CAMERA);
    device->LoadIdentity(TRANSFORM_CAMERA);
    device->PopMatrix(TRANSFORM_CAMERA);
    ASSERT_TRUE(device->GetTransform(TRANSFORM_CAMERA, m));
    // The comparison is exact because the pop must bring back the saved copy and not a matrix
    // computed again.
    EXPECT_TRUE(m.equals44(camera));
}

TEST_F(GLDeviceTest, MatrixOperationsMultiplyOnTheirSide) {
    const math::mat44 start = sampleCamera();
    // These are the same rotation, translation and scale that the operations below are given. The
    // scale differs on each axis, so it does not commute with the rotation in the starting matrix
    // and a wrong side shows.
    math::mat44 r, t, s, m;
    r.MakeRotation(0.3f, 0, 1, 0);
    t.MakeTranslation(1, 2, 3);
    s.setScale44(2, 3, 4);
    struct Case {
        int32_t kind;
        std::function<void()> op;
        math::mat44 expected;
    };
    // Pre and post do not name a fixed side: it depends on the matrix kind and the operation.
    // PostRotate gives start * r for the camera but r * start for the world, and PostTranslate
    // gives start * t for the camera but t * start for the projection, while PostScale puts the
    // scale on the left for both. The last two cases use the overload with three angles, where
    // turning about y alone must equal r.
    const std::vector<Case> cases = {
        {TRANSFORM_CAMERA, [&] { device->PostRotate(TRANSFORM_CAMERA, 0.3f, 0, 1, 0); }, mul(start, r)},
        {TRANSFORM_WORLD, [&] { device->PostRotate(TRANSFORM_WORLD, 0.3f, 0, 1, 0); }, mul(r, start)},
        {TRANSFORM_CAMERA, [&] { device->PreRotate(TRANSFORM_CAMERA, 0.3f, 0, 1, 0); }, mul(r, start)},
        {TRANSFORM_WORLD, [&] { device->PreRotate(TRANSFORM_WORLD, 0.3f, 0, 1, 0); }, mul(start, r)},
        {TRANSFORM_CAMERA, [&] { device->PostTranslate(TRANSFORM_CAMERA, 1, 2, 3); }, mul(start, t)},
        {TRANSFORM_PROJECTION, [&] { device->PostTranslate(TRANSFORM_PROJECTION, 1, 2, 3); }, mul(t, start)},
        {TRANSFORM_WORLD, [&] { device->PreTranslate(TRANSFORM_WORLD, 1, 2, 3); }, mul(start, t)},
        {TRANSFORM_CAMERA, [&] { device->PostScale(TRANSFORM_CAMERA, 2, 3, 4); }, mul(s, start)},
        {TRANSFORM_WORLD, [&] { device->PostScale(TRANSFORM_WORLD, 2, 3, 4); }, mul(s, start)},
        {TRANSFORM_TEXTURE, [&] { device->PreScale(TRANSFORM_TEXTURE, 2, 3, 4); }, mul(start, s)},
        {TRANSFORM_WORLD, [&] { device->PostMultiply(TRANSFORM_WORLD, t); }, mul(start, t)},
        {TRANSFORM_CAMERA, [&] { device->PreMultiply(TRANSFORM_CAMERA, t); }, mul(t, start)},
        {TRANSFORM_WORLD, [&] { device->PostRotate(TRANSFORM_WORLD, 0.0f, 0.3f, 0.0f); }, mul(r, start)},
        {TRANSFORM_CAMERA, [&] { device->PreRotate(TRANSFORM_CAMERA, 0.0f, 0.3f, 0.0f); }, mul(r, start)},
    };
    int index = 0;
    for (const Case& c : cases) {
        // Each case loads the starting matrix for its own kind first, so no case depends on the
        // one before it.
        device->SetTransform(c.kind, &start);
        c.op();
        ASSERT_TRUE(device->GetTransform(c.kind, m));
        EXPECT_TRUE(near(m, c.expected)) << "case " << index;
        ++index;
    }
    ferro::test::RenderLogCapture log;
    // Kind 5 and kind -1 are outside the valid kinds on either end. Both must be refused with one
    // line, before they can be used to pick a matrix.
    device->PostTranslate(5, 1, 2, 3);
    device->LoadIdentity(-1);
    EXPECT_EQ(log.count("[IGLDevice::PostTranslate] Invalid arguments: 5, 1.000000, 2.000000, 3.000000.\n"), 1);
    EXPECT_EQ(log.count("[IGLDevice::LoadIdentity] Invalid arguments: -1.\n"), 1);
}

// What OpenGL itself holds as the active layer's texture matrix.
math::mat44 glTextureMatrix() {
    // OpenGL keeps a texture matrix for each texture unit and returns the active one, so the right
    // layer has to be active when this is called.
    math::mat44 m;
    ::glGetFloatv(GL_TEXTURE_MATRIX, m.m);
    return m;
}

// A pass that resets or changes the texture matrix in place (identity for
// an untransformed layer after a transformed one) must reach OpenGL, not
// only the device's copy.
TEST_F(GLDeviceTest, TextureMatrixOperationsReachOpenGL) {
    math::mat44 tiled, identity;
    tiled.setScale44(8, 8, 1);
    identity.setIdentity();
    device->SetTransform(TRANSFORM_TEXTURE, &tiled);
    EXPECT_TRUE(near(glTextureMatrix(), tiled));
    // A non-identity matrix was loaded first, so a LoadIdentity that changed just the device's
    // copy would leave the 8 by 8 scale in OpenGL.
    device->LoadIdentity(TRANSFORM_TEXTURE);
    EXPECT_TRUE(near(glTextureMatrix(), identity));
    // The matrix is the identity at this point, so the result is the scale itself on whichever
    // side it is multiplied.
    device->PreScale(TRANSFORM_TEXTURE, 2, 3, 4);
    math::mat44 scaled;
    scaled.setScale44(2, 3, 4);
    EXPECT_TRUE(near(glTextureMatrix(), scaled));
    device->LoadIdentity(TRANSFORM_TEXTURE);
    EXPECT_TRUE(near(glTextureMatrix(), identity));
}

TEST_F(GLDeviceTest, ProjectAndUnProjectRoundTrip) {
    math::mat44 modelView, projection;
    modelView = sampleCamera();
    projection.setPerspective(1.0f, 1.25f, 0.5f, 50.0f);
    // The viewport is given as x, y, width and height. Its 320 by 256 matches the projection's
    // aspect of 1.25, and its offset is not zero, so a conversion that forgot the origin would
    // fail the centre check below.
    const int32_t viewport[4] = {10, 20, 320, 256};
    const float points[][3] = {{0, 0, -5}, {1.5f, -2, -10}, {-3, 0.25f, -1}};
    for (const auto& p : points) {
        float wx, wy, wz, ox, oy, oz;
        ASSERT_TRUE(device->Project(p[0], p[1], p[2], modelView, projection, viewport, wx, wy, wz));
        ASSERT_TRUE(device->UnProject(wx, wy, wz, modelView, projection, viewport, ox, oy, oz));
        EXPECT_NEAR(ox, p[0], 1e-3f);
        EXPECT_NEAR(oy, p[1], 1e-3f);
        EXPECT_NEAR(oz, p[2], 1e-3f);
    }
    // The centre of the view lands on the centre of the viewport.
    float wx, wy, wz;
    // A point straight ahead projects to 0 in x and y, which is the middle of the viewport: 10 +
    // 320 / 2 = 170 and 20 + 256 / 2 = 148.
    ASSERT_TRUE(device->Project(0, 0, -5, math::mat44::identity44(), projection, viewport, wx, wy, wz));
    EXPECT_FLOAT_EQ(wx, 10 + 160);
    EXPECT_FLOAT_EQ(wy, 20 + 128);
    math::mat44 singular;
    // An all-zero model-view makes the combined matrix impossible to invert, so UnProject must
    // report failure instead of returning coordinates.
    singular.fill44(0);
    float ox, oy, oz;
    EXPECT_FALSE(device->UnProject(1, 1, 0.5f, singular, projection, viewport, ox, oy, oz));
}

// ---- Drawing ----

// A pass that records the calls the device makes on it.
struct PassLog {
    std::vector<std::string> calls;
};

class RecordingPass : public IGLShaderPass {
public:
    // Each override writes one entry and then calls the base class, so the pass still does its
    // real work and the pixels can be checked along with the order of the calls.
    RecordingPass(IRenderDevice* owner, PassLog* log) : IGLShaderPass(owner), log(log) {}
    bool Prepare() override {
        log->calls.push_back("prepare");
        return IGLShaderPass::Prepare();
    }
    bool BeginPass(int32_t k, int32_t startTime) override {
        log->calls.push_back("begin " + std::to_string(k) + " " + std::to_string(startTime));
        return IGLShaderPass::BeginPass(k, startTime);
    }
    void EndPass() override {
        log->calls.push_back("end");
        IGLShaderPass::EndPass();
    }
    // The pass does not own the log. It points into the device that created the pass, so that
    // device has to outlive the calls on it.
    PassLog* log;
};

class PassRecordingDevice : public IGLDevice {
public:
    // Shaders get their passes from this function, so overriding it is enough to have each pass
    // added on this device recorded in the shared list.
    IShaderPass* CreateShaderPass() override { return new RecordingPass(this, &passes); }
    PassLog passes;
};

TEST_F(GLDeviceTest, DrawWithoutShaderUsesTheGlobalColourAndPositionsOnly) {
    identityTransforms();
    clearBlack();
    IVertexArray* array = quad(10);
    device->SetStreamSource(array, 0);
    EXPECT_EQ(device->GetEnabledArrays(), kStreamPosition | kStreamColor0);
    // The array has a colour of 10, and the global colour is plainly different, so the pixel shows
    // which of the two was used.
    device->SetGlobalColorub(200, 100, 50, 255);
    device->SetZTestEnable(false, false);
    device->SetLightingEnable(false, false);
    device->SetCullMode(CULLMODE_NONE, false);
    ASSERT_TRUE(device->BeginScene());
    // A draw of no primitives is accepted quietly: it must not be counted as a draw.
    device->RenderStreams(PRIM_QUADS, 0, nullptr);
    EXPECT_EQ(device->GetDrawCount(), 0);
    device->RenderStreams(PRIM_QUADS, 1, nullptr);
    EXPECT_EQ(device->GetEnabledArrays(), kStreamPosition);  // the colour array went off
    EXPECT_EQ(device->GetDrawCount(), 1);
    EXPECT_EQ(device->GetPrimitiveCount(), 1);
    EXPECT_EQ(pixel(kSize / 2, kSize / 2), (std::vector<uint8_t>{200, 100, 50, 255}));
    ferro::test::RenderLogCapture log;
    // A refused primitive kind is logged and leaves the draw count where it was.
    device->RenderStreams(9, 1, nullptr);
    EXPECT_EQ(log.count("[IGLDevice::RenderStreams] Invalid arguments: 9, 1\n"), 1);
    EXPECT_EQ(device->GetDrawCount(), 1);
    device->FreeVertexArray(array);
}

// Draws over one set of streams, each from its own first vertex, once per
// pass as any draw; a negative first vertex is refused.
TEST_F(GLDeviceTest, DrawsFromAFirstVertexShowOnlyTheirOwnRange) {
    identityTransforms();
    clearBlack();
    // The struct has to match the stream layout asked for below: three floats of position and four
    // colour bytes, 16 bytes a vertex and 128 for all eight.
    struct V {
        float x, y, z;
        uint8_t c[4];
    };
    // A quad over the whole view, then one over its left half.
    const V v[8] = {{-1, -1, 0, {40, 40, 40, 255}}, {1, -1, 0, {40, 40, 40, 255}},  {1, 1, 0, {40, 40, 40, 255}},
                    {-1, 1, 0, {40, 40, 40, 255}},  {-1, -1, 0, {90, 90, 90, 255}}, {0, -1, 0, {90, 90, 90, 255}},
                    {0, 1, 0, {90, 90, 90, 255}},   {-1, 1, 0, {90, 90, 90, 255}}};
    IVertexArray* array = device->AllocVertexArray(kStreamPosition | kStreamColor0, 8, USAGE_STATIC);
    ASSERT_NE(array, nullptr);
    ASSERT_TRUE(array->UpdateData(v, sizeof(v)));
    IShader* shader = additiveShader("two passes", 2);
    device->SetShader(shader);
    device->SetStreamSource(array, 0);
    ASSERT_TRUE(device->BeginScene());
    // Starting at vertex 4, the one quad uses vertices 4 to 7, the left half. The two passes add
    // up, 90 + 90 = 180 on the left, and count as two draws. Drawing from vertex 0 by mistake
    // would give 40 + 40 = 80 over the whole view, which the black pixel on the right rules out.
    device->RenderStreamsFrom(PRIM_QUADS, 4, 1, nullptr);
    EXPECT_EQ(device->GetDrawCount(), 2);
    EXPECT_EQ(pixel(kSize / 4, kSize / 2), (std::vector<uint8_t>{180, 180, 180, 255}));
    EXPECT_EQ(pixel(3 * kSize / 4, kSize / 2), (std::vector<uint8_t>{0, 0, 0, 255}));
    ferro::test::RenderLogCapture log;
    device->RenderStreamsFrom(PRIM_QUADS, -4, 1, nullptr);
    EXPECT_EQ(log.count("[IGLDevice::RenderStreamsFrom] Invalid first vertex: -4\n"), 1);
    EXPECT_EQ(device->GetDrawCount(), 2);
    EXPECT_EQ(pixel(3 * kSize / 4, kSize / 2), (std::vector<uint8_t>{0, 0, 0, 255}));
    // The shader and the array are in use by the device, so the shader is taken off before it is
    // freed.
    device->SetShader(nullptr);
    device->FreeShader(shader);
    device->FreeVertexArray(array);
}

TEST_F(GLDeviceTest, EveryPassOfTheShaderDrawsOnce) {
    // The fixture's own render object is dropped and a fresh display opened, so that the recording
    // device starts on a context whose state no other device in this test has set up.
    render.reset();  // a device of our own on the same kind of context
    openDisplay();
    PassRecordingDevice recording;
    // The fixture's helpers work on this pointer, so it is aimed at the recording device, which is
    // a local variable. It has to be cleared again before the test returns.
    device = &recording;
    identityTransforms();
    clearBlack();
    IShader* shader = additiveShader("three passes", 3);
    recording.SetShader(shader);
    EXPECT_EQ(recording.GetPassCount(), 3);
    IVertexArray* array = quad(60);
    recording.SetStreamSource(array, 0);
    ASSERT_TRUE(recording.BeginScene());
    // The pointer argument carries a plain number, the start time, and is not an address to read
    // from. Each pass must be begun with that same 77.
    recording.RenderStreams(PRIM_QUADS, 1, reinterpret_cast<void*>(intptr_t(77)));
    // For every pass the device prepares it, begins it with its index and the start time, draws,
    // and ends it before the next one starts.
    EXPECT_EQ(recording.passes.calls,
              (std::vector<std::string>{"prepare", "begin 0 77", "end", "prepare", "begin 1 77", "end", "prepare",
                                        "begin 2 77", "end"}));
    EXPECT_EQ(recording.GetDrawCount(), 3);
    EXPECT_EQ(recording.GetPrimitiveCount(), 3);
    // The passes add their colour: 3 * 60 = 180 in each channel, so a skipped or repeated pass
    // would show as 120 or 240.
    EXPECT_EQ(pixel(5, 5), (std::vector<uint8_t>{180, 180, 180, 255}));

    // Display lists replay once per pass too, and count nothing.
    IDisplayList* list = recording.CreateDisplayList();
    // A list that is being recorded cannot be begun again, and the same holds for the
    // immediate-mode block inside it. Both second calls must fail without disturbing the first.
    ASSERT_TRUE(list->Begin());
    EXPECT_FALSE(list->Begin());
    ASSERT_TRUE(recording.Begin(PRIM_QUADS));
    EXPECT_FALSE(recording.Begin(PRIM_QUADS));
    recording.Color4(0.1f, 0.1f, 0.1f, 1);
    recording.Vertex(-1, -1, 0);
    recording.Vertex(1, -1, 0);
    recording.Vertex(1, 1, 0);
    recording.Vertex(-1, 1, 0);
    recording.End();
    list->End();
    // The picture and the call log are both cleared, so that what follows comes from the replay
    // alone.
    clearBlack();
    recording.passes.calls.clear();
    recording.ExecuteDisplayList(list);
    // Three passes with three calls each make 9 entries. A replay has no start time of its own, so
    // the passes are begun with 0.
    EXPECT_EQ(recording.passes.calls.size(), 9u);
    EXPECT_EQ(recording.passes.calls[1], "begin 0 0");
    EXPECT_EQ(recording.GetDrawCount(), 3);
    const std::vector<uint8_t> p = pixel(5, 5);
    // A colour of 0.1 is stored as 25.5, about 26, and three passes add up to about 78. The
    // tolerance covers the rounding in each pass.
    EXPECT_NEAR(p[0], 3 * 26, 2);
    EXPECT_EQ(recording.GetDisplayListCount(), 1u);
    // The OpenGL name is copied out before the list is deleted, because afterwards there is no
    // object left to ask, and glIsList must show that the name was given back.
    const GLuint name = dynamic_cast<IGLDisplayList*>(list)->GetListName();
    EXPECT_TRUE(glIsList(name));
    recording.DeleteDisplayList(list);
    EXPECT_FALSE(glIsList(name));
    EXPECT_EQ(recording.GetDisplayListCount(), 0u);
    ferro::test::RenderLogCapture log;
    recording.ExecuteDisplayList(nullptr);
    EXPECT_EQ(log.count("[IGLDevice::ExecuteDisplayList] Invalid arguments: 0x00000000.\n"), 1);

    recording.SetShader(nullptr);
    recording.FreeShader(shader);
    recording.FreeVertexArray(array);
    // The device is closed while the context still exists, and the fixture's pointer is then
    // cleared because the recording device ends with this test.
    recording.Close();
    device = nullptr;
}

TEST_F(GLDeviceTest, IndexRangesCountFromTheFirstIndex) {
    identityTransforms();
    IVertexArray* array = quad(90);
    IIndexArray* indices = device->AllocIndexArray(30, USAGE_STATIC);
    ASSERT_NE(indices, nullptr);
    std::vector<uint16_t> values(30);
    // The indices repeat 0, 1, 2 for every triangle. The last triangle, entries 27 to 29, is then
    // replaced by 0, 2, 3, so the final two triangles together cover the quad while the earlier
    // ones cover just half of it.
    for (size_t i = 0; i < values.size(); ++i) values[i] = uint16_t(i % 3 == 0 ? 0 : (i % 3 == 1 ? 1 : 2));
    values[27] = 0, values[28] = 2, values[29] = 3;
    // The size is given in bytes: 30 indices of two bytes make 60.
    ASSERT_TRUE(indices->UpdateData(values.data(), int32_t(values.size() * 2)));
    device->SetStreamSource(array, 0);
    device->SetZTestEnable(false, false);
    device->SetCullMode(CULLMODE_NONE, false);
    clearBlack();
    ASSERT_TRUE(device->BeginScene());
    ferro::test::RenderLogCapture log;
    // Ten triangles need 30 indices. Starting at 1 they would run from 1 to 30, one past the last
    // index, 29. The range check has to include the start and not just the count.
    device->RenderStreamsIndexed(indices, PRIM_TRIANGLES, 10, 1, nullptr);  // would read index 30
    EXPECT_EQ(log.count("[IGLDevice::RenderStreamsIndexed] Primitive count overflow: 10.\n"), 1);
    EXPECT_EQ(device->GetIndexedDrawCount(), 0);
    // From index 0 the limit is on the count alone: 11 * 3 = 33 is more than the 30 indices there
    // are.
    device->RenderStreamsIndexed(indices, PRIM_TRIANGLES, 11, 0, nullptr);
    EXPECT_EQ(log.count("[IGLDevice::RenderStreamsIndexed] Primitive count overflow: 11.\n"), 1);
    device->RenderStreamsIndexed(nullptr, PRIM_TRIANGLES, 1, 0, nullptr);
    EXPECT_EQ(log.count("[IGLDevice::RenderStreamsIndexed] Invalid arguments: 0x00000000, 2, 1.\n"), 1);
    device->RenderStreamsIndexed(indices, PRIM_LINE_LOOP, 1, 0, nullptr);
    EXPECT_EQ(log.count("[IGLDevice::RenderStreams] Invalid arguments: 7, 1\n"), 1);
    // The last two triangles (from index 24) cover the whole quad.
    device->SetGlobalColorub(1, 2, 3, 255);
    device->SetStreamState(kStreamPosition);
    // Index 24 plus 2 * 3 is exactly 30, so a range that ends on the last index is accepted.
    device->RenderStreamsIndexed(indices, PRIM_TRIANGLES, 2, 24, kStreamPosition);
    EXPECT_EQ(device->GetIndexedDrawCount(), 1);
    EXPECT_EQ(pixel(kSize - 3, kSize - 3), (std::vector<uint8_t>{1, 2, 3, 255}));
    device->RenderStreamsIndexed(indices, PRIM_TRIANGLES, 10, 0, nullptr);
    EXPECT_EQ(device->GetIndexedDrawCount(), 2);
    // The refused draws added nothing: 2 triangles from the first accepted draw and 10 from the
    // second make 12.
    EXPECT_EQ(device->GetPrimitiveCount(), 12);
    device->FreeIndexArray(indices);
    device->FreeVertexArray(array);
}

TEST_F(GLDeviceTest, StreamsSwitchOnlyTheirArrays) {
    IVertexArray* array = device->AllocVertexArray(kStreamPosition | kStreamNormal | kStreamColor0 |
                                                       TexCoordMask(0, 2) | TexCoordMask(3, 2),
                                                   4, USAGE_STATIC);
    ASSERT_NE(array, nullptr);
    DeviceCaps& caps = GetDeviceCaps();
    const uint32_t units = caps.textureUnits;
    // The reference leads to the device's shared capabilities, so lowering the count makes a
    // capable driver look limited. The real value is kept and put back below, since other code
    // reads the same record.
    caps.textureUnits = 2;
    ferro::test::RenderLogCapture log;
    device->SetStreamSource(array, 0);
    EXPECT_EQ(log.count("[IGLDevice::SetStreamSource] At least 4 texture units required.\n"), 1);
    // The array's highest coordinate set needs four units and just two are reported. The device
    // logs this and binds the rest of the array, leaving out the set it has no unit for.
    EXPECT_EQ(device->GetBoundStreams(), kStreamPosition | kStreamNormal | kStreamColor0 | TexCoordMask(0, 3));
    caps.textureUnits = units;
    EXPECT_TRUE(glIsEnabled(GL_NORMAL_ARRAY));
    // A null array with a stream mask switches off the streams in the mask and nothing else:
    // position and colour must remain enabled.
    device->SetStreamSource(nullptr, kStreamNormal);
    EXPECT_FALSE(glIsEnabled(GL_NORMAL_ARRAY));
    EXPECT_TRUE(glIsEnabled(GL_VERTEX_ARRAY));
    EXPECT_TRUE(glIsEnabled(GL_COLOR_ARRAY));
    EXPECT_EQ(device->GetBoundStreams(), kStreamPosition | kStreamColor0 | TexCoordMask(0, 3));
    // Fog coordinates depend on an optional extension, so this part runs just where the driver has
    // it.
    if (glHasExtension(GLExt::EXT_fog_coord)) {
        IVertexArray* fog = device->AllocVertexArray(kStreamPosition | kStreamFogCoord, 4, USAGE_STATIC);
        device->SetStreamSource(fog, kStreamFogCoord);
        EXPECT_TRUE(glIsEnabled(0x8457));
        device->SetStreamSource(nullptr, kStreamFogCoord);
        EXPECT_FALSE(glIsEnabled(0x8457));
        device->FreeVertexArray(fog);
    }
    device->FreeVertexArray(array);
}

TEST_F(GLDeviceTest, ImmediateModeNeedsBegin) {
    identityTransforms();
    clearBlack();
    device->SetZTestEnable(false, false);
    device->Vertex(0, 0, 0);  // outside Begin: nothing
    device->End();
    ferro::test::RenderLogCapture log;
    EXPECT_FALSE(device->Begin(9));
    EXPECT_EQ(log.count("[IGLDevice::Begin] Invalid arguments: 9\n"), 1);
    ASSERT_TRUE(device->Begin(PRIM_TRIANGLE_FAN));
    // The second Begin must be refused by the device itself. Passed on to OpenGL inside an open
    // block it would raise an error, which the check after End would find.
    EXPECT_FALSE(device->Begin(PRIM_POINTS));
    EXPECT_EQ(log.count("[IGLDevice::Begin] Already in begin: 8\n"), 1);
    // OpenGL attaches the current colour to each vertex as it arrives, so the colour has to be set
    // before the vertices.
    device->Color3(0, 1, 0);
    device->Vertex(-1, -1, 0);
    device->Vertex(1, -1, 0);
    device->Vertex(1, 1, 0);
    device->Vertex(-1, 1, 0);
    device->End();
    // The error is read after End, because asking for it between glBegin and glEnd is an error in
    // itself.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(pixel(4, 20), (std::vector<uint8_t>{0, 255, 0, 255}));
}

TEST_F(GLDeviceTest, FramesAreCountedOncePerPresent) {
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(device->BeginScene());
        ASSERT_TRUE(device->EndScene());
        device->SwapBuffers();
    }
    // Three rounds of begin, end and swap count as three frames, so neither BeginScene nor
    // EndScene may add to the count on its own.
    EXPECT_EQ(device->GetFrameCount(), 3);
    EXPECT_GT(device->GetFrameStartTime(), 0);
}

TEST_F(GLDeviceTest, ShaderSlotsForwardToTheManager) {
    IShader* shader = device->AllocShader(nullptr);  // a generated name
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(device->LookupShader(shader->GetName()), shader);
    device->SetShader(shader);
    IShaderPass* pass = shader->AddPass();
    ASSERT_NE(dynamic_cast<IGLShaderPass*>(pass), nullptr);
    EXPECT_TRUE(device->BeginPass(0));
    EXPECT_EQ(device->GetShaderPass(), pass);
    device->EndPass();
    // After a pass has been applied and ended, no state may be left marked as changed.
    EXPECT_FALSE(device->IsStateDirty());
    // A pass index past the end is not a failure: BeginPass still returns true, but no pass is
    // current afterwards.
    EXPECT_TRUE(device->BeginPass(5));
    EXPECT_EQ(device->GetShaderPass(), nullptr);
    // The name is copied into a string because GetName's text belongs to the shader, which is
    // freed on the next line, and the lookup needs it afterwards.
    const std::string name = shader->GetName();
    device->FreeShader(shader);  // the current one: the device lets go first
    EXPECT_EQ(device->GetShader(), nullptr);
    EXPECT_EQ(device->LookupShader(name.c_str()), nullptr);
    ferro::test::RenderLogCapture log;
    EXPECT_EQ(device->LoadShader(nullptr, nullptr), nullptr);
    EXPECT_EQ(log.count("[IGLDevice::LoadShader] Invalid arguments: 0x00000000, 0x00000000.\n"), 1);
    // Once the device is closed, requests for new shaders and vertex arrays return null instead of
    // creating objects on it.
    device->Close();
    EXPECT_EQ(device->AllocShader("after close"), nullptr);
    EXPECT_EQ(device->AllocVertexArray(kStreamPosition, 4, USAGE_STATIC), nullptr);
}

// ---- GPU programs ----

TEST_F(GLDeviceTest, GPUProgramsLoadButNeverBecomeReady) {
    ferro::test::TempDir dir;
    // The file system has to be installed before the server is asked for it, and the temporary
    // folder mounted before the program is created, since the program is found by its path under
    // /game.
    vexel::kernel::installMainFileSystem();
    vexel::kernel::l3VFS* fs = server->getFileSystem();
    ASSERT_NE(fs, nullptr);
    ASSERT_TRUE(fs->CreateDirectory("/game"));
    ASSERT_TRUE(fs->MountVFS("/game", vexel::kernel::kMountHostFolder, dir.path().string().c_str()));
    // The script would set the type to 1 and fill in the source and the syntax code. The checks
    // below rely on this: a type of 0 and empty strings show that it was not run.
    dir.write("water.lua", R"(
local p = vexel_load.gpuprogram2
p._nType = 1
p._sSyntaxCode = "asm"
p._sProfile = "ps_2_0"
p._sSource = "ps_2_0 mov oC0, c0"
)");

    GPUProgram2* program = device->CreateGPUProgram("/game/water.lua");
    ASSERT_NE(program, nullptr);
    EXPECT_NE(dynamic_cast<OGL_GPUProgram2*>(program), nullptr);
    // The load runs its course, but the finishing step refuses: the script
    // never runs and the program stays empty.
    EXPECT_EQ(program->getState(), vexel::kernel::vxRes::kStateLoaded);
    EXPECT_EQ(program->type, 0);
    EXPECT_TRUE(program->source.empty());
    EXPECT_TRUE(program->syntaxCode.empty());
    // Binding changes nothing in the context.
    EXPECT_FALSE(device->BindGPUProgram(program));
    device->UnbindGPUProgram(0);
    device->UnbindGPUProgram(1);
    EXPECT_FALSE(enabled(0x8620 /* GL_VERTEX_PROGRAM_ARB */));
    EXPECT_FALSE(enabled(0x8804 /* GL_FRAGMENT_PROGRAM_ARB */));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    program->release();

    // A missing file gives a program whose open failed; no name, no program.
    GPUProgram2* missing = device->CreateGPUProgram("/game/missing.lua");
    // A missing file still yields an object, which reports the failure through isLoadFailed and
    // has to be released like any other. Just the null name gives no object at all.
    ASSERT_NE(missing, nullptr);
    EXPECT_TRUE(missing->isLoadFailed());
    missing->release();
    EXPECT_EQ(device->CreateGPUProgram(nullptr), nullptr);
}

}  // namespace
