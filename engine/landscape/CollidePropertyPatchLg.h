#pragma once
// The collision property of one paged-terrain patch: a grid of surface codes,
// one byte per terrain cell, looked up at the contact point. Every answer is
// odd (bit 0 forced); points outside the grid, or any point before the grid
// is read, answer 1, plain ground.
#include <cstdint>
#include <memory>

#include "engine/scene/models/CollideProperty.h"

namespace vexel::engine::landscape {

class CollidePropertyPatchLg : public CollideProperty {
public:
    int32_t surfaceAt(const float* position) override;

    // Takes size x size codes, rows along z, columns along x.
    void setGrid(std::unique_ptr<uint8_t[]> grid, uint32_t size);
    const uint8_t* getGrid() const { return grid_.get(); }
    uint32_t getSize() const { return size_; }
    // World x and z of the patch's first vertex.
    void setOrigin(float x, float z) {
        originX_ = x;
        originZ_ = z;
    }
    // Cells per world unit along x and z.
    void setScale(float x, float z) {
        scaleX_ = x;
        scaleZ_ = z;
    }

private:
    std::unique_ptr<uint8_t[]> grid_;
    uint32_t size_ = 32;
    float originX_ = 0.0f;
    float originZ_ = 0.0f;
    float scaleX_ = 1.0f;
    float scaleZ_ = 1.0f;
};

}  // namespace vexel::engine::landscape
