/*
 * Runs a timed effect group: updates advance a clock that decides whether the children are
 * updated, and a reset sets the clock back to zero. The skin is loaded apart from that clock,
 * through a loader function shared by all nodes. The script interface exposes the timing, the skin
 * path and the bounding box as attributes.
 */
#include "engine/scene/effectbase/Nsebase.h"

#include "engine/scene/effectbase/AlwaysSavedAttrib.h"

namespace vexel::engine {

namespace {

SkinFileLoader g_skinLoader = nullptr;

}  // namespace

void setSkinFileLoader(SkinFileLoader loader) { g_skinLoader = loader; }

Nsebase::Nsebase() { owner = static_cast<Node*>(this); }

Nsebase::~Nsebase() = default;

void Nsebase::updateChildren(uint32_t milliseconds, float seconds) {
    // Tested before the clock advances, so the update that crosses the end still runs the
    // children. With start 1 and duration 2, a clock reaching 3.1 finishes on the next update. The
    // clock then stands still, which keeps the node finished until a reset or a changed time. A
    // duration of 0 never ends.
    if (duration_ != 0.0f && duration_ < elapsed_ - startTime_) {
        runState_ = kFinished;
        return;
    }
    elapsed_ += seconds;
    // With a start time of 0 the first update already runs, unless its step is negative.
    if (startTime_ > elapsed_) {
        runState_ = kWaiting;
        return;
    }
    runState_ = kRunning;
    Group::updateChildren(milliseconds, seconds);
}

bool Nsebase::load(kernel::l3Object* view, const char* loadPath) {
    if (skinPending_) {
        // Cleared before the attempt, so a failed load is not repeated until setSkinPath sets the
        // flag again.
        skinPending_ = false;
        if (!skinPath_.empty()) {
            skin_ = g_skinLoader ? g_skinLoader(view, loadPath, skinPath_.c_str(), 0, 0, 0) : nullptr;
        }
    }
    loaded_ = true;
    return true;
}

void Nsebase::reset(int32_t) {
    runState_ = kWaiting;
    elapsed_ = 0.0f;
}

Nsebase::Nsebase_ScriptInterface::Nsebase_ScriptInterface()
    : ClassScriptInterface(Node::Node_ScriptInterface::instance()) {
    using kernel::AttribAccessor;
    using kernel::PersistentAttribAccessor;
    // Writing any value restarts the effect, even 0, because reset ignores its argument.
    addAttribute(new AttribAccessor<Nsebase, int32_t>("Reset", &Nsebase::setReset, &Nsebase::getReset, ""));
    addAttribute(new AttribAccessor<Nsebase, int32_t>("Pause", &Nsebase::setPause, &Nsebase::getPause, ""));
    addAttribute(new PersistentAttribAccessor<Nsebase, float>("StartTime", &Nsebase::setStartTime,
                                                              &Nsebase::getStartTime, 0.0f, ""));
    addAttribute(new PersistentAttribAccessor<Nsebase, float>("Duration", &Nsebase::setDuration,
                                                              &Nsebase::getDuration, 0.0f, ""));
    addAttribute(new PersistentAttribAccessor<Nsebase, const std::string&>(
        "Skin", &Nsebase::setSkinPath, &Nsebase::getSkinPath, std::string(),
        "filename filter=skin file|*.skin;*.skinb"));
    // Effects start with boxes of their own (or compute them while their
    // other attributes load), not the declared empty box: the box is written
    // whatever it is, so a reload ends with the box that was saved.
    addAttribute(new AlwaysSavedAttribAccessor<Node, vec3, const vec3&>("AABBCenter", &Node::setBoundCentre,
                                                                        &Node::getBoundCentre, vec3(0, 0, 0), ""));
    addAttribute(new AlwaysSavedAttribAccessor<Node, vec3, const vec3&>("AABBWidth", &Node::setBoundWidth,
                                                                        &Node::getBoundWidth, vec3(0, 0, 0), ""));
}

Nsebase::Nsebase_ScriptInterface* Nsebase::Nsebase_ScriptInterface::instance() {
    static Nsebase_ScriptInterface instance;
    return &instance;
}

}  // namespace vexel::engine
