/*
 * Tints or highlights a node's draw by editing the shader pass or scripted pass in place and
 * writing the old values back afterwards. Each before call stores what it will change in the
 * callback's own fields and raises an active flag; the matching after call restores from those
 * fields and lowers the flag. The shader pair and the pass pair of a callback use some of the same
 * fields, so one pair has to finish before the other begins. The two callbacks are single shared
 * objects, handed out and registered at the end.
 */
#include "engine/scene/render/RenderCallbacks.h"

#include "engine/scene/graph/Node.h"
#include "engine/scene/skins/Pass2.h"
#include "glrender/device/IRenderDevice.h"
#include "glrender/material/IShader.h"

namespace vexel::engine {

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr int32_t kAlphaFuncLessEqual = 0;
constexpr int32_t kBlendSrcAlpha = 4;
constexpr int32_t kBlendInvSrcAlpha = 10;
constexpr int32_t kOpModulate = 2;
constexpr int32_t kOpAdd = 5;
constexpr int32_t kArgPrevious = 1;
constexpr int32_t kArgTexture = 3;

// The description of the shader's first pass, or null.
glrender::ShaderPassDesc* firstPass(glrender::IShader* shader) {
    if (!shader || shader->GetPassCount() == 0) return nullptr;
    glrender::IShaderPass* pass = shader->GetPass(0);
    // The result points into the pass itself, so an edit lasts beyond the current draw until it is
    // written back.
    return pass ? &pass->desc : nullptr;
}

void copy4(float* to, const float* from) {
    for (int i = 0; i < 4; ++i) to[i] = from[i];
}

// Alpha is scaled with the rest: a diffuse alpha of 0.8 under a node alpha of 0.5 becomes 0.4,
// which is what fades the node.
void scale4(float* colour, const vec4& by) {
    for (int i = 0; i < 4; ++i) colour[i] *= by.m[i];
}

void set4(float* to, float r, float g, float b, float a) {
    to[0] = r, to[1] = g, to[2] = b, to[3] = a;
}

}  // namespace

// ---------------------------------------------------------------- node colour

void DefaultNodeColorCallback::beforeShaderDraw(Node* node, glrender::IRenderDevice* device,
                                                glrender::IShader* shader) {
    glrender::ShaderPassDesc* p = node && device ? firstPass(shader) : nullptr;
    // Records whether anything is about to be changed, so that afterShaderDraw does not write
    // stale saved values over a shader that was left alone.
    shaderActive_ = p != nullptr;
    if (!p) return;
    // An unlit pass is lit under white ambient, so the scaled material
    // colours show.
    lighting_ = p->GetLightEnable();
    if (!lighting_) {
        p->SetLightEnable(true);
        // Saved only for an unlit pass; afterShaderDraw tests the same lighting_ value before it
        // puts this back.
        deviceAmbient_ = device->GetAmbientColor();
        device->SetAmbientColor(kWhite, true);
    }
    // The blend state is saved whether or not the fade below changes it, so afterShaderDraw can
    // write all of it back without knowing which branch ran.
    alphaBlend_ = p->GetAlphaEnable();
    alphaFunc_ = p->GetAlphaFunc();
    srcBlend_ = p->GetAlphaSrcBlend();
    destBlend_ = p->GetAlphaDestBlend();
    zWrite_ = p->GetZWriteEnable();
    // A local copy is edited and set back; only the diffuse and ambient colours differ, so those
    // eight floats are all that has to be saved.
    glrender::Material material = p->GetMaterial();
    copy4(diffuse_, material._Diffuse);
    copy4(ambient_, material._Ambient);
    const vec4& colour = node->getEffectiveColor();
    scale4(material._Diffuse, colour);
    scale4(material._Ambient, colour);
    p->SetMaterial(material);
    alphaTest_ = p->GetAlphaTestEnable();
    // A pass that blends already keeps its own factors.
    if (colour.m[3] < 1.0f && !alphaBlend_) {
        p->SetAlphaFunc(kAlphaFuncLessEqual);
        p->SetAlphaEnable(true);
        p->SetAlphaSrcBlend(kBlendSrcAlpha);
        p->SetAlphaDestBlend(kBlendInvSrcAlpha);
        // A faded cut-out keeps its alpha test here but stops writing depth, so its
        // half-transparent pixels do not hide what is drawn behind them later.
        if (alphaTest_) p->SetZWriteEnable(false);
    }
}

void DefaultNodeColorCallback::afterShaderDraw(Node* node, glrender::IRenderDevice* device,
                                               glrender::IShader* shader) {
    glrender::ShaderPassDesc* p = node && device ? firstPass(shader) : nullptr;
    if (!p || !shaderActive_) return;
    // Lowered at once, so a second after call without a new before call changes nothing.
    shaderActive_ = false;
    // The current material is read again and only the two saved colours are replaced, so its other
    // members stay as they are now.
    glrender::Material material = p->GetMaterial();
    copy4(material._Diffuse, diffuse_);
    copy4(material._Ambient, ambient_);
    p->SetMaterial(material);
    p->SetAlphaEnable(alphaBlend_);
    p->SetAlphaFunc(alphaFunc_);
    p->SetAlphaSrcBlend(srcBlend_);
    p->SetAlphaDestBlend(destBlend_);
    p->SetZWriteEnable(zWrite_);
    if (!lighting_) {
        p->SetLightEnable(false);
        device->SetAmbientColor(deviceAmbient_, true);
    }
}

// Works as beforeShaderDraw does, but on the fields of the scripted pass, and with a fade that
// replaces factors the pass already had.
void DefaultNodeColorCallback::beforePassDraw(Node* node, glrender::IRenderDevice* device, Pass2* pass) {
    passActive_ = node && device && pass;
    if (!passActive_) return;
    lighting_ = pass->_bEnableLight;
    if (!lighting_) {
        pass->_bEnableLight = true;
        deviceAmbient_ = device->GetAmbientColor();
        device->SetAmbientColor(kWhite, true);
    }
    alphaBlend_ = pass->_bEnableAlphaBlend;
    alphaFunc_ = pass->_nAlphaFunc;
    srcBlend_ = pass->_nSrcBlend;
    destBlend_ = pass->_nDestBlend;
    zWrite_ = pass->_bEnableZWrite;
    copy4(diffuse_, pass->_Material._Diffuse);
    copy4(ambient_, pass->_Material._Ambient);
    const vec4& colour = node->getEffectiveColor();
    scale4(pass->_Material._Diffuse, colour);
    scale4(pass->_Material._Ambient, colour);
    // Saved outside the fade branch because afterPassDraw decides by it alone whether the test and
    // its reference are restored.
    alphaTest_ = pass->_bEnableAlphaTest;
    alphaRef_ = pass->_fAlphaRef;
    // A scripted pass fades with the standard factors whatever it had; a
    // cut-out fades instead of cutting, without writing depth.
    if (colour.m[3] < 1.0f) {
        pass->_nAlphaFunc = kAlphaFuncLessEqual;
        pass->_bEnableAlphaBlend = true;
        pass->_nSrcBlend = kBlendSrcAlpha;
        pass->_nDestBlend = kBlendInvSrcAlpha;
        if (alphaTest_) {
            pass->_bEnableAlphaTest = false;
            pass->_bEnableZWrite = false;
            // The reference shrinks with the node's alpha: 0.5 at a node alpha of 0.4 becomes 0.2.
            pass->_fAlphaRef *= colour.m[3];
        }
    }
}

void DefaultNodeColorCallback::afterPassDraw(Node* node, glrender::IRenderDevice* device, Pass2* pass) {
    if (!node || !device || !pass || !passActive_) return;
    passActive_ = false;
    pass->_bEnableAlphaBlend = alphaBlend_;
    pass->_nAlphaFunc = alphaFunc_;
    pass->_nSrcBlend = srcBlend_;
    pass->_nDestBlend = destBlend_;
    pass->_bEnableZWrite = zWrite_;
    copy4(pass->_Material._Diffuse, diffuse_);
    copy4(pass->_Material._Ambient, ambient_);
    if (!lighting_) {
        pass->_bEnableLight = false;
        device->SetAmbientColor(deviceAmbient_, true);
    }
    // A pass without the test had neither value changed, so there is nothing to restore for it.
    if (alphaTest_) {
        pass->_bEnableAlphaTest = true;
        pass->_fAlphaRef = alphaRef_;
    }
}

// ---------------------------------------------------------------- highlight

void DefaultHilightCallback::beforeShaderDraw(Node* node, glrender::IRenderDevice* device,
                                              glrender::IShader* shader) {
    glrender::ShaderPassDesc* p = node && device ? firstPass(shader) : nullptr;
    shaderActive_ = p != nullptr;
    if (!p) return;
    lighting_ = p->GetLightEnable();
    // Lighting and material go to the device directly as well as into the pass description, and
    // afterShaderDraw undoes both places.
    device->SetLightingEnable(true, true);
    p->SetLightEnable(true);
    material_ = p->GetMaterial();
    // Black lit colour plus a dim blue-grey glow.
    glrender::Material glow = material_;
    set4(glow._Diffuse, 0.0f, 0.0f, 0.0f, 1.0f);
    set4(glow._Ambient, 0.0f, 0.0f, 0.0f, 1.0f);
    set4(glow._Emission, 0.2f, 0.2f, 0.3f, 1.0f);
    p->SetMaterial(glow);
    device->SetMaterial(glow, true);
    // A reference into the pass, so the copy on the next line must be taken before the operation
    // is edited.
    glrender::ShaderOpInfo& op = p->TexUnit(0).GetColorOp();
    colourOp_ = op;
    // A modulated texture is added instead, so it shows through the glow.
    if (op.operation == kOpModulate) {
        // Worked through for a texture value of 0.5 and a glow of 0.2: modulating gives 0.1,
        // nearly black, while adding gives 0.7.
        op.operation = kOpAdd;
        op.arg1 = kArgPrevious;
        op.arg2 = kArgTexture;
        op.arg3 = kArgPrevious;
        p->SetStateDirty(true);
    }
}

void DefaultHilightCallback::afterShaderDraw(Node* node, glrender::IRenderDevice* device,
                                             glrender::IShader* shader) {
    glrender::ShaderPassDesc* p = node && device ? firstPass(shader) : nullptr;
    if (!p || !shaderActive_) return;
    shaderActive_ = false;
    p->SetLightEnable(lighting_);
    p->SetMaterial(material_);
    device->SetLightingEnable(lighting_, true);
    device->SetMaterial(material_, true);
    p->TexUnit(0).GetColorOp() = colourOp_;
    // Marked even when the operation was not a modulate; the restored value is then simply the one
    // already there.
    p->SetStateDirty(true);
}

void DefaultHilightCallback::beforePassDraw(Node* node, glrender::IRenderDevice* device, Pass2* pass) {
    passActive_ = node && device && pass;
    if (!passActive_) return;
    // The whole material is kept, so afterPassDraw restores it with one assignment, whichever
    // colours are replaced here.
    material_ = pass->_Material;
    // Unlike the shader path, the lit colours become full white rather than black, and the glow is
    // added on top of them.
    set4(pass->_Material._Diffuse, 1.0f, 1.0f, 1.0f, 1.0f);
    set4(pass->_Material._Ambient, 1.0f, 1.0f, 1.0f, 1.0f);
    set4(pass->_Material._Emission, 0.3f, 0.3f, 0.5f, 1.0f);
}

void DefaultHilightCallback::afterPassDraw(Node* node, glrender::IRenderDevice* device, Pass2* pass) {
    if (!node || !device || !pass || !passActive_) return;
    passActive_ = false;
    pass->_Material = material_;
}

// ---------------------------------------------------------------- shared

DefaultNodeColorCallback* getNodeColorCallback() {
    // One object serves all nodes, so its saved fields hold the state of one draw at a time.
    // Callers must not delete it.
    static DefaultNodeColorCallback callback;
    return &callback;
}

DefaultHilightCallback* getHilightCallback() {
    static DefaultHilightCallback callback;
    return &callback;
}

void registerRenderCallbacks() {
    setDefaultNodeColorCallback(getNodeColorCallback());
    // The query reads the pass directly, so it must be given a real one.
    RenderCallback::setPassBlendedQuery([](Pass2* pass) { return pass->_bEnableAlphaBlend; });
}

}  // namespace vexel::engine
