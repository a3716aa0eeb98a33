#pragma once
// Timed nodes that act on the whole screen rather than on a place in the
// world: NShake shakes the camera through the render device's shake value,
// NFaint publishes a blur setting (the faint block) to the device,
// BlackBackGround hides the level for the frames it runs in, and Nfade
// covers the screen with a quad whose colour follows a key-framed curve.
// Each runs the scene-effect timeline (waiting until StartTime, running,
// finished once Duration, when not 0, has passed after the start). Main
// thread only: the faint block and the black-background flag are single
// process-wide values, the last writer in a frame wins.
#include <cstdint>
#include <vector>

#include "engine/scene/effectbase/Nsebase.h"
#include "script/DynamicValue.h"

namespace vexel::glrender {
class IRenderDevice;
class IShader;
}  // namespace vexel::glrender

namespace vexel::engine {

// What NFaint hands to the render device; only the OpenGL device keeps the
// address. Three 32-bit fields, read by the device as they lie.
struct FaintBlock {
    int32_t reserved = 0;
    int32_t state = 0;  // 0 off, 1 running, 2 first running frame
    float blurDelay = 0.0f;
};
static_assert(sizeof(FaintBlock) == 12, "the faint block is three 32-bit fields");

// The process-wide faint block.
FaintBlock& faintBlock();

// The timeline the shake, faint and black-background nodes share.
class ScreenTimedNode : public Nsebase {
protected:
    // Moves the timeline on by dt seconds; true when running afterwards.
    // With finishOnlyRunning a waiting node past its end stays waiting.
    bool stepTimer(float seconds, bool finishOnlyRunning);
    // The quad nodes' timeline check, before their running step: true when
    // running, with the milliseconds since the start (trunc, in float). A
    // waiting node's elapsed time moves on here; a running node's moves on
    // after its step (advanceElapsed), so the first running step sees 0.
    bool checkQuadTimeline(float seconds, int32_t& sinceStart);
    void advanceElapsed(float seconds) { elapsed_ += seconds; }
};

class NShake : public ScreenTimedNode {
public:
    NShake();
    static const char* scriptClassName() { return "NShake"; }

    // The timeline only; the children are not updated.
    void updateChildren(uint32_t milliseconds, float seconds) override;
    // Sets the device's shake value: the attribute while running, else 0.
    void cullChildren(kernel::l3Object* view, RenderQueue* queue) override;
    bool load(kernel::l3Object*, const char*) override {
        loaded_ = true;
        return true;
    }
    using Node::load;

    int32_t getShake() const { return shake_ ? 1 : 0; }
    void setShake(int32_t on) { shake_ = on != 0; }

    class NShake_ScriptInterface : public kernel::ClassScriptInterface {
    public:
        static NShake_ScriptInterface* instance();

    private:
        NShake_ScriptInterface();
    };

private:
    bool shake_ = false;
    int32_t reserved_ = 0;
};

class NFaint : public ScreenTimedNode {
public:
    NFaint();
    static const char* scriptClassName() { return "NFaint"; }

    void updateChildren(uint32_t milliseconds, float seconds) override;
    // Remembers the render device (a null one is ignored).
    bool load(kernel::l3Object* view, const char* loadPath) override;
    using Node::load;

    int32_t getConvolve() const { return convolve_; }
    void setConvolve(int32_t value) {
        convolve_ = value;
        reset(0);
    }
    float getBlurDelay() const { return blurDelay_; }
    void setBlurDelay(float value) { blurDelay_ = value; }

    class NFaint_ScriptInterface : public kernel::ClassScriptInterface {
    public:
        static NFaint_ScriptInterface* instance();

    private:
        NFaint_ScriptInterface();
    };

private:
    int32_t convolve_ = 0;
    utils::AutoRef<glrender::IRenderDevice> device_;
    float blurDelay_ = 0.6f;
};

// Hides the level in the frames where it is culled, running, before the
// level configuration node.
class BlackBackGround : public ScreenTimedNode {
public:
    BlackBackGround() = default;
    static const char* scriptClassName() { return "BlackBackGround"; }

    void updateChildren(uint32_t milliseconds, float seconds) override;
    // Shown: the children pass, without distance or frustum tests.
    void cull(kernel::l3Object* view, RenderQueue* queue) override;
    // Raises the black-background flag while running; draws nothing.
    void cullChildren(kernel::l3Object* view, RenderQueue* queue) override;
    bool load(kernel::l3Object*, const char*) override {
        loaded_ = true;
        return true;
    }
    using Node::load;
};

class Nfade : public ScreenTimedNode {
public:
    Nfade();
    // Releases the shader it made through "$RenderDevice".
    ~Nfade() override;
    static const char* scriptClassName() { return "Nfade"; }

    void updateChildren(uint32_t milliseconds, float seconds) override;
    // Builds the full-screen quad and its material the first time.
    bool load(kernel::l3Object* view, const char* loadPath) override;
    using Node::load;
    // Queues the quad in layer 4 (2 with beforeGUI); children are not drawn.
    void cullChildren(kernel::l3Object* view, RenderQueue* queue) override;

    const std::vector<float>& getTimes() const { return times_; }
    void setTimes(const std::vector<float>& times);
    const std::vector<math::vec4>& getColors() const { return colors_; }
    void setColors(const std::vector<math::vec4>& colors);
    int32_t getBeforeGUI() const { return beforeGUI_ ? 1 : 0; }
    void setBeforeGUI(int32_t on) { beforeGUI_ = on != 0; }
    // The colour the curve gives at t milliseconds after the start.
    math::vec4 colorAt(int32_t milliseconds) { return curve_.GetValue(milliseconds); }
    glrender::IShader* getShader() const { return shader_; }

    class Nfade_ScriptInterface : public kernel::ClassScriptInterface {
    public:
        static Nfade_ScriptInterface* instance();

    private:
        Nfade_ScriptInterface();
    };

private:
    void rebuildCurve();
    void buildQuad();

    std::vector<float> times_;
    std::vector<math::vec4> colors_;
    math::DynamicValue<math::vec4> curve_{math::DynamicModes::LINEAR, math::DynamicModes::CLAMPED};
    glrender::IShader* shader_ = nullptr;  // owned by the device's shader manager
    bool beforeGUI_ = false;
};

}  // namespace vexel::engine
