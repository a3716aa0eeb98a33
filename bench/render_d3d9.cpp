// One frame of 10,000 small textured, lit quads on the Direct3D 9 path (the
// Direct3D-9-shaped layer over Mesa, headless): each quad gets its own world
// matrix and is drawn through the device and its shader pass (Ours),
// against a minimal plain-GL loop in the layer's own context that
// sets the same state once and per quad only loads the matrix and draws
// (Peer), from a buffer object like the device's arrays. Both keep lighting
// on for the frame and end it with glFinish. Mesa rasterises on the calling
// thread (LP_NUM_THREADS=0), so the process CPU time per frame holds all the
// work, undisturbed by how busy the machine's other cores are; the ratio is
// the engine's cost per frame over the bare driver's.
#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstddef>
#include <vector>

#include "RenderQuads.h"
#include "glrender/device/RenderGL.h"
#include "glrender/device/VertexArray.h"
#include "glrender/material/IShader.h"
#include "glrender/texture/ITexMap.h"
#include "glrender/texture/ITexture.h"
#include "glrender/texture/TexMapGroup.h"
#include "glrender/window/GLExtensions.h"
#include "kernel/KernelServer.h"
#include "kernel/ObjectFactory.h"
#include "platform/GLContext.h"
#include "platform/Window.h"

namespace {

using namespace vexel::glrender;

namespace math = vexel::math;

using namespace render_bench;

// A display of its own for the whole run, opened on the kernel's factory.
struct Display {
    Display() {
        setenv("LP_NUM_THREADS", "0", 0);
        platform::selectWindowBackend(platform::WindowBackend::Headless);
        server = vexel::kernel::l3Kernel_GetServer();
        vexel::kernel::l3ObjectFactory::install(server->getFactory());
        RegisterRenderClasses();
        useDirect3D9 = true;
        render.reset(dynamic_cast<l3RenderGL*>(server->getFactory()->createObject("l3RenderGL")));
        if (!render || !render->OpenDisplay(kSize, kSize, 32, 24, 8, 0, "bench", false, nullptr)) return;
        device = render->GetDevice().get();
    }
    vexel::kernel::l3KernelServer* server = nullptr;
    vexel::utils::AutoRef<l3RenderGL> render;
    IRenderDevice* device = nullptr;
};

Display& display() {
    static Display d;
    return d;
}

void lightAndProjection(IRenderDevice* device) {
    math::mat44 projection;
    projection.setPerspective(1.0f, 1.0f, 0.5f, 10.0f);
    device->SetTransform(TRANSFORM_PROJECTION, &projection);
    device->SetTransform(TRANSFORM_CAMERA, &math::mat44::identity44());
}

void BM_Frame10kQuads_Ours(benchmark::State& state) {
    IRenderDevice* device = display().device;
    if (!device) {
        state.SkipWithError("no Direct3D 9 display");
        return;
    }
    lightAndProjection(device);
    LightDesc light;
    light.type = 3;
    light.direction[2] = -1.0f;
    const int32_t handle = device->AddLight(&light);
    device->EnableLight(handle);
    const std::vector<uint8_t> pixels = texels();
    ITexture* texture = device->AllocateTexture("bench texture", pixels.data(), 8, 8, 1, 0, TEXFLAG_NOMIPMAP);
    ITexMap* map = device->AllocTexMap(0, "bench map");
    map->SetTexture(texture);
    map->anisotropic = 0;
    vexel::utils::AutoRef<TexMapGroup> group(display().server->getFactory()->createObject("TexMapGroup"));
    group->SetlayerCount(1);
    group->Setlayer(0, "bench map");
    int32_t line = 0;
    IShader* shader = device->LoadShader(R"(!!L3CS
Shader "bench quads" { StreamStatic = (POSITION, NORMAL, UV0) Pass "" {
    StreamMask = (POSITION, NORMAL, UV0)
    States { lighting = TRUE ztest = TRUE zwrite = TRUE cull = NONE nofog = TRUE
             material = ((0.8, 0.8, 0.8, 1), (0, 0, 0, 0), (0.2, 0.2, 0.2, 1), (0, 0, 0, 0), 1) }
    Stages { { colorop = (MODULATE, TEXTURE, DIFFUSE, NONE, 1) alphaop = (REPLACE, TEXTURE, NONE, NONE, 1) } }
} })",
                                         &line);
    shader->SetTexMapGroup(0, group.get());
    IVertexArray* array = device->AllocVertexArray(kStreamPosition | kStreamNormal | TexCoordMask(0, 2), 4, USAGE_STATIC);
    array->UpdateData(kQuad, sizeof(kQuad));
    std::vector<math::mat44> worlds;
    for (int i = 0; i < kQuads; ++i) worlds.push_back(placement(i));

    for (auto _ : state) {
        device->BeginScene();
        device->Clear(true, true, false);
        // Lit like the plain loop: the pass finds lighting on and leaves it
        // so (it restores the switch it found after every draw).
        device->SetLightingEnable(true, false);
        device->SetShader(shader);
        device->SetStreamSource(array, 0);
        for (const math::mat44& world : worlds) {
            device->SetTransform(TRANSFORM_WORLD, &world);
            device->RenderStreams(PRIM_QUADS, 1, nullptr);
        }
        device->EndScene();
        // The layer draws when asked: finishing its context waits for the
        // rasterizer as the plain loop does.
        glFinish();
    }
    state.counters["quads/s"] = benchmark::Counter(double(kQuads) * double(state.iterations()), benchmark::Counter::kIsRate);

    device->SetShader(nullptr);
    shader->SetTexMapGroup(0, nullptr);
    device->FreeShader(shader);
    device->FreeVertexArray(array);
    device->FreeTexMap(map);
    device->FreeTexture(texture);
    device->DisableLight(handle);
    device->RemoveLight(handle);
}

void BM_Frame10kQuads_Peer(benchmark::State& state) {
    IRenderDevice* device = display().device;
    if (!device) {
        state.SkipWithError("no Direct3D 9 display");
        return;
    }
    PlainGLFrames(state);
}

BENCHMARK(BM_Frame10kQuads_Ours)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_Frame10kQuads_Peer)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace
