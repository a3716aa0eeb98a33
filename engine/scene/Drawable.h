#pragma once
// Per-instance skin binding of a model and the action records of a
// character's action table.
//
// CoreDrawable is the shared model resource the model library loads; the
// scene core hosts the part of it a Drawable needs (its parts' skin names
// and the skins loaded for them), so that two instances of one model can
// wear different skins. Main thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/scene/Skin.h"
#include "kernel/Resource.h"

class TiXmlElement;

namespace vexel::engine {

class CoreDrawable : public kernel::l3Resource {
public:
    // Load priority of a part skin below the model's own, so the model's
    // geometry arrives first.
    static constexpr int32_t kSkinPriorityDrop = 16384;

    int32_t getPartCount() const { return static_cast<int32_t>(partSkinNames.size()); }
    // The skin of (part, alternative), loaded on first request relative to
    // the model's directory and kept; null out of range or without a name.
    Skin* getSkin(kernel::l3Object* context, int32_t part, int32_t alternative);
    // Grows the list to the part count (a longer list keeps its length) and
    // sets entry i to the skin of (i, 0), null beyond the part count.
    void bindSkins(kernel::l3Object* context, std::vector<utils::AutoRef<Skin>>& parts);

    // Per part, the names of its skin alternatives, first is the default.
    std::vector<std::vector<std::string>> partSkinNames;

private:
    std::vector<std::vector<utils::AutoRef<Skin>>> loadedSkins_;
};

class Drawable {
public:
    Drawable() = default;
    virtual ~Drawable();
    Drawable(const Drawable&) = delete;
    Drawable& operator=(const Drawable&) = delete;

    // Binds to the model and gives every part the model's default skin.
    void bindSkin(CoreDrawable* core, kernel::l3Object* context = nullptr);
    // False, with nothing changed, before binding or for an index outside
    // the part list.
    bool setPart(int32_t index, Skin* skin);

    CoreDrawable* getCore() const { return core_.get(); }
    const std::vector<utils::AutoRef<Skin>>& getParts() const { return parts_; }

private:
    utils::AutoRef<CoreDrawable> core_;
    std::vector<utils::AutoRef<Skin>> parts_;
};

struct Action {
    int32_t id = 0;
    std::string animation;
    float time = 0.0f;
    float ktime = 0.0f;

    // Reads an "action" element. Without "id" (or with one that is not a
    // number) logs and returns false, reading nothing else. A relative
    // "animation" is made full against the source directory when one is
    // given; a missing "ktime" takes the value of "time".
    bool load(const TiXmlElement* element, const char* sourceDirectory);
};

}  // namespace vexel::engine
