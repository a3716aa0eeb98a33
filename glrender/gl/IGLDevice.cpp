#include "glrender/gl/IGLDevice.h"

#include "glrender/gl/GLCore.h"

#include "glrender/device/DeviceCaps.h"
#include "glrender/window/GLExtensions.h"
#include "glrender/window/IRenderWindow.h"
#include "kernel/Log.h"
#include "kernel/Time.h"

namespace vexel::glrender {

namespace {

constexpr GLenum kCompare[8] = {GL_LEQUAL, GL_LESS, GL_GEQUAL, GL_GREATER, GL_EQUAL, GL_NOTEQUAL, GL_NEVER, GL_ALWAYS};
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
constexpr GLenum kMultisample = 0x809D;
constexpr GLenum kIncrWrap = 0x8507, kDecrWrap = 0x8508;
constexpr GLenum kStencilTestTwoSide = 0x8910;
constexpr GLenum kLightModelColorControl = 0x81F8, kSingleColor = 0x81F9, kSeparateSpecular = 0x81FA;
constexpr GLenum kCubeMapTexture = 0x8513, kTexture3D = 0x806F;
constexpr GLenum kReflectionMap = 0x8512, kNormalMap = 0x8511;
constexpr GLenum kTexture0 = 0x84C0;

void invalid(const char* method, int32_t value) {
    kernel::logInfo2("[IGLDevice::%s] Invalid arguments: %d.\n", method, int(value));
}

void enableIf(GLenum cap, bool enable) {
    if (enable) {
        glEnable(cap);
    } else {
        glDisable(cap);
    }
}

}  // namespace

IGLDevice::IGLDevice() {
    for (math::mat44& m : textureMatrix) m.setIdentity();
    glDisable(kMultisample);
    glReadBuffer(GL_BACK);
    glDrawBuffer(GL_BACK);
    glHint(GL_FOG_HINT, GL_NICEST);
    SetLocalViewer(true, false);
    SetSpecularEnable(true, false);
}

IGLDevice::~IGLDevice() { Close(); }

void IGLDevice::Close() {
    if (closed) return;
    closed = true;
    currentShader = nullptr;
}

// ---- Clear values, viewport ----

void IGLDevice::SetClearColorPacked(uint32_t color) {
    SetClearColor(float(color & 0xFF) / 255.0f, float((color >> 8) & 0xFF) / 255.0f,
                  float((color >> 16) & 0xFF) / 255.0f, float((color >> 24) & 0xFF) / 255.0f);
}

void IGLDevice::SetClearColor(float r, float g, float b, float a) {
    clearColor[0] = r;
    clearColor[1] = g;
    clearColor[2] = b;
    clearColor[3] = a;
    glClearColor(r, g, b, a);
}

void IGLDevice::GetClearColor(float& r, float& g, float& b, float& a) {
    r = clearColor[0];
    g = clearColor[1];
    b = clearColor[2];
    a = clearColor[3];
}

void IGLDevice::SetClearDepth(float depth) { glClearDepth(depth); }

void IGLDevice::SetClearStencil(int32_t stencil) { glClearStencil(stencil); }

void IGLDevice::SetViewport(int32_t x, int32_t y, int32_t width, int32_t height) {
    viewport[0] = x;
    viewport[1] = y;
    viewport[2] = width;
    viewport[3] = height;
    glViewport(x, y, width, height);
    glScissor(x, y, width, height);
}

void IGLDevice::GetViewport(int32_t& x, int32_t& y, int32_t& width, int32_t& height) {
    x = viewport[0];
    y = viewport[1];
    width = viewport[2];
    height = viewport[3];
}

void IGLDevice::SetDepthRange(float nearValue, float farValue) {
    if (nearValue == depthRangeNear && farValue == depthRangeFar) return;
    depthRangeNear = nearValue;
    depthRangeFar = farValue;
    glDepthRange(nearValue, farValue);
}

// ---- Transforms ----
// The stored floats go to GL unchanged: a row-vector product world x view
// is GL's modelview.

void IGLDevice::applyModelView() {
    math::mat44 modelView;
    math::mat44::multiply44(modelView, world, view);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(modelView.m);
}

void IGLDevice::applyMatrix(int32_t kind) {
    switch (kind) {
        case TRANSFORM_CAMERA:
        case TRANSFORM_WORLD: applyModelView(); break;
        case TRANSFORM_PROJECTION:
            glMatrixMode(GL_PROJECTION);
            glLoadMatrixf(projection.m);
            glMatrixMode(GL_MODELVIEW);
            break;
        case TRANSFORM_TEXTURE:
            glMatrixMode(GL_TEXTURE);
            glLoadMatrixf(textureMatrix[activeLayer].m);
            glMatrixMode(GL_MODELVIEW);
            break;
        default: break;
    }
}

void IGLDevice::SetTransform(int32_t kind, const math::mat44* matrix) {
    switch (kind) {
        case TRANSFORM_CAMERA:
            if (!matrix) return invalid("SetTransform", kind);
            camera = *matrix;
            view = camera;
            if (!view.invertFull44()) view.setIdentity();
            break;
        case TRANSFORM_WORLD:
            if (!matrix) return invalid("SetTransform", kind);
            world = *matrix;
            break;
        case TRANSFORM_PROJECTION:
            if (!matrix) return invalid("SetTransform", kind);
            projection = *matrix;
            break;
        case TRANSFORM_TEXTURE:
            if (matrix) {
                textureMatrix[activeLayer] = *matrix;
            } else {
                textureMatrix[activeLayer].setIdentity();
            }
            break;
        default: return invalid("SetTransform", kind);
    }
    applyMatrix(kind);
}

bool IGLDevice::GetTransform(int32_t kind, math::mat44& out) {
    math::mat44 worldView;
    math::mat44::multiply44(worldView, world, view);
    switch (kind) {
        case TRANSFORM_CAMERA: out = camera; return true;
        case TRANSFORM_WORLD: out = world; return true;
        case TRANSFORM_PROJECTION: out = projection; return true;
        case TRANSFORM_TEXTURE: out = textureMatrix[activeLayer]; return true;
        case TRANSFORM_WORLDVIEW: out = worldView; return true;
        case TRANSFORM_WORLDVIEWPROJECTION: math::mat44::multiply44(out, worldView, projection); return true;
        case TRANSFORM_INVERSE_WORLD:
            out = world;
            return out.invertFull44();
        case TRANSFORM_VIEW: out = view; return true;
        case TRANSFORM_INVERSE_PROJECTION:
            out = projection;
            return out.invertFull44();
        case TRANSFORM_INVERSE_WORLDVIEW:
            out = worldView;
            return out.invertFull44();
        case TRANSFORM_INVERSE_WORLDVIEWPROJECTION:
            math::mat44::multiply44(out, worldView, projection);
            return out.invertFull44();
        default: invalid("GetTransform", kind); return false;
    }
}

void IGLDevice::PushMatrix(int32_t kind) {
    switch (kind) {
        case TRANSFORM_CAMERA: stacks[0].push_back(camera); break;
        case TRANSFORM_WORLD: stacks[1].push_back(world); break;
        case TRANSFORM_PROJECTION: stacks[2].push_back(projection); break;
        case TRANSFORM_TEXTURE: stacks[3].push_back(textureMatrix[activeLayer]); break;
        default: invalid("PushMatrix", kind); break;
    }
}

void IGLDevice::PopMatrix(int32_t kind) {
    if (kind < 0 || kind > 3) return invalid("PopMatrix", kind);
    std::vector<math::mat44>& stack = stacks[kind];
    if (stack.empty()) {
        kernel::logInfo2("[IGLDevice::PopMatrix] Stack is empty: %d.\n", int(kind));
        return;
    }
    const math::mat44 top = stack.back();
    stack.pop_back();
    SetTransform(kind, &top);
}

void IGLDevice::LoadIdentity(int32_t kind) {
    if (kind < 0 || kind > 3) return invalid("LoadIdentity", kind);
    SetTransform(kind, &math::mat44::identity44());
}

// ---- Read-back ----

namespace {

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
    static constexpr GLenum kTypes[7] = {GL_INT,  GL_UNSIGNED_INT,  GL_SHORT, GL_UNSIGNED_SHORT,
                                         GL_BYTE, GL_UNSIGNED_BYTE, GL_FLOAT};
    if (type < 0 || type > 6) return false;
    glType = kTypes[type];
    return true;
}

void readPixels(int32_t x, int32_t y, int32_t width, int32_t height, GLenum format, GLenum type, void* out) {
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, width, height, format, type, out);
}

}  // namespace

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
    if (!out || width <= 0 || height <= 0) return false;
    readPixels(x, y, width, height, format, type, out);
    return true;
}

bool IGLDevice::ReadDepthBuffer(int32_t x, int32_t y, int32_t width, int32_t height, int32_t dataType, void* out) {
    GLenum type = 0;
    if (!readType(dataType, type)) {
        kernel::logInfo2("[IGLDevice::ReadDepthBuffer] Invalid type: %d.\n", int(dataType));
        return false;
    }
    if (!out || width <= 0 || height <= 0) return false;
    readPixels(x, y, width, height, GL_DEPTH_COMPONENT, type, out);
    return true;
}

bool IGLDevice::ReadStencilBuffer(int32_t x, int32_t y, int32_t width, int32_t height, int32_t dataType, void* out) {
    GLenum type = 0;
    if (!readType(dataType, type)) {
        kernel::logInfo2("[IGLDevice::ReadStencilBuffer] Invalid type: %d.\n", int(dataType));
        return false;
    }
    if (!out || width <= 0 || height <= 0) return false;
    readPixels(x, y, width, height, GL_STENCIL_INDEX, type, out);
    return true;
}

// ---- Vertex colour ----

void IGLDevice::SetGlobalColor(uint32_t color) {
    SetGlobalColorub(uint8_t(color), uint8_t(color >> 8), uint8_t(color >> 16), uint8_t(color >> 24));
}

void IGLDevice::SetGlobalColor(float r, float g, float b, float a) {
    globalColor[0] = r;
    globalColor[1] = g;
    globalColor[2] = b;
    globalColor[3] = a;
    glColor4f(r, g, b, a);
}

void IGLDevice::SetGlobalColorub(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    SetGlobalColor(float(r) / 255.0f, float(g) / 255.0f, float(b) / 255.0f, float(a) / 255.0f);
}

void IGLDevice::GetGlobalColor(float& r, float& g, float& b, float& a) {
    r = globalColor[0];
    g = globalColor[1];
    b = globalColor[2];
    a = globalColor[3];
}

void IGLDevice::EnableDither(bool enable) { enableIf(GL_DITHER, enable); }

// ---- Rasteriser states ----

void IGLDevice::SetCullMode(int32_t mode, bool dirty) {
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
        default: return invalid("SetCullMode", mode);
    }
    cullMode = mode;
    markDirty(dirty);
}

int32_t IGLDevice::GetCullMode() {
    if (!glIsEnabled(GL_CULL_FACE)) {
        cullMode = CULLMODE_NONE;
    } else {
        GLint face = 0;
        glGetIntegerv(GL_CULL_FACE_MODE, &face);
        cullMode = face == GL_FRONT ? CULLMODE_FRONT : face == GL_BACK ? CULLMODE_BACK : CULLMODE_ALL;
    }
    return cullMode;
}

void IGLDevice::SetFrontFace(int32_t face) {
    if (face != FRONTFACE_CW && face != FRONTFACE_CCW) return invalid("SetFrontFace", face);
    glFrontFace(face == FRONTFACE_CW ? GL_CW : GL_CCW);
}

int32_t IGLDevice::GetFrontFace() {
    GLint face = GL_CCW;
    glGetIntegerv(GL_FRONT_FACE, &face);
    return face == GL_CW ? FRONTFACE_CW : FRONTFACE_CCW;
}

void IGLDevice::FlipFrontFace() { SetFrontFace(GetFrontFace() == FRONTFACE_CW ? FRONTFACE_CCW : FRONTFACE_CW); }

void IGLDevice::SetShadeMode(int32_t mode, bool dirty) {
    if (mode != SHADEMODE_SMOOTH && mode != SHADEMODE_FLAT) return invalid("SetShadeMode", mode);
    glShadeModel(mode == SHADEMODE_SMOOTH ? GL_SMOOTH : GL_FLAT);
    markDirty(dirty);
}

void IGLDevice::SetFillMode(int32_t mode, bool dirty) {
    static constexpr GLenum kModes[3] = {GL_FILL, GL_LINE, GL_POINT};
    if (mode < 0 || mode > 2) return invalid("SetFillMode", mode);
    glPolygonMode(GL_FRONT_AND_BACK, kModes[mode]);
    fillMode = mode;
    markDirty(dirty);
}

void IGLDevice::EnablePolygonOffset(bool enable) {
    enableIf(GL_POLYGON_OFFSET_FILL, enable);
    enableIf(GL_POLYGON_OFFSET_LINE, enable);
    enableIf(GL_POLYGON_OFFSET_POINT, enable);
}

void IGLDevice::SetPolygonOffset(float factor) { glPolygonOffset(factor, 0.0f); }

void IGLDevice::EnableClipping(bool, bool) {}

void IGLDevice::SetColorMask(bool r, bool g, bool b, bool a, bool dirty) {
    glColorMask(r, g, b, a);
    markDirty(dirty);
}

// ---- Alpha, blending, depth, stencil ----

void IGLDevice::SetAlphaTestEnable(bool enable, bool dirty) {
    enableIf(GL_ALPHA_TEST, enable);
    alphaTestEnabled = enable;
    markDirty(dirty);
}

void IGLDevice::SetAlphaFunc(int32_t func, float reference, bool dirty) {
    if (func < 0 || func > 7) return invalid("SetAlphaFunc", func);
    glAlphaFunc(kCompare[func], reference);
    markDirty(dirty);
}

void IGLDevice::SetAlphaBlendEnable(bool enable, bool dirty) {
    enableIf(GL_BLEND, enable);
    alphaBlendEnabled = enable;
    markDirty(dirty);
}

void IGLDevice::SetBlendOp(int32_t op, bool dirty) {
    if (op < 0 || op > 3) return invalid("SetBlendOp", op);
    using BlendEquation = void (*)(GLenum);
    auto equation = glExtensionProcAs<BlendEquation>("glBlendEquationEXT");
    if (!equation || (op == BLENDOP_SUB && !glHasExtension(GLExt::EXT_blend_subtract))) {
        if (op != BLENDOP_ADD) {
            kernel::logInfo2("[IGLDevice::SetBlendOp] Need extension GL_EXT_blend_minmax.\n");
            return;
        }
    } else {
        equation(kBlendOp[op]);
    }
    markDirty(dirty);
}

void IGLDevice::SetBlendFunc(int32_t source, int32_t destination, bool dirty) {
    if (source < 0 || source > 13) return invalid("SetBlendFunc", source);
    if (destination < 0 || destination > 13) return invalid("SetBlendFunc", destination);
    glBlendFunc(kBlend[source], kBlend[destination]);
    markDirty(dirty);
}

void IGLDevice::SetBlendFactor(float r, float g, float b, float a, bool dirty) {
    using BlendColor = void (*)(GLfloat, GLfloat, GLfloat, GLfloat);
    auto blendColor = glExtensionProcAs<BlendColor>("glBlendColorEXT");
    if (!blendColor) {
        kernel::logInfo2("[IGLDevice::SetBlendFactor] Need extension GL_EXT_blend_color.\n");
        return;
    }
    blendColor(r, g, b, a);
    markDirty(dirty);
}

void IGLDevice::SetZTestEnable(bool enable, bool dirty) {
    enableIf(GL_DEPTH_TEST, enable);
    zTestEnabled = enable;
    markDirty(dirty);
}

void IGLDevice::SetZWriteEnable(bool enable, bool dirty) {
    glDepthMask(enable);
    zWriteEnabled = enable;
    markDirty(dirty);
}

void IGLDevice::SetZFunc(int32_t func, bool dirty) {
    if (func < 0 || func > 7) return invalid("SetZFunc", func);
    glDepthFunc(kCompare[func]);
    markDirty(dirty);
}

void IGLDevice::SetStencilEnable(bool enable, bool dirty) {
    enableIf(GL_STENCIL_TEST, enable);
    markDirty(dirty);
}

void IGLDevice::SetStencilTwoSideEnable(bool enable, bool dirty) {
    if (glHasExtension(GLExt::EXT_stencil_two_side)) enableIf(kStencilTestTwoSide, enable);
    markDirty(dirty);
}

void IGLDevice::SetStencilOp(int32_t fail, int32_t zFail, int32_t pass, bool dirty) {
    const bool wrap = glHasExtension(GLExt::EXT_stencil_wrap);
    auto map = [wrap](int32_t op, GLenum& out) {
        switch (op) {
            case STENCILOP_KEEP: out = GL_KEEP; return true;
            case STENCILOP_ZERO: out = GL_ZERO; return true;
            case STENCILOP_REPLACE: out = GL_REPLACE; return true;
            case STENCILOP_INCR: out = wrap ? kIncrWrap : GL_INCR; return true;
            case STENCILOP_DECR: out = wrap ? kDecrWrap : GL_DECR; return true;
            case STENCILOP_INVERT: out = GL_INVERT; return true;
            case STENCILOP_INCR2: out = GL_INCR; return true;
            case STENCILOP_DECR2: out = GL_DECR; return true;
            default: return false;
        }
    };
    GLenum f = 0, z = 0, p = 0;
    if (!map(fail, f) || !map(zFail, z) || !map(pass, p)) return invalid("SetStencilOp", fail);
    glStencilOp(f, z, p);
    markDirty(dirty);
}

void IGLDevice::SetStencilFunc(int32_t func, int32_t reference, uint32_t mask, bool dirty) {
    if (func < 0 || func > 7) return invalid("SetStencilFunc", func);
    glStencilFunc(kCompare[func], reference, mask);
    markDirty(dirty);
}

void IGLDevice::SetStencilWriteMask(uint32_t mask, bool dirty) {
    glStencilMask(mask);
    markDirty(dirty);
}

// ---- Lighting and fog switches ----

void IGLDevice::SetLightingEnable(bool enable, bool dirty) {
    if (bool(glIsEnabled(GL_LIGHTING)) != enable) enableIf(GL_LIGHTING, enable);
    lightingEnabled = enable;
    markDirty(dirty);
}

void IGLDevice::SetAmbientColor(uint32_t color, bool dirty) {
    const GLfloat ambient[4] = {float(color & 0xFF) / 255.0f, float((color >> 8) & 0xFF) / 255.0f,
                                float((color >> 16) & 0xFF) / 255.0f, float((color >> 24) & 0xFF) / 255.0f};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
    markDirty(dirty);
}

void IGLDevice::SetLocalViewer(bool enable, bool dirty) {
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, enable ? 1 : 0);
    markDirty(dirty);
}

void IGLDevice::SetSpecularEnable(bool enable, bool dirty) {
    glLightModeli(kLightModelColorControl, GLint(enable ? kSeparateSpecular : kSingleColor));
    markDirty(dirty);
}

void IGLDevice::SetColorMaterial(int32_t mode, bool dirty) {
    static constexpr GLenum kFaces[4] = {0, GL_DIFFUSE, GL_EMISSION, GL_AMBIENT};
    if (mode < 0 || mode > 3) {
        invalid("SetColorMaterial", mode);
    } else if (mode == 0) {
        glDisable(GL_COLOR_MATERIAL);
    } else {
        glEnable(GL_COLOR_MATERIAL);
        glColorMaterial(GL_FRONT_AND_BACK, kFaces[mode]);
    }
    markDirty(dirty);
}

void IGLDevice::SetFogEnable(bool enable, bool dirty) {
    if (bool(glIsEnabled(GL_FOG)) != enable) enableIf(GL_FOG, enable);
    fogEnabled = enable;
    markDirty(dirty);
}

// ---- Texture layers ----

void IGLDevice::ActivateTextureLayer(int32_t layer) {
    if (layer < 0 || layer >= int32_t(GetDeviceCaps().textureUnits) || layer >= 8) {
        return invalid("ActivateTextureLayer", layer);
    }
    using ActiveTexture = void (*)(GLenum);
    if (auto active = glExtensionProcAs<ActiveTexture>("glActiveTextureARB")) active(kTexture0 + GLenum(layer));
    activeLayer = layer;
}

void IGLDevice::EnableTexture(int32_t kind, bool enable) {
    GLenum target = 0;
    switch (kind) {
        case TEXTURE_1D: target = GL_TEXTURE_1D; break;
        case TEXTURE_2D: target = GL_TEXTURE_2D; break;
        case TEXTURE_3D: target = kTexture3D; break;
        case TEXTURE_CUBEMAP: target = kCubeMapTexture; break;
        default: return invalid("EnableTexture", kind);
    }
    if (bool(glIsEnabled(target)) != enable) enableIf(target, enable);
}

void IGLDevice::EnableTextureGen(int32_t coordinate, bool enable, bool dirty) {
    static constexpr GLenum kGen[4] = {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R, GL_TEXTURE_GEN_Q};
    if (coordinate < 0 || coordinate > 3) return invalid("EnableTextureGen", coordinate);
    enableIf(kGen[coordinate], enable);
    markDirty(dirty);
}

void IGLDevice::SetTextureGenMode(int32_t coordinate, int32_t mode, bool dirty) {
    static constexpr GLenum kCoord[4] = {GL_S, GL_T, GL_R, GL_Q};
    static constexpr GLenum kGen[4] = {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R, GL_TEXTURE_GEN_Q};
    GLenum glMode = 0;
    switch (mode) {
        case TEXTUREGEN_IDENTITY: break;
        case TEXTUREGEN_OBJECTSPACE: glMode = GL_OBJECT_LINEAR; break;
        case TEXTUREGEN_EYESPACE: glMode = GL_EYE_LINEAR; break;
        case TEXTUREGEN_SPHEREMAP: glMode = GL_SPHERE_MAP; break;
        case TEXTUREGEN_REFLECTION_MAP:
            glMode = glHasExtension(GLExt::ARB_texture_cube_map) ? kReflectionMap : GL_SPHERE_MAP;
            break;
        case TEXTUREGEN_NORMAL_MAP:
            glMode = glHasExtension(GLExt::ARB_texture_cube_map) ? kNormalMap : GL_SPHERE_MAP;
            break;
        default: coordinate = -1; break;
    }
    if (coordinate < 0 || coordinate > 3) {
        kernel::logInfo2("[IGLDevice::SetTextureGenMode] Invalid arguments: %d, %d.\n", int(coordinate), int(mode));
        return;
    }
    if (glMode == 0) {
        glDisable(kGen[coordinate]);
    } else {
        glTexGeni(kCoord[coordinate], GL_TEXTURE_GEN_MODE, GLint(glMode));
        glEnable(kGen[coordinate]);
    }
    markDirty(dirty);
}

namespace {

constexpr GLenum kCombine = 0x8570, kCombineRGB = 0x8571, kCombineAlpha = 0x8572, kRGBScale = 0x8573;
constexpr GLenum kAddSigned = 0x8574, kInterpolate = 0x8575, kConstant = 0x8576, kPrimaryColor = 0x8577;
constexpr GLenum kPrevious = 0x8578, kSubtract = 0x84E7, kDot3RGB = 0x86AE;
constexpr GLenum kSource0RGB = 0x8580, kSource0Alpha = 0x8588, kOperand0RGB = 0x8590, kOperand0Alpha = 0x8598;

// One combiner of the active layer through the 1.3 combine environment.
bool programCombiner(bool alpha, int32_t op, const int32_t args[3], float scale) {
    GLenum function = 0;
    switch (op) {
        case TEXTUREOP_DISABLE:
        case TEXTUREOP_REPLACE: function = GL_REPLACE; break;
        case TEXTUREOP_MODULATE:
        case TEXTUREOP_MODULATE2X:
        case TEXTUREOP_MODULATE4X: function = GL_MODULATE; break;
        case TEXTUREOP_ADD: function = GL_ADD; break;
        case TEXTUREOP_ADDSIGNED: function = kAddSigned; break;
        case TEXTUREOP_DOT3: function = alpha ? GL_MODULATE : kDot3RGB; break;
        case TEXTUREOP_LERP: function = kInterpolate; break;
        case TEXTUREOP_SUB: function = kSubtract; break;
        default: return false;
    }
    if (op == TEXTUREOP_MODULATE2X) scale *= 2.0f;
    if (op == TEXTUREOP_MODULATE4X) scale *= 4.0f;
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GLint(kCombine));
    glTexEnvi(GL_TEXTURE_ENV, alpha ? kCombineAlpha : kCombineRGB, GLint(function));
    for (int i = 0; i < 3; ++i) {
        // Disabling passes the previous result through.
        const int32_t arg = op == TEXTUREOP_DISABLE ? (i == 0 ? TEXTUREARG_PREVIOUS : TEXTUREARG_NONE) : args[i];
        const int32_t source = arg & ~(TEXTUREARGMOD_INVERT | TEXTUREARGMOD_ALPHAONLY);
        GLenum glSource = kPrevious;
        switch (source) {
            case TEXTUREARG_NONE:
            case TEXTUREARG_PREVIOUS: glSource = kPrevious; break;
            case TEXTUREARG_DIFFUSE: glSource = kPrimaryColor; break;
            case TEXTUREARG_TEXTURE: glSource = GL_TEXTURE; break;
            case TEXTUREARG_CONSTANT:
            case TEXTUREARG_TEXTUREFACTOR: glSource = kConstant; break;
            default:
                if (source >= TEXTUREARG_TEXTURE0 && source <= TEXTUREARG_TEXTURE7) {
                    glSource = kTexture0 + GLenum(source - TEXTUREARG_TEXTURE0);
                }
                break;
        }
        const bool invert = (arg & TEXTUREARGMOD_INVERT) != 0;
        GLenum operand = 0;
        if (alpha || (arg & TEXTUREARGMOD_ALPHAONLY)) {
            operand = invert ? GL_ONE_MINUS_SRC_ALPHA : GL_SRC_ALPHA;
        } else {
            operand = invert ? GL_ONE_MINUS_SRC_COLOR : GL_SRC_COLOR;
        }
        glTexEnvi(GL_TEXTURE_ENV, (alpha ? kSource0Alpha : kSource0RGB) + GLenum(i), GLint(glSource));
        glTexEnvi(GL_TEXTURE_ENV, (alpha ? kOperand0Alpha : kOperand0RGB) + GLenum(i), GLint(operand));
    }
    const GLfloat clamped = scale >= 4.0f ? 4.0f : scale >= 2.0f ? 2.0f : 1.0f;
    glTexEnvf(GL_TEXTURE_ENV, alpha ? GL_ALPHA_SCALE : kRGBScale, clamped);
    return true;
}

}  // namespace

void IGLDevice::SetTextureBlendColorOp(int32_t op, int32_t arg1, int32_t arg2, int32_t arg3, float scale,
                                       bool dirty) {
    const int32_t args[3] = {arg1, arg2, arg3};
    if (!programCombiner(false, op, args, scale)) return invalid("SetTextureBlendColorOp", op);
    markDirty(dirty);
}

void IGLDevice::SetTextureBlendAlphaOp(int32_t op, int32_t arg1, int32_t arg2, int32_t arg3, float scale,
                                       bool dirty) {
    const int32_t args[3] = {arg1, arg2, arg3};
    if (!programCombiner(true, op, args, scale)) return invalid("SetTextureBlendAlphaOp", op);
    markDirty(dirty);
}

// ---- Lights ----

bool IGLDevice::EnableLight(int32_t handle) {
    const int32_t slot = TakeLightSlot(handle);
    if (slot <= 0 || slot > 8) return false;
    const LightDesc* light = GetLight(handle);
    const GLenum id = GL_LIGHT0 + GLenum(slot - 1);
    // Light positions are transformed by the modelview current when they
    // are set: the view alone places them in the world.
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadMatrixf(view.m);
    if (light->type == 3) {
        const GLfloat direction[4] = {-light->direction[0], -light->direction[1], -light->direction[2], 0.0f};
        glLightfv(id, GL_POSITION, direction);
    } else {
        const GLfloat position[4] = {light->position[0], light->position[1], light->position[2], 1.0f};
        glLightfv(id, GL_POSITION, position);
        glLightf(id, GL_SPOT_CUTOFF, light->type == 2 ? light->spotCutoff : 180.0f);
        glLightf(id, GL_SPOT_EXPONENT, light->type == 2 ? light->spotExponent : 0.0f);
        if (light->type == 2) glLightfv(id, GL_SPOT_DIRECTION, light->direction);
    }
    glLightfv(id, GL_DIFFUSE, light->diffuse);
    glLightfv(id, GL_SPECULAR, light->specular);
    glLightf(id, GL_CONSTANT_ATTENUATION, light->constantAttenuation);
    glLightf(id, GL_LINEAR_ATTENUATION, light->linearAttenuation);
    glLightf(id, GL_QUADRATIC_ATTENUATION, light->quadraticAttenuation);
    glPopMatrix();
    glEnable(id);
    return true;
}

bool IGLDevice::DisableLight(int32_t handle) {
    const int32_t slot = ReleaseLightSlot(handle);
    if (slot <= 0) return false;
    glDisable(GL_LIGHT0 + GLenum(slot - 1));
    return true;
}

// ---- Frame ----

bool IGLDevice::BeginScene() {
    primitiveCount = 0;
    drawCount = 0;
    indexedDrawCount = 0;
    if (frameStartTime == 0) frameStartTime = int32_t(uint32_t(l3Kernel_GetTimeMs()));
    ReapplyLights();
    return true;
}

bool IGLDevice::EndScene() { return true; }

void IGLDevice::Clear(bool color, bool depth, bool stencil) {
    GLbitfield mask = 0;
    if (color) mask |= GL_COLOR_BUFFER_BIT;
    if (depth) mask |= GL_DEPTH_BUFFER_BIT;
    if (stencil) mask |= GL_STENCIL_BUFFER_BIT;
    if (mask == 0) return;
    // The scissor box follows the viewport; a clear covers the whole
    // viewport whatever the depth-write and colour masks of the pass were.
    GLboolean colorMask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
    GLboolean depthMask = GL_TRUE;
    glGetBooleanv(GL_COLOR_WRITEMASK, colorMask);
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glEnable(GL_SCISSOR_TEST);
    glClear(mask);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(colorMask[0], colorMask[1], colorMask[2], colorMask[3]);
    glDepthMask(depthMask);
}

void IGLDevice::SwapBuffers() {
    if (cursorShown && window) {
        int32_t x = 0, y = 0;
        window->GetCursorPos(x, y);
        const DisplayParams& target = window->GetParams();
        DrawCursor(x - target.width / 2, target.height / 2 - y);
    }
    // Counted here only: a frame is presented once.
    ++frameCount;
    if (window) window->SwapBuffers();
}

}  // namespace vexel::glrender
