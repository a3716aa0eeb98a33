// The Direct3D-9-shaped device's states as GL compatibility state: the
// viewport, render states (stencil, blend, fog, colour material) and the
// fixed function (transforms, lights, material, clip planes, texture stages
// as GL combiners with coordinate generation, samplers as GL sampler
// objects). Runs on the device's thread with its context current.
#include <GL/gl.h>

#include <algorithm>
#include <cstring>

#include "platform/D3D9.h"
#include "platform/mesa/D3D9Device.h"

namespace platform {

namespace d3d9 {

HRESULT Device::SetViewport(const D3DVIEWPORT9* value) {
    if (!value || value->Width == 0 || value->Height == 0 ||
        uint64_t(value->X) + value->Width > targetWidth || uint64_t(value->Y) + value->Height > targetHeight) {
        return D3DERR_INVALIDCALL;
    }
    viewport = *value;
    if (current()) {
        // GL counts the back buffer's rows from the bottom.
        gl.viewport(GLint(viewport.X), glRow(viewport.Y, viewport.Height), GLsizei(viewport.Width),
                    GLsizei(viewport.Height));
        gl.depthRange(viewport.MinZ, viewport.MaxZ);
        applyTransform(D3DTS_PROJECTION);  // the half-pixel shift follows the viewport size
    }
    return D3D_OK;
}

void Device::applyAllRenderStates() {
    const uint32_t applied[] = {D3DRS_ZENABLE, D3DRS_FILLMODE, D3DRS_SHADEMODE, D3DRS_ZWRITEENABLE,
                                D3DRS_ALPHATESTENABLE, D3DRS_SRCBLEND, D3DRS_CULLMODE, D3DRS_ZFUNC,
                                D3DRS_ALPHAFUNC, D3DRS_DITHERENABLE, D3DRS_ALPHABLENDENABLE, D3DRS_FOGENABLE,
                                D3DRS_FOGCOLOR, D3DRS_FOGTABLEMODE, D3DRS_FOGSTART, D3DRS_FOGEND,
                                D3DRS_FOGDENSITY, D3DRS_STENCILENABLE, D3DRS_STENCILFUNC,
                                D3DRS_STENCILWRITEMASK, D3DRS_LIGHTING, D3DRS_AMBIENT, D3DRS_LOCALVIEWER,
                                D3DRS_NORMALIZENORMALS, D3DRS_CLIPPLANEENABLE, D3DRS_POINTSIZE,
                                D3DRS_COLORWRITEENABLE, D3DRS_BLENDOP, D3DRS_DEPTHBIAS, D3DRS_BLENDFACTOR,
                                D3DRS_SPECULARENABLE, D3DRS_COLORVERTEX};
    for (uint32_t state : applied) applyRenderState(state);
}

void Device::applyStencil() {
    const uint32_t* rs = renderStates;
    const GLint ref = GLint(rs[D3DRS_STENCILREF]);
    const GLuint mask = rs[D3DRS_STENCILMASK];
    if (rs[D3DRS_TWOSIDEDSTENCILMODE] && gl.stencilFuncSeparate && gl.stencilOpSeparate) {
        // The clockwise states belong to the faces this device treats as
        // front (see the cull mapping), the CCW_ states to the others.
        gl.stencilFuncSeparate(GL_FRONT, compareOf(rs[D3DRS_STENCILFUNC]), ref, mask);
        gl.stencilOpSeparate(GL_FRONT, stencilOpOf(rs[D3DRS_STENCILFAIL]), stencilOpOf(rs[D3DRS_STENCILZFAIL]),
                             stencilOpOf(rs[D3DRS_STENCILPASS]));
        gl.stencilFuncSeparate(GL_BACK, compareOf(rs[D3DRS_CCW_STENCILFUNC]), ref, mask);
        gl.stencilOpSeparate(GL_BACK, stencilOpOf(rs[D3DRS_CCW_STENCILFAIL]),
                             stencilOpOf(rs[D3DRS_CCW_STENCILZFAIL]), stencilOpOf(rs[D3DRS_CCW_STENCILPASS]));
        return;
    }
    gl.stencilFunc(compareOf(rs[D3DRS_STENCILFUNC]), ref, mask);
    gl.stencilOp(stencilOpOf(rs[D3DRS_STENCILFAIL]), stencilOpOf(rs[D3DRS_STENCILZFAIL]),
                 stencilOpOf(rs[D3DRS_STENCILPASS]));
}

void Device::applyBlend() {
    const uint32_t source = renderStates[D3DRS_SRCBLEND];
    // The "both" factors set the destination factor too.
    if (source == D3DBLEND_BOTHSRCALPHA) return gl.blendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    if (source == D3DBLEND_BOTHINVSRCALPHA) return gl.blendFunc(GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA);
    gl.blendFunc(blendOf(source), blendOf(renderStates[D3DRS_DESTBLEND]));
}

void Device::applyFog() {
    // Table (per-pixel) fog wins over vertex fog; with neither mode set the
    // device has no fog to compute.
    const uint32_t table = renderStates[D3DRS_FOGTABLEMODE], vertex = renderStates[D3DRS_FOGVERTEXMODE];
    const uint32_t mode = table != D3DFOG_NONE ? table : vertex;
    const bool on = renderStates[D3DRS_FOGENABLE] != 0 && mode >= D3DFOG_EXP && mode <= D3DFOG_LINEAR;
    on ? gl.enable(GL_FOG) : gl.disable(GL_FOG);
    if (on) gl.fogi(GL_FOG_MODE, mode == D3DFOG_EXP ? GL_EXP : mode == D3DFOG_EXP2 ? GL_EXP2 : GL_LINEAR);
}

void Device::applyColorMaterial() {
    // GL follows the vertex colour into one material colour at most; the
    // vertex's diffuse colour is GL's primary colour, its specular colour
    // cannot feed the material.
    const uint32_t* rs = renderStates;
    const bool vertexColour = rs[D3DRS_COLORVERTEX] != 0;
    auto fromColour = [&](uint32_t state) { return vertexColour && rs[state] == D3DMCS_COLOR1; };
    GLenum mode = 0;
    if (fromColour(D3DRS_DIFFUSEMATERIALSOURCE) && fromColour(D3DRS_AMBIENTMATERIALSOURCE)) {
        mode = GL_AMBIENT_AND_DIFFUSE;
    } else if (fromColour(D3DRS_DIFFUSEMATERIALSOURCE)) {
        mode = GL_DIFFUSE;
    } else if (fromColour(D3DRS_AMBIENTMATERIALSOURCE)) {
        mode = GL_AMBIENT;
    } else if (fromColour(D3DRS_EMISSIVEMATERIALSOURCE)) {
        mode = GL_EMISSION;
    } else if (fromColour(D3DRS_SPECULARMATERIALSOURCE)) {
        mode = GL_SPECULAR;
    }
    if (mode == 0) {
        gl.disable(GL_COLOR_MATERIAL);
        applyMaterial();  // the colours the vertex colour held are the material's again
        return;
    }
    gl.colorMaterial(GL_FRONT_AND_BACK, mode);
    gl.enable(GL_COLOR_MATERIAL);
}

// ---------------------------------------------------------------- fixed function

namespace {

// Row-vector matrices: a x b applies a first.
D3DMATRIX multiply(const D3DMATRIX& a, const D3DMATRIX& b) {
    D3DMATRIX out;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) sum += a.m[i][k] * b.m[k][j];
            out.m[i][j] = sum;
        }
    }
    return out;
}

D3DMATRIX identityMatrix() {
    D3DMATRIX out{};
    for (int i = 0; i < 4; ++i) out.m[i][i] = 1.0f;
    return out;
}

void toFloats(const D3DCOLORVALUE& c, float out[4]) {
    out[0] = c.r;
    out[1] = c.g;
    out[2] = c.b;
    out[3] = c.a;
}

// One combiner input: where it comes from and which part of it.
struct CombinerSource {
    GLenum source;
    GLenum operand;
};

CombinerSource combinerSource(uint32_t arg, bool alpha, uint32_t stage) {
    GLenum source;
    switch (arg & D3DTA_SELECTMASK) {
        case D3DTA_TEXTURE: source = GL_TEXTURE; break;
        case D3DTA_TFACTOR:
        case D3DTA_CONSTANT: source = GL_CONSTANT; break;
        // The first stage's current colour is the diffuse colour. GL adds
        // the specular colour after texturing and has no temporary register.
        case D3DTA_CURRENT:
        case D3DTA_TEMP: source = stage == 0 ? GL_PRIMARY_COLOR : GL_PREVIOUS; break;
        default: source = GL_PRIMARY_COLOR; break;
    }
    const bool complement = (arg & D3DTA_COMPLEMENT) != 0;
    GLenum operand;
    if (alpha || (arg & D3DTA_ALPHAREPLICATE)) {
        operand = complement ? GL_ONE_MINUS_SRC_ALPHA : GL_SRC_ALPHA;
    } else {
        operand = complement ? GL_ONE_MINUS_SRC_COLOR : GL_SRC_COLOR;
    }
    return {source, operand};
}

}  // namespace

D3DMATRIX Device::worldView() const { return multiply(transforms[2], transforms[0]); }

template <class F>
void Device::withModelView(const D3DMATRIX& matrix, F body) {
    gl.matrixMode(GL_MODELVIEW);
    gl.loadMatrixf(&matrix.m[0][0]);
    body();
    const D3DMATRIX restored = worldView();
    gl.loadMatrixf(&restored.m[0][0]);
}

void Device::applyFixedFunction() {
    applyTransform(D3DTS_PROJECTION);
    applyTransform(D3DTS_VIEW);  // also gives the lights and clip planes
    for (uint32_t index = 0; index < kLights; ++index) {
        lightEnabled[index] ? gl.enable(GL_LIGHT0 + index) : gl.disable(GL_LIGHT0 + index);
    }
    applyMaterial();
    for (uint32_t stage = 0; stage < D3D_STAGES; ++stage) {
        applyStage(stage);
        applySampler(stage);
    }
}

void Device::applyTransform(D3DTRANSFORMSTATETYPE state) {
    // A row-vector matrix stored row by row is, read column by column, the
    // column-vector matrix GL wants: every matrix loads as it is.
    if (state == D3DTS_PROJECTION) {
        // Depth runs over 0..1 in clip space here and over -1..1 in GL:
        // z' = 2z - w. Pixel centres sit on whole screen coordinates here
        // and half a pixel further in GL: the image moves half a pixel right
        // and down, so that what lines up with pixels here does in GL.
        // y turns over (see rowsTurned), and the half pixel down is then a
        // half pixel up in GL's clip space.
        D3DMATRIX depth = identityMatrix();
        depth.m[2][2] = 2.0f;
        depth.m[3][2] = -1.0f;
        depth.m[3][0] = 1.0f / float(std::max(viewport.Width, 1u));
        depth.m[3][1] = -1.0f / float(std::max(viewport.Height, 1u));
        if (rowsTurned()) {
            depth.m[1][1] = -1.0f;
            depth.m[3][1] = -depth.m[3][1];
        }
        setProgramClip(depth.m[3][0], depth.m[1][1], depth.m[3][1]);
        const D3DMATRIX projection = multiply(transforms[1], depth);
        gl.matrixMode(GL_PROJECTION);
        gl.loadMatrixf(&projection.m[0][0]);
        gl.matrixMode(GL_MODELVIEW);
        return;
    }
    if (state == D3DTS_VIEW) {
        withModelView(transforms[0], [this] {
            for (uint32_t index = 0; index < kLights; ++index) applyLight(index);
            for (uint32_t plane = 0; plane < 6; ++plane) applyClipPlane(plane);
        });
        return;
    }
    if (state == D3DTS_WORLD) {
        const D3DMATRIX modelView = worldView();
        gl.matrixMode(GL_MODELVIEW);
        gl.loadMatrixf(&modelView.m[0][0]);
        return;
    }
    applyStage(state - D3DTS_TEXTURE0);
}

void Device::applyLight(uint32_t index) {
    const D3DLIGHT9& light = lights[index];
    const GLenum id = GL_LIGHT0 + index;
    withModelView(transforms[0], [&] {
        float colour[4];
        toFloats(light.Ambient, colour);
        gl.lightfv(id, GL_AMBIENT, colour);
        toFloats(light.Diffuse, colour);
        gl.lightfv(id, GL_DIFFUSE, colour);
        toFloats(light.Specular, colour);
        gl.lightfv(id, GL_SPECULAR, colour);
        // Lights are placed in world space; a directional light shines along
        // its direction, so GL's position points the other way.
        if (light.Type == D3DLIGHT_DIRECTIONAL) {
            const float towards[4] = {-light.Direction.x, -light.Direction.y, -light.Direction.z, 0.0f};
            gl.lightfv(id, GL_POSITION, towards);
        } else {
            const float position[4] = {light.Position.x, light.Position.y, light.Position.z, 1.0f};
            gl.lightfv(id, GL_POSITION, position);
        }
        const float direction[4] = {light.Direction.x, light.Direction.y, light.Direction.z, 0.0f};
        gl.lightfv(id, GL_SPOT_DIRECTION, direction);
        if (light.Type == D3DLIGHT_SPOT) {
            // The outer cone (Phi, the whole angle in radians) bounds GL's
            // cut-off; the fall-off between the cones becomes the exponent.
            const float halfDegrees = light.Phi * 0.5f * 57.29577951f;
            gl.lightf(id, GL_SPOT_CUTOFF, std::clamp(halfDegrees, 0.0f, 90.0f));
            gl.lightf(id, GL_SPOT_EXPONENT, std::clamp(light.Falloff, 0.0f, 128.0f));
        } else {
            gl.lightf(id, GL_SPOT_CUTOFF, 180.0f);
            gl.lightf(id, GL_SPOT_EXPONENT, 0.0f);
        }
        const bool directional = light.Type == D3DLIGHT_DIRECTIONAL;
        gl.lightf(id, GL_CONSTANT_ATTENUATION, directional ? 1.0f : light.Attenuation0);
        gl.lightf(id, GL_LINEAR_ATTENUATION, directional ? 0.0f : light.Attenuation1);
        gl.lightf(id, GL_QUADRATIC_ATTENUATION, directional ? 0.0f : light.Attenuation2);
    });
}

void Device::applyClipPlane(uint32_t index) {
    const GLdouble plane[4] = {clipPlanes[index][0], clipPlanes[index][1], clipPlanes[index][2],
                               clipPlanes[index][3]};
    withModelView(transforms[0], [&] { gl.clipPlane(GL_CLIP_PLANE0 + index, plane); });
}

void Device::applyMaterial() {
    float colour[4];
    toFloats(material.Diffuse, colour);
    gl.materialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, colour);
    toFloats(material.Ambient, colour);
    gl.materialfv(GL_FRONT_AND_BACK, GL_AMBIENT, colour);
    toFloats(material.Emissive, colour);
    gl.materialfv(GL_FRONT_AND_BACK, GL_EMISSION, colour);
    const float black[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    toFloats(material.Specular, colour);
    gl.materialfv(GL_FRONT_AND_BACK, GL_SPECULAR, renderStates[D3DRS_SPECULARENABLE] ? colour : black);
    gl.materialf(GL_FRONT_AND_BACK, GL_SHININESS, std::clamp(material.Power, 0.0f, 128.0f));
}

void Device::applyStage(uint32_t stage) {
    if (stage >= D3D_STAGES || !gl.activeTexture) return;
    forgetStageTexture(stage);
    gl.activeTexture(GL_TEXTURE0 + stage);
    // A stage draws when it has a texture and neither it nor any stage
    // before it has its colour operation disabled.
    bool enabled = stageTargets[stage] != 0;
    for (uint32_t s = 0; s <= stage && enabled; ++s) enabled = stageStates[s][D3DTSS_COLOROP] != D3DTOP_DISABLE;
    for (GLenum target : {GLenum(GL_TEXTURE_1D), GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_3D),
                          GLenum(GL_TEXTURE_CUBE_MAP)}) {
        enabled && target == stageTargets[stage] ? gl.enable(target) : gl.disable(target);
    }
    applyStageCombiner(stage);
    applyTexGen(stage);
    // The texture matrix applies only with a coordinate count.
    gl.matrixMode(GL_TEXTURE);
    const uint32_t flags = stageStates[stage][D3DTSS_TEXTURETRANSFORMFLAGS];
    const uint32_t count = flags & 0xFF;
    D3DMATRIX matrix = count != D3DTTFF_DISABLE ? transforms[3 + stage] : identityMatrix();
    if (count != D3DTTFF_DISABLE && count < D3DTTFF_COUNT4) {
        // GL divides by the fourth result. Without projection only `count`
        // results count, so the fourth stays the input's; projected, the
        // last counted result is the divisor.
        for (int row = 0; row < 4; ++row) {
            matrix.m[row][3] = (flags & D3DTTFF_PROJECTED) ? matrix.m[row][count - 1] : row == 3 ? 1.0f : 0.0f;
        }
    }
    gl.loadMatrixf(&matrix.m[0][0]);
    gl.matrixMode(GL_MODELVIEW);
    gl.activeTexture(GL_TEXTURE0);
}

void Device::applyStageCombiner(uint32_t stage) {
    const uint32_t* s = stageStates[stage];
    // The stage's own constant when an argument asks for it, else the
    // texture factor that every stage shares.
    bool ownConstant = false;
    for (uint32_t type : {D3DTSS_COLORARG0, D3DTSS_COLORARG1, D3DTSS_COLORARG2, D3DTSS_ALPHAARG0,
                          D3DTSS_ALPHAARG1, D3DTSS_ALPHAARG2}) {
        ownConstant = ownConstant || (s[type] & D3DTA_SELECTMASK) == D3DTA_CONSTANT;
    }
    float constant[4];
    unpackColor(ownConstant ? s[D3DTSS_CONSTANT] : renderStates[D3DRS_TEXTUREFACTOR], constant);
    gl.texEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, constant);
    gl.texEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);

    auto program = [&](bool alpha) {
        const GLenum combine = alpha ? GL_COMBINE_ALPHA : GL_COMBINE_RGB;
        const GLenum source0 = alpha ? GL_SOURCE0_ALPHA : GL_SOURCE0_RGB;
        const GLenum operand0 = alpha ? GL_OPERAND0_ALPHA : GL_OPERAND0_RGB;
        const GLenum scale = alpha ? GL_ALPHA_SCALE : GL_RGB_SCALE;
        const uint32_t op = s[alpha ? D3DTSS_ALPHAOP : D3DTSS_COLOROP];
        const uint32_t arg0 = s[alpha ? D3DTSS_ALPHAARG0 : D3DTSS_COLORARG0];
        const uint32_t arg1 = s[alpha ? D3DTSS_ALPHAARG1 : D3DTSS_COLORARG1];
        const uint32_t arg2 = s[alpha ? D3DTSS_ALPHAARG2 : D3DTSS_COLORARG2];
        auto input = [&](int slot, CombinerSource in) {
            gl.texEnvi(GL_TEXTURE_ENV, source0 + GLenum(slot), GLint(in.source));
            gl.texEnvi(GL_TEXTURE_ENV, operand0 + GLenum(slot), GLint(in.operand));
        };
        auto arg = [&](uint32_t value) { return combinerSource(value, alpha, stage); };
        auto alphaOf = [&](uint32_t value) { return CombinerSource{combinerSource(value, true, stage).source, GL_SRC_ALPHA}; };
        GLenum function = GL_MODULATE;
        float factor = 1.0f;
        switch (op) {
            case D3DTOP_DISABLE:  // what the stage before made goes on
                function = GL_REPLACE;
                input(0, arg(D3DTA_CURRENT));
                break;
            case D3DTOP_SELECTARG1: function = GL_REPLACE; input(0, arg(arg1)); break;
            case D3DTOP_SELECTARG2: function = GL_REPLACE; input(0, arg(arg2)); break;
            case D3DTOP_ADD: function = GL_ADD; break;
            case D3DTOP_ADDSIGNED: function = GL_ADD_SIGNED; break;
            case D3DTOP_ADDSIGNED2X: function = GL_ADD_SIGNED; factor = 2.0f; break;
            case D3DTOP_SUBTRACT: function = GL_SUBTRACT; break;
            case D3DTOP_MODULATE2X: factor = 2.0f; break;
            case D3DTOP_MODULATE4X: factor = 4.0f; break;
            case D3DTOP_BLENDDIFFUSEALPHA:
            case D3DTOP_BLENDTEXTUREALPHA:
            case D3DTOP_BLENDFACTORALPHA:
            case D3DTOP_BLENDCURRENTALPHA: {
                // arg1 x alpha + arg2 x (1 - alpha)
                static constexpr uint32_t of[] = {D3DTA_DIFFUSE, D3DTA_TEXTURE, D3DTA_TFACTOR, 0, D3DTA_CURRENT};
                function = GL_INTERPOLATE;
                input(2, alphaOf(of[op - D3DTOP_BLENDDIFFUSEALPHA]));
                break;
            }
            case D3DTOP_LERP:  // arg0 x arg1 + (1 - arg0) x arg2
                function = GL_INTERPOLATE;
                input(2, arg(arg0));
                break;
            case D3DTOP_DOTPRODUCT3:
                // The colour result is replicated into alpha; GL's alpha
                // combiner has no dot product of its own.
                function = alpha ? GL_REPLACE : GL_DOT3_RGBA;
                factor = 1.0f;
                if (alpha) input(0, arg(D3DTA_CURRENT));
                break;
            case D3DTOP_MULTIPLYADD:  // arg0 + arg1 x arg2
            case D3DTOP_ADDSMOOTH:    // arg1 + arg2 x (1 - arg1)
            case D3DTOP_BLENDTEXTUREALPHAPM:  // arg1 + arg2 x (1 - texture alpha)
                if (gl.combine3) {
                    // GL: source0 x source2 + source1
                    function = GL_MODULATE_ADD_ATI;
                    if (op == D3DTOP_MULTIPLYADD) {
                        input(0, arg(arg1));
                        input(1, arg(arg0));
                        input(2, arg(arg2));
                    } else {
                        input(0, arg(arg2));
                        input(1, arg(arg1));
                        // (1 - x): the complement of the argument
                        const uint32_t weight = op == D3DTOP_ADDSMOOTH ? arg1 : D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE;
                        input(2, arg(weight ^ D3DTA_COMPLEMENT));
                    }
                    gl.texEnvi(GL_TEXTURE_ENV, combine, GLint(function));
                    gl.texEnvf(GL_TEXTURE_ENV, scale, 1.0f);
                    return;
                }
                function = GL_ADD;  // the nearest the plain combiner has
                break;
            default: break;  // MODULATE, and the operations GL has no combiner for
        }
        if (function != GL_REPLACE) {
            input(0, arg(arg1));
            input(1, arg(arg2));
        }
        gl.texEnvi(GL_TEXTURE_ENV, combine, GLint(function));
        gl.texEnvf(GL_TEXTURE_ENV, scale, factor);
    };
    program(false);
    program(true);
}

void Device::applyTexGen(uint32_t stage) {
    const uint32_t mode = stageStates[stage][D3DTSS_TEXCOORDINDEX] & 0xFFFF0000u;
    const GLenum coordinates[4] = {GL_S, GL_T, GL_R, GL_Q};
    const GLenum enables[4] = {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R, GL_TEXTURE_GEN_Q};
    GLint generated = 0;
    int count = 0;
    switch (mode) {
        case D3DTSS_TCI_CAMERASPACENORMAL: generated = GL_NORMAL_MAP; count = 3; break;
        case D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR: generated = GL_REFLECTION_MAP; count = 3; break;
        case D3DTSS_TCI_SPHEREMAP: generated = GL_SPHERE_MAP; count = 2; break;
        case D3DTSS_TCI_CAMERASPACEPOSITION: generated = GL_EYE_LINEAR; count = 3; break;
        default: break;  // pass-through: the vertex's coordinate set
    }
    if (generated == GL_EYE_LINEAR) {
        // The camera-space position itself: identity planes given while the
        // model-view matrix is the identity.
        withModelView(identityMatrix(), [&] {
            for (int i = 0; i < 3; ++i) {
                float plane[4] = {0.0f, 0.0f, 0.0f, 0.0f};
                plane[i] = 1.0f;
                gl.texGenfv(coordinates[i], GL_EYE_PLANE, plane);
            }
        });
    }
    for (int i = 0; i < 4; ++i) {
        if (i < count) {
            gl.texGeni(coordinates[i], GL_TEXTURE_GEN_MODE, generated);
            gl.enable(enables[i]);
        } else {
            gl.disable(enables[i]);
        }
    }
}

void Device::applySampler(uint32_t sampler) {
    if (!gl.genSamplers || samplers[sampler] == 0) return;
    const uint32_t* s = samplerStates[sampler];
    const GLuint id = samplers[sampler];
    auto wrap = [](uint32_t mode) -> GLint {
        switch (mode) {
            case D3DTADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
            case D3DTADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
            case D3DTADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
            case D3DTADDRESS_MIRRORONCE: return GL_MIRROR_CLAMP_TO_EDGE;
            default: return GL_REPEAT;
        }
    };
    gl.samplerParameteri(id, GL_TEXTURE_WRAP_S, wrap(s[D3DSAMP_ADDRESSU]));
    gl.samplerParameteri(id, GL_TEXTURE_WRAP_T, wrap(s[D3DSAMP_ADDRESSV]));
    gl.samplerParameteri(id, GL_TEXTURE_WRAP_R, wrap(s[D3DSAMP_ADDRESSW]));
    float border[4];
    unpackColor(s[D3DSAMP_BORDERCOLOR], border);
    gl.samplerParameterfv(id, GL_TEXTURE_BORDER_COLOR, border);
    const bool linearMag = s[D3DSAMP_MAGFILTER] >= D3DTEXF_LINEAR;
    const bool linearMin = s[D3DSAMP_MINFILTER] >= D3DTEXF_LINEAR;
    gl.samplerParameteri(id, GL_TEXTURE_MAG_FILTER, linearMag ? GL_LINEAR : GL_NEAREST);
    // The mip filter picks between levels; a texture with a single level
    // must say so (its maximum level) to stay complete under these filters.
    GLint minFilter;
    switch (s[D3DSAMP_MIPFILTER]) {
        case D3DTEXF_NONE: minFilter = linearMin ? GL_LINEAR : GL_NEAREST; break;
        case D3DTEXF_POINT: minFilter = linearMin ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST; break;
        default: minFilter = linearMin ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR; break;
    }
    gl.samplerParameteri(id, GL_TEXTURE_MIN_FILTER, minFilter);
    gl.samplerParameterf(id, GL_TEXTURE_LOD_BIAS, asFloat(s[D3DSAMP_MIPMAPLODBIAS]));
    // The most detailed level allowed.
    gl.samplerParameterf(id, GL_TEXTURE_MIN_LOD, float(s[D3DSAMP_MAXMIPLEVEL]));
    if (gl.anisotropy) {
        const bool anisotropic =
            s[D3DSAMP_MINFILTER] == D3DTEXF_ANISOTROPIC || s[D3DSAMP_MAGFILTER] == D3DTEXF_ANISOTROPIC;
        const uint32_t level = std::clamp<uint32_t>(s[D3DSAMP_MAXANISOTROPY], 1, caps.MaxAnisotropy ? caps.MaxAnisotropy : 1);
        gl.samplerParameterf(id, GL_TEXTURE_MAX_ANISOTROPY_EXT, anisotropic ? float(level) : 1.0f);
    }
    gl.bindSampler(sampler, id);
}

void Device::applyRenderState(uint32_t state) {
    const uint32_t value = renderStates[state];
    auto toggle = [this](GLenum cap, bool on) { on ? gl.enable(cap) : gl.disable(cap); };
    switch (state) {
        case D3DRS_ZENABLE: toggle(GL_DEPTH_TEST, value != 0 && targetDepth != D3DFMT_UNKNOWN); break;
        case D3DRS_FILLMODE:
            gl.polygonMode(GL_FRONT_AND_BACK, value == 1 ? GL_POINT : value == 2 ? GL_LINE : GL_FILL);
            break;
        case D3DRS_SHADEMODE: gl.shadeModel(value == 1 ? GL_FLAT : GL_SMOOTH); break;
        case D3DRS_ZWRITEENABLE: gl.depthMask(value ? GL_TRUE : GL_FALSE); break;
        case D3DRS_ALPHATESTENABLE: toggle(GL_ALPHA_TEST, value != 0); break;
        case D3DRS_SRCBLEND:
        case D3DRS_DESTBLEND: applyBlend(); break;
        case D3DRS_CULLMODE:
            // Windings are counted on screen either way (GL's rows run
            // bottom-up, but so does its y). Clockwise faces stay GL's front
            // faces whatever is culled, so that the two-sided stencil and
            // lighting keep their sides.
            toggle(GL_CULL_FACE, value == D3DCULL_CW || value == D3DCULL_CCW);
            // y turned over in the projection turns every winding over;
            // the clip origin leaves windings as they are.
            gl.frontFace(rowsTurned() ? GL_CCW : GL_CW);
            gl.cullFace(value == D3DCULL_CW ? GL_FRONT : GL_BACK);
            break;
        case D3DRS_ZFUNC: gl.depthFunc(compareOf(value)); break;
        case D3DRS_ALPHAREF:
        case D3DRS_ALPHAFUNC:
            gl.alphaFunc(compareOf(renderStates[D3DRS_ALPHAFUNC]), float(renderStates[D3DRS_ALPHAREF] & 0xFF) / 255.0f);
            break;
        case D3DRS_DITHERENABLE: toggle(GL_DITHER, value != 0); break;
        case D3DRS_ALPHABLENDENABLE: toggle(GL_BLEND, value != 0); break;
        case D3DRS_FOGENABLE:
        case D3DRS_FOGTABLEMODE:
        case D3DRS_FOGVERTEXMODE: applyFog(); break;
        case D3DRS_FOGCOLOR: {
            float c[4];
            unpackColor(value, c);
            gl.fogfv(GL_FOG_COLOR, c);
            break;
        }
        case D3DRS_FOGSTART: gl.fogf(GL_FOG_START, asFloat(value)); break;
        case D3DRS_FOGEND: gl.fogf(GL_FOG_END, asFloat(value)); break;
        case D3DRS_FOGDENSITY: gl.fogf(GL_FOG_DENSITY, asFloat(value)); break;
        case D3DRS_STENCILENABLE: toggle(GL_STENCIL_TEST, value != 0); break;
        case D3DRS_STENCILFAIL: case D3DRS_STENCILZFAIL: case D3DRS_STENCILPASS: case D3DRS_STENCILFUNC:
        case D3DRS_STENCILREF: case D3DRS_STENCILMASK: case D3DRS_TWOSIDEDSTENCILMODE:
        case D3DRS_CCW_STENCILFAIL: case D3DRS_CCW_STENCILZFAIL: case D3DRS_CCW_STENCILPASS:
        case D3DRS_CCW_STENCILFUNC: applyStencil(); break;
        case D3DRS_STENCILWRITEMASK: gl.stencilMask(value); break;
        case D3DRS_LIGHTING: toggle(GL_LIGHTING, value != 0); break;
        case D3DRS_SPECULARENABLE:
            // Without specular the material's specular colour counts as black.
            gl.lightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, value ? GL_SEPARATE_SPECULAR_COLOR : GL_SINGLE_COLOR);
            applyMaterial();
            break;
        case D3DRS_COLORVERTEX:
        case D3DRS_DIFFUSEMATERIALSOURCE:
        case D3DRS_SPECULARMATERIALSOURCE:
        case D3DRS_AMBIENTMATERIALSOURCE:
        case D3DRS_EMISSIVEMATERIALSOURCE: applyColorMaterial(); break;
        case D3DRS_TEXTUREFACTOR:
            for (uint32_t stage = 0; stage < D3D_STAGES; ++stage) applyStage(stage);
            break;
        case D3DRS_AMBIENT: {
            float c[4];
            unpackColor(value, c);
            gl.lightModelfv(GL_LIGHT_MODEL_AMBIENT, c);
            break;
        }
        case D3DRS_LOCALVIEWER: gl.lightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, value ? 1 : 0); break;
        case D3DRS_NORMALIZENORMALS: toggle(GL_NORMALIZE, value != 0); break;
        case D3DRS_CLIPPLANEENABLE:
            for (uint32_t plane = 0; plane < 6; ++plane) toggle(GL_CLIP_PLANE0 + plane, (value >> plane) & 1);
            break;
        case D3DRS_POINTSIZE: gl.pointSize(std::max(asFloat(value), 1.0f)); break;
        case D3DRS_COLORWRITEENABLE:
            gl.colorMask(value & 1 ? GL_TRUE : GL_FALSE, value & 2 ? GL_TRUE : GL_FALSE,
                         value & 4 ? GL_TRUE : GL_FALSE, value & 8 ? GL_TRUE : GL_FALSE);
            break;
        case D3DRS_BLENDOP:
            if (gl.blendEquation) {
                static const GLenum ops[] = {0x8006, 0x8006, 0x800A, 0x800B, 0x8007, 0x8008};
                gl.blendEquation(value < 6 ? ops[value] : 0x8006);
            }
            break;
        case D3DRS_SLOPESCALEDEPTHBIAS:
        case D3DRS_DEPTHBIAS: {
            // The bias is in units of the whole depth range; GL's units are
            // steps of a 24-bit buffer.
            const float slope = asFloat(renderStates[D3DRS_SLOPESCALEDEPTHBIAS]);
            const float bias = asFloat(renderStates[D3DRS_DEPTHBIAS]);
            toggle(GL_POLYGON_OFFSET_FILL, slope != 0.0f || bias != 0.0f);
            gl.polygonOffset(slope, bias * 16777215.0f);
            break;
        }
        case D3DRS_BLENDFACTOR:
            if (gl.blendColor) {
                float c[4];
                unpackColor(value, c);
                gl.blendColor(c[0], c[1], c[2], c[3]);
            }
            break;
        default: break;  // kept for the draw calls that read them
    }
}
}  // namespace d3d9

}  // namespace platform
