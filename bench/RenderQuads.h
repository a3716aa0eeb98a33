#pragma once
// The scene both render benchmarks draw, and their peer: 10,000 small
// textured, lit quads, each with its own world matrix, drawn by a minimal
// plain-GL loop that sets the same state once and per quad only loads the
// matrix and draws, from a buffer object like the devices' arrays.
#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kernel/math/BaseMatrix.h"
#include "platform/GLContext.h"

namespace render_bench {

namespace math = vexel::math;

constexpr int kQuads = 10000;
constexpr int kSize = 128;

struct Vertex {
    float x, y, z, nx, ny, nz, u, v;
};

const Vertex kQuad[4] = {{-0.01f, -0.01f, 0, 0, 0, 1, 0, 0},
                         {0.01f, -0.01f, 0, 0, 0, 1, 1, 0},
                         {0.01f, 0.01f, 0, 0, 0, 1, 1, 1},
                         {-0.01f, 0.01f, 0, 0, 0, 1, 0, 1}};

// The world matrix of quad i: a grid over the view.
inline math::mat44 placement(int i) {
    math::mat44 m;
    m.MakeTranslation(-0.95f + 0.019f * float(i % 100), -0.95f + 0.019f * float(i / 100), -1.0f);
    return m;
}

inline std::vector<uint8_t> texels() {
    std::vector<uint8_t> p(8 * 8 * 4);
    for (size_t i = 0; i < p.size(); i += 4) p[i] = uint8_t(i), p[i + 1] = 128, p[i + 2] = 200, p[i + 3] = 255;
    return p;
}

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

}  // namespace render_bench
