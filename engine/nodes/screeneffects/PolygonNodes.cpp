/*
 * Turns two kinds of scene node into one textured four-corner quad each and queues it for drawing.
 * Npolygon is its own render data: updateChildren advances its angle, offset, size factors and
 * colour, and cullChildren writes that colour into the vertices, works out the world matrix and
 * submits the quad. NBGImage holds a separate quad whose corners are already device coordinates,
 * so its cullChildren submits a projection that cancels the node and camera transforms. In both,
 * change flags make cullChildren call load first, so geometry and skin are brought up to date just
 * before they are queued.
 */
#include "engine/nodes/screeneffects/PolygonNodes.h"

#include "engine/nodes/particles/EmitterSupport.h"
#include "engine/scene/cameras/Camera.h"
#include "engine/scene/render/PackedColor.h"
#include "engine/scene/render/RenderQueue.h"
#include "glrender/device/IRenderDevice.h"
#include "glrender/device/VertexArray.h"
#include "kernel/runtime/Log.h"

namespace vexel::engine {

namespace {

constexpr int32_t kPolygonLayer = 1;
constexpr int32_t kPolygonBucket = 1;  // plain, or blended when the material blends
constexpr int32_t kBackgroundLayer = 0;
constexpr int32_t kBlendedBucket = 4;

// The reference screen NBGImage rectangles are given in.
constexpr float kReferenceWidth = 800.0f;
constexpr float kReferenceHeight = 600.0f;
// The background lies just in front of the far plane.
constexpr float kBackgroundDepth = 0.999f;

}  // namespace

// ---- Npolygon ----

Npolygon::Npolygon() = default;

// The current colour restarts here too, so a colour set while the node runs drops whatever
// ColorChange had added up so far.
void Npolygon::setColor(const vec4& colour) {
    startColor_ = colour;
    currentColor_ = colour;
    colorChanged_ = true;
}

// The list is kept as given for the getter, while updateChildren reads only the curve derived from
// it, so the two must be replaced together.
void Npolygon::setAlphaValues(const std::vector<math::vec2>& values) {
    alphaValues_ = values;
    emitters::rebuildAlphaCurve(alphaCurve_, values);
}

// One packed colour goes to all four corners, so the quad is evenly tinted. The count must match
// the four vertices that load adds.
void Npolygon::writeColors(const vec4& colour) {
    const uint32_t packed = packColorVec4(colour);
    colors.assign(4, packed);
    colorsChanged = true;
}

// The geometry is made once; later calls deal only with colour and skin. The result speaks for the
// skin alone, and cullChildren ignores it and tests skin_ instead.
bool Npolygon::load(kernel::l3Object* view, const char* loadPath) {
    if (!built_) {
        useSeparatePositions();
        indexed = false;
        format = glrender::kStreamPosition | glrender::kStreamColor0 | glrender::TexCoordMask(0, 2);
        primitiveType = glrender::PRIM_TRIANGLE_FAN;
        primitiveCount = 2;
        // The corners run anticlockwise from the lower left, and the fan makes the triangles 0-1-2
        // and 0-2-3 from them. The square is centred on the origin, so scaling and spinning act
        // about its middle.
        const float corners[4][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
        // v is 1 along the lower edge and 0 along the upper one; the order has to follow the
        // corners above.
        const float uv[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
        for (int i = 0; i < 4; ++i) {
            addVertex(corners[i][0], corners[i][1], 0.0f);
            addTexCoord(0, uv[i][0], uv[i][1]);
        }
        writeColors(startColor_);
        colorChanged_ = false;
        built_ = true;
    }
    if (colorChanged_) writeColors(startColor_);
    // Set before the skin is tried, so a node whose skin fails still counts as loaded.
    loaded_ = true;
    if (!skinPending_) return true;
    // Cleared before the attempt, so a skin that fails is reported once and not tried again at
    // every cull.
    skinPending_ = false;
    if (skinPath_.empty()) return true;
    utils::AutoRef<Skin> skin;
    loadSkinFile(skin, view, loadPath, skinPath_.c_str(), 0, 0, 0);
    // Handed over even when null: a failed path drops the earlier skin, and cullChildren then
    // submits nothing.
    skin_.reset(skin.get());
    if (!skin) {
        kernel::logError("[Npolygon::load]load skin failed %s \r\n", skinPath_.c_str());
        return false;
    }
    return true;
}

// The base call goes first because it runs the timeline; the run state and elapsed time read below
// must be this frame's.
void Npolygon::updateChildren(uint32_t milliseconds, float seconds) {
    Nsebase::updateChildren(milliseconds, seconds);
    if (runState_ != kRunning) return;
    // Rates are per second and scaled by the frame's step: a RotateSpeed of 2 over a step of 0.5
    // adds 1 to the angle.
    angle_ += rotateSpeed_ * seconds;
    for (int i = 0; i < 3; ++i) offset_.m[i] += moveSpeed_.m[i] * seconds;
    // The factors start at 1 and multiply Width and Height. With Width 3 and ScalingWidth 0.5, two
    // seconds bring the factor to 2 and the quad to 6 wide.
    widthFactor_ += scalingWidth_ * seconds;
    heightFactor_ += scalingHeight_ * seconds;
    for (int i = 0; i < 4; ++i) currentColor_.m[i] += colorChange_.m[i] * seconds;
    // With alpha keys present the curve replaces the alpha just computed, so the fourth part of
    // ColorChange counts only without keys.
    if (alphaCurve_.GetKeyCount() > 0) currentColor_.m[3] = emitters::alphaAt(alphaCurve_, elapsed_);
}

// Transforms are chained as scale, spin, placement, then the node or camera matrix. Scaling before
// the spin keeps the corners square at any angle. Without a queue the node matrix is taken as
// identity.
mat44 Npolygon::quadMatrix(RenderQueue* queue) const {
    mat44 world;
    world.setScale44(widthFactor_ * width_, heightFactor_ * height_, 1.0f);
    mat44 rotation;
    rotation.MakeRotation(angle_, 0.0f, 0.0f, 1.0f);
    world.postMultiply(rotation);
    vec3 position = offset_;
    mat44 base = queue ? queue->cullMatrix : mat44::identity44();
    Camera* camera = queue ? queue->camera : nullptr;
    if (billboard_ && camera) {
        // The offset point is taken through the node into the world and on into camera space.
        // Using the camera's own matrix as the base then brings it back to the same world point,
        // but with the quad's axes along the camera's, so the node's rotation and scale affect
        // only where the billboard stands.
        position = camera->getViewMatrix().transformPoint44(base.transformPoint44(offset_));
        base = camera->getMatrix();
    }
    // Scale and spin leave the translation at zero, so the position can be written straight into
    // it; this must happen before the base is multiplied in.
    world.m[12] = position.m[0];
    world.m[13] = position.m[1];
    world.m[14] = position.m[2];
    world.postMultiply(base);
    return world;
}

void Npolygon::cullChildren(kernel::l3Object* view, RenderQueue* queue) {
    if (runState_ != kRunning || !queue) return;
    if (!built_ || colorChanged_ || skinPending_) load(view, getLoadPath());
    // Must follow load, which may have filled the vertices with the start colour.
    writeColors(currentColor_);
    if (!skin_) return;
    queue->submit(dynamic_cast<glrender::IRenderDevice*>(view), kPolygonLayer, this, quadMatrix(queue),
                  queue->getProjection(), this, skin_.get(), kPolygonBucket);
}

// Puts back what updateChildren accumulates; the attributes, the quad and the skin stay, so a new
// run needs no reload.
void Npolygon::reset(int32_t ignored) {
    Nsebase::reset(ignored);
    angle_ = 0.0f;
    offset_ = vec3(0.0f, 0.0f, 0.0f);
    widthFactor_ = heightFactor_ = 1.0f;
    currentColor_ = startColor_;
}

Npolygon::Npolygon_ScriptInterface::Npolygon_ScriptInterface()
    : ClassScriptInterface(Nsebase::Nsebase_ScriptInterface::instance()) {
    using kernel::PersistentAttribAccessor;
    using T = Npolygon;
    using V3 = const vec3&;
    using V4 = const vec4&;
    // Each default in this list equals the member's initial value in the class; change the two
    // together.
    addAttribute(new PersistentAttribAccessor<T, int32_t>("IsBillboard", &T::setIsBillboard, &T::getIsBillboard, 0,
                                                          "IsBillboard"));
    addAttribute(new PersistentAttribAccessor<T, float>("Width", &T::setWidth, &T::getWidth, 1.0f, "Width"));
    addAttribute(new PersistentAttribAccessor<T, float>("Height", &T::setHeight, &T::getHeight, 1.0f, "Height"));
    addAttribute(new PersistentAttribAccessor<T, float>("RotateSpeed", &T::setRotateSpeed, &T::getRotateSpeed, 0.0f,
                                                        "RotationSpeed"));
    addAttribute(new PersistentAttribAccessor<T, V3>("MoveSpeed", &T::setMoveSpeed, &T::getMoveSpeed,
                                                           vec3(0, 0, 0), "MoveSpeed"));
    addAttribute(new PersistentAttribAccessor<T, V4>("Color", &T::setColor, &T::getColor, vec4(1, 1, 1, 1),
                                                           "color"));
    addAttribute(new PersistentAttribAccessor<T, V4>("ColorChange", &T::setColorChange, &T::getColorChange,
                                                           vec4(0, 0, 0, 0), "ColorChange"));
    addAttribute(new PersistentAttribAccessor<T, const std::vector<math::vec2>&>(
        "AlphaValues", &T::setAlphaValues, &T::getAlphaValues, std::vector<math::vec2>(), "AlphaVector"));
    addAttribute(new PersistentAttribAccessor<T, float>("ScalingWidth", &T::setScalingWidth, &T::getScalingWidth,
                                                        0.0f, "WidthScaling"));
    addAttribute(new PersistentAttribAccessor<T, float>("ScalingHeight", &T::setScalingHeight, &T::getScalingHeight,
                                                        0.0f, "HeightScaling"));
}

Npolygon::Npolygon_ScriptInterface* Npolygon::Npolygon_ScriptInterface::instance() {
    static Npolygon_ScriptInterface instance;
    return &instance;
}

// ---- NBGImage ----

NBGImage::NBGImage() { quad_.owner = static_cast<Node*>(this); }

// Maps 0..800 across to -1..1 and turns the rows over. A rectangle of (400, 0, 400, 300) gives
// left 0, right 1, top 599 * 2 / 600 - 1 = 0.9967 and bottom 299 * 2 / 600 - 1 = -0.0033. A zero
// size means the full 800 or 600 even when x or y is not 0, so the rectangle may then reach past
// the screen's edge.
math::vec4 NBGImage::deviceRect(const math::vec4& rect) {
    const float x = rect.m[0], y = rect.m[1];
    const float w = rect.m[2] == 0.0f ? kReferenceWidth : rect.m[2];
    const float h = rect.m[3] == 0.0f ? kReferenceHeight : rect.m[3];
    // Rows count down from the top; the last row is 599, not 600.
    return math::vec4(x / kReferenceWidth * 2.0f - 1.0f, (599.0f - y) * 2.0f / kReferenceHeight - 1.0f,
                      (x + w) / kReferenceWidth * 2.0f - 1.0f, (599.0f - y - h) * 2.0f / kReferenceHeight - 1.0f);
}

bool NBGImage::load(kernel::l3Object* view, const char* loadPath) {
    // Lowered again only when a changed path turns out empty. A later load for the rectangle alone
    // leaves it true without a skin, which is why cullChildren tests skin_ as well.
    hasSkin_ = true;
    loaded_ = true;
    if (quad_.primitiveCount == 0) {
        quad_.useSeparatePositions();
        quad_.indexed = false;
        quad_.format = glrender::kStreamNormal | glrender::kStreamPosition | glrender::TexCoordMask(0, 2);
        quad_.primitiveType = glrender::PRIM_TRIANGLE_FAN;
        quad_.primitiveCount = 2;
        // Upper left, lower left, lower right, upper right: the positions assigned further down
        // must keep this order.
        const float uv[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
        for (int i = 0; i < 4; ++i) {
            quad_.addVertex(0.0f, 0.0f, kBackgroundDepth);
            quad_.addNormal(0.0f, 0.0f, 1.0f);
            quad_.addTexCoord(0, uv[i][0], uv[i][1]);
        }
        // The vertices above are only placeholders at x = y = 0, so the placement below has to run
        // after a build.
        rectChanged_ = true;
    }
    if (rectChanged_) {
        const math::vec4 r = deviceRect(rect_);
        const float left = r.m[0], top = r.m[1], right = r.m[2], bottom = r.m[3];
        quad_.positions = {vec3(left, top, kBackgroundDepth), vec3(left, bottom, kBackgroundDepth),
                           vec3(right, bottom, kBackgroundDepth), vec3(right, top, kBackgroundDepth)};
        quad_.positionsChanged = true;
        quad_.boundStale = true;
        rectChanged_ = false;
    }
    if (skinChanged_) {
        skinChanged_ = false;
        if (skinPath_.empty()) {
            hasSkin_ = false;
            skin_ = nullptr;
            return true;
        }
        loadSkinFile(skin_, view, loadPath, skinPath_.c_str(), 0, 0, 0);
    }
    return true;
}

void NBGImage::cullChildren(kernel::l3Object* view, RenderQueue* queue) {
    if (!queue) return;
    if (rectChanged_ || skinChanged_) load(view, getLoadPath());
    // A path whose skin did not load draws nothing rather than an untextured
    // quad over the whole background.
    if (!hasSkin_ || !skin_) return;
    const mat44& node = queue->cullMatrix;
    Camera* camera = queue->camera;
    mat44 inverseNode = node;
    // A node matrix without an inverse, such as one scaled to zero, cannot be cancelled, so
    // nothing is queued.
    if (!inverseNode.invertFull44()) return;
    mat44 projection = camera ? camera->getMatrix() : mat44::identity44();
    // The node's inverse applied after the camera matrix: world, view and
    // this cancel, so the positions reach the device unchanged.
    projection.postMultiply(inverseNode);
    queue->submit(dynamic_cast<glrender::IRenderDevice*>(view), kBackgroundLayer, &quad_, node, projection, this,
                  skin_.get(), kBlendedBucket);
}

// The quad's corners are device coordinates and say nothing about the node's extent in the scene,
// so a fixed size is used instead of one measured from them.
void NBGImage::computeBound() {
    bound_.halfExtent = vec3(10.0f, 10.0f, 10.0f);
    invalidateBound(false);
}

NBGImage::NBGImage_ScriptInterface::NBGImage_ScriptInterface()
    : ClassScriptInterface(Node::Node_ScriptInterface::instance()) {
    using kernel::PersistentAttribAccessor;
    addAttribute(new PersistentAttribAccessor<NBGImage, const math::vec4&>(
        "Rect", &NBGImage::setRect, &NBGImage::getRect, math::vec4(0, 0, 0, 0), "Rect."));
    addAttribute(new PersistentAttribAccessor<NBGImage, const std::string&>(
        "Skin", &NBGImage::setSkinPath, &NBGImage::getSkinPath, std::string(),
        "filename filter=skin file|*.skin;*.skinb"));
}

NBGImage::NBGImage_ScriptInterface* NBGImage::NBGImage_ScriptInterface::instance() {
    static NBGImage_ScriptInterface instance;
    return &instance;
}

}  // namespace vexel::engine
