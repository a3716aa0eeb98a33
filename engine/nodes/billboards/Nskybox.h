#pragma once
// Nskybox: a textured box of six faces centred on the camera, so it never
// comes closer however the camera moves: the sky. It builds its own
// material at run time (one shader, six skins, six texture maps, six face
// meshes) from six image files, on the first draw after "textures" or
// "bounds" changed; a build that fails is tried again every frame.
#include <memory>
#include <string>
#include <vector>

#include "engine/scene/graph/Node.h"
#include "engine/scene/render/RenderDatas.h"
#include "engine/scene/skins/Skin.h"

namespace vexel::glrender {
class IRenderDevice;
}

namespace vexel::engine {

class Nskybox : public Node {
public:
    // Faces in the order of the texture names, the skins and the meshes.
    enum Face : int32_t { kNegZ = 0, kPosZ = 1, kNegX = 2, kPosX = 3, kPosY = 4, kNegY = 5, kFaceCount = 6 };

    Nskybox();
    // Releases the face material from "$RenderDevice".
    ~Nskybox() override;

    static const char* scriptClassName() { return "Nskybox"; }

    // Draws at once: no "Show", frustum or distance test.
    void cull(kernel::l3Object* view, RenderQueue* queue) override;
    void cullChildren(kernel::l3Object* view, RenderQueue* queue) override;
    // The sky is never hit.
    void pick(PickQuery&) override {}
    void computeBound() override;

    const std::vector<std::string>& getTextures() const { return textures_; }
    void setTextures(const std::vector<std::string>& names);
    const vec3& getBounds() const { return bounds_; }
    void setBounds(const vec3& halfExtents);

    bool isRebuildPending() const { return rebuild_; }
    Skin* getFaceSkin(int32_t face) const { return face >= 0 && face < kFaceCount ? skins_[face].get() : nullptr; }
    RenderDatas* getFaceMesh(int32_t face) const {
        return face >= 0 && face < kFaceCount ? meshes_[face].get() : nullptr;
    }

    class Nskybox_ScriptInterface : public kernel::ClassScriptInterface {
    public:
        static Nskybox_ScriptInterface* instance();

    private:
        Nskybox_ScriptInterface();
    };

private:
    bool build(glrender::IRenderDevice* device);
    bool buildFace(glrender::IRenderDevice* device, int32_t face, const char* shaderName);
    void buildMeshes();
    void release(glrender::IRenderDevice* device);

    vec3 bounds_{100.0f, 100.0f, 100.0f};
    utils::AutoRef<Skin> skins_[kFaceCount];
    std::vector<std::string> textures_;
    bool rebuild_ = false;
    std::unique_ptr<RenderDatas> meshes_[kFaceCount];
};

}  // namespace vexel::engine
