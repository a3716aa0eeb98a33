/*
 * Loads a LOD file, builds one subtree per entry and attaches the one that suits the camera's
 * distance. Setting a file only marks it: load requests the resource, waits over repeated calls
 * until it is ready, then builds the levels once. Each cull picks an index and swaps the attached
 * child when it differs from the current one. The levels stay owned by the level list while
 * detached, so changes to colour, events and callbacks are passed to them by hand.
 */
#include "engine/nodes/lod/Nlod.h"

#include <algorithm>
#include <cmath>

#include "engine/scene/cameras/Camera.h"
#include "engine/scene/files/SceneIO.h"
#include "engine/scene/render/RenderQueue.h"
#include "kernel/server/KernelApi.h"
#include "vfs/ResLoader.h"

namespace vexel::engine {

Nlod::Nlod() = default;

// The loader is let go before the levels; plain member destruction would run the other way round,
// since the loader is declared first.
Nlod::~Nlod() {
    loader_.reset();
    levels_.clear();
    distances_.clear();
}

// Only marks the change. Levels already built stay in use until load has the new file ready.
void Nlod::setFile(const std::string& path) {
    file_ = path;
    fileChanged_ = true;
}

// ---------------------------------------------------------------- forwarding to every level

void Nlod::writeToPGSFile() {
    for (auto& level : levels_) level->writeToPGSFile();
}

void Nlod::addRenderCallback(RenderCallback* callback) {
    Node::addRenderCallback(callback);
    for (auto& level : levels_) level->addRenderCallback(callback);
}

void Nlod::removeRenderCallback(RenderCallback* callback) {
    Node::removeRenderCallback(callback);
    for (auto& level : levels_) level->removeRenderCallback(callback);
}

void Nlod::clearRenderCallbacks() {
    Node::clearRenderCallbacks();
    for (auto& level : levels_) level->clearRenderCallbacks();
}

void Nlod::removeRenderCallbackByName(const char* name) {
    Node::removeRenderCallbackByName(name);
    for (auto& level : levels_) level->removeRenderCallbackByName(name);
}

void Nlod::updateNodeColor() {
    Node::updateNodeColor();
    for (auto& level : levels_) level->setNodeColor(nodeColor_);
}

void Nlod::fireEvent(const char* name, kernel::l3Object* sender) {
    Node::fireEvent(name, sender);
    // The loop reads the size again for each level, so a handler that changes the list leaves no
    // stale iterator here.
    for (size_t i = 0; i < levels_.size(); ++i) levels_[i]->fireEvent(name, sender);
}

void Nlod::setCullDistance(float distance) {
    Node::setCullDistance(distance);
    for (auto& level : levels_) level->setCullDistance(distance);
}

void Nlod::pick(PickQuery& query) {
    Node::pick(query);
    // Before the first cull current_ is -1 and no level is picked.
    if (current_ >= 0 && static_cast<size_t>(current_) < levels_.size()) levels_[size_t(current_)]->pick(query);
}

// ---------------------------------------------------------------- loading

bool Nlod::load(kernel::l3Object* view, const char*) {
    if (fileChanged_ && !file_.empty()) {
        loader_.reset(dynamic_cast<LodLoader*>(
            kernel::l3Kernel_LoadResource("LodLoader", file_.c_str(), false, priority_, false)));
        // Cleared at once, so later calls wait on this loader instead of requesting the file
        // again.
        fileChanged_ = false;
        loaded_ = false;
    }
    if (loaded_) return true;
    // Not an error while a background read runs: the next load call asks again.
    if (!loader_ || !loader_->ensureLoaded()) return false;
    buildLevels(view);
    loaded_ = true;
    return true;
}

void Nlod::buildLevels(kernel::l3Object* view) {
    showFar_ = loader_->getShowFar();
    levels_.clear();
    distances_.clear();
    removeAllChildren();
    // The level files resolve against the LOD file's own folder.
    const char* baseDir = loader_->getBaseDir();
    for (const LodLoader::Entry& entry : loader_->getEntries()) {
        utils::AutoRef<Node> level(SceneIO::getInstance().loadTree(view, entry.element.get(), baseDir, nullptr));
        // An entry that builds nothing is skipped together with its limit, which keeps both lists
        // in step. With limits 10, 20, 30 and a failed second entry, the levels left have limits
        // 10 and 30, and distance 15 shows the latter.
        if (!level) continue;
        level->setNodeColor(nodeColor_);
        levels_.push_back(level);
        distances_.push_back(entry.distance);
    }
    // No index equals -1, so the next cull attaches a level even if it chooses the same number as
    // before.
    current_ = -1;
    for (auto& level : levels_) level->setCullDistance(cullDistance_);
    invalidateBound(true);
}

// ---------------------------------------------------------------- choice and cull

float Nlod::cameraDistance(RenderQueue* queue) const {
    if (!queue) return 0.0f;
    Camera* camera = nullptr;
    if (queue->alternateCamera)
        camera = queue->localAlternateCamera ? queue->localAlternateCamera : queue->alternateCamera;
    else
        camera = queue->eyeCamera();
    // Without a queue or camera the distance counts as 0, which favours the nearest level.
    if (!camera) return 0.0f;
    const mat44& m = camera->getMatrix();
    return std::sqrt(m.m[12] * m.m[12] + m.m[13] * m.m[13] + m.m[14] * m.m[14]);
}

// Limits are tested in file order, not sorted. With limits 10, 50, 200 a distance of 10 gives
// level 0, 10.5 gives level 1 and 500 gives level 2.
int32_t Nlod::chooseLevel(RenderQueue* queue) {
    const size_t count = std::min(levels_.size(), distances_.size());
    if (count == 0) return 0;
    const float d = cameraDistance(queue);
    for (size_t i = 0; i < count; ++i)
        if (d <= distances_[i]) return static_cast<int32_t>(i);
    return static_cast<int32_t>(count - 1);
}

void Nlod::cullChildren(kernel::l3Object* view, RenderQueue* queue) {
    if (levels_.empty()) return;
    const int32_t last = static_cast<int32_t>(levels_.size()) - 1;
    int32_t i = chooseLevel(queue);
    // A choice outside the levels (a subclass's) takes the last level; it
    // is clamped before the comparison, so it does not re-attach every cull.
    if (i < 0 || i > last) i = last;
    // Children are touched only on a change; the level taken off survives through its reference in
    // levels_.
    if (i != current_) {
        current_ = i;
        removeAllChildren();
        addChild(levels_[size_t(i)].get());
    }
    Group::cullChildren(view, queue);
}

void Nlod::computeBound() {
    if (levels_.empty()) {
        invalidateBound(false);
        return;
    }
    const size_t index = (current_ >= 0 && static_cast<size_t>(current_) < levels_.size()) ? size_t(current_) : 0;
    bound_ = levels_[index]->getBound();
    invalidateBound(false);
}

// ---------------------------------------------------------------- script interface

Nlod::Nlod_ScriptInterface::Nlod_ScriptInterface()
    : ClassScriptInterface(Group::Group_ScriptInterface::instance()) {
    addAttribute(new kernel::PersistentAttribAccessor<Nlod, const std::string&>("file", &Nlod::setFile,
                                                                               &Nlod::getFile, std::string()));
}

Nlod::Nlod_ScriptInterface* Nlod::Nlod_ScriptInterface::instance() {
    // Built on first use, and its constructor asks for Group's interface first, so the parent
    // exists whatever the order of static initialisers.
    static Nlod_ScriptInterface instance;
    return &instance;
}

}  // namespace vexel::engine
