/*
 * Fills a group from a named file and restarts or pauses the effects beneath it. Setting the file
 * only raises a flag; a later cull or bound request runs load(), which empties the group and then
 * either builds one child at once or keeps a scene resource pending until it has been read.
 * Restarting and the finished test are recursive walks over child groups, and cycling joins the
 * two on each update.
 */
#include "engine/nodes/effects/Ncluster.h"

#include <tinyxml.h>

#include <cstring>

#include "engine/nodes/effects/Ntransdyna.h"
#include "engine/scene/effectbase/Nsebase.h"
#include "engine/scene/render/RenderQueue.h"
#include "kernel/objects/ObjectFactory.h"
#include "kernel/server/KernelApi.h"
#include "platform/Text.h"
#include "vfs/ResLoader.h"

namespace vexel::engine {

namespace {

// ASCII letters to lower case, leaving the second byte of a two-byte CP936
// character alone (it may fall in the letter range).
void lowerCaseInPlace(std::string& text) {
    // A lead byte at the very end moves i past size(), which ends the loop without reading a
    // missing second byte.
    for (size_t i = 0; i < text.size(); ++i) {
        if (platform::isCp936LeadByte(static_cast<uint8_t>(text[i]))) {
            ++i;
            continue;
        }
        text[i] = platform::toLowerAscii(text[i]);
    }
}

// Takes the extension with its dot, already in lower case, since strcmp is exact.
bool isSceneExtension(const char* dot) {
    return std::strcmp(dot, ".cluster") == 0 || std::strcmp(dot, ".3sg") == 0 || std::strcmp(dot, ".3sgedit") == 0;
}

}  // namespace

Ncluster::Ncluster() = default;
Ncluster::~Ncluster() = default;

void Ncluster::setFile(const std::string& path) {
    // Setting the same path again does not reload. The comparison is exact and load() lowers the
    // stored name, so "A.cluster" set again after loading differs from "a.cluster" and does
    // reload.
    if (path == file_) return;
    file_ = path;
    reloadPending_ = true;
}

void Ncluster::updateChildren(uint32_t milliseconds, float seconds) {
    // Tested before the children update, so restarted effects already advance in this same call.
    if (cycle_ && isSubtreeFinished(this)) resetSubtree(this);
    Group::updateChildren(milliseconds, seconds);
}

void Ncluster::cull(kernel::l3Object* view, RenderQueue* queue) {
    if (!queue) return;
    copyCullMatrix(queue);
    if (show_ == 0 || isTooFar(view, queue)) return;
    // Loading follows the distance test, so a cluster too far away reads nothing, but precedes the
    // region and frustum tests, so one merely out of view still loads.
    loaded_ = load(view, getLoadPath());
    if (!loaded_) return;
    if (isOutsideRegion() || isCulled(queue)) return;
    cullChildren(view, queue);
}

bool Ncluster::load(kernel::l3Object* view, const char*) {
    // The scene loader builds nodes only with a view to hand them: without
    // one the content waits, still pending, for a call that has one.
    if (!view && (reloadPending_ || sceneLoadPending_)) return false;
    if (reloadPending_) {
        // Cleared before anything can fail: a bad file is logged once and leaves an empty cluster,
        // not a new attempt at every cull.
        reloadPending_ = false;
        sceneLoadPending_ = false;
        removeAllChildren();
        if (file_.empty()) return true;
        lowerCaseInPlace(file_);
        const size_t dot = file_.rfind('.');
        if (dot == std::string::npos) {
            kernel::logError("[Ncluster::load]load %s faild.\r\n.", file_.c_str());
            return true;
        }
        if (isInsideContentFile(file_)) {
            kernel::logError("[Ncluster::load]load %s faild: the file holds a cluster of itself.\r\n", file_.c_str());
            return true;
        }
        if (isSceneExtension(file_.c_str() + dot)) {
            scene_.reset(dynamic_cast<SceneResource*>(
                kernel::l3Kernel_LoadResource("SceneResource", file_.c_str(), false, 0, false)));
            if (scene_) setLoadPath(scene_->getBaseDir());
            sceneLoadPending_ = true;
        } else {
            // The extension names the class: "fx/trail.dynatape" gives "Ndynatape". The element
            // stands in for a scene file's node entry, so the ordinary node loader can build the
            // child.
            const std::string className = "N" + file_.substr(dot + 1);
            TiXmlElement element("node");
            element.SetAttribute("file", file_.c_str());
            element.SetAttribute("class", className.c_str());
            utils::AutoRef<Node> node(SceneIO::getInstance().load(view, &element, nullptr, nullptr));
            if (!node) {
                kernel::logError("[Ncluster::load]load %s faild.\r\n.", file_.c_str());
                return true;
            }
            node->setCullDistance(-1.0f);
            addChild(node.get());
        }
    }
    if (!sceneLoadPending_) return true;
    // A file that did not open or read stays an empty, ready cluster.
    if (!scene_ || scene_->isLoadFailed()) {
        kernel::logError("[Ncluster::load]load %s faild.\r\n.", file_.c_str());
        sceneLoadPending_ = false;
        return true;
    }
    // Still reading: sceneLoadPending_ stays set, so the next call skips the reload block and
    // resumes here.
    if (!scene_->ensureLoaded()) return false;
    SceneIO::getInstance().loadResource(view, scene_.get(), this);
    sceneLoadPending_ = false;
    return true;
}

utils::AutoRef<Node> Ncluster::clone(kernel::l3Object* view) {
    utils::AutoRef<Ncluster> copy(dynamic_cast<Ncluster*>(kernel::l3Kernel_CreateObject(getClassName())));
    if (!copy) return nullptr;
    copy->file_ = file_;
    copy->cycle_ = cycle_;
    // A settled cluster hands over copies of its content; one still loading
    // leaves the copy to load the file itself.
    if (!reloadPending_ && !sceneLoadPending_) {
        // A new cluster starts with its reload flag set; left so, its first load() would remove
        // the children copied below.
        copy->reloadPending_ = false;
        for (auto& child : children_) {
            utils::AutoRef<Node> childCopy = child->clone(view);
            copy->addChild(childCopy.get());
        }
    }
    return utils::AutoRef<Node>(copy.get());
}

void Ncluster::computeBound() {
    load(kernel::l3Kernel_FindObject("$RenderDevice"), nullptr);
    Group::computeBound();
}

// Leaves that are not groups are passed over. The walk stops at a transform dynamics node after
// restart(), whereas a scene effect is reset and its children are visited too.
void Ncluster::resetSubtree(Node* node) {
    auto* group = dynamic_cast<Group*>(node);
    if (!group) return;
    if (auto* dyna = dynamic_cast<Ntransdyna*>(group)) {
        dyna->restart();
        return;
    }
    if (auto* effect = dynamic_cast<Nsebase*>(group)) effect->reset(0);
    for (size_t i = 0; i < group->getChildCount(); ++i) resetSubtree(group->getChild(i));
}

bool Ncluster::isSubtreeFinished(Node* node) {
    auto* group = dynamic_cast<Group*>(node);
    if (!group) return true;
    if (auto* dyna = dynamic_cast<Ntransdyna*>(group)) return dyna->isFinished();
    if (auto* effect = dynamic_cast<Nsebase*>(group)) {
        const float life = effect->getDuration();
        // A duration of 0 never finishes, so one such effect keeps the cluster from cycling. With
        // duration 2 and start 1, elapsed 3.5 is finished (2 < 2.5) but exactly 3 is not. The
        // negated form also counts NaN as unfinished.
        if (!(life != 0.0f && life < effect->getElapsed() - effect->getStartTime())) return false;
    }
    for (size_t i = 0; i < group->getChildCount(); ++i)
        if (!isSubtreeFinished(group->getChild(i))) return false;
    return true;
}

namespace {

// Trails are matched by exact class name and not descended into; any other group is searched
// further.
void pauseTrails(Group* group, bool paused) {
    for (size_t i = 0; i < group->getChildCount(); ++i) {
        Node* child = group->getChild(i);
        const char* className = child->getClassName();
        if (className && std::strcmp(className, "Ndynatape") == 0) {
            if (auto* trail = dynamic_cast<Nsebase*>(child)) trail->setPause(paused ? 1 : 0);
        } else if (auto* inner = dynamic_cast<Group*>(child)) {
            pauseTrails(inner, paused);
        }
    }
}

}  // namespace

void Ncluster::enableNdynatape(bool enable) { pauseTrails(this, !enable); }

Ncluster::Ncluster_ScriptInterface::Ncluster_ScriptInterface()
    : ClassScriptInterface(Group::Group_ScriptInterface::instance()) {
    using kernel::AttribAccessor;
    using kernel::PersistentAttribAccessor;
    addAttribute(new PersistentAttribAccessor<Ncluster, const std::string&>("file", &Ncluster::setFile,
                                                                            &Ncluster::getFile, std::string()));
    addAttribute(new PersistentAttribAccessor<Ncluster, int32_t>("cycle", &Ncluster::setCycle, &Ncluster::getCycle, 0));
    // Acts as a trigger: writing any value, 0 included, restarts the subtree.
    addAttribute(new AttribAccessor<Ncluster, int32_t>("Reset", &Ncluster::setReset, &Ncluster::getReset));
}

Ncluster::Ncluster_ScriptInterface* Ncluster::Ncluster_ScriptInterface::instance() {
    static Ncluster_ScriptInterface instance;
    return &instance;
}

}  // namespace vexel::engine
