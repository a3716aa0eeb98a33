/*
 * Advances cloth vertices by one time step and then pulls them towards their springs' idle
 * lengths. For each submesh, computeForces fills the forces and computeVertices uses them up, so
 * the two run in that order at each step. Position, previous position and force stay in the
 * submesh's physics list between steps, while its own vertex list is both input and output.
 * Weightless vertices take their position from that vertex list, so it must hold the current
 * skinned pose beforehand.
 */
#include "library/pyxcore/skel/SkSpringCloth.h"

#include <algorithm>

#include "library/pyxcore/skel/SkMeshInstance.h"
#include "library/pyxcore/skel/SkModel.h"
#include "library/pyxcore/skel/SkModelSkeleton.h"

// Gravity is multiplied by the weight here and the total is divided by it in computeVertices, so
// gravity accelerates all weights alike while force_ moves light vertices more. At weight 0.5, a
// force_ of 0.5 along y accelerates by 1.0.
void SkSpringCloth::computeForces(SkMeshPart* part, float /*deltaTime*/) {
    auto& physics = part->physicsList();
    for (size_t i = 0; i < physics.size(); ++i) {
        const float weight = part->physicsWeight(static_cast<int32_t>(i));
        if (weight > 0.0f) physics[i].force = force_ + gravity_ * weight;
    }
}

void SkSpringCloth::computeVertices(SkMeshPart* part, float deltaTime) {
    auto& physics = part->physicsList();
    auto& vertices = part->vertexList();
    const size_t count = std::min(physics.size(), vertices.size());
    const SkModelSkeleton* skeleton = model_->skeleton();

    for (size_t i = 0; i < count; ++i) {
        SkMeshPart::VertexPhysics& p = physics[i];
        const float weight = part->physicsWeight(static_cast<int32_t>(i));
        const SkVec3 position = p.position;
        if (weight > 0.0f) {
            // The last displacement stands in for a velocity and keeps 99 percent of its size. A
            // vertex that moved by 1 moves by 0.99 more, plus acceleration times the squared time:
            // -98.1 over 0.1 s adds -0.981.
            p.position += (position - p.oldPosition) * 0.99f + p.force / weight * deltaTime * deltaTime;
            if (collision_) {
                for (const auto& bone : skeleton->boneList()) {
                    const SkBox& box = bone->boundingBox();
                    bool inside = true;
                    float nearest = 1e10f;
                    int plane = -1;
                    for (int k = 0; k < 6; ++k) {
                        // A point counts as inside only when it is strictly on the positive side
                        // of all six planes; one on a face is outside.
                        if (!(box.plane[k].eval(p.position) > 0.0f)) inside = false;
                        const float d = box.plane[k].dist(p.position);
                        if (d < nearest) {
                            nearest = d;
                            plane = k;
                        }
                    }
                    if (!inside || plane < 0) continue;
                    SkVec3 normal(box.plane[plane].a, box.plane[plane].b, box.plane[plane].c);
                    const float length = normal.length();
                    // Leaves the box through the nearest face: the planes are positive inside, so
                    // outward is against the normal.
                    if (length > 0.0f) p.position -= normal / length * nearest;
                    bool below = false;
                    for (int k = 0; k < 6; ++k) below = below || box.plane[k].eval(p.position) < 0.0f;
                    // If the push left the point behind none of the planes, it has not got out and
                    // returns to its place before this step.
                    if (!below) p.position = vertices[i];
                }
            }
        } else {
            p.position = vertices[i];
        }
        // Stores the place before the step, so collision moves also count in the next
        // displacement.
        p.oldPosition = position;
        vertices[i] = p.position;
        p.force = SkVec3();
    }

    // Two relaxation passes towards the idle lengths; a weightless end is
    // pinned to the skinned mesh and the other end takes the whole step.
    const auto& springs = part->part()->springs();
    for (int pass = 0; pass < 2; ++pass) {
        for (const SkCoreMeshPart::Spring& spring : springs) {
            const int32_t a = spring.vertexId[0];
            const int32_t b = spring.vertexId[1];
            if (a < 0 || b < 0 || static_cast<size_t>(a) >= count || static_cast<size_t>(b) >= count) continue;
            const SkVec3 d = vertices[b] - vertices[a];
            const float length = d.length();
            if (!(length > 0.0f)) continue;
            // For length 3 and idle length 2, f is 1/3. Two free ends move 0.5 each towards one
            // another; with one end pinned, the free end moves the full 1. With both pinned, both
            // factors end at 0.
            const float f = (length - spring.idleLength) / length;
            float fa = f, fb = f;
            if (part->physicsWeight(a) > 0.0f) {
                fa *= 0.5f;
                fb *= 0.5f;
            } else {
                fa = 0.0f;
            }
            if (part->physicsWeight(b) <= 0.0f) {
                fa *= 2.0f;
                fb = 0.0f;
            }
            vertices[a] += d * fa;
            vertices[b] -= d * fb;
            // Keeps the physics positions equal to the vertices, as the next step starts from
            // them.
            physics[a].position = vertices[a];
            physics[b].position = vertices[b];
        }
    }
}

void SkSpringCloth::update(float deltaTime) {
    for (const auto& mesh : model_->meshList()) {
        for (const auto& part : mesh->partList()) {
            if (part->part()->springs().empty() || !part->hasOwnVertices()) continue;
            computeForces(part.get(), deltaTime);
            computeVertices(part.get(), deltaTime);
        }
    }
}
