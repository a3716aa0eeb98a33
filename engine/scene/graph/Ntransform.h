#pragma once
// Ntransform: a group placed by a local matrix. During culling it carries
// the queue's state into its local space (world matrix, cameras and, with
// the queue's own planes, the planes), so its children test their bounds,
// distances and depth keys in local coordinates without transforming them.
#include <memory>

#include "engine/scene/cameras/Camera.h"
#include "engine/scene/graph/Group.h"
#include "engine/scene/graph/Transform.h"

namespace vexel::engine {

class Ntransform : public Group, public geometry::Transform<float> {
public:
    Ntransform();
    ~Ntransform() override;

    static const char* scriptClassName() { return "Ntransform"; }

    // Kernel persistence only: no "refaabb".
    bool loadAttribute(TiXmlElement* element) override;
    bool writeAttribute(TiXmlElement* element) override;
    void cull(kernel::l3Object* view, RenderQueue* queue) override;
    void pick(PickQuery& query) override;
    Box getLocalBound() override;
    void getWorldMatrix(mat44& out, Node* relativeTo) override;
    bool transformsWorld() const override { return true; }
    const mat44& getCachedWorldMatrix() override;

    virtual void push(RenderQueue* queue);
    virtual void pop(RenderQueue* queue);

    // The "matrix" attribute.
    const mat44& getLocalMatrix() const { return getMatrix(); }
    void setLocalMatrix(const mat44& m) { setMatrix(m); }

    // The world camera carried into the local space by the last cull. The
    // cameras are made by the first cull that carries one: a transform that
    // is never culled with a camera (an effect living for a moment, a
    // placement inside a model) holds none.
    Camera& getLocalCamera();

    class Ntransform_ScriptInterface : public kernel::ClassScriptInterface {
    public:
        static Ntransform_ScriptInterface* instance();

    private:
        Ntransform_ScriptInterface();
    };

protected:
    // The bound, placed by the world matrix just pushed, against the world
    // camera's planes: classifyBox's answer, or -1 with the queue's own
    // planes, with culling off or without a camera.
    int32_t classifyInWorld(RenderQueue* queue);
    void onChanged() override;
    void onReset() override;

    std::unique_ptr<Camera> localCamera_;
    std::unique_ptr<Camera> localAlternateCamera_;
    mat44 savedWorldMatrix_;
    Plane savedPlanes_[6];
};

}  // namespace vexel::engine
