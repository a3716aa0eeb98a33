#pragma once
// Real ODE rays for the collision tests: a ray cast straight down onto one
// geometry (dCollide) or into a space (dSpaceCollide2), reporting the first
// contact, and the small meshes the tests wire up.
#include <ode/ode.h>

#include <cstdint>
#include <vector>

#include "engine/scene/models/CollideGeom.h"
#include "engine/scene/models/CollideProperty.h"

namespace ferro::test {

struct RayHit {
    bool hit = false;
    double x = 0, y = 0, z = 0, depth = 0;
    dGeomID geom = nullptr;  // the geometry the contact names (not the ray)
};

constexpr double kRayTop = 10.0;

// Casts from (x, kRayTop, z) straight down, 20 units long.
inline RayHit castDown(dGeomID target, double x, double z) {
    dGeomID ray = dCreateRay(nullptr, 20.0);
    dGeomRaySet(ray, x, kRayTop, z, 0, -1, 0);
    dContactGeom contact[4];
    RayHit out;
    if (dCollide(ray, target, 4, contact, sizeof(dContactGeom)) > 0) {
        out = RayHit{true, contact[0].pos[0], contact[0].pos[1], contact[0].pos[2], contact[0].depth,
                     contact[0].g1 == ray ? contact[0].g2 : contact[0].g1};
    }
    dGeomDestroy(ray);
    return out;
}

inline RayHit castDownInto(dSpaceID space, double x, double z) {
    dGeomID ray = dCreateRay(nullptr, 20.0);
    dGeomRaySet(ray, x, kRayTop, z, 0, -1, 0);
    struct Data {
        dGeomID ray;
        RayHit hit;
    } data{ray, {}};
    dSpaceCollide2(ray, reinterpret_cast<dGeomID>(space), &data, [](void* p, dGeomID a, dGeomID b) {
        auto* d = static_cast<Data*>(p);
        dContactGeom contact[4];
        if (d->hit.hit || dCollide(a, b, 4, contact, sizeof(dContactGeom)) <= 0) return;
        d->hit = RayHit{true, contact[0].pos[0], contact[0].pos[1], contact[0].pos[2], contact[0].depth,
                        contact[0].g1 == d->ray ? contact[0].g2 : contact[0].g1};
    });
    dGeomDestroy(ray);
    return data.hit;
}

// A 2 x 2-cell grid over x, z in 0..2 on the plane y = 0.5 x + 0.25 z, two
// triangles per cell, 16-bit indices as the model and terrain data carry them.
struct SlopeMesh {
    static float heightAt(double x, double z) { return float(0.5 * x + 0.25 * z); }
    SlopeMesh() {
        for (int r = 0; r <= 2; ++r)
            for (int c = 0; c <= 2; ++c) positions.insert(positions.end(), {float(c), heightAt(c, r), float(r)});
        for (uint16_t r = 0; r < 2; ++r)
            for (uint16_t c = 0; c < 2; ++c) {
                const uint16_t v = uint16_t(r * 3 + c);
                indices.insert(indices.end(), {v, uint16_t(v + 3), uint16_t(v + 1), uint16_t(v + 1), uint16_t(v + 3),
                                               uint16_t(v + 4)});
            }
    }
    std::vector<float> positions;
    std::vector<uint16_t> indices;
};

}  // namespace ferro::test
