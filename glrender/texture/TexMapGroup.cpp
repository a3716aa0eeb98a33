/*
 * Keeps up to eight layers, each a name, a map and a flag that says a lookup is still owed. Names
 * may come before their maps: Setlayer, GetLayer, checkLayers or WriteBinary asks the render
 * device for the map by name, and a miss leaves the flag set so that a later call tries again. The
 * binary form is eight layer records followed by the layer count; WriteBinary, seek and
 * ReadTexMapGroup must agree on that order. The count limits only checkLayers and
 * HasLightmapLayer, while the other methods work on all eight slots.
 */
#include "glrender/texture/TexMapGroup.h"

#include <cstring>

#include "glrender/texture/TextureRecord.h"
#include "kernel/runtime/Log.h"
#include "kernel/server/KernelApi.h"
#include "kernel/util/StreamBuffer.h"

namespace vexel::glrender {

namespace {

constexpr const char* kLightMapMarker = "$LM-";

// Null stays null, which keeps an unnamed layer apart from one named with an empty text. The
// length counts the end mark: "abc" takes 4 bytes.
std::unique_ptr<char[]> copyText(const char* text) {
    if (text == nullptr) return nullptr;
    const size_t length = std::strlen(text) + 1;
    std::unique_ptr<char[]> copy(new char[length]);
    std::memcpy(copy.get(), text, length);
    return copy;
}

}  // namespace

TexMapGroup::TexMapGroup(uint32_t count, const char* const* names) : layerCount(count <= kMaxLayers ? count : 0) {
    if (count > kMaxLayers) kernel::logInfo2("[TexMapGroup::TexMapGroup] Invalid layer index: %u.\n", count);
    // Runs over all eight entries whatever the count is, so names must have eight even for a group
    // of two layers.
    for (uint32_t i = 0; i < kMaxLayers && names != nullptr; ++i) {
        layerNames[i] = copyText(names[i]);
        needsLookup[i] = names[i] != nullptr ? 1 : 0;
    }
}

TexMapGroup::~TexMapGroup() {
    for (uint32_t i = 0; i < kMaxLayers; ++i) {
        ITexMap* map = layers[i].get();
        // Held only here and by the texture-map manager: nobody else will
        // draw with it, so the manager lets it go too.
        if (map != nullptr && map->getRefCount() == 2 && map->GetDevice() != nullptr) {
            // The group's own reference is still held during this call, so map stays valid until
            // the reset below.
            map->GetDevice()->FreeTexMap(map);
        }
        layers[i].reset();
        layerNames[i].reset();
    }
}

// The index is not checked here, so callers check it first. Without a device the map stays as it
// is and only the flag is set, for layers that have a name.
void TexMapGroup::lookup(uint32_t index) {
    IRenderDevice* device = FindRenderDevice();
    if (device == nullptr) {
        needsLookup[index] = layerNames[index] ? 1 : 0;
        return;
    }
    layers[index].reset(layerNames[index] ? device->LookupTexMap(layerNames[index].get()) : nullptr);
    needsLookup[index] = layers[index] ? 0 : 1;
}

void TexMapGroup::SetlayerCount(uint32_t count) {
    if (count > kMaxLayers) {
        kernel::logInfo2("[TexMapGroup::SetlayerCount] Invalid layer index: %u.\n", count);
        return;
    }
    // Layers past the new count keep their names and maps, and come back into use when the count
    // grows.
    layerCount = count;
}

void TexMapGroup::Setlayer(uint32_t index, const char* name) {
    if (index >= kMaxLayers) {
        kernel::logInfo2("[TexMapGroup::Setlayer] Invalid layer index: %u.\n", index);
        return;
    }
    const char* current = layerNames[index].get();
    // The pointer test also covers null for null. An equal name returns even if its map is still
    // missing; GetLayer and checkLayers do the retry.
    if (current == name || (current != nullptr && name != nullptr && std::strcmp(current, name) == 0)) return;
    layerNames[index] = copyText(name);
    if (name == nullptr) {
        layers[index].reset();
        needsLookup[index] = 0;
        return;
    }
    if (IRenderDevice* device = FindRenderDevice()) {
        layers[index].reset(device->LookupTexMap(name));
        needsLookup[index] = layers[index] ? 0 : 1;
    } else {
        needsLookup[index] = 1;
    }
}

void TexMapGroup::SetLayerMap(uint32_t index, ITexMap* map) {
    if (index >= kMaxLayers) {
        kernel::logInfo2("[TexMapGroup::SetLayerMap] Invalid layer index: %u.\n", index);
        return;
    }
    layers[index].reset(map);
    // A map given directly settles the layer. After a null one, checkLayers has nothing to look up
    // and returns false if the layer is in use.
    needsLookup[index] = 0;
    if (map == nullptr) {
        layerNames[index].reset();
    } else if (layerNames[index] && std::strcmp(layerNames[index].get(), map->GetName()) != 0) {
        layerNames[index] = copyText(map->GetName());
    }
}

ITexMap* TexMapGroup::GetLayer(uint32_t index) {
    if (index >= kMaxLayers) {
        kernel::logInfo2("[TexMapGroup::GetLayer] Invalid layer index: %u.\n", index);
        return nullptr;
    }
    if (!layers[index]) lookup(index);
    return layers[index].get();
}

bool TexMapGroup::checkLayers() {
    // Stops at the first layer that fails, so later ones are neither looked up nor realized in
    // that call. A count of zero gives true.
    for (uint32_t i = 0; i < layerCount; ++i) {
        if (needsLookup[i]) lookup(i);
        if (!layers[i]) return false;
        if (!layers[i]->Realize()) return false;
    }
    return true;
}

bool TexMapGroup::HasLightmapLayer() const {
    for (uint32_t i = 0; i < layerCount; ++i) {
        // Compares only the start of the name: "$LM-2" matches, "a$LM-2" does not. The map need
        // not be resolved.
        if (layerNames[i] && std::strncmp(layerNames[i].get(), kLightMapMarker, std::strlen(kLightMapMarker)) == 0) {
            return true;
        }
    }
    return false;
}

bool TexMapGroup::WriteBinary(kernel::l3File* stream) {
    if (stream == nullptr) return false;
    for (uint32_t i = 0; i < kMaxLayers; ++i) {
        RecordWriter out(stream);
        out.string(layerNames[i].get());
        // A last attempt to find the map, since only a resolved layer has its map stored;
        // otherwise the name alone goes out.
        if (needsLookup[i] && layerNames[i]) {
            if (IRenderDevice* device = FindRenderDevice()) {
                if (ITexMap* found = device->LookupTexMap(layerNames[i].get())) layers[i].reset(found);
            }
        }
        out.boolean(static_cast<bool>(layers[i]));
        if (!out.ok()) return false;
        if (layers[i] && !layers[i]->WriteBinary(stream)) return false;
    }
    RecordWriter out(stream);
    out.u32(layerCount);
    return out.ok();
}

bool TexMapGroup::seek(kernel::StreamBuffer* stream) {
    RecordReader in(stream);
    for (uint32_t i = 0; i < kMaxLayers && in.ok(); ++i) {
        bool hasMap = false;
        if (!in.skipString("layer name") || !in.boolean(hasMap, "map flag")) break;
        if (hasMap && !SkipTexMap(stream)) {
            kernel::logInfo2("[TexMapGroup::seek] Bad texture map group record (map).\n");
            return false;
        }
    }
    in.skip(4, "layer count");
    if (!in.ok()) {
        kernel::logInfo2("[TexMapGroup::seek] Bad texture map group record (%s).\n", in.failure());
        return false;
    }
    return true;
}

TexMapGroup* ReadTexMapGroup(kernel::StreamBuffer* stream, const char* baseDirectory, int32_t loadParameter) {
    auto* group = dynamic_cast<TexMapGroup*>(kernel::l3Kernel_CreateObject("TexMapGroup"));
    if (group == nullptr) {
        kernel::logInfo2("[TexMapGroup::ReadTexMapGroup] Couldn't create TexMapGroup.\n");
        return nullptr;
    }
    // Held while reading, so that a failure destroys the half-read group
    // (and with it the maps only it and the manager hold).
    group->retain();
    RecordReader in(stream);
    bool failed = false;
    for (uint32_t i = 0; i < TexMapGroup::kMaxLayers && !failed; ++i) {
        bool present = false;
        bool hasMap = false;
        if (!in.string(present, group->layerNames[i], "layer name") || !in.boolean(hasMap, "map flag")) break;
        if (hasMap) {
            ITexMap* map = ReadTexMap(stream, baseDirectory, loadParameter);
            if (map == nullptr) {
                failed = true;
                break;
            }
            group->layers[i].reset(map);
        }
        // A named layer without a stored map resolves later, once its map
        // exists.
        group->needsLookup[i] = group->layerNames[i] && !group->layers[i] ? 1 : 0;
    }
    uint32_t count = 0;
    if (!failed && in.u32(count, "layer count") && count > TexMapGroup::kMaxLayers) {
        // Asks for one byte more than is left, which must fail: a count of 9 thus takes the same
        // error path as a short record.
        in.skip(in.remaining() + 1, "layer count");
    }
    if (failed || !in.ok()) {
        kernel::logInfo2("[TexMapGroup::ReadTexMapGroup] Bad texture map group record (%s).\n",
                         failed ? "map" : in.failure());
        group->release();
        return nullptr;
    }
    group->layerCount = count;
    // Handed out as the factory hands out objects: without a reference.
    group->dropReference();
    return group;
}

}  // namespace vexel::glrender
