/*
 * Turns a placement and a projection into matrices and culling planes, fills a render queue from a
 * scene tree, draws it, and moves the placement along key tracks. Setters mostly store values and
 * raise dirty marks; the projection matrix and the planes are made when they are next asked for. A
 * frame normally goes through resetQueue, cullInto and render, in that order, with updatePath
 * before culling so that the planes match the new placement. Copies share one queue, so what one
 * camera writes into it is seen by the others.
 */
#include "engine/scene/cameras/Camera.h"

#include <cmath>

#include "engine/scene/cameras/CameraPath.h"
#include "engine/scene/graph/Node.h"
#include "engine/scene/graph/Ntransform.h"
#include "engine/scene/render/RenderQueue.h"
#include "engine/scene/view/PostEffect.h"
#include "engine/scene/view/WaterManager.h"
#include "glrender/device/IRenderDevice.h"
#include "kernel/runtime/Logger.h"
#include "kernel/server/KernelApi.h"

namespace vexel::engine {

namespace {

// Divides all four coefficients by the length of the normal, so that plane values become true
// distances: (0, 0, 2, 6) becomes (0, 0, 1, 3). A normal of nearly zero length is stored
// undivided, which avoids a division by zero.
void normalise(Plane& plane, float a, float b, float c, float d) {
    const float length = std::sqrt(a * a + b * b + c * c);
    if (length > 0.00001f) {
        a /= length, b /= length, c /= length, d /= length;
    }
    plane.set(a, b, c, d);
}

// Applies the upper 3x3 part of a column-major matrix and leaves out the translation in m[12..14].
// Directions such as an up vector need this, since moving a node must not bend them.
vec3 rotateOnly(const mat44& m, const vec3& v) {
    return vec3(m.m[0] * v.m[0] + m.m[4] * v.m[1] + m.m[8] * v.m[2],
                m.m[1] * v.m[0] + m.m[5] * v.m[1] + m.m[9] * v.m[2],
                m.m[2] * v.m[0] + m.m[6] * v.m[1] + m.m[10] * v.m[2]);
}

}  // namespace

Camera::Camera() = default;

// The members first take their in-class defaults, then the assignment replaces them; the new
// camera ends up sharing the other's queue.
Camera::Camera(const Camera& other) { *this = other; }

Camera& Camera::operator=(const Camera& other) {
    if (this == &other) return *this;
    transform = other.transform;
    queue_ = other.queue_;
    for (int i = 0; i < 4; ++i) viewport[i] = other.viewport[i];
    sceneRoot = other.sceneRoot;
    for (int i = 0; i < 6; ++i) frustum[i] = other.frustum[i];
    frustumMatrix = other.frustumMatrix;
    projection = other.projection;
    left = other.left, right = other.right, bottom = other.bottom, top = other.top;
    nearZ = other.nearZ, farZ = other.farZ, fov = other.fov, aspect = other.aspect;
    perspective = other.perspective;
    projectionDirty = other.projectionDirty;
    transformChanged = other.transformChanged;
    projectionChanged = other.projectionChanged;
    viewportChanged = other.viewportChanged;
    frustumDirty = other.frustumDirty;
    clearDepth = other.clearDepth;
    clearColour = other.clearColour;
    clearColourValue = other.clearColourValue;
    projectionOverride = other.projectionOverride;
    cameraOverride = other.cameraOverride;
    skinOverride = other.skinOverride;
    overrideProjection = other.overrideProjection;
    overrideCamera = other.overrideCamera;
    overrideSkin = other.overrideSkin;
    passMask = other.passMask;
    itemFlags = other.itemFlags;
    path = other.path;
    followedNode = other.followedNode;
    // These are borrowed pointers into the path. They stay valid in the copy because the path
    // reference was copied along with them.
    eyeTrack = other.eyeTrack, centreTrack = other.centreTrack, upTrack = other.upTrack;
    pathTime = other.pathTime;
    savedMatrix = other.savedMatrix;
    pathEye = other.pathEye, pathCentre = other.pathCentre, pathUp = other.pathUp, pathOffset = other.pathOffset;
    loop = other.loop;
    restoreOnEnd = other.restoreOnEnd;
    restoreDuration = other.restoreDuration;
    savedEye = other.savedEye, savedCentre = other.savedCentre, savedUp = other.savedUp;
    underwater = other.underwater;
    return *this;
}

Camera::~Camera() { clear(); }

void Camera::clear() {
    // The queue can outlive this camera through a copy, so its back pointer must not be left
    // naming a dead camera. When a copy filled the queue last, the pointer names that copy and is
    // kept.
    if (queue_ && queue_->camera == this) queue_->camera = nullptr;
    queue_.reset();
    overrideSkin = nullptr;
}

// ---------------------------------------------------------------- placement

void Camera::lookAt(const vec3& eye, const vec3& centre, const vec3& up) {
    transform.lookAt(eye, centre, up);
    transformChanged = true;
    frustumDirty = true;
}

void Camera::setMatrix(const mat44& m) {
    transform.setMatrix(m);
    transformChanged = true;
    frustumDirty = true;
}

// The caller must pass a view that is the inverse of m, because the planes are built from the view
// and the device is given m.
void Camera::setMatrix(const mat44& m, const mat44& view) {
    transform.setMatrixAndInverse(m, view);
    transformChanged = true;
    frustumDirty = true;
}

// Reads the axes from the matrix columns; each output may be null. The camera looks along its
// negative z axis, so the centre is the eye minus the z column, not the point once given to
// lookAt: an eye at (0, 0, 5) with z axis (0, 0, 1) gives (0, 0, 4).
void Camera::getEyeCentreUp(vec3* eye, vec3* centre, vec3* up) const {
    const mat44& m = transform.getMatrix();
    const vec3 e(m.m[12], m.m[13], m.m[14]);
    if (eye) *eye = e;
    if (centre) *centre = e.sub3(vec3(m.m[8], m.m[9], m.m[10]));
    if (up) *up = vec3(m.m[4], m.m[5], m.m[6]);
}

// ---------------------------------------------------------------- projection

void Camera::setPerspective(float newFov, float newAspect, float n, float f) {
    fov = newFov, aspect = newAspect, nearZ = n, farZ = f;
    // The field of view is vertical and in radians, and the bounds lie on the near plane. With n
    // 0.05 and 1.0471976 (60 degrees), top is 0.05 * 0.577 = 0.0289; an aspect of 2 makes right
    // 0.0577.
    top = n * std::tan(newFov / 2.0f);
    bottom = -top;
    left = newAspect * bottom;
    right = newAspect * top;
    perspective = true;
    projectionDirty = projectionChanged = frustumDirty = true;
}

void Camera::setOrtho(float l, float r, float b, float t, float n, float f) {
    setProjectionBounds(false, l, r, b, t, n, f);
}

// The stored fov and aspect keep their old values here; the projection matrix is built from the
// bounds alone.
void Camera::setProjectionBounds(bool isPerspective, float l, float r, float b, float t, float n, float f) {
    left = l, right = r, bottom = b, top = t, nearZ = n, farZ = f;
    perspective = isPerspective;
    projectionDirty = projectionChanged = frustumDirty = true;
}

const mat44& Camera::getProjectionMatrix() {
    if (projectionDirty) {
        if (perspective) {
            projection.setFrustum(left, right, bottom, top, nearZ, farZ);
        } else {
            projection.setOrtho(left, right, bottom, top, nearZ, farZ);
        }
        projectionDirty = false;
    }
    return projection;
}

void Camera::setProjectionMatrix(const mat44& m) {
    projection = m;
    // Clearing the mark keeps getProjectionMatrix from rebuilding over the given matrix. It stands
    // until a setter of bounds raises the mark again; the stored bounds are not derived from it.
    projectionDirty = false;
    projectionChanged = true;
    frustumDirty = true;
}

void Camera::setViewport(int32_t x, int32_t y, int32_t width, int32_t height) {
    viewport[0] = x, viewport[1] = y, viewport[2] = width, viewport[3] = height;
    viewportChanged = true;
}

void Camera::getViewport(int32_t& x, int32_t& y, int32_t& width, int32_t& height) const {
    x = viewport[0], y = viewport[1], width = viewport[2], height = viewport[3];
}

// The result points into this camera, so a later rebuild changes the planes under a caller that
// kept it. Their order is right, left, bottom, top, far, near.
const Plane* Camera::getFrustum() {
    if (frustumDirty) rebuildFrustum();
    return frustum;
}

namespace {

// The six planes of the view seen through `projection` after `view`.
void frustumPlanes(const mat44& projection, const mat44& view, mat44& frustumMatrix, Plane out[6]) {
    // View first, then projection: points as columns, P * V.
    mat44::multiply44(frustumMatrix, projection, view);
    const float* m = frustumMatrix.m;
    // Column j of the row-vector writing is (m[j], m[j+4], m[j+8], m[j+12]).
    auto col = [m](int j, int k) { return m[j + 4 * k]; };
    float c[4][4];
    for (int j = 0; j < 4; ++j)
        for (int k = 0; k < 4; ++k) c[j][k] = col(j, k);
    // Row 3 of the product gives a point's clip w and row 0 its clip x. A visible point has x <=
    // w, so these are the coefficients of w - x, which is not negative inside: x 3 with w 4 gives
    // 1, x 5 gives -1. The left, bottom and top planes follow the same pattern.
    normalise(out[0], c[3][0] - c[0][0], c[3][1] - c[0][1], c[3][2] - c[0][2], c[3][3] - c[0][3]);  // right
    normalise(out[1], c[3][0] + c[0][0], c[3][1] + c[0][1], c[3][2] + c[0][2], c[3][3] + c[0][3]);  // left
    normalise(out[2], c[3][0] + c[1][0], c[3][1] + c[1][1], c[3][2] + c[1][2], c[3][3] + c[1][3]);  // bottom
    normalise(out[3], c[3][0] - c[1][0], c[3][1] - c[1][1], c[3][2] - c[1][2], c[3][3] - c[1][3]);  // top
    normalise(out[4], c[3][0] - c[2][0], c[3][1] - c[2][1], c[3][2] - c[2][2], c[3][3] - c[2][3]);  // far
    normalise(out[5], c[3][0] + c[2][0], c[3][1] + c[2][1], c[3][2] + c[2][2], c[3][3] + c[2][3]);  // near
}

}  // namespace

void Camera::rebuildFrustum() {
    frustumPlanes(getProjectionMatrix(), transform.getInverse(), frustumMatrix, frustum);
    frustumDirty = false;
}

// ---------------------------------------------------------------- queue

RenderQueue* Camera::getRenderQueue() {
    if (!queue_) {
        queue_ = std::make_shared<RenderQueue>();
        // The setters write only to a queue that exists, so the masks and the underwater state
        // chosen before the first use are handed over here.
        queue_->cullMask = passMask;
        queue_->itemFlags = itemFlags;
        queue_->underwater = underwater;
        if (projectionOverride) {
            queue_->projectionOverride = true;
            queue_->overrideProjection = overrideProjection;
        }
        if (cameraOverride) {
            queue_->cameraOverride = true;
            queue_->overrideCamera = overrideCamera;
        }
    }
    return queue_.get();
}

void Camera::resetQueue() {
    // Only a camera with pass mask 0 starts the water manager's frame, so resetting the cameras of
    // other passes does not start it again. This happens even when the camera has no queue yet.
    if (passMask == 0) WaterManager::getInstance().beginFrame();
    if (queue_) queue_->reset();
}

void Camera::cullInto(Node* root, glrender::IRenderDevice* device) {
    RenderQueue* queue = getRenderQueue();
    queue->cullMatrix.setIdentity();
    // Set on each cull because copies share the queue and another one may have filled it last. The
    // queue is not reset here, so several trees can be culled into it in turn.
    queue->camera = this;
    queue->localCamera = nullptr;
    queue->cullMask = itemFlags;
    if (root) root->cull(device, queue);
}

void Camera::cullPlacedInto(Node* root, glrender::IRenderDevice* device, const mat44& placement, Camera& placed) {
    RenderQueue* queue = getRenderQueue();
    queue->cullMatrix = placement;
    queue->camera = this;
    mat44 inverse;
    // A placement without an inverse falls back to identity. Only the placed camera's own matrix
    // uses the inverse; its view, and so its planes, come from the placement itself.
    if (!mat44::invert44(inverse, placement)) inverse.setIdentity();
    placed.carryFrom(*this, placement, inverse);
    queue->localCamera = &placed;
    queue->cullMask = itemFlags;
    if (root) root->cull(device, queue);
    // The placed camera belongs to the caller and may die after this call, while the queue lives
    // on, so the pointer must not stay.
    queue->localCamera = nullptr;
}

void Camera::render(glrender::IRenderDevice* device) {
    // A camera that never made a queue draws nothing and does not clear the target either.
    if (!queue_ || !device) return;
    sceneSettings().heavyCharacterCount = 0;
    // The two matrices and the viewport set below are the device's shared state. They are saved
    // here and put back at the end, so a pass drawn in the middle of another leaves the outer
    // one's view intact.
    device->PushMatrix(0);
    device->PushMatrix(2);
    int32_t kept[4] = {0, 0, 0, 0};
    device->GetViewport(kept[0], kept[1], kept[2], kept[3]);
    device->SetTransform(0, &transform.getMatrix());
    device->SetTransform(2, &getProjectionMatrix());
    device->SetViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    // Rebuilt whatever the dirty mark says, so a placement written straight into the public
    // transform is taken up too.
    rebuildFrustum();
    transformChanged = projectionChanged = viewportChanged = false;
    queue_->applySceneParameters(device);
    // A copy sharing this queue may have left its own flags there.
    queue_->itemFlags = itemFlags;
    if (clearColour)
        device->SetClearColor(clearColourValue.m[0], clearColourValue.m[1], clearColourValue.m[2],
                              clearColourValue.m[3]);
    // With both marks off, the camera draws over what the target already holds.
    if (clearColour || clearDepth) device->Clear(clearColour, clearDepth, false);
    queue_->render(device);
    device->PopMatrix(0);
    device->PopMatrix(2);
    device->SetViewport(kept[0], kept[1], kept[2], kept[3]);
}

// This setter and those after it keep the value in the camera and pass it to the queue if there is
// one. The queue being shared, the change also reaches what copies of this camera draw.
void Camera::setPassMask(int32_t mask) {
    passMask = mask;
    if (queue_) queue_->cullMask = mask;
}

void Camera::setItemFlags(int32_t flags) {
    itemFlags = flags;
    if (queue_) queue_->itemFlags = flags;
}

void Camera::setProjectionOverride(bool on) {
    projectionOverride = on;
    if (queue_) queue_->projectionOverride = on;
}

void Camera::setOverrideProjection(const mat44& m) {
    overrideProjection = m;
    if (queue_) queue_->overrideProjection = m;
}

void Camera::setCameraOverride(bool on) {
    cameraOverride = on;
    if (queue_) queue_->cameraOverride = on;
}

void Camera::setOverrideCamera(const mat44& m) {
    overrideCamera = m;
    if (queue_) queue_->overrideCamera = m;
}

void Camera::setSkinOverride(bool on) {
    skinOverride = on;
    if (queue_) queue_->skinOverride = on;
}

void Camera::setOverrideSkin(kernel::l3Object* skin) {
    overrideSkin.reset(skin);
    if (queue_) queue_->overrideSkin.reset(skin);
}

void Camera::setUnderwater(bool on) {
    underwater = on;
    if (queue_) queue_->underwater = on;
}

void Camera::copyView(Camera& other) {
    transform = other.transform;
    for (int i = 0; i < 4; ++i) viewport[i] = other.viewport[i];
    // The first getFrustum call rebuilds stale planes and with them the frustum matrix, so this
    // loop must run before that matrix is copied below.
    for (int i = 0; i < 6; ++i) frustum[i] = other.getFrustum()[i];
    frustumMatrix = other.frustumMatrix;
    projection = other.getProjectionMatrix();
    left = other.left, right = other.right, bottom = other.bottom, top = other.top;
    nearZ = other.nearZ, farZ = other.farZ;
    fov = other.fov, aspect = other.aspect;
    perspective = other.perspective;
    // Everything copied was brought up to date by the getters above, so nothing is left to
    // rebuild. The queue, the pass settings and the path are not copied.
    projectionDirty = transformChanged = projectionChanged = viewportChanged = frustumDirty = false;
}

void Camera::carryFrom(Camera& world, const mat44& worldMatrix, const mat44& inverseWorld) {
    // Must come first: it copies the world-space placement and planes, and setMatrix below then
    // replaces the placement and marks the planes for a rebuild in local space.
    copyView(world);
    mat44 matrix, view;
    mat44::multiply44(matrix, inverseWorld, world.getMatrix());
    // Gives the inverse of the matrix above without inverting again. For a node at x 10 and an
    // unrotated camera at x 12, the matrix moves by -10 + 12 = 2 and the view by -12 + 10 = -2.
    mat44::multiply44(view, world.getViewMatrix(), worldMatrix);
    setMatrix(matrix, view);
}

void Camera::carriedFrustum(Camera& world, const mat44& worldMatrix, Plane out[6]) {
    // carryFrom's view, and the frustum the carried camera rebuilds from
    // it with the projection it copied.
    mat44 view, frustumMatrix;
    mat44::multiply44(view, world.getViewMatrix(), worldMatrix);
    frustumPlanes(world.getProjectionMatrix(), view, frustumMatrix, out);
}

// ---------------------------------------------------------------- paths

bool Camera::startPath(CameraPath* newPath, Node* followed, const vec3& offset, bool restore, int32_t duration,
                       bool relative, int32_t shift) {
    // A null path ends the current one and leaves the camera where it is.
    if (!newPath) {
        stopPath(false);
        return false;
    }
    utils::AutoRef<CameraPath> hold(newPath);
    pathOffset = offset;
    restoreOnEnd = restore;
    restoreDuration = duration;
    // Saved only when no path is running, so that a chain of paths still returns to the placement
    // from before the first.
    if (path.isNull()) {
        savedMatrix = transform.getMatrix();
        getEyeCentreUp(&savedEye, &savedCentre, &savedUp);
    }
    pathTime = 0;
    pathCentre = savedCentre;
    pathUp = vec3(0.0f, 1.0f, 0.0f);
    // The camera follows its own copy of a new path. Passing the path it already follows skips the
    // copy and starts that one again from time 0.
    if (newPath != path.get()) {
        utils::AutoRef<CameraPath> copy(kernel::l3Kernel_CreateObject("CameraPath"));
        if (!copy) {
            kernel::logError("[Camera::startPath] create CameraPath failed.\r\n");
            return false;
        }
        copy->copyFrom(newPath);
        path = copy;
    }
    followedNode.reset(followed);
    // Borrowed from the path just set, so they must be taken again whenever the path changes;
    // stopPath clears them together with it.
    eyeTrack = path->eye.get();
    centreTrack = path->at.get();
    upTrack = path->up.get();
    if (relative && shift != 0) {
        // A failed check is only logged: the path still starts, without the lead-in from the
        // current placement.
        if (!followedNode || !eyeTrack || !centreTrack || !upTrack) {
            kernel::logError("[Camera::startPath] a relative start needs a followed node and all three tracks.\r\n");
        } else {
            // Shifting first frees time 0, where the current placement becomes a new first key, so
            // the camera glides into the path instead of jumping to it. That placement is in world
            // space and goes through the inverse of the followed node's matrix to reach the space
            // of the tracks.
            eyeTrack->shiftKeys(shift);
            centreTrack->shiftKeys(shift);
            upTrack->shiftKeys(shift);
            mat44 inverse;
            followedNode->getWorldMatrix(inverse, nullptr);
            if (!inverse.invertFull44()) inverse.setIdentity();
            vec3 eye, centre, up;
            getEyeCentreUp(&eye, &centre, &up);
            const vec3 translation(inverse.m[12], inverse.m[13], inverse.m[14]);
            eyeTrack->insertKey(0, inverse.transformPoint44(eye));
            centreTrack->insertKey(0, inverse.transformPoint44(centre));
            // The up vector is a direction, but transformPoint44 also adds the translation, so
            // that is taken off again: with a translation of (5, 0, 0) and no rotation, (0, 1, 0)
            // becomes (5, 1, 0) and then (0, 1, 0).
            upTrack->insertKey(0, inverse.transformPoint44(up).sub3(translation));
        }
    }
    return true;
}

bool Camera::moveTo(int32_t duration, const vec3* eye, const vec3* centre, const vec3* up) {
    // The eye is required because updatePath does nothing without an eye track.
    if (!eye) {
        kernel::logError("[Camera::moveTo]: Invalid params.\r\n");
        return false;
    }
    utils::AutoRef<CameraPath> move(kernel::l3Kernel_CreateObject("CameraPath"));
    if (!move) {
        kernel::logError("[Camera::moveTo] create CameraPath failed.\r\n");
        return false;
    }
    // Makes a track of two keys, from the current value at time 0 to the target at the given time;
    // null when the object cannot be created.
    auto makeTrack = [](const vec3& from, const vec3& to, int32_t time) {
        utils::AutoRef<Path> track(kernel::l3Kernel_CreateObject("Path"));
        if (track) {
            track->insertKey(0, from);
            track->insertKey(time, to);
        }
        return track;
    };
    vec3 curEye, curCentre, curUp;
    getEyeCentreUp(&curEye, &curCentre, &curUp);
    move->eye = makeTrack(curEye, *eye, duration);
    if (centre) move->at = makeTrack(curCentre, *centre, duration);
    if (up) move->up = makeTrack(curUp, *up, duration);
    // Set before the call so that startPath finds its own path passed in: it then neither copies
    // the move nor saves the placement anew.
    path = move;
    return startPath(move.get(), nullptr, vec3(0.0f, 0.0f, 0.0f), true, 0, false, 0);
}

void Camera::stopPath(bool restore) {
    // Without a path nothing happens, even when a restore is asked for.
    if (path.isNull()) return;
    pathTime = 0;
    // The old path must be dropped before the restore below, because moveTo installs its glide in
    // these same members.
    path = nullptr;
    followedNode = nullptr;
    eyeTrack = centreTrack = upTrack = nullptr;
    loop = false;
    if (restore) {
        if (restoreDuration != 0) {
            const vec3 eye = savedEye, centre = savedCentre, up = savedUp;
            moveTo(restoreDuration, &eye, &centre, &up);
        } else {
            setMatrix(savedMatrix);
        }
    }
    // Also cancels the restore that moveTo has just requested, so a glide back simply ends on its
    // last key, the saved placement.
    restoreOnEnd = false;
    pathUp = vec3(0.0f, 1.0f, 0.0f);
}

void Camera::updatePath(float, uint32_t elapsedMs) {
    if (path.isNull() || !eyeTrack) return;
    pathTime += elapsedMs;
    // Without keys there is no last key to read, so the camera stays put and the path does not
    // finish.
    if (eyeTrack->keyCount() == 0) return;
    const uint32_t lastTime = static_cast<uint32_t>(eyeTrack->keyTime(eyeTrack->keyCount() - 1));
    bool finished = false;
    // The eye track alone sets the length. Time is held at its last key so that the final pose is
    // shown exactly: with a last key at 1000, 990 + 16 = 1006 becomes 1000. A looping path is not
    // clamped and does not finish.
    if (pathTime >= lastTime && !loop) {
        pathTime = lastTime;
        finished = true;
    }
    const int32_t t = static_cast<int32_t>(pathTime);
    // A copied path always has three tracks; one without keys counts as
    // absent, so an eye-only path keeps the centre and up it started with.
    const bool hasCentre = centreTrack && centreTrack->keyCount() > 0;
    pathEye = eyeTrack->evaluate(t);
    if (hasCentre) pathCentre = centreTrack->evaluate(t);
    if (upTrack && upTrack->keyCount() > 0) pathUp = upTrack->evaluate(t);
    vec3 eye = pathEye.add3(pathOffset);
    // The offset moves eye and centre together, which keeps the viewing direction; a centre
    // without a track stays where it was.
    vec3 centre = hasCentre ? pathCentre.add3(pathOffset) : pathCentre;
    vec3 up = pathUp;
    if (auto* transformNode = dynamic_cast<Ntransform*>(followedNode.get())) {
        mat44 w;
        transformNode->getWorldMatrix(w, nullptr);
        if (path->ignoreParentRotation) {
            // Only the node's position is added, so the camera travels with the node but does not
            // turn with it.
            const vec3 translation(w.m[12], w.m[13], w.m[14]);
            eye = eye.add3(translation);
            centre = centre.add3(translation);
        } else {
            eye = w.transformPoint44(eye);
            centre = w.transformPoint44(centre);
            up = rotateOnly(w, up);
        }
    }
    lookAt(eye, centre, up);
    // Comes after lookAt because a restore may set the saved matrix at once, which lookAt would
    // otherwise overwrite with the path's last pose.
    if (finished) stopPath(restoreOnEnd);
}

void Camera::enableBloom(bool on) {
    // Creates the render queue if needed, so bloom can be chosen before the first cull; copies
    // sharing that queue get the same setting.
    PostEffectQueue& effects = getRenderQueue()->getPostEffectQueue();
    if (on)
        effects.addPostEffect("PostEffectBloom");
    else
        effects.removePostEffect("PostEffectBloom");
}

bool Camera::isBloomEnabled() {
    // No effect queue counts as bloom being off.
    PostEffectQueue* effects = getRenderQueue()->findPostEffectQueue();
    return effects != nullptr && effects->find("PostEffectBloom") != nullptr;
}

}  // namespace vexel::engine
