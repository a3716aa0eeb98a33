#pragma once
// Nlevelconfig: the node that carries a level's render environment (linear
// fog, ambient colour, directional lights, wind for vegetation, the level's
// view frustum, a fixed-view camera, the music list and the positioned
// ambient sounds). Culling it writes fog, ambient, wind and lights into the
// camera's render queue, then culls its children, unless a black-background
// node culled earlier in the same pass suppressed them.
//
// Reading a level element appends its lights and sound sources to those the
// node holds (loading the same element twice doubles them); writing stores
// fog, ambient, wind and frustum as attributes, not as the elements read.
// Main thread only.
#include <string>
#include <vector>

#include "engine/scene/graph/Ntransform.h"
#include "glrender/material/LightDesc.h"

namespace vexel::engine {

// The process-wide black-background switch: set by a visible black
// background node during a cull, read and cleared by the level
// configuration culled after it in the same pass.
bool isBlackBackgroundOn();
void setBlackBackground(bool on);

struct LevelLight {
    // -1 while not registered with a device; the engine never registers it.
    int32_t id = -1;
    int32_t reserved1 = 0;
    int32_t reserved2 = 0;
    glrender::LightDesc desc;
};

struct LevelSoundSource {
    vec3 position{0.0f, 0.0f, 0.0f};
    float gain = 1.0f;
    float pitch = 1.0f;
    float referenceDistance = 10.0f;
    float maxDistance = 20.0f;
    float rolloffFactor = 4.0f;
    std::string file;
    bool randomPlay = false;
    float randomFrom = 5.0f;  // seconds
    float randomTo = 20.0f;
};

class Nlevelconfig : public Ntransform {
public:
    Nlevelconfig();
    ~Nlevelconfig() override;

    static const char* scriptClassName() { return "Nlevelconfig"; }

    bool loadAttribute(TiXmlElement* element) override;
    bool writeAttribute(TiXmlElement* element) override;
    void cull(kernel::l3Object* view, RenderQueue* queue) override;
    void cullChildren(kernel::l3Object* view, RenderQueue* queue) override;
    bool load(kernel::l3Object* view, const char* loadPath) override;
    using Node::load;

    // The transform reset is the level reset here; the matrix stays.
    void reset() override { resetLevel(); }
    // The level reset: fog 150..300, far plane 1000, no lights, sounds or
    // music, wind and colours at their construction values; the fixed view
    // and the light count limit stay.
    void resetLevel();

    const std::vector<LevelLight>& getLights() const { return lights_; }
    // The lights for a change of their colours (a level darkened by a
    // script); the list itself stays as loaded.
    LevelLight* getLight(size_t index) { return index < lights_.size() ? &lights_[index] : nullptr; }
    const std::vector<LevelSoundSource>& getSoundSources() const { return soundSources_; }
    const std::vector<std::string>& getMusicList() const { return musicList_; }
    const vec3& getFixedViewEye() const { return eye_; }
    const vec3& getFixedViewTarget() const { return target_; }
    float getViewFrustumNear() const { return frustumNear_; }
    float getViewFrustumFar() const { return frustumFar_; }

    // Attribute accessors; the limits are those of the setters only.
    float getFogNear() const { return fogStart_; }
    void setFogNear(float d) { fogStart_ = d; }
    float getFogFar() const { return fogEnd_; }
    void setFogFar(float d) { fogEnd_ = d; }
    const vec3& getFogColor() const { return fogColour_; }
    void setFogColor(const vec3& c) { fogColour_ = c; }
    const vec3& getAmbientColor() const { return ambient_; }
    void setAmbientColor(const vec3& c) { ambient_ = c; }
    int32_t getMaxDirLightCount() const { return maxLightCount_; }
    void setMaxDirLightCount(int32_t count);
    const vec3& getCamerEye() const { return eye_; }
    void setCamerEye(const vec3& v) { eye_ = v; }
    const vec3& getCamerAt() const { return target_; }
    void setCamerAt(const vec3& v) { target_ = v; }
    float getVFNear() const { return frustumNear_; }
    void setVFNear(float d) { frustumNear_ = d; }
    float getVFFar() const { return frustumFar_; }
    void setVFFar(float d) { frustumFar_ = d; }
    const std::vector<std::string>& getBGMusic() const { return musicList_; }
    void setBGMusic(const std::vector<std::string>& list) { musicList_ = list; }
    float getWindStrength() const { return windStrength_; }
    void setWindStrength(float s);
    float getWindFrequency() const { return windFrequency_; }
    void setWindFrequency(float f);
    const vec3& getWindDirection() const { return windDirection_; }
    void setWindDirection(const vec3& d) { windDirection_ = d; }

    class Nlevelconfig_ScriptInterface : public kernel::ClassScriptInterface {
    public:
        static Nlevelconfig_ScriptInterface* instance();

    private:
        Nlevelconfig_ScriptInterface();
    };

private:
    float fogStart_ = 300.0f;
    float fogEnd_ = 500.0f;
    vec3 fogColour_{1.0f, 1.0f, 1.0f};
    float frustumNear_ = 0.1f;
    float frustumFar_ = 200.0f;
    std::vector<LevelLight> lights_;
    int32_t maxLightCount_ = 1;
    vec3 ambient_{1.0f, 1.0f, 1.0f};
    std::vector<LevelSoundSource> soundSources_;
    std::vector<std::string> musicList_;
    vec3 eye_{0.0f, 0.0f, 0.0f};
    vec3 target_{0.0f, 0.0f, 0.0f};
    float windStrength_ = 0.2f;
    float windFrequency_ = 0.2f;
    vec3 windDirection_{1.0f, 0.0f, 0.0f};
};

// The first level configuration of a subtree: the node itself, else the
// children of a group in list order, each searched depth first.
Nlevelconfig* findLevelConfig(Node* node);

// Registers "Nlevelconfig" with the factory and the Lua class
// "VXNlevelconfig" (properties "FogColor", "FogNear", "FogFar", "Ambient").
void registerLevelConfigLua(lua_State* L);

}  // namespace vexel::engine
