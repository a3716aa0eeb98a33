// Drawing a render queue: 5,000 queued items per frame (scripted passes in
// the sorted and blended buckets, old-style shader groups) drawn through
// the render submission on a device whose calls do nothing, against a loop
// that makes the same device calls directly. Heap allocations per frame are
// counted with a replaced operator new (0 once warm).
//
// In the same run, on Mesa: 400 shadow quads per frame appended to one
// doodad manager and drawn in one call, against a plain GL loop uploading
// the same vertices into two buffer objects and drawing them. Both sides
// finish the frame (glFinish).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "engine/scene/render/Doodads.h"
#include "engine/scene/graph/Node.h"
#include "engine/scene/render/PackedColor.h"
#include "engine/scene/skins/Skin.h"
#include "engine/scene/render/RenderDatas.h"
#include "engine/scene/render/RenderQueue.h"
#include "engine/scene/files/SceneClasses.h"
#include "engine/scene/skins/Skin2.h"
#include "glrender/device/RenderGL.h"
#include "glrender/device/VertexArray.h"
#include "glrender/device/VertexBuffer.h"
#include "glrender/gl/GLCore.h"
#include "glrender/gl/IGLDevice.h"
#include "glrender/window/GLExtensions.h"
#include "glrender/material/IShader.h"
#include "kernel/server/KernelApi.h"
#include "kernel/server/KernelServer.h"
#include "kernel/luahost/LuaManager.h"
#include "platform/Window.h"
#include "tests/engine/scene/VertexColourDrawing.h"
#include "vfs/KernelLua.h"

#include "bench/harness/AllocationCounter.h"

namespace {

using namespace vexel;
using namespace vexel::engine;
using glrender::ITexture;

// The OpenGL device with every call the drawing makes reduced to a count.
class NullDevice : public glrender::IGLDevice {
public:
    // Counted overrides end here, so calls is the one trace a drawing run leaves on this device.
    // The counter is a plain integer, which suits drawing from one thread.
    void hit() { ++calls; }
    void ActivateTextureLayer(int32_t) override { hit(); }
    // The comma expression counts the call and then yields true, so a caller that tests the result
    // goes on as if the program had been bound.
    bool BindGPUProgram(glrender::GPUProgram2*) override { return hit(), true; }
    void BindTexture(ITexture*) override { hit(); }
    void EnableAnisotropicFilter(ITexture*, bool, bool) override { hit(); }
    void EnableClipPlane(int32_t, bool) override { hit(); }
    bool EnableLight(int32_t) override { return hit(), true; }
    bool DisableLight(int32_t) override { return hit(), true; }
    void EnableTexture(int32_t, bool) override { hit(); }
    void EnableTextureGen(int32_t, bool, bool) override { hit(); }
    // A query, not a drawing call: it answers false and leaves the count alone.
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
    // Reports success but writes nothing, so the caller's matrix keeps whatever it held before the
    // call.
    bool GetTransform(int32_t, math::mat44&) override { return true; }
    void SetZBias(float, bool) override { hit(); }
    void SetZFunc(int32_t, bool) override { hit(); }
    void SetZTestEnable(bool, bool) override { hit(); }
    void SetZWriteEnable(bool, bool) override { hit(); }
    void UnbindGPUProgram(int32_t) override { hit(); }
    void SetStreamSource(glrender::IVertexArray*, uint32_t) override { hit(); }
    void RenderStreams(int32_t, int32_t, void*) override { hit(); }
    void RenderStreams(int32_t, int32_t, uint32_t) override { hit(); }
    // Grows across frames until a benchmark sets it back to zero; the device itself does not reset
    // it.
    uint64_t calls = 0;
};

// Geometry that draws one quad of whatever is bound.
class QuadData : public RenderDatas {
public:
    bool BeginRender(glrender::IRenderDevice*) override { return true; }
    // The null pointer selects the void* overload of RenderStreams, the one the peer loop also
    // uses for grouped items.
    void Render(glrender::IRenderDevice* device) override { device->RenderStreams(2, 2, static_cast<void*>(nullptr)); }
    // The u suffix matters: 0u matches the uint32_t overload exactly, while a plain 0 would
    // convert equally well to the pointer and to the integer and be ambiguous.
    void RenderRaw(glrender::IRenderDevice* device, Pass2*) override { device->RenderStreams(2, 2, 0u); }
    void EndRender(glrender::IRenderDevice*) override {}
};

// The three kinds add up to 2,500 + 1,000 + 1,500 = 5,000 items. Nodes are dealt out by i %
// kNodes, so each of the 100 nodes gets 25 solid, 10 blended and 15 grouped items.
constexpr int kSolid = 2500, kBlended = 1000, kGrouped = 1500, kNodes = 100;

// The workload both queue benchmarks share. The constructor sets up kernel, skins, shader and
// nodes and then fills the queue once; after that the same items are drawn again each frame. The
// queue is handed raw pointers to device, data, nodes and skins, so these must live as long as it
// does.
struct Frame {
    NullDevice device;
    QuadData data;
    RenderQueue queue;
    utils::AutoRef<Skin2> solid, blended;
    glrender::IShader* shader = nullptr;
    std::vector<utils::AutoRef<Node>> nodes;

    Frame() {
        // Registration precedes everything below that depends on it: the skins are built by
        // running Lua scripts, and the nodes are created by class name.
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
        // One technique with one pass, which the peer relies on when it takes passes[0]. The
        // trailing newline separates the final 1 from the statement appended for the blended skin;
        // without it the text would run on as 1p.
        const char* pass =
            "local p = vexel_load.skin2:addNewTech('default'):addPass() p._bEnableLight = false p._nStageCount = 1\n";
        solid = build(pass);
        // The joined string is a temporary that lives to the end of this statement, so its c_str()
        // stays valid while build runs.
        blended = build((std::string(pass) + "p._bEnableAlphaBlend = true").c_str());
        // Pass2::apply is given the item but no device, so each pass must already point at the
        // counting device before anything is drawn.
        for (Skin2* skin : {solid.get(), blended.get()})
            for (auto& p : skin->getActiveTechnique()->passes) p->device = &device;
        shader = new glrender::IShader("grouped", &device);
        // These references keep the nodes alive; the queue is only passed the bare pointers from
        // get().
        for (int i = 0; i < kNodes; ++i) nodes.emplace_back(kernel::l3Kernel_CreateObject("Node"));
        // Old-style items come with the grouped shader and no texture-map
        // groups beyond a placeholder.
        renderQueueHooks().resolveSkin = [](glrender::IRenderDevice*, kernel::l3Object*, glrender::IShader*& s,
                                            std::vector<glrender::TexMapGroup*>& groups, bool& blend) {
            // The shader comes from a static accessor, so the lambda needs no capture. The skin
            // object is ignored: whichever one is asked about, the answer is the same shader.
            s = frameShader();
            // Leaves exactly one entry, whatever the list held before. Address 16 is not an
            // object, just a non-null value, so nothing on this drawing path may dereference it.
            groups.assign(1, reinterpret_cast<glrender::TexMapGroup*>(uintptr_t(16)));
            blend = false;
            return true;
        };
        // Set before fill(), so a hook call made while items are being submitted finds the shader
        // and not null.
        frameShader() = shader;
        fill();
    }
    // Returns a reference to the static pointer, so the constructor can assign through it and the
    // hook can read it. It is null until then.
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
        // Unlike the two loops above, these items enter through submit and go to layer 2, not
        // layer 1.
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
    // This extra frame lets first-time allocations happen before counting starts. Its device calls
    // are counted, though, which is why the average below divides by iterations + 1: 100 timed
    // frames mean 101 drawn ones.
    f.queue.render(&f.device);  // warm
    uint64_t allocations = 0;
    for (auto _ : state) {
        const uint64_t before = g_allocations.load(std::memory_order_relaxed);
        f.queue.render(&f.device);
        // Assigned, not summed, so the reported figure is that of the last timed frame alone.
        allocations = g_allocations.load(std::memory_order_relaxed) - before;
    }
    state.counters["allocations"] = double(allocations);
    state.counters["calls"] = double(f.device.calls) / double(state.iterations() + 1);
    // The benchmark library may run this function several times; clearing the count keeps one run
    // out of the next one's average.
    f.device.calls = 0;
}
BENCHMARK(BM_QueueDraw_Ours)->Unit(benchmark::kMicrosecond);

// The same device calls made directly: per scripted item its transforms,
// its pass's state and the draw; the grouped items under one shader.
void BM_QueueDraw_Peer(benchmark::State& state) {
    Frame& f = frame();
    // Collected before timing starts, so the loop below walks flat lists and pays nothing for
    // finding the items. The pointers still belong to the shared queue and hold only while it is
    // not refilled.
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
            // The downcast is valid because fill() pushes these items with the solid or the
            // blended skin, both Skin2, and index 0 exists because the script adds one pass.
            Pass2* pass = static_cast<Skin2*>(item->skin2.get())->getActiveTechnique()->passes[0].get();
            d.SetTransform(1, item->world);
            d.SetTransform(2, item->projection);
            pass->apply(*item);
            d.RenderStreams(2, 2, 0u);
        }
        // Set once for the whole list, since the hook gives all grouped items this same shader.
        d.SetShader(f.shader);
        for (RenderItem* item : grouped) {
            d.SetTransform(1, item->world);
            d.SetTransform(2, item->projection);
            d.RenderStreams(2, 2, static_cast<void*>(nullptr));
        }
    }
    f.device.calls = 0;
}
BENCHMARK(BM_QueueDraw_Peer)->Unit(benchmark::kMicrosecond);

// ---- doodads on Mesa ----

namespace gl = vexel::glrender;

// 400 quads of two triangles make 2,400 vertices. Drawing is without indices, so the two corners
// on each diagonal are stored twice.
constexpr int kShadowQuads = 400;
constexpr int kShadowVertices = kShadowQuads * 6;

// The real OpenGL device for the doodad benchmarks. If the window or device cannot be had, the
// constructor returns early and leaves shader and skin null, so users must test all the members
// they need.
struct Display {
    Display() {
        frame();  // the kernel and the scene classes
        platform::selectWindowBackend(platform::WindowBackend::Headless);
        glrender::RegisterRenderClasses();
        glrender::useDirect3D9 = false;
        render.reset(dynamic_cast<glrender::l3RenderGL*>(kernel::l3Kernel_CreateObject("l3RenderGL")));
        if (render && render->OpenDisplay(64, 64, 32, 24, 8, 0, "doodad bench", false, nullptr))
            device = render->GetDevice();
        if (!device) return;
        ferro::test::setUpFlatDrawing(*device, 64, 64);
        shader = ferro::test::makeVertexColourShader(*device, "doodad bench colour");
        skin.reset(dynamic_cast<Skin*>(kernel::l3Kernel_CreateObject("Skin")));
        // The skin finds its shader by name, so this string must equal the one given to
        // makeVertexColourShader.
        if (skin) skin->setShaderName("doodad bench colour");
    }
    utils::AutoRef<glrender::l3RenderGL> render;
    utils::AutoRef<glrender::IRenderDevice> device;
    glrender::IShader* shader = nullptr;
    utils::AutoRef<Skin> skin;
};

Display& display() {
    static Display* shared = new Display;  // the context must outlast every case
    return *shared;
}

// The vertices of quad q's two triangles, moved a little each frame.
template <class Store>
void shadowQuads(int64_t frameNumber, Store&& store) {
    // Cycles through five offsets from 0 to 0.008, so consecutive frames never carry the same
    // positions: frame 7 gives 2 * 0.002 = 0.004.
    const float shift = float(frameNumber % 5) * 0.002f;
    for (int q = 0; q < kShadowQuads; ++q) {
        // A 20 by 20 grid with steps of 0.095. Quad 25 is column 5, row 1, so before the shift x =
        // -0.475 and y = -0.855. The last column ends near 0.943 even at full shift, still inside
        // -1 to 1.
        const float x = -0.95f + 0.095f * float(q % 20) + shift, y = -0.95f + 0.095f * float(q / 20);
        // Both triangles run counter-clockwise and share the diagonal from (x, y) to the opposite
        // corner.
        const float corners[6][2] = {{x, y}, {x + 0.08f, y}, {x + 0.08f, y + 0.08f},
                                     {x, y}, {x + 0.08f, y + 0.08f}, {x, y + 0.08f}};
        for (const auto& c : corners) store(c[0], c[1], 0x80000000u);
    }
}

void BM_ShadowDoodads_Ours(benchmark::State& state) {
    Display& d = display();
    if (!d.device || !d.shader || !d.skin) {
        state.SkipWithError("no OpenGL display");
        return;
    }
    DoodadsCollector collector;
    DoodadRequest request;
    request.name = "Shadow";
    request.skin = d.skin.get();
    request.layer = 1;
    int64_t frameNumber = 0;
    for (auto _ : state) {
        // Asked for again each frame instead of being kept across render, so the lookup is part of
        // the measured cost.
        DynamicDoodadsMgr* manager = collector.getManager(request);
        shadowQuads(frameNumber++, [manager](float x, float y, uint32_t colour) {
            manager->addPosition(x, y, 0.0f);
            manager->addColor(colour);
        });
        // Counts triangles, not quads: 800 triangles for the 2,400 vertices just added. The two
        // must stay in step if the quad layout changes.
        manager->addPrimitives(kShadowQuads * 2);
        collector.render(d.device.get(), 1, false);
        gl::glFinish();
    }
    state.SetItemsProcessed(state.iterations() * kShadowVertices);
}
BENCHMARK(BM_ShadowDoodads_Ours)->Unit(benchmark::kMicrosecond);

using BindBuffer = void (*)(GLenum, GLuint);
using GenBuffers = void (*)(GLsizei, GLuint*);
using DeleteBuffers = void (*)(GLsizei, const GLuint*);
using BufferData = void (*)(GLenum, intptr_t, const void*, GLenum);
using BufferSubData = void (*)(GLenum, intptr_t, intptr_t, const void*);
constexpr GLenum kArrayBuffer = 0x8892, kDynamicDraw = 0x88E8;

void BM_ShadowDoodads_Peer(benchmark::State& state) {
    // Comes before the lookups so that a context has been set up by the time the entry points are
    // requested.
    Display& d = display();
    const auto bind = glrender::glExtensionProcAs<BindBuffer>("glBindBufferARB");
    const auto gen = glrender::glExtensionProcAs<GenBuffers>("glGenBuffersARB");
    const auto erase = glrender::glExtensionProcAs<DeleteBuffers>("glDeleteBuffersARB");
    const auto data = glrender::glExtensionProcAs<BufferData>("glBufferDataARB");
    const auto subData = glrender::glExtensionProcAs<BufferSubData>("glBufferSubDataARB");
    if (!d.device || !bind || !gen || !erase || !data || !subData) {
        state.SkipWithError("no OpenGL display with buffer objects");
        return;
    }
    std::vector<float> positions;
    std::vector<uint32_t> colours;
    // Reserved at full size, and clear() keeps the capacity, so refilling the vectors in the loop
    // does not allocate.
    positions.reserve(size_t(kShadowVertices) * 3);
    colours.reserve(size_t(kShadowVertices));
    GLuint buffers[2] = {0, 0};
    gen(2, buffers);
    bind(kArrayBuffer, buffers[0]);
    // A null source only sets the storage size, here 2,400 * 3 * 4 = 28,800 bytes. The per-frame
    // sub-data upload cannot enlarge it, so it must cover a whole frame.
    data(kArrayBuffer, intptr_t(kShadowVertices * 3 * sizeof(float)), nullptr, kDynamicDraw);
    bind(kArrayBuffer, buffers[1]);
    data(kArrayBuffer, intptr_t(kShadowVertices * sizeof(uint32_t)), nullptr, kDynamicDraw);
    // With lighting and texturing off, the colour array alone decides the colour of the quads.
    gl::glDisable(GL_LIGHTING);
    gl::glDisable(GL_TEXTURE_2D);
    gl::glEnableClientState(GL_VERTEX_ARRAY);
    gl::glEnableClientState(GL_COLOR_ARRAY);
    int64_t frameNumber = 0;
    for (auto _ : state) {
        positions.clear();
        colours.clear();
        shadowQuads(frameNumber++, [&](float x, float y, uint32_t colour) {
            positions.insert(positions.end(), {x, y, 0.0f});
            colours.push_back(colour);
        });
        bind(kArrayBuffer, buffers[0]);
        subData(kArrayBuffer, 0, intptr_t(positions.size() * sizeof(float)), positions.data());
        // The pointer call records the buffer bound at that moment, and null then means offset 0
        // within it. Each bind must therefore come before its own upload and pointer call.
        gl::glVertexPointer(3, GL_FLOAT, 0, nullptr);
        bind(kArrayBuffer, buffers[1]);
        subData(kArrayBuffer, 0, intptr_t(colours.size() * sizeof(uint32_t)), colours.data());
        // On a little-endian machine 0x80000000 lies in memory as 0, 0, 0, 128, which is read as
        // black with about half alpha.
        gl::glColorPointer(4, GL_UNSIGNED_BYTE, 0, nullptr);
        gl::glDrawArrays(GL_TRIANGLES, 0, kShadowVertices);
        gl::glFinish();
    }
    gl::glDisableClientState(GL_COLOR_ARRAY);
    gl::glDisableClientState(GL_VERTEX_ARRAY);
    // The binds above went straight to GL, so the unbinding goes through the render layer, and
    // before the buffers are deleted.
    glrender::UnbindVertexBufferTarget();
    erase(2, buffers);
    // Counted in vertices, as in the engine's case, so the two items-per-second figures compare
    // directly.
    state.SetItemsProcessed(state.iterations() * kShadowVertices);
}
BENCHMARK(BM_ShadowDoodads_Peer)->Unit(benchmark::kMicrosecond);

}  // namespace
