/*
 * Gives a subtree its own projection by swapping the cameras in the cull context while the
 * children are walked. A script command stores the parameters and marks the cached matrix stale.
 * The next cull then copies the queue's cameras, applies the stored projection to the copies and
 * lets Group cull the children against them. Afterwards the queue gets camera pointers from
 * outside the node again, so siblings culled later do not see this projection. The matrix
 * attribute is separate from that path: it is rebuilt only when read, while the cameras take the
 * raw parameters.
 */
#include "engine/nodes/projection/Nprojection.h"

#include "engine/scene/cameras/Camera.h"
#include "engine/scene/render/RenderQueue.h"

namespace vexel::engine {

Nprojection::Nprojection() = default;
Nprojection::~Nprojection() = default;

void Nprojection::setPerspective(float fovy, float aspect, float nearZ, float farZ) {
    perspective_ = true;
    fovy_ = fovy;
    aspect_ = aspect;
    near_ = nearZ;
    far_ = farZ;
    matrixDirty_ = true;
    hasProjection_ = true;
}

// Switches the mode and leaves fovy_ and aspect_ as they were. near_ and far_ are shared with the
// perspective mode, so whichever command ran last decides them.
void Nprojection::setOrtho(float left, float right, float bottom, float top, float nearZ, float farZ) {
    perspective_ = false;
    left_ = left;
    right_ = right;
    bottom_ = bottom;
    top_ = top;
    near_ = nearZ;
    far_ = farZ;
    matrixDirty_ = true;
    hasProjection_ = true;
}

// Rebuilds at most once per command, however often it is read. Before the first command the dirty
// flag is still false, so the matrix comes back as it was constructed.
const mat44& Nprojection::getMatrix() {
    if (matrixDirty_) {
        if (perspective_) {
            matrix_.setPerspective(fovy_, aspect_, near_, far_);
        } else {
            matrix_.setOrtho(left_, right_, bottom_, top_, near_, far_);
        }
        matrixDirty_ = false;
    }
    return matrix_;
}

void Nprojection::apply(Camera& camera) const {
    if (perspective_) {
        camera.setPerspective(fovy_, aspect_, near_, far_);
    } else {
        camera.setOrtho(left_, right_, bottom_, top_, near_, far_);
    }
}

void Nprojection::cullChildren(kernel::l3Object* view, RenderQueue* queue) {
    // Without a camera there is nothing to copy, and without a command the stored parameters are
    // still zeros, so the children are culled with the context unchanged.
    if (!queue || !queue->camera || !hasProjection_) {
        Group::cullChildren(view, queue);
        return;
    }
    Camera* main = queue->camera;
    Camera* second = queue->alternateCamera ? queue->alternateCamera : main;
    Camera* local = queue->localCamera;
    Camera* localSecond = queue->localAlternateCamera;
    // The copies live on this stack frame, so the queue must stop pointing at them before the
    // function returns.
    Camera mainCopy(*main), secondCopy(*second);
    apply(mainCopy);
    apply(secondCopy);
    queue->camera = &mainCopy;
    queue->alternateCamera = &secondCopy;
    // Under a transform the frustum tests read the cameras carried into its
    // space: they get the projection too.
    Camera localCopy, localSecondCopy;
    if (local) {
        localCopy = *local;
        apply(localCopy);
        queue->localCamera = &localCopy;
    }
    if (localSecond) {
        localSecondCopy = *localSecond;
        apply(localSecondCopy);
        queue->localAlternateCamera = &localSecondCopy;
    }
    Group::cullChildren(view, queue);
    queue->camera = main;
    queue->alternateCamera = second;
    queue->localCamera = local;
    queue->localAlternateCamera = localSecond;
}

Nprojection::Nprojection_ScriptInterface::Nprojection_ScriptInterface()
    : ClassScriptInterface(Group::Group_ScriptInterface::instance()) {
    using kernel::AttribAccessor;
    using kernel::CommandCaller;
    using P = Nprojection;
    addCommand(new CommandCaller<P, decltype(&P::setPerspective)>("setPerspective", &P::setPerspective));
    addCommand(new CommandCaller<P, decltype(&P::setOrtho)>("setOrtho", &P::setOrtho));
    // These attributes have no setter: changing a parameter has to go through a command, which
    // also sets matrixDirty_ and hasProjection_. Before the first command isOrtho already reads 1,
    // because perspective_ starts false.
    addAttribute(new AttribAccessor<P, int32_t>("isPerspective", nullptr, &P::isPerspective));
    addAttribute(new AttribAccessor<P, int32_t>("isOrtho", nullptr, &P::isOrtho));
    addAttribute(new AttribAccessor<P, float>("left", nullptr, &P::getLeft));
    addAttribute(new AttribAccessor<P, float>("right", nullptr, &P::getRight));
    addAttribute(new AttribAccessor<P, float>("bottom", nullptr, &P::getBottom));
    addAttribute(new AttribAccessor<P, float>("top", nullptr, &P::getTop));
    addAttribute(new AttribAccessor<P, float>("nearPlane", nullptr, &P::getNearPlane));
    addAttribute(new AttribAccessor<P, float>("farPlane", nullptr, &P::getFarPlane));
    addAttribute(new AttribAccessor<P, float>("fovy", nullptr, &P::getFovy));
    addAttribute(new AttribAccessor<P, const mat44&>("matrix", nullptr, &P::getMatrix));
}

Nprojection::Nprojection_ScriptInterface* Nprojection::Nprojection_ScriptInterface::instance() {
    static Nprojection_ScriptInterface instance;
    return &instance;
}

}  // namespace vexel::engine
