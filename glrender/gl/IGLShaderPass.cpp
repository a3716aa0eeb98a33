#include "glrender/gl/IGLShaderPass.h"

#include "glrender/device/DeviceCaps.h"
#include "glrender/device/IRenderDevice.h"
#include "glrender/gl/GLCore.h"
#include "glrender/window/GLExtensions.h"
#include "kernel/Time.h"

namespace vexel::glrender {

namespace {

int32_t textureUnitCount() {
    const int32_t units = int32_t(GetDeviceCaps().textureUnits);
    return units > 8 ? 8 : units;
}

bool allKeyed(const DynamicVector& vector) {
    for (const auto& curve : vector.values) {
        if (curve.GetKeyCount() < 1) return false;
    }
    return true;
}

bool constantBlend(int32_t factor) {
    return factor == BLENDFUNC_CONSTCOLOR || factor == BLENDFUNC_CONSTALPHA || factor == BLENDFUNC_INV_CONSTCOLOR ||
           factor == BLENDFUNC_INV_CONSTALPHA;
}

}  // namespace

IGLShaderPass::~IGLShaderPass() {
    if (device && device->GetShaderPass() == this) device->SetShaderPass(nullptr);
}

bool IGLShaderPass::Prepare() {
    if (subPassCount != 0 && !desc.stateDirty) return true;
    subPassCount = 1;
    if (desc.stateDirty) {
        desc.stateDirty = false;
        desc.stateChanged = true;
    }
    return true;
}

bool IGLShaderPass::BeginPass(int32_t k, int32_t startTime) {
    UpdateTexMaps(startTime);
    bool statesDue = desc.stateChanged;
    bool materialDue = desc.lightingChanged;
    if (device->IsStateDirty()) statesDue = materialDue = true;
    SetTextures(k);
    if (statesDue) {
        ApplyStates(k);
        desc.stateChanged = false;
    }
    // Later passes of a lit shader draw over the first one with its
    // material.
    if (k == 0 && materialDue && desc.lightEnable && device->GetLightingEnable()) {
        device->SetMaterial(desc.material, false);
        desc.lightingChanged = false;
    }
    savedLighting = device->GetLightingEnable();
    device->SetLightingEnable(desc.lightEnable, false);
    savedFog = device->GetFogEnable();
    if (savedFog != !desc.noFog) device->SetFogEnable(!desc.noFog, false);
    if (!desc.noFog && desc.overrideFogColor) {
        glGetFloatv(GL_FOG_COLOR, savedFogColor);
        device->SetFogColor(desc.fogColor[0], desc.fogColor[1], desc.fogColor[2], 1.0f, false);
    }
    if (!statesDue) return true;

    const int32_t t = int32_t(uint32_t(::l3Kernel_GetTimeMs())) - device->GetFrameStartTime();
    if (desc.alphaEnable && glHasExtension(GLExt::EXT_blend_color) &&
        (constantBlend(desc.alphaSrcBlend) || constantBlend(desc.alphaDestBlend))) {
        float c[4];
        if (allKeyed(desc.blendColor)) {
            for (int i = 0; i < 4; ++i) c[i] = desc.blendColor.values[i].GetValue(t);
        } else {
            for (int i = 0; i < 4; ++i) c[i] = desc.stages[0].GetConst()[i];
        }
        device->SetBlendFactor(c[0], c[1], c[2], c[3], false);
    }
    float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    if (allKeyed(desc.diffuseColor)) {
        for (int i = 0; i < 4; ++i) colour[i] = desc.diffuseColor.values[i].GetValue(t);
    }
    for (int32_t i = 0; i < desc.stageCount; ++i) {
        device->ActivateTextureLayer(i);
        device->SetTextureConst(colour[0], colour[1], colour[2], colour[3], false);
    }
    return true;
}

void IGLShaderPass::EndPass() {
    device->SetLightingEnable(savedLighting, false);
    device->SetFogEnable(savedFog, false);
    if (!desc.noFog && desc.overrideFogColor) {
        device->SetFogColor(savedFogColor[0], savedFogColor[1], savedFogColor[2], savedFogColor[3], false);
    }
    device->ActivateTextureLayer(0);
    device->SetStateDirty(false);
}

void IGLShaderPass::DisableLayersFrom(int32_t layer) {
    for (int32_t l = layer; l < textureUnitCount(); ++l) {
        device->ActivateTextureLayer(l);
        for (int32_t kind = TEXTURE_1D; kind <= TEXTURE_CUBEMAP; ++kind) device->EnableTexture(kind, false);
    }
}

void IGLShaderPass::ApplyStates(int32_t k) {
    desc.stateDirty = false;
    desc.stateChanged = true;
    if (glHasExtension(GLExt::ARB_multitexture)) {
        ApplyRenderStates();
        for (int32_t i = 0; i < desc.stageCount; ++i) {
            device->ActivateTextureLayer(i);
            ApplyStageOps(i);
        }
        for (int32_t layer = desc.stageCount; layer < textureUnitCount(); ++layer) {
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

void IGLShaderPass::ApplyStageOps(int32_t stage) {
    const ShaderOpInfo& color = desc.stages[stage].GetColorOp();
    const ShaderOpInfo& alpha = desc.stages[stage].GetAlphaOp();
    device->SetTextureBlendColorOp(color.operation, color.arg1, color.arg2, color.arg3, float(color.scale), false);
    device->SetTextureBlendAlphaOp(alpha.operation, alpha.arg1, alpha.arg2, alpha.arg3, float(alpha.scale), false);
}

void IGLShaderPass::ApplyFrameBufferBlend(int32_t stage) {
    const ShaderOpInfo& op = desc.stages[stage].GetColorOp();
    device->SetTextureBlendColorOp(TEXTUREOP_REPLACE, TEXTUREARG_PREVIOUS, TEXTUREARG_TEXTURE, TEXTUREARG_NONE, 1.0f,
                                   false);
    device->SetAlphaBlendEnable(true, false);
    int32_t source = BLENDFUNC_ZERO, destination = BLENDFUNC_SRCCOLOR;
    if (op.operation == TEXTUREOP_ADD || op.operation == TEXTUREOP_ADDSIGNED) {
        source = destination = BLENDFUNC_ONE;
    } else if (op.operation == TEXTUREOP_LERP) {
        const bool constant = op.arg3 == TEXTUREARG_CONSTANT;
        source = constant ? BLENDFUNC_CONSTALPHA : BLENDFUNC_SRCALPHA;
        destination = constant ? BLENDFUNC_INV_CONSTALPHA : BLENDFUNC_INV_SRCALPHA;
    }
    device->SetBlendFunc(source, destination, false);
    device->SetPolygonOffset(-1.0f);
    device->EnablePolygonOffset(true);
    device->SetZWriteEnable(false, false);
}

}  // namespace vexel::glrender

namespace vexel::glrender {

void IGLShaderPass::UpdateTexMaps(int32_t) {}

void IGLShaderPass::SetTextures(int32_t) { DisableLayersFrom(0); }

void IGLShaderPass::ApplyTexMap(ITexMap*, bool) {}

}  // namespace vexel::glrender
