/*
 * Keeps one light description that the script attributes edit and each cull with a queue copies
 * into the render queue. The range also sets the node's bound, so changing it marks the bound
 * stale until computeBound rebuilds it.
 */
#include "engine/nodes/lights/Npointlight.h"

#include "engine/scene/effectbase/AlwaysSavedAttrib.h"
#include "engine/scene/render/RenderQueue.h"

namespace vexel::engine {

// The loops set every component of both colours, while the setters later change only the first
// three.
Npointlight::Npointlight() {
    light_.type = 1;
    light_.direction[0] = light_.direction[1] = light_.direction[2] = 0.0f;
    for (float& c : light_.diffuse) c = 1.0f;
    for (float& c : light_.specular) c = 0.0f;
    light_.constantAttenuation = 0.01f;
    light_.linearAttenuation = 0.0f;
    light_.quadraticAttenuation = 0.0f;
    light_.spotCutoff = 0.0f;
    light_.spotExponent = 0.0f;
    light_.range = 10.0f;
    invalidateBound(true);
}

Npointlight::~Npointlight() = default;

void Npointlight::setDiffuse(const vec3& colour) {
    for (int i = 0; i < 3; ++i) light_.diffuse[i] = colour.m[i];
}

void Npointlight::setSpecular(const vec3& colour) {
    for (int i = 0; i < 3; ++i) light_.specular[i] = colour.m[i];
}

void Npointlight::setAttenuation(const vec3& factors) {
    light_.constantAttenuation = factors.m[0];
    light_.linearAttenuation = factors.m[1];
    light_.quadraticAttenuation = factors.m[2];
}

// A range of -5 is stored as 0, which shrinks the bound to a point. The bound is derived from the
// range, hence the invalidation.
void Npointlight::setRange(float range) {
    light_.range = range < 0.0f ? 0.0f : range;
    invalidateBound(true);
}

// Position is refreshed here because moving the node does not touch light_; without a queue it
// keeps its last value.
void Npointlight::cullChildren(kernel::l3Object*, RenderQueue* queue) {
    if (!queue) return;
    // The world matrix the base cull stored for this node in this cull.
    light_.position[0] = worldMatrix_.m[12];
    light_.position[1] = worldMatrix_.m[13];
    light_.position[2] = worldMatrix_.m[14];
    queue->nextLight() = light_;
}

// The box is centred on zero, without the world position: range 10 spans -10 to 10 on each axis.
// The final call clears the stale mark that setRange left.
void Npointlight::computeBound() {
    bound_.centre = vec3(0.0f, 0.0f, 0.0f);
    bound_.halfExtent = vec3(light_.range, light_.range, light_.range);
    invalidateBound(false);
}

Npointlight::Npointlight_ScriptInterface::Npointlight_ScriptInterface()
    : ClassScriptInterface(Node::Node_ScriptInterface::instance()) {
    using L = Npointlight;
    // A new light's attenuation and range differ from the recorded
    // defaults, so every value is written: a saved light reloads as it was.
    addAttribute(new AlwaysSavedAttribAccessor<L, vec3, const vec3&>("Diffuse", &L::setDiffuse, &L::getDiffuse,
                                                                      vec3(1, 1, 1), "Diffuse color"));
    addAttribute(new AlwaysSavedAttribAccessor<L, vec3, const vec3&>("Specular", &L::setSpecular, &L::getSpecular,
                                                                      vec3(0, 0, 0), "Specular color"));
    // The recorded default is 0.1 for the constant factor, but the constructor sets 0.01.
    addAttribute(new AlwaysSavedAttribAccessor<L, vec3, const vec3&>(
        "Attenuation", &L::setAttenuation, &L::getAttenuation, vec3(0.1f, 0, 0), "Attenuation Factors"));
    // Likewise 20 is recorded here against the constructor's 10.
    addAttribute(
        new AlwaysSavedAttribAccessor<L, float>("Range", &L::setRange, &L::getRange, 20.0f, "Lighting Range"));
}

// Built on the first call, which also obtains the Node interface it extends.
Npointlight::Npointlight_ScriptInterface* Npointlight::Npointlight_ScriptInterface::instance() {
    static Npointlight_ScriptInterface instance;
    return &instance;
}

}  // namespace vexel::engine
