#pragma once
// Spring cloth: vertices of submeshes with springs and own vertices move
// under gravity and a constant force, weighted by their physical weight, and
// are pulled back to their springs' idle lengths. Vertices of weight 0 follow
// the skinned mesh. Units are those of the model; time in seconds.
#include "library/pyxcore/skel/SkMath.h"

class SkModel;
class SkMeshPart;

class SkSpringCloth {
public:
    explicit SkSpringCloth(SkModel* model) : model_(model) {}

    const SkVec3& gravity() const { return gravity_; }
    void setGravity(const SkVec3& gravity) { gravity_ = gravity; }
    const SkVec3& force() const { return force_; }
    void setForce(const SkVec3& force) { force_ = force; }
    // With collisions, cloth vertices are pushed out of the bones' boxes.
    void setCollisions(bool collision) { collision_ = collision; }

    void computeForces(SkMeshPart* part, float deltaTime);
    void computeVertices(SkMeshPart* part, float deltaTime);
    // Forces then vertices for every submesh with springs and own vertices.
    void update(float deltaTime);

private:
    SkModel* model_;  // not owned; owns this
    SkVec3 gravity_{0.0f, 0.0f, -98.1f};
    SkVec3 force_{0.0f, 0.5f, 0.0f};
    bool collision_ = false;
};
