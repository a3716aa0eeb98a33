#pragma once
// LevelEnvironment: finds a loaded level's configuration node, applies its
// view distance and music to the view, and lets scripts darken or brighten
// the whole level by one factor. Every change starts from the colours
// recorded at the last Reset, so factors never compound and 1.0 restores
// the level as loaded. Main thread only.
#include <vector>

#include "engine/scene/graph/Group.h"
#include "engine/scene/level/Nlevelconfig.h"

class MyView;

class LevelEnvironment {
public:
    // The projection every level gets: 45 degrees, and without a
    // configuration these distances.
    static constexpr float kFieldOfView = 0.7854f;
    static constexpr float kDefaultNear = 0.01f;
    static constexpr float kDefaultFar = 200.0f;

    explicit LevelEnvironment(MyView& view) : view_(view) {}

    // Forgets the recorded state and reads it again from the scene under
    // root: the first configuration node depth first, its ambient, fog and
    // light colours, and every child of each Nconstpos group directly under
    // root with its colour (black recorded as white).
    void Reset(vexel::engine::Node* root);
    // The configuration's perspective and music, or the default perspective
    // (the music untouched) without one.
    void Apply();
    // Per frame: while no configuration is bound, Reset and Apply, so a
    // configuration that arrives late is picked up on the next frame.
    void Update(vexel::engine::Node* root);
    // Ambient, fog, lights and lit objects set to the recorded colours
    // times factor; nothing without a configuration.
    void ChangeAmbient(float factor);
    // The bound configuration, else one default node made on first use and
    // kept to the end of the process.
    vexel::engine::Nlevelconfig* GetConfig();

    vexel::engine::Nlevelconfig* config() const { return config_.get(); }

private:
    struct LitObject {
        vexel::utils::AutoRef<vexel::engine::Node> node;
        vexel::math::vec3 colour;
    };

    MyView& view_;
    vexel::utils::AutoRef<vexel::engine::Nlevelconfig> config_;
    vexel::math::vec3 ambient_{0.0f, 0.0f, 0.0f};
    vexel::math::vec3 fog_{0.0f, 0.0f, 0.0f};
    std::vector<vexel::math::vec3> lightColours_;
    std::vector<LitObject> litObjects_;
};
