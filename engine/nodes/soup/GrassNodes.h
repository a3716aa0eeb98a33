#pragma once
// The grass nodes: polygon soups for vegetation.
//
// Nwindgrass adds the "grass" flag: while it is set every cull first puts
// the node's cull distance at 64, so dense patches vanish beyond that
// distance however large their bound is.
//
// Nbbgrass turns every quad of every mesh of its model into a camera-facing
// billboard once the model has loaded: the four corners collapse onto the
// quad's centre and each corner's offset goes into a three-component
// texture set 1, which the material's vertex stage expands again. Nothing
// is moved on the processor; facing and swaying are the materials' (the
// soup's "Skin2" Lua texts). The billboards are built once per node: a
// later "file" change does not rebuild them. Only billboards with a Skin2
// are drawn. A new Nbbgrass builds no collision ("collision" 0).
//
// Both read the soup's members: the "(part,variant)" pairs from "Skins" and
// the Lua texts from "Skin2". Main thread only.
#include <memory>
#include <vector>

#include "engine/nodes/soup/Npolygonsoup.h"

namespace vexel::engine {

class Nwindgrass : public Npolygonsoup {
public:
    static constexpr float kGrassCullDistance = 64.0f;

    static const char* scriptClassName() { return "Nwindgrass"; }

    void cull(kernel::l3Object* view, RenderQueue* queue) override;
    void updateCullDistance() override;

    int32_t grass = 0;  // any non-zero value counts as set

    class Nwindgrass_ScriptInterface : public kernel::ClassScriptInterface {
    public:
        static Nwindgrass_ScriptInterface* instance();

    private:
        Nwindgrass_ScriptInterface();
    };
};

class Nbbgrass : public Nwindgrass {
public:
    Nbbgrass();
    // Destroys the billboards, then the soup.
    ~Nbbgrass() override;

    static const char* scriptClassName() { return "Nbbgrass"; }

    // Replaces the soup's drawing: loads, builds the billboards once,
    // applies "Skins" and "Skin2" when they changed and queues every
    // billboard that has a Skin2.
    void cullChildren(kernel::l3Object* view, RenderQueue* queue) override;
    // One billboard per mesh of the current model, in mesh order; nothing
    // without a model.
    void buildBillboards();

    bool areBillboardsBuilt() const { return billboardsBuilt_; }
    const std::vector<std::unique_ptr<RenderDatas>>& getBillboards() const { return billboards_; }

private:
    bool billboardsBuilt_ = false;
    std::vector<std::unique_ptr<RenderDatas>> billboards_;
};

// The billboard of one mesh: source's indices, normals, primitive and
// texture set 0, with each group of four vertices collapsed onto its centre
// and the corner offsets in texture set 1 (see the .cpp). A trailing group
// of fewer than four vertices is dropped, with the triangles that use it.
void buildBillboard(RenderDatas& source, RenderDatas& billboard);

}  // namespace vexel::engine
