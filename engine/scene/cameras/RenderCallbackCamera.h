#pragma once
// RenderCallbackCamera: a render callback named "camera" that, after the
// shader it hangs on is drawn, renders a private scene (an Ntransform root)
// with a camera of its own. GUI 3-D views place the camera (projection,
// camera matrix, viewport) and may start a looping path on it.
#include <string>

#include "engine/scene/cameras/Camera.h"
#include "engine/scene/graph/Ntransform.h"
#include "engine/scene/graph/SceneInterfaces.h"

namespace vexel::engine {

class RenderCallbackCamera : public RenderCallback {
public:
    RenderCallbackCamera();
    ~RenderCallbackCamera() override;

    void beforeShaderDraw(Node*, glrender::IRenderDevice*, glrender::IShader*) override {}
    void afterShaderDraw(Node* node, glrender::IRenderDevice* device, glrender::IShader* shader) override;
    const char* getName() const override { return name_.c_str(); }

    Camera& getCamera() { return camera_; }
    // The private scene's root; null only when "Ntransform" is not registered.
    Ntransform* getRoot() const { return root_.get(); }

private:
    std::string name_ = "camera";
    Camera camera_;
    utils::AutoRef<Ntransform> root_;
};

}  // namespace vexel::engine
