/*
 * Turns a patch's positions and surface grid into an ODE mesh plus a property, then puts both into
 * a collision space under a world matrix. build must succeed before place, which wraps the current
 * mesh and property in one transform and reuses it on later calls.
 */
#include "engine/landscape/PatchCollision.h"

#include "engine/landscape/PatchIndices.h"
#include "kernel/runtime/Log.h"

namespace vexel::engine::landscape {

PatchCollision::~PatchCollision() {
    transform_.reset();
    mesh_.reset();
}

bool PatchCollision::build(const std::vector<float>& positions, std::vector<uint8_t> grid, float scaleX,
                           float scaleZ) {
    if (positions.size() != static_cast<size_t>(kPatchVertices) * 3 || grid.size() != 1024) return false;
    const std::vector<uint16_t>& list = patchFullIndices();
    auto mesh = CollideLazyTriMesh::build(positions.data(), kPatchVertices, list.data(),
                                      static_cast<uint32_t>(list.size()));
    if (!mesh) return false;
    // The old transform wraps the previous mesh and property, so it goes first. Failures return
    // above this point and leave the earlier state intact.
    transform_.reset();
    mesh_ = std::move(mesh);
    property_ = std::make_unique<CollidePropertyPatchLg>();
    auto cells = std::make_unique<uint8_t[]>(grid.size());
    std::copy(grid.begin(), grid.end(), cells.get());
    property_->setGrid(std::move(cells), kPatchCells);
    originX_ = positions[0];
    originZ_ = positions[2];
    property_->setOrigin(originX_, originZ_);
    property_->setScale(1.0f / scaleX, 1.0f / scaleZ);
    return true;
}

bool PatchCollision::place(const mat44& world, dxSpace* space, int32_t patchX, int32_t patchZ) {
    if (!mesh_) {
        kernel::logInfo("[PatchLg::updateODEGeom] %d,%d patchres.getODEGeom() = NULL.\r\n", patchX, patchZ);
        return false;
    }
    if (!transform_) {
        transform_ = wrapCollideMesh(mesh_->getGeom(), property_.get(), nullptr, world);
        if (!transform_) return false;
    }
    transform_->setTransform(world);
    // Row vectors: translation in 12..14.
    const float* m = world.data();
    // Starting from the stored local origin keeps repeated calls from adding up. With a pure
    // translation of 100 and 50, origin (64, 32) becomes (164, 82).
    property_->setOrigin(originX_ * m[0] + originZ_ * m[8] + m[12], originX_ * m[2] + originZ_ * m[10] + m[14]);
    transform_->moveToSpace(space);
    return true;
}

}  // namespace vexel::engine::landscape
