/*
 * Turns a pass description into fixed-function state by calling the render device. BeginPass is
 * the entry: it compares the change flags with the device's dirty state, resends what is needed,
 * then updates the texture maps and binds their textures stage by stage. The stage operations have
 * to go out before the textures, because binding may cut off a stage that has nothing to draw with
 * and then raises the flags again for the next BeginPass. Many device calls act on the active
 * texture layer, so ActivateTextureLayer comes first wherever a layer is set up.
 */
#include "glrender/d3d9/ID3D9ShaderPass.h"

#include <cstring>

#include "glrender/device/DeviceCaps.h"
#include "glrender/device/ShaderPassSupport.h"
#include "glrender/device/IRenderDevice.h"
#include "glrender/device/VertexArray.h"
#include "glrender/texture/ITexMap.h"
#include "glrender/texture/ITexture.h"
#include "glrender/texture/TexMapGroup.h"
#include "glrender/texture/TexMaps.h"
#include "kernel/runtime/Time.h"
#include "platform/D3D9.h"

namespace vexel::glrender {

namespace {

// The plain texture argument: one with a modifier bit is another argument
// here, so a stage whose only texture reads carry a modifier keeps its
// operations without a texture.
bool isTexture(int32_t arg) { return arg == TEXTUREARG_TEXTURE; }

// A stage that can draw without its texture: a subtraction of the texture
// from itself, or no texture argument at all.
bool drawsWithoutTexture(const ShaderOpInfo& color, const ShaderOpInfo& alpha) {
    // Texture minus the same texture is zero for any texel, so the missing texture cannot change
    // the result. One such channel, color or alpha, is enough.
    if (color.operation == TEXTUREOP_SUB && isTexture(color.arg1) && isTexture(color.arg2)) return true;
    if (alpha.operation == TEXTUREOP_SUB && isTexture(alpha.arg1) && isTexture(alpha.arg2)) return true;
    // The six arguments are checked whatever the operation is, so a texture argument that the
    // operation does not read still counts as a use.
    for (int32_t arg : {color.arg1, color.arg2, color.arg3, alpha.arg1, alpha.arg2, alpha.arg3}) {
        if (isTexture(arg)) return false;
    }
    return true;
}

// Direct3D 9 ends the stage chain at the first stage whose color operation is disabled. The caller
// selects the layer beforehand.
void disableStage(IRenderDevice* device) {
    device->SetTextureBlendColorOp(TEXTUREOP_DISABLE, 0, 0, 0, 1.0f, false);
    device->SetTextureBlendAlphaOp(TEXTUREOP_DISABLE, 0, 0, 0, 1.0f, false);
}

}  // namespace

// The device keeps a plain pointer to its current pass, which would dangle once this object is
// gone.
ID3D9ShaderPass::~ID3D9ShaderPass() {
    if (device && device->GetShaderPass() == this) device->SetShaderPass(nullptr);
}

// The index is ignored because the pass has a single sub-pass. Current lighting and fog settings
// are read into the saved members before the pass overwrites them.
bool ID3D9ShaderPass::BeginPass(int32_t, int32_t startTime) {
    // Taken before stateDirty is cleared below, so the later steps, such as the constants, still
    // see that everything has to be sent.
    const bool all = device->IsStateDirty() || desc.stateDirty;
    // Curve time counts from the device's frame start: a clock of 5000 with a frame start of 4000
    // gives 1000.
    const int32_t now = int32_t(uint32_t(::l3Kernel_GetTimeMs())) - device->GetFrameStartTime();
    if (all || desc.stateChanged) {
        desc.stateDirty = false;
        applyRenderStates(now);
        applyStageOps();
        desc.stateChanged = false;
    }
    savedLighting = device->GetLightingEnable();
    device->SetLightingEnable(desc.lightEnable, false);
    if (desc.lightEnable) device->SetMaterial(desc.material, false);
    if (all || desc.lightingChanged) desc.lightingChanged = false;
    if (all || desc.constChanged) {
        applyConstants(now);
        desc.constChanged = false;
    }
    // The maps are advanced first, so the textures fetched by applyStageTextures belong to the
    // updated maps.
    updateTexMaps(startTime);
    // This call may set stateChanged and stateDirty again. It therefore has to stay after the
    // point where they are cleared, or the request for a full resend would be lost.
    applyStageTextures();
    savedFog = device->GetFogEnable();
    device->SetFogEnable(!desc.noFog, false);
    if (!desc.noFog && desc.overrideFogColor) {
        // The old fog color is read only when this pass replaces it, so savedFogColor is
        // meaningful only for a pass with fog and an override color.
        device->GetFogColor(savedFogColor[0], savedFogColor[1], savedFogColor[2], savedFogColor[3]);
        device->SetFogColor(desc.fogColor[0], desc.fogColor[1], desc.fogColor[2], 1.0f, false);
    }
    device->UnbindGPUProgram(0);
    device->UnbindGPUProgram(1);
    return true;
}

// Values that depend on a switch, such as the blend function, depth function and alpha reference,
// are sent only when that switch is on. With the switch off the device keeps its earlier values.
void ID3D9ShaderPass::applyRenderStates(int32_t now) {
    device->SetAlphaBlendEnable(desc.alphaEnable, false);
    if (desc.alphaEnable) {
        device->SetBlendFunc(desc.alphaSrcBlend, desc.alphaDestBlend, false);
        // The blend factor is sent only if one side of the blend reads it and all its curves have
        // keys. Otherwise the factor already on the device stays.
        if ((IsConstantBlendFactor(desc.alphaSrcBlend) || IsConstantBlendFactor(desc.alphaDestBlend)) && AllCurvesKeyed(desc.blendColor)) {
            float c[4];
            for (int i = 0; i < 4; ++i) c[i] = desc.blendColor.values[i].GetValue(now);
            device->SetBlendFactor(c[0], c[1], c[2], c[3], false);
        }
    }
    device->SetZWriteEnable(desc.zWriteEnable, false);
    device->SetZTestEnable(desc.zTestEnable, false);
    if (desc.zTestEnable) device->SetZFunc(desc.zFunc, false);
    device->SetNormalizeNormals(desc.normalizeNormals, false);
    device->SetCullMode(desc.cullMode, false);
    device->SetAlphaTestEnable(desc.alphaTestEnable, false);
    if (desc.alphaTestEnable) device->SetAlphaFunc(desc.alphaFunc, desc.alphaRef, false);
}

void ID3D9ShaderPass::applyStageOps() {
    // At most eight stages are used: a count of 10 is cut to 8, and a count of 3 stays 3.
    const int32_t stages = desc.stageCount < 8 ? desc.stageCount : 8;
    for (int32_t i = 0; i < stages; ++i) {
        device->ActivateTextureLayer(i);
        const ShaderOpInfo& color = desc.stages[i].GetColorOp();
        const ShaderOpInfo& alpha = desc.stages[i].GetAlphaOp();
        device->SetTextureBlendColorOp(color.operation, color.arg1, color.arg2, color.arg3, float(color.scale), false);
        device->SetTextureBlendAlphaOp(alpha.operation, alpha.arg1, alpha.arg2, alpha.arg3, float(alpha.scale), false);
    }
    // Layers beyond the pass's stages are reset so that transforms, generated coordinates and
    // operations from an earlier pass do not carry over. With 2 stages and 8 units, layers 2 to 7
    // are cleared.
    for (int32_t layer = stages; layer < PassTextureUnitCount(); ++layer) {
        device->ActivateTextureLayer(layer);
        device->SetTransform(TRANSFORM_TEXTURE, nullptr);
        device->EnableTextureGen(0, false, false);
        disableStage(device);
    }
}

void ID3D9ShaderPass::applyConstants(int32_t now) {
    // Every call sets the one texture factor of the device: the last wins.
    int32_t first = 0;
    if (AllCurvesKeyed(desc.diffuseColor)) {
        device->ActivateTextureLayer(0);
        float c[4];
        for (int i = 0; i < 4; ++i) c[i] = desc.diffuseColor.values[i].GetValue(now);
        device->SetTextureConst(c[0], c[1], c[2], c[3], false);
        // Stage 0's own constant is skipped when the diffuse curves are keyed, since it would
        // overwrite the color just set. With one stage the diffuse color stays in force; with
        // three, the constant of stage 2 is the one that remains.
        first = 1;
    }
    for (int32_t i = first; i < desc.stageCount && i < 8; ++i) {
        device->ActivateTextureLayer(i);
        const float* c = desc.stages[i].GetConst();
        device->SetTextureConst(c[0], c[1], c[2], c[3], false);
    }
}

void ID3D9ShaderPass::updateTexMaps(int32_t startTime) {
    if (!texMapGroup) return;
    // Map updates take the kernel clock itself, not the frame-relative time used for the color
    // curves.
    const uint32_t now = uint32_t(::l3Kernel_GetTimeMs());
    // GetLayer resolves a layer still waiting for its lookup by name.
    for (uint32_t j = 0; j < texMapGroup->GetLayerCount(); ++j) {
        if (ITexMap* map = texMapGroup->GetLayer(j)) map->Update(now, uint32_t(startTime));
    }
}

void ID3D9ShaderPass::applyStageTextures() {
    int32_t stage = 0;
    const int32_t stages = desc.stageCount < 8 ? desc.stageCount : 8;
    for (; stage < stages; ++stage) {
        device->ActivateTextureLayer(stage);
        ITexMap* map = nullptr;
        // Stages and map layers are paired by index. A stage past the last layer gets no map and
        // goes through the same path as one whose texture fails to load.
        if (texMapGroup && uint32_t(stage) < texMapGroup->GetLayerCount()) map = texMapGroup->GetLayer(uint32_t(stage));
        ITexture* texture = map ? map->GetTexture() : nullptr;
        if (texture && texture->ensureLoaded()) {
            device->BindTexture(texture);
            bool cubeMatrixSet = false;
            if (texture->GetFlags() & TEXFLAG_CUBEMAP) {
                math::mat44 m;
                if (map->cubemapTracking) {
                    device->GetTransform(TRANSFORM_CAMERA, m);
                    // Elements 12 to 14 hold the translation. Clearing them leaves the camera's
                    // rotation alone, so the cube map turns with the view but does not shift when
                    // the camera moves.
                    m.m[12] = m.m[13] = m.m[14] = 0.0f;
                    // Tells applyMapSettings to keep this matrix when the map has no transform of
                    // its own; otherwise it would be reset to identity there.
                    cubeMatrixSet = true;
                } else {
                    m = math::mat44::identity44();
                }
                device->SetTransform(TRANSFORM_TEXTURE, &m);
            }
            applyMapSettings(stage, map, cubeMatrixSet);
            continue;
        }
        const TextureUnit& s = desc.stages[stage];
        // The operations of such a stage stay active and the loop moves on, because its result
        // does not depend on a texture.
        if (drawsWithoutTexture(s.GetColorOp(), s.GetAlphaOp())) continue;
        // The stage cannot draw: it is cut off, later stages are skipped and
        // the next BeginPass applies everything again.
        device->BindTexture(nullptr);
        disableStage(device);
        desc.stateChanged = true;
        desc.stateDirty = true;
        // The cut stage has already been unbound, so the loop below starts after it. If stage 1 is
        // cut, layers 2 and up lose their textures.
        ++stage;
        break;
    }
    for (int32_t layer = stage; layer < PassTextureUnitCount(); ++layer) {
        device->ActivateTextureLayer(layer);
        device->BindTexture(nullptr);
    }
}

// Sends the map's coordinate transform, unless the description enables an effect, and then the
// sampling settings of its texture. Projection takes precedence over a plain transform, and the
// reset to identity is the last choice.
void ID3D9ShaderPass::applyMapSettings(int32_t stage, ITexMap* map, bool cubeMatrixSet) {
    if (!desc.effectEnable) {
        if (map->projective) {
            math::mat44 camera, projector, scale, translate, m;
            device->GetTransform(TRANSFORM_CAMERA, camera);
            std::memcpy(projector.m, map->projectorMatrix, sizeof projector.m);
            // Halving and then adding a half maps the projector's -1..1 range to 0..1: -1 becomes
            // 0, 0 becomes 0.5 and 1 becomes 1. Depth is left alone.
            scale.setScale44(0.5f, 0.5f, 1.0f);
            translate.MakeTranslation(0.5f, 0.5f, 0.0f);
            // Engine matrices are the same bytes on both devices: the
            // camera applies first, then the projector, the scale and the
            // translation into 0..1, then the map's own transform.
            math::mat44::multiply44(m, projector, camera);
            math::mat44::multiply44(m, scale, m);
            math::mat44::multiply44(m, translate, m);
            if (map->hasTransform) {
                math::mat44 x;
                std::memcpy(x.m, map->textureMatrix, sizeof x.m);
                math::mat44::multiply44(m, x, m);
            }
            device->SetTransform(TRANSFORM_TEXTURE, &m);
            // Without a coordinate count the stage would pass camera-space
            // positions through untransformed and the projection would land
            // half its size off. All four results count, and the fourth
            // divides: a perspective projector needs the division, an
            // orthographic one gives 1.
            device->SetTextureTransformFlags(stage, platform::D3DTTFF_COUNT4 | platform::D3DTTFF_PROJECTED);
            // This writes into the map itself, and SetTextureGenMode at the end reads it back. The
            // planes form an identity, so each generated coordinate is one component of the
            // eye-space position.
            map->coordSource = TEXTUREGEN_EYESPACE;
            for (int plane = 0; plane < 4; ++plane) {
                for (int i = 0; i < 4; ++i) map->genPlanes[plane][i] = plane == i ? 1.0f : 0.0f;
            }
        } else if (map->hasTransform) {
            math::mat44 m;
            if (map->coordSource == TEXTUREGEN_USETEX1) {
                std::memcpy(m.m, map->textureMatrix2, sizeof m.m);
                device->SetTransform(TRANSFORM_TEXTURE, &m);
            } else if (map->coordSource != TEXTUREGEN_IDENTITY) {
                std::memcpy(m.m, map->textureMatrix, sizeof m.m);
                device->SetTransform(TRANSFORM_TEXTURE, &m);
            } else if (TexCoordCount(desc.GetStreamMask(), stage) & 2u) {
                // Two-component coordinates go through a 3x3 matrix: the
                // translation moves into the third row.
                std::memcpy(m.m, map->textureMatrix, sizeof m.m);
                // A two-component coordinate is extended to (u, v, 1), so only the third row can
                // add an offset. A translation of 0.25 in element 12 moves to element 8 and gives
                // u + 0.25.
                m.m[8] = m.m[12], m.m[9] = m.m[13];
                m.m[12] = m.m[13] = 0.0f;
                device->SetTransform(TRANSFORM_TEXTURE, &m);
                device->SetTextureTransformFlags(stage, platform::D3DTTFF_COUNT2);
            }
        } else if (!cubeMatrixSet) {
            // Reached only by a map that is neither projective nor transformed and has no tracked
            // cube matrix. It clears whatever matrix an earlier pass left on this layer.
            device->LoadIdentity(TRANSFORM_TEXTURE);
            device->SetTransform(TRANSFORM_TEXTURE, nullptr);
        }
    }
    ITexture* texture = nullptr;
    if (map->GetKind() == 2) {
        auto* sequence = dynamic_cast<IAnimatedTexMap*>(map);
        // For kind 2 the sampling settings below go to the texture of frame 0. A failed cast, a
        // missing frame or an empty frame gives null and ends the method.
        const IAnimatedTexMap::Frame* frame = sequence ? sequence->GetFrame(0) : nullptr;
        texture = frame ? frame->texture.get() : nullptr;
    } else {
        texture = map->GetTexture();
    }
    if (!texture) return;
    // False is passed as the dirty flag throughout, so setting up a stage does not itself ask for
    // a full resend of state.
    device->SetTextureFilter(texture, 0, int32_t(map->filter[0]), false);
    device->SetTextureFilter(texture, 1, int32_t(map->filter[1]), false);
    device->EnableAnisotropicFilter(texture, map->anisotropic != 0, false);
    for (int32_t axis = 0; axis < 3; ++axis) device->SetTextureWrapping(texture, axis, int32_t(map->address[axis]), false);
    device->SetTextureGenMode(0, int32_t(map->coordSource), false);
}

}  // namespace vexel::glrender
