#include "engine/nodes/lod/LodLoader.h"

#include <tinyxml.h>

#include <cstdlib>

#include "engine/scene/files/SceneIO.h"
#include "kernel/server/KernelApi.h"
#include "vfs/FileStream.h"
#include "vfs/ResLoader.h"

namespace vexel::engine {

LodLoader::LodLoader() = default;
LodLoader::~LodLoader() = default;

bool LodLoader::parse(const char* text, size_t size, bool& showFar, std::vector<Entry>& entries) {
    showFar = false;
    entries.clear();
    if (!text) return false;
    TiXmlDocument document;
    if (!SceneIO::parseDocument(document, text, size, "LodLoader::read")) return false;
    if (document.Error()) return false;
    TiXmlElement* root = document.FirstChildElement("root");
    if (!root) return false;
    int value = 0;
    if (root->QueryIntAttribute("showfar", &value) != TIXML_NO_ATTRIBUTE) showFar = value != 0;
    float distance = 0.0f;
    for (TiXmlElement* node = root->FirstChildElement("node"); node; node = node->NextSiblingElement("node")) {
        // Numbers read like atof: a non-numeric limit is 0.
        if (const char* limit = node->Attribute("loddistance")) distance = static_cast<float>(std::atof(limit));
        Entry entry;
        entry.distance = distance;
        entry.element.reset(static_cast<TiXmlElement*>(node->Clone()));
        entries.push_back(std::move(entry));
    }
    return true;
}

bool LodLoader::read() {
    if (!l3Resource::read()) return false;
    kernel::FileStream* stream = getStream();
    if (!stream || !stream->GetBuffer()) return false;
    return parse(stream->GetBuffer(), stream->GetSize(), showFar_, entries_);
}

bool LodLoader::finish() {
    kernel::l3Object* device = kernel::l3Kernel_FindObject("$RenderDevice");
    // The scene loader builds nothing without a device to build for: the
    // entries then stay without nodes, and Nlod builds its levels from the
    // element copies with the device of its own cull.
    if (device) {
        const bool async = kernel::l3Kernel_IsAsyncLoading();
        std::vector<Entry> kept;
        for (Entry& entry : entries_) {
            entry.node.reset(SceneIO::getInstance().loadTree(device, entry.element.get(), getBaseDir(), nullptr));
            if (!entry.node) continue;
            if (!async) entry.node->load(device, nullptr);
            kept.push_back(std::move(entry));
        }
        entries_.swap(kept);
    }
    return l3Resource::finish();
}

bool LodLoader::ensureLoaded() {
    // A failed read counts as done for the loader; for its users it never
    // becomes ready.
    if (!vxRes::ensureLoaded() || isLoadFailed()) return false;
    kernel::l3Object* device = kernel::l3Kernel_FindObject("$RenderDevice");
    for (Entry& entry : entries_)
        if (entry.node && !entry.node->isLoaded()) entry.node->load(device, nullptr);
    return true;
}

}  // namespace vexel::engine
