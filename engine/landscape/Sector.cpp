#include "engine/landscape/Sector.h"

#include <cmath>

#include "engine/scene/Camera.h"
#include "engine/scene/DrawableGroups.h"
#include "engine/scene/Node.h"
#include "engine/scene/RenderQueue.h"
#include "kernel/Log.h"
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
    vec3 v = cross(normal, a);
    if (!normalise(v)) return true;
    vec3 w = cross(v, normal);
    if (!normalise(w)) return true;

    // Extreme corners across the portal (along v) and up it (along w), as
    // seen from the eye; the first corner wins a tie.
    int32_t cMin = 0, cMax = 0, wMin = 0, wMax = 0;
    float alongV[4], alongW[4];
    for (int i = 0; i < 4; ++i) {
        const vec3 d = corners[i].sub3(eye);
        alongV[i] = d.dot3(v);
        alongW[i] = d.dot3(w);
        if (alongV[i] < alongV[cMin]) cMin = i;
        if (alongV[i] > alongV[cMax]) cMax = i;
        if (alongW[i] < alongW[wMin]) wMin = i;
        if (alongW[i] > alongW[wMax]) wMax = i;
    }
    // Each replacement is tested against the planes as they stand after the
    // ones before it: a corner outside the current pair would widen it.
    const vec3& lowV = corners[cMin];
    const vec3& highV = corners[cMax];
    const vec3& lowW = corners[wMin];
    const vec3& highW = corners[wMax];
    if (inFront(out[1], lowV) && inFront(out[0], lowV)) setPlaneThrough(out[1], cross(lowV.sub3(eye), a), eye);
    if (inFront(out[0], highV) && inFront(out[1], highV)) setPlaneThrough(out[0], cross(a, highV.sub3(eye)), eye);
    if (inFront(out[3], highW) && inFront(out[2], highW)) setPlaneThrough(out[3], cross(highW.sub3(eye), u), eye);
    if (inFront(out[2], lowW) && inFront(out[3], lowW)) setPlaneThrough(out[2], cross(u, lowW.sub3(eye)), eye);
    return true;
}

}  // namespace vexel::engine
