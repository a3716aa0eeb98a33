#pragma once
// Camera: a view transform, a viewport, a projection (perspective or
// orthographic, depth 0..1), six frustum planes, the render queue it fills
// and draws, the overrides of special passes, and the camera path it
// follows. Not an engine object: views hold cameras by value, and the water
// and shadow passes copy them.
//
// Copies share the render queue; the queue remembers the camera it was
// last filled for. A queue stays alive while any camera holds it (a copy
// that filled it last must not delete it under the camera it came from).
#include <memory>

#include "engine/scene/graph/SceneTypes.h"
#include "engine/scene/graph/Transform.h"

namespace vexel::glrender {
class IRenderDevice;
}

namespace vexel::engine {

class CameraPath;
class Path;
class RenderQueue;

class Camera {
public:
    Camera();
    Camera(const Camera& other);
    Camera& operator=(const Camera& other);
    virtual ~Camera();

    // --- placement
    void lookAt(const vec3& eye, const vec3& centre, const vec3& up);
    void setMatrix(const mat44& m);
    // The same with the view matrix already known.
    void setMatrix(const mat44& m, const mat44& view);
    const mat44& getMatrix() const { return transform.getMatrix(); }
    const mat44& getViewMatrix() const { return transform.getInverse(); }
    void getEyeCentreUp(vec3* eye, vec3* centre, vec3* up) const;

    // --- projection and viewport
    void setPerspective(float fov, float aspect, float nearZ, float farZ);
    void setOrtho(float l, float r, float b, float t, float nearZ, float farZ);
    // Off-centre bounds of either projection kind.
    void setProjectionBounds(bool perspective, float l, float r, float b, float t, float nearZ, float farZ);
    const mat44& getProjectionMatrix();
    void setProjectionMatrix(const mat44& m);
    void setViewport(int32_t x, int32_t y, int32_t width, int32_t height);
    void getViewport(int32_t& x, int32_t& y, int32_t& width, int32_t& height) const;
    const Plane* getFrustum();
    bool isPerspective() const { return perspective; }
    float getLeft() const { return left; }
    float getRight() const { return right; }
    float getBottom() const { return bottom; }
    float getTop() const { return top; }
    float getNear() const { return nearZ; }
    float getFar() const { return farZ; }

    // --- queue and passes
    RenderQueue* getRenderQueue();
    // Adds or removes "PostEffectBloom" in the queue's post effects.
    void enableBloom(bool on);
    bool isBloomEnabled();
    RenderQueue* peekRenderQueue() const { return queue_.get(); }
    void resetQueue();
    void cullInto(Node* root, glrender::IRenderDevice* device);
    // Culls the tree as if it hung under a node placed by `placement`
    // (a mirror through a water plane), without moving it there: the walk
    // starts with that matrix, and `placed` becomes this camera seen from
    // the placed space, the one the tree's top tests its bound against.
    void cullPlacedInto(Node* root, glrender::IRenderDevice* device, const mat44& placement, Camera& placed);
    void render(glrender::IRenderDevice* device);
    void setPassMask(int32_t mask);
    int32_t getPassMask() const { return passMask; }
    void setItemFlags(int32_t flags);
    int32_t getItemFlags() const { return itemFlags; }
    void setProjectionOverride(bool on);
    void setOverrideProjection(const mat44& m);
    void setCameraOverride(bool on);
    void setOverrideCamera(const mat44& m);
    void setSkinOverride(bool on);
    void setOverrideSkin(kernel::l3Object* skin);
    void setUnderwater(bool on);
    void setClearColour(bool on, const vec4& colour) {
        clearColour = on;
        clearColourValue = colour;
    }
    void setClearDepth(bool on) { clearDepth = on; }
    void setSceneRoot(Node* root) { sceneRoot.reset(root); }
    Node* getSceneRoot() const { return sceneRoot.get(); }

    // --- paths
    bool startPath(CameraPath* path, Node* followed, const vec3& offset, bool restoreOnEnd, int32_t restoreDuration,
                   bool relative, int32_t shift);
    bool moveTo(int32_t duration, const vec3* eye, const vec3* centre, const vec3* up);
    void stopPath(bool restore);
    void updatePath(float frameTime, uint32_t elapsedMs);
    void setLoop(bool on) { loop = on; }
    bool isFollowingPath() const { return !path.isNull(); }
    uint32_t getPathTime() const { return pathTime; }
    CameraPath* getPath() const { return path.get(); }
    const mat44& getSavedMatrix() const { return savedMatrix; }

    // Copies only what a culling pass needs and clears the dirty marks.
    void copyView(Camera& other);
    // Becomes `world` expressed in the space of a node with that world
    // matrix (and its inverse): camera-to-world, then world-to-local; the
    // view matrix is the world camera's view after the world matrix.
    void carryFrom(Camera& world, const mat44& worldMatrix, const mat44& inverseWorld);
    // The planes `world` carried by carryFrom into that space would have,
    // made without the carried camera: the same sums, so the same planes.
    static void carriedFrustum(Camera& world, const mat44& worldMatrix, Plane out[6]);
    // Drops the queue (deleted when no other camera holds it) and the
    // override material.
    void clear();

    geometry::Transform<float> transform;
    int32_t viewport[4] = {1, 0, 0, 0};
    utils::AutoRef<Node> sceneRoot;
    Plane frustum[6];
    mat44 frustumMatrix;
    mat44 projection;
    float left = -1.0f, right = 1.0f, bottom = -1.0f, top = 1.0f, nearZ = 0.05f, farZ = 500.0f;
    float fov = 1.0471976f, aspect = 1.0f;
    bool perspective = true;
    bool projectionDirty = true;
    bool transformChanged = true;
    bool projectionChanged = true;
    bool viewportChanged = true;
    bool frustumDirty = true;
    bool clearDepth = true;
    bool clearColour = false;
    vec4 clearColourValue{0.0f, 0.0f, 0.0f, 0.0f};
    bool projectionOverride = false;
    bool cameraOverride = false;
    bool skinOverride = false;
    mat44 overrideProjection;
    mat44 overrideCamera;
    kernel::ObjectRef overrideSkin;
    int32_t passMask = 0;
    int32_t itemFlags = 0;
    utils::AutoRef<CameraPath> path;
    utils::AutoRef<Node> followedNode;
    Path* eyeTrack = nullptr;
    Path* centreTrack = nullptr;
    Path* upTrack = nullptr;
    uint32_t pathTime = 0;
    mat44 savedMatrix;
    vec3 pathEye{0.0f, 0.0f, 0.0f};
    vec3 pathCentre{0.0f, 0.0f, 0.0f};
    vec3 pathUp{0.0f, 1.0f, 0.0f};
    vec3 pathOffset{0.0f, 0.0f, 0.0f};
    bool loop = false;
    bool restoreOnEnd = false;
    int32_t restoreDuration = 0;
    vec3 savedEye{0.0f, 0.0f, 0.0f};
    vec3 savedCentre{0.0f, 0.0f, -1.0f};
    vec3 savedUp{0.0f, 1.0f, 0.0f};
    bool underwater = false;

private:
    void rebuildFrustum();

    std::shared_ptr<RenderQueue> queue_;
};

}  // namespace vexel::engine
