/*
 * Stores the current transforms and computes the combined and inverse ones on request. Only the
 * view is kept ready, being refreshed whenever the camera is set, so the other derived kinds
 * cannot go stale. Push and pop save and hand back matrices without touching the current ones.
 */
#include "glrender/device/TransformState.h"

namespace vexel::glrender {

TransformState::TransformState() {
    cameraMatrix.setIdentity();
    viewMatrix.setIdentity();
    worldMatrix.setIdentity();
    projectionMatrix.setIdentity();
    for (math::mat44& m : textureMatrix) m.setIdentity();
}

bool TransformState::set(int32_t kind, const math::mat44* matrix, int32_t layer) {
    switch (kind) {
        case TRANSFORM_CAMERA:
            if (!matrix) return false;
            cameraMatrix = *matrix;
            viewMatrix = cameraMatrix;
            // A camera that cannot be inverted gives an identity view, and set still returns true.
            // The camera matrix itself keeps the singular value.
            if (!viewMatrix.invertFull44()) viewMatrix.setIdentity();
            return true;
        case TRANSFORM_WORLD:
            if (!matrix) return false;
            worldMatrix = *matrix;
            return true;
        case TRANSFORM_PROJECTION:
            if (!matrix) return false;
            projectionMatrix = *matrix;
            return true;
        case TRANSFORM_TEXTURE:
            if (layer < 0 || layer >= kLayers) return false;
            if (matrix) {
                textureMatrix[layer] = *matrix;
            } else {
                textureMatrix[layer].setIdentity();
            }
            return true;
        default: return false;
    }
}

bool TransformState::get(int32_t kind, math::mat44& out, int32_t layer) const {
    // Engine matrices carry column vectors: a product applies its right
    // factor first, so the world comes on the right of the view and the
    // projection on the left of both.
    math::mat44 worldView;
    // Worked out before the switch because four of the kinds below build on it.
    math::mat44::multiply44(worldView, viewMatrix, worldMatrix);
    switch (kind) {
        case TRANSFORM_CAMERA: out = cameraMatrix; return true;
        case TRANSFORM_WORLD: out = worldMatrix; return true;
        case TRANSFORM_PROJECTION: out = projectionMatrix; return true;
        case TRANSFORM_TEXTURE:
            if (layer < 0 || layer >= kLayers) return false;
            out = textureMatrix[layer];
            return true;
        case TRANSFORM_WORLDVIEW: out = worldView; return true;
        case TRANSFORM_WORLDVIEWPROJECTION: math::mat44::multiply44(out, projectionMatrix, worldView); return true;
        case TRANSFORM_INVERSE_WORLD:
            out = worldMatrix;
            // out is overwritten before the inversion is tried, so its contents count only when
            // the result is true. The other inverse kinds behave alike.
            return out.invertFull44();
        case TRANSFORM_VIEW: out = viewMatrix; return true;
        case TRANSFORM_INVERSE_PROJECTION:
            out = projectionMatrix;
            return out.invertFull44();
        case TRANSFORM_INVERSE_WORLDVIEW:
            out = worldView;
            return out.invertFull44();
        case TRANSFORM_INVERSE_WORLDVIEWPROJECTION:
            math::mat44::multiply44(out, projectionMatrix, worldView);
            return out.invertFull44();
        default: return false;
    }
}

// The stack numbers equal the kind values (camera 0, world 1, projection 2, texture 3), and pop
// indexes by kind directly. Renumbering the enum would break the pair.
bool TransformState::push(int32_t kind, int32_t layer) {
    switch (kind) {
        case TRANSFORM_CAMERA: stacks[0].push_back(cameraMatrix); return true;
        case TRANSFORM_WORLD: stacks[1].push_back(worldMatrix); return true;
        case TRANSFORM_PROJECTION: stacks[2].push_back(projectionMatrix); return true;
        case TRANSFORM_TEXTURE:
            if (layer < 0 || layer >= kLayers) return false;
            // All layers share this stack and the layer is not recorded. After pushing layer 0 and
            // then layer 1, the first pop returns layer 1's matrix, so callers must pop in reverse
            // order.
            stacks[3].push_back(textureMatrix[layer]);
            return true;
        default: return false;
    }
}

// Only hands the matrix back. The caller has to pass it to set, which for the camera also rebuilds
// the view.
bool TransformState::pop(int32_t kind, math::mat44& out) {
    if (stackEmpty(kind)) return false;
    out = stacks[kind].back();
    stacks[kind].pop_back();
    return true;
}

}  // namespace vexel::glrender
