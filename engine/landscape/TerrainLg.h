#pragma once
// The paged terrain: a square grid of patches, one folder each beside the
// ".landscapelg" description, of which only those around the viewer are in
// memory. It requests the patches within a radius of the eye, links loaded
// ones to their neighbours, culls, updates and collides them and releases
// those that fall out of range. The landscape node that owns it places it
// (matrix, collision space) and forwards its node operations here; the
// terrain itself is not in the scene tree.
//
// Positions handed to the paging are terrain-local: the eye goes through
// the inverse of the landscape node's world matrix first.
//
// A terrain whose grid lines up with a sibling landscape's (equal scales,
// whole patch offsets) puts its slots into the sibling's table under
// shifted keys; the sibling then alone requests, links and draws them.
//
// Main thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/landscape/PatchLg.h"
#include "engine/landscape/TerrainLgRes.h"
#include "engine/landscape/TerrainSettings.h"
#include "engine/scene/cameras/Camera.h"
#include "engine/scene/graph/Group.h"

namespace vexel::engine {
class Nlandscape;
}

namespace vexel::engine::landscape {

class TerrainLg : public Group, public PatchTerrain {
public:
    TerrainLg();
    ~TerrainLg() override;

    static const char* scriptClassName() { return "landscape::TerrainLg"; }

    // Stores the owner, then places the linked patches' collision with it.
    void setOwner(Nlandscape* owner);
    Nlandscape* getOwner() const { return owner_; }

    // "file" into the file and the folder, then the owner's transform
    // attributes from the same element.
    bool loadAttribute(TiXmlElement* element) override;
    // The patch files first, then "class", "file" and the owner's
    // transform attributes.
    bool writeAttribute(TiXmlElement* element, const char* className, const char* objectName);
    bool writeAttribute(TiXmlElement* element) override { return writeAttribute(element, nullptr, nullptr); }

    // The description through its resource; true once the terrain is
    // loaded. Retried by every cull until then.
    bool load(kernel::l3Object* view, const char* loadPath) override;
    using Node::load;
    bool loadTerrain();
    bool isTerrainLoaded() const { return terrainLoaded_; }

    // One paging step around a terrain-local position.
    void updatePaging(const vec3& position, float extraDistance);
    // The owner's children, then the linked patches' objects.
    void updateChildren(uint32_t milliseconds, float seconds) override;
    // Paging in the main pass, the linked patches, the owner's children.
    void cullChildren(kernel::l3Object* view, RenderQueue* queue) override;
    void cullPatches(kernel::l3Object* view, RenderQueue* queue) { cullChildren(view, queue); }
    void treeHookA() override;
    void pick(PickQuery& query) override;
    void computeBound() override;
    // Collision refresh of every linked patch.
    void updateODEGeom() override;
    void addChild(Node* node) override;
    bool removeChild(Node* node) override;

    PatchSlot* findSlot(int32_t x, int32_t z);
    PatchLg* findPatch(int32_t x, int32_t z);
    // "patch.xml" of every linked patch, with its objects.
    void savePatches();
    bool shareWithSibling();

    // The file as the "file" attribute holds it; the folder with it.
    void setFile(const std::string& file);
    const std::string& getFile() const { return file_; }
    const std::string& getFolder() const { return folder_; }
    TerrainSettings& getSettings() { return settings_; }
    TerrainLgRes* getResource() const { return resource_.get(); }
    TerrainLg* getSource() const { return source_.get(); }
    int32_t getOffsetX() const { return offsetX_; }
    int32_t getOffsetZ() const { return offsetZ_; }
    const Box& getTerrainBound() const { return terrainBound_; }

    // PatchTerrain
    std::string getPatchRoot() const override { return folder_; }
    float getScaleX() const override { return resource_ ? resource_->getScaleX() : 1.0f; }
    float getScaleZ() const override { return resource_ ? resource_->getScaleZ() : 1.0f; }
    int32_t getLevelCount() const override { return settings_.levelCount; }
    int32_t getForcedLevel() const override { return settings_.forcedLevel; }
    Node* getOwnerNode() const override;

    // "PreloadDistance" of the core configuration, 40 when absent.
    static float preloadDistance();

private:
    vec3 localEye(const vec3& worldEye) const;
    void unloadFar(int32_t cx, int32_t cz, int32_t radius, bool background);
    void requestNear(int32_t cx, int32_t cz, int32_t radius, bool background);
    void linkLoaded(bool background);
    // The linked patches from the resource's packed records.
    void cullLinked(kernel::l3Object* view, RenderQueue& queue);
    // The linked patches from a copy of their slots, each read as it is.
    void cullSnapshot(kernel::l3Object* view, RenderQueue* queue);
    void cullSlot(PatchSlot& slot, kernel::l3Object* view, RenderQueue* queue);
    void cullInFrameOf(Nlandscape& owner, PatchLg& patch, kernel::l3Object* view, RenderQueue* queue);
    // Forgets every slot this terrain placed patches through.
    void dropOwnSlots();

    TerrainSettings settings_;
    std::string file_;
    std::string folder_;
    utils::AutoRef<TerrainLgRes> resource_;
    Nlandscape* owner_ = nullptr;
    utils::AutoRef<TerrainLg> source_;
    int32_t offsetX_ = 0;
    int32_t offsetZ_ = 0;
    bool terrainLoaded_ = false;
    Box terrainBound_;
    // Reused per step: the sets change while they are walked.
    std::vector<uint32_t> keys_;
    // The cameras carried into a sibling's frame for its shared patches.
    Camera foreignCamera_;
    Camera foreignAlternate_;
    // The last request scan that found every slot in range with its patch.
    struct Scan {
        int32_t cx = 0, cz = 0, r = -1;
        uint32_t generation = 0;
        const TerrainLgRes* resource = nullptr;
    } fullScan_;
    // Keys of slots still without a patch, gathered by a scan that walks
    // the table; kept to reuse its storage.
    std::vector<uint32_t> waiting_;
};

// Fills the engine class rows "landscape::TerrainLg",
// "landscape::TerrainLgRes" and "Nlandscape".
void fillTerrainLgEngineClasses();

}  // namespace vexel::engine::landscape
