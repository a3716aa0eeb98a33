/*
 * Raises the global speed factor while an effect node runs and is culled in. Each update puts the
 * factor back to 1 and a later cull sets it again, so the speed-up lasts only as long as culls
 * keep reaching the node.
 */
#include "engine/scene/effectbase/CoreNodes.h"

#include "engine/scene/view/View.h"
#include "kernel/objects/ScriptInterface.h"

namespace vexel::engine {

NSpeedUp::~NSpeedUp() { globalSpeedFactor() = 1.0f; }

void NSpeedUp::updateChildren(uint32_t milliseconds, float seconds) {
    globalSpeedFactor() = 1.0f;
    Nsebase::updateChildren(milliseconds, seconds);
    if (runState_ != kRunning) globalSpeedFactor() = 1.0f;
}

void NSpeedUp::cullChildren(kernel::l3Object*, RenderQueue*) {
    // Uses the run state left by the last update; a waiting or finished node leaves the factor
    // untouched.
    if (runState_ == kRunning) globalSpeedFactor() = speedup_;
}

NSpeedUp::NSpeedUp_ScriptInterface::NSpeedUp_ScriptInterface()
    : ClassScriptInterface(Nsebase::Nsebase_ScriptInterface::instance()) {
    addAttribute(new kernel::PersistentAttribAccessor<NSpeedUp, float>("Speedup", &NSpeedUp::setSpeedup,
                                                                       &NSpeedUp::getSpeedup, 1.0f, nullptr));
}

NSpeedUp::NSpeedUp_ScriptInterface* NSpeedUp::NSpeedUp_ScriptInterface::instance() {
    static NSpeedUp_ScriptInterface instance;
    return &instance;
}

}  // namespace vexel::engine
