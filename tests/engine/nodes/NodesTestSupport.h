#pragma once
// The fixture of the node library's tests: the scene test fixture with the
// library's rows of the engine class table registered, and small helpers
// to cull a tree through a camera and read what it queued.
#include <gtest/gtest.h>

#include <vector>

#include "engine/nodes/billboards/CameraNodeClasses.h"
#include "engine/scene/SceneTestSupport.h"
#include "engine/scene/files/EngineClasses.h"

namespace ferro::test {

class NodesTest : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        fillCameraNodeEngineClasses();
        registerEngineClasses();
    }

    // Culls the tree into the camera's freshly reset queue.
    static RenderQueue* cullFrame(Camera& camera, Node* root, int32_t cullFlags = 0) {
        camera.resetQueue();
        RenderQueue* queue = camera.getRenderQueue();
        queue->cullFlags = cullFlags;
        camera.cullInto(root, nullptr);
        return queue;
    }

    // Every queued item of the layer, whatever its bucket.
    static std::vector<RenderItem*> itemsOf(RenderQueue* queue, int32_t layer) {
        std::vector<RenderItem*> items;
        RenderLayer& l = queue->layers[layer];
        for (auto* list : {&l.plainItems, &l.sortedItems, &l.blendedItems})
            items.insert(items.end(), list->begin(), list->end());
        for (auto& [shader, group] : l.groupedItems)
            for (auto& [node, list] : group->byNode) items.insert(items.end(), list.begin(), list.end());
        return items;
    }
};

inline void expectMatrixNear(const math::mat44& actual, const math::mat44& expected, float tolerance = 1e-5f) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(actual.m[i], expected.m[i], tolerance) << "element " << i;
}

inline math::mat44 matrixOf(std::initializer_list<float> values) {
    math::mat44 m;
    int i = 0;
    for (float v : values) m.m[i++] = v;
    return m;
}

}  // namespace ferro::test
