/*
 * Draws a skinned square whose offset, scale and rotation can be animated by key curves. The
 * attribute setters turn key lists into curves, each update samples the curves into the current
 * offset, scale and angle, and each cull builds a matrix from those values and submits the square
 * to a layer before or after the GUI. Loading builds the square's vertices once and leaves the
 * rest to Nsebase. A reset puts the current values back to the initial ones, which stay in force
 * for any curve without keys.
 */
#include "engine/nodes/screeneffects/NPostEffect.h"

#include "engine/nodes/particles/EmitterSupport.h"
#include "engine/scene/cameras/Camera.h"
#include "engine/scene/render/RenderQueue.h"
#include "glrender/device/IRenderDevice.h"
#include "glrender/device/VertexArray.h"

namespace vexel::engine {

namespace {

constexpr int32_t kAfterGUILayer = 4;
constexpr int32_t kBeforeGUILayer = 2;
constexpr int32_t kBlendedBucket = 4;

// Loop attribute values are the curve repeat modes; anything else keeps
// the curve clamped rather than leaving it with a mode no evaluation knows.
int32_t repeatMode(int32_t loop) {
    return (loop == math::DynamicModes::LOOPED || loop == math::DynamicModes::IDENTITY) ? loop
                                                                                         : math::DynamicModes::CLAMPED;
}

// Entries (x, y, time in ms): one key of each curve per entry.
void rebuildPair(const std::vector<vec3>& keys, math::DynamicValue<float>& x, math::DynamicValue<float>& y) {
    // Old keys are cleared first, so a new list replaces the curves instead of merging with them.
    // Both curves get the same key times, and an empty list leaves both empty.
    x.ClearKey();
    y.ClearKey();
    for (const vec3& key : keys) {
        const int32_t time = emitters::truncToInt32(key.m[2]);
        x.InsertKey(time, key.m[0]);
        y.InsertKey(time, key.m[1]);
    }
}

}  // namespace

NPostEffect::NPostEffect() = default;

void NPostEffect::setMoveLoop(int32_t mode) {
    // The attribute keeps the value as given, while the curves get the checked mode, so an unknown
    // value is stored but plays as clamped.
    moveLoop_ = mode;
    moveX_._nRepeatMode = moveY_._nRepeatMode = repeatMode(mode);
}

void NPostEffect::setScaleLoop(int32_t mode) {
    scaleLoop_ = mode;
    scaleX_._nRepeatMode = scaleY_._nRepeatMode = repeatMode(mode);
}

void NPostEffect::setRotLoop(int32_t mode) {
    rotLoop_ = mode;
    rotSpeed_._nRepeatMode = repeatMode(mode);
}

void NPostEffect::setMoveKeys(const std::vector<vec3>& keys) {
    // The list is kept beside the curves because updateChildren checks it to decide whether the
    // curves drive the offset at all.
    moveKeys_ = keys;
    rebuildPair(keys, moveX_, moveY_);
}

void NPostEffect::setScaleKeys(const std::vector<vec3>& keys) {
    scaleKeys_ = keys;
    rebuildPair(keys, scaleX_, scaleY_);
}

void NPostEffect::setRotKeys(const std::vector<vec3>& keys) {
    rotKeys_ = keys;
    rotSpeed_.ClearKey();
    // Only x, the speed, and z, the time in milliseconds, are used; y is ignored.
    for (const vec3& key : keys) rotSpeed_.InsertKey(emitters::truncToInt32(key.m[2]), key.m[0]);
}

void NPostEffect::buildQuad() {
    useSeparatePositions();
    indexed = false;
    // The format has to name exactly the streams filled in the loop below: a position, a normal
    // and one pair of texture coordinates per vertex.
    format = glrender::kStreamPosition | glrender::kStreamNormal | glrender::TexCoordMask(0, 2);
    primitiveType = glrender::PRIM_TRIANGLES;
    primitiveCount = 2;
    // Two triangles share the diagonal from (1, 1) to (-1, -1) and wind the same way. Without
    // indices the two diagonal corners are written twice, which makes six vertices.
    const vec3 corners[6] = {{1, 1, 0.5f}, {-1, -1, 0.5f}, {1, -1, 0.5f}, {-1, 1, 0.5f}, {-1, -1, 0.5f}, {1, 1, 0.5f}};
    // u is (x + 1) / 2 and v is (1 - y) / 2, so the top left corner (-1, 1) gets (0, 0) and v
    // grows downwards. The order must match the corners above.
    const float uv[6][2] = {{1, 0}, {0, 1}, {1, 1}, {0, 0}, {0, 1}, {1, 0}};
    for (int i = 0; i < 6; ++i) {
        addVertex(corners[i]);
        addNormal(0.0f, 1.0f, 0.0f);
        addTexCoord(0, uv[i][0], uv[i][1]);
    }
    built_ = true;
}

bool NPostEffect::load(kernel::l3Object* view, const char* loadPath) {
    // built_ guards against a repeated load, which would otherwise append another six vertices.
    if (!built_) buildQuad();
    return Nsebase::load(view, loadPath);
}

void NPostEffect::updateChildren(uint32_t milliseconds, float seconds) {
    int32_t t = 0;
    // When the timeline check fails, the whole update is skipped: curves, children and elapsed
    // time all stay as they are.
    if (!checkQuadTimeline(seconds, t)) return;
    if (!moveKeys_.empty()) offset_ = math::vec2(moveX_.GetValue(t), moveY_.GetValue(t));
    if (!scaleKeys_.empty()) scale_ = math::vec2(scaleX_.GetValue(t), scaleY_.GetValue(t));
    // Offset and scale are replaced by the sampled value, but this curve holds a speed, so the
    // angle accumulates. A speed of 2 over 0.05 s adds 0.1.
    if (!rotKeys_.empty()) angle_ += rotSpeed_.GetValue(t) * seconds;
    Group::updateChildren(milliseconds, seconds);
    advanceElapsed(seconds);
}

mat44 NPostEffect::quadMatrix() const {
    mat44 world;
    world.MakeRotation(angle_, 0.0f, 0.0f, 1.0f);
    world.m[0] *= scale_.m[0];
    world.m[5] *= scale_.m[1];
    // The offset is written straight into the translation, so neither scale nor angle changes it.
    // With z at 0 the square keeps the depth of 0.5 given to its corners.
    world.m[12] = offset_.m[0];
    world.m[13] = offset_.m[1];
    world.m[14] = 0.0f;
    return world;
}

void NPostEffect::cullChildren(kernel::l3Object* view, RenderQueue* queue) {
    // A skin still pending is loaded here, on the first cull that needs it. If there is still no
    // skin afterwards, nothing is submitted.
    if (skinPending_) load(view, getLoadPath());
    if (!skin_ || !queue) return;
    Camera* camera = queue->camera;
    const mat44 cameraMatrix = camera ? camera->getMatrix() : mat44::identity44();
    // This object is passed twice because it is both the node and the vertex array being drawn.
    // The children are updated but not culled from here.
    queue->submit(dynamic_cast<glrender::IRenderDevice*>(view), beforeGUI_ ? kBeforeGUILayer : kAfterGUILayer, this,
                  quadMatrix(), cameraMatrix, this, skin_.get(), kBlendedBucket);
}

void NPostEffect::reset(int32_t ignored) {
    // Only x and y of the initial vectors are used. Where keys exist, the next update that runs
    // overwrites offset and scale, while the angle goes on turning from its initial value.
    offset_ = math::vec2(initOffset_.m[0], initOffset_.m[1]);
    scale_ = math::vec2(initScale_.m[0], initScale_.m[1]);
    angle_ = initAngel_;
    Nsebase::reset(ignored);
}

NPostEffect::NPostEffect_ScriptInterface::NPostEffect_ScriptInterface()
    : ClassScriptInterface(Nsebase::Nsebase_ScriptInterface::instance()) {
    using kernel::PersistentAttribAccessor;
    using T = NPostEffect;
    using V3 = const vec3&;
    using Keys = const std::vector<vec3>&;
    // Scripts reach these attributes by their exact names, "InitAngel" included. Writes go through
    // the setters, so assigning a key list or loop mode also updates the curves.
    addAttribute(new PersistentAttribAccessor<T, V3>("InitOffset", &T::setInitOffset, &T::getInitOffset,
                                                           vec3(0, 0, 0)));
    addAttribute(new PersistentAttribAccessor<T, V3>("InitScale", &T::setInitScale, &T::getInitScale,
                                                           vec3(1, 1, 1)));
    addAttribute(new PersistentAttribAccessor<T, float>("InitAngel", &T::setInitAngel, &T::getInitAngel, 0.0f));
    addAttribute(new PersistentAttribAccessor<T, int32_t>("MoveLoop", &T::setMoveLoop, &T::getMoveLoop, 0));
    addAttribute(
        new PersistentAttribAccessor<T, Keys>("MoveKeys", &T::setMoveKeys, &T::getMoveKeys, std::vector<vec3>()));
    addAttribute(new PersistentAttribAccessor<T, int32_t>("ScaleLoop", &T::setScaleLoop, &T::getScaleLoop, 0));
    addAttribute(new PersistentAttribAccessor<T, Keys>("ScaleKeys", &T::setScaleKeys, &T::getScaleKeys,
                                                       std::vector<vec3>()));
    addAttribute(new PersistentAttribAccessor<T, int32_t>("RotLoop", &T::setRotLoop, &T::getRotLoop, 0));
    addAttribute(
        new PersistentAttribAccessor<T, Keys>("RotKeys", &T::setRotKeys, &T::getRotKeys, std::vector<vec3>()));
    addAttribute(new PersistentAttribAccessor<T, int32_t>("beforeGUI", &T::setBeforeGUI, &T::getBeforeGUI, 0));
}

NPostEffect::NPostEffect_ScriptInterface* NPostEffect::NPostEffect_ScriptInterface::instance() {
    // Built on the first call and shared from then on; its constructor asks for the Nsebase
    // interface, so the parent exists first.
    static NPostEffect_ScriptInterface instance;
    return &instance;
}

}  // namespace vexel::engine
