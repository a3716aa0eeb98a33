#include "engine/nodes/billboards/CameraNodes.h"

#include <cmath>

#include "engine/scene/render/RenderQueue.h"

namespace vexel::engine {

namespace {

vec3 translationOf(const mat44& m) { return vec3(m.m[12], m.m[13], m.m[14]); }

void moveTranslation(mat44& m, const vec3& t) {
    m.m[12] = t.m[0];
    m.m[13] = t.m[1];
    m.m[14] = t.m[2];
}

// The pose of the camera the children are drawn with (world space).
const mat44& cameraPose(const RenderQueue* queue) {
    return queue->camera ? queue->camera->getMatrix() : mat44::identity44();
}

}  // namespace

// ---------------------------------------------------------------- Nbillboard

mat44 Nbillboard::facing(int32_t type, const mat44& reference, const vec3& position) {
    vec3 d = translationOf(reference).sub3(position);
    mat44 out;
    // The angle turns the axis the type keeps free onto d: acos gives its
    // size, the sign of the third component its direction.
    auto angleTo = [](float along, float length, bool positive) {
        const float angle = std::acos(along / length);
        return positive ? angle : -angle;
    };
    switch (type) {
        case kFull:
            out = reference;
            break;
        case kAboutX: {
            d.m[0] = 0.0f;
            const float l = std::sqrt(d.lengthSquared3());
            if (l > 0.0f) out.MakeRotation(angleTo(d.m[1], l, d.m[2] > 0.0f), 1.0f, 0.0f, 0.0f);
            break;
        }
        case kAboutY: {
            d.m[1] = 0.0f;
            const float l = std::sqrt(d.lengthSquared3());
            if (l > 0.0f) out.MakeRotation(angleTo(d.m[0], l, d.m[2] > 0.0f), 0.0f, -1.0f, 0.0f);
            break;
        }
        case kAboutZ: {
            d.m[2] = 0.0f;
            const float l = std::sqrt(d.lengthSquared3());
            // Turning +X towards +Y is a positive turn about +Z: the local
            // +X axis ends on the camera's side, as for the other axes.
            if (l > 0.0f) out.MakeRotation(angleTo(d.m[0], l, d.m[1] > 0.0f), 0.0f, 0.0f, 1.0f);
            break;
        }
        default:
            break;
    }
    // Rotation only, then the translation to the node's position.
    out.m[3] = out.m[7] = out.m[11] = 0.0f;
    out.m[15] = 1.0f;
    moveTranslation(out, position);
    return out;
}

void Nbillboard::getWorldMatrix(mat44& out, Node* relativeTo) {
    mat44 world;
    Ntransform::getWorldMatrix(world, relativeTo);
    out = facing(type_, mat44::identity44(), translationOf(world));
}

void Nbillboard::push(RenderQueue* queue) {
    Ntransform::push(queue);
    queue->cullMatrix = facing(type_, cameraPose(queue), translationOf(queue->cullMatrix));
    if (queue->cullFlags & 8) {
        // The queue's own planes follow the facing matrix, not the node's
        // own: local = parent world^-1 x facing world.
        mat44 local;
        if (!mat44::invert44(local, savedWorldMatrix_)) local.setIdentity();
        mat44::multiply44(local, local, queue->cullMatrix);
        for (int i = 0; i < 6; ++i) {
            queue->planes[i] = savedPlanes_[i];
            carryPlane(queue->planes[i], local);
        }
    }
}

Nbillboard::Nbillboard_ScriptInterface::Nbillboard_ScriptInterface()
    : ClassScriptInterface(Ntransform::Ntransform_ScriptInterface::instance()) {
    addAttribute(new kernel::PersistentAttribAccessor<Nbillboard, int32_t>("type", &Nbillboard::setType,
                                                                           &Nbillboard::getType, int32_t(0)));
}

Nbillboard::Nbillboard_ScriptInterface* Nbillboard::Nbillboard_ScriptInterface::instance() {
    static Nbillboard_ScriptInterface instance;
    return &instance;
}

// ---------------------------------------------------------------- Nconstpos

void Nconstpos::getWorldMatrix(mat44& out, Node* relativeTo) {
    Ntransform::getWorldMatrix(out, relativeTo);
    moveTranslation(out, vec3(0.0f, 0.0f, 0.0f));
}

void Nconstpos::push(RenderQueue* queue) {
    Ntransform::push(queue);
    if (queue->camera) moveTranslation(queue->cullMatrix, translationOf(queue->camera->getMatrix()));
}

// ---------------------------------------------------------------- Nhud3d

void Nhud3d::cull(kernel::l3Object* view, RenderQueue* queue) {
    if (!queue || queue->cullMask != 0) return;
    const int32_t flags = queue->cullFlags;
    queue->cullFlags |= 4;
    Group::cullChildren(view, queue);
    queue->cullFlags = flags;
}

void Nhud3d::getWorldMatrix(mat44& out, Node*) { out.setIdentity(); }

void Nhud3d::computeBound() {
    bound_.centre = vec3(0.0f, 0.0f, 0.0f);
    bound_.halfExtent = vec3(1.0e38f, 1.0e38f, 1.0e38f);
    invalidateBound(false);
}

void Nhud3d::push(RenderQueue* queue) {
    savedWorldMatrix_ = queue->cullMatrix;
    queue->cullMatrix = cameraPose(queue);
}

void Nhud3d::pop(RenderQueue* queue) { queue->cullMatrix = savedWorldMatrix_; }

}  // namespace vexel::engine
