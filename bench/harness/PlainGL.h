#pragma once
// The plain OpenGL side of the render benchmarks' outside peers: a scope
// that gives the device its OpenGL state back, the fixed-function state of
// a blended screen draw from client arrays, and the check that a peer draws
// exactly the engine's pixels before it is measured.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "glrender/device/IRenderDevice.h"
#include "glrender/device/RenderTypes.h"
#include "glrender/gl/IGLTexture.h"
#include "glrender/texture/ITexMap.h"
#include "glrender/texture/TexMapGroup.h"
#include "kernel/math/BaseMatrix.h"

namespace benchsupport {

// Mesa's software rasteriser holds megabytes of draw state for a frame and
// frees it when the frame ends. Whether the C library then hands that memory
// back to the system, so that the next frame faults every page of it in
// again, depends on what the process allocated before: the same plain text
// frame took 6 or 95 ms depending on the cases run before it. The render
// benchmarks keep freed memory in the process, for every case alike, so
// their figures are about the draws.
inline void keepFreedMemory() { mallopt(M_TRIM_THRESHOLD, 1 << 30); }

// Whatever the device holds in OpenGL comes back when the scope ends, so
// the device's record of the state stays true for the cases after.
class PlainGLScope {
public:
    PlainGLScope() {
        glPushAttrib(GL_ALL_ATTRIB_BITS);
        glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
    }
    ~PlainGLScope() {
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
        glPopClientAttrib();
        glPopAttrib();
    }
    PlainGLScope(const PlainGLScope&) = delete;
    PlainGLScope& operator=(const PlainGLScope&) = delete;
};

// A screen draw of the caption shaders: the vertex colour, its alpha times
// the texture's (a glyph page holds alpha only, so modulating leaves the
// colour alone), blended over the frame; no depth test, lighting, fog,
// face culling or alpha test. Unit 0 textured; positions, texture
// coordinates and colours from client arrays; `projection` loaded and the
// model-view matrix selected.
inline void plainScreenState(const float* projection) {
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_FOG);
    glDisable(GL_CULL_FACE);
    glDisable(GL_ALPHA_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glActiveTexture(GL_TEXTURE0);
    glClientActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(projection);
    glMatrixMode(GL_MODELVIEW);
    glUseProgram(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
}

// One draw as plain OpenGL takes it: the texture object, the model-view
// matrix OpenGL held for the draw, and the vertex arrays (positions of
// three floats, two texture coordinates, colours of four bytes).
struct PlainDraw {
    GLuint texture = 0;
    float modelView[16] = {};
    const void* positions = nullptr;
    const void* texCoords = nullptr;
    std::vector<uint32_t> colours;
    GLsizei vertices = 0;

    void draw() const {
        glBindTexture(GL_TEXTURE_2D, texture);
        glLoadMatrixf(modelView);
        glVertexPointer(3, GL_FLOAT, 0, positions);
        glTexCoordPointer(2, GL_FLOAT, 0, texCoords);
        glColorPointer(4, GL_UNSIGNED_BYTE, 0, colours.data());
        glDrawArrays(GL_QUADS, 0, vertices);
    }
};

// The draws' vertices in one buffer object, as the device keeps its arrays
// in buffer objects: all positions, then all texture coordinates, then all
// colours, each draw's vertices at the same place in each part. A draw
// points the arrays at its own vertices and draws from the first: drawing
// from a later first vertex makes the driver convert the quads of the whole
// buffer up to it, every draw.
class PlainDrawBuffer {
public:
    explicit PlainDrawBuffer(const std::vector<const PlainDraw*>& draws) {
        size_t total = 0;
        for (const PlainDraw* d : draws) {
            firsts_.push_back(total);
            total += size_t(d->vertices);
        }
        texCoordsAt_ = total * 12;
        coloursAt_ = texCoordsAt_ + total * 8;
        std::vector<uint8_t> bytes(coloursAt_ + total * 4);
        for (size_t i = 0; i < draws.size(); ++i) {
            const size_t first = firsts_[i], count = size_t(draws[i]->vertices);
            std::memcpy(bytes.data() + first * 12, draws[i]->positions, count * 12);
            std::memcpy(bytes.data() + texCoordsAt_ + first * 8, draws[i]->texCoords, count * 8);
            std::memcpy(bytes.data() + coloursAt_ + first * 4, draws[i]->colours.data(), count * 4);
        }
        glGenBuffers(1, &buffer_);
        glBindBuffer(GL_ARRAY_BUFFER, buffer_);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(bytes.size()), bytes.data(), GL_STATIC_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
    ~PlainDrawBuffer() { glDeleteBuffers(1, &buffer_); }
    PlainDrawBuffer(const PlainDrawBuffer&) = delete;
    PlainDrawBuffer& operator=(const PlainDrawBuffer&) = delete;

    // Binds the buffer for the arrays (after plainScreenState).
    void bind() const { glBindBuffer(GL_ARRAY_BUFFER, buffer_); }
    // Draw i of the list the buffer was made from, from the bound buffer.
    void draw(size_t i, const PlainDraw& d) const {
        const size_t first = firsts_[i];
        glBindTexture(GL_TEXTURE_2D, d.texture);
        glLoadMatrixf(d.modelView);
        glVertexPointer(3, GL_FLOAT, 0, reinterpret_cast<const void*>(first * 12));
        glTexCoordPointer(2, GL_FLOAT, 0, reinterpret_cast<const void*>(texCoordsAt_ + first * 8));
        glColorPointer(4, GL_UNSIGNED_BYTE, 0, reinterpret_cast<const void*>(coloursAt_ + first * 4));
        glDrawArrays(GL_QUADS, 0, d.vertices);
    }

private:
    GLuint buffer_ = 0;
    std::vector<size_t> firsts_;
    size_t texCoordsAt_ = 0, coloursAt_ = 0;
};

// The OpenGL texture object of a map group's first layer; 0 when it has
// none (the case cannot be drawn plainly).
inline GLuint glTextureOf(vexel::glrender::TexMapGroup* group) {
    vexel::glrender::ITexMap* map = group && group->GetLayerCount() > 0 ? group->GetLayer(0) : nullptr;
    auto* texture = map ? dynamic_cast<vexel::glrender::IGLTexture*>(map->GetTexture()) : nullptr;
    return texture ? GLuint(texture->GetTextureId()) : 0;
}

// The matrix OpenGL holds once the device set `m` as the transform `kind`:
// the projection for TRANSFORM_PROJECTION, the model-view otherwise.
inline void deviceGLMatrix(vexel::glrender::IRenderDevice* device, int32_t kind, const vexel::math::mat44& m,
                           float out[16]) {
    device->SetTransform(kind, &m);
    glGetFloatv(kind == vexel::glrender::TRANSFORM_PROJECTION ? GL_PROJECTION_MATRIX : GL_MODELVIEW_MATRIX, out);
}

// The colour buffer (width x height from the origin) after one frame drawn
// by `draw` over black.
template <class Draw>
std::vector<uint32_t> pixelsAfter(vexel::glrender::IRenderDevice* device, int32_t width, int32_t height, Draw&& draw) {
    device->SetClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    device->Clear(true, true, false);
    draw();
    std::vector<uint32_t> pixels(size_t(width) * size_t(height));
    glFinish();
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

// True when the plain frame draws exactly the pixels of ours (the plain one
// inside a PlainGLScope); otherwise the case is skipped with an error, as
// a comparison of different pictures means nothing.
template <class Ours, class Plain>
bool drawsOurPixels(benchmark::State& state, vexel::glrender::IRenderDevice* device, int32_t width, int32_t height,
                    Ours&& ours, Plain&& plain) {
    std::vector<uint32_t> plainPixels;
    {
        PlainGLScope scope;
        plainPixels = pixelsAfter(device, width, height, plain);
    }
    const std::vector<uint32_t> ourPixels = pixelsAfter(device, width, height, ours);
    size_t differing = 0, lit = 0;
    for (size_t i = 0; i < ourPixels.size(); ++i) {
        differing += ourPixels[i] != plainPixels[i];
        lit += (ourPixels[i] & 0x00FFFFFFu) != 0;
    }
    if (differing != 0) {
        state.SkipWithError(("plain OpenGL drew " + std::to_string(differing) + " pixels differently").c_str());
        return false;
    }
    if (lit == 0) {
        state.SkipWithError("the frame drew nothing to compare");
        return false;
    }
    return true;
}

}  // namespace benchsupport
