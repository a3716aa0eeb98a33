#pragma once
// Per-instance skin binding of a model and the action records of a
// character's action table.
//
// A Drawable binds a node to one shared CoreDrawable and keeps the node's
// own skin per group, so that two instances of one model can wear
// different skins. Main thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/scene/models/CoreDrawable.h"
#include "engine/scene/skins/Skin.h"
#include "kernel/server/Resource.h"

class TiXmlElement;

namespace vexel::engine {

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
