#pragma once
// Npointlight: one point light of the scene. It draws nothing; every cull
// in which it is visible it puts its light description, at its current
// world position, into the camera's render queue, whose light list decides
// which lights shine on which object. Its bound is the box of its range.
#include "engine/scene/graph/Node.h"
#include "glrender/material/LightDesc.h"

namespace vexel::engine {

class Npointlight : public Node {
public:
    Npointlight();
    ~Npointlight() override;

    static const char* scriptClassName() { return "Npointlight"; }

    void cullChildren(kernel::l3Object* view, RenderQueue* queue) override;
    void computeBound() override;

    const glrender::LightDesc& getLight() const { return light_; }

    vec3 getDiffuse() const { return vec3(light_.diffuse[0], light_.diffuse[1], light_.diffuse[2]); }
    void setDiffuse(const vec3& colour);
    vec3 getSpecular() const { return vec3(light_.specular[0], light_.specular[1], light_.specular[2]); }
    void setSpecular(const vec3& colour);
    vec3 getAttenuation() const {
        return vec3(light_.constantAttenuation, light_.linearAttenuation, light_.quadraticAttenuation);
    }
    void setAttenuation(const vec3& factors);
    float getRange() const { return light_.range; }
    // A negative range is stored as 0.
    void setRange(float range);

    class Npointlight_ScriptInterface : public kernel::ClassScriptInterface {
    public:
        static Npointlight_ScriptInterface* instance();

    private:
        Npointlight_ScriptInterface();
    };

private:
    glrender::LightDesc light_;
};

}  // namespace vexel::engine
