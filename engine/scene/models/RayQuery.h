#pragma once
// Ray queries against the collision geometry of one scene object: where a
// ray hits, nearest hits first. Used to find the ground under characters and
// the camera, to pick what lies under the cursor and for terrain heights.
// Main thread only (the collision thread; off it the query answers 0).

namespace vexel::engine {

class Node;

// The ray of collideRay: origin, direction (a unit vector) and length.
struct RayDesc {
    float x = 0, y = 0, z = 0;
    float dx = 0, dy = 0, dz = 0;
    float length = 0;
};

// Casts ray against the collision space of object (its own, else its nearest
// ancestor's) and writes up to maxCount hits, nearest to the origin first
// (equal distances keep the collision library's order): three floats per hit
// to positions and to normals, and the user data of the hit geometry to
// userData; any of the three may be null. Returns the number written; with
// no hit, no space, a null object or maxCount 0 it returns 0 and leaves the
// arrays untouched. A negative maxCount, a length below 0, a zero direction
// or a non-finite value answers 0 with a log line.
int collideRay(const RayDesc& ray, Node* object, float* positions, float* normals, void** userData, int maxCount);

// The ray from origin along direction, as long as direction is: direction is
// normalised (a zero direction stays as it is) and collideRay runs with its
// length.
int collideRayDir(Node* object, const float origin[3], const float direction[3], float* positions, float* normals,
                  void** userData, int maxCount);

}  // namespace vexel::engine
