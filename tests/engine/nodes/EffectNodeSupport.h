#pragma once
// Fixture of the effect-node tests: the kernel server with the scene
// classes and the real event handler, cluster, transform dynamics node and
// tapes registered (with their Lua), a temporary host folder mounted at
// "/game", background loading off unless a test turns it on, and small
// recording nodes.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/nodes/effects/EffectNodeClasses.h"
#include "engine/scene/SceneTestSupport.h"
#include "engine/scene/files/EngineClasses.h"
#include "engine/scene/graph/Group.h"
#include "engine/scene/graph/Node.h"
#include "engine/scene/graph/Ntransform.h"
#include "engine/scene/render/RenderQueue.h"
#include "engine/scene/files/SceneClasses.h"
#include "engine/scene/files/SceneIO.h"
#include "kernel/server/KernelApi.h"
#include "kernel/server/KernelServer.h"
#include "kernel/luahost/LuaManager.h"
#include "kernel/objects/ObjectFactory.h"
#include "support/TestSupport.h"
#include "vfs/KernelFiles.h"
#include "vfs/KernelLua.h"
#include "vfs/ResLoader.h"
#include "vfs/VFS.h"

namespace ferro::test {

// A group that counts its updates and culls (and passes both on).
class CountingGroup : public Group {
public:
    void updateChildren(uint32_t milliseconds, float seconds) override {
        ++updates;
        Group::updateChildren(milliseconds, seconds);
    }
    void cull(kernel::l3Object* view, RenderQueue* queue) override {
        ++culls;
        Group::cull(view, queue);
    }
    int updates = 0;
    int culls = 0;
};

class EffectNodeTest : public ::testing::Test {
protected:
    void SetUp() override {
        kernel::installMainFileSystem();
        server = kernel::l3Kernel_GetServer();
        ASSERT_TRUE(server->isInitialized());
        kernel::l3ObjectFactory::install(server->getFactory());
        registerSceneClasses();
        fillEffectNodeEngineClasses();
        registerEngineClasses();
        kernel::l3Kernel_RegisterClass("CountingGroup", &createStub<CountingGroup>, &destroyStub<CountingGroup>,
                                       Group::Group_ScriptInterface::instance());
        kernel::registerKernelLua();
        registerSceneLua(lua()->state());
        registerEffectNodeLua(lua()->state());
        sceneSettings() = SceneSettings();
        renderQueueHooks() = RenderQueueHooks();
        fs = server->getFileSystem();
        ASSERT_NE(fs, nullptr);
        fs->CreateDirectory("/game");  // or kept by a fixture that leaves it empty
        ASSERT_TRUE(fs->MountVFS("/game", kernel::kMountHostFolder, dir.path().string().c_str()));
        previousAsync = kernel::l3Kernel_SetAsyncLoading(false);
        view = make<Group>("Group");
    }
    void TearDown() override {
        view.reset();
        sceneSettings() = SceneSettings();
        kernel::l3Kernel_SetAsyncLoading(previousAsync);
        // As the view's teardown: loads done in the background are taken in
        // (a failed one closes its file) before the loader stops, or the
        // folder would stay busy and could not be unmounted.
        kernel::ResLoader::instance().update();
        kernel::stopResourceLoading();
        // The tree is process-wide: the next case makes "/game" again.
        if (fs) {
            fs->UnmountVFS("/game");
            fs->Remove("/game");
        }
        renderQueueHooks() = RenderQueueHooks();
    }

    template <class T>
    utils::AutoRef<T> make(const char* className, const char* objectName = nullptr) {
        return utils::AutoRef<T>(dynamic_cast<T*>(kernel::l3Kernel_CreateObject(className, objectName)));
    }

    void write(const std::string& name, const std::string& text) {
        std::ofstream(dir.path() / name, std::ios::binary) << text;
    }

    static kernel::LuaManager* lua() { return kernel::l3Kernel_GetLuaManager(); }

    kernel::l3KernelServer* server = nullptr;
    TempDir dir;
    kernel::l3VFS* fs = nullptr;
    bool previousAsync = true;
    // Any object serves as the view the scene loader hands to new nodes.
    utils::AutoRef<Group> view;
};

// The draws a cull queued, over every layer and bucket.
inline size_t queuedDraws(const RenderQueue& queue) {
    size_t queued = 0;
    for (const RenderLayer& layer : queue.layers) {
        queued += layer.plainItems.size() + layer.sortedItems.size() + layer.blendedItems.size();
        for (const auto& [shader, group] : layer.groupedItems)
            for (const auto& [node, items] : group->byNode) queued += items.size();
    }
    return queued;
}

inline vec3 positionOf(const mat44& m) { return vec3(m.m[12], m.m[13], m.m[14]); }
inline vec3 rowOf(const mat44& m, int row) { return vec3(m.m[4 * row], m.m[4 * row + 1], m.m[4 * row + 2]); }

}  // namespace ferro::test
