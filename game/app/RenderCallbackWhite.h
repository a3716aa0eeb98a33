#pragma once
// RenderCallbackWhite: hung on a character's model for a short flash (a
// hit), it makes whatever the model draws come out plain white. Before each
// shader it saves pass 0's stage operations and lighting and writes a
// constant white; afterwards it puts the operations and lighting back. The
// stage-0 constant stays white and stages past the saved count stay off.
// Characters draw through scripted material passes, not shaders, so the
// same whitening is done on each such pass around its draw as well.
#include <cstdint>

#include "engine/scene/graph/SceneInterfaces.h"
#include "glrender/material/ShaderPassDesc.h"

class RenderCallbackWhite : public vexel::engine::RenderCallback {
public:
    // The one instance of the process, made on first use.
    static RenderCallbackWhite* getInstance();

    void beforeShaderDraw(vexel::engine::Node* node, vexel::glrender::IRenderDevice* device,
                          vexel::glrender::IShader* shader) override;
    void afterShaderDraw(vexel::engine::Node* node, vexel::glrender::IRenderDevice* device,
                         vexel::glrender::IShader* shader) override;
    void beforePassDraw(vexel::engine::Node* node, vexel::glrender::IRenderDevice* device,
                        vexel::engine::Pass2* pass) override;
    void afterPassDraw(vexel::engine::Node* node, vexel::glrender::IRenderDevice* device,
                       vexel::engine::Pass2* pass) override;
    const char* getName() const override { return "white"; }

    // The white write and the restore on one pass description.
    void whiten(vexel::glrender::ShaderPassDesc& pass);
    void restore(vexel::glrender::ShaderPassDesc& pass) const;
    // The same on a scripted pass: its material is left as it is. A restore
    // with no whitened pass before it writes nothing.
    void whiten(vexel::engine::Pass2& pass);
    void restore(vexel::engine::Pass2& pass);

private:
    struct Op {
        int op = 0, arg1 = 0, arg2 = 0, arg3 = 0, scale = 1;
    };
    vexel::glrender::Material m_savedMaterial;
    int32_t m_nSavedStages = 1;
    Op m_savedColor[vexel::glrender::ShaderPassDesc::kMaxStages];
    Op m_savedAlpha[vexel::glrender::ShaderPassDesc::kMaxStages];
    bool m_bSavedLighting = true;

    // What a scripted pass had before its whitened draw; kept apart from the
    // shader's so neither restore can hand back the other's values.
    struct SavedPass {
        bool active = false;
        int32_t stageCount = 0;
        Op color[vexel::glrender::ShaderPassDesc::kMaxStages];
        Op alpha[vexel::glrender::ShaderPassDesc::kMaxStages];
        bool lighting = true;
    };
    SavedPass m_pass;
};
