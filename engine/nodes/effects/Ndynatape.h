#pragma once
// Ndynatape: a fading ribbon behind a moving node (a sword trail, the
// streak of a projectile). While it runs and is culled it samples, at a
// steady rate, the world position of a short segment fixed to itself
// ("TapeWidth" long, turned by "TapeAngle" in its xy-plane), keeps each
// sample for "Life" seconds, fills jumps with up to ten interpolated
// samples so that fast moves stay smooth, and draws all samples as one
// strip in "Color", fading towards the old end with "AlphaTail". The
// newest sample follows the node exactly. Paused, it takes no samples but
// still draws. Main thread only.
#include <deque>

#include "engine/scene/effectbase/Nsebase.h"

namespace vexel::engine {

class Ndynatape : public Nsebase {
public:
    struct TapeSample {
        float expiry = 0.0f;  // seconds of current time
        vec3 left;
        vec3 right;
    };

    Ndynatape();
    ~Ndynatape() override;

    static const char* scriptClassName() { return "Ndynatape"; }

    // The timer, then the current time from the frame time while running.
    void updateChildren(uint32_t milliseconds, float seconds) override;
    // Samples and queues the strip.
    void cullChildren(kernel::l3Object* view, RenderQueue* queue) override;
    // Sizes the strip when "StripCount" changed, then loads the skin.
    bool load(kernel::l3Object* view, const char* loadPath) override;
    using Node::load;

    const std::deque<TapeSample>& getSamples() const { return samples_; }
    int32_t getPairCount() const { return pairs_; }
    float getCurrentTime() const { return currentTime_; }

    // Attribute accessors.
    int32_t getStripCount() const { return strips_; }
    void setStripCount(int32_t n);
    float getLife() const { return life_; }
    void setLife(float seconds) { life_ = seconds; }
    float getTapeWidth() const { return width_; }
    void setTapeWidth(float w) { width_ = w; }
    float getTapeAngle() const { return angle_; }
    void setTapeAngle(float radians) { angle_ = radians; }
    const vec4& getColor() const { return color_; }
    void setColor(const vec4& c) { color_ = c; }
    int32_t getAlphaTail() const { return alphaTail_ ? 1 : 0; }
    void setAlphaTail(int32_t on) { alphaTail_ = on != 0; }

    class Ndynatape_ScriptInterface : public kernel::ClassScriptInterface {
    public:
        static Ndynatape_ScriptInterface* instance();

    private:
        Ndynatape_ScriptInterface();
    };

private:
    // The segment's two ends in world space now.
    void segmentPoints(vec3& left, vec3& right) const;
    void takeSample();

    bool rebuildPending_ = true;
    int32_t strips_ = 32;
    int32_t pairs_ = 0;
    float life_ = 1.0f;
    vec4 color_{1.0f, 1.0f, 1.0f, 1.0f};
    bool alphaTail_ = true;
    float coordStep_ = 1.0f / 33.0f;
    float currentTime_ = 0.0f;
    float lastSampleTime_ = 0.0f;
    float width_ = 1.0f;
    float angle_ = 0.0f;
    std::deque<TapeSample> samples_;
    bool directionKnown_ = false;
    vec3 lastLeft_{1.0f, 0.0f, 0.0f};
    vec3 lastRight_{1.0f, 0.0f, 0.0f};
    bool stripSetUp_ = false;
};

}  // namespace vexel::engine
