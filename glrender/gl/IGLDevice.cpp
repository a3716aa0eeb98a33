/*
 * Carries out the render device's work on fixed-function OpenGL: integer state codes are checked,
 * turned into OpenGL values through tables, and sent on. Clear values wait in fields until the
 * next Clear, some states are mirrored so that repeats can be skipped, and several getters ask
 * OpenGL itself. The constructor copies the starting state of the current context and makes the
 * managers; Close takes them down in a fixed order. Most setters end by passing their dirty
 * argument to markDirty. Texture state goes to the layer last activated, so choose the layer
 * first. The context must be current for all of this.
 */
#include "glrender/gl/IGLDevice.h"

#include <cinttypes>
#include <cstring>

#include "glrender/device/ArrayManager.h"
#include "glrender/device/DeviceCaps.h"
#include "glrender/gl/GLCore.h"
#include "glrender/gl/IGLTexture.h"
#include "glrender/texture/ITexMap.h"
#include "glrender/material/IShader.h"
#include "glrender/material/ShaderPassDesc.h"
#include "glrender/window/GLExtensions.h"
#include "glrender/window/IRenderWindow.h"
#include "kernel/runtime/Log.h"

namespace vexel::glrender {

namespace {

// Indexed by the comparison codes shared by the alpha, depth and stencil tests. The order is not
// OpenGL's own: code 0 is GL_LEQUAL and code 7 is GL_ALWAYS. Callers check for 0 to 7 before
// indexing.
constexpr GLenum kCompare[8] = {GL_LEQUAL, GL_LESS, GL_GEQUAL, GL_GREATER, GL_EQUAL, GL_NOTEQUAL, GL_NEVER, GL_ALWAYS};
// Indexed by the blend factor codes 0 to 13. Entries 6, 7, 12 and 13 use the constant colour and
// work only with EXT_blend_color, which SetBlendFunc checks first. Moving an entry changes the
// meaning of every stored code.
constexpr GLenum kBlend[14] = {GL_ZERO,
                               GL_ONE,
                               GL_SRC_COLOR,
                               GL_DST_COLOR,
                               GL_SRC_ALPHA,
                               GL_DST_ALPHA,
                               0x8001 /* constant colour */,
                               0x8003 /* constant alpha */,
                               GL_ONE_MINUS_SRC_COLOR,
                               GL_ONE_MINUS_DST_COLOR,
                               GL_ONE_MINUS_SRC_ALPHA,
                               GL_ONE_MINUS_DST_ALPHA,
                               0x8002 /* one minus constant colour */,
                               0x8004 /* one minus constant alpha */};
constexpr GLenum kBlendOp[4] = {0x8006 /* add */, 0x800A /* subtract */, 0x8008 /* max */, 0x8007 /* min */};
// The wrapping and the clamping forms are separate entries: on an 8-bit stencil buffer,
// incrementing 255 gives 0 with the wrapping form and stays 255 with GL_INCR.
constexpr GLenum kStencilOps[8] = {GL_KEEP, GL_ZERO, GL_REPLACE, 0x8507 /* incr wrap */, 0x8508 /* decr wrap */,
                                   GL_INVERT, GL_INCR, GL_DECR};
// These tokens belong to extensions or to OpenGL after 1.1. Giving their values here means that no
// newer gl.h is needed to build; code that uses the target and mode tokens first checks that the
// extension is present.
constexpr GLenum kStencilTestTwoSide = 0x8910;
constexpr GLenum kLightModelColorControl = 0x81F8, kSingleColor = 0x81F9, kSeparateSpecular = 0x81FA;
constexpr GLenum kCubeMapTexture = 0x8513, kTexture3D = 0x806F;
constexpr GLenum kReflectionMap = 0x8512, kNormalMap = 0x8511;
constexpr GLenum kTexture0 = 0x84C0;
// Runs parallel to kGenCoords: the same coordinate index picks the enable switch here and the
// coordinate name there, so both keep the order S, T, R, Q.
constexpr GLenum kGenCaps[4] = {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R, GL_TEXTURE_GEN_Q};
constexpr GLenum kGenCoords[4] = {GL_S, GL_T, GL_R, GL_Q};

void enableIf(GLenum cap, bool enable) {
    if (enable) {
        glEnable(cap);
    } else {
        glDisable(cap);
    }
}

bool has(GLExt extension) { return glHasExtension(extension); }

}  // namespace

// Needs a current context, because it queries and changes OpenGL state from its first statement.
// The fields are filled from the context instead of from assumed defaults, so they are right even
// if other code used the context before.
IGLDevice::IGLDevice() {
    // The display opener asks for no multisampling; a context that offers it
    // anyway must not smooth edges the Direct3D 9 path leaves hard.
    glDisable(0x809D);
    GLfloat color[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, color);
    std::memcpy(clearColor, color, sizeof(clearColor));
    GLfloat depth = 1.0f;
    glGetFloatv(GL_DEPTH_CLEAR_VALUE, &depth);
    clearDepth = depth;
    GLint stencil = 0;
    glGetIntegerv(GL_STENCIL_CLEAR_VALUE, &stencil);
    clearStencil = stencil;
    lightingEnabled = glIsEnabled(GL_LIGHTING) != 0;
    alphaBlendEnabled = glIsEnabled(GL_BLEND) != 0;

    for (math::mat44& m : block) m.setIdentity();
    for (math::mat44& m : textureMatrices) m.setIdentity();
    // The matrices found in the context are taken over after the identity fill above, which would
    // otherwise wipe them out.
    glGetFloatv(GL_MODELVIEW_MATRIX, block[1].m);
    block[3] = block[1];
    glGetFloatv(GL_PROJECTION_MATRIX, block[2].m);

    GLint face = 0;
    glGetIntegerv(GL_FRONT_FACE, &face);
    // Stored in the coding of SetFrontFace, 1 for counterclockwise and 0 for clockwise, so that
    // FlipFrontFace can start from it.
    frontFace = face == GL_CCW ? 1 : 0;
    // Has to exist before the loop below: without a texture manager ActivateTextureLayer does
    // nothing, and all the disabling would hit the same layer.
    textureManager = std::make_unique<IGLTextureManager>(this);

    const int32_t units = int32_t(GetDeviceCaps().textureUnits);
    // Limited twice: by the units the hardware has, and by the 8 layers the per-layer arrays are
    // used for. With 4 units, layers 0 to 3 are reset.
    for (int32_t layer = 0; layer < 8 && layer < units; ++layer) {
        ActivateTextureLayer(layer);
        glDisable(GL_TEXTURE_1D);
        glDisable(GL_TEXTURE_2D);
        if (has(GLExt::EXT_texture3D)) glDisable(kTexture3D);
        if (has(GLExt::ARB_texture_cube_map)) glDisable(kCubeMapTexture);
        // Records that no target is on, which is true only because each supported target was just
        // disabled for this layer.
        textureTargetsOn[layer] = 0;
    }

    // Both managers are chosen together, so vertices and indices are either both kept in buffer
    // objects or both handled by the default managers. Close tests the same extension.
    if (has(GLExt::ARB_vertex_buffer_object)) {
        kernel::logInfo2("IGLDevice: ARB_vertex_buffer_object extension enabled.\n");
        vbManager = std::make_unique<IVBManagerVBO>();
        ibManager = std::make_unique<IIBManagerVBO>();
    } else {
        vbManager = std::make_unique<IVBManagerDEFAULT>();
        ibManager = std::make_unique<IIBManagerDEFAULT>();
    }
    shaderManager = std::make_unique<IShaderManager>(this);
    texMapManager = std::make_unique<ITexMapManager>(this);
    if (has(GLExt::SGIS_generate_mipmap)) kernel::logInfo2("IGLDevice: SGIS_generate_mipmap extension enabled.\n");

    glReadBuffer(GL_BACK);
    glDrawBuffer(GL_BACK);
    glHint(GL_FOG_HINT, GL_NICEST);
    // These two pass false for dirty: they set the starting state and are no change that has to be
    // reported.
    SetLocalViewer(true, false);
    SetSpecularEnable(true, false);
}

IGLDevice::~IGLDevice() { Close(); }

// Takes everything down while the context can still delete its objects, so the context must be
// current here, also when the call comes from the destructor.
void IGLDevice::Close() {
    // Makes a second call harmless, such as the destructor's after an explicit Close.
    if (closed) return;
    ForgetCursorResources();
    // Done while the texture manager is still alive; it is reset a few lines below.
    if (textureManager) textureManager->ReleaseSharedCubeTextures();
    // The shaders hold passes that were made by this device: they go first.
    shaderManager.reset();
    texMapManager.reset();
    textureManager.reset();
    vbManager.reset();
    ibManager.reset();
    // After the managers: freeing their arrays releases buffer objects too.
    // A name left waiting would be deleted by the next device's first frame,
    // where the same number names one of that device's live buffers.
    if (has(GLExt::ARB_vertex_buffer_object)) {
        DeleteAllReleasedVertexBuffers();
        DeleteAllReleasedIndexBuffers();
    }
    ReleaseOcclusionQuery();
    ReleaseCopyFramebuffers();
    // Cleared after the managers are gone, so that the device keeps no reference to a pass, shader
    // or target of theirs.
    currentPass = nullptr;
    currentShader = nullptr;
    renderTarget = nullptr;
    while (!displayLists.empty()) DeleteDisplayList(displayLists.back());
    // Set only after the display lists are deleted, at the end of the OpenGL clean-up.
    closed = true;
    GiveUpNames();
}

// ---- Global ambient, clear values, viewport ----

uint32_t IGLDevice::GetAmbient() {
    // Packs the four components with red in the top byte, the order SetAmbient reads. Each is cut
    // down, not rounded: (1, 0.5, 0, 1) gives 255, 127, 0, 255 and so 0xFF7F00FF.
    GLfloat ambient[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    glGetFloatv(GL_LIGHT_MODEL_AMBIENT, ambient);
    uint32_t packed = 0;
    for (int i = 0; i < 4; ++i) packed = (packed << 8) | (uint32_t(ambient[i] * 255.0f) & 0xFF);
    return packed;
}

void IGLDevice::SetAmbient(uint32_t color) {
    // Red is the top byte here and alpha the lowest. SetAmbientColor reads the opposite order, so
    // the two are not interchangeable: 0xFF000000 is pure red with zero alpha here, but black with
    // full alpha there.
    const GLfloat ambient[4] = {float((color >> 24) & 0xFF) / 255.0f, float((color >> 16) & 0xFF) / 255.0f,
                                float((color >> 8) & 0xFF) / 255.0f, float(color & 0xFF) / 255.0f};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
}

void IGLDevice::SetAmbientColor(uint32_t color, bool dirty) {
    // Red is the lowest byte, as in SetClearColorPacked and the packed SetGlobalColor, and unlike
    // SetAmbient.
    const GLfloat ambient[4] = {float(color & 0xFF) / 255.0f, float((color >> 8) & 0xFF) / 255.0f,
                                float((color >> 16) & 0xFF) / 255.0f, float((color >> 24) & 0xFF) / 255.0f};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
    markDirty(dirty);
}

void IGLDevice::SetLocalViewer(bool enable, bool dirty) {
    // With a local viewer the specular highlight is computed from the real direction to the eye;
    // without it, one fixed direction serves all vertices.
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, enable ? 1 : 0);
    markDirty(dirty);
}

void IGLDevice::SetSpecularEnable(bool enable, bool dirty) {
    // Without the extension nothing is sent and nothing is marked dirty, whatever the caller
    // passed.
    if (!has(GLExt::EXT_separate_specular_color)) return;
    // The separate setting adds the specular colour after texturing, so a dark texture does not
    // dim the highlights; the single colour is multiplied by the texture together with the rest.
    glLightModeli(kLightModelColorControl, GLint(enable ? kSeparateSpecular : kSingleColor));
    markDirty(dirty);
}

void IGLDevice::SetClearColorPacked(uint32_t color) {
    // The lowest byte is red: 0xFF0000FF becomes (1, 0, 0, 1).
    SetClearColor(float(color & 0xFF) / 255.0f, float((color >> 8) & 0xFF) / 255.0f,
                  float((color >> 16) & 0xFF) / 255.0f, float((color >> 24) & 0xFF) / 255.0f);
}

// Only stores the colour. OpenGL hears of it at the next Clear that includes colour, so several
// changes between two clears cost one call.
void IGLDevice::SetClearColor(float r, float g, float b, float a) {
    clearColor[0] = r;
    clearColor[1] = g;
    clearColor[2] = b;
    clearColor[3] = a;
    clearColorPending = true;
}

// Returns the stored value, which may not have reached OpenGL yet; asking OpenGL here could give
// the previous colour.
void IGLDevice::GetClearColor(float& r, float& g, float& b, float& a) {
    r = clearColor[0];
    g = clearColor[1];
    b = clearColor[2];
    a = clearColor[3];
}

void IGLDevice::SetClearDepth(float depth) {
    clearDepth = depth;
    clearDepthPending = true;
}

void IGLDevice::SetClearStencil(int32_t stencil) {
    clearStencil = stencil;
    clearStencilPending = true;
}

// Clears the chosen buffers in full depth of their bits, whatever write masks are set. glClear
// obeys the masks, so each is saved, opened, and put back after the single glClear. A buffer that
// is not chosen keeps its mask and its pending clear value.
void IGLDevice::Clear(bool color, bool depth, bool stencil) {
    GLbitfield mask = 0;
    GLboolean colorMask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
    GLboolean depthMask = GL_TRUE;
    // All bits set, the same pattern as a fully open mask; it is overwritten by the query when the
    // stencil is cleared.
    GLint stencilMask = -1;
    if (color) {
        if (clearColorPending) {
            glClearColor(clearColor[0], clearColor[1], clearColor[2], clearColor[3]);
            clearColorPending = false;
        }
        // The query has to come before SetColorMask, or the open mask would be saved as the one to
        // restore.
        glGetBooleanv(GL_COLOR_WRITEMASK, colorMask);
        // Passes false for dirty because the change is undone before Clear returns.
        SetColorMask(true, true, true, true, false);
        mask |= GL_COLOR_BUFFER_BIT;
    }
    if (depth) {
        if (clearDepthPending) {
            glClearDepth(clearDepth);
            clearDepthPending = false;
        }
        glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
        SetZWriteEnable(true, false);
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    if (stencil) {
        if (clearStencilPending) {
            glClearStencil(clearStencil);
            clearStencilPending = false;
        }
        glGetIntegerv(GL_STENCIL_WRITEMASK, &stencilMask);
        SetStencilWriteMask(0xFFFFFFFFu, false);
        mask |= GL_STENCIL_BUFFER_BIT;
    }
    // One call for all the buffers, as depth and stencil often share storage and clear faster
    // together. With nothing chosen there is no call at all.
    if (mask != 0) glClear(mask);
    if (color) glColorMask(colorMask[0], colorMask[1], colorMask[2], colorMask[3]);
    if (depth) {
        glDepthMask(depthMask);
        // SetZWriteEnable above has set this field to true. It is put back together with the
        // OpenGL mask, so that both tell the same.
        zWriteEnabled = depthMask != 0;
    }
    if (stencil) glStencilMask(GLuint(stencilMask));
}

void IGLDevice::SetViewport(int32_t x, int32_t y, int32_t width, int32_t height) {
    glViewport(x, y, width, height);
    // glViewport does not clip a clear, but the scissor box does when its test is on. Keeping both
    // boxes equal confines clears and drawing to the same area.
    glScissor(x, y, width, height);
}

void IGLDevice::GetViewport(int32_t& x, int32_t& y, int32_t& width, int32_t& height) {
    // With a window, the answer is the window's own rectangle and not the last box given to
    // SetViewport. OpenGL is asked only when there is no window.
    if (window) {
        const DisplayParams& params = window->GetParams();
        x = params.x;
        y = params.y;
        width = params.width;
        height = params.height;
        return;
    }
    GLint box[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, box);
    x = box[0];
    y = box[1];
    width = box[2];
    height = box[3];
}

void IGLDevice::SetDepthRange(float nearValue, float farValue) {
    // The fields stand for what OpenGL holds, so an equal pair needs no call. Code that calls
    // glDepthRange directly would make this test skip a change that is needed.
    if (nearValue == depthRangeNear && farValue == depthRangeFar) return;
    depthRangeNear = nearValue;
    depthRangeFar = farValue;
    glDepthRange(nearValue, farValue);
}

// ---- Read-back ----

namespace {

// Translates a pixel format code for glReadPixels. Codes with no match leave glFormat untouched
// and return false, so the caller stops before reading.
bool readFormat(int32_t format, GLenum& glFormat) {
    switch (format) {
        case 0:
        case 1: glFormat = GL_RGBA; return true;
        case 4:
        case 5: glFormat = 0x80E1; /* BGRA */ return true;
        case 8: glFormat = GL_RGB; return true;
        case 9: glFormat = 0x80E0; /* BGR */ return true;
        case 23: glFormat = GL_ALPHA; return true;
        case 24: glFormat = GL_LUMINANCE; return true;
        case 25: glFormat = GL_LUMINANCE_ALPHA; return true;
        default: return false;
    }
}

bool readType(int32_t type, GLenum& glType) {
    // Types 0 to 6. The range test below must come first, because the code is used directly as an
    // index.
    static constexpr GLenum kTypes[7] = {GL_INT,  GL_UNSIGNED_INT,  GL_SHORT, GL_UNSIGNED_SHORT,
                                         GL_BYTE, GL_UNSIGNED_BYTE, GL_FLOAT};
    if (type < 0 || type > 6) return false;
    glType = kTypes[type];
    return true;
}

}  // namespace

// The caller provides the memory: width times height times the bytes of one pixel in the chosen
// format and type. Nothing here checks its size or the rectangle. Both codes are checked before
// OpenGL is touched, so a refused call leaves out unchanged.
bool IGLDevice::ReadColorBuffer(int32_t x, int32_t y, int32_t width, int32_t height, int32_t pixelFormat,
                                int32_t dataType, void* out) {
    GLenum format = 0, type = 0;
    if (!readFormat(pixelFormat, format)) {
        kernel::logInfo2("[IGLDevice::ReadColorBuffer] Invalid format: %d.\n", int(pixelFormat));
        return false;
    }
    if (!readType(dataType, type)) {
        kernel::logInfo2("[IGLDevice::ReadColorBuffer] Invalid type: %d.\n", int(dataType));
        return false;
    }
    // Rows are written without padding. Three RGB pixels of one byte per component take 9 bytes a
    // row; with OpenGL's default alignment of 4 they would take 12 and overrun a tightly sized
    // buffer. The setting stays in force afterwards.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, width, height, format, type, out);
    return true;
}

// Works as ReadColorBuffer with the format fixed to depth, one value for each pixel. With the
// float type the values run from 0 to 1; integer types get them scaled to their range.
bool IGLDevice::ReadDepthBuffer(int32_t x, int32_t y, int32_t width, int32_t height, int32_t dataType, void* out) {
    GLenum type = 0;
    if (!readType(dataType, type)) {
        kernel::logInfo2("[IGLDevice::ReadDepthBuffer] Invalid type: %d.\n", int(dataType));
        return false;
    }
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, width, height, GL_DEPTH_COMPONENT, type, out);
    return true;
}

// Gives one stencil index for each pixel, converted to the chosen type. A byte type is enough for
// an 8-bit stencil buffer.
bool IGLDevice::ReadStencilBuffer(int32_t x, int32_t y, int32_t width, int32_t height, int32_t dataType,
                                  void* out) {
    GLenum type = 0;
    if (!readType(dataType, type)) {
        kernel::logInfo2("[IGLDevice::ReadStencilBuffer] Invalid type: %d.\n", int(dataType));
        return false;
    }
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, width, height, GL_STENCIL_INDEX, type, out);
    return true;
}

// Each push needs its PopRenderStates. The attribute stack has a fixed depth, of which OpenGL
// guarantees only 16, and vertex array state is not part of it.
void IGLDevice::PushRenderStates() { glPushAttrib(0xFFFFF); }

void IGLDevice::PopRenderStates() {
    glPopAttrib();
    // The pop has changed texture parameters behind the texture manager's back; parameters it
    // believed applied have to be sent again.
    IGLTextureManager::ForgetAllAppliedParameters();
    // The restored enables are unknown to the device.
    for (uint8_t& targets : textureTargetsOn) targets = 0xF;
    // Marks the state dirty as a whole, since the pop can change many states without going through
    // a setter.
    SetStateDirty(true);
}

// ---- Global colour ----

void IGLDevice::SetGlobalColor(uint32_t color) {
    // Lowest byte first: 0x80FF0000 is red 0, green 0, blue 255, alpha 128.
    SetGlobalColorub(uint8_t(color & 0xFF), uint8_t((color >> 8) & 0xFF), uint8_t((color >> 16) & 0xFF),
                     uint8_t((color >> 24) & 0xFF));
}

void IGLDevice::SetGlobalColor(float r, float g, float b, float a) {
    const float in[4] = {r, g, b, a};
    for (int i = 0; i < 4; ++i) {
        // Clamped before the conversion, because a float outside the range of a byte has no
        // defined result when cast. The cast cuts off: 0.5 becomes 127.
        const float v = in[i] < 0.0f ? 0.0f : in[i] > 1.0f ? 1.0f : in[i];
        globalColor[i] = uint8_t(v * 255.0f);
    }
    // Sends the stored bytes instead of the floats, so that OpenGL and GetGlobalColor agree on the
    // exact colour.
    glColor4ubv(globalColor);
}

void IGLDevice::SetGlobalColorub(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    globalColor[0] = r;
    globalColor[1] = g;
    globalColor[2] = b;
    globalColor[3] = a;
    glColor4ubv(globalColor);
}

// Answers from the stored bytes, so a value may come back slightly lower than it was set: 0.5 is
// kept as 127 and returned as about 0.498.
void IGLDevice::GetGlobalColor(float& r, float& g, float& b, float& a) {
    r = float(globalColor[0]) / 255.0f;
    g = float(globalColor[1]) / 255.0f;
    b = float(globalColor[2]) / 255.0f;
    a = float(globalColor[3]) / 255.0f;
}

// ---- Clip planes ----

namespace {
// Guards the four functions below; the index is added to GL_CLIP_PLANE0, so one that is too large
// would name some other OpenGL constant.
bool clipIndexValid(int32_t index) { return index >= 0 && index < GetDeviceCaps().maxClipPlanes; }
}  // namespace

bool IGLDevice::SetClipPlane(int32_t index, float a, float b, float c, float d) {
    if (!clipIndexValid(index)) return false;
    const GLdouble plane[4] = {a, b, c, d};
    // OpenGL transforms the plane by the inverse of the modelview matrix current at this call. Set
    // the matrix for the plane's space first; later matrix changes do not move the plane.
    glClipPlane(GL_CLIP_PLANE0 + GLenum(index), plane);
    return true;
}

// The plane comes back in eye space, as OpenGL stores it, and equals the values given to
// SetClipPlane only if the modelview matrix was the identity then. On a bad index the outputs stay
// unchanged.
bool IGLDevice::GetClipPlane(int32_t index, float& a, float& b, float& c, float& d) {
    if (!clipIndexValid(index)) return false;
    GLdouble plane[4] = {0.0, 0.0, 0.0, 0.0};
    glGetClipPlane(GL_CLIP_PLANE0 + GLenum(index), plane);
    a = float(plane[0]);
    b = float(plane[1]);
    c = float(plane[2]);
    d = float(plane[3]);
    return true;
}

void IGLDevice::EnableClipPlane(int32_t index, bool enable) {
    if (clipIndexValid(index)) enableIf(GL_CLIP_PLANE0 + GLenum(index), enable);
}

bool IGLDevice::IsClipPlaneEnabled(int32_t index) {
    return clipIndexValid(index) && glIsEnabled(GL_CLIP_PLANE0 + GLenum(index)) != 0;
}

// ---- Simple switches ----

void IGLDevice::EnableDither(bool enable) { enableIf(GL_DITHER, enable); }

// Kind 0 is polygons, 1 lines and 2 points; other kinds are ignored without a message.
void IGLDevice::EnableSmooth(int32_t kind, bool enable) {
    switch (kind) {
        case 0: enableIf(GL_POLYGON_SMOOTH, enable); break;
        case 1: enableIf(GL_LINE_SMOOTH, enable); break;
        case 2: enableIf(GL_POINT_SMOOTH, enable); break;
        default: break;
    }
}

void IGLDevice::SetNormalizeNormals(bool enable, bool dirty) {
    // OpenGL then rescales normals to unit length after the modelview transform. Without it, a
    // scaled model is lit too brightly or too darkly.
    enableIf(GL_NORMALIZE, enable);
    markDirty(dirty);
}

void IGLDevice::EnablePolygonOffset(bool enable) {
    // OpenGL keeps one switch for each way a polygon can be drawn. Setting all three keeps the
    // offset working when SetFillMode changes to lines or points.
    enableIf(GL_POLYGON_OFFSET_FILL, enable);
    enableIf(GL_POLYGON_OFFSET_LINE, enable);
    enableIf(GL_POLYGON_OFFSET_POINT, enable);
}

void IGLDevice::SetPolygonOffset(float factor) { glPolygonOffset(factor, 0.0f); }

void IGLDevice::EnableClipping(bool, bool) {}

void IGLDevice::SetAlphaTestEnable(bool enable, bool dirty) {
    enableIf(GL_ALPHA_TEST, enable);
    markDirty(dirty);
}

// Asks OpenGL and refreshes the field on the way. The setter above does not write the field, so
// the current state is to be read through this getter.
bool IGLDevice::GetAlphaTestEnable() { return alphaTestEnabled = glIsEnabled(GL_ALPHA_TEST) != 0; }

void IGLDevice::SetAlphaBlendEnable(bool enable, bool dirty) {
    enableIf(GL_BLEND, enable);
    markDirty(dirty);
}

bool IGLDevice::GetAlphaBlendEnable() { return alphaBlendEnabled = glIsEnabled(GL_BLEND) != 0; }

void IGLDevice::SetZTestEnable(bool enable, bool dirty) {
    enableIf(GL_DEPTH_TEST, enable);
    // Mirrored at once, unlike the alpha test and blend switches, whose fields are refreshed by
    // their getters.
    zTestEnabled = enable;
    markDirty(dirty);
}

void IGLDevice::SetStencilEnable(bool enable, bool dirty) {
    enableIf(GL_STENCIL_TEST, enable);
    markDirty(dirty);
}

void IGLDevice::SetStencilTwoSideEnable(bool enable, bool dirty) {
    // Without the extension there is no such switch, and enabling it would raise an OpenGL error.
    // The dirty mark is still passed on.
    if (has(GLExt::EXT_stencil_two_side)) enableIf(kStencilTestTwoSide, enable);
    markDirty(dirty);
}

void IGLDevice::SetStencilActiveFace(int32_t face, bool dirty) {
    if (has(GLExt::EXT_stencil_two_side)) {
        using ActiveStencilFace = void (*)(GLenum);
        // The static inside the lambda is built on the first call and reused by later ones, so the
        // name is looked up at most once here. If the function is missing the face stays as it is.
        if (auto active = [] { static GLProc<ActiveStencilFace> proc("glActiveStencilFaceEXT"); return proc.get(); }()) {
            // Selects the face that later stencil function, operation and mask calls apply to. To
            // give the two faces different settings, select one, set it, then select the other.
            if (face == 0) active(GL_FRONT);
            if (face == 1) active(GL_BACK);
        }
    }
    markDirty(dirty);
}

void IGLDevice::SetLightingEnable(bool enable, bool dirty) {
    // Compares with the state OpenGL reports, not with a field, so the test also holds after
    // PopRenderStates or direct OpenGL calls.
    if (GetLightingEnable() != enable) enableIf(GL_LIGHTING, enable);
    markDirty(dirty);
}

bool IGLDevice::GetLightingEnable() { return lightingEnabled = glIsEnabled(GL_LIGHTING) != 0; }

void IGLDevice::SetFogEnable(bool enable, bool dirty) {
    if (GetFogEnable() != enable) enableIf(GL_FOG, enable);
    markDirty(dirty);
}

bool IGLDevice::GetFogEnable() { return fogEnabled = glIsEnabled(GL_FOG) != 0; }

// ---- Enumerated states ----

void IGLDevice::SetCullMode(int32_t mode, bool dirty) {
    // The mode names the side that is thrown away: CULLMODE_BACK leaves front faces visible. Which
    // side counts as front depends on SetFrontFace. An unknown mode is logged and changes nothing,
    // but the dirty mark is still passed on.
    switch (mode) {
        case CULLMODE_FRONT:
            glEnable(GL_CULL_FACE);
            glCullFace(GL_FRONT);
            break;
        case CULLMODE_BACK:
            glEnable(GL_CULL_FACE);
            glCullFace(GL_BACK);
            break;
        case CULLMODE_NONE: glDisable(GL_CULL_FACE); break;
        default: kernel::logInfo2("[IGLDevice::SetCullMode] Invalid arguments: %d.\n", int(mode)); break;
    }
    markDirty(dirty);
}

int32_t IGLDevice::GetCullMode() {
    // The face setting survives while culling is off, so the switch has to be tested first;
    // otherwise a stale face would be reported.
    if (!glIsEnabled(GL_CULL_FACE)) return cullMode = CULLMODE_NONE;
    GLint face = 0;
    glGetIntegerv(GL_CULL_FACE_MODE, &face);
    // What remains after front and back is GL_FRONT_AND_BACK, reported as CULLMODE_ALL.
    cullMode = face == GL_FRONT ? CULLMODE_FRONT : face == GL_BACK ? CULLMODE_BACK : CULLMODE_ALL;
    return cullMode;
}

void IGLDevice::SetFrontFace(int32_t face) {
    // Refused before the field is written, so frontFace stays 0 or 1 and FlipFrontFace can rely on
    // it.
    if (face != 0 && face != 1) {
        kernel::logInfo2("[IGLDevice::SetFrontFace] Invalid arguments: %d.\n", int(face));
        return;
    }
    glFrontFace(face == 0 ? GL_CW : GL_CCW);
    frontFace = face;
}

// Swaps the winding that counts as front, as needed for mirrored views, where a reflection
// reverses the order of a triangle's corners. Calling it twice restores the start.
void IGLDevice::FlipFrontFace() {
    if (frontFace == 0) {
        SetFrontFace(1);
    } else if (frontFace == 1) {
        SetFrontFace(0);
    }
}

void IGLDevice::SetShadeMode(int32_t mode, bool dirty) {
    if (mode == 0 || mode == 1) {
        glShadeModel(mode == 0 ? GL_SMOOTH : GL_FLAT);
    } else {
        kernel::logInfo2("[IGLDevice::SetShadeMode] Invalid arguments: %d.\n", int(mode));
    }
    markDirty(dirty);
}

void IGLDevice::SetFillMode(int32_t mode, bool dirty) {
    static constexpr GLenum kModes[3] = {GL_FILL, GL_LINE, GL_POINT};
    if (mode >= 0 && mode <= 2) {
        glPolygonMode(GL_FRONT_AND_BACK, kModes[mode]);
    } else {
        kernel::logInfo2("[IGLDevice::SetFillMode] Invalid arguments: %d.\n", int(mode));
    }
    markDirty(dirty);
}

int32_t IGLDevice::GetFillMode() {
    fillMode = FILLMODE_SOLID;
    // Two entries, because OpenGL writes the front mode and the back mode for this query; a single
    // GLint would be overrun.
    GLint modes[2] = {GL_FILL, GL_FILL};
    glGetIntegerv(GL_POLYGON_MODE, modes);
    // Looking at the front alone is enough, since SetFillMode gives both sides the same mode.
    if (modes[0] == GL_POINT) fillMode = FILLMODE_POINT;
    if (modes[0] == GL_LINE) fillMode = FILLMODE_LINE;
    return fillMode;
}

void IGLDevice::SetAlphaFunc(int32_t func, float reference, bool dirty) {
    // A bad code returns at once, without marking the state dirty. SetZFunc, in contrast, logs it
    // and still passes the mark on.
    if (func < 0 || func > 7) {
        kernel::logInfo2("[IGLDevice::SetAlphaFunc] Invalid arguments: %d, %f.\n", int(func), double(reference));
        return;
    }
    glAlphaFunc(kCompare[func], reference);
    markDirty(dirty);
}

void IGLDevice::SetZFunc(int32_t func, bool dirty) {
    if (func >= 0 && func <= 7) {
        glDepthFunc(kCompare[func]);
    } else {
        kernel::logInfo2("[IGLDevice::SetZFunc] Invalid arguments: %d.\n", int(func));
    }
    markDirty(dirty);
}

void IGLDevice::SetStencilFunc(int32_t func, int32_t reference, uint32_t mask, bool dirty) {
    if (func < 0 || func > 7) {
        kernel::logInfo2("[IGLDevice::SetStencilFunc] Invalid arguments: %d, %d, %d.\n", int(func), int(reference),
                         int(mask));
        return;
    }
    // The mask is applied to both the reference and the stored value before they are compared.
    // With mask 0x0F, reference 0x13 matches a stored 0x03.
    glStencilFunc(kCompare[func], reference, mask);
    markDirty(dirty);
}

void IGLDevice::SetColorMaterial(int32_t mode, bool dirty) {
    // Lists the material property that follows the vertex colour in each mode. Entry 0 is a
    // filler, as mode 0 takes the disabling branch.
    static constexpr GLenum kFaces[4] = {0, GL_DIFFUSE, GL_EMISSION, GL_AMBIENT};
    if (mode < 0 || mode > 3) {
        kernel::logInfo2("[IGLDevice::SetColorMaterial] Invalid arguments: %d.\n", int(mode));
        markDirty(dirty);
        return;
    }
    // The component the old mode tracked still holds a vertex colour: it is
    // the material's again once no longer tracked.
    if (mode != colorMaterialMode && colorMaterialMode != 0) {
        // Tracking must be off before the colours are restored: while it is on, OpenGL ignores
        // glMaterial for the tracked property.
        glDisable(GL_COLOR_MATERIAL);
        restoreMaterialColours();
    }
    colorMaterialMode = mode;
    if (mode == 0) {
        glDisable(GL_COLOR_MATERIAL);
    } else {
        glEnable(GL_COLOR_MATERIAL);
        glColorMaterial(GL_FRONT_AND_BACK, kFaces[mode]);
    }
    markDirty(dirty);
}

// Turns tracking off for a lit draw whose vertices carry no colours, and tells whether it did. The
// result must go to resumeColorMaterial after the draw; colorMaterialMode itself is left alone.
// The cheap field tests come first, so OpenGL is asked about lighting only when the answer
// matters.
bool IGLDevice::suspendColorMaterial() {
    if (colorMaterialMode == 0 || (enabledArrays & kStreamColor0) != 0 || !GetLightingEnable()) return false;
    // Tracking would light the draw with the current colour instead.
    glDisable(GL_COLOR_MATERIAL);
    restoreMaterialColours();
    return true;
}

void IGLDevice::resumeColorMaterial(bool suspended) {
    // Only a draw that really suspended tracking turns it on again, so a mode of 0 is not switched
    // on by mistake.
    if (suspended) glEnable(GL_COLOR_MATERIAL);
}

void IGLDevice::restoreMaterialColours() {
    // Covers the three properties SetColorMaterial can track. Specular and shininess are never
    // overwritten by a vertex colour and need no repair.
    glMaterialfv(GL_FRONT, GL_DIFFUSE, currentMaterial._Diffuse);
    glMaterialfv(GL_FRONT, GL_AMBIENT, currentMaterial._Ambient);
    glMaterialfv(GL_FRONT, GL_EMISSION, currentMaterial._Emission);
}

void IGLDevice::SetFogMode(int32_t mode, bool dirty) {
    // Code 0 is exponential, 1 squared exponential and 2 linear. Start and end distances matter
    // only for the linear mode, density only for the other two.
    static constexpr GLenum kModes[3] = {GL_EXP, GL_EXP2, GL_LINEAR};
    if (mode >= 0 && mode <= 2) {
        glFogi(GL_FOG_MODE, GLint(kModes[mode]));
    } else {
        kernel::logInfo2("[IGLDevice::SetFogMode] Invalid arguments: %d.\n", int(mode));
    }
    markDirty(dirty);
}

// ---- Blending ----

void IGLDevice::SetBlendOp(int32_t op, bool dirty) {
    // Even plain addition is refused without this extension, because the function that sets the
    // equation comes with it. The refusals return without marking the state dirty.
    if (!has(GLExt::EXT_blend_minmax)) {
        kernel::logInfo2("[IGLDevice::SetBlendOp] No hardware support for blend min max.\n");
        return;
    }
    if (op == BLENDOP_SUB && !has(GLExt::EXT_blend_subtract)) {
        kernel::logInfo2("[IGLDevice::SetBlendOp] No hardware support for blend subtract.\n");
        return;
    }
    if (op >= 0 && op <= 3) {
        using BlendEquation = void (*)(GLenum);
        if (auto equation = [] { static GLProc<BlendEquation> proc("glBlendEquationEXT"); return proc.get(); }()) equation(kBlendOp[op]);
    } else {
        kernel::logInfo2("[IGLDevice::SetBlendOp] Invalid arguments: %d.\n", int(op));
    }
    markDirty(dirty);
}

namespace {
// Picks out the factors that read the constant colour, by name and not by table position; kBlend
// has to stay in step with those names.
bool constantFactor(int32_t factor) {
    return factor == BLENDFUNC_CONSTCOLOR || factor == BLENDFUNC_CONSTALPHA || factor == BLENDFUNC_INV_CONSTCOLOR ||
           factor == BLENDFUNC_INV_CONSTALPHA;
}
}  // namespace

void IGLDevice::SetBlendFunc(int32_t source, int32_t destination, bool dirty) {
    // A factor code outside the table names no blend function: refused with
    // the usual message rather than passed to OpenGL as garbage.
    if (source < 0 || source > 13 || destination < 0 || destination > 13) {
        kernel::logInfo2("[IGLDevice::SetBlendFunc] Invalid arguments: %d, %d.\n", int(source), int(destination));
        return;
    }
    // Checked for both factors before the call, so a pair is either set whole or not at all.
    if ((constantFactor(source) || constantFactor(destination)) && !has(GLExt::EXT_blend_color)) {
        kernel::logInfo2("[IGLDevice::SetBlendFunc] Need to have GL_EXT_blend_color extension.\n");
        return;
    }
    glBlendFunc(kBlend[source], kBlend[destination]);
    markDirty(dirty);
}

void IGLDevice::SetBlendFactor(float r, float g, float b, float a, bool dirty) {
    using BlendColor = void (*)(GLfloat, GLfloat, GLfloat, GLfloat);
    // The lookup runs only when the extension is reported, and its result can still be null. The
    // test that follows handles both cases together.
    auto blendColor = has(GLExt::EXT_blend_color) ? [] { static GLProc<BlendColor> proc("glBlendColorEXT"); return proc.get(); }() : nullptr;
    if (!blendColor) {
        kernel::logInfo2("[IGLDevice::SetBlendFactor] Need extension GL_EXT_blend_color.\n");
        return;
    }
    blendColor(r, g, b, a);
    markDirty(dirty);
}

// ---- Depth and stencil ----

void IGLDevice::SetZWriteEnable(bool enable, bool dirty) {
    glDepthMask(enable ? GL_TRUE : GL_FALSE);
    // The field follows the OpenGL mask here, and Clear depends on this when it restores both.
    zWriteEnabled = enable;
    markDirty(dirty);
}

void IGLDevice::SetZBias(float bias, bool dirty) {
    if (bias != zBias) {
        zBias = bias;
        glPixelTransferf(GL_DEPTH_BIAS, bias);
    }
    markDirty(dirty);
}

void IGLDevice::SetPointSize(float size, bool dirty) {
    glPointSize(size);
    markDirty(dirty);
}

void IGLDevice::SetLineWidth(float width, bool dirty) {
    const DeviceCaps& caps = GetDeviceCaps();
    // Keeps the width within the device's limits. With limits of 1 and 10, a width of 12 becomes
    // 10 and 0 becomes 1, so OpenGL does not see the zero or negative width it would reject.
    if (width > caps.maxLineWidth) width = caps.maxLineWidth;
    if (width < caps.minLineWidth) width = caps.minLineWidth;
    glLineWidth(width);
    markDirty(dirty);
}

void IGLDevice::SetColorMask(bool r, bool g, bool b, bool a, bool dirty) {
    glColorMask(r, g, b, a);
    markDirty(dirty);
}

void IGLDevice::SetColorWriteEnable(uint32_t bits) {
    IRenderDevice::SetColorWriteEnable(bits);
    // Bits 1, 2, 4 and 8 stand for red, green, blue and alpha: 7 writes the colour and leaves
    // alpha alone. SetColorMask changes the same OpenGL mask without going through the base class.
    glColorMask((bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0);
}

void IGLDevice::SetStencilWriteMask(uint32_t mask, bool dirty) {
    glStencilMask(mask);
    markDirty(dirty);
}

void IGLDevice::SetStencilOp(int32_t fail, int32_t zFail, int32_t pass, bool dirty) {
    const int32_t ops[3] = {fail, zFail, pass};
    GLenum gl[3] = {0, 0, 0};
    // All three codes are checked and translated before the single OpenGL call. One bad or
    // unsupported code leaves the old operations in force as a set.
    for (int i = 0; i < 3; ++i) {
        if (ops[i] < 0 || ops[i] > 7) {
            kernel::logInfo2("[IGLDevice::SetStencilOp] Invalid arguments: %d, %d, %d.\n", int(fail), int(zFail),
                             int(pass));
            return;
        }
        // These two need the extension that brings the wrapping operations. No clamping form is
        // put in their place, as it would behave differently at the limits.
        if ((ops[i] == STENCILOP_INCR || ops[i] == STENCILOP_DECR) && !has(GLExt::EXT_stencil_wrap)) {
            kernel::logInfo2("[IGLDevice::SetStencilOp] Need extension GL_EXT_stencil_wrap.\n");
            return;
        }
        gl[i] = kStencilOps[ops[i]];
    }
    glStencilOp(gl[0], gl[1], gl[2]);
    markDirty(dirty);
}

void IGLDevice::SetTextureFactor(uint32_t) {}

// ---- Fog ----

void IGLDevice::SetFogColor(float r, float g, float b, float a, bool dirty) {
    const GLfloat color[4] = {r, g, b, a};
    glFogfv(GL_FOG_COLOR, color);
    markDirty(dirty);
}

void IGLDevice::SetFogStart(float distance, bool dirty) {
    glFogf(GL_FOG_START, distance);
    markDirty(dirty);
}

void IGLDevice::SetFogEnd(float distance, bool dirty) {
    glFogf(GL_FOG_END, distance);
    markDirty(dirty);
}

void IGLDevice::SetFogDensity(float density, bool dirty) {
    glFogf(GL_FOG_DENSITY, density);
    markDirty(dirty);
}

// ---- Material and lights ----

void IGLDevice::SetMaterial(const Material& material, bool dirty) {
    // Kept as a copy because restoreMaterialColours sends it again once colour tracking has
    // overwritten a property.
    currentMaterial = material;
    glMaterialfv(GL_FRONT, GL_DIFFUSE, material._Diffuse);
    glMaterialfv(GL_FRONT, GL_SPECULAR, material._Specular);
    glMaterialfv(GL_FRONT, GL_AMBIENT, material._Ambient);
    glMaterialfv(GL_FRONT, GL_EMISSION, material._Emission);
    glMaterialf(GL_FRONT, GL_SHININESS, material._fShiness);
    markDirty(dirty);
}

bool IGLDevice::EnableLight(int32_t handle) {
    // Any valid handle may hold a hardware slot: the slot, not the handle,
    // must be one of the eight OpenGL lights.
    const int32_t slot = TakeLightSlot(handle);
    // Slots count from 1, and 0 or less means that none was given. Slot 1 becomes GL_LIGHT0 and
    // slot 8 becomes GL_LIGHT7.
    if (slot <= 0 || slot > 8) return false;
    const LightDesc* light = GetLight(handle);
    if (!light) return false;
    const GLenum id = GL_LIGHT0 + GLenum(slot - 1);
    // Positions are taken in world space under the current view.
    PushMatrix(TRANSFORM_WORLD);
    // OpenGL multiplies light positions and directions by the modelview matrix at the moment they
    // are set. A leftover object transform would move the light with that object. After a change
    // of view the light has to be set again.
    LoadIdentity(TRANSFORM_WORLD);
    if (light->type >= 1 && light->type <= 3) {
        // The light adds no ambient part of its own; the ambient level comes from the light model
        // that SetAmbient sets.
        const GLfloat ambient[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        glLightfv(id, GL_AMBIENT, ambient);
        glLightfv(id, GL_DIFFUSE, light->diffuse);
        glLightfv(id, GL_SPECULAR, light->specular);
        if (light->type == 3) {
            // OpenGL wants the direction towards the light, so the direction of travel is negated,
            // and a fourth component of 0 marks it as infinitely far away. Light falling along (0,
            // -1, 0) is given as (0, 1, 0, 0).
            const GLfloat direction[4] = {-light->direction[0], -light->direction[1], -light->direction[2], 0.0f};
            glLightfv(id, GL_POSITION, direction);
            // The slot may have held a spot or an attenuated light before. These values cancel
            // what it left behind: no cone and no loss with distance.
            glLightf(id, GL_SPOT_CUTOFF, 180.0f);
            glLightf(id, GL_SPOT_EXPONENT, 0.0f);
            glLightf(id, GL_CONSTANT_ATTENUATION, 1.0f);
            glLightf(id, GL_LINEAR_ATTENUATION, 0.0f);
            glLightf(id, GL_QUADRATIC_ATTENUATION, 0.0f);
        } else {
            // A fourth component of 1 makes this a real place, so attenuation and the spot cone
            // take effect.
            const GLfloat position[4] = {light->position[0], light->position[1], light->position[2], 1.0f};
            glLightfv(id, GL_POSITION, position);
            if (light->type == 2) {
                glLightfv(id, GL_SPOT_DIRECTION, light->direction);
                glLightf(id, GL_SPOT_CUTOFF, light->spotCutoff);
                glLightf(id, GL_SPOT_EXPONENT, light->spotExponent);
            } else {
                // A light of type 1 shines in all directions. The special cutoff of 180 turns the
                // cone off, and the other two values return to OpenGL's defaults.
                const GLfloat down[3] = {0.0f, 0.0f, -1.0f};
                glLightfv(id, GL_SPOT_DIRECTION, down);
                glLightf(id, GL_SPOT_CUTOFF, 180.0f);
                glLightf(id, GL_SPOT_EXPONENT, 0.0f);
            }
            // The light is divided by constant + linear * d + quadratic * d * d. With 1, 0.1 and
            // 0, a surface 10 units away gets half of it.
            glLightf(id, GL_CONSTANT_ATTENUATION, light->constantAttenuation);
            glLightf(id, GL_LINEAR_ATTENUATION, light->linearAttenuation);
            glLightf(id, GL_QUADRATIC_ATTENUATION, light->quadraticAttenuation);
        }
        glEnable(id);
    }
    // Gives the world matrix back to the caller; every path that pushed it comes through here.
    PopMatrix(TRANSFORM_WORLD);
    return true;
}

bool IGLDevice::DisableLight(int32_t handle) {
    const int32_t slot = ReleaseLightSlot(handle);
    // A handle that held no slot has no OpenGL light to switch off, and the result tells the
    // caller so.
    if (slot <= 0) return false;
    glDisable(GL_LIGHT0 + GLenum(slot - 1));
    return true;
}

// ---- Per-layer texture state ----

void IGLDevice::ActivateTextureLayer(int32_t layer) {
    if (textureManager) textureManager->ActivateTextureLayer(layer);
}

int32_t IGLDevice::GetActiveTextureLayer() { return textureManager ? textureManager->GetActiveTextureLayer() : 0; }

// Gives an index that fits the per-layer arrays. An active layer outside 0 to 7 falls back to 0
// instead of reaching past their end.
int32_t IGLDevice::layer() {
    const int32_t active = GetActiveTextureLayer();
    return active >= 0 && active < 8 ? active : 0;
}

void IGLDevice::EnableTexture(int32_t kind, bool enable) {
    GLenum target = 0;
    switch (kind) {
        case TEXTURE_1D: target = GL_TEXTURE_1D; break;
        case TEXTURE_2D: target = GL_TEXTURE_2D; break;
        case TEXTURE_3D:
            // Unsupported kinds return silently, before the record of enabled targets is touched,
            // so no bit is set for a target that OpenGL does not know.
            if (!has(GLExt::EXT_texture3D)) return;
            target = kTexture3D;
            break;
        case TEXTURE_CUBEMAP:
            if (!has(GLExt::ARB_texture_cube_map)) return;
            target = kCubeMapTexture;
            break;
        default:
            kernel::logInfo2("[IGLDevice::EnableTexture] Invalid arguments: %d, %d.\n", int(kind), int(enable));
            return;
    }
    if ((glIsEnabled(target) != 0) != enable) enableIf(target, enable);
    // Each kind has its own bit in the active layer's record. The record is updated even when
    // OpenGL already had the wanted state, which puts it right again after PopRenderStates has
    // marked every target as possibly on.
    const uint8_t bit = uint8_t(1u << kind);
    uint8_t& targets = textureTargetsOn[layer()];
    targets = enable ? uint8_t(targets | bit) : uint8_t(targets & ~bit);
}

void IGLDevice::EnableTextureGen(int32_t coordinate, bool enable, bool dirty) {
    if (coordinate < 0 || coordinate > 3) {
        kernel::logInfo2("[IGLDevice::EnableTextureGen] Invalid arguments: %d, %d.\n", int(coordinate), int(enable));
        return;
    }
    enableIf(kGenCaps[coordinate], enable);
    markDirty(dirty);
}

void IGLDevice::SetTextureGenMode(int32_t coordinate, int32_t mode, bool dirty) {
    const int32_t active = layer();
    // The coordinate is tested first because it is used as an index. A repeated mode ends here
    // without any OpenGL call; bad coordinates go on to the message below.
    if (coordinate >= 0 && coordinate <= 3 && genModes[active][coordinate] == mode) return;
    GLenum glMode = 0;
    bool valid = coordinate >= 0 && coordinate <= 3;
    switch (mode) {
        case TEXTUREGEN_IDENTITY: break;
        case TEXTUREGEN_OBJECTSPACE: glMode = GL_OBJECT_LINEAR; break;
        case TEXTUREGEN_EYESPACE: glMode = GL_EYE_LINEAR; break;
        case TEXTUREGEN_SPHEREMAP: glMode = GL_SPHERE_MAP; break;
        // Without cube maps the reflection and normal modes do not exist, and the sphere map is
        // used as the nearest substitute. The requested mode is what gets remembered, not the
        // substitute.
        case TEXTUREGEN_REFLECTION_MAP: glMode = has(GLExt::ARB_texture_cube_map) ? kReflectionMap : GL_SPHERE_MAP; break;
        case TEXTUREGEN_NORMAL_MAP: glMode = has(GLExt::ARB_texture_cube_map) ? kNormalMap : GL_SPHERE_MAP; break;
        default: valid = false; break;
    }
    if (!valid) {
        kernel::logInfo2("[IGLDevice::SetTextureGenMode] Invalid arguments: %d, %d.\n", int(coordinate), int(mode));
        return;
    }
    // The identity mode has no OpenGL counterpart: generation is switched off and the texture
    // coordinates of the vertices are used.
    if (glMode == 0) {
        EnableTextureGen(coordinate, false, dirty);
        genModes[active][coordinate] = 0;
        return;
    }
    glTexGeni(kGenCoords[coordinate], GL_TEXTURE_GEN_MODE, GLint(glMode));
    // A remembered 0 means that generation was off. Going from one generating mode to another
    // needs only the new mode.
    if (genModes[active][coordinate] == 0) EnableTextureGen(coordinate, true, dirty);
    genModes[active][coordinate] = mode;
}

void IGLDevice::SetTextureGenEyePlane(int32_t coordinate, const float plane[4], bool dirty) {
    if (coordinate < 0 || coordinate > 3) {
        kernel::logInfo2("[IGLDevice::SetTextureGenEyePlane] Invalid coord: %d.\n", int(coordinate));
        return;
    }
    // OpenGL multiplies the plane by the inverse of the current modelview matrix when it is set,
    // so the matrix at this call decides its space. The object plane below is stored unchanged.
    glTexGenfv(kGenCoords[coordinate], GL_EYE_PLANE, plane);
    markDirty(dirty);
}

void IGLDevice::SetTextureGenObjectPlane(int32_t coordinate, const float plane[4], bool dirty) {
    if (coordinate < 0 || coordinate > 3) {
        kernel::logInfo2("[IGLDevice::SetTextureGenObjectPlane] Invalid coord: %d.\n", int(coordinate));
        return;
    }
    glTexGenfv(kGenCoords[coordinate], GL_OBJECT_PLANE, plane);
    markDirty(dirty);
}

void IGLDevice::SetTextureTransformFlags(int32_t, uint32_t flags) {
    const int32_t active = layer();
    const int32_t count = int32_t(flags);
    // Compares the raw value kept for this layer, so setting the same flags again costs no OpenGL
    // calls.
    if (genCounts[active] == count) return;
    // A count of 2 turns generation on for S and T and off for R and Q. Values above 4 turn all
    // four off.
    const int32_t on = count > 4 ? 0 : count;
    for (int32_t coordinate = 0; coordinate < 4; ++coordinate) EnableTextureGen(coordinate, coordinate < on, false);
    genCounts[active] = count;
}

void IGLDevice::SetTextureConst(float r, float g, float b, float a, bool dirty) {
    const GLfloat color[4] = {r, g, b, a};
    // This is the colour that the combiner source kConstant reads, and also GL_BLEND in the path
    // without combiners. It belongs to the active layer.
    glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, color);
    markDirty(dirty);
}

void IGLDevice::SetBumpMapping_HeightMapPara(float, float, float, float, float, float) {
    kernel::logError("IGLDevice::SetBumpMapping_HeightMapPara not support\r\n");
}

// ---- Texture combiners ----

namespace {

constexpr GLenum kCombine = 0x8570, kCombineRGB = 0x8571, kCombineAlpha = 0x8572, kRGBScale = 0x8573;
constexpr GLenum kAddSigned = 0x8574, kInterpolate = 0x8575, kConstant = 0x8576, kPrimaryColor = 0x8577;
constexpr GLenum kPrevious = 0x8578, kDot3RGBAExt = 0x8741, kDot3RGBAArb = 0x86AF;
// The first of three consecutive values each: adding 0, 1 or 2 gives the source or operand for
// that argument.
constexpr GLenum kSource0RGB = 0x8580, kSource0Alpha = 0x8588, kOperand0RGB = 0x8590, kOperand0Alpha = 0x8598;

bool anyCombiner() {
    return has(GLExt::ARB_texture_env_combine) || has(GLExt::EXT_texture_env_combine) ||
           has(GLExt::NV_texture_env_combine4);
}

// Names the input for one combiner argument. The invert and alpha-only modifiers are masked off
// first; combinerStage expresses them through the operand.
GLenum combinerSource(int32_t arg) {
    const int32_t source = arg & ~(TEXTUREARGMOD_INVERT | TEXTUREARGMOD_ALPHAONLY);
    switch (source) {
        case TEXTUREARG_PREVIOUS: return kPrevious;
        case TEXTUREARG_DIFFUSE: return kPrimaryColor;
        case TEXTUREARG_CONSTANT: return kConstant;
        default: break;
    }
    // Reading another layer's texture needs one of these extensions. Without them the request
    // falls through to GL_TEXTURE, the stage's own texture, as do unknown sources.
    if (source >= TEXTUREARG_TEXTURE0 && source <= TEXTUREARG_TEXTURE7 &&
        (has(GLExt::ARB_texture_env_crossbar) || has(GLExt::NV_texture_env_combine4))) {
        return kTexture0 + GLenum(source - TEXTUREARG_TEXTURE0);
    }
    return GL_TEXTURE;
}

GLenum combineMode(int32_t op) {
    // The ARB and EXT forms of the dot product have different token values, so the choice depends
    // on which combiner is in use. The EXT column is taken whenever the NV extension is present.
    const bool arbColumn = has(GLExt::ARB_texture_env_combine) && !has(GLExt::NV_texture_env_combine4);
    switch (op) {
        case TEXTUREOP_REPLACE: return GL_REPLACE;
        case TEXTUREOP_ADD: return GL_ADD;
        case TEXTUREOP_ADDSIGNED: return kAddSigned;
        case TEXTUREOP_LERP: return kInterpolate;
        case TEXTUREOP_DOT3:
            if (arbColumn) return has(GLExt::ARB_texture_env_dot3) ? kDot3RGBAArb : GL_MODULATE;
            return has(GLExt::EXT_texture_env_dot3) ? kDot3RGBAExt : GL_MODULATE;
        // Operations without an entry of their own are treated as modulate, and so is a dot
        // product that the hardware lacks.
        default: return GL_MODULATE;
    }
}

}  // namespace

// Turns texturing off for the active layer and clears its record in the same step, so that the two
// agree. Unsupported targets are left out, as naming them would be an OpenGL error.
void IGLDevice::disableTextureTargets() {
    glDisable(GL_TEXTURE_1D);
    glDisable(GL_TEXTURE_2D);
    if (has(GLExt::EXT_texture3D)) glDisable(kTexture3D);
    if (has(GLExt::ARB_texture_cube_map)) glDisable(kCubeMapTexture);
    textureTargetsOn[layer()] = 0;
}

// Sets one half of the active layer's combiner, colour or alpha. The two halves use the same steps
// with different tokens, which are chosen at the top. Hardware without combiners takes a simpler
// path and leaves early.
void IGLDevice::combinerStage(bool alpha, int32_t op, int32_t arg1, int32_t arg2, int32_t arg3, float scale) {
    if (op == TEXTUREOP_BUMPENVMAP || op == TEXTUREOP_BUMPENVMAPLUMINANCE) {
        kernel::logError(
            "IGLDevice::SetTextureBlendColorOp TEXTUREBLENDOP_BUMPENVMAP || TEXTUREBLENDOP_BUMPENVMAPLUMINANCE not "
            "supported.\r\n");
    }
    const GLenum combineKey = alpha ? kCombineAlpha : kCombineRGB;
    const GLenum operandBase = alpha ? kOperand0Alpha : kOperand0RGB;
    const GLenum sourceBase = alpha ? kSource0Alpha : kSource0RGB;
    if (!anyCombiner()) {
        // The plain environment mode covers colour and alpha at once, so the colour call decides
        // it. Acting on the alpha call would overwrite that choice.
        if (alpha) return;
        GLenum mode = GL_REPLACE;
        switch (op) {
            case TEXTUREOP_DISABLE: disableTextureTargets(); return;
            case TEXTUREOP_MODULATE: mode = GL_MODULATE; break;
            case TEXTUREOP_ADD:
            case TEXTUREOP_ADDSIGNED:
                // Adding needs an extension of its own here; multiplying is the fallback.
                mode = has(GLExt::EXT_texture_env_add) || has(GLExt::ARB_texture_env_add) ? GL_ADD : GL_MODULATE;
                break;
            // GL_BLEND mixes towards the environment colour, which fits a constant third argument.
            // GL_DECAL mixes by the texture's alpha.
            case TEXTUREOP_LERP: mode = combinerSource(arg3) == kConstant ? GL_BLEND : GL_DECAL; break;
            default: break;
        }
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GLint(mode));
        return;
    }
    // The combiner settings below take effect only in this mode, and both halves set it, so either
    // may be called first.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GLint(kCombine));
    if (op == TEXTUREOP_DISABLE) {
        if (has(GLExt::NV_texture_env_combine4)) {
            // Replace passes on source 0 alone. With all sources set to the previous stage, the
            // stage hands its input through unchanged.
            glTexEnvi(GL_TEXTURE_ENV, combineKey, GL_REPLACE);
            for (GLenum i = 0; i < 3; ++i) {
                glTexEnvi(GL_TEXTURE_ENV, operandBase + i, alpha ? GL_SRC_ALPHA : GL_SRC_COLOR);
                glTexEnvi(GL_TEXTURE_ENV, sourceBase + i, GLint(kPrevious));
            }
        }
        disableTextureTargets();
        return;
    }
    glTexEnvi(GL_TEXTURE_ENV, combineKey, GLint(combineMode(op)));
    const int32_t args[3] = {arg1, arg2, arg3};
    for (GLenum i = 0; i < 3; ++i) {
        const int32_t arg = args[i];
        const bool invert = (arg & TEXTUREARGMOD_INVERT) != 0;
        GLenum operand = 0;
        if (alpha) {
            // GL_ONE_MINUS_SRC_ALPHA directly follows GL_SRC_ALPHA, so adding 1 inverts the
            // argument.
            operand = GL_SRC_ALPHA + (invert ? 1 : 0);
        } else {
            // The four OpenGL values are consecutive from 0x0300: colour, inverted colour, alpha,
            // inverted alpha. An inverted alpha-only argument gives 0x0300 + 1 + 2 = 0x0303,
            // GL_ONE_MINUS_SRC_ALPHA.
            operand = GL_SRC_COLOR + (invert ? 1 : 0) + ((arg & TEXTUREARGMOD_ALPHAONLY) ? 2 : 0);
        }
        glTexEnvi(GL_TEXTURE_ENV, operandBase + i, GLint(operand));
    }
    // Multiplies the stage's result before it is clamped. OpenGL accepts only 1, 2 or 4, so
    // callers must pass one of these.
    glTexEnvf(GL_TEXTURE_ENV, alpha ? GL_ALPHA_SCALE : kRGBScale, scale);
    for (GLenum i = 0; i < 3; ++i) {
        // An absent argument keeps the source set earlier, which does no harm where the operation
        // does not read it. Without this skip, combinerSource would turn it into GL_TEXTURE.
        if ((args[i] & ~(TEXTUREARGMOD_INVERT | TEXTUREARGMOD_ALPHAONLY)) == TEXTUREARG_NONE) continue;
        glTexEnvi(GL_TEXTURE_ENV, sourceBase + i, GLint(combinerSource(args[i])));
    }
}

void IGLDevice::SetTextureBlendColorOp(int32_t op, int32_t arg1, int32_t arg2, int32_t arg3, float scale,
                                       bool dirty) {
    combinerStage(false, op, arg1, arg2, arg3, scale);
    markDirty(dirty);
}

void IGLDevice::SetTextureBlendAlphaOp(int32_t op, int32_t arg1, int32_t arg2, int32_t arg3, float scale,
                                       bool dirty) {
    combinerStage(true, op, arg1, arg2, arg3, scale);
    markDirty(dirty);
}

}  // namespace vexel::glrender
