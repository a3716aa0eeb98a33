#include "engine/landscape/Sector.h"

#include <algorithm>
#include <cmath>

#include "engine/scene/cameras/Camera.h"
#include "engine/scene/graph/Node.h"
#include "engine/scene/models/DrawableGroups.h"
#include "engine/scene/render/RenderQueue.h"
#include "kernel/runtime/Log.h"
#include "vfs/KernelFiles.h"
#include "vfs/ResLoader.h"

namespace vexel::engine {

namespace {

// Directions shorter than this are treated as no direction: normalising
// them would give planes of NaN.
constexpr float kMinLengthSquared = 1e-12f;

vec3 cross(const vec3& a, const vec3& b) { return vec3::Cross(a, b); }

bool normalise(vec3& v) {
    const float lengthSquared = v.lengthSquared3();
    if (!(lengthSquared > kMinLengthSquared)) return false;
    v = v.scaled3(1.0f / std::sqrt(lengthSquared));
    return true;
}

vec3 normalOf(const Plane& plane) { return vec3(plane.a, plane.b, plane.c); }

bool inFront(const Plane& plane, const vec3& p) { return plane.distance(p.m[0], p.m[1], p.m[2]) > 0.0f; }

// The plane with the normalised normal through the point, its cached signs
// marked for rebuilding. False, and the plane untouched, for a degenerate
// normal.
bool setPlaneThrough(Plane& plane, vec3 normal, const vec3& point) {
    if (!normalise(normal)) return false;
    plane.set(normal.m[0], normal.m[1], normal.m[2], -normal.dot3(point));
    return true;
}

// The corner whose plane through the eye and about `axis` (normal
// makeNormal(corner - eye), inside where the normal points) keeps the whole
// portal inside: the extreme corner as the eye sees it. -1 when no corner's
// plane does (the axis line passes through the portal's outline).
template <class MakeNormal>
int32_t extremeCorner(const vec3 corners[4], const vec3& eye, MakeNormal makeNormal) {
    int32_t best = -1;
    float bestLeast = 0.0f;
    for (int32_t i = 0; i < 4; ++i) {
        vec3 n = makeNormal(corners[i].sub3(eye));
        if (!normalise(n)) continue;
        float least = 0.0f;
        for (int32_t k = 0; k < 4; ++k) least = std::min(least, n.dot3(corners[k].sub3(eye)));
        // A corner on the plane itself reads a hair below zero.
        const float tolerance = -1e-5f * std::sqrt(corners[i].sub3(eye).lengthSquared3());
        if (least >= tolerance && (best < 0 || least > bestLeast)) best = i, bestLeast = least;
    }
    return best;
}

}  // namespace

// ---------------------------------------------------------------- Portal

void Portal::init(const vec3 corners[4], const vec3& normal, bool open, int32_t target) {
    for (int i = 0; i < 4; ++i) corners_[i] = corners[i];
    normal_ = normal;
    open_ = open ? 1 : 0;
    target_ = target;
}

// ---------------------------------------------------------------- Sector

Sector::~Sector() {
    portals_.clear();
    node_.reset();
    collideModel_.reset();
}

void Sector::init(const char* name, Node* node, ISectorWorld* world, int32_t index) {
    name_ = name != nullptr ? name : "";
    node_.reset(node);
    world_ = world;
    index_ = index;
}

void Sector::loadCollideModel(const char* file) {
    if (file == nullptr || *file == '\0' || collideModel_) return;
    // The loader opens files lazily: a missing file would come back as a
    // resource that fails only later, on the loader thread, with nobody to
    // say which sector's model is missing.
    utils::AutoRef<kernel::l3Resource> model;
    if (kernel::l3Kernel_Exists(file))
        model.reset(kernel::l3Kernel_LoadResource("CoreDrawable", file, true, 0, false));
    // A resource that failed already will never load; an object of that
    // name of another class has no groups to collide with.
    if (!model || model->isLoadFailed() || dynamic_cast<IDrawableGroups*>(model.get()) == nullptr) {
        kernel::logError("[Sector::loadCollideModel]load collide model file %s faild.\r\n.", file);
        return;
    }
    collideModel_ = model;
}

bool Sector::isCollideModelLoaded() { return collideModel_ && collideModel_->ensureLoaded(); }

RenderDatas* Sector::getCollideMesh() {
    if (!isCollideModelLoaded() || collideModel_->isLoadFailed()) return nullptr;
    auto* groups = dynamic_cast<IDrawableGroups*>(collideModel_.get());
    if (groups == nullptr || groups->getGroupCount() < 1) return nullptr;
    return groups->getGroupRenderDatas(0);
}

bool Sector::addPortal(std::unique_ptr<Portal> portal) {
    if (!portal) return false;
    portals_.push_back(std::move(portal));
    return true;
}

Portal* Sector::getPortal(int32_t i) const {
    return i >= 0 && i < getPortalCount() ? portals_[static_cast<size_t>(i)].get() : nullptr;
}

void Sector::visit(kernel::l3Object* view, RenderQueue* queue, const Plane frustum[6], int32_t previous,
                   int32_t depth) {
    if (queue == nullptr || frustum == nullptr) return;
    if (previous != -1) {
        queue->cullFlags |= kOwnPlanesFlag;
        for (int i = 0; i < 6; ++i) queue->planes[i] = frustum[i];
    }
    if (depth + 1 > kMaxDepth) return;
    if (node_) node_->cull(view, queue);
    vec3 eye(0.0f, 0.0f, 0.0f);
    if (Camera* camera = queue->eyeCamera()) {
        const float* m = camera->getMatrix().m;
        eye = vec3(m[12], m[13], m[14]);
    }
    if (world_ == nullptr) return;
    for (const auto& portal : portals_) {
        const int32_t target = portal->getTarget();
        Sector* next = world_->getSector(target);
        if (next == nullptr || target == previous) continue;
        if (portal->isOpen()) {
            next->visit(view, queue, frustum, index_, depth + 1);
            continue;
        }
        Plane narrowed[6];
        if (!narrowFrustum(frustum, narrowed, portal->getCorners(), portal->getNormal(), eye)) continue;
        next->visit(view, queue, narrowed, index_, depth + 1);
    }
}

bool Sector::narrowFrustum(const Plane in[6], Plane out[6], const vec3 corners[4], const vec3& normal,
                           const vec3& eye) {
    for (int i = 0; i < 6; ++i) out[i] = in[i];
    if (corners[0].sub3(eye).dot3(normal) <= 0.0f) return false;  // faces away from the eye
    for (int p = 0; p < 5; ++p) {
        bool any = false;
        for (int i = 0; i < 4 && !any; ++i) any = inFront(in[p], corners[i]);
        if (!any) return false;
    }
    // The near plane moved back to the eye: the portal must reach in front
    // of the eye, however close it is.
    const vec3 nearNormal = normalOf(in[5]);
    bool anyAhead = false;
    for (int i = 0; i < 4 && !anyAhead; ++i) anyAhead = corners[i].sub3(eye).dot3(nearNormal) > 0.0f;
    if (!anyAhead) return false;

    // a: the line the two side planes 0 and 1 share (vertical for an
    // upright camera); u: the line planes 2 and 3 share. The new side
    // planes turn about these lines through the eye, so each stays between
    // the old pair.
    vec3 a = cross(normalOf(in[1]), normalOf(in[0]));
    // Parallel side planes (an orthographic view) have no such line: the
    // portal is visible but the frustum is left as it is.
    if (!normalise(a)) return true;
    const vec3 u = cross(a, normalOf(in[4]));
    // The extreme corners as seen from the eye: for each side plane, the
    // corner whose plane about the shared line keeps the whole portal
    // inside. (Extremes measured along the portal's own plane pick the
    // wrong corner for a portal seen at a slant, and the narrowed frustum
    // then cuts off part of what is seen through it.)
    const int32_t lowV = extremeCorner(corners, eye, [&](const vec3& d) { return cross(d, a); });
    const int32_t highV = extremeCorner(corners, eye, [&](const vec3& d) { return cross(a, d); });
    const int32_t highW = extremeCorner(corners, eye, [&](const vec3& d) { return cross(d, u); });
    const int32_t lowW = extremeCorner(corners, eye, [&](const vec3& d) { return cross(u, d); });
    // Each replacement is tested against the planes as they stand after the
    // ones before it: a corner outside the current pair would widen it.
    auto tighten = [&](int32_t corner, int32_t plane, int32_t other, const vec3& n) {
        if (corner >= 0 && inFront(out[plane], corners[corner]) && inFront(out[other], corners[corner]))
            setPlaneThrough(out[plane], n, eye);
    };
    if (lowV >= 0) tighten(lowV, 1, 0, cross(corners[lowV].sub3(eye), a));
    if (highV >= 0) tighten(highV, 0, 1, cross(a, corners[highV].sub3(eye)));
    if (highW >= 0) tighten(highW, 3, 2, cross(corners[highW].sub3(eye), u));
    if (lowW >= 0) tighten(lowW, 2, 3, cross(u, corners[lowW].sub3(eye)));
    return true;
}

}  // namespace vexel::engine
