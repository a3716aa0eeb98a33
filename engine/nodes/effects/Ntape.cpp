/*
 * Rebuilds the vertices of two crossed triangle strips on the CPU at every visible frame and
 * queues both as blended draws. The setters store values or raise dirty flags; cullChildren then
 * lets load size the streams and fill in the colours before build writes positions and texture
 * coordinates into them. That order is binding, because build indexes the arrays without checking
 * their size. The node itself is the first ribbon and second_ the other, and both share one centre
 * line, skin and world matrix. updateChildren advances the scroll offset that build adds to the
 * texture coordinates.
 */
#include "engine/nodes/effects/Ntape.h"

#include <cmath>

#include "engine/scene/effectbase/AlwaysSavedAttrib.h"
#include "engine/nodes/effects/StripDrawing.h"
#include "engine/scene/effectbase/RandomRange.h"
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

// The two half-width axes of the ribbons by "FaceDir": 0 (and any value but
// 1 and 2) Z and X, 1 Y and X, 2 Y and Z.
void ribbonAxes(int32_t faceDir, vec3& first, vec3& second) {
    const vec3 x(1, 0, 0), y(0, 1, 0), z(0, 0, 1);
    switch (faceDir) {
        case 1: first = y, second = x; break;
        case 2: first = y, second = z; break;
        default: first = z, second = x; break;
    }
}

void setUpRibbon(RenderDatas& ribbon) {
    ribbon.primitiveType = kTriangleStrip;
    ribbon.primitiveCount = 0;
    ribbon.usage = 1;
}

// Gives a ribbon room for n segments: n + 1 cross sections of two vertices each, which a strip
// turns into 2n triangles. Ten segments need 22 vertices and make 20 triangles. With n at zero or
// below the old streams are released and none are allocated.
void sizeRibbon(RenderDatas& ribbon, int32_t n) {
    ribbon.releaseStreams();
    ribbon.format = 0;
    ribbon.indexed = false;
    if (n <= 0) return;
    ribbon.useSeparatePositions();
    ribbon.format |= glrender::kStreamColor0;
    ribbon.texCoordSize[0] = 2;
    ribbon.updateTexCoordFlags(0);
    const size_t count = size_t(2 * n + 2);
    ribbon.positions.resize(count);
    ribbon.texCoords2[0].resize(count);
    ribbon.colors.resize(count);
    ribbon.primitiveCount = 2 * n;
}

}  // namespace

Ntape::Ntape() {
    second_.owner = static_cast<Node*>(this);
    // The bound of the default destination, so that it reads true before
    // anything asks for it.
    computeBound();
}

Ntape::~Ntape() = default;

void Ntape::setStripCount(int32_t n) {
    if (n == strips_) return;
    if (n > kMaxStrips) {
        kernel::logError("[Ntape::setStripCount] %d strips are more than %d; kept %d.\r\n", n, kMaxStrips, strips_);
        return;
    }
    // Zero and negative counts are accepted and simply draw nothing, as cullChildren leaves early
    // for them. The arrays keep their old size until the next load.
    strips_ = n;
    geometryDirty_ = true;
}

void Ntape::setDestPoint(const vec3& point) {
    dest_ = point;
    computeBound();
}

void Ntape::updateChildren(uint32_t milliseconds, float seconds) {
    Nsebase::updateChildren(milliseconds, seconds);
    // The offset is in texture repeats: a speed of 0.5 held for 2 seconds adds 1, which shifts the
    // texture by one whole repeat. It stands still while the node is not running.
    if (runState_ == kRunning) flowOffset_ += flowSpeed_ * seconds;
}

void Ntape::reset(int32_t ignored) {
    Nsebase::reset(ignored);
    flowOffset_ = 0.0f;
}

bool Ntape::load(kernel::l3Object* view, const char* loadPath) {
    if (!ribbonsSetUp_) {
        ribbonsSetUp_ = true;
        setUpRibbon(*this);
        setUpRibbon(second_);
    }
    if (geometryDirty_) {
        geometryDirty_ = false;
        // The resized colour arrays do not hold the tape's colour yet, so they must be filled
        // again below even if the colour itself is the same.
        if (strips_ > 0) colorDirty_ = true;
        sizeRibbon(*this, strips_);
        sizeRibbon(second_, strips_);
    }
    // Never cleared: the colours are refreshed at every visible frame.
    if (colorDirty_ && strips_ > 0) {
        const uint32_t packed = packColorVec4(color_);
        for (RenderDatas* ribbon : {static_cast<RenderDatas*>(this), &second_}) {
            for (uint32_t& c : ribbon->colors) c = packed;
            ribbon->colorsChanged = true;
        }
    }
    return Nsebase::load(view, loadPath);
}

vec3 Ntape::localDestination() const {
    if (!worldDest_) return dest_;
    mat44 toLocal = worldMatrix_;
    // A world matrix without an inverse, such as one scaled to zero, falls back to the identity,
    // so the world point is then used as if it were local.
    if (!toLocal.invertFull44()) toLocal.setIdentity();
    return toLocal.transformPoint44(dest_);
}

// The box spans the origin and the destination as opposite corners. A local destination of (4, -2,
// 0) gives the centre (2, -1, 0) and the half extent (2, 1, 0); the absolute values keep the
// extent from going negative.
void Ntape::computeBound() {
    const vec3 d = localDestination();
    bound_.centre = d.scaled3(0.5f);
    bound_.halfExtent = vec3(std::fabs(d.m[0]) * 0.5f, std::fabs(d.m[1]) * 0.5f, std::fabs(d.m[2]) * 0.5f);
    invalidateBound(false);
}

// Needs at least one strip, since it divides by n, and arrays already sized for 2n + 2 vertices;
// cullChildren sees to both. One jittered centre point serves both ribbons, so they stay crossed
// along the same line.
void Ntape::build() {
    const int32_t n = strips_;
    const vec3 d = localDestination();
    vec3 axis1, axis2;
    ribbonAxes(faceDir_, axis1, axis2);
    axis1.mulScalar3(halfWidth_);
    axis2.mulScalar3(halfWidth_);
    const float w = waveRange_;
    for (int32_t i = 0; i <= n; ++i) {
        vec3 p = d.scaled3(float(i) / float(n));
        if (w != 0.0f) {
            const float x = randomRange(-w, w);
            const float y = randomRange(-w, w);
            const float z = randomRange(-w, w);
            // The jitter weight k / n rises to the middle and falls again. With ten strips,
            // section 0 gets 0, section 4 gets 0.4, section 5 gets 0.5 and section 10 gets 0, so
            // the middle strays by at most half of waveRange_ on each axis.
            const int32_t k = i < n / 2 ? i : n - i;
            p.addInPlace3(vec3(x, y, z).scaled3(float(k) / float(n)));
        }
        const size_t a = size_t(2 * i), b = a + 1;
        positions[a] = p.add3(axis1);
        positions[b] = p.sub3(axis1);
        second_.positions[a] = p.add3(axis2);
        second_.positions[b] = p.sub3(axis2);
        // Without scrolling u runs from 0 to 2 over the band whatever the strip count: with ten
        // strips, section 5 has u = 1. Changing the count therefore does not change the texture's
        // scale.
        const float u = 2.0f * float(i) / float(n) + flowOffset_;
        texCoords2[0][a] = second_.texCoords2[0][a] = math::vec2(u, 0.01f);
        texCoords2[0][b] = second_.texCoords2[0][b] = math::vec2(u, 0.99f);
    }
    for (RenderDatas* ribbon : {static_cast<RenderDatas*>(this), &second_}) {
        ribbon->markVerticesChanged();
        ribbon->texCoordsChanged[0] = true;
    }
}

void Ntape::cullChildren(kernel::l3Object* view, RenderQueue* queue) {
    if (runState_ != kRunning || strips_ < 1 || !queue) return;
    // Must come before build: after a change of the strip count strips_ already holds the new
    // value while the arrays still have the old size.
    if (geometryDirty_ || colorDirty_ || skinPending_) load(view, getLoadPath());
    build();
    auto* device = dynamic_cast<glrender::IRenderDevice*>(view);
    const mat44 projection = queue->getProjection();
    queue->submit(device, 1, this, worldMatrix_, projection, this, skin_.get(), kBlendedBucket);
    queue->submit(device, 1, &second_, worldMatrix_, projection, this, skin_.get(), kBlendedBucket);
}

Ntape::Ntape_ScriptInterface::Ntape_ScriptInterface() : ClassScriptInterface(Nsebase::Nsebase_ScriptInterface::instance()) {
    using kernel::PersistentAttribAccessor;
    using T = Ntape;
    // A new tape has 10 strips, the declared default is 6: always written.
    addAttribute(new AlwaysSavedAttribAccessor<T, int32_t>("StripCount", &T::setStripCount, &T::getStripCount, 6,
                                                           "StripCount"));
    // The value is applied to both sides of the centre line, so a width of 1 makes each ribbon 2
    // units wide.
    addAttribute(new PersistentAttribAccessor<T, float>("TapeWidth", &T::setTapeWidth, &T::getTapeWidth, 1.0f, "Width."));
    addAttribute(new PersistentAttribAccessor<T, const vec4&>("Color", &T::setColor, &T::getColor,
                                                              vec4(1.0f, 1.0f, 1.0f, 1.0f), "color"));
    addAttribute(new PersistentAttribAccessor<T, float>("FlowSpeed", &T::setFlowSpeed, &T::getFlowSpeed, 0.0f));
    addAttribute(new PersistentAttribAccessor<T, float>("WaveRange", &T::setWaveRange, &T::getWaveRange, 0.0f));
    addAttribute(new PersistentAttribAccessor<T, const vec3&>("DestPoint", &T::setDestPoint, &T::getDestPoint,
                                                              vec3(1.0f, 0.0f, 0.0f)));
    addAttribute(new PersistentAttribAccessor<T, int32_t>("WorldDestPoint", &T::setWorldDestPoint,
                                                          &T::getWorldDestPoint, 0));
    addAttribute(new PersistentAttribAccessor<T, int32_t>("FaceDir", &T::setFaceDir, &T::getFaceDir, 0));
}

// Built at the first call; its constructor asks for the base interface first, so that one exists
// before this class adds its attributes.
Ntape::Ntape_ScriptInterface* Ntape::Ntape_ScriptInterface::instance() {
    static Ntape_ScriptInterface instance;
    return &instance;
}

}  // namespace vexel::engine
