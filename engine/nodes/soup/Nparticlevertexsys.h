#pragma once
// Nparticlevertexsys: an emitter whose particles start on the surface of a
// model. Each new particle takes the position and normal of a random vertex
// of a model the node loads itself (a polygon soup, or a key-frame model
// whose animated vertices it follows) and flies off along that normal. The
// model may be drawn too ("ShowModel") or only used as the source; a hidden
// key-frame model keeps animating.
//
// As Nparticlering: the particles freeze and nothing is drawn outside the
// running state, and "Life" is declared 5 but a new node holds 2 until it is
// set. Emission clamps the frame step to 0.1 s and does not read "Pause".
//
// Loading the model switches background loading off for the scene loader
// and restores the setting the caller had. A polygon-soup load that made no
// node is retried every draw; a key-frame load only after "file" changes.
// Main thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/scene/effectbase/Nsebase.h"

namespace vexel::engine {

class Nkeyframe;
class Npolygonsoup;

class Nparticlevertexsys : public Nsebase {
public:
    struct Particle {
        bool worldPending = false;  // the position still has to be carried into world space
        vec3 position{0.0f, 0.0f, 0.0f};
        float size = 0.0f;
        vec3 velocity{0.0f, 0.0f, 0.0f};
        vec4 colour{1.0f, 1.0f, 1.0f, 1.0f};
        float age = 0.0f;
        float rotation = 0.0f;
        float rotationSpeed = 0.0f;
    };

    Nparticlevertexsys();
    ~Nparticlevertexsys() override;

    static const char* scriptClassName() { return "Nparticlevertexsys"; }

    void updateChildren(uint32_t milliseconds, float seconds) override;
    void cullChildren(kernel::l3Object* view, RenderQueue* queue) override;
    using Node::load;
    bool load(kernel::l3Object* view, const char* loadPath) override;
    void reset(int32_t ignored) override;
    float getDistanceSq(const mat44& world, const mat44& eye) override;

    // Loads the model named by "file" as a node of the expected class (see
    // the class comment); with an empty "file" a model loaded before stays.
    void loadSourceModel(kernel::l3Object* view);
    // A random vertex of the source: the mesh is crtRand() mod the mesh
    // count (no number is drawn for a single mesh), the vertex crtRand() mod
    // its vertex count. False without a model, mesh or vertex.
    bool pickVertex(vec3& position, vec3& normal);
    bool hasSourceVertices() const;

    const std::vector<Particle>& getParticles() const { return particles_; }
    int32_t getCount() const { return count_; }
    float getEmitAccumulator() const { return emitAccumulator_; }
    bool isLoadPending() const { return loadPending_; }
    Npolygonsoup* getSoup() const { return soup_.get(); }
    Nkeyframe* getKeyframe() const { return keyframe_.get(); }

    // Attribute accessors.
    int32_t getIsAbsPosition() const { return absPosition_ ? 1 : 0; }
    void setIsAbsPosition(int32_t on) { absPosition_ = on != 0; }
    int32_t getCountMax() const { return countMax_; }
    void setCountMax(int32_t n);
    float getEmitRate() const { return emitRate_; }
    void setEmitRate(float v) { emitRate_ = v; }
    float getEmitTime() const { return emitTime_; }
    void setEmitTime(float v);
    float getEmitSpeedMin() const { return speedMin_; }
    void setEmitSpeedMin(float v) { speedMin_ = v; }
    float getEmitSpeedMax() const { return speedMax_; }
    void setEmitSpeedMax(float v) { speedMax_ = v; }
    float getEmitSizeMin() const { return sizeMin_; }
    void setEmitSizeMin(float v) { sizeMin_ = v; }
    float getEmitSizeMax() const { return sizeMax_; }
    void setEmitSizeMax(float v) { sizeMax_ = v; }
    float getSizeChange() const { return sizeChange_; }
    void setSizeChange(float v) { sizeChange_ = v; }
    const vec4& getEmitColorMin() const { return colorMin_; }
    void setEmitColorMin(const vec4& v) { colorMin_ = v; }
    const vec4& getEmitColorMax() const { return colorMax_; }
    void setEmitColorMax(const vec4& v) { colorMax_ = v; }
    const vec4& getColorChange() const { return colorChange_; }
    void setColorChange(const vec4& v) { colorChange_ = v; }
    float getLife() const { return life_; }
    void setLife(float v) { life_ = v; }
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
    const std::string& getFile() const { return file_; }
    void setFile(const std::string& path) {
        file_ = path;
        loadPending_ = true;
    }
    int32_t getShowModel() const { return showModel_ ? 1 : 0; }
    void setShowModel(int32_t on) { showModel_ = on != 0; }
    int32_t getIsDynamicModel() const { return dynamicModel_ ? 1 : 0; }
    void setIsDynamicModel(int32_t on) { dynamicModel_ = on != 0; }
    float getModelUpdateSpeed() const { return modelUpdateSpeed_; }
    void setModelUpdateSpeed(float v);

    class Nparticlevertexsys_ScriptInterface : public kernel::ClassScriptInterface {
    public:
        static Nparticlevertexsys_ScriptInterface* getInstance();

    private:
        Nparticlevertexsys_ScriptInterface();
    };

private:
    void emitFrom(const vec3& position, const vec3& normal);
    void drawSourceModel(kernel::l3Object* view, RenderQueue* queue);

    bool absPosition_ = false;
    int32_t countMax_ = 50;
    float emitRate_ = 20.0f;
    float emitTime_ = 0.0f;
    float speedMin_ = 2.5f;
    float speedMax_ = 5.0f;
    float sizeMin_ = 0.2f;
    float sizeMax_ = 0.2f;
    float sizeChange_ = 0.0f;
    vec4 colorMin_{1.0f, 1.0f, 1.0f, 1.0f};
    vec4 colorMax_{1.0f, 1.0f, 1.0f, 1.0f};
    vec4 colorChange_{0.0f, 0.0f, 0.0f, 0.0f};
    float life_ = 2.0f;  // the declared default is 5
    float resistance_ = 0.0f;
    vec3 gravity_{0.0f, 0.0f, 0.0f};
    bool globalEffect_ = false;
    float rotateSpeedMin_ = 0.0f;
    float rotateSpeedMax_ = 0.0f;
    bool followPath_ = false;
    float followAngle_ = 1.57f;
    std::string file_;
    bool showModel_ = true;
    bool dynamicModel_ = false;
    float modelUpdateSpeed_ = 1.0f;

    std::vector<Particle> particles_;  // oldest first
    int32_t count_ = 0;
    float emitAccumulator_ = 0.0f;
    bool rebuildPending_ = true;
    bool visited_ = false;
    bool loadPending_ = true;
    utils::AutoRef<Npolygonsoup> soup_;
    utils::AutoRef<Nkeyframe> keyframe_;
};

}  // namespace vexel::engine
