#pragma once
// Nfirering: a textured band (the side of a cone frustum, open at both
// ends) around the node's y axis that spins about y and, once "DecayTime"
// has passed after "StartTime", grows or shrinks and changes colour
// (rings of fire, shock waves, halos). Drawn as one triangle strip of
// "StripCount" segments, upper edge at "Height", lower edge at 0; only
// what a setter marked is rebuilt. Animated and drawn only while running.
// Main thread only.
#include <cstdint>

#include "engine/scene/effectbase/Nsebase.h"

namespace vexel::engine {

class Nfirering : public Nsebase {
public:
    Nfirering();
    ~Nfirering() override;

    static const char* scriptClassName() { return "Nfirering"; }

    void updateChildren(uint32_t milliseconds, float seconds) override;
    void cullChildren(kernel::l3Object* view, RenderQueue* queue) override;
    // Rebuilds what is pending, then loads the skin.
    bool load(kernel::l3Object* view, const char* loadPath) override;
    using Node::load;
    void reset(int32_t ignored) override;

    float getAngle() const { return angle_; }
    const vec3& getScale() const { return scale_; }
    const vec4& getCurrentColour() const { return colour_; }

    // Attribute accessors.
    int32_t getStripCount() const { return strips_; }
    void setStripCount(int32_t n);
    float getTextureTile() const { return textureTile_; }
    void setTextureTile(float v) {
        textureTile_ = v;
        texCoordsPending_ = true;
    }
    float getRadiusTop() const { return radiusTop_; }
    void setRadiusTop(float v) {
        radiusTop_ = v;
        positionsPending_ = true;
    }
    float getRadiusBottom() const { return radiusBottom_; }
    void setRadiusBottom(float v) {
        radiusBottom_ = v;
        positionsPending_ = true;
    }
    float getHeight() const { return height_; }
    void setHeight(float v) {
        height_ = v;
        positionsPending_ = true;
    }
    float getRotSpeed() const { return rotSpeed_; }
    void setRotSpeed(float v) { rotSpeed_ = v; }
    float getDecayTime() const { return decayTime_; }
    void setDecayTime(float seconds) {
        decayTime_ = seconds;
        reset(0);
    }
    const vec3& getScaling() const { return scaling_; }
    void setScaling(const vec3& v) {
        scaling_ = v;
        scale_ = vec3(1.0f, 1.0f, 1.0f);
    }
    const vec4& getColor() const { return color_; }
    void setColor(const vec4& c) {
        color_ = c;
        colour_ = c;
        coloursPending_ = true;
    }
    const vec4& getColorChange() const { return colorChange_; }
    void setColorChange(const vec4& v) { colorChange_ = v; }

    class Nfirering_ScriptInterface : public kernel::ClassScriptInterface {
    public:
        static Nfirering_ScriptInterface* getInstance();

    private:
        Nfirering_ScriptInterface();
    };

private:
    int32_t strips_ = 10;
    float textureTile_ = 1.0f;
    float radiusTop_ = 1.0f;
    float radiusBottom_ = 1.0f;
    float height_ = 2.0f;
    float rotSpeed_ = 0.0f;
    float decayTime_ = 0.0f;
    vec3 scaling_{0.0f, 0.0f, 0.0f};
    vec4 color_{1.0f, 1.0f, 1.0f, 1.0f};
    vec4 colorChange_{0.0f, 0.0f, 0.0f, 0.0f};

    float angle_ = 0.0f;
    vec3 scale_{1.0f, 1.0f, 1.0f};
    vec4 colour_{1.0f, 1.0f, 1.0f, 1.0f};
    bool geometryPending_ = true;
    bool positionsPending_ = true;
    bool texCoordsPending_ = true;
    bool coloursPending_ = true;
};

}  // namespace vexel::engine
