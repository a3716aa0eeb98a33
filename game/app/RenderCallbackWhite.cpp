#include "game/app/RenderCallbackWhite.h"

#include <algorithm>
#include <memory>

#include "glrender/material/IShader.h"

using vexel::glrender::ShaderPassDesc;

namespace {

// Stage 0 takes the constant colour (operation 1, arguments 1 and 4);
// stages after it are switched off.
constexpr int kSelectArg1 = 1, kArgConstant = 1, kArgSecond = 4;
constexpr int kOpOff = 0;

ShaderPassDesc* passZero(vexel::glrender::IShader* shader) {
    if (shader == nullptr || shader->GetPassCount() < 1) return nullptr;
    vexel::glrender::IShaderPass* pass = shader->GetPass(0);
    return pass != nullptr ? &pass->desc : nullptr;
}

}  // namespace

RenderCallbackWhite* RenderCallbackWhite::getInstance() {
    static const std::unique_ptr<RenderCallbackWhite> instance = std::make_unique<RenderCallbackWhite>();
    return instance.get();
}

void RenderCallbackWhite::whiten(ShaderPassDesc& pass) {
    m_savedMaterial = pass.GetMaterial();
    m_nSavedStages = std::clamp(pass.GetNumberStages(), 0, ShaderPassDesc::kMaxStages);
    for (int stage = 0; stage < m_nSavedStages; ++stage) {
        Op& color = m_savedColor[stage];
        pass.GetColorOp(stage, &color.op, &color.arg1, &color.arg2, &color.arg3, &color.scale);
        Op& alpha = m_savedAlpha[stage];
        pass.GetAlphaOp(stage, &alpha.op, &alpha.arg1, &alpha.arg2, &alpha.arg3, &alpha.scale);
    }
    m_bSavedLighting = pass.GetLightEnable();

    pass.SetConst(0, 1.0f, 1.0f, 1.0f, 1.0f);
    pass.SetConstChanged(true);
    pass.SetColorOp(0, kSelectArg1, kArgConstant, kArgSecond, 0, 1);
    pass.SetAlphaOp(0, kSelectArg1, kArgConstant, kArgSecond, 0, 1);
    for (int stage = 1; stage < ShaderPassDesc::kMaxStages; ++stage) {
        pass.SetColorOp(stage, kOpOff, 0, 0, 0, 1);
        pass.SetAlphaOp(stage, kOpOff, 0, 0, 0, 1);
    }
    pass.SetLightEnable(false);
    pass.SetStateDirty(true);
}

void RenderCallbackWhite::restore(ShaderPassDesc& pass) const {
    for (int stage = 0; stage < m_nSavedStages; ++stage) {
        const Op& color = m_savedColor[stage];
        pass.SetColorOp(stage, color.op, color.arg1, color.arg2, color.arg3, color.scale);
        const Op& alpha = m_savedAlpha[stage];
        pass.SetAlphaOp(stage, alpha.op, alpha.arg1, alpha.arg2, alpha.arg3, alpha.scale);
    }
    pass.SetLightEnable(m_bSavedLighting);
    pass.SetStateDirty(true);
}

void RenderCallbackWhite::beforeShaderDraw(vexel::engine::Node* node, vexel::glrender::IRenderDevice* device,
                                           vexel::glrender::IShader* shader) {
    if (node == nullptr || device == nullptr) return;
    if (ShaderPassDesc* pass = passZero(shader)) whiten(*pass);
}

void RenderCallbackWhite::afterShaderDraw(vexel::engine::Node* node, vexel::glrender::IRenderDevice* device,
                                          vexel::glrender::IShader* shader) {
    if (node == nullptr || device == nullptr) return;
    if (ShaderPassDesc* pass = passZero(shader)) restore(*pass);
}
