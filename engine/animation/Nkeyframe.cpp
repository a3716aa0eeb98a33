/*
 * Plays vertex key-frame animation by blending whole meshes between stored keys. load fetches the
 * core and setUp gives the node its own copy of the mesh groups; updateChildren then gathers time,
 * and cullChildren turns it into a pose through animate and submits the groups. A one-shot action
 * can run over a looping cycle, and both share one clock, elapsed_. Each switch between them goes
 * through startCrossFade, which keeps the pose on screen so that animate can blend away from it.
 * Action ids are resolved against the shared configuration, copied into the node on first use.
 */
#include "engine/animation/Nkeyframe.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/animation/KeyframeActionConfig.h"
#include "engine/scene/effectbase/AlwaysSavedAttrib.h"
#include "engine/scene/files/SceneIO.h"
#include "engine/scene/render/RenderQueue.h"
#include "glrender/device/IRenderDevice.h"
#include "glrender/device/VertexArray.h"
#include "glrender/texture/TexMapGroup.h"
#include "kernel/runtime/Log.h"
#include "vfs/KernelFiles.h"
#include "vfs/ResLoader.h"

namespace vexel::engine {

namespace {

// Set once a read has been attempted, whether or not it succeeded; only resetActionConfig clears
// it.
bool g_configRead = false;

// An action whose time is at most this long takes its animation's duration.
constexpr float kUnsetActionTime = 0.00001f;

// Copies a locked device stream of vec3 elements into out (as many as both
// hold). False when the stream cannot be locked.
bool readBackStream(glrender::IVertexArray* stream, std::vector<math::vec3>& out) {
    if (stream == nullptr || stream->GetStride() != static_cast<int32_t>(sizeof(math::vec3))) return false;
    const void* data = stream->Lock(glrender::LOCK_READONLY);
    if (data == nullptr) return false;
    const size_t n = std::min(out.size(), static_cast<size_t>(std::max(stream->GetVertexCount(), 0)));
    std::memcpy(out.data(), data, n * sizeof(math::vec3));
    stream->Unlock();
    return true;
}

}  // namespace

Nkeyframe::Nkeyframe() = default;

// action_ and cycle_ point at records found through core_, so they are cleared before the
// reference to the core is dropped.
Nkeyframe::~Nkeyframe() {
    groups_.clear();
    snapshot_.clear();
    actionTable_.clear();
    action_ = cycle_ = nullptr;
    core_ = nullptr;
}

// ---- action configuration ----

bool Nkeyframe::loadActionConfig(const char* path) {
    const char* source = path != nullptr ? path : kKeyframeActionConfigPath;
    std::string text;
    if (!readTreeFile(source, text)) {
        kernel::logError("[Nkeyframe::loadActionConfig]: can't read %s.\r\n", source);
        return false;
    }
    return parseKeyframeActionConfig(text.data(), text.size(), source, keyframeActionTables());
}

// The flag is raised before reading, so a missing file is logged once and not again for each node
// that loads.
void Nkeyframe::ensureActionConfig() {
    if (g_configRead) return;
    g_configRead = true;
    loadActionConfig(nullptr);
}

// Empties the shared tables and lets the next ensureActionConfig read again. A node that has
// already copied its table in findAction keeps that copy.
void Nkeyframe::resetActionConfig() {
    g_configRead = false;
    keyframeActionTables() = KeyframeActionTables();
}

// ---- loading and set-up ----

bool Nkeyframe::load(kernel::l3Object* view, const char*) {
    ensureActionConfig();
    if (initialised_) return true;
    if (!core_) {
        if (file_.empty()) {
            kernel::logError("[Nkeyframe::load]: _sFilePath is NULL,Please invoke loadAttribute first.\r\n");
            return false;
        }
        // The cast leaves core_ null when the resource is of another kind, which is then handled
        // like a failed load.
        core_ = dynamic_cast<CoreDrawableKeyframe*>(
            kernel::l3Kernel_LoadResource("CoreDrawableKeyframe", file_.c_str(), true, 0, false));
        if (!core_) {
            kernel::logInfo("[Nkeyframe::loadEx]Load resource failed. %s", file_.c_str());
            return false;
        }
    }
    if (!core_->ensureLoaded() || core_->isLoadFailed()) return false;
    setUp(view);
    return true;
}

// Needs a loaded core. The first key decides how many groups the node has.
void Nkeyframe::setUp(kernel::l3Object* view) {
    drawable_.bindSkin(core_.get(), view);
    groups_.clear();
    const int32_t count = static_cast<int32_t>(core_->keys.empty() ? 0 : core_->keys[0].size());
    for (int32_t g = 0; g < count; ++g) {
        // Each node owns its groups because animate writes the blended vertices into them; the
        // keys in the core stay untouched and can serve other nodes.
        auto data = std::make_unique<RenderDatas>();
        data->owner = this;
        core_->copyKeyGroupTo(g, *data);
        groups_.push_back(std::move(data));
    }
    // Must be set before the calls below: until then setCycleName only stores the name and does
    // not look it up.
    initialised_ = true;
    if (cycleName_.empty()) {
        playCycleList();
    } else {
        // Applies a name set before the drawable was there.
        const std::string name = cycleName_;
        setCycleName(name);
    }
    invalidateBound(true);
}

// The box comes from the core and is the same for each pose. A size of 2 by 4 by 2 gives half
// extents of 1, 2 and 1 around the centre.
void Nkeyframe::computeBound() {
    if (!coreReady()) {
        Node::computeBound();
        return;
    }
    bound_.centre = core_->centre;
    bound_.halfExtent = core_->size.scaled3(0.5f);
    invalidateBound(false);
}

// ---- animations ----

void Nkeyframe::setActionName(const std::string& name) {
    if (!initialised_) {
        actionName_ = name;
        return;
    }
    const AnimationInfo* found = core_->findAnimation(name);
    if (found == nullptr) {
        kernel::logError("[Nkeyframe::setActionName]: Can't find the action <%s>.\r\n", name.c_str());
        return;
    }
    actionName_ = name;
    action_ = found;
    elapsed_ = 0.0f;
    actionActive_ = true;
    startCrossFade();
}

void Nkeyframe::setCycleName(const std::string& name) {
    if (!initialised_) {
        cycleName_ = name;
        return;
    }
    const AnimationInfo* found = core_->findAnimation(name);
    if (found == nullptr) {
        kernel::logError("[Nkeyframe::setCycleName]: Can't find the action <%s>.\r\n", name.c_str());
        return;
    }
    // Unlike an action, a cycle that is asked for again does not restart, so callers may repeat
    // the request freely.
    if (found == cycle_) return;
    cycleName_ = name;
    cycle_ = found;
    // While an action runs, the clock belongs to it; resetting it here would throw the action back
    // to its start.
    if (!actionActive_) elapsed_ = 0.0f;
    startCrossFade();
}

// Called at each switch of animation, after the new one is chosen and before animate writes its
// first pose. If a fade is already running, the snapshot takes the half-blended pose, so the new
// fade starts from what is visible and not from a clean key.
void Nkeyframe::startCrossFade() {
    if (snapshot_.size() != groups_.size()) snapshot_.resize(groups_.size());
    for (size_t g = 0; g < groups_.size(); ++g) {
        snapshot_[g].positions.resize(groups_[g]->positions.size());
        snapshot_[g].normals.resize(groups_[g]->normals.size());
    }
    // A node never animated has no pose on screen to fade from.
    if (!animated_) return;
    for (size_t g = 0; g < groups_.size(); ++g) {
        RenderDatas& data = *groups_[g];
        Pose& pose = snapshot_[g];
        // What is on screen is what the device streams hold; a group not yet
        // drawn (or whose streams went with the device) shows its arrays.
        if (!readBackStream(data.positionStream, pose.positions)) pose.positions = data.positions;
        if (!readBackStream(data.normalStream, pose.normals)) pose.normals = data.normals;
    }
    // Reached only with a snapshot taken, so a running fade has a pose to blend from.
    fadeTime_ = kFadeSeconds;
}

// Computes the pose for the present elapsed_, then adds the pending time for the next one. True
// means that the groups hold a new pose.
bool Nkeyframe::animate() {
    // Several views may cull the node in one frame. The stamp from updateChildren lets only the
    // first of them move the animation.
    if (stamp_ == lastStamp_) return false;
    lastStamp_ = stamp_;
    if (!initialised_) return false;
    const AnimationInfo* animation = playing();
    if (animation == nullptr || animation->keyCount == 0) return false;

    // The key pair around the elapsed time; past the last key the first key
    // shows. The loader checked the keys against the key list.
    const uint32_t first = animation->firstKey;
    // These starting values are also the fallback: if the loop finds no interval, both ends are
    // the first key and any weight gives that key. An animation with one key always takes this
    // path.
    uint32_t lower = first;
    uint32_t upper = first;
    float w = 1.0f;
    float sum = 0.0f;
    for (uint32_t k = 0; k + 1 < animation->keyCount; ++k) {
        const float interval = core_->getKeyInterval(first + k);
        sum += interval;
        // With intervals of 0.5 and 0.5 and elapsed_ at 0.6, the second step brings sum to 1.0, so
        // the pair is keys 1 and 2 and w is (0.5 + 0.6 - 1.0) / 0.5 = 0.2. For a clock that is not
        // negative, an interval of zero cannot get here, since it leaves sum unchanged, so the
        // division holds.
        if (sum > elapsed_) {
            lower = first + k;
            upper = std::min(first + k + 1, first + animation->keyCount - 1);
            w = (interval + (elapsed_ - sum)) / interval;
            break;
        }
    }
    const auto* lowerKey = core_->getKey(lower);
    const auto* upperKey = core_->getKey(upper);
    if (lowerKey == nullptr || upperKey == nullptr) return false;

    const bool fading = fadeTime_ > 0.0f;
    float e = 0.0f;
    if (fading) {
        // The time left before this frame sets the weight, so the first faded frame has e = 1 and
        // shows the snapshot exactly. With a quarter of the fade left e is 0.25, and at zero or
        // below the fade is over.
        const float f = fadeTime_;
        fadeTime_ = f - pendingTime_;
        e = 1.0f - (kFadeSeconds - f) / kFadeSeconds;
    }
    // The node's groups and the two keys may differ in group count; the smallest is used so that
    // each index is valid in all three.
    const size_t groupCount = std::min({groups_.size(), lowerKey->size(), upperKey->size()});
    for (size_t g = 0; g < groupCount; ++g) {
        RenderDatas& data = *groups_[g];
        const RenderDatas& a = *(*lowerKey)[g];
        const RenderDatas& b = *(*upperKey)[g];
        const size_t n = std::min(a.positions.size(), b.positions.size());
        if (data.positions.size() != n) data.positions.resize(n);
        math::vec3* out = data.positions.data();
        const math::vec3* pa = a.positions.data();
        const math::vec3* pb = b.positions.data();
        for (size_t i = 0; i < n; ++i)
            for (int c = 0; c < 3; ++c) out[i].m[c] = pa[i].m[c] + w * (pb[i].m[c] - pa[i].m[c]);
        data.markVerticesChanged();
        if (!fading || g >= snapshot_.size()) continue;

        const Pose& pose = snapshot_[g];
        const size_t np = std::min(n, pose.positions.size());
        const math::vec3* sp = pose.positions.data();
        // Runs on the already interpolated position. If the keys gave 12, the snapshot holds 4 and
        // e is 0.75, the result is 12 + (4 - 12) * 0.75 = 6.
        for (size_t i = 0; i < np; ++i)
            for (int c = 0; c < 3; ++c) out[i].m[c] += (sp[i].m[c] - out[i].m[c]) * e;
        // Normals change only during a fade: between the keys first, then
        // towards the snapshot.
        const size_t nn = std::min(a.normals.size(), b.normals.size());
        if (nn == 0) continue;
        if (data.normals.size() != nn) data.normals.resize(nn);
        math::vec3* normals = data.normals.data();
        const math::vec3* na = a.normals.data();
        const math::vec3* nb = b.normals.data();
        for (size_t i = 0; i < nn; ++i)
            for (int c = 0; c < 3; ++c) normals[i].m[c] = na[i].m[c] + w * (nb[i].m[c] - na[i].m[c]);
        // Vertices beyond the end of the snapshot have nothing to fade from and keep the value
        // between the keys.
        const size_t ns = std::min(nn, pose.normals.size());
        const math::vec3* sn = pose.normals.data();
        for (size_t i = 0; i < ns; ++i)
            for (int c = 0; c < 3; ++c) normals[i].m[c] += (sn[i].m[c] - normals[i].m[c]) * e;
        data.normalsChanged = true;
    }

    animated_ = true;
    elapsed_ += pendingTime_;
    // The clock goes back to exactly zero and the overshoot is dropped: with a duration of 1.0,
    // 0.95 plus 0.1 restarts at 0 and not at 0.05. A cycle loops this way, while an action ends
    // here and fades out.
    if (elapsed_ > animation->duration) {
        elapsed_ = 0.0f;
        if (actionActive_) {
            actionActive_ = false;
            startCrossFade();
        }
    }
    // Cleared only after a pose was made, so time gathered while the node was not culled is added
    // in one step at the next pose.
    pendingTime_ = 0.0f;
    return true;
}

// ---- frame ----

void Nkeyframe::updateChildren(uint32_t milliseconds, float seconds) {
    ICharacter::update(seconds);
    stamp_ = milliseconds;
    pendingTime_ += seconds * updateSpeed_;
    if (core_) core_->ensureLoaded();
    Node::updateChildren(milliseconds, seconds);
}

// The pose, texture flow and skins are brought up to date before submission, and also when there
// is no queue to submit to.
void Nkeyframe::cullChildren(kernel::l3Object* view, RenderQueue* queue) {
    animate();
    if (!initialised_) return;
    if (useTexture1Flow_) flowTexture1();
    if (skinsDirty_) {
        skinsDirty_ = false;
        applySkins(view);
    }
    if (queue == nullptr) return;
    auto* device = dynamic_cast<glrender::IRenderDevice*>(view);
    const auto& parts = drawable_.getParts();
    for (size_t g = 0; g < groups_.size(); ++g) {
        // Groups and drawable parts are matched by index. A group without a part is still
        // submitted, with a null skin.
        Skin* skin = g < parts.size() ? parts[g].get() : nullptr;
        queue->submit(device, 1, groups_[g].get(), worldMatrix_, queue->getProjection(), this, skin, 1);
    }
}

// Only stores the text, because resolving skins needs the core and a view; the next cull after
// set-up applies it.
void Nkeyframe::setSkins(const std::string& text) {
    skins_ = text;
    skinsDirty_ = true;
}

// Reads pairs of group and skin index: "(0,2)(1,0)" gives group 0 skin 2 and group 1 skin 0. Pairs
// are applied in text order. A group out of range, or a skin the core cannot supply, leaves the
// part as it was.
void Nkeyframe::applySkins(kernel::l3Object* view) {
    const int32_t groupCount = static_cast<int32_t>(groups_.size());
    for (size_t open = skins_.find('('); open != std::string::npos; open = skins_.find('(', open + 1)) {
        int group = 0;
        int index = 0;
        // A pair that does not read as two integers is skipped.
        if (std::sscanf(skins_.c_str() + open, "(%d,%d)", &group, &index) != 2) continue;
        if (group < 0 || group >= groupCount) continue;
        if (Skin* skin = core_->getSkin(view, group, index)) drawable_.setPart(group, skin);
    }
}

void Nkeyframe::flowTexture1() {
    if (!initialised_) return;
    // Degrees to radians. A speed of 0.01 at 30 degrees moves u by about 0.0087 and v by 0.005 on
    // each call.
    const float a = texture1FlowAngle_ * 3.14159f / 180.0f;
    const float du = std::cos(a) * texture1FlowSpeed_;
    const float dv = std::sin(a) * texture1FlowSpeed_;
    for (const auto& part : drawable_.getParts()) {
        if (!part || part->getTexMapGroupCount() < 1) continue;
        glrender::TexMapGroup* maps = part->getTexMapGroup(0);
        if (maps == nullptr) continue;
        // The second layer is the one meant to flow; a group with a single layer moves that one
        // instead.
        glrender::ITexMap* map = maps->GetLayerCount() > 1 ? maps->GetLayer(1) : nullptr;
        if (map == nullptr && maps->GetLayerCount() > 0) map = maps->GetLayer(0);
        if (map == nullptr) continue;
        // The texture matrix takes points as row vectors: the u and v
        // offsets are its elements 12 and 13.
        map->hasTransform = 1;
        map->textureMatrix[12] += du;
        map->textureMatrix[13] += dv;
    }
}

// ---- export ----

std::string Nkeyframe::pgsExportPath(const std::string& file) {
    const size_t slash = file.find_last_of("/\\");
    const std::string folder = slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
    if (name.empty()) return std::string();
    return folder + "newfile/" + name;
}

bool Nkeyframe::writePgsExport(const std::string& file, CoreDrawableKeyframe& core) {
    const std::string target = pgsExportPath(file);
    if (target.empty()) {
        kernel::logError("[Nkeyframe::writeToPGSFile] no file name in <%s>.\r\n", file.c_str());
        return false;
    }
    // The folder may be missing; an existing one is fine.
    kernel::l3Kernel_CreateDirectory(target.substr(0, target.find_last_of('/')).c_str());
    kernel::l3File* out = kernel::l3Kernel_OpenFile(target.c_str(), 2);
    if (out == nullptr) {
        kernel::logError("[Nkeyframe::writeToPGSFile] can't open %s.\r\n", target.c_str());
        return false;
    }
    const bool written = core.writeOptimised(out);
    // Closed before the result is returned, so a failed write does not leave the file open.
    kernel::l3Kernel_CloseFile(out);
    return written;
}

void Nkeyframe::writeToPGSFile() {
    if (!coreReady() || drawable_.getCore() == nullptr) {
        if (file_.empty()) kernel::logInfo("[Nkeyframe::writeToPGSFile] Nkeyframe输出出错，文件名为空 \n");
        return;
    }
    // A core that is already optimised has nothing to gain from another export.
    if (core_->isOptimised()) return;
    writePgsExport(file_, *core_);
}

// Brings the node up to date outside the normal cull. False can also mean that the pose for this
// stamp was already made.
bool Nkeyframe::refreshFrame(kernel::l3Object* view) {
    if (!initialised_ && !load(view, getLoadPath())) return false;
    return animate();
}

// ---- ICharacter ----

ICharacter::ActionHandle Nkeyframe::findAction(int32_t id) {
    if (!actionTableLoaded_) {
        // The configuration may not have been read yet when the first
        // request comes before the first load.
        ensureActionConfig();
        actionTable_ = keyframeActionTables().forModel(file_);
        actionTableLoaded_ = true;
    }
    if (id < 0) return nullptr;
    auto it = actionTable_.find(id);
    if (it == actionTable_.end()) {
        const ActionTable& defaults = keyframeActionTables().defaults;
        auto fallback = defaults.find(id);
        if (fallback == defaults.end()) {
            kernel::logError("Can't find <%s> action = %d.\r\n", file_.c_str(), id);
            return nullptr;
        }
        // The default is copied in before use, because its time may be filled in below from this
        // model's animation and must not reach the shared table.
        it = actionTable_.emplace(id, fallback->second).first;
    }
    Action& action = it->second;
    // Only possible once the core is there; before that the action goes out with its unset time,
    // and a later request fills it in. An action naming an animation that the model lacks is
    // removed and reported as null.
    if (action.time <= kUnsetActionTime && coreReady()) {
        const AnimationInfo* animation = core_->findAnimation(action.animation);
        if (animation == nullptr) {
            actionTable_.erase(it);
            return nullptr;
        }
        action.time = animation->duration;
    }
    return &action;
}

// The handle must come from findAction, as it is cast back without a check. The float arguments
// are ignored, since startCrossFade uses one fixed fade length; a null handle does nothing and
// still returns true.
bool Nkeyframe::imDoCycle(ActionHandle handle, float, float) {
    if (handle != nullptr) setCycleName(static_cast<Action*>(handle)->animation);
    return true;
}

// Cycles are not cleared: the current one stays until setCycleName puts another in its place.
bool Nkeyframe::imClearCycle(ActionHandle, float) { return true; }
bool Nkeyframe::imClearAllCycle(float) { return true; }

bool Nkeyframe::imDoAction(ActionHandle handle, float, float, bool) {
    if (handle != nullptr) setActionName(static_cast<Action*>(handle)->animation);
    return true;
}

// Only one action can be active, so the handle is not looked at.
bool Nkeyframe::imRemoveAction(ActionHandle) {
    removeAllAction();
    return true;
}

// Ends the action early in the way animate does at its natural end: the clock restarts for the
// cycle and a fade hides the jump. With no action active the cycle is left undisturbed.
bool Nkeyframe::imRemoveAllAction() {
    if (actionActive_) {
        actionActive_ = false;
        elapsed_ = 0.0f;
        startCrossFade();
    }
    return true;
}

// ---- script interfaces ----

Nkeyframe::Nkeyframe_ScriptInterface::Nkeyframe_ScriptInterface()
    : ClassScriptInterface(Node::Node_ScriptInterface::instance()) {
    using Text = kernel::PersistentAttribAccessor<Nkeyframe, const std::string&>;
    using Float = kernel::PersistentAttribAccessor<Nkeyframe, float>;
    addAttribute(new Text("file", &Nkeyframe::setFile, &Nkeyframe::getFile, std::string()));
    ICharacter::addListAttributes(*this);
    // This setter and the one for "cyclename" accept names before the model is loaded, so reading
    // a scene does not need the resource at hand.
    addAttribute(new Text("actionname", &Nkeyframe::setActionName, &Nkeyframe::getActionName, std::string()));
    addAttribute(new Text("cyclename", &Nkeyframe::setCycleName, &Nkeyframe::getCycleName, std::string()));
    ICharacter::addRandomTimeAttributes(*this);
    addAttribute(new Text("Skins", &Nkeyframe::setSkins, &Nkeyframe::getSkins, std::string()));
    addAttribute(new kernel::PersistentAttribAccessor<Nkeyframe, int32_t>(
        "UseTexture1Flow", &Nkeyframe::setUseTexture1Flow, &Nkeyframe::getUseTexture1Flow, 0));
    // The declared default is not a new node's value: written always, so
    // a saved scene comes back with the speed it had.
    addAttribute(new AlwaysSavedAttribAccessor<Nkeyframe, float>("Texture1FlowSpeed", &Nkeyframe::setTexture1FlowSpeed,
                                                                 &Nkeyframe::getTexture1FlowSpeed, kDeclaredFlowSpeed));
    addAttribute(
        new Float("Texture1FlowAngle", &Nkeyframe::setTexture1FlowAngle, &Nkeyframe::getTexture1FlowAngle, 0.0f));
}

Nkeyframe::Nkeyframe_ScriptInterface* Nkeyframe::Nkeyframe_ScriptInterface::instance() {
    static Nkeyframe_ScriptInterface instance;
    return &instance;
}

CharacterKey::CharacterKey_ScriptInterface* CharacterKey::CharacterKey_ScriptInterface::instance() {
    static CharacterKey_ScriptInterface instance;
    return &instance;
}

namespace {

// Gives null when the object is of another class or the reference is empty, so scripts can use it
// as a type test.
Nkeyframe* autorefToNkeyframe(const kernel::ObjectRef& object) { return dynamic_cast<Nkeyframe*>(object.get()); }
bool luaIsDoingAction(Nkeyframe& node) { return node.isDoingAction(); }

}  // namespace

// Skips a state it registered last. ICharacter is registered first because luabind has to know a
// base before a class that names it.
void Nkeyframe::registerLua(lua_State* L) {
    static lua_State* registeredInto = nullptr;
    if (L == nullptr || L == registeredInto) return;
    registeredInto = L;
    ICharacter::registerLua(L);
    luabind::module(L)[(luabind::class_<Nkeyframe, luabind::bases<Node, ICharacter>>("VXNkeyframe")
                            .def("IsDoingAction", &luaIsDoingAction),
                        luabind::def("AutorefObject2Nkeyframe", &autorefToNkeyframe))];
}

}  // namespace vexel::engine
