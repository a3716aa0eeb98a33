#pragma once
// Nparticlenodesys: an emitter whose particles are whole scene nodes. One
// template node is built from the XML "node" element in "NodeXml"; every
// emitted particle gets a clone of it under an Ntransform holder child of
// the emitter, placed at the particle's position, and draws itself through
// the ordinary scene graph.
//
// Motion: a particle rests for as many whole seconds as "PosKeyPoints" has
// entries (plus the one it is in), then drifts along (1, 1, 1) at one unit
// per second. The other key-point, interval, interpolation, scale, gravity
// and space attributes are stored and saved only. Nothing moves or draws
// outside the running state. The template slot starts empty, so a node
// that never gets a template is freed like any other. Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/scene/effectbase/Nsebase.h"
#include "engine/scene/graph/Ntransform.h"

class TiXmlElement;

namespace vexel::engine {

class Nparticlenodesys : public Nsebase {
public:
    struct NodeParticle {
        float age = 0.0f;
        vec3 position{0.0f, 0.0f, 0.0f};
        utils::AutoRef<Ntransform> holder;  // empty until the first draw after emission
    };

    Nparticlenodesys();
    ~Nparticlenodesys() override;

    static const char* scriptClassName() { return "Nparticlenodesys"; }

    void updateChildren(uint32_t milliseconds, float seconds) override;
    // Builds the template when asked, gives particles their nodes, then
    // culls every child.
    void cullChildren(kernel::l3Object* view, RenderQueue* queue) override;
    void reset(int32_t ignored) override;

    const std::vector<NodeParticle>& getParticles() const { return particles_; }
    int32_t getCount() const { return count_; }
    Node* getTemplate() const { return template_.get(); }
    bool isTemplateValid() const { return templateValid_; }

    // Attribute accessors.
    const std::string& getNodeXml() const { return nodeXml_; }
    void setNodeXml(const std::string& text);
    int32_t getIsAbsPosition() const { return absPosition_ ? 1 : 0; }
    void setIsAbsPosition(int32_t on) { absPosition_ = on != 0; }
    int32_t getCountMax() const { return countMax_; }
    void setCountMax(int32_t n) { countMax_ = n; }
    float getEmitRate() const { return emitRate_; }
    void setEmitRate(float v) { emitRate_ = v; }
    float getEmitTime() const { return emitTime_; }
    void setEmitTime(float seconds);
    const vec3& getEmitRangeMin() const { return rangeMin_; }
    void setEmitRangeMin(const vec3& v) { rangeMin_ = v; }
    const vec3& getEmitRangeMax() const { return rangeMax_; }
    void setEmitRangeMax(const vec3& v) { rangeMax_ = v; }
    const vec3& getEmitScaleMin() const { return scaleMin_; }
    void setEmitScaleMin(const vec3& v) { scaleMin_ = v; }
    const vec3& getEmitScaleMax() const { return scaleMax_; }
    void setEmitScaleMax(const vec3& v) { scaleMax_ = v; }
    float getLife() const { return life_; }
    void setLife(float v) { life_ = v; }
    float getResistance() const { return resistance_; }
    void setResistance(float v) { resistance_ = v; }
    const vec3& getGravity() const { return gravity_; }
    void setGravity(const vec3& v) { gravity_ = v; }
    int32_t getIsGlobalEffect() const { return globalEffect_ ? 1 : 0; }
    void setIsGlobalEffect(int32_t on) { globalEffect_ = on != 0; }
    // The lists are copied in and out.
    std::vector<vec3> getPosKeyPoints() const { return posKeys_; }
    void setPosKeyPoints(const std::vector<vec3>& keys) { posKeys_ = keys; }
    int32_t getScaleInterpolation() const { return scaleInterpolation_; }
    void setScaleInterpolation(int32_t v) { scaleInterpolation_ = v; }
    float getPosInterval() const { return posInterval_; }
    void setPosInterval(float v) { posInterval_ = v; }
    std::vector<vec3> getScaleKeyPoints() const { return scaleKeys_; }
    void setScaleKeyPoints(const std::vector<vec3>& keys) { scaleKeys_ = keys; }
    int32_t getPosInterpolation() const { return posInterpolation_; }
    void setPosInterpolation(int32_t v) { posInterpolation_ = v; }
    float getScaleInterval() const { return scaleInterval_; }
    void setScaleInterval(float v) { scaleInterval_ = v; }

    class Nparticlenodesys_ScriptInterface : public kernel::ClassScriptInterface {
    public:
        static Nparticlenodesys_ScriptInterface* getInstance();

    private:
        Nparticlenodesys_ScriptInterface();
    };

private:
    void dropHolders();

    std::string nodeXml_;
    std::unique_ptr<TiXmlElement> nodeElement_;
    utils::AutoRef<Node> template_;
    bool templateValid_ = false;
    bool templatePending_ = false;

    bool absPosition_ = false;
    int32_t countMax_ = 50;
    float emitRate_ = 20.0f;
    float emitTime_ = 0.0f;
    vec3 rangeMin_{0.0f, 0.0f, 0.0f};
    vec3 rangeMax_{0.0f, 0.0f, 0.0f};
    vec3 scaleMin_{1.0f, 1.0f, 1.0f};
    vec3 scaleMax_{1.0f, 1.0f, 1.0f};
    float life_ = 5.0f;
    float resistance_ = 0.0f;
    vec3 gravity_{0.0f, 0.0f, 0.0f};
    bool globalEffect_ = false;
    std::vector<vec3> posKeys_;
    int32_t scaleInterpolation_ = 0;
    float posInterval_ = 1.0f;
    std::vector<vec3> scaleKeys_;
    int32_t posInterpolation_ = 0;
    float scaleInterval_ = 1.0f;

    std::vector<NodeParticle> particles_;  // oldest first
    int32_t count_ = 0;
    float emitAccumulator_ = 0.0f;
};

}  // namespace vexel::engine
