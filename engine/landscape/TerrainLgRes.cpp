/*
 * Turns a terrain description into a table of patch slots and packs the linked patches into
 * records for the cull. Loading has two steps that must run in order: read parses the stream into
 * pending_ without touching the table, and finish applies the result, loads the small base map and
 * closes the stream. After that the paging terrains fill the slots and keep the loading and linked
 * sets here. Two counters, one for the table and one for the linked set, decide when the packed
 * records are rebuilt.
 */
#include "engine/landscape/TerrainLgRes.h"

#include <tinyxml.h>

#include <charconv>
#include <cmath>
#include <cstring>

#include "engine/landscape/PatchLg.h"
#include "engine/landscape/TerrainLg.h"
#include "engine/scene/files/NumberText.h"
#include "glrender/device/IRenderDevice.h"
#include "kernel/runtime/Log.h"
#include "kernel/server/KernelApi.h"
#include "vfs/FileStream.h"
#include "vfs/KernelFiles.h"

namespace vexel::engine::landscape {

namespace {

// The base map is read as a small texture; the terrain never draws it.
constexpr uint32_t kBasemapFlags = 146;

// Cell sizes across (x and z) a paged terrain may have, by magnitude; 0
// stays allowed (no patch width: only patch (0, 0) pages). Far smaller cells
// would page millions of patches around the eye, and neither bound lets a
// patch coordinate of a position within the world leave an int.
constexpr float kSmallestCell = 0.01f;
constexpr float kLargestCell = 100000.0f;
// Negative scales pass by their magnitude. NaN fails all three comparisons and is refused.
bool cellSizeAllowed(float scale) {
    const float size = std::fabs(scale);
    return size == 0.0f || (size >= kSmallestCell && size <= kLargestCell);
}

}  // namespace

// A box with no extent on any axis counts as empty wherever its centre is. Without this, joining
// an empty box at the origin to one around x = 1000 would stretch the result back to 0. A flat box
// with extent on one axis still counts.
Box unionOfBoxes(const Box& a, const Box& b) {
    auto empty = [](const Box& box) {
        return box.halfExtent.m[0] == 0.0f && box.halfExtent.m[1] == 0.0f && box.halfExtent.m[2] == 0.0f;
    };
    if (empty(b)) return a;
    if (empty(a)) return b;
    Box out = a;
    out.merge(b);
    return out;
}

// A false return leaves the description at its defaults. The scale check has to reset it once
// more, because the size is already stored by then.
bool readTerrainLgDescription(const char* bytes, size_t size, TerrainLgDescription& out) {
    out = TerrainLgDescription();
    TiXmlDocument document;
    // CP936 text: read byte by byte, never as UTF-8 sequences.
    if (bytes && size > 0) document.Parse(std::string(bytes, size).c_str(), nullptr, TIXML_ENCODING_LEGACY);
    TiXmlElement* terrain = document.FirstChildElement("terrain");
    if (!terrain) {
        kernel::logInfo("[TerrainLgRes::Load]terrain node not found \n");
        return false;
    }
    TiXmlElement* heightmap = terrain->FirstChildElement("heightmap");
    if (!heightmap) {
        kernel::logInfo("[TerrainLgRes::loadFromSource] no height map \n");
        return false;
    }
    int size32 = 0;
    if (heightmap->QueryIntAttribute("size", &size32) == TIXML_SUCCESS) out.size = size32;
    float scale[3] = {out.scaleX, out.scaleY, out.scaleZ};
    if (const char* text = heightmap->Attribute("scale")) {
        scanFloatList(text, scale, 3);
        if (!cellSizeAllowed(scale[0]) || !cellSizeAllowed(scale[2])) {
            kernel::logInfo("[TerrainLgRes::Load] heightmap scale %g, %g: cells across must measure %g to %g.\r\n",
                            double(scale[0]), double(scale[2]), double(kSmallestCell), double(kLargestCell));
            out = TerrainLgDescription();
            return false;
        }
        out.scaleX = scale[0];
        out.scaleY = scale[1];
        out.scaleZ = scale[2];
        // A patch is 32 cells wide: a scale of 2 gives 1 / 64, so position 130 comes to about 2.03
        // and lies in column 2.
        out.inversePatchWidth = 1.0f / (out.scaleX * 32.0f);
        // A zero or unreadable width pages nothing but patch (0, 0).
        if (!std::isfinite(out.inversePatchWidth)) out.inversePatchWidth = 0.0f;
    }
    if (TiXmlElement* basemap = terrain->FirstChildElement("basemap")) {
        if (const char* file = basemap->Attribute("file")) out.basemap = file;
    }
    TiXmlElement* all = terrain->FirstChildElement("allpatch");
    for (TiXmlElement* patch = all ? all->FirstChildElement("patch") : nullptr; patch;
         patch = patch->NextSiblingElement("patch")) {
        const char* aabb = patch->Attribute("aabb");
        if (!aabb) continue;  // not part of the terrain
        int key = 0;
        patch->QueryIntAttribute("key", &key);
        // Three floats for the centre, then three for the half extents, as apply reads them.
        std::array<float, 6> box{};
        scanFloatList(aabb, box.data(), 6);
        // The cast keeps the bits of a negative key, whose top coordinate has its high bit set: -1
        // becomes 0xFFFFFFFF.
        out.patches.emplace_back(static_cast<uint32_t>(key), box);
    }
    return true;
}

TerrainLgRes::TerrainLgRes() = default;

TerrainLgRes::~TerrainLgRes() {
    // Patches reach their terrain through the slots; the terrains outlive
    // their reference to this resource, the patches go with the table.
    table_.clear();
}

bool TerrainLgRes::read() {
    kernel::FileStream* stream = getStream();
    if (!stream || !isStreamReady() || !stream->GetBuffer()) {
        kernel::logInfo("[TerrainLgRes::Load] %s could not be read.\r\n", getPath());
        return false;
    }
    auto description = std::make_unique<TerrainLgDescription>();
    if (!readTerrainLgDescription(stream->GetBuffer(), stream->GetSize(), *description)) return false;
    // Stored only after a successful parse, so finish has nothing new to apply when the text was
    // bad.
    pending_ = std::move(description);
    return true;
}

void TerrainLgRes::apply(const TerrainLgDescription& description) {
    size_ = description.size;
    scaleX_ = description.scaleX;
    scaleY_ = description.scaleY;
    scaleZ_ = description.scaleZ;
    inversePatchWidth_ = description.inversePatchWidth;
    basemapFile_ = description.basemap;
    bumpGeneration();
    for (const auto& [key, box] : description.patches) {
        // An existing slot is left alone, with its box and any patch it holds, so of two entries
        // with one key the first gives the slot. The bound below grows by both boxes.
        auto [it, added] = table_.try_emplace(key);
        PatchSlot& slot = it->second;
        if (added) {
            slot.x = patchKeyX(key);
            slot.z = patchKeyZ(key);
            slot.box = box;
        }
        bound_ = unionOfBoxes(bound_, Box{vec3(box[0], box[1], box[2]), vec3(box[3], box[4], box[5])});
    }
}

void TerrainLgRes::loadBasemap() {
    if (basemapFile_.empty()) return;
    // "name.ext" -> "name512.ext": only the small copy is ever loaded.
    const size_t slash = basemapFile_.find_last_of("/\\");
    const size_t dot = basemapFile_.rfind('.');
    std::string small = basemapFile_;
    // The dot must come after the last separator: "land/base.tga" gives "land/base512.tga", while
    // "land.v2/base" has no extension and becomes "land.v2/base512".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        small.insert(dot, "512");
    else
        small += "512";
    // A missing small copy or render device does not fail the load, as finish ignores the outcome.
    if (!kernel::l3Kernel_Exists(small.c_str())) return;
    auto* device = dynamic_cast<glrender::IRenderDevice*>(kernel::l3Kernel_FindObject("$RenderDevice"));
    if (device) basemap_.reset(device->LoadTexture(small.c_str(), small.c_str(), kBasemapFlags, -1));
}

bool TerrainLgRes::finish() {
    // Moving the description out means it is applied once; another finish without a new read
    // returns false.
    std::unique_ptr<TerrainLgDescription> description = std::move(pending_);
    if (!description) {
        closeStream();
        return false;
    }
    apply(*description);
    loadBasemap();
    closeStream();
    return true;
}

// A load marked as failed counts as not loaded, which keeps loadTerrain from using an empty
// description.
bool TerrainLgRes::ensureLoaded() { return vxRes::ensureLoaded() && !isLoadFailed(); }

// The records copy the slot's patch and terrain, so code that changes either must raise one of the
// two counters, or the cull goes on with the old values. The returned list is the member itself: a
// rebuild clears it under whoever is still walking it.
std::vector<TerrainLgRes::LinkedPatch>& TerrainLgRes::linkedPatches() {
    if (slotsGeneration_ == generation_ && slotsVersion_ == linkedVersion_) return linkedPatches_;
    linkedPatches_.clear();
    forEachLinkedSlot([this](uint32_t key, PatchSlot& slot) {
        LinkedPatch& entry = linkedPatches_.emplace_back();
        entry.cull.patch = slot.patch.get();
        entry.slot = &slot;
        entry.slotTerrain = slot.terrain;
        entry.key = key;
    });
    slotsGeneration_ = generation_;
    slotsVersion_ = linkedVersion_;
    return linkedPatches_;
}

// Redirects patches that are already in memory, as when a terrain picks up an existing resource.
// The slots' own terrain pointers are set separately by loadTerrain.
void TerrainLgRes::bindTerrain(TerrainLg* terrain) {
    for (auto& [key, slot] : table_)
        if (slot.patch) slot.patch->setTerrain(terrain);
}

}  // namespace vexel::engine::landscape
