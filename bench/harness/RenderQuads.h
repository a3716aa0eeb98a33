/*
 * Both frame functions take an opened QuadDisplay and skip the case with the caller's message when
 * it has no device. They draw the same vertices, texels and placements from the shared helpers,
 * build everything before the timed loop, and end each iteration with glFinish, so the figure
 * covers finished rendering. Projection, light and material are written out once for each side, so
 * a change to one has to be made to the other or the two figures stop describing the same picture.
 */
#pragma once
// The scene both render benchmarks draw, and their peer: 10,000 small
// textured, lit quads, each with its own world matrix, drawn by a minimal
// plain-GL loop that sets the same state once and per quad only loads the
// matrix and draws, from a buffer object like the devices' arrays.
#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "glrender/device/RenderGL.h"
#include "glrender/device/VertexArray.h"
#include "glrender/material/IShader.h"
#include "glrender/texture/ITexMap.h"
#include "glrender/texture/ITexture.h"
#include "glrender/texture/TexMapGroup.h"
#include "glrender/window/GLExtensions.h"
#include "kernel/math/BaseMatrix.h"
#include "kernel/objects/ObjectFactory.h"
#include "kernel/server/KernelServer.h"
#include "platform/GLContext.h"
#include "platform/Window.h"

namespace render_bench {

namespace math = vexel::math;

constexpr int kQuads = 10000;
// Window side in pixels, and the plain loop's viewport too, so both sides fill the same area.
constexpr int kSize = 128;

// Eight packed floats, 32 bytes. The field order matches the position, normal and UV streams of
// the engine's vertex array, which receives these bytes as they are.
struct Vertex {
    float x, y, z, nx, ny, nz, u, v;
};

// Corners run anticlockwise seen from +z, with the normal towards the viewer. A side is 0.02,
// slightly more than the grid step of 0.019, so neighbours overlap a little.
const Vertex kQuad[4] = {{-0.01f, -0.01f, 0, 0, 0, 1, 0, 0},
                         {0.01f, -0.01f, 0, 0, 0, 1, 1, 0},
                         {0.01f, 0.01f, 0, 0, 0, 1, 1, 1},
                         {-0.01f, 0.01f, 0, 0, 0, 1, 0, 1}};

// The world matrix of quad i: a grid over the view.
inline math::mat44 placement(int i) {
    // 100 columns by 100 rows, which is what kQuads counts on. Quad 250 is column 50, row 2, so x
    // = -0.95 + 0.95 = 0 and y = -0.95 + 0.038 = -0.912. The depth of -1 lies between the
    // projection's near and far planes, 0.5 and 10.
    math::mat44 m;
    m.MakeTranslation(-0.95f + 0.019f * float(i % 100), -0.95f + 0.019f * float(i / 100), -1.0f);
    return m;
}

inline std::vector<uint8_t> texels() {
    std::vector<uint8_t> p(8 * 8 * 4);
    // One RGBA texel per step of four bytes: red climbs from 0 to 252 over the 64 texels, so it
    // never wraps, and alpha is opaque.
    for (size_t i = 0; i < p.size(); i += 4) p[i] = uint8_t(i), p[i + 1] = 128, p[i + 2] = 200, p[i + 3] = 255;
    return p;
}

// F has to match the entry point's real signature, as the cast checks nothing.
template <class F>
F proc(const char* name) {
    return reinterpret_cast<F>(platform::getProcAddress(name));
}

// The plain loop in the current context; the program and vertex-array
// object of a layer that uses them are put aside first.
inline void PlainGLFrames(benchmark::State& state) {
    using UseProgram = void (*)(GLuint);
    using BindVertexArray = void (*)(GLuint);
    proc<UseProgram>("glUseProgram")(0);
    proc<BindVertexArray>("glBindVertexArray")(0);
    math::mat44 projection;
    projection.setPerspective(1.0f, 1.0f, 0.5f, 10.0f);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(projection.m);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    const GLfloat position[4] = {0, 0, 1, 0};
    const GLfloat white[4] = {1, 1, 1, 1};
    // OpenGL transforms a light position by the model-view matrix current at this call, so the
    // identity must be loaded first. With w = 0 it is a direction, and the matrices loaded later
    // per quad do not move it.
    glLightfv(GL_LIGHT0, GL_POSITION, position);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
    glEnable(GL_LIGHT0);
    glEnable(GL_LIGHTING);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_FOG);
    const std::vector<uint8_t> pixels = texels();
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // Only level 0 is uploaded; the default minifying filter wants mipmaps and would leave the
    // texture incomplete, hence untextured quads.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    // The vertices in a buffer object, as the device keeps its arrays.
    using GenBuffers = void (*)(GLsizei, GLuint*);
    using BindBuffer = void (*)(GLenum, GLuint);
    using BufferData = void (*)(GLenum, ptrdiff_t, const void*, GLenum);
    using DeleteBuffers = void (*)(GLsizei, const GLuint*);
    constexpr GLenum kArrayBuffer = 0x8892, kStaticDraw = 0x88E4;
    GLuint buffer = 0;
    proc<GenBuffers>("glGenBuffersARB")(1, &buffer);
    proc<BindBuffer>("glBindBufferARB")(kArrayBuffer, buffer);
    proc<BufferData>("glBufferDataARB")(kArrayBuffer, sizeof(kQuad), kQuad, kStaticDraw);
    // With a buffer bound these pointers are byte offsets into it, so the bind above has to come
    // first.
    glVertexPointer(3, GL_FLOAT, sizeof(Vertex), reinterpret_cast<const void*>(offsetof(Vertex, x)));
    glNormalPointer(GL_FLOAT, sizeof(Vertex), reinterpret_cast<const void*>(offsetof(Vertex, nx)));
    glTexCoordPointer(2, GL_FLOAT, sizeof(Vertex), reinterpret_cast<const void*>(offsetof(Vertex, u)));
    std::vector<math::mat44> worlds;
    for (int i = 0; i < kQuads; ++i) worlds.push_back(placement(i));

    glViewport(0, 0, kSize, kSize);
    glDisable(GL_BLEND);
    glDisable(GL_ALPHA_TEST);
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        for (const math::mat44& world : worlds) {
            // Replaces the whole model-view matrix, so no push or pop is needed; the camera is the
            // identity, which makes the world matrix the complete one.
            glLoadMatrixf(world.m);
            glDrawArrays(GL_QUADS, 0, 4);
        }
        glFinish();
    }
    state.counters["quads/s"] = benchmark::Counter(double(kQuads) * double(state.iterations()), benchmark::Counter::kIsRate);

    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisable(GL_TEXTURE_2D);
    glDeleteTextures(1, &name);
    proc<BindBuffer>("glBindBufferARB")(kArrayBuffer, 0);
    proc<DeleteBuffers>("glDeleteBuffersARB")(1, &buffer);
}

using namespace vexel::glrender;

// A display of its own for the whole run, opened on the kernel's factory.
struct QuadDisplay {
    explicit QuadDisplay(bool direct3D9) {
        // Set before the display opens, because Mesa's llvmpipe reads it at start-up; 0 keeps
        // rasterising on the calling thread. The last argument leaves a value already in the
        // environment alone.
        setenv("LP_NUM_THREADS", "0", 0);
        platform::selectWindowBackend(platform::WindowBackend::Headless);
        server = vexel::kernel::l3Kernel_GetServer();
        vexel::kernel::l3ObjectFactory::install(server->getFactory());
        RegisterRenderClasses();
        useDirect3D9 = direct3D9;
        render.reset(dynamic_cast<l3RenderGL*>(server->getFactory()->createObject("l3RenderGL")));
        // On either failure device stays null, which is how the frame functions learn that the
        // display did not open.
        if (!render || !render->OpenDisplay(kSize, kSize, 32, 24, 8, 0, "bench", false, nullptr)) return;
        device = render->GetDevice().get();
    }
    vexel::kernel::l3KernelServer* server = nullptr;
    vexel::utils::AutoRef<l3RenderGL> render;
    // Borrowed from render without a reference of its own, so it must not be used after the
    // display is gone.
    IRenderDevice* device = nullptr;
};

// Sets the same projection as the plain loop and an identity camera. The light itself is added by
// the caller.
inline void lightAndProjection(IRenderDevice* device) {
    math::mat44 projection;
    projection.setPerspective(1.0f, 1.0f, 0.5f, 10.0f);
    device->SetTransform(TRANSFORM_PROJECTION, &projection);
    device->SetTransform(TRANSFORM_CAMERA, &math::mat44::identity44());
}

// Ours: the quads through the device and its shader pass.
inline void EngineQuadFrames(benchmark::State& state, QuadDisplay& display, const char* missing) {
    IRenderDevice* device = display.device;
    if (!device) {
        state.SkipWithError(missing);
        return;
    }
    lightAndProjection(device);
    LightDesc light;
    light.type = 3;
    // Shines along -z, matching the plain loop's light, which stands in the +z direction.
    light.direction[2] = -1.0f;
    const int32_t handle = device->AddLight(&light);
    device->EnableLight(handle);
    const std::vector<uint8_t> pixels = texels();
    ITexture* texture = device->AllocateTexture("bench texture", pixels.data(), 8, 8, 1, 0, TEXFLAG_NOMIPMAP);
    ITexMap* map = device->AllocTexMap(0, "bench map");
    map->SetTexture(texture);
    map->anisotropic = 0;
    vexel::utils::AutoRef<TexMapGroup> group(display.server->getFactory()->createObject("TexMapGroup"));
    group->SetlayerCount(1);
    // The group names its layer by string, so this has to be the name given to AllocTexMap.
    group->Setlayer(0, "bench map");
    int32_t line = 0;
    // The 0.8 and 0.2 colours equal OpenGL's default diffuse and ambient material, which the plain
    // loop uses by setting no material.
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
            // One quad per call, as in the plain loop's draw of four vertices.
            device->RenderStreams(PRIM_QUADS, 1, nullptr);
        }
        device->EndScene();
        glFinish();
    }
    state.counters["quads/s"] = benchmark::Counter(double(kQuads) * double(state.iterations()), benchmark::Counter::kIsRate);

    // Taken apart from the user down to the used: the device lets go of the shader and the shader
    // of its group before the shader is freed, and the map goes before its texture.
    device->SetShader(nullptr);
    shader->SetTexMapGroup(0, nullptr);
    device->FreeShader(shader);
    device->FreeVertexArray(array);
    device->FreeTexMap(map);
    device->FreeTexture(texture);
    device->DisableLight(handle);
    device->RemoveLight(handle);
}

// Peer: the plain-GL loop in the display's own context.
inline void PeerQuadFrames(benchmark::State& state, QuadDisplay& display, const char* missing) {
    // Checked before any OpenGL call, since without an opened display there is no context to draw
    // in.
    if (!display.device) {
        state.SkipWithError(missing);
        return;
    }
    PlainGLFrames(state);
}

}  // namespace render_bench
