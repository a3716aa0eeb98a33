#pragma once
// Blends the weights of the core model's morph animations over time and
// hands them to the morph targets of the attached meshes. One entry per
// morph animation that the core model had when the model was built.
#include <cstdint>
#include <vector>

class SkModel;

class SkMorphWeights {
public:
    explicit SkMorphWeights(SkModel* model);

    // Moves morph animation id towards the weight over delay seconds; error
    // 2 and false for an id outside the entries.
    bool blend(int32_t id, float weight, float delay);
    // Moves it towards 0.
    bool clear(int32_t id, float delay);
    // Error 2 and 0 for an id outside the entries.
    float currentWeight(int32_t id) const;
    // 1 minus the sum of the current weights.
    float currentBaseWeight() const;
    int32_t morphTargetCount() const { return static_cast<int32_t>(current_.size()); }
    // Advances every entry and passes the weights to the submeshes of the
    // attached meshes named by each morph animation; meshes that are not
    // attached are skipped.
    void update(float deltaTime);

private:
    std::vector<float> current_;
    std::vector<float> end_;
    std::vector<float> duration_;
    SkModel* model_;  // not owned; owns this
};
