#pragma once
// Nparticlesys: the emitter particle system configured wholly by its
// attributes. Particles are small records integrated with one Euler step
// per frame (also while the node waits or after its duration: only
// emission needs the running state), emitted at "EmitRate" inside the
// optional "EmitTime" window, optionally tested against the collision
// space (a scene effect starts where one hits), and drawn as one textured
// quad each: facing the camera, or flat in normalised screen coordinates
// ("Planar", drawn last, at z 0).
//
// Particle space: world with "IsAbsPosition", else camera with
// "IsGlobalEffect", else the node's own. Random draws come from the 15-bit
// generator (seed it with platform::crtSrand for a repeatable cloud).
// Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/scene/effectbase/Nsebase.h"
#include "script/DynamicValue.h"

class TiXmlElement;

namespace vexel::engine {

class Nparticlesys : public Nsebase {
public:
    struct Particle {
        vec3 position{0.0f, 0.0f, 0.0f};
        float size = 0.0f;  // half the quad's edge before the node's scale
        vec3 velocity{0.0f, 0.0f, 0.0f};
        vec4 colour{1.0f, 1.0f, 1.0f, 1.0f};  // not clamped while simulated
        float age = 0.0f;
        float rotation = 0.0f;
        float rotationSpeed = 0.0f;
    };

    Nparticlesys();
    ~Nparticlesys() override;

    static const char* scriptClassName() { return "Nparticlesys"; }

    void updateChildren(uint32_t milliseconds, float seconds) override;
    // Draws the particles; children are updated but not culled.
    void cullChildren(kernel::l3Object* view, RenderQueue* queue) override;
    // First visit and array rebuild, then the skin.
    bool load(kernel::l3Object* view, const char* loadPath) override;
    using Node::load;
    void reset(int32_t ignored) override;
    // The sort distance from the node's own world matrix, whatever matrix
    // the queue hands in.
    float getDistanceSq(const mat44& world, const mat44& eye) override;

    const std::vector<Particle>& getParticles() const { return particles_; }
    int32_t getCount() const { return count_; }
    float getEmitAccumulator() const { return emitAccumulator_; }
    bool isRebuildPending() const { return rebuildPending_; }
    float getCollideDuration() const { return collideDuration_; }
    TiXmlElement* getCollideElement() const { return collideElement_.get(); }

    // Attribute accessors.
    int32_t getPlanar() const { return planar_ ? 1 : 0; }
    void setPlanar(int32_t on) { planar_ = on != 0; }
    int32_t getIsAbsPosition() const { return absPosition_ ? 1 : 0; }
    void setIsAbsPosition(int32_t on) { absPosition_ = on != 0; }
    int32_t getCountMax() const { return countMax_; }
    void setCountMax(int32_t n);
    float getEmitRate() const { return emitRate_; }
    void setEmitRate(float rate) { emitRate_ = rate; }
    float getEmitTime() const { return emitTime_; }
    void setEmitTime(float seconds);
    const vec3& getEmitRangeMin() const { return emitRangeMin_; }
    void setEmitRangeMinVec(const vec3& v) { emitRangeMin_ = v; }
    const vec3& getEmitRangeMax() const { return emitRangeMax_; }
    void setEmitRangeMaxVec(const vec3& v) { emitRangeMax_ = v; }
    // The plain forms the weapon looks call.
    void setEmitRangeMin(float x, float y, float z) { emitRangeMin_ = vec3(x, y, z); }
    void setEmitRangeMax(float x, float y, float z) { emitRangeMax_ = vec3(x, y, z); }
    const vec3& getEmitDirMin() const { return emitDirMin_; }
    void setEmitDirMin(const vec3& v) { emitDirMin_ = v; }
    const vec3& getEmitDirMax() const { return emitDirMax_; }
    void setEmitDirMax(const vec3& v) { emitDirMax_ = v; }
    const vec3& getMovToPoint() const { return movToPoint_; }
    void setMovToPoint(const vec3& v) { movToPoint_ = v; }
    float getEmitSpeedMin() const { return emitSpeedMin_; }
    void setEmitSpeedMin(float v) { emitSpeedMin_ = v; }
    float getEmitSpeedMax() const { return emitSpeedMax_; }
    void setEmitSpeedMax(float v) { emitSpeedMax_ = v; }
    float getEmitSizeMin() const { return emitSizeMin_; }
    void setEmitSizeMin(float v) { emitSizeMin_ = v; }
    float getEmitSizeMax() const { return emitSizeMax_; }
    void setEmitSizeMax(float v) { emitSizeMax_ = v; }
    float getSizeChange() const { return sizeChange_; }
    void setSizeChange(float v) { sizeChange_ = v; }
    const vec4& getEmitColorMin() const { return emitColorMin_; }
    void setEmitColorMin(const vec4& v) { emitColorMin_ = v; }
    const vec4& getEmitColorMax() const { return emitColorMax_; }
    void setEmitColorMax(const vec4& v) { emitColorMax_ = v; }
    const vec4& getColorChange() const { return colorChange_; }
    void setColorChange(const vec4& v) { colorChange_ = v; }
    const std::vector<math::vec2>& getAlphaValues() const { return alphaKeys_; }
    void setAlphaValues(const std::vector<math::vec2>& keys);
    float getLife() const { return life_; }
    void setLife(float seconds) { life_ = seconds; }
    float getResistance() const { return resistance_; }
    void setResistance(float v) { resistance_ = v; }
    const vec3& getGravity() const { return gravity_; }
    void setGravity(const vec3& v) { gravity_ = v; }
    int32_t getIsGlobalEffect() const { return globalEffect_ ? 1 : 0; }
    void setIsGlobalEffect(int32_t on) { globalEffect_ = on != 0; }
    float getRotateSpeedMin() const { return rotateSpeedMin_; }
    void setRotateSpeedMin(float v) { rotateSpeedMin_ = v; }
    float getRotateSpeedMax() const { return rotateSpeedMax_; }
    void setRotateSpeedMax(float v) { rotateSpeedMax_ = v; }
    int32_t getFollowPath() const { return followPath_ ? 1 : 0; }
    void setFollowPath(int32_t on) { followPath_ = on != 0; }
    float getFollowAngle() const { return followAngle_; }
    void setFollowAngle(float v) { followAngle_ = v; }
    bool getCollide() const { return collide; }
    void setCollide(bool on) { collide = on; }
    const std::string& getCollideEffect() const { return collideText_; }
    void setCollideEffect(const std::string& text);

    class Nparticlesys_ScriptInterface : public kernel::ClassScriptInterface {
    public:
        static Nparticlesys_ScriptInterface* getInstance();

    private:
        Nparticlesys_ScriptInterface();
    };

    // Read and written by its attribute entry as a plain member.
    bool collide = false;

private:
    void emitOne();
    void drawBillboards(kernel::l3Object* view, RenderQueue* queue);
    void drawPlanar(kernel::l3Object* view, RenderQueue* queue);

    bool planar_ = false;
    bool absPosition_ = false;
    int32_t countMax_ = 40;
    float emitRate_ = 20.0f;
    float emitTime_ = 0.0f;
    vec3 emitRangeMin_{0.0f, 0.0f, 0.0f};
    vec3 emitRangeMax_{0.0f, 0.0f, 0.0f};
    vec3 emitDirMin_{-0.5f, 1.0f, -0.5f};
    vec3 emitDirMax_{0.5f, 1.0f, 0.5f};
    vec3 movToPoint_{0.0f, 0.0f, 0.0f};
    float emitSpeedMin_ = 2.5f;
    float emitSpeedMax_ = 5.0f;
    float emitSizeMin_ = 0.2f;
    float emitSizeMax_ = 0.2f;
    float sizeChange_ = 0.0f;
    vec4 emitColorMin_{1.0f, 1.0f, 1.0f, 1.0f};
    vec4 emitColorMax_{1.0f, 1.0f, 1.0f, 1.0f};
    vec4 colorChange_{0.0f, 0.0f, 0.0f, 0.0f};
    std::vector<math::vec2> alphaKeys_;
    math::DynamicValue<float> alphaCurve_{math::DynamicModes::LINEAR, math::DynamicModes::CLAMPED};
    float life_ = 2.0f;
    float resistance_ = 0.0f;
    vec3 gravity_{0.0f, 0.0f, 0.0f};
    bool globalEffect_ = false;
    float rotateSpeedMin_ = 0.0f;
    float rotateSpeedMax_ = 0.0f;
    bool followPath_ = false;
    float followAngle_ = 1.57f;
    std::string collideText_;
    std::unique_ptr<TiXmlElement> collideElement_;
    float collideDuration_ = 1.0f;

    std::vector<Particle> particles_;  // oldest first
    int32_t count_ = 0;
    float emitAccumulator_ = 0.0f;
    bool rebuildPending_ = true;
    bool visited_ = false;
};

}  // namespace vexel::engine
