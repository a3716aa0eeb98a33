#pragma once
// The collision of one paged-terrain patch: its triangle mesh over the full
// resolution list, the surface-code property, and the geometry transform
// that places both with the landscape node's world matrix. Main thread only
// (the mesh is an ODE object): the patch makes it in its finish step, and
// the mesh's collision tree is built by the first collision test that
// reaches the patch's box (most paged patches are never touched).
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/landscape/CollidePropertyPatchLg.h"
#include "engine/scene/models/CollideGeom.h"

struct dxSpace;

namespace vexel::engine::landscape {

class PatchCollision {
public:
    // Builds the mesh over the 1089 positions (3 floats each) and the
    // property from the 32 x 32 grid; `originX`/`originZ` is vertex (0, 0),
    // `scaleX`/`scaleZ` the terrain's cell size. False, nothing kept, when
    // the mesh cannot be made.
    bool build(const std::vector<float>& positions, std::vector<uint8_t> grid, float scaleX, float scaleZ);
    // Places the transform (made on first call, in no space) with `world`,
    // moves the property's origin with it and moves the transform into
    // `space`. False, with one log line, without a mesh.
    bool place(const mat44& world, dxSpace* space, int32_t patchX, int32_t patchZ);

    CollideLazyTriMesh* mesh() const { return mesh_.get(); }
    CollidePropertyPatchLg* property() const { return property_.get(); }
    CollideGeom* transform() const { return transform_.get(); }

    ~PatchCollision();

private:
    float originX_ = 0.0f;
    float originZ_ = 0.0f;
    std::unique_ptr<CollidePropertyPatchLg> property_;
    std::unique_ptr<CollideLazyTriMesh> mesh_;
    std::unique_ptr<CollideGeom> transform_;  // deleted before the mesh it wraps
};

}  // namespace vexel::engine::landscape
