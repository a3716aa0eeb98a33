/*
 * Ties a drawable's list of skin parts to a core, and reads one action's id, animation path and
 * times from an XML element.
 */
#include "engine/scene/models/Drawable.h"

#include <tinyxml.h>

#include "kernel/runtime/Log.h"
#include "vfs/KernelFiles.h"

namespace vexel::engine {

Drawable::~Drawable() {
    parts_.clear();
    core_ = nullptr;
}

void Drawable::bindSkin(CoreDrawable* core, kernel::l3Object* context) {
    core_ = core;
    if (core) {
        core->bindSkins(context, parts_);
        return;
    }
    // Without a core the slots are emptied but the list keeps its length; setPart then refuses
    // every index until a core is bound.
    for (auto& part : parts_) part = nullptr;
}

bool Drawable::setPart(int32_t index, Skin* skin) {
    if (!core_ || index < 0 || index >= static_cast<int32_t>(parts_.size())) return false;
    parts_[static_cast<size_t>(index)] = skin;
    return true;
}

bool Action::load(const TiXmlElement* element, const char* sourceDirectory) {
    int value = 0;
    // The id is read before any member is written, so a failed load leaves the action as it was.
    if (element == nullptr || element->QueryIntAttribute("id", &value) != TIXML_SUCCESS) {
        kernel::logError("[Action::load]attribute id not found.\n");
        return false;
    }
    id = value;
    if (const char* name = element->Attribute("animation")) {
        if (sourceDirectory != nullptr) {
            char full[260] = {};
            // A path that does not fit is kept as written rather than cut.
            animation = kernel::l3Kernel_MakeFullPath(name, sourceDirectory, full, sizeof full) > 0 ? full : name;
        } else {
            animation = name;
        }
    }
    // One variable for both reads: a missing "ktime" keeps the time.
    double seconds = 0.0;
    element->QueryDoubleAttribute("time", &seconds);
    time = static_cast<float>(seconds);
    // With time="1.5" and no ktime, both fields become 1.5; with neither attribute, both become 0.
    element->QueryDoubleAttribute("ktime", &seconds);
    ktime = static_cast<float>(seconds);
    return true;
}

}  // namespace vexel::engine
