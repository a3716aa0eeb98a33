#pragma once
// Fixture of the screen-effect, post-effect, polygon and group-helper node
// tests: the effect-node fixture with this family's class rows registered
// and, as "$RenderDevice", a recording device that also makes shaders,
// sized textures and render targets, keeps the shake value and the faint
// block, and reports copies of its render target as the test decides.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/nodes/EffectNodeSupport.h"
#include "engine/nodes/screeneffects/ScreenNodeClasses.h"
#include "engine/scene/SubmissionTestSupport.h"
#include "engine/scene/cameras/Camera.h"

namespace ferro::test {

class SizedTexture : public NamedTexture {
public:
    SizedTexture(const std::string& name, int32_t w, int32_t h) : NamedTexture(name) {
        width = uint32_t(w);
        height = uint32_t(h);
    }
};

class ScreenDevice : public DrawDevice {
public:
    glrender::IShader* AllocShader(const char*) override {
        const std::string name = "$shader" + std::to_string(shaders.size());
        auto& slot = shaders[name];
        slot = std::make_unique<glrender::IShader>(name.c_str(), this);
        note("allocshader " + name);
        return slot.get();
    }
    void FreeShader(glrender::IShader* shader) override {
        if (!shader) return;
        note(std::string("freeshader ") + shader->GetName());
        shaders.erase(shader->GetName());
    }
    void SetUserPointer2(void* p) override { faint = p; }
    void* GetUserPointer2() override { return faint; }
    bool SetRenderTarget(glrender::ITexture* target) override {
        note(std::string("target ") + (target ? target->GetName() : "frame"));
        if (target && refuseTargets) return false;
        renderTarget = target;
        return true;
    }
    glrender::ITexture* GetRenderTarget() override { return renderTarget; }
    bool StretchRect(const glrender::StretchRectDesc& desc) override {
        note(std::string("copy ") + (desc.destination ? desc.destination->GetName() : "none") + " filter " +
             std::to_string(desc.filter) + (desc.sourceRect ? "" : " whole"));
        return desc.sourceRect ? copies : wholeCopies;
    }
    void SetViewport(int32_t x, int32_t y, int32_t w, int32_t h) override {
        note("viewport " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) + " " +
             std::to_string(h));
        RecordingDevice::SetViewport(x, y, w, h);
    }
    void Clear(bool c, bool d, bool s) override {
        note(std::string("clear ") + (c ? "c" : "-") + (d ? "d" : "-") + (s ? "s" : "-"));
    }
    void SetClearColorPacked(uint32_t colour) override {
        note("clearcolour " + hexText(colour));
        IGLDevice::SetClearColorPacked(colour);
    }
    void RenderStreams(int32_t type, int32_t count, uint32_t) override {
        note("raw " + std::to_string(type) + " " + std::to_string(count) + " into " +
             (renderTarget ? renderTarget->GetName() : "frame"));
    }
    using DrawDevice::RenderStreams;
    // Named textures keep their name; unnamed ones are "rt1", "rt2" ...
    glrender::ITexture* AllocateTexture(const char* name, const void* pixels, int32_t w, int32_t h, int32_t,
                                        int32_t format, uint32_t flags) override {
        const std::string key = name && *name ? name : "rt" + std::to_string(++unnamed);
        note("create " + key + " " + std::to_string(w) + "x" + std::to_string(h) + " format " +
             std::to_string(format) + " flags " + std::to_string(flags));
        if (failCreation) return nullptr;
        const size_t bytes = size_t(w) * size_t(h) * 4;
        const auto* first = static_cast<const uint8_t*>(pixels);
        made.push_back({w, h, format, flags, pixels ? std::vector<uint8_t>(first, first + bytes) : std::vector<uint8_t>()});
        auto& slot = textures[key];
        slot = std::make_unique<SizedTexture>(key, w, h);
        slot->retain();
        return slot.get();
    }
    // Makes an existing named texture of a size.
    void addSized(const std::string& name, int32_t w, int32_t h) {
        auto& slot = textures[name];
        slot = std::make_unique<SizedTexture>(name, w, h);
        slot->retain();
    }

    void* faint = nullptr;
    glrender::ITexture* renderTarget = nullptr;
    // Copies of a rectangle (the frame copy) and of the whole surface.
    bool copies = true;
    bool wholeCopies = true;
    bool refuseTargets = false;
    int unnamed = 0;
};

class ScreenNodeTest : public EffectNodeTest {
protected:
    void SetUp() override {
        EffectNodeTest::SetUp();
        glrender::RegisterRenderClasses();
        // The base fixture clears the queue's hooks; skins resolve through
        // the materials' ones.
        registerMaterialClasses();
        fillScreenNodeEngineClasses();
        registerEngineClasses();
        kernel::l3ObjectFactory::installed()->registerClass(
            "ScreenDevice", [] { return static_cast<kernel::l3Object*>(new ScreenDevice); },
            [](kernel::l3Object* o) { delete o; }, kernel::l3Object_ScriptInterface::instance());
        kernel::l3ObjectFactory::installed()->registerClass(
            "StandInProgram", [] { return static_cast<kernel::l3Object*>(new StandInProgram); },
            [](kernel::l3Object* o) { delete o; }, kernel::l3Object_ScriptInterface::instance());
        device = utils::AutoRef<ScreenDevice>(kernel::l3Kernel_CreateObject("ScreenDevice", "$RenderDevice"));
        ASSERT_TRUE(device);
        camera.lookAt(vec3(0, 0, 10), vec3(0, 0, 0), vec3(0, 1, 0));
        camera.setPerspective(1.0471976f, 1.0f, 1.0f, 100.0f);  // 60 degrees
    }
    void TearDown() override {
        camera.clear();
        device = nullptr;
        EffectNodeTest::TearDown();
    }
    // A fresh queue of the camera, as a cull into it starts.
    RenderQueue* freshQueue() {
        camera.resetQueue();
        RenderQueue* queue = camera.getRenderQueue();
        queue->camera = &camera;
        queue->cullFlags = 4;  // no frustum test: the nodes' own steps decide
        return queue;
    }
    // The items queued in a layer, whatever their bucket.
    static std::vector<RenderItem*> itemsOf(RenderQueue* queue, int32_t layer) {
        std::vector<RenderItem*> items;
        RenderLayer& l = queue->layers[layer];
        for (auto* list : {&l.plainItems, &l.sortedItems, &l.blendedItems})
            items.insert(items.end(), list->begin(), list->end());
        for (auto& [shader, group] : l.groupedItems)
            for (auto& [node, list] : group->byNode) items.insert(items.end(), list.begin(), list.end());
        return items;
    }
    std::vector<std::string> only(std::initializer_list<const char*> kinds) const {
        return callsOf(device->calls, kinds);
    }

    utils::AutoRef<ScreenDevice> device;
    Camera camera;
};

}  // namespace ferro::test
