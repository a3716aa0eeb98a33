#pragma once
// Ntransdyna: a transform node that animates its own matrix from a few
// persistent rates. From a rest pose it grows, spins about an axis of its
// own, moves with a velocity and an acceleration and orbits about an axis
// through its parent's origin; or, instead, it flies towards a target point
// or node at a fixed speed and reports its arrival, optionally facing the
// way it travels. A start delay and a duration (0: endless) give the states
// waiting, running and finished; the children are updated and culled only
// while it runs.
//
// The rest pose is what the whole-matrix setter installs (and what scene
// files store); the motion step writes the matrix without touching it, so
// the position, rotation and scale setters are overwritten at the next
// running step. The scene-effect manager flies projectiles with it through
// ITransDyna. Main thread only.
#include "engine/scene/effectbase/SEMgr.h"
#include "engine/scene/graph/Ntransform.h"

namespace vexel::engine {

class Ntransdyna : public Ntransform, public ITransDyna {
public:
    enum State : uint8_t { kWaiting = 0, kRunning = 1, kFinished = 2 };

    Ntransdyna();
    ~Ntransdyna() override;

    static const char* scriptClassName() { return "Ntransdyna"; }

    // Writes the rest pose, not the animated one.
    bool writeAttribute(TiXmlElement* element) override;
    void updateChildren(uint32_t milliseconds, float seconds) override;
    void cullChildren(kernel::l3Object* view, RenderQueue* queue) override;
    // Takes the current matrix as the rest pose.
    bool load(kernel::l3Object* view, const char* loadPath) override;
    using Node::load;
    // The whole-matrix setter: the matrix becomes the rest pose too.
    void setMatrix(const mat44& m) override;

    // ITransDyna.
    void setPause(bool paused) override;
    void setMoveTarget(bool on) override { moveTarget_ = on; }
    void setTargetMovingDir(bool on) override { faceTravel_ = on; }
    void setTargetNode(Node* target) override { targetNode_.reset(target); }
    void setMoveTargetSpeed(float speed) override { targetSpeed_ = speed; }
    bool hasArrived() const override { return arrived_; }
    void resetForReuse() override;
    void placeAtRest(const mat44& m) override;

    // Back to waiting from the rest pose; the children restart too.
    void restart();
    // A non-zero duration has run out.
    bool isFinished() const { return duration_ != 0.0f && duration_ < elapsed_ - startTime_; }
    uint8_t getState() const { return state_; }
    float getElapsed() const { return elapsed_; }
    const mat44& getRestMatrix() const { return rest_; }
    void setMoveTargetPos(const vec3& position) { targetPosition_ = position; }

    // Attribute accessors.
    int32_t getPauseAttr() const { return paused_ ? 1 : 0; }
    void setPauseAttr(int32_t on) { setPause(on != 0); }
    int32_t getReset() const { return 1; }
    void setReset(int32_t) { restart(); }
    float getStartTime() const { return startTime_; }
    void setStartTime(float seconds) {
        startTime_ = seconds;
        restart();
    }
    float getDuration() const { return duration_; }
    void setDuration(float seconds) { duration_ = seconds; }
    const vec3& getScaling() const { return scaleRate_; }
    void setScaling(const vec3& rate) {
        scaleRate_ = rate;
        scale_ = vec3(1.0f, 1.0f, 1.0f);
    }
    // "Translation" (not the transform's own translation setter).
    const vec3& getInitialVelocity() const { return velocity0_; }
    void setInitialVelocity(const vec3& velocity) {
        velocity0_ = velocity;
        velocity_ = velocity;
        offset_ = vec3(0.0f, 0.0f, 0.0f);
    }
    const vec3& getAcceleration() const { return acceleration_; }
    void setAcceleration(const vec3& a) { acceleration_ = a; }
    const vec3& getRotateAxis() const { return spinAxis_; }
    void setRotateAxis(const vec3& axis);
    float getRotSpeed() const { return spinSpeed_; }
    void setRotSpeed(float speed) { spinSpeed_ = speed; }
    const vec3& getRotateAbsAxis() const { return orbitAxis_; }
    void setRotateAbsAxis(const vec3& axis);
    float getRotAbsSpeed() const { return orbitSpeed_; }
    void setRotAbsSpeed(float speed) { orbitSpeed_ = speed; }
    int32_t getMoveTarget() const { return moveTarget_ ? 1 : 0; }
    void setMoveTargetAttr(int32_t on) { moveTarget_ = on != 0; }
    const vec3& getMoveTargetPos() const { return targetPosition_; }
    float getMoveTargetSpeed() const { return targetSpeed_; }
    int32_t getTargetMovingDir() const { return faceTravel_ ? 1 : 0; }
    void setTargetMovingDirAttr(int32_t on) { faceTravel_ = on != 0; }

    class Ntransdyna_ScriptInterface : public kernel::ClassScriptInterface {
    public:
        static Ntransdyna_ScriptInterface* instance();

    private:
        Ntransdyna_ScriptInterface();
    };

private:
    void restartCommon();
    // The motion of one running step, from the rest pose.
    mat44 step(float dt);

    uint8_t state_ = kWaiting;
    float startTime_ = 0.0f;
    float elapsed_ = 0.0f;
    float duration_ = 0.0f;
    float step_ = 0.0f;
    vec3 scaleRate_{0.0f, 0.0f, 0.0f};
    vec3 scale_{1.0f, 1.0f, 1.0f};
    vec3 velocity0_{0.0f, 0.0f, 0.0f};
    vec3 acceleration_{0.0f, 0.0f, 0.0f};
    vec3 velocity_{0.0f, 0.0f, 0.0f};
    vec3 offset_{0.0f, 0.0f, 0.0f};
    vec3 spinAxis_{0.0f, 0.0f, 0.0f};
    float spinSpeed_ = 0.0f;
    float spinAngle_ = 0.0f;
    vec3 orbitAxis_{0.0f, 0.0f, 0.0f};
    float orbitSpeed_ = 0.0f;
    float orbitAngle_ = 0.0f;
    bool moveTarget_ = false;
    utils::AutoRef<Node> targetNode_;
    vec3 targetPosition_{0.0f, 0.0f, 0.0f};
    float targetSpeed_ = 1.0f;
    bool arrived_ = false;
    bool paused_ = false;
    mat44 rest_;
    bool faceTravel_ = false;
    vec3 lastStep_{1.0f, 0.0f, 0.0f};
};

}  // namespace vexel::engine
