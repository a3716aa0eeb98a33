// The drawing side of the render queue: one item with its material (a
// Skin2's passes, an old-style shader with its texture-map groups, or the
// built-in one-stage pass), bracketed by the node's render callbacks, its
// lights and the clip-plane state, and the grouped buckets that share one
// shader's state among their items.
#include <algorithm>

#include "engine/scene/graph/Node.h"
#include "engine/scene/graph/SceneInterfaces.h"
#include "engine/scene/render/Doodads.h"
#include "engine/scene/render/RenderBatch.h"
#include "engine/scene/render/RenderDatas.h"
#include "engine/scene/render/RenderQueue.h"
#include "engine/scene/skins/Skin2.h"
#include "glrender/device/IRenderDevice.h"
#include "glrender/material/IShader.h"

namespace vexel::engine {

namespace {

constexpr int32_t kShadowPass = 4;

bool isShadowPass(int32_t flags) { return (flags & kShadowPass) != 0; }

// The point placed by the matrix (translation in 12-14), divided by w; a w
// of 0 places it at the origin.
vec3 placePoint(const vec3& p, const mat44& m) {
    const float* e = m.m;
    const float x = p.m[0], y = p.m[1], z = p.m[2];
    const float w = e[3] * x + e[7] * y + e[11] * z + e[15];
    if (w == 0.0f) return vec3(0.0f, 0.0f, 0.0f);
    return vec3((e[0] * x + e[4] * y + e[8] * z + e[12]) / w, (e[1] * x + e[5] * y + e[9] * z + e[13]) / w,
                (e[2] * x + e[6] * y + e[10] * z + e[14]) / w);
}

void setItemTransforms(glrender::IRenderDevice* device, const RenderItem& item) {
    device->SetTransform(glrender::TRANSFORM_WORLD, item.world);
    device->SetTransform(glrender::TRANSFORM_PROJECTION, item.projection);
}

// Lights for the node's bound centre, placed by the item's world matrix.
void selectNodeLights(const RenderItem& item, Node* node, glrender::IRenderDevice* device, RenderQueue* queue) {
    if (queue) queue->selectLights(device, placePoint(node->getBound().centre, *item.world));
}

bool firstPassLit(glrender::IShader* shader) {
    if (!shader || shader->GetPassCount() == 0) return false;
    glrender::IShaderPass* first = shader->GetPass(0);
    return first && first->desc.GetLightEnable();
}

void beforeShaderCallbacks(Node* node, glrender::IRenderDevice* device, glrender::IShader* shader,
                           int32_t flags) {
    node->setCurrentRenderFlags(static_cast<uint32_t>(flags));
    for (RenderCallback* callback : node->getRenderCallbacks()) callback->beforeShaderDraw(node, device, shader);
}

void afterShaderCallbacks(Node* node, glrender::IRenderDevice* device, glrender::IShader* shader) {
    const auto& callbacks = node->getRenderCallbacks();
    for (auto it = callbacks.rbegin(); it != callbacks.rend(); ++it) (*it)->afterShaderDraw(node, device, shader);
}

void drawPass(RenderItem& item, Pass2* pass, glrender::IRenderDevice* device, int32_t flags, RenderQueue* queue) {
    Node* node = isShadowPass(flags) ? nullptr : item.node.get();
    if (node) {
        node->setCurrentRenderFlags(static_cast<uint32_t>(flags));
        for (RenderCallback* callback : node->getRenderCallbacks()) callback->beforePassDraw(node, device, pass);
        if (pass->_bEnableLight) selectNodeLights(item, node, device, queue);
    }
    pass->apply(item);
    // A vertex program clips in its own space: the fixed-function plane
    // would cut the geometry in the wrong place.
    const bool clipSwitchedOff = pass->vertexProgram && device->IsClipPlaneEnabled(0);
    if (clipSwitchedOff) device->EnableClipPlane(0, false);
    if (RenderDatas* data = item.renderData; data && data->BeginRender(device)) {
        data->RenderRaw(device, pass);
        data->EndRender(device);
    }
    if (node) {
        const auto& callbacks = node->getRenderCallbacks();
        for (auto it = callbacks.rbegin(); it != callbacks.rend(); ++it) (*it)->afterPassDraw(node, device, pass);
    }
    if (clipSwitchedOff) device->EnableClipPlane(0, true);
}

// False when there is no Skin2 or it has no current technique.
bool drawSkin2Passes(RenderItem& item, glrender::IRenderDevice* device, int32_t flags, RenderQueue* queue) {
    auto* skin = dynamic_cast<Skin2*>(item.skin2.get());
    Technique2* technique = skin ? skin->getActiveTechnique() : nullptr;
    if (!technique) return false;
    for (const auto& pass : technique->passes) {
        // A vertex program places the geometry from its own parameters.
        if (!pass->vertexProgram) setItemTransforms(device, item);
        drawPass(item, pass.get(), device, flags, queue);
    }
    return true;
}

void drawDefault(RenderItem& item, glrender::IRenderDevice* device, int32_t flags, RenderQueue* queue) {
    if (isShadowPass(flags)) {
        item.skin2.reset(ShadowManager::getInstance().getShadowSkin(nullptr));
        drawSkin2Passes(item, device, flags, queue);
        return;
    }
    setItemTransforms(device, item);
    // One stage passing the diffuse colour on: the device takes argument 0
    // as the diffuse colour, so the data shows its vertex colours. Lighting
    // stays off: lit, the colour would be the material's under the ambient
    // light and the vertex colours would not show.
    Pass2 pass;
    pass._bEnableLight = false;
    pass._nStageCount = 1;
    ColorOperate& colour = pass.stages[0]._OpColor;
    colour._nOperate = 1;
    colour._nArg1 = 0;
    colour._nArg2 = 1;
    colour._nArg3 = 2;
    pass.prepare(item.node.get(), nullptr);
    drawPass(item, &pass, device, flags, queue);
}

void drawWithShader(RenderItem& item, glrender::IRenderDevice* device, int32_t flags, RenderQueue* queue) {
    if (isShadowPass(flags)) {
        item.skin2.reset(ShadowManager::getInstance().getShadowSkinForShader(item.shader, item.texMapGroups));
        drawSkin2Passes(item, device, flags, queue);
        return;
    }
    glrender::IShader* shader = item.shader;
    if (shader) {
        const int count = shader->GetPassCount();
        for (int i = 0; i < count; ++i) {
            const auto index = static_cast<size_t>(i);
            shader->SetTexMapGroup(i, index < item.texMapGroups.size() ? item.texMapGroups[index] : nullptr);
        }
    }
    device->SetShader(shader);
    setItemTransforms(device, item);
    Node* node = item.node.get();
    if (node) {
        beforeShaderCallbacks(node, device, shader, flags);
        if (firstPassLit(shader)) selectNodeLights(item, node, device, queue);
    }
    if (RenderDatas* data = item.renderData; data && data->BeginRender(device)) {
        data->Render(device);
        data->EndRender(device);
    }
    if (node) afterShaderCallbacks(node, device, shader);
}

// Every pass re-applies all of its state for the next draw.
void markShaderChanged(glrender::IShader* shader) {
    const int count = shader->GetPassCount();
    for (int i = 0; i < count; ++i) {
        glrender::IShaderPass* pass = shader->GetPass(i);
        if (!pass) continue;
        pass->rebuild = true;
        pass->desc.SetAllDirty();
    }
}

}  // namespace

void RenderItem::draw(glrender::IRenderDevice* device, int32_t flags, RenderQueue* queue) {
    if (!device) return;
    if (skin2) {
        if (isShadowPass(flags))
            skin2.reset(ShadowManager::getInstance().getShadowSkin(dynamic_cast<Skin2*>(skin2.get())));
        if (!drawSkin2Passes(*this, device, flags, queue)) drawDefault(*this, device, flags, queue);
        return;
    }
    if (!renderData || renderData->useShaderPath || shader) {
        drawWithShader(*this, device, flags, queue);
        return;
    }
    drawDefault(*this, device, flags, queue);
}

void ShaderGroup::draw(glrender::IRenderDevice* device, glrender::IShader* groupShader, int32_t flags,
                       RenderQueue* queue) {
    if (!device) return;
    if (!groupShader) {
        for (auto& [node, items] : byNode)
            for (RenderItem* item : items) drawDefault(*item, device, flags, queue);
        return;
    }
    if (isShadowPass(flags)) {
        for (auto& [node, items] : byNode) {
            if (items.empty()) continue;
            Skin2* shadow =
                ShadowManager::getInstance().getShadowSkinForShader(groupShader, items.front()->texMapGroups);
            for (RenderItem* item : items) {
                item->skin2.reset(shadow);
                drawSkin2Passes(*item, device, flags, queue);
            }
        }
        return;
    }
    device->SetShader(groupShader);
    const bool lit = firstPassLit(groupShader);
    const int passCount = groupShader->GetPassCount();
    for (auto& [key, items] : byNode) {
        const std::vector<glrender::TexMapGroup*>* bound = nullptr;
        for (size_t i = 0; i < items.size(); ++i) {
            RenderItem& item = *items[i];
            setItemTransforms(device, item);
            Node* node = item.node.get();
            if (node) {
                beforeShaderCallbacks(node, device, groupShader, flags);
                if (lit && queue && item.renderData) {
                    vec3 centre, halfExtent;
                    item.renderData->getBound(centre, halfExtent);
                    queue->selectLights(device, placePoint(centre, *item.world));
                }
            }
            // The entry's first item binds its groups and the items after it
            // with the same groups reuse them. An item of another material
            // (a sky box's faces share the node and the shader, each with
            // its own texture) binds its own.
            if (i == 0 || item.texMapGroups != *bound) {
                bound = &item.texMapGroups;
                markShaderChanged(groupShader);
                for (int j = 0; j < passCount; ++j)
                    groupShader->SetTexMapGroup(j, static_cast<size_t>(j) < item.texMapGroups.size()
                                                       ? item.texMapGroups[static_cast<size_t>(j)]
                                                       : nullptr);
            }
            if (RenderDatas* data = item.renderData; data && data->BeginRender(device)) {
                data->Render(device);
                data->EndRender(device);
            }
            if (node) afterShaderCallbacks(node, device, groupShader);
            markShaderChanged(groupShader);
        }
    }
}

void drawItems(std::vector<RenderItem*>& items, glrender::IRenderDevice* device, int32_t flags, RenderQueue* queue) {
    for (RenderItem* item : items) item->draw(device, flags, queue);
}

void drawItemsReversed(std::vector<RenderItem*>& items, glrender::IRenderDevice* device, int32_t flags,
                       RenderQueue* queue) {
    for (auto it = items.rbegin(); it != items.rend(); ++it) (*it)->draw(device, flags, queue);
}

void drawShaderGroups(std::map<glrender::IShader*, ShaderGroup*>& groups, glrender::IRenderDevice* device,
                      int32_t flags, RenderQueue* queue) {
    for (auto& [shader, group] : groups) group->draw(device, shader, flags, queue);
}

void registerRenderSubmission() {
    RenderQueueHooks& hooks = renderQueueHooks();
    hooks.drawItem = [](glrender::IRenderDevice* device, RenderItem* item, int32_t flags, RenderQueue* queue) {
        item->draw(device, flags, queue);
    };
    hooks.drawShaderGroup = [](glrender::IRenderDevice* device, ShaderGroup* group, int32_t flags,
                               RenderQueue* queue) { group->draw(device, group->shader, flags, queue); };
    hooks.drawDoodads = [](glrender::IRenderDevice* device, RenderQueue* queue, int32_t layer, int32_t blended) {
        if (DoodadsCollector* collector = queue->findDoodadsCollector())
            collector->render(device, layer, blended != 0);
    };
    // Items that share a material (a screen of text on one glyph page, the
    // widgets of one skin) go to the device as one draw where their order
    // allows (see RenderBatch).
    hooks.drawItemList = [](glrender::IRenderDevice* device, RenderItem* const* items, size_t count, int32_t flags,
                            RenderQueue* queue) {
        if (count == 0) return;
        if (!queue) {
            for (size_t i = 0; i < count; ++i) items[i]->draw(device, flags, queue);
            return;
        }
        queue->getRenderBatch().drawItems(items, count, device, flags, queue);
    };
}

}  // namespace vexel::engine
