#pragma once
// Collision properties: every geometry of the collision spaces carries one as
// its ODE user data, and a query that hits the geometry asks it for the
// surface code at the contact point (terrain 1, water 9, a polygon soup its
// stored code, a paged-terrain patch its grid byte). Callers read the code's
// bits beyond bit 0 as the data defines them.
//
// The property of a hit is read back with collidePropertyOf (CollideGeom.h),
// which undoes exactly the conversion the wiring made; never cast the user
// data to a derived kind directly.
#include <cstdint>

namespace vexel::engine {

class Node;

class CollideProperty {
public:
    virtual ~CollideProperty();
    // position: x, y, z of a world point; every kind reads x and z only.
    virtual int32_t surfaceAt(const float* position) = 0;
};

// Ground of the height-map terrains. One instance for the whole run.
class CollidePropertyTerrain : public CollideProperty {
public:
    int32_t surfaceAt(const float* position) override;
    static CollidePropertyTerrain* instance();
};

// Every water surface. One instance for the whole run.
class CollidePropertyWater : public CollideProperty {
public:
    int32_t surfaceAt(const float* position) override;
    static CollidePropertyWater* instance();
};

// One per collidable mesh of a polygon soup: answers whatever code its owner
// stored (which need not be odd). The owner outlives the property.
class CollidePropertyPolygonsoup : public CollideProperty {
public:
    int32_t surfaceAt(const float* position) override;

    void setCode(int32_t code) { code_ = code; }
    int32_t getCode() const { return code_; }
    void setOwner(Node* owner) { owner_ = owner; }
    Node* getOwner() const { return owner_; }

private:
    int32_t code_ = 0;
    Node* owner_ = nullptr;
};

}  // namespace vexel::engine
