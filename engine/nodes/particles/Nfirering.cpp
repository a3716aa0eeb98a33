/*
 * Draws a spinning band between two rings as one triangle strip, which can grow and change colour
 * once a delay has passed. Changes set pending flags; load works them off, sizing the arrays
 * before it fills them, and cullChildren calls load again if a flag is still set. Spin and growth
 * go into the matrix submitted at each cull, so the vertex positions are rewritten only when the
 * band's shape changes. Animation and drawing both stop unless the node is in its running state.
 */
#include "engine/nodes/particles/Nfirering.h"

#include <cmath>

#include "engine/nodes/particles/EmitterSupport.h"
#include "engine/scene/cameras/Camera.h"
#include "engine/scene/render/PackedColor.h"
#include "engine/scene/render/RenderQueue.h"
#include "glrender/device/IRenderDevice.h"
#include "glrender/device/VertexArray.h"
#include "kernel/runtime/Log.h"

namespace vexel::engine {

namespace {

constexpr int32_t kTriangleStrip = 3;
// A full turn as the band has always been stepped.
constexpr float kFullTurn = 6.283184f;
// Two vertices a segment: beyond this the arrays would not fit in memory.
constexpr int32_t kMaxStrips = 1 << 20;

}  // namespace

Nfirering::Nfirering() = default;

Nfirering::~Nfirering() = default;

// A count over the limit keeps the old one. Zero or less is accepted and makes load leave the band
// without primitives.
void Nfirering::setStripCount(int32_t n) {
    if (n == strips_) return;
    if (n > kMaxStrips) {
        kernel::logError("[Nfirering::setStripCount] %d strips are more than %d; kept %d.\r\n", n, kMaxStrips, strips_);
        return;
    }
    strips_ = n;
    geometryPending_ = positionsPending_ = true;
}

void Nfirering::reset(int32_t ignored) {
    Nsebase::reset(ignored);
    angle_ = 0.0f;
    scale_ = vec3(1.0f, 1.0f, 1.0f);
    // colour_ is the working copy that fades; color_ keeps the starting value, so a restart can
    // return to it.
    colour_ = color_;
    coloursPending_ = true;
}

void Nfirering::updateChildren(uint32_t milliseconds, float dt) {
    // The base step goes first, so the run state and elapsed time below are read as it left them.
    Nsebase::updateChildren(milliseconds, dt);
    if (runState_ != kRunning) return;
    angle_ += rotSpeed_ * dt;
    // With a start at 1 s and a decay time of 2 s, growth and fading begin once elapsed_ passes 3
    // s.
    if (decayTime_ < elapsed_ - startTime_) {
        // Growth is added, not multiplied: Scaling 0.5 with dt 0.1 takes a scale of 1 to 1.05.
        scale_.addInPlace3(scaling_.scaled3(dt));
        // With no colour change set, the colour array is not rewritten each frame.
        if (colorChange_.m[0] != 0.0f || colorChange_.m[1] != 0.0f || colorChange_.m[2] != 0.0f ||
            colorChange_.m[3] != 0.0f) {
            for (int c = 0; c < 4; ++c) colour_.m[c] += colorChange_.m[c] * dt;
            coloursPending_ = true;
        }
    }
}

// The order matters: resizing comes first because it zeroes the arrays and raises the flags of the
// three fill steps that follow. Each flag is cleared as its step starts, whatever the base load
// then returns.
bool Nfirering::load(kernel::l3Object* view, const char* loadPath) {
    if (geometryPending_) {
        geometryPending_ = false;
        releaseStreams();
        format = 0;
        primitiveCount = 0;
        if (strips_ > 0) {
            primitiveCount = strips_ * 2;
            primitiveType = kTriangleStrip;
            usage = 1;
            indexed = false;
            useSeparatePositions();
            format |= glrender::kStreamColor0;
            texCoordSize[0] = 2;
            updateTexCoordFlags(0);
            // One vertex pair per segment edge, and one edge more than segments: 10 strips need 22
            // vertices for 20 triangles.
            const size_t vertices = size_t(strips_) * 2 + 2;
            positions.assign(vertices, vec3(0.0f, 0.0f, 0.0f));
            colors.assign(vertices, 0u);
            texCoords2[0].assign(vertices, math::vec2(0.0f, 0.0f));
            texCoordsPending_ = coloursPending_ = positionsPending_ = true;
        }
    }
    // The fill loops write up to index 2 * strips_ + 1 and divide by strips_; this check covers
    // both.
    const bool sized = strips_ > 0 && positions.size() == size_t(strips_) * 2 + 2;
    if (texCoordsPending_) {
        texCoordsPending_ = false;
        if (sized) {
            for (int32_t i = 0; i <= strips_; ++i) {
                // The last edge lies on the first but needs its own u. With 10 strips and a tile
                // of 2, edge 5 gets u = 1 and edge 10 gets 2, so the texture runs on to the seam.
                const float u = float(i) / float(strips_) * textureTile_;
                texCoords2[0][size_t(2 * i)] = math::vec2(u, 0.02f);
                texCoords2[0][size_t(2 * i + 1)] = math::vec2(u, 0.98f);
            }
            texCoordsChanged[0] = true;
        }
    }
    if (coloursPending_) {
        coloursPending_ = false;
        // Packing clamps: a colour driven below 0 shows as 0.
        const uint32_t packed = packColorVec4(colour_);
        for (uint32_t& c : colors) c = packed;
        colorsChanged = true;
    }
    if (positionsPending_) {
        positionsPending_ = false;
        if (sized) {
            const float step = kFullTurn / float(strips_);
            for (int32_t i = 0; i <= strips_; ++i) {
                const float a = step * float(i);
                const float c = std::cos(a), s = std::sin(a);
                // Even vertices form the top ring and odd ones the bottom ring at y = 0, the
                // alternation the strip needs. With 4 strips, edge 1 is a quarter turn on, at
                // about x = 0 and z = the radius.
                positions[size_t(2 * i)] = vec3(c * radiusTop_, height_, s * radiusTop_);
                positions[size_t(2 * i + 1)] = vec3(c * radiusBottom_, 0.0f, s * radiusBottom_);
            }
            markVerticesChanged();
        }
    }
    return Nsebase::load(view, loadPath);
}

void Nfirering::cullChildren(kernel::l3Object* view, RenderQueue* queue) {
    if (runState_ != kRunning || !queue) return;
    // Picks up changes made since the last load, so that the arrays are current before they are
    // submitted.
    if (geometryPending_ || positionsPending_ || texCoordsPending_ || coloursPending_ || skinPending_)
        load(view, getLoadPath());
    mat44 world;
    // The band turns about its own y axis first, is then scaled, and last placed by the node's
    // world matrix. An uneven scale thus stretches along the node's axes and does not turn with
    // the band.
    world.MakeRotation(angle_, 0.0f, 1.0f, 0.0f);
    mat44 scale;
    scale.setScale44(scale_.m[0], scale_.m[1], scale_.m[2]);
    world.postMultiply(scale);
    world.postMultiply(queue->cullMatrix);
    Camera* camera = queue->camera;
    const mat44 projection = camera ? camera->getProjectionMatrix() : queue->getProjection();
    // Queued also without geometry ("StripCount" 0): an empty item.
    queue->submit(dynamic_cast<glrender::IRenderDevice*>(view), 1, this, world, projection, this, skin_.get(),
                  emitters::kBlendedBucket);
}

Nfirering::Nfirering_ScriptInterface::Nfirering_ScriptInterface()
    : ClassScriptInterface(Nsebase::Nsebase_ScriptInterface::instance()) {
    using kernel::PersistentAttribAccessor;
    using T = Nfirering;
    addAttribute(
        new PersistentAttribAccessor<T, int32_t>("StripCount", &T::setStripCount, &T::getStripCount, 10, "StripCount"));
    addAttribute(new PersistentAttribAccessor<T, float>("TextureTile", &T::setTextureTile, &T::getTextureTile, 1.0f, ""));
    addAttribute(new PersistentAttribAccessor<T, float>("RadiusTop", &T::setRadiusTop, &T::getRadiusTop, 1.0f, ""));
    addAttribute(
        new PersistentAttribAccessor<T, float>("RadiusBottom", &T::setRadiusBottom, &T::getRadiusBottom, 1.0f, ""));
    addAttribute(new PersistentAttribAccessor<T, float>("Height", &T::setHeight, &T::getHeight, 2.0f, ""));
    // RotSpeed, Scaling and ColorChange are rates per unit of dt; their zero defaults give a band
    // that neither turns, grows nor fades.
    addAttribute(new PersistentAttribAccessor<T, float>("RotSpeed", &T::setRotSpeed, &T::getRotSpeed, 0.0f, ""));
    addAttribute(new PersistentAttribAccessor<T, float>("DecayTime", &T::setDecayTime, &T::getDecayTime, 0.0f, ""));
    addAttribute(new PersistentAttribAccessor<T, const vec3&>("Scaling", &T::setScaling, &T::getScaling, vec3(0, 0, 0), ""));
    addAttribute(
        new PersistentAttribAccessor<T, const vec4&>("Color", &T::setColor, &T::getColor, vec4(1, 1, 1, 1), ""));
    addAttribute(new PersistentAttribAccessor<T, const vec4&>("ColorChange", &T::setColorChange, &T::getColorChange,
                                                              vec4(0, 0, 0, 0), ""));
}

Nfirering::Nfirering_ScriptInterface* Nfirering::Nfirering_ScriptInterface::getInstance() {
    // Created on the first call, which also makes the base class's interface ready through the
    // constructor.
    static Nfirering_ScriptInterface instance;
    return &instance;
}

}  // namespace vexel::engine
