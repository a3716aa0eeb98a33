/*
 * Ties one animated skeletal model to the scene graph, together with its meshes, skins, tints,
 * bone attachments and script access. create builds model_ from a core; until that succeeds model_
 * is null and much of the rest returns early. Meshes and animations may still be loading when
 * asked for, so requests wait in pending containers that load later drains. updateChildren
 * advances the mixer, applies queued attachments and refreshes their bone matrices; cullChildren
 * then uses those matrices, picks the detail level and hands drawing to renderer_. Animation
 * waiters hear of cancelled requests through event 3.
 */
#include "engine/animation/Character.h"

#include <tinyxml.h>

#include <algorithm>
#include <cmath>

#include "engine/animation/CharacterRender.h"
#include "engine/animation/CoreCharacter.h"
#include "engine/scene/cameras/Camera.h"
#include "engine/scene/config/Config.h"
#include "engine/scene/files/SceneIO.h"
#include "engine/scene/render/RenderQueue.h"
#include "engine/scene/skins/Skin.h"
#include "engine/scene/skins/Skin2.h"
#include "glrender/device/DeviceCaps.h"
#include "glrender/device/IRenderDevice.h"
#include "kernel/runtime/Log.h"
#include "kernel/server/KernelApi.h"
#include "library/pyxcore/skel/SkCoreLibrary.h"
#include "library/pyxcore/skel/SkCoreSkeleton.h"
#include "library/pyxcore/skel/SkMixer.h"
#include "library/pyxcore/skel/SkModel.h"
#include "library/pyxcore/skel/SkModelSkeleton.h"

namespace vexel::engine {

namespace {


// "LoadingFPS" of the engine configuration, 0 (no limit) to 20.
int32_t loadingFps() {
    int32_t fps = 0;
    Config::getInstance().getInt("LoadingFPS", &fps);
    return std::clamp(fps, 0, 20);
}

// The handle is cast without a runtime check, so callers must pass null or a pointer that really
// is an Action.
Action* asAction(ICharacter::ActionHandle handle) { return static_cast<Action*>(handle); }

}  // namespace

// Shared by all characters. Multiplied by autoCullDistance_ it gives the distance up to which a
// model keeps full detail: with a cull distance of 40 that is 20.
float Character::modelDetailFactor = 0.5f;
// Multiplied by autoCullDistance_ it gives the distance beyond which animation advances in coarse
// steps: with a cull distance of 40 that is 90.
float Character::animationDetailFactor = 2.25f;

float Character::getLodDistanceFactor() { return modelDetailFactor; }
void Character::setLodDistanceFactor(float factor) { modelDetailFactor = factor; }

Character::Character() {
    int32_t opti = 0;
    Config::getInstance().getInt("OptiCharMesh", &opti);
    optimisedMeshes_ = opti != 0;
}

Character::~Character() {
    // The model's mixer may still deliver completion callbacks to this
    // character while it goes: drop it while the character is whole.
    model_.reset();
    renderer_.reset();
}

// ---------------------------------------------------------------- creation

void Character::dropInstance() {
    // With core_ and model_ cleared before the events below go out, a receiver that asks for a new
    // animation from its handler is refused by the model check in imDoCycle and imDoAction.
    core_ = nullptr;
    model_.reset();
    boundBones_.clear();
    if (renderer_) renderer_->reset();
    attachedMeshes_.clear();
    pendingMeshes_.clear();
    runningCycles_.clear();
    runningActions_.clear();
    // What waited for the old model's animations will not start: its
    // waiters hear it was dropped.
    std::map<Action*, PendingCycle> cycles;
    // The tables are emptied by swapping before an event is fired, so a receiver that touches them
    // cannot disturb the loops below.
    cycles.swap(pendingCycles_);
    std::map<Action*, PendingAction> actions;
    actions.swap(pendingActions_);
    // The length comes from the record itself because core_ is already null here, which is also
    // what actionDuration would fall back to.
    for (const auto& [record, request] : cycles) fireActionEvent(3, record->id, 0.0f, record->time);
    for (const auto& [record, request] : actions) fireActionEvent(3, record->id, 0.0f, record->time);
    // Attachments are kept by bone name: they are resolved again against
    // the next model's skeleton, whose bone ids may differ. Requests made
    // since stay later, so they still win.
    std::vector<AttachRequest> kept;
    for (auto& [bone, attachment] : attachments_)
        for (auto& [key, node] : attachment.nodes) kept.push_back({bone, key, node});
    attachRequests_.insert(attachRequests_.begin(), kept.begin(), kept.end());
    attachments_.clear();
}

// The caller takes ownership; create stores the result in renderer_. It runs after core_ is set
// but before model_ exists, so a renderer's constructor must not reach for the model.
CharacterRender* Character::createRenderer() { return new CharacterRenderCommon(this); }

// Replaces whatever the character showed before. A null core leaves the old instance untouched,
// while a core without a skeleton fails after the old one is gone: core_ and renderer_ are then
// set but model_ stays null, so load and the animation calls return false.
bool Character::create(CoreCharacter* core) {
    if (core == nullptr) {
        kernel::logInfo("l3Error[Character::create]: Invalid params.\r\n");
        return false;
    }
    dropInstance();
    core_ = core;
    renderer_.reset(createRenderer());
    SkCoreLibrary* coreModel = core->getCoreModel();
    // The model's skeleton is built over the core's: without one (still
    // loading, or a file that held none) there is nothing to instantiate.
    if (coreModel == nullptr || coreModel->coreSkeleton() == nullptr) return false;
    model_ = std::make_unique<SkModel>(coreModel);
    const SkModelSkeleton* skeleton = model_->skeleton();
    for (int32_t id = 0; id < skeleton->boneCount(); ++id) {
        const std::string& name = skeleton->bone(id)->coreBone()->getName();
        // Bones whose name starts with the digit 0 do not count towards the bounding box: "0_root"
        // is left out, "spine" and a nameless bone are counted.
        if (name.empty() || name[0] != '0') boundBones_.push_back(id);
    }
    // The animation callback finds the event receiver through the user data.
    model_->setUserData(static_cast<SkActionEventReceiver*>(static_cast<ICharacter*>(this)));
    // The model owns the mixer. getMixer relies on its being a SkMixerPose, so another mixer type
    // installed here would break the cast there.
    model_->setMixerObject(std::make_unique<SkMixerPose>(model_.get()));
    model_->selectMaterialSet(0);
    // Slots are recreated from the core's slot list, so skins set before create are lost and have
    // to be set again.
    skinSlots_.assign(core->getSkinSlots().size(), SkinSlot{});
    for (SkinSlot& slot : skinSlots_) slot.state = -1;
    return true;
}

void Character::resizeSkinSlots(size_t count) { skinSlots_.resize(count); }

// Null until create has succeeded. Once model_ is set the mixer is set too, which is why code that
// has checked model_ uses the result without another test.
SkMixerPose* Character::getMixer() const {
    return model_ ? static_cast<SkMixerPose*>(model_->mixerObject()) : nullptr;
}

// Loading an action can add animations to the core after the mixer was made. Call this after
// loadAction and before the id reaches the mixer, so that the slot table covers that id. The table
// only grows, and new entries start as null.
void Character::growMixerSlots() {
    SkMixerPose* mixer = getMixer();
    SkCoreLibrary* coreModel = core_ != nullptr ? core_->getCoreModel() : nullptr;
    if (mixer == nullptr || coreModel == nullptr) return;
    std::vector<SkAnimation*>& slots = mixer->animationSlots();
    const auto count = static_cast<size_t>(coreModel->coreAnimationCount());
    if (slots.size() < count) slots.resize(count, nullptr);
}

// Prefers the core's answer; without a core it uses the record's own time, or 0 for a null record.
float Character::actionDuration(Action* action) {
    return core_ != nullptr ? core_->getActionDuration(action) : (action != nullptr ? action->time : 0.0f);
}

// ---------------------------------------------------------------- update

void Character::updateChildren(uint32_t milliseconds, float seconds) {
    // The frame time is kept unscaled and even without a model, because passDrawGate compares the
    // real frame length with the loading limit. Only the animation uses updateSpeed_.
    lastFrameTime_ = seconds;
    lastUpdateTime_ = milliseconds;
    float scaled = seconds * updateSpeed_;
    if (!model_) return;
    // Far away the animation advances in coarser steps of gathered time.
    bool animate = true;
    // cameraDistance_ was set by the last main view cull, so this decision follows the camera one
    // pass late. A cull distance of 0 turns the coarse stepping off.
    if (autoCullDistance_ > 0.0f && cameraDistance_ > autoCullDistance_ * animationDetailFactor) {
        farAnimationTime_ += scaled;
        animate = farAnimationTime_ >= kFarAnimationStep;
        // The step covers the whole gathered time, so a distant model moves less smoothly but not
        // more slowly.
        if (animate) scaled = farAnimationTime_;
    }
    if (animate) {
        farAnimationTime_ = 0.0f;
        ICharacter::update(scaled);
        model_->update(scaled);
    }
    // Applied after the pose has advanced and before the loop below, so a node attached now gets
    // its bone matrix in this same update, ahead of the next cull.
    applyAttachRequests();
    SkModelSkeleton* skeleton = model_->skeleton();
    for (auto& [bone, attachment] : attachments_) {
        const SkSkelBone* b = skeleton->bone(attachment.boneId);
        boneMatrix(b->absoluteRotation(), b->absoluteTranslation(), attachment.boneMatrix);
        // A copy: an attached node's update may ask for attachments, which
        // only queue, but may also drop the last reference elsewhere.
        for (auto& [key, node] : attachment.nodes) {
            utils::AutoRef<Node> held = node;
            if (held) held->updateChildren(milliseconds, scaled);
        }
    }
    invalidateBound(true);
}

// Converts a bone's pose from skeleton axes to scene axes: x stays, skeleton z becomes the second
// axis and minus skeleton y the third. A translation (1, 2, 3) ends up as (1, 3, -2) in m[12] to
// m[14], and the identity quaternion gives the identity matrix. computeBound swaps axes the same
// way, so the two must change together.
void Character::boneMatrix(const SkQuat& q, const SkVec3& t, mat44& out) {
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    float* m = out.m;
    m[0] = 1.0f - 2.0f * (y * y + z * z);
    m[1] = 2.0f * x * z + 2.0f * y * w;
    m[2] = 2.0f * z * w - 2.0f * x * y;
    m[3] = 0.0f;
    m[4] = 2.0f * x * z - 2.0f * y * w;
    m[5] = 1.0f - 2.0f * (x * x + y * y);
    m[6] = -2.0f * y * z - 2.0f * x * w;
    m[7] = 0.0f;
    m[8] = -2.0f * x * y - 2.0f * z * w;
    m[9] = 2.0f * x * w - 2.0f * y * z;
    m[10] = 1.0f - 2.0f * (x * x + z * z);
    m[11] = 0.0f;
    m[12] = t.x;
    m[13] = t.z;
    m[14] = -t.y;
    m[15] = 1.0f;
}

// Only queues the request; updateChildren carries it out, which keeps attachments_ stable while it
// is being walked. A null node means detach, and a null key counts as the empty key. The result is
// true even if the bone turns out not to exist.
bool Character::attachToBone(const char* bone, Node* node, const char* key) {
    const std::string boneName = bone != nullptr ? bone : "";
    const std::string keyText = key != nullptr ? key : "";
    for (AttachRequest& request : attachRequests_) {
        if (request.bone == boneName && request.key == keyText) {
            // A later request for the same bone and key replaces the waiting one, so a detach
            // followed by an attach before the next update becomes a plain replacement.
            request.node.reset(node);
            return true;
        }
    }
    attachRequests_.push_back({boneName, keyText, utils::AutoRef<Node>(node)});
    return true;
}

// Needs model_, which updateChildren has checked. Requests run in queue order, so a later one for
// the same bone and key wins over those that dropInstance put at the front.
void Character::applyAttachRequests() {
    if (attachRequests_.empty()) return;
    SkCoreSkeleton* skeleton = model_->skeleton()->coreSkeleton();
    std::vector<AttachRequest> requests;
    // The queue is swapped out first, so a request made while this loop runs goes into the fresh
    // list and waits for the next update.
    requests.swap(attachRequests_);
    for (AttachRequest& request : requests) {
        const int32_t boneId = skeleton != nullptr ? skeleton->coreBoneId(request.bone) : -1;
        // A request for a bone this skeleton lacks is dropped, not kept for a later model.
        if (boneId < 0) continue;
        if (request.node) {
            Attachment& attachment = attachments_[request.bone];
            attachment.boneId = boneId;
            attachment.nodes[request.key] = request.node;
            continue;
        }
        auto found = attachments_.find(request.bone);
        if (found == attachments_.end()) continue;
        found->second.nodes.erase(request.key);
        // An entry whose last node is gone is removed, so that update and cull do no matrix work
        // for a bone that carries nothing.
        if (found->second.nodes.empty()) attachments_.erase(found);
    }
}

// Visits nodes already attached, not those still waiting in attachRequests_. The callable must not
// change attachments_ directly, since the maps are walked in place.
template <class F>
void Character::forEachAttached(F&& f) {
    for (auto& [bone, attachment] : attachments_)
        for (auto& [key, node] : attachment.nodes)
            if (node) f(*node);
}

void Character::addRenderCallback(RenderCallback* callback) {
    Node::addRenderCallback(callback);
    forEachAttached([&](Node& node) { node.addRenderCallback(callback); });
}

void Character::removeRenderCallback(RenderCallback* callback) {
    Node::removeRenderCallback(callback);
    forEachAttached([&](Node& node) { node.removeRenderCallback(callback); });
}

void Character::clearRenderCallbacks() {
    Node::clearRenderCallbacks();
    forEachAttached([&](Node& node) { node.clearRenderCallbacks(); });
}

void Character::removeRenderCallbackByName(const char* name) {
    Node::removeRenderCallbackByName(name);
    forEachAttached([&](Node& node) { node.removeRenderCallbackByName(name); });
}

void Character::updateNodeColor() {
    Node::updateNodeColor();
    // Read after the base class has run, so that attached nodes receive the refreshed colour.
    const vec4 colour = effectiveColor_;
    forEachAttached([&](Node& node) { node.setNodeColor(colour); });
}

// ---------------------------------------------------------------- cull

bool Character::passDrawGate() {
    // Two or more meshes still waiting would show the character in parts, so it stays hidden; a
    // single missing mesh does not hold it back.
    if (pendingMeshes_.size() >= 2) return false;
    // A node that fades out before it was ever drawn is never drawn; it is
    // refused before it could take the pass's heavy place.
    if (fadeState_ == kFadingOut && firstDraw_) return false;
    int32_t changed = 0;
    for (const SkinSlot& slot : skinSlots_)
        if (slot.changed) ++changed;
    // One changed skin slot is let through freely. Two or more make the character heavy, and the
    // scene-wide counter admits at most kHeavyPerPass of those.
    if (changed > 1) {
        int32_t& heavy = sceneSettings().heavyCharacterCount;
        if (heavy >= kHeavyPerPass) return false;
        const int32_t fps = loadingFps();
        // With LoadingFPS at 10, a last frame longer than 0.1 s puts the heavy character off. The
        // counter is raised only after this test, so a refused character uses up no place.
        if (fps > 0 && lastFrameTime_ > 1.0f / static_cast<float>(fps)) return false;
        ++heavy;
    }
    return true;
}

void Character::cullChildren(kernel::l3Object* view, RenderQueue* queue) {
    // A refused character returns before any flag is cleared, so its changed binds and colours
    // wait for a pass that does draw it.
    if (!model_ || queue == nullptr || !passDrawGate()) return;
    // The nodes loaded here are only queued for attachment, so they join the character at the next
    // updateChildren and not in this pass.
    if (bindChanged_) rebuildBoneBinds(view);
    // Reflection, refraction and shadow passes draw with the level the main
    // view chose.
    if (queue->cullMask == 0) updateLevelOfDetail(queue);
    // Cleared only once the gate has passed, so a character refused so far still counts as never
    // drawn if it starts to fade out.
    firstDraw_ = false;
    cullAttachments(view, queue);
    // The order must match the indices of colorChanged_: 0 for hair, 1 for eyes, 2 for skin.
    static const int32_t kKinds[3] = {CharacterRender::kHairColor, CharacterRender::kEyeColor,
                                      CharacterRender::kSkinColor};
    for (int i = 0; i < 3; ++i) {
        if (!colorChanged_[i]) continue;
        colorChanged_[i] = false;
        if (renderer_) renderer_->colorChanged(kKinds[i]);
    }
    if (renderer_) renderer_->render(view, queue);
}

void Character::updateLevelOfDetail(RenderQueue* queue) {
    Camera* camera = queue->alternateCamera != nullptr ? queue->alternateCamera : queue->camera;
    if (camera == nullptr) return;
    const mat44& pose = camera->getMatrix();
    const float d = std::sqrt(pose.m[12] * pose.m[12] + pose.m[13] * pose.m[13] + pose.m[14] * pose.m[14]);
    getBound();  // brings the computed cull distance up to date
    cameraDistance_ = d;
    float limit = autoCullDistance_ * modelDetailFactor;
    // Keeps the division below away from zero when the cull distance or the detail factor is 0 or
    // tiny.
    if (limit < 0.01f) limit = 0.1f;
    // Full detail up to the limit, then a straight fall to 0 at three times the limit. With a
    // limit of 20, a distance of 30 gives 1 - 0.5 * 10 / 20 = 0.75, and 60 or more gives 0.
    const float level = d <= limit ? 1.0f : std::max(0.0f, 1.0f - 0.5f * (d - limit) / limit);
    setLodLevel(level);
}

void Character::cullAttachments(kernel::l3Object* view, RenderQueue* queue) {
    for (auto& [bone, attachment] : attachments_) {
        // Attached nodes are culled in their bone's space: the bone matrix is multiplied into the
        // queue's matrix, and both matrix and planes are put back from copies afterwards, so the
        // next bone and the caller see the queue unchanged.
        const mat44 saved = queue->cullMatrix;
        mat44::multiply44(queue->cullMatrix, saved, attachment.boneMatrix);
        Plane savedPlanes[6];
        const bool ownPlanes = (queue->cullFlags & 8) != 0;
        // The planes are carried over only when flag 8 is set in cullFlags; otherwise they are
        // neither changed nor restored.
        if (ownPlanes) {
            for (int i = 0; i < 6; ++i) {
                savedPlanes[i] = queue->planes[i];
                carryPlane(queue->planes[i], attachment.boneMatrix);
            }
        }
        for (auto& [key, node] : attachment.nodes) {
            // The extra reference keeps the node alive through its own cull, even if that call
            // releases it elsewhere.
            utils::AutoRef<Node> held = node;
            if (held) held->cull(view, queue);
        }
        queue->cullMatrix = saved;
        if (ownPlanes)
            for (int i = 0; i < 6; ++i) queue->planes[i] = savedPlanes[i];
    }
}

bool Character::setLodLevel(float level) {
    if (!model_) return false;
    // Written as a negated range test so that NaN is refused as well.
    if (!(level >= 0.0f && level <= 1.0f)) {
        kernel::logInfo("l3Error[Character::setLodLevel]: Lod level value must between [0.0f, 1.0f]\r\n");
        return false;
    }
    // Small changes are ignored so that a moving camera does not rebuild the model's detail on
    // each pass. From 1.0, a level of 0.85 changes nothing while 0.75 is applied. Both return
    // true, so success does not mean that lodLevel_ now equals the argument.
    if (std::fabs(lodLevel_ - level) > 0.2f) {
        lodLevel_ = level;
        model_->setDetailLevel(level);
        if (renderer_) renderer_->invalidate();
    }
    return true;
}

void Character::rebuildBoneBinds(kernel::l3Object* view) {
    // Detach requests for the old nodes go first. A new entry for the same bone overwrites its
    // detach request, because both use the empty key; bones no longer listed are cleared.
    for (auto& [bone, node] : bindNodes_) attachToBone(bone.c_str(), nullptr, nullptr);
    bindNodes_.clear();
    for (const std::string& entry : bindList_) {
        // An entry reads bone, colon, file. "hand:items/sword.abc" gives bone "hand", file
        // "items/sword.abc" and class "Nabc". The first colon splits, so the file part may hold
        // more of them, and the last dot starts the extension.
        const size_t colon = entry.find(':');
        const std::string file = colon == std::string::npos ? std::string() : entry.substr(colon + 1);
        const size_t dot = file.rfind('.');
        if (colon == std::string::npos || dot == std::string::npos) {
            kernel::logError("Invalid BoneBind %s\r\n", entry.c_str());
            // A bad entry is logged and skipped; the rest of the list is still loaded.
            continue;
        }
        const std::string bone = entry.substr(0, colon);
        std::string className = "N";
        className.append(file, dot + 1, std::string::npos);
        TiXmlElement element("node");
        element.SetAttribute("class", className.c_str());
        element.SetAttribute("file", file.c_str());
        utils::AutoRef<Node> node(SceneIO::getInstance().load(view, &element, desc_.c_str(), nullptr));
        if (!node) {
            kernel::logError("Invalid BoneBind %s, load failed.\r\n", entry.c_str());
            continue;
        }
        bindNodes_.emplace_back(bone, node);
        // Bind nodes share the empty key, so of two entries naming one bone the later one is
        // shown.
        attachToBone(bone.c_str(), node.get(), nullptr);
    }
    // Cleared even when entries failed, so a broken entry is not loaded again on each pass but
    // only after the list is set anew.
    bindChanged_ = false;
}

// ---------------------------------------------------------------- loading

// Events may queue or remove requests: the walk goes over a copy and looks
// each entry up again before using it. A record whose animation failed (an
// id other than -1) is dropped with the finished event its waiters listen
// for; one still loading stays.
template <class Request, class Start>
void Character::drainPending(std::map<Action*, Request>& table, Start&& start) {
    const std::map<Action*, Request> copy = table;
    for (const auto& [record, request] : copy) {
        auto found = table.find(record);
        if (found == table.end()) continue;
        // The result has three cases: 0 or more is a usable animation, -1 is still loading, and
        // anything lower has failed.
        const int32_t id = core_->loadAction(record);
        if (id == -1) continue;
        // Removed before the event or the start, so a receiver that queues the same record again
        // keeps its new request. The request passed on lives in the copy and stays valid.
        table.erase(found);
        if (id < 0) {
            fireActionEvent(3, record->id, 0.0f, actionDuration(record));
            continue;
        }
        growMixerSlots();
        start(record, id, request);
    }
}

bool Character::load(kernel::l3Object* view, const char*) {
    if (core_ == nullptr || !model_) return false;

    // The index moves on only when nothing was erased, because erasing shifts the next name into
    // the current place.
    for (size_t i = 0; i < pendingMeshes_.size();) {
        const int32_t id = core_->loadMesh(pendingMeshes_[i].c_str());
        if (id >= 0) {
            pendingMeshes_.erase(pendingMeshes_.begin() + static_cast<std::ptrdiff_t>(i));
            attachMeshById(view, id);
        } else {
            ++i;
        }
    }

    drainPending(pendingCycles_, [&](Action* record, int32_t id, const PendingCycle& request) {
        // A cycle is listed as running only if the mixer accepted it, so imClearAllCycle does not
        // try to fade one that never started.
        if (getMixer()->fadeCycle(id, request.weight, request.delay))
            runningCycles_[record->id] = {record, request.weight};
    });
    drainPending(pendingActions_, [&](Action* record, int32_t id, const PendingAction& request) {
        getMixer()->playAction(id, request.fadeIn, request.fadeOut, 1.0f, request.lock);
        runningActions_.emplace(record->id, record);
    });

    if (boneTextChanged_) {
        // The mixer exists because model_ was checked at the top. Text set before create therefore
        // waits in boneText_ until there is a pose to load it into.
        getMixer()->pose().load(boneText_);
        boneTextChanged_ = false;
    }
    return true;
}

void Character::computeBound() {
    // Loading is started from here on first use, so asking for the bound is enough to set a new
    // character going.
    if (!loaded_) loaded_ = load(kernel::l3Kernel_FindObject("$RenderDevice"), nullptr);
    if (!model_) {
        invalidateBound(false);
        return;
    }
    SkModelSkeleton* skeleton = model_->skeleton();
    // A model not animated yet stands in its rest pose: its bones are
    // placed once, so a view that sizes a new model finds its extent.
    if (!skeleton->stateComputed()) skeleton->computeState();
    bool any = false;
    SkVec3 lo, hi;
    // The box spans the positions of the counted bones, not the vertices of the meshes around
    // them.
    for (const int32_t id : boundBones_) {
        const SkVec3& t = skeleton->bone(id)->absoluteTranslation();
        if (!any) {
            lo = hi = t;
            any = true;
            continue;
        }
        // The else is sound because lo never exceeds hi: a value below lo cannot also be above hi.
        if (t.x < lo.x) lo.x = t.x; else if (t.x > hi.x) hi.x = t.x;
        if (t.y < lo.y) lo.y = t.y; else if (t.y > hi.y) hi.y = t.y;
        if (t.z < lo.z) lo.z = t.z; else if (t.z > hi.z) hi.z = t.z;
    }
    Box box;  // a skeleton without a counted bone has an empty box
    if (any) {
        // Same axis change as in boneMatrix. Negating y turns the third axis round, so its minimum
        // is the larger number.
        const vec3 minimum(lo.x, lo.z, -lo.y), maximum(hi.x, hi.z, -hi.y);
        for (int i = 0; i < 3; ++i) {
            box.centre.m[i] = (minimum.m[i] + maximum.m[i]) * 0.5f;
            box.halfExtent.m[i] = maximum.m[i] - box.centre.m[i];
        }
        // With y from 0 to 2 the third axis runs from 0 to -2: the centre is -1 and the half
        // extent comes out as -1, which this turns into 1.
        box.halfExtent.m[2] = std::fabs(box.halfExtent.m[2]);
    }
    bound_ = box;
    // ownBound_ keeps the skeleton's box alone, while bound_ may grow by the attachments below.
    ownBound_ = box;
    if (boundWithAttachments_) {
        for (auto& [bone, attachment] : attachments_) {
            bool first = true;
            Box local;
            // The boxes of the nodes on one bone are merged in bone space and transformed once.
            // The first box is copied rather than merged, so the empty start box does not pull the
            // result towards the origin.
            for (auto& [key, node] : attachment.nodes) {
                if (!node) continue;
                const Box b = node->getLocalBound();
                if (first) local = b; else local.merge(b);
                first = false;
            }
            if (!first) bound_.merge(local.transformed(attachment.boneMatrix));
        }
    }
    invalidateBound(false);
}

// ---------------------------------------------------------------- meshes

bool Character::attachMesh(kernel::l3Object* device, const char* name) {
    // True means attached or queued: a mesh still loading (-1) is remembered by name and joined by
    // load, while other negative results fail at once.
    if (core_ == nullptr || name == nullptr || *name == '\0') return false;
    const int32_t id = core_->loadMesh(name);
    if (id >= 0) return attachMeshById(device, id);
    if (id == -1) {
        pendingMeshes_.emplace_back(name);
        return true;
    }
    return false;
}

bool Character::attachMeshById(kernel::l3Object*, int32_t meshId) {
    if (!model_) return false;
    // Attached already: the model says yes again, but the renderer must not
    // hear of its submeshes twice.
    if (std::find(attachedMeshes_.begin(), attachedMeshes_.end(), meshId) != attachedMeshes_.end()) return true;
    if (!model_->addMeshInstance(meshId)) return false;
    // A mesh joins at full detail: give it the model's current level.
    if (lodLevel_ < 1.0f) model_->setDetailLevel(lodLevel_);
    attachedMeshes_.push_back(meshId);
    // Told last, when the model already holds the mesh and has it at the current detail level.
    if (renderer_) renderer_->meshAttached(meshId);
    return true;
}

bool Character::detachMesh(const char* name) {
    if (name == nullptr || *name == '\0' || core_ == nullptr) return false;
    // A mesh that is still waiting is simply forgotten, as neither model nor renderer has heard of
    // it. Otherwise loadMesh serves to turn the name into an id.
    auto pending = std::find(pendingMeshes_.begin(), pendingMeshes_.end(), name);
    if (pending != pendingMeshes_.end()) {
        pendingMeshes_.erase(pending);
        return true;
    }
    const int32_t id = core_->loadMesh(name);
    return id >= 0 && detachMeshById(id);
}

bool Character::detachMeshById(int32_t meshId) {
    if (!model_) return false;
    // The renderer hears first, while the model still holds the mesh's instance, the reverse of
    // the order in attachMeshById.
    if (renderer_) renderer_->meshDetached(meshId);
    if (!model_->removeMeshInstance(meshId)) return false;
    auto found = std::find(attachedMeshes_.begin(), attachedMeshes_.end(), meshId);
    if (found != attachedMeshes_.end()) attachedMeshes_.erase(found);
    return true;
}

// ---------------------------------------------------------------- skins

void Character::setSkinSlot(kernel::l3Object* device, const SkinDesc& desc, int32_t slotIndex) {
    if (slotIndex < 0 || static_cast<size_t>(slotIndex) >= skinSlots_.size()) {
        kernel::logInfo("[Character::setSkinSlot] slot %d outside 0..%d.\r\n", slotIndex,
                        static_cast<int32_t>(skinSlots_.size()) - 1);
        return;
    }
    SkinSlot& slot = skinSlots_[static_cast<size_t>(slotIndex)];
    // The slot is emptied before the new skin is looked at, so a description without names clears
    // it. The flag is what passDrawGate counts to spot a character with several new skins.
    slot.changed = true;
    slot.state = -1;
    slot.skin.reset();
    slot.skin2.reset();
    slot.texture0.reset();
    slot.texture1.reset();
    // Whether a slot is merged is known to the renderer, so before create the plain parameters are
    // used.
    const uint32_t param = optimisedMeshes_ && renderer_ && renderer_->isMergedSlot(slotIndex)
                               ? kMergedSlotTexLoadParam
                               : kSlotTexLoadParam;
    const char* baseDir = core_ != nullptr ? core_->getBaseDir() : nullptr;
    if (desc.kind == 2) {
        auto* renderDevice = dynamic_cast<glrender::IRenderDevice*>(device);
        // The load parameters stay in force until popped, so this branch must not return before
        // the matching pop, even without a render device.
        glrender::PushTexLoadParams(param, 0);
        if (renderDevice != nullptr) {
            auto fetch = [&](const std::string& name, utils::AutoRef<glrender::ITexture>& out) {
                if (name.empty()) return;
                // A texture the device already has is reused, and only a missing one is loaded. An
                // empty name leaves its texture unset.
                glrender::ITexture* texture = renderDevice->LookupTexture(name.c_str());
                if (texture == nullptr) texture = renderDevice->LoadTexture(name.c_str(), name.c_str(), 128, -1);
                out.reset(texture);
            };
            fetch(desc.name, slot.texture0);
            fetch(desc.secondTexture, slot.texture1);
        }
        glrender::PopTexLoadParams();
    } else if (desc.kind == 0) {
        if (!desc.name.empty())
            loadSkinFile(slot.skin, device, baseDir, desc.name.c_str(), 0, static_cast<int32_t>(param), 0);
    } else if (!desc.name.empty()) {
        Skin2::CreateSkin2(slot.skin2, desc.name.c_str(), 0, this, baseDir);
        if (slot.skin2) slot.skin2->_nType = kCharacterTechType;
    }
}

void Character::setColor(int index, const vec4& colour) {
    // Only a new value reaches the renderer: an atlas renderer copies the
    // tinted slots again for it, and scripts and scene files set colours
    // the node already has, some of them every frame.
    if (std::equal(colour.m, colour.m + 4, colors_[index].m)) return;
    // The index is 0, 1 or 2 in the order of kKinds in cullChildren, which picks up the flag at
    // the next pass that draws.
    colors_[index] = colour;
    colorChanged_[index] = true;
}

// ---------------------------------------------------------------- pose

namespace {
// Runs the callable on the mixer's pose, or gives false before create, so the bone accessors below
// need no check of their own.
template <class F>
bool withPose(SkMixerPose* mixer, F&& f) {
    return mixer != nullptr && f(mixer->pose());
}
}  // namespace

bool Character::setBoneRotation(const char* bone, float x, float y, float z) {
    return bone && withPose(getMixer(), [&](SkAnimationPose& p) { return p.setRotation(bone, SkVec3(x, y, z)); });
}
bool Character::setBoneTranslation(const char* bone, float x, float y, float z) {
    return bone && withPose(getMixer(), [&](SkAnimationPose& p) { return p.setTranslation(bone, SkVec3(x, y, z)); });
}
bool Character::setBoneScale(const char* bone, float x, float y, float z) {
    return bone && withPose(getMixer(), [&](SkAnimationPose& p) { return p.setScale(bone, SkVec3(x, y, z)); });
}

namespace {
// The outputs are written only on success, so a caller's values survive an unknown bone or a
// missing model.
bool readBack(bool ok, const SkVec3& v, float& x, float& y, float& z) {
    if (ok) x = v.x, y = v.y, z = v.z;
    return ok;
}
}  // namespace

bool Character::getBoneRotation(const char* bone, float& x, float& y, float& z) {
    SkVec3 v;
    return bone && withPose(getMixer(), [&](SkAnimationPose& p) { return readBack(p.getRotation(bone, v), v, x, y, z); });
}
bool Character::getBoneTranslation(const char* bone, float& x, float& y, float& z) {
    SkVec3 v;
    return bone &&
           withPose(getMixer(), [&](SkAnimationPose& p) { return readBack(p.getTranslation(bone, v), v, x, y, z); });
}
bool Character::getBoneScale(const char* bone, float& x, float& y, float& z) {
    SkVec3 v;
    return bone && withPose(getMixer(), [&](SkAnimationPose& p) { return readBack(p.getScale(bone, v), v, x, y, z); });
}

// ---------------------------------------------------------------- attributes

void Character::setBindList(const std::vector<std::string>& list) {
    // Nothing is loaded here; the nodes are built by the next cull that passes the draw gate.
    bindList_ = list;
    bindChanged_ = true;
}

const std::string& Character::getBoneText() {
    // With a mixer the text is written from the live pose, so changes made through the bone
    // setters are included. The reference points at a buffer that the next call overwrites.
    if (SkMixerPose* mixer = getMixer()) {
        mixer->pose().save(boneTextRead_);
        return boneTextRead_;
    }
    return boneText_;
}

void Character::setBoneText(const std::string& text) {
    // Only stored here; load hands the text to the pose.
    boneText_ = text;
    boneTextChanged_ = true;
}

// ---------------------------------------------------------------- immediate animation

bool Character::imDoCycle(ActionHandle handle, float weight, float delay) {
    Action* record = asAction(handle);
    if (record == nullptr || record->animation.empty() || !model_) return false;
    const int32_t id = core_->loadAction(record);
    // False here means not started yet, not refused: the request is kept and load starts it later.
    // Asking again for the same record replaces the waiting weight and delay.
    if (id == -1) {
        pendingCycles_[record] = {weight, delay};
        return false;
    }
    growMixerSlots();
    if (!getMixer()->fadeCycle(id, weight, delay)) return false;
    runningCycles_[record->id] = {record, weight};
    return true;
}

bool Character::imClearCycle(ActionHandle handle, float delay) {
    Action* record = asAction(handle);
    if (record == nullptr || !model_) return false;
    // A cycle that never started has nothing to fade, so it ends at once with event 3 and the
    // delay is not used. The entry is erased first, so the receiver may ask for it again.
    if (auto pending = pendingCycles_.find(record); pending != pendingCycles_.end()) {
        pendingCycles_.erase(pending);
        fireActionEvent(3, record->id, 0.0f, actionDuration(record));
        return true;
    }
    const int32_t id = core_->loadAction(record);
    if (id == -1) return false;
    growMixerSlots();
    // Stopping is a fade to weight 0 over the delay. The record leaves runningCycles_ as soon as
    // the mixer accepts, while the fade may still be going on.
    if (!getMixer()->fadeCycle(id, 0.0f, delay)) return false;
    runningCycles_.erase(record->id);
    return true;
}

bool Character::imClearAllCycle(float delay) {
    std::map<Action*, PendingCycle> pending;
    pending.swap(pendingCycles_);
    for (const auto& [record, request] : pending) fireActionEvent(3, record->id, 0.0f, actionDuration(record));
    // Walks a copy because imClearCycle erases from runningCycles_ itself.
    const auto running = runningCycles_;
    for (const auto& [id, entry] : running) imClearCycle(entry.first, delay);
    return true;
}

bool Character::imDoAction(ActionHandle handle, float fadeIn, float fadeOut, bool lock) {
    Action* record = asAction(handle);
    if (record == nullptr || record->animation.empty() || !model_) return false;
    const int32_t id = core_->loadAction(record);
    if (id == -1) {
        // As with cycles, false stands for waiting. The lock flag is kept with the fade times, so
        // a late start behaves as it was asked to.
        pendingActions_[record] = {fadeIn, fadeOut, lock};
        return false;
    }
    growMixerSlots();
    getMixer()->playAction(id, fadeIn, fadeOut, 1.0f, lock);
    // emplace keeps an existing entry, so playing an action again while it is listed adds no
    // second one.
    runningActions_.emplace(record->id, record);
    return true;
}

bool Character::imRemoveAction(ActionHandle handle) {
    Action* record = asAction(handle);
    if (record == nullptr || record->animation.empty() || !model_) return false;
    // A waiting action is cancelled without touching the mixer, and its waiters hear event 3. Only
    // one that is not waiting is looked up and stopped.
    if (auto pending = pendingActions_.find(record); pending != pendingActions_.end()) {
        pendingActions_.erase(pending);
        fireActionEvent(3, record->id, 0.0f, actionDuration(record));
        return true;
    }
    const int32_t id = core_->loadAction(record);
    if (id == -1) return false;
    runningActions_.erase(record->id);
    return getMixer()->stopAction(id);
}

bool Character::imRemoveAllAction() {
    if (!model_) return false;
    std::map<Action*, PendingAction> pending;
    pending.swap(pendingActions_);
    for (const auto& [record, request] : pending) fireActionEvent(3, record->id, 0.0f, actionDuration(record));
    // A copy again, since imRemoveAction erases entries. The final clear also drops those it
    // returned from early.
    const auto running = runningActions_;
    for (const auto& [id, record] : running) imRemoveAction(record);
    runningActions_.clear();
    return true;
}

// ---------------------------------------------------------------- script interface

Character::Character_ScriptInterface::Character_ScriptInterface()
    : ClassScriptInterface(Node::Node_ScriptInterface::instance()) {
    using kernel::PersistentAttribAccessor;
    // Setting this attribute only stores the list, so a scene file may give it before the model
    // exists.
    addAttribute(new PersistentAttribAccessor<Character, const std::vector<std::string>&>(
        "bind", &Character::setBindList, &Character::getBindList, std::vector<std::string>(), "boneBind"));
    addAttribute(new PersistentAttribAccessor<Character, const std::string&>(
        "bone", &Character::setBoneText, &Character::getBoneText, std::string(), "multiline"));
    const vec4 white(1.0f, 1.0f, 1.0f, 1.0f);
    addAttribute(new PersistentAttribAccessor<Character, const vec4&>("HairColor", &Character::setHairColor,
                                                                      &Character::getHairColor, white, "color"));
    addAttribute(new PersistentAttribAccessor<Character, const vec4&>("EyeColor", &Character::setEyeColor,
                                                                      &Character::getEyeColor, white, "color"));
    addAttribute(new PersistentAttribAccessor<Character, const vec4&>("SkinColor", &Character::setSkinColor,
                                                                      &Character::getSkinColor, white, "color"));
    ICharacter::addAttributes(*this);
}

Character::Character_ScriptInterface* Character::Character_ScriptInterface::instance() {
    // Built on first use, which also makes sure the parent interface it is constructed from exists
    // by then.
    static Character_ScriptInterface instance;
    return &instance;
}

namespace {

// Scripts hold plain object references as often as nodes: any object is
// taken, and one that is not a node attaches nothing (detaching has its own
// method).
bool luaAttach(Character& c, const char* bone, const char* key, kernel::l3Object* object) {
    Node* node = dynamic_cast<Node*>(object);
    // A null node would mean detach to attachToBone, so the test stops a wrong object from
    // removing what is attached under that key.
    return node != nullptr && c.attachToBone(bone, node, key);
}
bool luaDetach(Character& c, const char* bone, const char* key) { return c.attachToBone(bone, nullptr, key); }

bool luaSetBoneRotation(Character& c, const char* bone, const vec3& v) {
    return c.setBoneRotation(bone, v.m[0], v.m[1], v.m[2]);
}
bool luaSetBoneTranslation(Character& c, const char* bone, const vec3& v) {
    return c.setBoneTranslation(bone, v.m[0], v.m[1], v.m[2]);
}
bool luaSetBoneScale(Character& c, const char* bone, const vec3& v) {
    return c.setBoneScale(bone, v.m[0], v.m[1], v.m[2]);
}
bool luaGetBoneRotation(Character& c, const char* bone, vec3& v) {
    // The vector is filled in place and keeps its old values when the result is false.
    return c.getBoneRotation(bone, v.m[0], v.m[1], v.m[2]);
}
bool luaGetBoneTranslation(Character& c, const char* bone, vec3& v) {
    return c.getBoneTranslation(bone, v.m[0], v.m[1], v.m[2]);
}
bool luaGetBoneScale(Character& c, const char* bone, vec3& v) { return c.getBoneScale(bone, v.m[0], v.m[1], v.m[2]); }

// Gives null when the reference is empty or holds something other than a Character.
Character* autorefToCharacter(const kernel::ObjectRef& object) { return dynamic_cast<Character*>(object.get()); }

}  // namespace

void Character::registerLua(lua_State* L) {
    static lua_State* registeredInto = nullptr;
    // A repeated call with the same state returns at once, so the class is not declared twice in
    // it.
    if (L == nullptr || L == registeredInto) return;
    registeredInto = L;
    // The base goes first because luabind must know a base class before a class that names it.
    ICharacter::registerLua(L);
    // The inner parentheses let luabind's comma operator join the class and the free conversion
    // function into one registration.
    luabind::module(L)[(luabind::class_<Character, luabind::bases<Node, ICharacter>>("VXCharacter")
                            .def("attach", &luaAttach)
                            .def("detach", &luaDetach)
                            .def("setBoneRotation", &luaSetBoneRotation)
                            .def("getBoneRotation", &luaGetBoneRotation)
                            .def("setBoneTranslation", &luaSetBoneTranslation)
                            .def("getBoneTranslation", &luaGetBoneTranslation)
                            .def("setBoneScale", &luaSetBoneScale)
                            .def("getBoneScale", &luaGetBoneScale),
                        luabind::def("AutorefObject2Character", &autorefToCharacter))];
}

}  // namespace vexel::engine
