/*
 * Drives four kinds of timed whole-screen node, each in two phases per frame. The update phase
 * moves a start/duration timeline on and records the state; the cull phase turns that state into a
 * device value, a process-wide flag or a queued quad. The shake, faint and black-background nodes
 * count time through stepTimer, while the fade uses checkQuadTimeline and adds the frame time
 * itself after its step. Cull code relies on the run state left by the update, so updates have to
 * come first in a frame.
 */
#include "engine/nodes/screeneffects/ScreenEffectNodes.h"

#include <algorithm>
#include <cstdint>

#include "engine/nodes/particles/EmitterSupport.h"
#include "engine/scene/cameras/Camera.h"
#include "engine/scene/level/Nlevelconfig.h"
#include "engine/scene/render/PackedColor.h"
#include "engine/scene/render/RenderQueue.h"
#include "engine/scene/skins/Skin.h"
#include "glrender/device/IRenderDevice.h"
#include "glrender/device/VertexArray.h"
#include "glrender/material/IShader.h"
#include "kernel/server/KernelApi.h"

namespace vexel::engine {

namespace {

// Full-screen quads: after the GUI (layer 4) or before it (layer 2), always
// in the blended bucket.
constexpr int32_t kAfterGUILayer = 4;
constexpr int32_t kBeforeGUILayer = 2;
constexpr int32_t kBlendedBucket = 4;

// Needs static storage: NFaint hands this address to the device, which may read it long after the
// node that passed it is gone.
FaintBlock g_faintBlock;

}  // namespace

FaintBlock& faintBlock() { return g_faintBlock; }

// The end test looks at the time reached by earlier calls, before this step is added, so the step
// that crosses the end still counts as running and the next call finishes. With start 0, duration
// 1 and steps of 0.6, the calls reach 0.6 (running) and 1.2 (running), and the third finishes
// without adding time. A duration of 0 skips the test, so the node runs on without end.
bool ScreenTimedNode::stepTimer(float seconds, bool finishOnlyRunning) {
    if (duration_ != 0.0f && elapsed_ - startTime_ > duration_) {
        if (!finishOnlyRunning || runState_ == kRunning) runState_ = kFinished;
        // Can only give false here: the state is now finished, or it was waiting or finished
        // already.
        return runState_ == kRunning;
    }
    elapsed_ += seconds;
    runState_ = startTime_ > elapsed_ ? kWaiting : kRunning;
    return runState_ == kRunning;
}

// Writes sinceStart only when it returns true, and then leaves the elapsed time alone, so the
// caller has to call advanceElapsed or the node stays at the same moment. With start 0.5 and steps
// of 0.25, two calls wait at 0 and 0.25, and the third runs with sinceStart 0.
bool ScreenTimedNode::checkQuadTimeline(float seconds, int32_t& sinceStart) {
    if (runState_ == kFinished) return false;
    if (duration_ != 0.0f && elapsed_ - startTime_ > duration_) {
        runState_ = kFinished;
        return false;
    }
    // This test comes before the step is added, so a node whose time reaches the start in this
    // call still reports waiting until the next one.
    if (elapsed_ < startTime_) {
        runState_ = kWaiting;
        elapsed_ += seconds;
        return false;
    }
    runState_ = kRunning;
    sinceStart = emitters::truncMilliseconds(elapsed_ - startTime_);
    return true;
}

// ---- NShake ----

NShake::NShake() = default;

void NShake::updateChildren(uint32_t, float seconds) {
    // Keeps finished final. Without it, a node whose duration was set to 0 after it ended would
    // skip the end test in stepTimer and run again.
    if (runState_ == kFinished) return;
    stepTimer(seconds, false);
}

// Writes 0 as well as 1, so the device drops the shake at the first cull after the node finishes
// or its attribute is switched off.
void NShake::cullChildren(kernel::l3Object* view, RenderQueue*) {
    auto* device = dynamic_cast<glrender::IRenderDevice*>(view);
    if (!device) return;
    // The render queue reads the value as an integer amount.
    const intptr_t amount = (runState_ == kRunning && shake_) ? 1 : 0;
    // The pointer carries a number, not an address, and must not be dereferenced.
    device->SetUserPointer(reinterpret_cast<void*>(amount));
}

// The parent is Node's interface, not Nsebase's, so the timeline attributes have to be added here
// by hand. NFaint and Nfade build on Nsebase's interface and add just their own.
NShake::NShake_ScriptInterface::NShake_ScriptInterface()
    : ClassScriptInterface(Node::Node_ScriptInterface::instance()) {
    using kernel::AttribAccessor;
    using kernel::PersistentAttribAccessor;
    addAttribute(new PersistentAttribAccessor<NShake, int32_t>("shake", &NShake::setShake, &NShake::getShake, 0));
    addAttribute(new AttribAccessor<Nsebase, int32_t>("Reset", &Nsebase::setReset, &Nsebase::getReset, ""));
    addAttribute(new PersistentAttribAccessor<Nsebase, float>("StartTime", &Nsebase::setStartTime,
                                                              &Nsebase::getStartTime, 0.0f, ""));
    addAttribute(new PersistentAttribAccessor<Nsebase, float>("Duration", &Nsebase::setDuration,
                                                              &Nsebase::getDuration, 0.0f, ""));
}

NShake::NShake_ScriptInterface* NShake::NShake_ScriptInterface::instance() {
    static NShake_ScriptInterface instance;
    return &instance;
}

// ---- NFaint ----

NFaint::NFaint() = default;

// A view that is no render device leaves an earlier device in place, and the node still counts as
// loaded.
bool NFaint::load(kernel::l3Object* view, const char*) {
    if (auto* device = dynamic_cast<glrender::IRenderDevice*>(view)) device_ = device;
    loaded_ = true;
    return true;
}

void NFaint::updateChildren(uint32_t milliseconds, float seconds) {
    // Without a device the timeline stands still too, so none of the effect's time is used up
    // before load has found one.
    if (!device_) return;
    device_->SetUserPointer2(&g_faintBlock);
    // Has to be read before stepTimer overwrites the state. It marks the one frame in which
    // waiting turns into running, published as 2; later running frames publish 1.
    const bool wasWaiting = runState_ == kWaiting;
    if (runState_ != kFinished && stepTimer(seconds, false)) {
        g_faintBlock.state = wasWaiting ? 2 : 1;
        g_faintBlock.blurDelay = blurDelay_;
        Group::updateChildren(milliseconds, seconds);
    } else {
        // Reached while waiting as well as when finished. The blur delay keeps its last value, so
        // a reader has to look at the state first.
        g_faintBlock.state = 0;
    }
}

NFaint::NFaint_ScriptInterface::NFaint_ScriptInterface()
    : ClassScriptInterface(Nsebase::Nsebase_ScriptInterface::instance()) {
    using kernel::PersistentAttribAccessor;
    addAttribute(new PersistentAttribAccessor<NFaint, int32_t>("convolve", &NFaint::setConvolve, &NFaint::getConvolve,
                                                               0));
    addAttribute(new PersistentAttribAccessor<NFaint, float>("blurdelay", &NFaint::setBlurDelay,
                                                             &NFaint::getBlurDelay, 0.6f));
}

NFaint::NFaint_ScriptInterface* NFaint::NFaint_ScriptInterface::instance() {
    static NFaint_ScriptInterface instance;
    return &instance;
}

// ---- BlackBackGround ----

void BlackBackGround::updateChildren(uint32_t milliseconds, float seconds) {
    // Lowered at each update, even for a finished node, and raised again by cullChildren. The flag
    // therefore lasts only for frames in which the node is both running and culled.
    setBlackBackground(false);
    if (runState_ == kFinished) return;
    if (stepTimer(seconds, true)) Group::updateChildren(milliseconds, seconds);
}

void BlackBackGround::cull(kernel::l3Object* view, RenderQueue* queue) {
    if (isShown()) cullChildren(view, queue);
}

void BlackBackGround::cullChildren(kernel::l3Object*, RenderQueue*) {
    if (runState_ == kRunning) setBlackBackground(true);
}

// ---- Nfade ----

Nfade::Nfade() = default;

// The node keeps no device pointer, so it looks the device up by name. If none is found, the
// shader is not freed here.
Nfade::~Nfade() {
    if (!shader_) return;
    if (auto* device = dynamic_cast<glrender::IRenderDevice*>(kernel::l3Kernel_FindObject("$RenderDevice")))
        device->FreeShader(shader_);
}

void Nfade::setTimes(const std::vector<float>& times) {
    times_ = times;
    rebuildCurve();
}

void Nfade::setColors(const std::vector<math::vec4>& colors) {
    colors_ = colors;
    rebuildCurve();
}

void Nfade::rebuildCurve() {
    curve_.ClearKey();
    const size_t keys = std::min(times_.size(), colors_.size());
    for (size_t i = 0; i < keys; ++i) curve_.InsertKey(emitters::truncMilliseconds(times_[i]), colors_[i]);
}

void Nfade::buildQuad() {
    useSeparatePositions();
    indexed = false;
    format = glrender::kStreamPosition | glrender::kStreamColor0 | glrender::TexCoordMask(0, 2);
    primitiveType = glrender::PRIM_TRIANGLES;
    primitiveCount = 2;
    usage = 1;
    // Two triangles sharing the diagonal from (-1, -1) to (1, 1), written out as six vertices
    // because the quad is not indexed. Texture v runs downwards, 0 at y = 1 and 1 at y = -1.
    const vec3 corners[6] = {{1, 1, 0.9f}, {-1, -1, 0.9f}, {1, -1, 0.9f}, {-1, 1, 0.9f}, {-1, -1, 0.9f}, {1, 1, 0.9f}};
    const float uv[6][2] = {{1, 0}, {0, 1}, {1, 1}, {0, 0}, {0, 1}, {1, 0}};
    for (int i = 0; i < 6; ++i) {
        addVertex(corners[i]);
        addTexCoord(0, uv[i][0], uv[i][1]);
        addColor(0xFFFFFFFFu);
    }
}

// Runs again at each cull, so each part is built only if it is still absent. A failure leaves
// shader_ null and still returns true, and the next cull tries again.
bool Nfade::load(kernel::l3Object* view, const char*) {
    loaded_ = true;
    if (primitiveCount == 0) buildQuad();
    auto* device = dynamic_cast<glrender::IRenderDevice*>(view);
    if (shader_ || !device) return true;
    glrender::IShader* shader = device->AllocShader(nullptr);
    glrender::IShaderPass* pass = shader ? shader->AddPass() : nullptr;
    if (!pass) {
        if (shader) device->FreeShader(shader);
        return true;
    }
    glrender::ShaderPassDesc& desc = pass->desc;
    desc.SetStreamMask(glrender::STREAM_POSITION | glrender::STREAM_COLOR0 | glrender::STREAM_UV0);
    desc.SetAlphaEnable(true);
    // Ordinary alpha blending: a curve alpha of 0.25 gives a quarter of the fade colour and three
    // quarters of what is already on screen.
    desc.SetAlphaSrcBlend(glrender::BLENDFUNC_SRCALPHA);
    desc.SetAlphaDestBlend(glrender::BLENDFUNC_INV_SRCALPHA);
    // Depth is neither tested nor written, so the quad covers the scene whatever its z of 0.9
    // compares to.
    desc.SetZFunc(glrender::COMPAREFUNC_ALWAYS);
    desc.SetZWriteEnable(false);
    desc.SetLightEnable(false);
    // One stage that takes colour and alpha from the vertices: without it a
    // device keeps the stage state of whatever was drawn before.
    desc.SetNumberStages(1);
    desc.SetColorOp(0, glrender::TEXTUREOP_REPLACE, glrender::TEXTUREARG_DIFFUSE, glrender::TEXTUREARG_NONE,
                    glrender::TEXTUREARG_NONE, 1);
    desc.SetAlphaOp(0, glrender::TEXTUREOP_REPLACE, glrender::TEXTUREARG_DIFFUSE, glrender::TEXTUREARG_NONE,
                    glrender::TEXTUREARG_NONE, 1);
    desc.SetAllDirty();
    utils::AutoRef<Skin> skin(kernel::l3Kernel_CreateObject("Skin"));
    if (!skin) {
        device->FreeShader(shader);
        return true;
    }
    // Stored only once the skin exists, because a set shader_ makes later loads return early. From
    // here on the destructor frees the shader.
    shader_ = shader;
    skin->setShaderName(shader->GetName());
    // One empty texture-map group: the queue draws a skin through its
    // shader only when the skin has a group, and the quad needs none.
    skin->setTexMapGroupCount(1);
    skin->setState(kernel::vxRes::kStateLoaded);
    skin_.reset(skin.get());
    return true;
}

void Nfade::updateChildren(uint32_t milliseconds, float seconds) {
    int32_t sinceStart = 0;
    if (!checkQuadTimeline(seconds, sinceStart)) return;
    const uint32_t packed = packColorVec4(curve_.GetValue(sinceStart));
    // All six vertices get the same colour, so the screen is tinted evenly.
    if (colors.size() != 6) colors.assign(6, packed);
    else std::fill(colors.begin(), colors.end(), packed);
    colorsChanged = true;
    Group::updateChildren(milliseconds, seconds);
    // Comes last so that the colour and the children belong to the time before this step.
    advanceElapsed(seconds);
}

void Nfade::cullChildren(kernel::l3Object* view, RenderQueue* queue) {
    // Makes sure the quad and skin exist even if nobody loaded the node before its first cull.
    load(view, nullptr);
    if (!skin_ || !queue) return;
    Camera* camera = queue->camera;
    const mat44 cameraMatrix = camera ? camera->getMatrix() : mat44::identity44();
    queue->submit(dynamic_cast<glrender::IRenderDevice*>(view), beforeGUI_ ? kBeforeGUILayer : kAfterGUILayer, this,
                  mat44::identity44(), cameraMatrix, this, skin_.get(), kBlendedBucket);
}

Nfade::Nfade_ScriptInterface::Nfade_ScriptInterface()
    : ClassScriptInterface(Nsebase::Nsebase_ScriptInterface::instance()) {
    using kernel::PersistentAttribAccessor;
    addAttribute(new PersistentAttribAccessor<Nfade, const std::vector<float>&>(
        "time", &Nfade::setTimes, &Nfade::getTimes, std::vector<float>()));
    addAttribute(new PersistentAttribAccessor<Nfade, const std::vector<math::vec4>&>(
        "color", &Nfade::setColors, &Nfade::getColors, std::vector<math::vec4>()));
    addAttribute(new PersistentAttribAccessor<Nfade, int32_t>("beforeGUI", &Nfade::setBeforeGUI,
                                                              &Nfade::getBeforeGUI, 0));
}

Nfade::Nfade_ScriptInterface* Nfade::Nfade_ScriptInterface::instance() {
    static Nfade_ScriptInterface instance;
    return &instance;
}

}  // namespace vexel::engine
