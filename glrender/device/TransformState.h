#pragma once
// The engine's transforms as every render device keeps them: camera (and
// its inverse, the view), world, projection, one texture matrix per layer,
// and a push-down stack per settable kind. Devices send the results to
// their pipeline after each change.
#include <cstdint>
#include <vector>

#include "glrender/device/RenderTypes.h"
#include "kernel/math/BaseMatrix.h"

namespace vexel::glrender {

class TransformState {
public:
    static constexpr int32_t kLayers = 8;

    TransformState();
    // Kinds 0..3; a null matrix resets the texture matrix of the layer and
    // is refused for the others. False for a refused kind or matrix.
    bool set(int32_t kind, const math::mat44* matrix, int32_t layer);
    // Kinds 0..10; false for an unknown kind or a singular inverse.
    bool get(int32_t kind, math::mat44& out, int32_t layer) const;
    // False for a kind outside 0..3.
    bool push(int32_t kind, int32_t layer);
    // The popped matrix in out; false (nothing changes) for a kind outside
    // 0..3 or an empty stack.
    bool pop(int32_t kind, math::mat44& out);
    bool stackEmpty(int32_t kind) const { return kind < 0 || kind > 3 || stacks[kind].empty(); }

    const math::mat44& camera() const { return cameraMatrix; }
    const math::mat44& view() const { return viewMatrix; }
    const math::mat44& world() const { return worldMatrix; }
    const math::mat44& projection() const { return projectionMatrix; }
    const math::mat44& texture(int32_t layer) const { return textureMatrix[layer]; }

private:
    math::mat44 cameraMatrix, viewMatrix, worldMatrix, projectionMatrix;
    math::mat44 textureMatrix[kLayers];
    std::vector<math::mat44> stacks[4];
};

}  // namespace vexel::glrender
