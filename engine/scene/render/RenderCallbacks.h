#pragma once
// The engine's two shared render callbacks. "nodecolor" tints and fades
// everything a node draws by its effective colour (attached and detached
// by the node as its colour changes); "hilight" makes a node glow (the game
// attaches it to the node under the pointer). Each restores in its after
// operation every state its before operation changed, on the shader pass
// description or scripted pass and on the device. Main thread only; one
// draw at a time.
#include <cstdint>

#include "engine/scene/graph/SceneInterfaces.h"
#include "glrender/material/ShaderPassDesc.h"

namespace vexel::engine {

class DefaultNodeColorCallback : public RenderCallback {
public:
    void beforeShaderDraw(Node* node, glrender::IRenderDevice* device, glrender::IShader* shader) override;
    void afterShaderDraw(Node* node, glrender::IRenderDevice* device, glrender::IShader* shader) override;
    void beforePassDraw(Node* node, glrender::IRenderDevice* device, Pass2* pass) override;
    void afterPassDraw(Node* node, glrender::IRenderDevice* device, Pass2* pass) override;
    const char* getName() const override { return "nodecolor"; }

private:
    bool shaderActive_ = false;
    bool passActive_ = false;
    bool alphaBlend_ = false;
    int32_t alphaFunc_ = 0;
    int32_t srcBlend_ = 0;
    int32_t destBlend_ = 0;
    bool zWrite_ = true;
    float diffuse_[4] = {};
    float ambient_[4] = {};
    bool lighting_ = true;
    uint32_t deviceAmbient_ = 0;
    bool alphaTest_ = false;
    float alphaRef_ = 0.0f;
};

class DefaultHilightCallback : public RenderCallback {
public:
    void beforeShaderDraw(Node* node, glrender::IRenderDevice* device, glrender::IShader* shader) override;
    void afterShaderDraw(Node* node, glrender::IRenderDevice* device, glrender::IShader* shader) override;
    void beforePassDraw(Node* node, glrender::IRenderDevice* device, Pass2* pass) override;
    void afterPassDraw(Node* node, glrender::IRenderDevice* device, Pass2* pass) override;
    const char* getName() const override { return "hilight"; }

private:
    bool shaderActive_ = false;
    bool passActive_ = false;
    bool lighting_ = true;
    glrender::Material material_;
    glrender::ShaderOpInfo colourOp_;
};

// The shared callbacks, made on first use.
DefaultNodeColorCallback* getNodeColorCallback();
DefaultHilightCallback* getHilightCallback();

// Makes "nodecolor" the callback nodes attach when tinted, and lets
// callbacks read a scripted pass's blending.
void registerRenderCallbacks();

}  // namespace vexel::engine
