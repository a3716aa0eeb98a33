#pragma once
// Shared pieces of the scene tests: a fixture with the kernel server, the
// scene classes and stand-ins for the classes of later libraries
// registered, a recording render device and a node that queues itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "engine/scene/cameras/Camera.h"
#include "engine/scene/files/SceneClasses.h"
#include "engine/scene/graph/Group.h"
#include "engine/scene/graph/Node.h"
#include "engine/scene/graph/Ntransform.h"
#include "engine/scene/render/RenderQueue.h"
#include "glrender/gl/IGLDevice.h"
#include "kernel/LogCapture.h"
#include "kernel/luahost/LuaManager.h"
#include "kernel/objects/ObjectFactory.h"
#include "kernel/objects/ScriptInterface.h"
#include "kernel/server/KernelApi.h"
#include "kernel/server/KernelServer.h"
#include "kernel/server/Resource.h"
#include "vfs/KernelLua.h"
#include "vfs/ResLoader.h"

namespace ferro::test {

using namespace vexel;
using namespace vexel::engine;

// Event handler of the node library, reduced to a record of its calls.
class StubEventHandler : public IEventHandler {
public:
    void setScript(const char* path) override { script = path ? path : ""; }
    void setEnabled(bool on) override { enabled = on; }
    bool isAssigned() const override { return !script.empty(); }
    void fire(kernel::l3Object* sender, Node* node) override { fired.emplace_back(sender, node); }
    std::string script;
    bool enabled = false;
    std::vector<std::pair<kernel::l3Object*, Node*>> fired;
};

class StubChannel : public IChannel {
public:
    const char* getChannelName() const override { return name.c_str(); }
    void setChannelName(const char* text) override { name = text ? text : ""; }
    std::string name;
};

// A node that queues itself with a recognisable render-data pointer.
class QueuingNode : public Node {
public:
    void cullChildren(kernel::l3Object* view, RenderQueue* queue) override {
        ++culled;
        if (queue) queue->push(dynamic_cast<glrender::IRenderDevice*>(view), 1, renderData(), worldMatrix_,
                               queue->getProjection(), this, nullptr, kind);
    }
    RenderDatas* renderData() { return reinterpret_cast<RenderDatas*>(this); }
    int culled = 0;
    int32_t kind = 0;
};

// The OpenGL device without a context, recording what the scene asks of it.
class RecordingDevice : public glrender::IGLDevice {
public:
    void PushMatrix(int32_t kind) override { calls.push_back("push " + std::to_string(kind)); }
    void PopMatrix(int32_t kind) override { calls.push_back("pop " + std::to_string(kind)); }
    void SetTransform(int32_t kind, const math::mat44* m) override {
        calls.push_back("transform " + std::to_string(kind));
        if (m) transforms[kind & 3] = *m;
    }
    bool GetTransform(int32_t kind, math::mat44& m) override {
        m = transforms[kind & 3];
        return true;
    }
    void PostMultiply(int32_t kind, const math::mat44& m) override {
        calls.push_back("post " + std::to_string(kind));
        lastPost = m;
    }
    void SetViewport(int32_t x, int32_t y, int32_t w, int32_t h) override {
        viewport[0] = x, viewport[1] = y, viewport[2] = w, viewport[3] = h;
    }
    void GetViewport(int32_t& x, int32_t& y, int32_t& w, int32_t& h) override {
        x = viewport[0], y = viewport[1], w = viewport[2], h = viewport[3];
    }
    void SetUserPointer(void* p) override { user = p; }
    void* GetUserPointer() override { return user; }
    bool EnableLight(int32_t handle) override {
        TakeLightSlot(handle);
        return true;
    }
    bool DisableLight(int32_t handle) override { return ReleaseLightSlot(handle) > 0; }
    void SetFogStart(float d, bool) override { fogStart = d; }
    void SetFogEnd(float d, bool) override { fogEnd = d; }
    void SetFogMode(int32_t mode, bool) override { fogMode = mode; }
    void SetFogColor(float r, float g, float b, float a, bool) override { fogColour = {r, g, b, a}; }
    void SetAmbientColor(uint32_t c, bool) override {
        ambient = c;
        ambientHistory.push_back(c);
    }
    uint32_t GetAmbientColor() override { return ambient; }
    void Clear(bool c, bool d, bool s) override {
        calls.push_back(std::string("clear ") + (c ? "c" : "-") + (d ? "d" : "-") + (s ? "s" : "-"));
    }

    std::vector<std::string> calls;
    math::mat44 transforms[4];
    math::mat44 lastPost;
    int32_t viewport[4] = {0, 0, 0, 0};
    void* user = nullptr;
    float fogStart = 0, fogEnd = 0;
    int32_t fogMode = 0;
    std::vector<float> fogColour;
    uint32_t ambient = 0;
    std::vector<uint32_t> ambientHistory;
};

// The kernel's frame statistics outlive a case: after an earlier case's
// long last frame, resources read on the loader thread would never be
// finished (a slow frame finishes none). One tick of no length makes the
// last frame an ordinary one.
inline void startQuietFrame() {
    kernel::l3KernelServer* server = kernel::l3Kernel_GetServer();
    server->setClock([] { return kernel::l3Kernel_GetServer()->getFrameStart(); });
    server->updateFrame();
    server->setClock(nullptr);
}

template <class T>
kernel::l3Object* createStub() {
    return new T;
}
template <class T>
void destroyStub(kernel::l3Object* object) {
    delete static_cast<T*>(object);
}

class SceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        server = kernel::l3Kernel_GetServer();
        ASSERT_TRUE(server->isInitialized());
        // Device tests in the same process install a factory of their own
        // and leave none behind.
        kernel::l3ObjectFactory::install(server->getFactory());
        registerSceneClasses();
        // The first registration of a name holds, and the classes outlive
        // the case: an earlier case's real handler or channel gives way to
        // the stand-in here, and the stand-ins go again in TearDown.
        replaceClass("EventHandler", &createStub<StubEventHandler>, &destroyStub<StubEventHandler>,
                     kernel::l3Object_ScriptInterface::instance());
        replaceClass("Channel", &createStub<StubChannel>, &destroyStub<StubChannel>,
                     kernel::l3Object_ScriptInterface::instance());
        replaceClass("QueuingNode", &createStub<QueuingNode>, &destroyStub<QueuingNode>,
                     Node::Node_ScriptInterface::instance());
        kernel::registerKernelLua();
        registerSceneLua(kernel::l3Kernel_GetLuaManager()->state());
        sceneSettings() = SceneSettings();
        renderQueueHooks() = RenderQueueHooks();
        startQuietFrame();
    }
    void TearDown() override {
        // Lua holds every engine object handed to it until its collector
        // runs, and the one Lua state outlives the case: collected later, a
        // view of this case would tear down (and release every resource)
        // inside another case's view.
        if (lua_State* L = kernel::l3Kernel_GetLuaManager()->state()) lua_gc(L, LUA_GCCOLLECT, 0);
        // The settings are process wide: a region or run mode set here would
        // cull the next case's nodes, whatever fixture that case uses.
        sceneSettings() = SceneSettings();
        renderQueueHooks() = RenderQueueHooks();
        setDefaultNodeColorCallback(nullptr);
        for (const std::string& name : replaced) kernel::l3Kernel_UnregisterClass(name.c_str());
        replaced.clear();
        // A background load's job keeps its resource until the main thread
        // takes the finished job in; as the view's teardown does, the loader
        // stops and lets every job's resource go with the case, or a skin
        // would outlive the device its texture maps hold.
        kernel::stopResourceLoading();
        // Resources a case let go wait in the kernel's cache under their
        // paths; the next case's loads must not find them there.
        const bool cacheEnabled = kernel::l3Resource_isCacheEnabled();
        kernel::l3Resource_clearCache();
        if (cacheEnabled) kernel::l3Resource_setCacheLimit(kernel::l3Resource_getCacheLimit());
    }

    // The kernel's frame statistics outlive a case: after an earlier case's
    // long last frame, resources read on the loader thread would never be
    // finished here (a slow frame finishes none). One tick of no length
    // makes the last frame an ordinary one.
    void startQuietFrame() {
        server->setClock([] { return kernel::l3Kernel_GetServer()->getFrameStart(); });
        server->updateFrame();
        server->setClock(nullptr);
    }

    // Registers a stand-in under the name for this case only.
    void replaceClass(const char* name, kernel::ObjectCreateFunction create, kernel::ObjectDestroyFunction destroy,
                      kernel::ScriptInterfaceBase* interface) {
        kernel::l3Kernel_UnregisterClass(name);
        kernel::l3Kernel_RegisterClass(name, create, destroy, interface);
        replaced.emplace_back(name);
    }

    template <class T>
    utils::AutoRef<T> make(const char* className, const char* objectName = nullptr) {
        return utils::AutoRef<T>(kernel::l3Kernel_CreateObject(className, objectName));
    }

    kernel::l3KernelServer* server = nullptr;
    std::vector<std::string> replaced;
};

inline math::mat44 translation(float x, float y, float z) {
    math::mat44 m;
    m.MakeTranslation(x, y, z);
    return m;
}

}  // namespace ferro::test
