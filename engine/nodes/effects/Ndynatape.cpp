/*
 * Draws a ribbon behind a moving line segment. Updates supply the clock; each cull of the children
 * may record the segment's two world-space ends as a sample that expires after the tape's life,
 * then rewrites the vertex streams from the samples, newest first, and submits them as one
 * triangle strip. Changing the strip count only marks the streams for rebuilding, which load()
 * does before the next drawing.
 */
#include "engine/nodes/effects/Ndynatape.h"

#include <cmath>

#include "engine/nodes/effects/StripDrawing.h"
#include "engine/scene/render/PackedColor.h"
#include "engine/scene/render/RenderQueue.h"
#include "glrender/device/IRenderDevice.h"
#include "glrender/device/VertexArray.h"
#include "kernel/runtime/Log.h"

namespace vexel::engine {

namespace {

using strips::kBlendedBucket;
using strips::kMaxStrips;
using strips::kTriangleStrip;

// Shorter moves of the segment's left end do not count as moves.
constexpr float kStill = 0.0001f;
constexpr int32_t kMostSubSamples = 10;

}  // namespace

Ndynatape::Ndynatape() = default;
Ndynatape::~Ndynatape() = default;

void Ndynatape::setStripCount(int32_t n) {
    if (n == strips_) return;
    if (n > kMaxStrips) {
        kernel::logError("[Ndynatape::setStripCount] %d strips are more than %d; kept %d.\r\n", n, kMaxStrips, strips_);
        return;
    }
    strips_ = n;
    // Texture step from one pair to the next: 32 strips give 1/33. A count of -1 would divide by
    // zero and gets 0.
    coordStep_ = n == -1 ? 0.0f : 1.0f / float(n + 1);
    rebuildPending_ = true;
}

void Ndynatape::updateChildren(uint32_t milliseconds, float seconds) {
    Nsebase::updateChildren(milliseconds, seconds);
    // Assigned, not added: the argument serves as a clock reading, so 2500 becomes 2.5 seconds.
    // While the node is not running the tape's time stands still.
    if (runState_ == kRunning) currentTime_ = float(milliseconds) * 0.001f;
}

bool Ndynatape::load(kernel::l3Object* view, const char* loadPath) {
    if (!stripSetUp_) {
        stripSetUp_ = true;
        primitiveType = kTriangleStrip;
        primitiveCount = 0;
    }
    if (rebuildPending_) {
        rebuildPending_ = false;
        releaseStreams();
        format = 0;
        indexed = false;
        primitiveCount = 0;
        if (strips_ > 0) {
            // Zero marks "no sample taken yet" and makes the next unpaused cull take one without
            // waiting for the interval.
            lastSampleTime_ = 0.0f;
            pairs_ = 0;
            useSeparatePositions();
            format |= glrender::kStreamColor0;
            texCoordSize[0] = 2;
            updateTexCoordFlags(0);
            usage = 1;
            // Two vertices for each of strips_ + 1 cross-sections: 32 strips need 66.
            const size_t more = size_t(2 * strips_ + 2);
            positions.resize(positions.size() + more);
            texCoords2[0].resize(texCoords2[0].size() + more);
            colors.resize(colors.size() + more);
        }
    }
    return Nsebase::load(view, loadPath);
}

void Ndynatape::segmentPoints(vec3& left, vec3& right) const {
    const float half = width_ * 0.5f;
    // The angle is in radians. Width 2 at angle 0 gives local ends (1, 0, 0) and (-1, 0, 0), which
    // the world matrix then places.
    const float c = std::cos(angle_) * half, s = std::sin(angle_) * half;
    left = worldMatrix_.transformPoint44(vec3(c, s, 0.0f));
    right = worldMatrix_.transformPoint44(vec3(-c, -s, 0.0f));
}

void Ndynatape::takeSample() {
    while (!samples_.empty() && samples_.front().expiry <= currentTime_) samples_.pop_front();
    TapeSample sample;
    sample.expiry = currentTime_ + life_;
    segmentPoints(sample.left, sample.right);
    // Bending needs an earlier direction. The first sample is stored alone; the second, once the
    // left end has moved, sets the direction and is stored without sub-samples.
    if (samples_.empty()) directionKnown_ = false;
    if (!directionKnown_) {
        if (!samples_.empty()) {
            const TapeSample& newest = samples_.back();
            vec3 dl = sample.left.sub3(newest.left);
            if (std::sqrt(dl.lengthSquared3()) < kStill) return;
            vec3 dr = sample.right.sub3(newest.right);
            dl.Normalize();
            dr.Normalize();
            lastLeft_ = dl;
            lastRight_ = dr;
            directionKnown_ = true;
        }
        samples_.push_back(sample);
        return;
    }
    const TapeSample newest = samples_.back();
    vec3 dl = sample.left.sub3(newest.left);
    const float lenL = std::sqrt(dl.lengthSquared3());
    if (lenL < kStill) return;
    dl.Normalize();
    vec3 dr = sample.right.sub3(newest.right);
    const float lenR = std::sqrt(dr.lengthSquared3());
    // A right end that hardly moved is not normalised, avoiding division by a length near zero;
    // scaled by lenR, its offset stays negligible.
    if (lenR > kStill) dr.Normalize();
    // One sub-sample per tenth of a unit the left end moved, at most ten;
    // the last lands on the new sample. Each bends from the last direction
    // towards the new one.
    // Counted before converting: a jump too long for an int (or NaN) takes
    // the most.
    const float tenths = lenL * 10.0f;
    // A move of 0.37 units gives 3 sub-samples. One below 0.1 gives none, so only the directions
    // are updated.
    const int32_t t = tenths < float(kMostSubSamples) ? int32_t(tenths) : kMostSubSamples;
    const float f = t > 0 ? 1.0f / float(t) : 0.0f;
    for (int32_t j = 1; j <= t; ++j) {
        const float u = float(j) * f;
        TapeSample sub;
        sub.expiry = sample.expiry;
        // The blend runs from the old direction to the new while the distance grows. Turning from
        // +x to +y over 1 unit, u = 0.5 gives the offset (0.25, 0.25); at u = 1 only dl times lenL
        // is left, exactly the new sample's position.
        sub.left = newest.left.add3(dl.scaled3(u).add3(lastLeft_.scaled3(1.0f - u)).scaled3(u * lenL));
        sub.right = newest.right.add3(dr.scaled3(u).add3(lastRight_.scaled3(1.0f - u)).scaled3(u * lenR));
        samples_.push_back(sub);
    }
    lastLeft_ = dl;
    lastRight_ = dr;
}

void Ndynatape::cullChildren(kernel::l3Object* view, RenderQueue* queue) {
    if (runState_ != kRunning || strips_ <= 0 || !queue) return;
    if (rebuildPending_ || skinPending_) load(view, getLoadPath());
    // Samples are spaced by life over strip count: 1 second and 32 strips give 0.03125 s. Old
    // samples are dropped only in takeSample(), so a paused tape keeps its tail.
    if (!paused_ && (lastSampleTime_ == 0.0f || life_ / float(strips_) < currentTime_ - lastSampleTime_)) {
        lastSampleTime_ = currentTime_;
        takeSample();
    }
    pairs_ = 0;
    if (samples_.empty()) return;
    // The newest sample is moved to the segment's present place at every cull, keeping the ribbon
    // attached between samples.
    segmentPoints(samples_.back().left, samples_.back().right);

    const size_t n = 2 * samples_.size();
    // Sub-samples can outnumber the pairs load() made room for, so the streams grow here. They do
    // not shrink; primitiveCount keeps leftover vertices out of the drawing.
    if (positions.size() < n) positions.resize(n);
    if (texCoords2[0].size() < n) texCoords2[0].resize(n);
    if (colors.size() < n) colors.resize(n);
    markVerticesChanged();
    colorsChanged = true;
    texCoordsChanged[0] = true;

    // Four samples get alpha factors 1, 0.75, 0.5 and 0.25, so the oldest pair is faint but not
    // fully transparent.
    const float fade = 1.0f / float(samples_.size());
    float k = 1.0f;
    for (auto it = samples_.rbegin(); it != samples_.rend(); ++it, k -= fade) {
        const size_t a = size_t(2 * pairs_), b = a + 1;
        positions[a] = it->left;
        positions[b] = it->right;
        const uint32_t colour =
            packColor(color_.m[0], color_.m[1], color_.m[2], alphaTail_ ? color_.m[3] * k : color_.m[3]);
        colors[a] = colors[b] = colour;
        const float u = float(pairs_) * coordStep_;
        texCoords2[0][a] = math::vec2(u, 0.01f);
        texCoords2[0][b] = math::vec2(u, 0.99f);
        ++pairs_;
    }
    // A strip of v vertices makes v - 2 triangles: two pairs give 2, while a single pair gives 0
    // and is not drawn.
    primitiveCount = 2 * pairs_ - 2;
    if (primitiveCount <= 0) return;
    // The vertices are already in world space, so a world matrix here would move them twice.
    mat44 identity;
    queue->submit(dynamic_cast<glrender::IRenderDevice*>(view), 1, this, identity, queue->getProjection(), this,
                  skin_.get(), kBlendedBucket);
}

Ndynatape::Ndynatape_ScriptInterface::Ndynatape_ScriptInterface()
    : ClassScriptInterface(Nsebase::Nsebase_ScriptInterface::instance()) {
    using kernel::PersistentAttribAccessor;
    using T = Ndynatape;
    // Values pass through setStripCount, so one above kMaxStrips is logged and the former count
    // stays.
    addAttribute(
        new PersistentAttribAccessor<T, int32_t>("StripCount", &T::setStripCount, &T::getStripCount, 32, "StripCount"));
    addAttribute(new PersistentAttribAccessor<T, float>("Life", &T::setLife, &T::getLife, 1.0f, "SampleTime."));
    addAttribute(new PersistentAttribAccessor<T, float>("TapeWidth", &T::setTapeWidth, &T::getTapeWidth, 1.0f, "Width."));
    addAttribute(new PersistentAttribAccessor<T, float>("TapeAngle", &T::setTapeAngle, &T::getTapeAngle, 0.0f, "Angle"));
    addAttribute(new PersistentAttribAccessor<T, const vec4&>("Color", &T::setColor, &T::getColor,
                                                              vec4(1.0f, 1.0f, 1.0f, 1.0f), "color"));
    addAttribute(new PersistentAttribAccessor<T, int32_t>("AlphaTail", &T::setAlphaTail, &T::getAlphaTail, 1));
}

Ndynatape::Ndynatape_ScriptInterface* Ndynatape::Ndynatape_ScriptInterface::instance() {
    static Ndynatape_ScriptInterface instance;
    return &instance;
}

}  // namespace vexel::engine
