#include "engine/scene/graph/Ntransform.h"

#include "engine/scene/render/RenderQueue.h"

namespace vexel::engine {

Ntransform::Ntransform() = default;
Ntransform::~Ntransform() = default;

Camera& Ntransform::getLocalCamera() {
    if (!localCamera_) localCamera_ = std::make_unique<Camera>();
    return *localCamera_;
}

bool Ntransform::loadAttribute(TiXmlElement* element) { return l3Object::load(element); }

bool Ntransform::writeAttribute(TiXmlElement* element) { return l3Object::save(element); }

void Ntransform::onChanged() {
    if (!boundDirty_) invalidateBound(true);
    worldMatrixDirty_ = true;
    updateODEGeom();
}

void Ntransform::onReset() {
    if (!boundDirty_) invalidateBound(true);
}

void Ntransform::getWorldMatrix(mat44& out, Node* relativeTo) {
    if (parent_) {
        mat44 parentWorld;
        parent_->getWorldMatrix(parentWorld, relativeTo);
        mat44::multiply44(out, parentWorld, matrix_);
    } else {
        out = matrix_;
    }
}

const mat44& Ntransform::getCachedWorldMatrix() {
    // Culled from its parent's table, it is not told the walk's matrix.
    if (worldMatrixDirty_ || flatTabled_) {
        getWorldMatrix(worldMatrix_, nullptr);
        worldMatrixDirty_ = false;
    }
    return worldMatrix_;
}

Box Ntransform::getLocalBound() { return getBound().transformed(matrix_); }

void Ntransform::push(RenderQueue* queue) {
    savedWorldMatrix_ = queue->cullMatrix;
    mat44::multiply44(queue->cullMatrix, savedWorldMatrix_, matrix_);
    if (queue->cullFlags & 8) {
        for (int i = 0; i < 6; ++i) {
            savedPlanes_[i] = queue->planes[i];
            carryPlane(queue->planes[i], matrix_);
        }
    }
}

void Ntransform::pop(RenderQueue* queue) {
    queue->cullMatrix = savedWorldMatrix_;
    if (queue->cullFlags & 8) {
        for (int i = 0; i < 6; ++i) queue->planes[i] = savedPlanes_[i];
    }
}

// The local cameras are the world cameras carried by the world matrix, so
// the box placed in the world against the world camera's planes tells what
// the local test would: the placed box holds the bound, so it is outside
// only where the bound is, and where it is wholly inside so is the bound.
// Culled here, a transform needs no inverse and no local cameras.
int32_t Ntransform::classifyInWorld(RenderQueue* queue) {
    if (queue->cullFlags & (4 | 8)) return -1;
    Camera* world = (queue->cullFlags & 1) ? queue->alternateCamera : queue->camera;
    if (!world) return -1;
    return classifyBox(getBound().transformed(worldMatrix_), world->getFrustum());
}

void Ntransform::cull(kernel::l3Object* view, RenderQueue* queue) {
    if (!queue || show_ == 0) return;
    prefetchFirstChildren();
    push(queue);
    worldMatrix_ = queue->cullMatrix;
    worldMatrixDirty_ = false;
    // Placed wholly inside, the bound is inside the local planes too and
    // so are the children's: neither the local test nor theirs is needed.
    const int32_t placed = classifyInWorld(queue);
    if (placed == 1) {
        pop(queue);
        return;
    }
    mat44 inverseWorld;
    if (!mat44::invert44(inverseWorld, worldMatrix_)) inverseWorld.setIdentity();

    const bool alternate = (queue->cullFlags & 1) != 0;
    Camera* rememberedLocal = queue->localCamera ? queue->localCamera : queue->camera;
    Camera* rememberedAlternate = queue->localAlternateCamera ? queue->localAlternateCamera : queue->alternateCamera;
    if (queue->camera) {
        Camera& local = getLocalCamera();
        local.carryFrom(*queue->camera, worldMatrix_, inverseWorld);
        queue->localCamera = &local;
    }
    if (alternate && queue->alternateCamera) {
        if (!localAlternateCamera_) localAlternateCamera_ = std::make_unique<Camera>();
        localAlternateCamera_->carryFrom(*queue->alternateCamera, worldMatrix_, inverseWorld);
        queue->localAlternateCamera = localAlternateCamera_.get();
    }

    if (placed == 0) {
        cullChildrenInside(view, queue, true);
    } else if (!isCulled(queue)) {
        cullChildren(view, queue);
    }

    queue->localCamera = rememberedLocal == queue->camera ? nullptr : rememberedLocal;
    if (alternate) {
        queue->localAlternateCamera = rememberedAlternate == queue->alternateCamera ? nullptr : rememberedAlternate;
    }
    pop(queue);
}

void Ntransform::pick(PickQuery& query) {
    PickQuery local;
    local.length = query.length;
    local.origin = inverse_.transformPoint44(query.origin);
    const vec3& dir = query.direction;
    if (dir.m[0] == 0.0f && dir.m[1] == 0.0f && dir.m[2] == 0.0f) {
        local.direction = dir;
    } else {
        // The origin plus the direction is never the origin itself, and the
        // ray parameter of a point stays the same in both spaces.
        local.direction = inverse_.transformPoint44(query.origin.add3(dir)).sub3(local.origin);
    }
    Node::pick(local);
    for (size_t i = 0; i < children_.size(); ++i) children_[i]->pick(local);
    for (auto& hit : local.hits) query.hits.push_back(std::move(hit));
}

Ntransform::Ntransform_ScriptInterface::Ntransform_ScriptInterface()
    : ClassScriptInterface(Group::Group_ScriptInterface::instance()) {
    addAttribute(new kernel::PersistentAttribAccessor<Ntransform, const mat44&>(
        "matrix", &Ntransform::setLocalMatrix, &Ntransform::getLocalMatrix, mat44()));
}

Ntransform::Ntransform_ScriptInterface* Ntransform::Ntransform_ScriptInterface::instance() {
    static Ntransform_ScriptInterface instance;
    return &instance;
}

}  // namespace vexel::engine
