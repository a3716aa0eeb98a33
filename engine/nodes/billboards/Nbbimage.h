#pragma once
// Nbbimage: a camera-facing textured quad whose image is picked from a list
// of skins by the direction the camera looks at it from: a sprite drawn
// from several sides. Skins and quad are rebuilt lazily after a change.
#include <string>
#include <vector>

#include "engine/scene/graph/Node.h"
#include "engine/scene/render/RenderDatas.h"
#include "engine/scene/skins/Skin.h"

namespace vexel::engine {

class Nbbimage : public Node, public RenderDatas {
public:
    Nbbimage();
    ~Nbbimage() override;

    static const char* scriptClassName() { return "Nbbimage"; }

    // Loads the skins when they changed and builds the quad when needed;
    // always true.
    bool load(kernel::l3Object* view, const char* loadPath) override;
    using Node::load;
    // Queues the quad in the camera's view plane with the skin the view
    // angle picks.
    void cullChildren(kernel::l3Object* view, RenderQueue* queue) override;
    void computeBound() override;

    // The image index the view angle gives for that many skins, -1 for
    // none. eye: the camera's position in the node's space.
    static int32_t imageIndex(const vec3& eye, int32_t skinCount);

    const vec3& getRelativePosition() const { return relativePosition_; }
    void setRelativePosition(const vec3& position);
    const vec3& getSize() const { return size_; }
    void setSize(const vec3& size);
    const std::vector<std::string>& getSkinNames() const { return skinNames_; }
    void setSkinNames(const std::vector<std::string>& names);
    const std::vector<utils::AutoRef<Skin>>& getSkins() const { return skins_; }

    class Nbbimage_ScriptInterface : public kernel::ClassScriptInterface {
    public:
        static Nbbimage_ScriptInterface* instance();

    private:
        Nbbimage_ScriptInterface();
    };

private:
    void buildQuad();

    std::vector<utils::AutoRef<Skin>> skins_;
    bool built_ = false;
    vec3 relativePosition_{0.0f, 0.0f, 0.0f};
    vec3 size_{0.0f, 0.0f, 0.0f};
    std::vector<std::string> skinNames_;
    bool skinsDirty_ = true;
    bool geometryDirty_ = true;
};

}  // namespace vexel::engine
