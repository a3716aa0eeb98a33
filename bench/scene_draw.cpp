// Drawing a render queue: 5,000 queued items per frame (scripted passes in
// the sorted and blended buckets, old-style shader groups) drawn through
// the render submission on a device whose calls do nothing, against a loop
// that makes the same device calls directly. Heap allocations per frame are
// counted with a replaced operator new (0 once warm).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "engine/scene/Node.h"
#include "engine/scene/RenderDatas.h"
#include "engine/scene/RenderQueue.h"
#include "engine/scene/SceneClasses.h"
#include "engine/scene/Skin2.h"
#include "glrender/gl/IGLDevice.h"
#include "glrender/material/IShader.h"
#include "kernel/KernelApi.h"
#include "kernel/KernelServer.h"
#include "kernel/LuaManager.h"
#include "vfs/KernelLua.h"

namespace {

std::atomic<uint64_t> g_allocations{0};

}  // namespace

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace vexel;
using namespace vexel::engine;
using glrender::ITexture;

// The OpenGL device with every call the drawing makes reduced to a count.
class NullDevice : public glrender::IGLDevice {
public:
    void hit() { ++calls; }
    void ActivateTextureLayer(int32_t) override { hit(); }
    bool BindGPUProgram(glrender::GPUProgram2*) override { return hit(), true; }
    void BindTexture(ITexture*) override { hit(); }
    void EnableAnisotropicFilter(ITexture*, bool, bool) override { hit(); }
    void EnableClipPlane(int32_t, bool) override { hit(); }
    bool EnableLight(int32_t) override { return hit(), true; }
    bool DisableLight(int32_t) override { return hit(), true; }
    void EnableTexture(int32_t, bool) override { hit(); }
    void EnableTextureGen(int32_t, bool, bool) override { hit(); }
    bool IsClipPlaneEnabled(int32_t) override { return false; }
    void PopMatrix(int32_t) override { hit(); }
    void PushMatrix(int32_t) override { hit(); }
    void SetAlphaBlendEnable(bool, bool) override { hit(); }
    void SetAlphaFunc(int32_t, float, bool) override { hit(); }
    void SetAlphaTestEnable(bool, bool) override { hit(); }
    void SetBlendFunc(int32_t, int32_t, bool) override { hit(); }
    void SetBlendOp(int32_t, bool) override { hit(); }
    void SetCullMode(int32_t, bool) override { hit(); }
    void SetFillMode(int32_t, bool) override { hit(); }
    void SetFogEnable(bool, bool) override { hit(); }
    void SetLightingEnable(bool, bool) override { hit(); }
    void SetMaterial(const glrender::Material&, bool) override { hit(); }
    void SetNormalizeNormals(bool, bool) override { hit(); }
    void SetShader(glrender::IShader*) override { hit(); }
    void SetSpecularEnable(bool, bool) override { hit(); }
    void SetTextureBlendAlphaOp(int32_t, int32_t, int32_t, int32_t, float, bool) override { hit(); }
    void SetTextureBlendColorOp(int32_t, int32_t, int32_t, int32_t, float, bool) override { hit(); }
    void SetTextureConst(float, float, float, float, bool) override { hit(); }
    void SetTextureFactor(uint32_t) override { hit(); }
    void SetTextureFilter(ITexture*, int32_t, int32_t, bool) override { hit(); }
    void SetTextureGenMode(int32_t, int32_t, bool) override { hit(); }
    void SetTextureTransformFlags(int32_t, uint32_t) override { hit(); }
    void SetTextureWrapping(ITexture*, int32_t, int32_t, bool) override { hit(); }
    void SetTransform(int32_t, const math::mat44*) override { hit(); }
    bool GetTransform(int32_t, math::mat44&) override { return true; }
    void SetZBias(float, bool) override { hit(); }
    void SetZFunc(int32_t, bool) override { hit(); }
    void SetZTestEnable(bool, bool) override { hit(); }
    void SetZWriteEnable(bool, bool) override { hit(); }
    void UnbindGPUProgram(int32_t) override { hit(); }
    void SetStreamSource(glrender::IVertexArray*, uint32_t) override { hit(); }
    void RenderStreams(int32_t, int32_t, void*) override { hit(); }
    void RenderStreams(int32_t, int32_t, uint32_t) override { hit(); }
    uint64_t calls = 0;
};

// Geometry that draws one quad of whatever is bound.
class QuadData : public RenderDatas {
public:
    bool BeginRender(glrender::IRenderDevice*) override { return true; }
    void Render(glrender::IRenderDevice* device) override { device->RenderStreams(2, 2, static_cast<void*>(nullptr)); }
    void RenderRaw(glrender::IRenderDevice* device, Pass2*) override { device->RenderStreams(2, 2, 0u); }
    void EndRender(glrender::IRenderDevice*) override {}
};

constexpr int kSolid = 2500, kBlended = 1000, kGrouped = 1500, kNodes = 100;

struct Frame {
    NullDevice device;
    QuadData data;
    RenderQueue queue;
    utils::AutoRef<Skin2> solid, blended;
    glrender::IShader* shader = nullptr;
    std::vector<utils::AutoRef<Node>> nodes;

    Frame() {
        kernel::l3Kernel_GetServer();
        registerSceneClasses();
        kernel::registerKernelLua();
        registerSceneLua(kernel::l3Kernel_GetLuaManager()->state());
        device.retain();  // not the factory's; never destroyed by a release
        auto build = [](const char* script) {
            utils::AutoRef<Skin2> skin;
            Skin2::CreateSkin2(skin, script, 0, nullptr, nullptr);
            return skin;
        };
        const char* pass =
            "local p = vexel_load.skin2:addNewTech('default'):addPass() p._bEnableLight = false p._nStageCount = 1\n";
        solid = build(pass);
        blended = build((std::string(pass) + "p._bEnableAlphaBlend = true").c_str());
        for (Skin2* skin : {solid.get(), blended.get()})
            for (auto& p : skin->getActiveTechnique()->passes) p->device = &device;
        shader = new glrender::IShader("grouped", &device);
        for (int i = 0; i < kNodes; ++i) nodes.emplace_back(kernel::l3Kernel_CreateObject("Node"));
        // Old-style items come with the grouped shader and no texture-map
        // groups beyond a placeholder.
        renderQueueHooks().resolveSkin = [](glrender::IRenderDevice*, kernel::l3Object*, glrender::IShader*& s,
                                            std::vector<glrender::TexMapGroup*>& groups, bool& blend) {
            s = frameShader();
            groups.assign(1, reinterpret_cast<glrender::TexMapGroup*>(uintptr_t(16)));
            blend = false;
            return true;
        };
        frameShader() = shader;
        fill();
    }
    static glrender::IShader*& frameShader() {
        static glrender::IShader* shader = nullptr;
        return shader;
    }
    void fill() {
        math::mat44 world, projection;
        for (int i = 0; i < kSolid; ++i)
            queue.push(&device, 1, &data, world, projection, nodes[size_t(i % kNodes)].get(), solid.get(), 3);
        for (int i = 0; i < kBlended; ++i)
            queue.push(&device, 1, &data, world, projection, nodes[size_t(i % kNodes)].get(), blended.get(), 4);
        for (int i = 0; i < kGrouped; ++i)
            queue.submit(&device, 2, &data, world, projection, nodes[size_t(i % kNodes)].get(), solid.get(), 1);
    }
};

Frame& frame() {
    static Frame* shared = new Frame;  // lives until exit
    return *shared;
}

void BM_QueueDraw_Ours(benchmark::State& state) {
    Frame& f = frame();
    f.queue.render(&f.device);  // warm
    uint64_t allocations = 0;
    for (auto _ : state) {
        const uint64_t before = g_allocations.load(std::memory_order_relaxed);
        f.queue.render(&f.device);
        allocations = g_allocations.load(std::memory_order_relaxed) - before;
    }
    state.counters["allocations"] = double(allocations);
    state.counters["calls"] = double(f.device.calls) / double(state.iterations() + 1);
    f.device.calls = 0;
}
BENCHMARK(BM_QueueDraw_Ours)->Unit(benchmark::kMicrosecond);

// The same device calls made directly: per scripted item its transforms,
// its pass's state and the draw; the grouped items under one shader.
void BM_QueueDraw_Peer(benchmark::State& state) {
    Frame& f = frame();
    std::vector<RenderItem*> scripted, grouped;
    for (RenderLayer& layer : f.queue.layers) {
        for (RenderItem* item : layer.sortedItems) scripted.push_back(item);
        for (RenderItem* item : layer.blendedItems) scripted.push_back(item);
        for (auto& [shader, group] : layer.groupedItems)
            for (auto& [node, items] : group->byNode) grouped.insert(grouped.end(), items.begin(), items.end());
    }
    glrender::IRenderDevice& d = f.device;
    for (auto _ : state) {
        d.SetNormalizeNormals(true, true);
        for (RenderItem* item : scripted) {
            Pass2* pass = static_cast<Skin2*>(item->skin2.get())->getActiveTechnique()->passes[0].get();
            d.SetTransform(1, &item->world);
            d.SetTransform(2, &item->projection);
            pass->apply(*item);
            d.RenderStreams(2, 2, 0u);
        }
        d.SetShader(f.shader);
        for (RenderItem* item : grouped) {
            d.SetTransform(1, &item->world);
            d.SetTransform(2, &item->projection);
            d.RenderStreams(2, 2, static_cast<void*>(nullptr));
        }
    }
    f.device.calls = 0;
}
BENCHMARK(BM_QueueDraw_Peer)->Unit(benchmark::kMicrosecond);

}  // namespace
