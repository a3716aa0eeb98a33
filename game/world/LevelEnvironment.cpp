/*
 * Binds the first Nlevelconfig found under a level's root and drives the camera, the music and the
 * level's brightness from it. Reset captures that node and the base colours, Apply pushes
 * projection and music to the view, and ChangeAmbient writes the captured colours times a factor
 * back into the scene. Update repeats Reset and Apply on each call until a configuration is bound;
 * after that only a direct Reset replaces it.
 */
#include "game/world/LevelEnvironment.h"

#include <cstring>

#include "engine/nodes/billboards/CameraNodes.h"
#include "game/app/MyView.h"
#include "kernel/server/KernelApi.h"

using namespace vexel::engine;
using vexel::math::vec3;

namespace {

Nlevelconfig* findConfig(Node* node) {
    if (!node) return nullptr;
    // Tested before the group cast, so a configuration node is returned without searching its own
    // children.
    if (auto* config = dynamic_cast<Nlevelconfig*>(node)) return config;
    if (auto* group = dynamic_cast<Group*>(node))
        for (const auto& child : group->getChildren())
            if (Nlevelconfig* found = findConfig(child.get())) return found;
    return nullptr;
}

vec3 scaled(const vec3& colour, float factor) { return vec3(colour[0] * factor, colour[1] * factor, colour[2] * factor); }

}  // namespace

void LevelEnvironment::Reset(Node* root) {
    lightColours_.clear();
    auto* group = dynamic_cast<Group*>(root);
    if (!group || group->getChildCount() == 0) {
        config_ = nullptr;
        litObjects_.clear();
        return;
    }
    config_ = findConfig(root);
    if (!config_) return;
    ambient_ = config_->getAmbientColor();
    fog_ = config_->getFogColor();
    for (const LevelLight& light : config_->getLights())
        lightColours_.emplace_back(light.desc.diffuse[0], light.desc.diffuse[1], light.desc.diffuse[2]);
    litObjects_.clear();
    for (const auto& child : group->getChildren()) {
        const char* name = child->getClassName();
        auto* holder = dynamic_cast<Nconstpos*>(child.get());
        // The cast also accepts subclasses; comparing the reported class name keeps only nodes
        // that call themselves exactly Nconstpos.
        if (!holder || !name || std::strcmp(name, "Nconstpos") != 0) continue;
        for (const auto& lit : holder->getChildren()) {
            const vexel::math::vec4& c = lit->getNodeColor();
            // Black times any factor stays black, so such a node could never be brightened.
            // Recorded as white, it gets (0.5, 0.5, 0.5) for a factor of 0.5.
            const bool black = c[0] == 0.0f && c[1] == 0.0f && c[2] == 0.0f;
            litObjects_.push_back(LitObject{lit, black ? vec3(1.0f, 1.0f, 1.0f) : vec3(c[0], c[1], c[2])});
        }
    }
}

void LevelEnvironment::Apply() {
    const int32_t height = view_.getHeight();
    // A view without height would divide by zero, so it gets a square aspect.
    const float aspect = height > 0 ? float(view_.getWidth()) / float(height) : 1.0f;
    if (config_) {
        view_.getCamera().setPerspective(kFieldOfView, aspect, config_->getViewFrustumNear(),
                                         config_->getViewFrustumFar());
        view_.PlayMusic(&config_->getMusicList());
    } else {
        view_.getCamera().setPerspective(kFieldOfView, aspect, kDefaultNear, kDefaultFar);
    }
}

void LevelEnvironment::Update(Node* root) {
    if (config_) return;
    Reset(root);
    Apply();
}

void LevelEnvironment::ChangeAmbient(float factor) {
    if (!config_) return;
    config_->setAmbientColor(scaled(ambient_, factor));
    config_->setFogColor(scaled(fog_, factor));
    for (size_t i = 0; i < lightColours_.size(); ++i) {
        LevelLight* light = config_->getLight(i);
        // Lights are matched to the recorded colours by index; if fewer exist now than at Reset,
        // the rest is skipped.
        if (!light) break;
        const vec3 c = scaled(lightColours_[i], factor);
        light->desc.diffuse[0] = c[0];
        light->desc.diffuse[1] = c[1];
        light->desc.diffuse[2] = c[2];
    }
    for (const LitObject& lit : litObjects_) {
        const vec3 c = scaled(lit.colour, factor);
        lit.node->setNodeColorRGB(c[0], c[1], c[2]);
    }
}

Nlevelconfig* LevelEnvironment::GetConfig() {
    if (config_) return config_.get();
    // Scripts may keep the node, so it lives to the end of the process.
    static Nlevelconfig* fallback = [] {
        auto* made = dynamic_cast<Nlevelconfig*>(vexel::kernel::l3Kernel_CreateObject("Nlevelconfig", nullptr));
        if (made) made->retain();
        return made;
    }();
    return fallback;
}
