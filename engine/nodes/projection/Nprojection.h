#pragma once
// Nprojection: a group that gives its subtree a projection of its own (a
// field of view or an orthographic volume). While its children are culled
// and queued, the cull context's cameras are copies that use it, so the
// queued items carry it. Until a projection is set the subtree keeps the
// camera's own.
#include "engine/scene/graph/Group.h"

namespace vexel::engine {

class Camera;

class Nprojection : public Group {
public:
    Nprojection();
    ~Nprojection() override;

    static const char* scriptClassName() { return "Nprojection"; }

    void cullChildren(kernel::l3Object* view, RenderQueue* queue) override;

    // The commands.
    void setPerspective(float fovy, float aspect, float nearZ, float farZ);
    void setOrtho(float left, float right, float bottom, float top, float nearZ, float farZ);

    // The read-only attributes.
    int32_t isPerspective() const { return perspective_ ? 1 : 0; }
    int32_t isOrtho() const { return perspective_ ? 0 : 1; }
    float getLeft() const { return left_; }
    float getRight() const { return right_; }
    float getBottom() const { return bottom_; }
    float getTop() const { return top_; }
    float getNearPlane() const { return near_; }
    float getFarPlane() const { return far_; }
    float getFovy() const { return fovy_; }
    // Rebuilt first when a command changed the projection.
    const mat44& getMatrix();
    bool hasProjection() const { return hasProjection_; }

    class Nprojection_ScriptInterface : public kernel::ClassScriptInterface {
    public:
        static Nprojection_ScriptInterface* instance();

    private:
        Nprojection_ScriptInterface();
    };

private:
    void apply(Camera& camera) const;

    float left_ = 0.0f, right_ = 0.0f, bottom_ = 0.0f, top_ = 0.0f, near_ = 0.0f, far_ = 0.0f;
    float fovy_ = 0.0f;
    float aspect_ = 0.0f;
    bool perspective_ = false;
    bool matrixDirty_ = false;
    mat44 matrix_;
    // No command has given a projection yet.
    bool hasProjection_ = false;
};

}  // namespace vexel::engine
