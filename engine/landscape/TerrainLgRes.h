#pragma once
// The paged terrain's description (".landscapelg") and the resource that
// holds it: the patch table of slots by key, the sets of requested and of
// linked keys, the union of the patch boxes and the base map.
//
// Keys: ((uint32_t)x << 16) | (z & 0xFFFF), ordered as unsigned values, so
// every key with a negative x sorts after those with a non-negative x.
//
// Threads: the read step parses on a loading thread into a result kept for
// the finish step; the table, the sets and the texture belong to the main
// thread.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/landscape/PatchLg.h"
#include "engine/scene/graph/SceneTypes.h"
#include "kernel/server/Resource.h"
#include "kernel/objects/Object.h"

namespace vexel::glrender {
class ITexture;
}

namespace vexel::engine::landscape {

class PatchLg;
class TerrainLg;

constexpr uint32_t patchKey(int32_t x, int32_t z) {
    return (static_cast<uint32_t>(x) << 16) | (static_cast<uint32_t>(z) & 0xFFFFu);
}
constexpr int32_t patchKeyX(uint32_t key) { return static_cast<int32_t>(key) >> 16; }
constexpr int32_t patchKeyZ(uint32_t key) { return static_cast<int16_t>(key & 0xFFFFu); }

// The value type of the patch table.
struct PatchSlot {
    // Null until requested; dropping it releases the patch.
    utils::AutoRef<PatchLg> patch;
    std::array<float, 6> box{};  // centre x, y, z, half-extents x, y, z
    TerrainLg* terrain = nullptr;  // the terrain owning the slot (not owning)
    int32_t x = 0;
    int32_t z = 0;
};

// What a description holds. Patches keep the document's order; a key
// listed twice keeps its first box.
struct TerrainLgDescription {
    int32_t size = 0;
    float scaleX = 1.0f, scaleY = 1.0f, scaleZ = 1.0f;
    float inversePatchWidth = 0.0f;  // 0 while "scale" is missing
    std::string basemap;
    std::vector<std::pair<uint32_t, std::array<float, 6>>> patches;
};

// Parses a description's bytes. False, with the log line, when there is no
// "terrain" element or it has no "heightmap".
bool readTerrainLgDescription(const char* bytes, size_t size, TerrainLgDescription& out);

// The union of two boxes in which a box with zero half-extents is ignored.
Box unionOfBoxes(const Box& a, const Box& b);

class TerrainLgRes : public kernel::l3Resource {
public:
    TerrainLgRes();
    ~TerrainLgRes() override;

    static const char* scriptClassName() { return "landscape::TerrainLgRes"; }

    bool canLoadInBackground() override { return true; }
    bool read() override;
    bool finish() override;
    // Loaded and not failed: a description that did not parse never counts.
    bool ensureLoaded() override;
    bool isDescriptionLoaded() const { return getState() == kStateLoaded && !isLoadFailed(); }

    // Sets the terrain of every slot whose patch is there.
    void bindTerrain(TerrainLg* terrain);

    int32_t getSize() const { return size_; }
    float getScaleX() const { return scaleX_; }
    float getScaleY() const { return scaleY_; }
    float getScaleZ() const { return scaleZ_; }
    float getInversePatchWidth() const { return inversePatchWidth_; }
    const Box& getBound() const { return bound_; }
    void setBound(const Box& box) { bound_ = box; }
    const std::string& getBasemapFile() const { return basemapFile_; }
    glrender::ITexture* getBasemapTexture() const { return basemap_.get(); }

    std::map<uint32_t, PatchSlot>& table() { return table_; }
    // Counts changes that may leave a slot without its patch (slots added,
    // patches released); a paging scan that found nothing to request
    // needs no repeat while it and the centre stay the same.
    uint32_t getGeneration() const { return generation_; }
    void bumpGeneration() { ++generation_; }
    std::set<uint32_t>& loadingSet() { return loading_; }
    std::set<uint32_t>& linkedSet() { return linked_; }
    // Whoever changes the linked set, or a slot's terrain, says so, which
    // renews linkedPatches.
    void linkedChanged() { ++linkedVersion_; }
    // The linked keys in key order with their slots and the packed cull
    // records of their patches, kept between frames while neither the
    // linked set nor the table changes; keys whose slot vanished leave the
    // linked set here. Not to be asked while a walk over it is going
    // (walkingLinked).
    struct LinkedPatch {
        PatchCullData cull;  // cull.patch null: the slot had no patch
        PatchSlot* slot = nullptr;
        TerrainLg* slotTerrain = nullptr;
        uint32_t key = 0;
    };
    std::vector<LinkedPatch>& linkedPatches();
    // Calls f(key, slot) for the linked keys in key order; keys whose slot
    // vanished leave the linked set on the way (a change of it).
    template <typename F>
    void forEachLinkedSlot(F&& f) {
        for (auto key = linked_.begin(); key != linked_.end();) {
            auto it = table_.find(*key);
            if (it == table_.end()) {
                key = linked_.erase(key);
                linkedChanged();
                continue;
            }
            f(*key, it->second);
            ++key;
        }
    }
    // Changes when the table or the linked set does: a walk that sees it
    // change has records that may no longer match their slots.
    uint64_t linkedMark() const { return (uint64_t(generation_) << 32) | linkedVersion_; }
    // Walks over linkedPatches in progress.
    int32_t walkingLinked = 0;

private:
    void apply(const TerrainLgDescription& description);
    void loadBasemap();

    int32_t size_ = 0;
    float scaleX_ = 1.0f, scaleY_ = 1.0f, scaleZ_ = 1.0f;
    float inversePatchWidth_ = 0.0f;
    Box bound_;
    std::string basemapFile_;
    utils::AutoRef<glrender::ITexture> basemap_;
    std::map<uint32_t, PatchSlot> table_;
    std::set<uint32_t> loading_;
    std::set<uint32_t> linked_;
    std::unique_ptr<TerrainLgDescription> pending_;  // read step -> finish step
    uint32_t generation_ = 0;
    uint32_t linkedVersion_ = 0;
    std::vector<LinkedPatch> linkedPatches_;
    uint32_t slotsGeneration_ = ~0u;
    uint32_t slotsVersion_ = ~0u;
};

}  // namespace vexel::engine::landscape
