#include "engine/scene/models/RayQuery.h"

#include <ode/ode.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/scene/graph/Node.h"
#include "engine/scene/models/CollideGeom.h"
#include "kernel/runtime/Log.h"
#include "kernel/runtime/Time.h"

namespace vexel::engine {

namespace {

// The most contacts one query collects, whatever maxCount asks for.
constexpr int kMaxContacts = 32;
// Queries slower than this many milliseconds are logged.
constexpr uint32_t kSlowQueryMs = 4;

bool isFinite(float v) { return std::isfinite(v); }

}  // namespace

int collideRay(const RayDesc& ray, Node* object, float* positions, float* normals, void** userData, int maxCount) {
    if (maxCount < 0) {
        kernel::logError("[collideRay] maxCount %d is below 0.\r\n", maxCount);
        return 0;
    }
    if (!object || maxCount == 0) return 0;
    if (!isFinite(ray.x) || !isFinite(ray.y) || !isFinite(ray.z) || !isFinite(ray.dx) || !isFinite(ray.dy) ||
        !isFinite(ray.dz) || !isFinite(ray.length) || ray.length < 0) {
        kernel::logError("[collideRay] the ray has a non-finite value or a negative length.\r\n");
        return 0;
    }
    if (ray.dx == 0 && ray.dy == 0 && ray.dz == 0) {
        // The collision library would have to invent a direction.
        kernel::logError("[collideRay] the ray has no direction.\r\n");
        return 0;
    }
    dxSpace* space = object->getODESpace();
    if (!space) return 0;
    if (!onCollisionThread("collideRay")) return 0;

    const uint32_t start = uint32_t(l3Kernel_GetTimeMs());
    dGeomID rayGeom = dCreateRay(nullptr, dReal(ray.length));
    dGeomRaySet(rayGeom, dReal(ray.x), dReal(ray.y), dReal(ray.z), dReal(ray.dx), dReal(ray.dy), dReal(ray.dz));
    uint32_t elapsed = uint32_t(l3Kernel_GetTimeMs()) - start;
    if (elapsed > kSlowQueryMs) kernel::logInfo("create ray ticks = %d.\r\n", int(elapsed));

    // A space is itself a geometry to the collision library: colliding the
    // ray with it tests every geometry inside, nested spaces included, until
    // the buffer is full. Records are double precision (sizeof as the stride).
    dContactGeom contacts[kMaxContacts];
    const int found =
        dCollide(rayGeom, reinterpret_cast<dGeomID>(space), kMaxContacts, contacts, int(sizeof(dContactGeom)));
    elapsed = uint32_t(l3Kernel_GetTimeMs()) - start;
    if (elapsed > kSlowQueryMs) kernel::logInfo("dCollide ray ticks = %d.\r\n", int(elapsed));

    const int count = std::min(std::max(found, 0), maxCount);
    if (count > 0) {
        // Nearest first; a stable sort keeps the collision library's order
        // among contacts at the same distance.
        std::vector<std::pair<double, int>> order;
        order.reserve(size_t(found));
        for (int i = 0; i < found; ++i) {
            const double ex = contacts[i].pos[0] - double(ray.x);
            const double ey = contacts[i].pos[1] - double(ray.y);
            const double ez = contacts[i].pos[2] - double(ray.z);
            order.emplace_back(ex * ex + ey * ey + ez * ez, i);
        }
        std::stable_sort(order.begin(), order.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (int i = 0; i < count; ++i) {
            const dContactGeom& c = contacts[order[size_t(i)].second];
            if (positions)
                for (int k = 0; k < 3; ++k) positions[i * 3 + k] = float(c.pos[k]);
            if (normals)
                for (int k = 0; k < 3; ++k) normals[i * 3 + k] = float(c.normal[k]);
            if (userData) userData[i] = dGeomGetData(c.g1 == rayGeom ? c.g2 : c.g1);
        }
    }
    dGeomDestroy(rayGeom);
    return count;
}

int collideRayDir(Node* object, const float origin[3], const float direction[3], float* positions, float* normals,
                  void** userData, int maxCount) {
    if (!origin || !direction) {
        kernel::logError("[collideRayDir] origin or direction is null.\r\n");
        return 0;
    }
    RayDesc ray;
    ray.x = origin[0];
    ray.y = origin[1];
    ray.z = origin[2];
    const double length = std::sqrt(double(direction[0]) * direction[0] + double(direction[1]) * direction[1] +
                                    double(direction[2]) * direction[2]);
    const double scale = length > 0 ? 1.0 / length : 1.0;
    ray.dx = float(direction[0] * scale);
    ray.dy = float(direction[1] * scale);
    ray.dz = float(direction[2] * scale);
    ray.length = float(length);
    return collideRay(ray, object, positions, normals, userData, maxCount);
}

}  // namespace vexel::engine
