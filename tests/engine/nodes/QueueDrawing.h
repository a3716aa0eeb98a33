#pragma once
// Draws a render queue's items on a real device for the read-back tests:
// each item with its world and projection matrices, the lights the queue
// selects for its position, and its shader with the item's texture-map
// groups (one per pass); items without a shader use the fallback shader.
// The render data's begin step decides whether it is drawn, and its end
// step follows the draw.
#include <vector>

#include "engine/scene/RenderDatas.h"
#include "engine/scene/RenderQueue.h"
#include "glrender/device/IRenderDevice.h"
#include "glrender/material/IShader.h"

namespace ferro::test {

inline vexel::glrender::IShader*& fallbackShader() {
    static vexel::glrender::IShader* shader = nullptr;
    return shader;
}

inline void drawQueueItem(vexel::glrender::IRenderDevice* device, vexel::engine::RenderItem* item, int32_t,
                          vexel::engine::RenderQueue* queue) {
    using namespace vexel;
    device->SetTransform(glrender::TRANSFORM_WORLD, &item->world);
    device->SetTransform(glrender::TRANSFORM_PROJECTION, &item->projection);
    queue->selectLights(device, math::vec3(item->world.m[12], item->world.m[13], item->world.m[14]));
    glrender::IShader* shader = item->shader ? item->shader : fallbackShader();
    if (!shader) return;
    if (item->shader) {
        for (int i = 0; i < shader->GetPassCount(); ++i) {
            glrender::IShaderPass* pass = shader->GetPass(i);
            if (pass) pass->texMapGroup = size_t(i) < item->texMapGroups.size() ? item->texMapGroups[size_t(i)] : nullptr;
        }
    }
    device->SetShader(shader);
    if (item->renderData->BeginRender(device)) {
        item->renderData->Render(device);
        item->renderData->EndRender(device);
    }
    device->SetShader(nullptr);
}

inline void drawQueueGroup(vexel::glrender::IRenderDevice* device, vexel::engine::ShaderGroup* group, int32_t flags,
                           vexel::engine::RenderQueue* queue) {
    for (auto& [node, items] : group->byNode)
        for (vexel::engine::RenderItem* item : items) drawQueueItem(device, item, flags, queue);
}

inline void installQueueDrawing() {
    vexel::engine::renderQueueHooks().drawItem = &drawQueueItem;
    vexel::engine::renderQueueHooks().drawShaderGroup = &drawQueueGroup;
}

}  // namespace ferro::test
