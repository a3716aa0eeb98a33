#pragma once
// TexMapGroup: the texture layers of one shader pass, up to eight texture
// maps each known by name and resolved to the map object once it exists
// (looked up through the render device "$RenderDevice"), so a group can
// name maps that load later. Skins write and read it in their binary form.
// Main thread only.
#include <cstdint>
#include <memory>

#include "glrender/texture/ITexMap.h"
#include "kernel/objects/Object.h"

namespace vexel::kernel {
class l3File;
struct StreamBuffer;
}  // namespace vexel::kernel

namespace vexel::glrender {

class TexMapGroup : public kernel::l3Object {
public:
    static constexpr uint32_t kMaxLayers = 8;

    TexMapGroup() = default;
    // names: kMaxLayers entries (null entries allowed); each given name is
    // copied and marked for lookup.
    TexMapGroup(uint32_t count, const char* const* names);
    // A map held only by this group and the texture-map manager is freed
    // from the manager through its device first.
    ~TexMapGroup() override;

    // Above 8 only logs.
    void SetlayerCount(uint32_t count);
    uint32_t GetLayerCount() const { return layerCount; }
    // Index above 7 only logs. An equal name changes nothing; otherwise the
    // map is looked up at once when the device exists.
    void Setlayer(uint32_t index, const char* name);
    // Sets the map and (when the layer had another name) its name.
    void SetLayerMap(uint32_t index, ITexMap* map);
    // The layer's map, looked up first when missing; no reference added.
    ITexMap* GetLayer(uint32_t index);
    const char* GetLayerName(uint32_t index) const {
        return index < kMaxLayers ? layerNames[index].get() : nullptr;
    }
    bool NeedsLookup(uint32_t index) const { return index < kMaxLayers && needsLookup[index] != 0; }
    // Every layer in use has a realized map.
    bool checkLayers();
    // A layer in use whose name begins with "$LM-".
    bool HasLightmapLayer() const;

    bool WriteBinary(kernel::l3File* stream);
    // Skips one group's binary form; false for a short or malformed one.
    static bool seek(kernel::StreamBuffer* stream);

    static const char* scriptClassName() { return "TexMapGroup"; }

private:
    friend TexMapGroup* ReadTexMapGroup(kernel::StreamBuffer*, const char*, int32_t);

    // Resolves the layer's name through the render device when it exists.
    void lookup(uint32_t index);

    std::unique_ptr<char[]> layerNames[kMaxLayers];
    utils::AutoRef<ITexMap> layers[kMaxLayers];
    uint8_t needsLookup[kMaxLayers] = {};
    uint32_t layerCount = 0;
};

// A group from its binary form, created through the object factory. A named
// layer without a stored map is left to be looked up. Null with a log line
// for a short or malformed record (the half-read group is destroyed).
TexMapGroup* ReadTexMapGroup(kernel::StreamBuffer* stream, const char* baseDirectory, int32_t loadParameter);

}  // namespace vexel::glrender
