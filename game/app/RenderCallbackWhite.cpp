/*
 * Overrides a model's fixed stage set-up around a single draw, for shader passes and for scripted
 * passes. Each before-draw hook copies the pass's state into this object and then overwrites the
 * pass; the matching after-draw hook writes the copy back. The two kinds of pass keep separate
 * copies, and each copy holds one pass at a time, so every whitening must be followed by its own
 * restore before the next one of that kind. Whitening the same pass twice in a row would save the
 * white values over the real ones.
 */
#include "game/app/RenderCallbackWhite.h"

#include <algorithm>
#include <memory>

#include "engine/scene/skins/Pass2.h"
#include "glrender/material/IShader.h"

using vexel::engine::Pass2;
using vexel::glrender::ShaderPassDesc;

// SavedPass sizes its tables by the shader's stage limit, while the loops over a scripted pass run
// to Pass2's limit; were they to differ, those loops could run past a table.
static_assert(Pass2::kMaxStages == ShaderPassDesc::kMaxStages, "one saved stage table serves both kinds of pass");

namespace {

// Stage 0 takes the constant colour (operation 1, arguments 1 and 4);
// stages after it are switched off.
constexpr int kSelectArg1 = 1, kArgConstant = 1, kArgSecond = 4;
constexpr int kOpOff = 0;

// Gives null for a missing shader, one without passes or an empty first pass; the draw hooks then
// leave the shader untouched.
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

// Everything is read before the first write, because the writes below replace the values being
// saved.
void RenderCallbackWhite::whiten(ShaderPassDesc& pass) {
    m_savedMaterial = pass.GetMaterial();
    // The clamp keeps the save and restore loops inside the tables: a count of -1 becomes 0, so
    // only lighting is restored.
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

// Relies on the last whiten having been for this same pass; unlike the scripted version it has no
// flag to tell whether a save exists.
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

// A scripted pass gets what the shader's pass 0 gets: stage 0 passes the
// unlit diffuse colour (white, with no vertex colours), every later stage
// is off and lighting is off. Its stage count is made at least one so
// stage 0 is set at all.
void RenderCallbackWhite::whiten(Pass2& pass) {
    // The count is kept as it was, unclamped, since the loop saves every stage whatever the count
    // says.
    m_pass.stageCount = pass._nStageCount;
    for (int stage = 0; stage < Pass2::kMaxStages; ++stage) {
        const vexel::engine::TextureStage& s = pass.stages[stage];
        m_pass.color[stage] = Op{s._OpColor._nOperate, s._OpColor._nArg1, s._OpColor._nArg2, s._OpColor._nArg3,
                                 s._OpColor._nScaler};
        m_pass.alpha[stage] = Op{s._OpAlpha._nOperate, s._OpAlpha._nArg1, s._OpAlpha._nArg2, s._OpAlpha._nArg3,
                                 s._OpAlpha._nScaler};
    }
    m_pass.lighting = pass._bEnableLight;
    m_pass.active = true;

    auto set = [](vexel::engine::ColorOperate& o, int op, int arg1, int arg2) {
        o = vexel::engine::ColorOperate{op, arg1, arg2, 0, 1};
    };
    set(pass.stages[0]._OpColor, kSelectArg1, kArgConstant, kArgSecond);
    set(pass.stages[0]._OpAlpha, kSelectArg1, kArgConstant, kArgSecond);
    for (int stage = 1; stage < Pass2::kMaxStages; ++stage) {
        set(pass.stages[stage]._OpColor, kOpOff, 0, 0);
        set(pass.stages[stage]._OpAlpha, kOpOff, 0, 0);
    }
    // A count of 0 becomes 1, while a count of 3 stays 3 with its later stages switched off.
    pass._nStageCount = std::max(pass._nStageCount, 1);
    pass._bEnableLight = false;
}

// Works once per whiten: the flag is cleared at the end, so a second call changes nothing.
void RenderCallbackWhite::restore(Pass2& pass) {
    if (!m_pass.active) return;
    for (int stage = 0; stage < Pass2::kMaxStages; ++stage) {
        const Op& c = m_pass.color[stage];
        pass.stages[stage]._OpColor = vexel::engine::ColorOperate{c.op, c.arg1, c.arg2, c.arg3, c.scale};
        const Op& a = m_pass.alpha[stage];
        pass.stages[stage]._OpAlpha = vexel::engine::ColorOperate{a.op, a.arg1, a.arg2, a.arg3, a.scale};
    }
    pass._nStageCount = m_pass.stageCount;
    pass._bEnableLight = m_pass.lighting;
    m_pass.active = false;
}

void RenderCallbackWhite::beforePassDraw(vexel::engine::Node* node, vexel::glrender::IRenderDevice* device,
                                         Pass2* pass) {
    // Cleared ahead of the null checks, so a draw that is skipped here cannot have an earlier
    // pass's values written into it afterwards.
    m_pass.active = false;
    if (node == nullptr || device == nullptr || pass == nullptr) return;
    whiten(*pass);
}

void RenderCallbackWhite::afterPassDraw(vexel::engine::Node* node, vexel::glrender::IRenderDevice* device,
                                        Pass2* pass) {
    if (node == nullptr || device == nullptr || pass == nullptr) return;
    restore(*pass);
}
