/*
 * Holds an emitter's settings, its live particles and the flags that send the next draw through
 * load. Most setters only store a value, and when it takes effect depends on who reads it: the
 * minimum and maximum pairs are read at emission and shape new particles only, while life,
 * gravity, resistance and the change rates are read at each step and act on live particles too.
 * The count and alpha setters are defined elsewhere because other state depends on their values.
 */
#pragma once
// Nparticlering: an emitter whose particles circle. Each particle has a
// centre that drifts like an ordinary particle and is drawn at a point on a
// circle around it, on a random axis, with its own radius, start angle and
// angular speed (whirls, halos, spiralling sparks).
//
// Unlike Nparticlesys, the particles freeze and nothing is drawn outside
// the running state; the emission window is running time counted by the
// node itself; the frame step is not clamped for emission and "Pause" is
// not read. "Life" is declared 5 but a new node holds 2 until it is set.
// Main thread only.
#include <cstdint>
#include <vector>

#include "engine/scene/effectbase/Nsebase.h"
#include "script/DynamicValue.h"

namespace vexel::engine {

class Nparticlering : public Nsebase {
public:
    // Holds plain values only, so updateChildren can copy particles freely while it packs the
    // list.
    struct RingParticle {
        bool worldPending = false;  // the centre still has to be carried into world space
        // In the node's space at emission. With absPosition_ set it becomes a world position at
        // the first draw, and the drift then goes on from there.
        vec3 centre{0.0f, 0.0f, 0.0f};
        float size = 0.0f;
        vec3 velocity{0.0f, 0.0f, 0.0f};
        vec3 axis{0.0f, 1.0f, 0.0f};  // unit axis of the circle
        float radius = 0.0f;
        // Starts between angleMin_ and angleMax_ and is never wrapped.
        float angle = 0.0f;
        float angularSpeed = 0.0f;
        // The fourth component is alpha, replaced at each step when alpha keys are set.
        vec4 colour{1.0f, 1.0f, 1.0f, 1.0f};
        // Seconds spent in the running state since emission; the particle goes once this exceeds
        // life_.
        float age = 0.0f;
        // The anchor of the previous draw, kept up to date only while followPath_ is on.
        vec3 lastAnchor{0.0f, 0.0f, 0.0f};
        // The heading less the node's followAngle_; it keeps its value while the particle barely
        // moves.
        float followAngle = 0.0f;
    };

    Nparticlering();
    ~Nparticlering() override;

    static const char* scriptClassName() { return "Nparticlering"; }

    // The simulation uses the step in seconds; the milliseconds are only passed on to the base
    // class.
    void updateChildren(uint32_t milliseconds, float seconds) override;
    void cullChildren(kernel::l3Object* view, RenderQueue* queue) override;
    bool load(kernel::l3Object* view, const char* loadPath) override;
    using Node::load;
    void reset(int32_t ignored) override;

    // Refers to the live list, which the next update or reset changes, so iterators and element
    // references should not be kept across frames.
    const std::vector<RingParticle>& getParticles() const { return particles_; }
    int32_t getCount() const { return count_; }
    float getEmitAccumulator() const { return emitAccumulator_; }
    float getEmissionTimer() const { return emissionTimer_; }

    // Attribute accessors.
    int32_t getIsAbsPosition() const { return absPosition_ ? 1 : 0; }
    // Best set before emission: only particles emitted while this is on are marked for the move
    // into world space, yet cullChildren uses the current value for all of them.
    void setIsAbsPosition(int32_t on) { absPosition_ = on != 0; }
    int32_t getCountMax() const { return countMax_; }
    void setCountMax(int32_t n);
    float getEmitRate() const { return emitRate_; }
    void setEmitRate(float v) { emitRate_ = v; }
    float getEmitTime() const { return emitTime_; }
    // Leaves the timer and the live particles alone. With 3 s on the timer, a new value of 2 ends
    // emission, while 5 lets it run until the timer passes 5.
    void setEmitTime(float v) { emitTime_ = v; }
    const vec3& getEmitRotAxisMin() const { return rotAxisMin_; }
    void setEmitRotAxisMin(const vec3& v) { rotAxisMin_ = v; }
    const vec3& getEmitRotAxisMax() const { return rotAxisMax_; }
    void setEmitRotAxisMax(const vec3& v) { rotAxisMax_ = v; }
    float getEmitAngelMin() const { return angleMin_; }
    void setEmitAngelMin(float v) { angleMin_ = v; }
    float getEmitAngelMax() const { return angleMax_; }
    void setEmitAngelMax(float v) { angleMax_ = v; }
    float getEmitRadiusMin() const { return radiusMin_; }
    void setEmitRadiusMin(float v) { radiusMin_ = v; }
    float getEmitRadiusMax() const { return radiusMax_; }
    void setEmitRadiusMax(float v) { radiusMax_ = v; }
    float getRadiusChange() const { return radiusChange_; }
    void setRadiusChange(float v) { radiusChange_ = v; }
    float getEmitRotSpeedMin() const { return rotSpeedMin_; }
    void setEmitRotSpeedMin(float v) { rotSpeedMin_ = v; }
    float getEmitRotSpeedMax() const { return rotSpeedMax_; }
    void setEmitRotSpeedMax(float v) { rotSpeedMax_ = v; }
    const vec3& getEmitMovDirMin() const { return movDirMin_; }
    // Exactly (0, 0, 0) switches new particles to heading for movToPoint_.
    void setEmitMovDirMin(const vec3& v) { movDirMin_ = v; }
    const vec3& getEmitMovDirMax() const { return movDirMax_; }
    void setEmitMovDirMax(const vec3& v) { movDirMax_ = v; }
    const vec3& getEmitMovToPoint() const { return movToPoint_; }
    void setEmitMovToPoint(const vec3& v) { movToPoint_ = v; }
    float getEmitMovSpeedMin() const { return movSpeedMin_; }
    void setEmitMovSpeedMin(float v) { movSpeedMin_ = v; }
    float getEmitMovSpeedMax() const { return movSpeedMax_; }
    void setEmitMovSpeedMax(float v) { movSpeedMax_ = v; }
    const vec4& getEmitColorMin() const { return colorMin_; }
    void setEmitColorMin(const vec4& v) { colorMin_ = v; }
    const vec4& getEmitColorMax() const { return colorMax_; }
    void setEmitColorMax(const vec4& v) { colorMax_ = v; }
    const vec4& getColorChange() const { return colorChange_; }
    void setColorChange(const vec4& v) { colorChange_ = v; }
    float getEmitSizeMin() const { return sizeMin_; }
    void setEmitSizeMin(float v) { sizeMin_ = v; }
    float getEmitSizeMax() const { return sizeMax_; }
    void setEmitSizeMax(float v) { sizeMax_ = v; }
    float getSizeChange() const { return sizeChange_; }
    void setSizeChange(float v) { sizeChange_ = v; }
    float getLife() const { return life_; }
    // Also applies to live particles: lowering it removes those already older at the next running
    // step.
    void setLife(float v) { life_ = v; }
    float getResistance() const { return resistance_; }
    // The share of velocity lost per step, not per second: 0 keeps it all and 1 stops the drift,
    // though the circling goes on.
    void setResistance(float v) { resistance_ = v; }
    const vec3& getGravity() const { return gravity_; }
    void setGravity(const vec3& v) { gravity_ = v; }
    int32_t getIsGlobalEffect() const { return globalEffect_ ? 1 : 0; }
    void setIsGlobalEffect(int32_t on) { globalEffect_ = on != 0; }
    int32_t getFollowPath() const { return followPath_ ? 1 : 0; }
    void setFollowPath(int32_t on) { followPath_ = on != 0; }
    float getFollowAngle() const { return followAngle_; }
    void setFollowAngle(float v) { followAngle_ = v; }
    const std::vector<math::vec2>& getAlphaValues() const { return alphaKeys_; }
    void setAlphaValues(const std::vector<math::vec2>& keys);

    class Nparticlering_ScriptInterface : public kernel::ClassScriptInterface {
    public:
        static Nparticlering_ScriptInterface* getInstance();

    private:
        Nparticlering_ScriptInterface();
    };

private:
    // Appends without checking countMax_ or raising count_; both are left to updateChildren.
    void emitOne();

    bool absPosition_ = false;
    int32_t countMax_ = 50;
    float emitRate_ = 20.0f;
    // 0 means that emission has no end.
    float emitTime_ = 0.0f;
    vec3 rotAxisMin_{0.0f, 1.0f, 0.0f};
    vec3 rotAxisMax_{0.0f, 1.0f, 0.0f};
    float angleMin_ = 0.0f;
    float angleMax_ = 0.0f;
    float radiusMin_ = 1.0f;
    float radiusMax_ = 1.0f;
    float radiusChange_ = 0.0f;
    float rotSpeedMin_ = 1.0f;
    float rotSpeedMax_ = 1.0f;
    vec3 movDirMin_{0.0f, 1.0f, 0.0f};
    vec3 movDirMax_{0.0f, 1.0f, 0.0f};
    vec3 movToPoint_{0.0f, 0.0f, 0.0f};
    float movSpeedMin_ = 1.0f;
    float movSpeedMax_ = 1.0f;
    vec4 colorMin_{1.0f, 1.0f, 1.0f, 1.0f};
    vec4 colorMax_{1.0f, 1.0f, 1.0f, 1.0f};
    vec4 colorChange_{0.0f, 0.0f, 0.0f, 0.0f};
    float sizeMin_ = 0.2f;
    float sizeMax_ = 0.2f;
    float sizeChange_ = 0.0f;
    float life_ = 2.0f;  // the declared default is 5
    float resistance_ = 0.0f;
    vec3 gravity_{0.0f, 0.0f, 0.0f};
    bool globalEffect_ = false;
    bool followPath_ = false;
    // Radians, since it is subtracted from an atan2 result; the default is about a quarter turn.
    float followAngle_ = 1.57f;
    std::vector<math::vec2> alphaKeys_;
    // Derived from alphaKeys_ and rebuilt by setAlphaValues; with no keys in it, alpha is left to
    // colorChange_.
    math::DynamicValue<float> alphaCurve_{math::DynamicModes::LINEAR, math::DynamicModes::CLAMPED};

    std::vector<RingParticle> particles_;  // oldest first
    int32_t count_ = 0;
    // Carried from one step's emission count to the next, and cleared by reset.
    float emitAccumulator_ = 0.0f;
    // Advances only in the running state and while emitTime_ is not 0.
    float emissionTimer_ = 0.0f;
    // Starts true so that the first draw goes through load before any quad is written.
    bool rebuildPending_ = true;
    bool visited_ = false;
};

}  // namespace vexel::engine
