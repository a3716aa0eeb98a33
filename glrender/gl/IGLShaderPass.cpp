/*
 * Sends a pass description to the render device each time the pass is drawn. BeginPass drives the
 * work: it updates the texture maps, binds one texture per stage, and then sends states, lighting,
 * material and fog. ApplyStates chooses between one texture layer per stage and, without
 * multitexturing, one blended pass per stage. The description's flags carry control between calls:
 * Prepare and ApplyStates raise stateChanged, and BeginPass clears it after the states have gone
 * out. The device is shared with whatever else draws, so its own dirty state can force everything
 * to be sent again.
 */
#include "glrender/gl/IGLShaderPass.h"

#include <cstring>

#include "glrender/device/DeviceCaps.h"
#include "glrender/device/ShaderPassSupport.h"
#include "glrender/device/IRenderDevice.h"
#include "glrender/gl/GLCore.h"
#include "glrender/gl/IGLDevice.h"
#include "glrender/texture/ITexMap.h"
#include "glrender/texture/TexMapGroup.h"
#include "glrender/texture/TexMaps.h"
#include "glrender/window/GLExtensions.h"
#include "kernel/runtime/Log.h"
#include "kernel/runtime/Time.h"

namespace vexel::glrender {

IGLShaderPass::~IGLShaderPass() {
    // The comparison keeps a different pass that has since become current. Without the reset the
    // device would go on holding a pointer to this destroyed object.
    if (device && device->GetShaderPass() == this) device->SetShaderPass(nullptr);
}

// subPassCount starts at 0, so the first call gets past the early return even with a clean
// description. A later call does work only when stateDirty is set, and passes it on as
// stateChanged for the next BeginPass to consume.
bool IGLShaderPass::Prepare() {
    if (subPassCount != 0 && !desc.stateDirty) return true;
    subPassCount = 1;
    if (desc.stateDirty) {
        desc.stateDirty = false;
        desc.stateChanged = true;
    }
    return true;
}

// The order matters: maps are updated before their textures are asked for, and the old lighting
// and fog values are read before they are overwritten. Both "due" answers are held in locals
// because the flags behind them are cleared halfway through, while the tail of the method still
// needs statesDue.
bool IGLShaderPass::BeginPass(int32_t k, int32_t startTime) {
    UpdateTexMaps(startTime);
    bool statesDue = desc.stateChanged;
    bool materialDue = desc.lightingChanged;
    // When the device reports its state as dirty, what this pass sent earlier can't be relied on,
    // so states and material are both due even though the description has not changed.
    if (device->IsStateDirty()) statesDue = materialDue = true;
    SetTextures(k);
    if (statesDue) {
        ApplyStates(k);
        // This has to follow ApplyStates, which raises the same flag itself. Cleared earlier, it
        // would be set again and the states would be sent on every draw.
        desc.stateChanged = false;
    }
    savedLighting = device->GetLightingEnable();
    device->SetLightingEnable(desc.lightEnable, false);
    // The material goes with the first pass once its lighting is on: asked
    // before, a lit pass drawn after unlit ones would find lighting off and
    // keep whatever material the context held. Later passes of a lit shader
    // draw over the first one with its material.
    if (k == 0 && materialDue && desc.lightEnable && device->GetLightingEnable()) {
        device->SetMaterial(desc.material, false);
        // The flag is cleared only where the material was really sent. After a later pass or an
        // unlit draw it stays raised, and the next lit first pass still delivers the material.
        desc.lightingChanged = false;
    }
    savedFog = device->GetFogEnable();
    // The wanted fog state is the negation of noFog. With fog on and noFog set, true differs from
    // false and fog is switched off; with fog on and noFog clear the values agree and no call is
    // made.
    if (savedFog != !desc.noFog) device->SetFogEnable(!desc.noFog, false);
    if (!desc.noFog && desc.overrideFogColor) {
        // savedFogColor is filled only on this branch, so it means something only when fog is on
        // and its colour is overridden.
        glGetFloatv(GL_FOG_COLOR, savedFogColor);
        device->SetFogColor(desc.fogColor[0], desc.fogColor[1], desc.fogColor[2], 1.0f, false);
    }
    // The blend colour and the stage constants belong to the render states: their curves are
    // sampled when the states are sent, not on each draw.
    if (!statesDue) return true;

    const int32_t t = int32_t(uint32_t(::l3Kernel_GetTimeMs())) - device->GetFrameStartTime();
    // The constant blend colour is worth setting only when blending is on, the extension exists,
    // and at least one of the two factors reads it.
    if (desc.alphaEnable && glHasExtension(GLExt::EXT_blend_color) &&
        (IsConstantBlendFactor(desc.alphaSrcBlend) || IsConstantBlendFactor(desc.alphaDestBlend))) {
        float c[4];
        if (AllCurvesKeyed(desc.blendColor)) {
            for (int i = 0; i < 4; ++i) c[i] = desc.blendColor.values[i].GetValue(t);
        } else {
            // Without a full set of keyed curves the constant of stage 0 supplies the blend
            // colour.
            for (int i = 0; i < 4; ++i) c[i] = desc.stages[0].GetConst()[i];
        }
        device->SetBlendFactor(c[0], c[1], c[2], c[3], false);
    }
    // White stands in when the diffuse curves are not all keyed. The same colour then goes to
    // every stage as its texture constant.
    float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    if (AllCurvesKeyed(desc.diffuseColor)) {
        for (int i = 0; i < 4; ++i) colour[i] = desc.diffuseColor.values[i].GetValue(t);
    }
    for (int32_t i = 0; i < desc.stageCount; ++i) {
        device->ActivateTextureLayer(i);
        device->SetTextureConst(colour[0], colour[1], colour[2], colour[3], false);
    }
    return true;
}

// Turns off every texture kind from the given layer up to the last unit. If the device is not an
// IGLDevice the cast gives null, the shortcut is skipped and each layer is switched off
// explicitly. The inner loop relies on the kinds from TEXTURE_1D to TEXTURE_CUBEMAP being
// consecutive numbers.
void IGLShaderPass::DisableLayersFrom(int32_t layer) {
    auto* gl = dynamic_cast<IGLDevice*>(device);
    for (int32_t l = layer; l < PassTextureUnitCount(); ++l) {
        // A layer the device knows to be all off is left alone (and not
        // made active for nothing).
        if (gl && !gl->MayHaveTextureEnabled(l)) continue;
        device->ActivateTextureLayer(l);
        for (int32_t kind = TEXTURE_1D; kind <= TEXTURE_CUBEMAP; ++kind) device->EnableTexture(kind, false);
    }
}

// With multitexturing all stages go out at once, each on its own layer, and k plays no part.
// Without it, pass 0 sets the render states and stage 0, and passes 1 to 7 combine stage k with
// the picture already drawn.
void IGLShaderPass::ApplyStates(int32_t k) {
    desc.stateDirty = false;
    desc.stateChanged = true;
    if (glHasExtension(GLExt::ARB_multitexture)) {
        ApplyRenderStates();
        for (int32_t i = 0; i < desc.stageCount; ++i) {
            device->ActivateTextureLayer(i);
            ApplyStageOps(i);
        }
        // Combiners left over from a pass with more stages would still take part in the result.
        // With 2 stages and 4 units, layers 2 and 3 are disabled here.
        for (int32_t layer = desc.stageCount; layer < PassTextureUnitCount(); ++layer) {
            device->ActivateTextureLayer(layer);
            device->SetTextureBlendColorOp(TEXTUREOP_DISABLE, TEXTUREARG_NONE, TEXTUREARG_NONE, TEXTUREARG_NONE,
                                           1.0f, false);
            device->SetTextureBlendAlphaOp(TEXTUREOP_DISABLE, TEXTUREARG_NONE, TEXTUREARG_NONE, TEXTUREARG_NONE,
                                           1.0f, false);
        }
    } else if (k == 0) {
        ApplyRenderStates();
        ApplyStageOps(0);
    } else if (k < 8) {
        // A pass past the eighth has no stage of its own to blend with.
        ApplyFrameBufferBlend(k);
    }
}

// A function or reference value is sent only when the feature using it is on, so the device may
// keep an older blend, depth or alpha function while that feature is off.
void IGLShaderPass::ApplyRenderStates() {
    if (desc.lightEnable) device->SetColorMaterial(desc.colorMaterial, false);
    device->SetAlphaBlendEnable(desc.alphaEnable, false);
    if (desc.alphaEnable) device->SetBlendFunc(desc.alphaSrcBlend, desc.alphaDestBlend, false);
    device->SetZWriteEnable(desc.zWriteEnable, false);
    device->SetZTestEnable(desc.zTestEnable, false);
    if (desc.zTestEnable) device->SetZFunc(desc.zFunc, false);
    device->SetNormalizeNormals(desc.normalizeNormals, false);
    device->SetCullMode(desc.cullMode, false);
    device->SetAlphaTestEnable(desc.alphaTestEnable, false);
    if (desc.alphaTestEnable) device->SetAlphaFunc(desc.alphaFunc, desc.alphaRef, false);
}

// The device applies both operations to the active layer, so with multitexturing the caller must
// activate the layer of this stage first.
void IGLShaderPass::ApplyStageOps(int32_t stage) {
    const ShaderOpInfo& color = desc.stages[stage].GetColorOp();
    const ShaderOpInfo& alpha = desc.stages[stage].GetAlphaOp();
    device->SetTextureBlendColorOp(color.operation, color.arg1, color.arg2, color.arg3, float(color.scale), false);
    device->SetTextureBlendAlphaOp(alpha.operation, alpha.arg1, alpha.arg2, alpha.arg3, float(alpha.scale), false);
}

// Imitates a texture combiner with frame buffer blending. The default factors multiply: a source
// of 0.5 over a stored 0.8 gives 0.5 * 0 + 0.8 * 0.5 = 0.4. Adding uses one and one, so 0.3 over
// 0.4 gives 0.7. Interpolation weights the source by alpha and the stored colour by one minus
// alpha.
void IGLShaderPass::ApplyFrameBufferBlend(int32_t stage) {
    const ShaderOpInfo& op = desc.stages[stage].GetColorOp();
    device->SetTextureBlendColorOp(TEXTUREOP_REPLACE, TEXTUREARG_PREVIOUS, TEXTUREARG_TEXTURE, TEXTUREARG_NONE, 1.0f,
                                   false);
    device->SetAlphaBlendEnable(true, false);
    int32_t source = BLENDFUNC_ZERO, destination = BLENDFUNC_SRCCOLOR;
    if (op.operation == TEXTUREOP_ADD || op.operation == TEXTUREOP_ADDSIGNED) {
        source = destination = BLENDFUNC_ONE;
    } else if (op.operation == TEXTUREOP_LERP) {
        // The third argument of the interpolation names the weight: the constant's alpha if it is
        // TEXTUREARG_CONSTANT, otherwise the alpha of the incoming pixel.
        const bool constant = op.arg3 == TEXTUREARG_CONSTANT;
        source = constant ? BLENDFUNC_CONSTALPHA : BLENDFUNC_SRCALPHA;
        destination = constant ? BLENDFUNC_INV_CONSTALPHA : BLENDFUNC_INV_SRCALPHA;
    }
    device->SetBlendFunc(source, destination, false);
    // The same geometry is drawn again at the same depth. The offset keeps it from fighting with
    // the earlier pass in the depth test, and depth writes are turned off so that the shifted
    // values are not stored.
    device->SetPolygonOffset(-1.0f);
    device->EnablePolygonOffset(true);
    device->SetZWriteEnable(false, false);
}

}  // namespace vexel::glrender

namespace vexel::glrender {

// Both times are passed as unsigned 32-bit milliseconds. A group may have empty layers, which are
// skipped.
void IGLShaderPass::UpdateTexMaps(int32_t startTime) {
    if (!texMapGroup) return;
    const uint32_t now = uint32_t(::l3Kernel_GetTimeMs());
    for (uint32_t j = 0; j < texMapGroup->GetLayerCount(); ++j) {
        if (ITexMap* map = texMapGroup->GetLayer(j)) map->Update(now, uint32_t(startTime));
    }
}

void IGLShaderPass::SetTextures(int32_t) {
    // Stage i always uses layer i and group layer i.
    int32_t stage = 0;
    for (; stage < desc.stageCount && stage < 8; ++stage) {
        device->ActivateTextureLayer(stage);
        ITexMap* map = nullptr;
        // The group can have fewer layers than the description has stages; a stage beyond its end
        // gets no map and ends the loop below.
        if (texMapGroup && uint32_t(stage) < texMapGroup->GetLayerCount()) map = texMapGroup->GetLayer(uint32_t(stage));
        ITexture* texture = map ? map->GetTexture() : nullptr;
        // ensureLoaded stands last so that a stage whose colour or alpha operation is disabled
        // does not trigger a load.
        const bool usable = texture && desc.stages[stage].GetColorOp().operation != TEXTUREOP_DISABLE &&
                            desc.stages[stage].GetAlphaOp().operation != TEXTUREOP_DISABLE && texture->ensureLoaded();
        if (!usable) {
            for (int32_t kind = TEXTURE_1D; kind <= TEXTURE_CUBEMAP; ++kind) device->EnableTexture(kind, false);
            // The first unusable stage ends the chain. If stage 1 of 3 has no texture, stage 2 is
            // not bound either, and everything from layer 1 up is switched off after the loop.
            break;
        }
        bool cameraRotationApplied = false;
        const uint32_t flags = texture->GetFlags();
        // When several texture targets are enabled on one unit, OpenGL samples the cube map before
        // 3D, 3D before 2D and 2D before 1D. Each branch therefore has to switch off only the
        // targets that would win over its own.
        if (flags & TEXFLAG_CUBEMAP) {
            device->EnableTexture(TEXTURE_CUBEMAP, true);
            device->BindTexture(texture);
            if (map->cubemapTracking) {
                math::mat44 m;
                device->GetTransform(TRANSFORM_CAMERA, m);
                // Elements 12 to 14 hold the translation. Clearing them leaves the camera's
                // rotation, so the cube map follows the view direction but not the position.
                m.m[12] = m.m[13] = m.m[14] = 0.0f;
                device->SetTransform(TRANSFORM_TEXTURE, &m);
                cameraRotationApplied = true;
            }
        } else if (flags & TEXFLAG_TEX1D) {
            device->EnableTexture(TEXTURE_1D, true);
            device->EnableTexture(TEXTURE_2D, false);
            device->EnableTexture(TEXTURE_3D, false);
            device->EnableTexture(TEXTURE_CUBEMAP, false);
            device->BindTexture(texture);
        } else if (flags & (TEXFLAG_TEX2D | TEXFLAG_DDS)) {
            device->EnableTexture(TEXTURE_2D, true);
            device->EnableTexture(TEXTURE_3D, false);
            device->EnableTexture(TEXTURE_CUBEMAP, false);
            device->BindTexture(texture);
        } else if (flags & TEXFLAG_TEX3D) {
            device->EnableTexture(TEXTURE_3D, true);
            device->EnableTexture(TEXTURE_CUBEMAP, false);
            device->BindTexture(texture);
        } else {
            kernel::logInfo2("[IGLShaderPass::SetTextures] Invalid texture flags.\n");
            return;
        }
        ApplyTexMap(map, cameraRotationApplied);
    }
    // After a full loop, stage is the first layer without a stage; after a break it is the
    // unusable one.
    DisableLayersFrom(stage);
}

// First settles the texture matrix, then the sampling and coordinate generation of the texture or,
// for an animated map, of each frame. A projective map wins over a plain transform, and identity
// is loaded only if neither applies and SetTextures has not already put the camera rotation there.
void IGLShaderPass::ApplyTexMap(ITexMap* map, bool cameraRotationApplied) {
    if (map->projective) {
        math::mat44 camera, projector, m;
        device->GetTransform(TRANSFORM_CAMERA, camera);
        std::memcpy(projector.m, map->projectorMatrix, sizeof(projector.m));
        math::mat44::multiply44(m, projector, camera);
        math::mat44 s, t;
        // Projected coordinates run from -1 to 1 and texture coordinates from 0 to 1. Scaling
        // comes first, then the shift: -1 becomes -0.5 + 0.5 = 0, and 1 becomes 0.5 + 0.5 = 1.
        s.setScale44(0.5f, 0.5f, 1.0f);
        t.MakeTranslation(0.5f, 0.5f, 0.0f);
        math::mat44::multiply44(m, s, m);
        math::mat44::multiply44(m, t, m);
        if (map->hasTransform) {
            math::mat44 x;
            std::memcpy(x.m, map->textureMatrix, sizeof(x.m));
            math::mat44::multiply44(m, x, m);
        }
        device->SetTransform(TRANSFORM_TEXTURE, &m);
        // Eye-space generation with unit planes hands the eye position unchanged to the matrix
        // above. Both settings are written into the map itself and stay there after this call.
        map->coordSource = TEXTUREGEN_EYESPACE;
        for (int plane = 0; plane < 4; ++plane) {
            for (int i = 0; i < 4; ++i) map->genPlanes[plane][i] = plane == i ? 1.0f : 0.0f;
        }
    } else if (map->hasTransform) {
        math::mat44 x;
        std::memcpy(x.m, map->textureMatrix, sizeof(x.m));
        device->SetTransform(TRANSFORM_TEXTURE, &x);
    } else if (!cameraRotationApplied) {
        device->LoadIdentity(TRANSFORM_TEXTURE);
    }

    const bool animated = map->GetKind() == 2;
    auto apply = [&](ITexture* tex) {
        const int32_t src = int32_t(map->coordSource);
        if (animated) device->EnableAnisotropicFilter(tex, map->anisotropic != 0, false);
        for (int32_t axis = 0; axis < 3; ++axis) device->SetTextureWrapping(tex, axis, int32_t(map->address[axis]), false);
        device->SetTextureFilter(tex, 0, int32_t(map->filter[0]), false);
        device->SetTextureFilter(tex, 1, int32_t(map->filter[1]), false);
        device->SetTextureGenMode(TEXCOORD_S, src, false);
        device->SetTextureGenMode(TEXCOORD_T, src, false);
        if (!animated) device->EnableAnisotropicFilter(tex, map->anisotropic != 0, false);
        // OpenGL defines sphere mapping for S and T only, so R falls back to identity.
        device->SetTextureGenMode(TEXCOORD_R, src == TEXTUREGEN_SPHEREMAP ? TEXTUREGEN_IDENTITY : src, false);
        if (animated) {
            device->SetTextureGenMode(TEXCOORD_Q, src == TEXTUREGEN_SPHEREMAP ? TEXTUREGEN_IDENTITY : src, false);
        } else if (src == TEXTUREGEN_SPHEREMAP || src == TEXTUREGEN_REFLECTION_MAP || src == TEXTUREGEN_NORMAL_MAP) {
            // OpenGL defines none of these three modes for Q.
            device->SetTextureGenMode(TEXCOORD_Q, TEXTUREGEN_IDENTITY, false);
        }
        if (src == TEXTUREGEN_EYESPACE || src == TEXTUREGEN_OBJECTSPACE) {
            // With identity matrices OpenGL stores the planes unchanged.
            device->PushMatrix(TRANSFORM_WORLD);
            device->PushMatrix(TRANSFORM_CAMERA);
            device->LoadIdentity(TRANSFORM_WORLD);
            device->LoadIdentity(TRANSFORM_CAMERA);
            // Plane c belongs to coordinate c, in the order S, T, R, Q.
            for (int32_t c = 0; c < 4; ++c) {
                if (src == TEXTUREGEN_EYESPACE) {
                    device->SetTextureGenEyePlane(c, map->genPlanes[c], false);
                } else {
                    device->SetTextureGenObjectPlane(c, map->genPlanes[c], false);
                }
            }
            device->PopMatrix(TRANSFORM_WORLD);
            device->PopMatrix(TRANSFORM_CAMERA);
        }
    };
    if (animated) {
        auto* sequence = dynamic_cast<IAnimatedTexMap*>(map);
        // OpenGL keeps wrapping and filters per texture object, so setting them for one frame
        // would not cover the others. A failed cast leaves sequence null and the loop does not
        // run.
        for (uint32_t f = 0; sequence && f < sequence->GetFrameCount(); ++f) {
            const IAnimatedTexMap::Frame* frame = sequence->GetFrame(f);
            if (frame && frame->texture) apply(frame->texture.get());
        }
    } else if (ITexture* tex = map->GetTexture()) {
        apply(tex);
    }
}

}  // namespace vexel::glrender
