#pragma once
// Small node classes of the scene core. NSpeedUp changes the speed of time
// while it runs and is culled in; Nworld is a plain group under its own
// class name.
#include <cstdint>

#include "engine/scene/effectbase/Nsebase.h"
#include "engine/scene/graph/Group.h"

namespace vexel::engine {

class NSpeedUp : public Nsebase {
public:
    NSpeedUp() = default;
    // A speed-up that goes away leaves time at its normal speed.
    ~NSpeedUp() override;

    // The run state as Nsebase's, with the frame time scale back at 1
    // whenever the node is not running.
    void updateChildren(uint32_t milliseconds, float seconds) override;
    // While running, sets the view's frame time scale to "Speedup"; culls
    // no children and draws nothing.
    void cullChildren(kernel::l3Object* view, RenderQueue* queue) override;

    float getSpeedup() const { return speedup_; }
    void setSpeedup(float factor) { speedup_ = factor; }

    class NSpeedUp_ScriptInterface : public kernel::ClassScriptInterface {
    public:
        static NSpeedUp_ScriptInterface* instance();

    private:
        NSpeedUp_ScriptInterface();
    };

private:
    float speedup_ = 1.0f;
};

class Nworld : public Group {};

}  // namespace vexel::engine
