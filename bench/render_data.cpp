// Dynamic geometry per frame on Mesa: 100,000 vertices (positions and packed
// colours) rewritten, uploaded and drawn every frame, through RenderDatas and
// the OpenGL device against a plain GL loop that uploads the same vertices
// with buffer sub-data into two buffer objects and draws them. Both sides
// finish the frame (glFinish), so queued work never piles up; the time is
// the CPU time of the drawing thread.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "engine/scene/render/PackedColor.h"
#include "engine/scene/render/RenderDatas.h"
#include "glrender/device/RenderGL.h"
#include "glrender/device/VertexArray.h"
#include "glrender/device/VertexBuffer.h"
#include "glrender/gl/GLCore.h"
#include "glrender/window/GLExtensions.h"
#include "kernel/objects/ObjectFactory.h"
#include "platform/Window.h"
#include "tests/engine/scene/VertexColourDrawing.h"

namespace {

using namespace vexel::glrender;
// The GL entry points of the current context (see GLCore.h), named in full:
// outside the render layer the global declarations would be ambiguous.
namespace gl = vexel::glrender;
using vexel::engine::RenderDatas;
namespace math = vexel::math;

constexpr int32_t kSize = 64;

// One display for the whole run: the OpenGL device on a headless window.
struct Display {
    Display() {
        platform::selectWindowBackend(platform::WindowBackend::Headless);
        vexel::kernel::l3ObjectFactory::install(&factory);
        RegisterRenderClasses();
        useDirect3D9 = false;
        render.reset(dynamic_cast<l3RenderGL*>(factory.createObject("l3RenderGL")));
        if (render && render->OpenDisplay(kSize, kSize, 32, 24, 8, 0, "render data bench", false, nullptr))
            device = render->GetDevice();
        if (!device) return;
        ferro::test::setUpFlatDrawing(*device, kSize, kSize);
    }
    vexel::kernel::l3ObjectFactory factory;
    vexel::utils::AutoRef<l3RenderGL> render;
    vexel::utils::AutoRef<IRenderDevice> device;
};

Display& display() {
    static Display* shared = new Display;  // lives until exit: the context must outlast every case
    return *shared;
}

// The per-frame vertex work both sides do: small triangles jittered by the
// frame number, inside the viewport, with a colour per vertex.
template <class Store>
void fillFrame(int32_t count, int64_t frame, Store&& store) {
    const float shift = float(frame % 7) * 0.01f;
    for (int32_t i = 0; i < count; ++i) {
        const float x = float(i % 100) * 0.018f - 0.9f + shift;
        const float y = float((i / 100) % 100) * 0.018f - 0.9f;
        store(i, x + float(i % 3) * 0.01f, y + float((i + 1) % 3) * 0.01f,
              0xFF000000u | uint32_t(uint32_t(i) * 2654435761u >> 8));
    }
}

void BM_DynamicVertices_Ours(benchmark::State& state) {
    Display& d = display();
    if (!d.device) {
        state.SkipWithError("no OpenGL display");
        return;
    }
    const int32_t count = int32_t(state.range(0));
    // The engine's way: a shader pass that takes the vertex colours, dynamic
    // render data rewritten in place and marked changed every frame.
    IShader* shader = ferro::test::makeVertexColourShader(*d.device, nullptr);
    if (!shader) {
        state.SkipWithError("no shader");
        return;
    }
    {
        RenderDatas data;
        data.usage = 1;
        data.format = kStreamPosition | kStreamColor0;
        data.addVertices(nullptr, count);
        data.addColors(nullptr, count);
        data.primitiveCount = count / 3;
        int64_t frame = 0;
        for (auto _ : state) {
            fillFrame(count, frame++, [&data](int32_t i, float x, float y, uint32_t color) {
                data.positions[size_t(i)] = math::vec3(x, y, 0.0f);
                data.colors[size_t(i)] = color;
            });
            data.markVerticesChanged();
            data.colorsChanged = true;
            d.device->SetShader(shader);
            if (data.BeginRender(d.device.get())) {
                data.Render(d.device.get());
                data.EndRender(d.device.get());
            }
            gl::glFinish();
        }
    }
    d.device->SetShader(nullptr);
    d.device->FreeShader(shader);
    state.SetItemsProcessed(state.iterations() * count);
}

using BindBuffer = void (*)(GLenum, GLuint);
using GenBuffers = void (*)(GLsizei, GLuint*);
using DeleteBuffers = void (*)(GLsizei, const GLuint*);
using BufferData = void (*)(GLenum, intptr_t, const void*, GLenum);
using BufferSubData = void (*)(GLenum, intptr_t, intptr_t, const void*);
constexpr GLenum kArrayBuffer = 0x8892, kDynamicDraw = 0x88E8;

void BM_DynamicVertices_Peer(benchmark::State& state) {
    Display& d = display();
    const auto bind = glExtensionProcAs<BindBuffer>("glBindBufferARB");
    const auto gen = glExtensionProcAs<GenBuffers>("glGenBuffersARB");
    const auto erase = glExtensionProcAs<DeleteBuffers>("glDeleteBuffersARB");
    const auto data = glExtensionProcAs<BufferData>("glBufferDataARB");
    const auto subData = glExtensionProcAs<BufferSubData>("glBufferSubDataARB");
    if (!d.device || !bind || !gen || !erase || !data || !subData) {
        state.SkipWithError("no OpenGL display with buffer objects");
        return;
    }
    const int32_t count = int32_t(state.range(0));
    std::vector<float> positions(size_t(count) * 3);
    std::vector<uint32_t> colors(static_cast<size_t>(count));
    GLuint buffers[2] = {0, 0};
    gen(2, buffers);
    bind(kArrayBuffer, buffers[0]);
    data(kArrayBuffer, intptr_t(positions.size() * sizeof(float)), nullptr, kDynamicDraw);
    bind(kArrayBuffer, buffers[1]);
    data(kArrayBuffer, intptr_t(colors.size() * sizeof(uint32_t)), nullptr, kDynamicDraw);
    gl::glDisable(GL_LIGHTING);
    gl::glDisable(GL_TEXTURE_2D);
    gl::glEnableClientState(GL_VERTEX_ARRAY);
    gl::glEnableClientState(GL_COLOR_ARRAY);
    const GLsizei vertices = GLsizei(count / 3 * 3);
    int64_t frame = 0;
    for (auto _ : state) {
        fillFrame(count, frame++, [&positions, &colors](int32_t i, float x, float y, uint32_t color) {
            positions[3 * size_t(i)] = x;
            positions[3 * size_t(i) + 1] = y;
            positions[3 * size_t(i) + 2] = 0.0f;
            colors[size_t(i)] = color;
        });
        bind(kArrayBuffer, buffers[0]);
        subData(kArrayBuffer, 0, intptr_t(positions.size() * sizeof(float)), positions.data());
        gl::glVertexPointer(3, GL_FLOAT, 0, nullptr);
        bind(kArrayBuffer, buffers[1]);
        subData(kArrayBuffer, 0, intptr_t(colors.size() * sizeof(uint32_t)), colors.data());
        gl::glColorPointer(4, GL_UNSIGNED_BYTE, 0, nullptr);
        gl::glDrawArrays(GL_TRIANGLES, 0, vertices);
        gl::glFinish();
    }
    gl::glDisableClientState(GL_COLOR_ARRAY);
    gl::glDisableClientState(GL_VERTEX_ARRAY);
    UnbindVertexBufferTarget();  // the device's binding cache learns it too
    erase(2, buffers);
    state.SetItemsProcessed(state.iterations() * count);
}

BENCHMARK(BM_DynamicVertices_Ours)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DynamicVertices_Peer)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace
