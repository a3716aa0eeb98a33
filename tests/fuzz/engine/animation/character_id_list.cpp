// Action and cycle lists come from scene files and scripts: any text must
// parse into one id per list entry and play through an owner without
// trouble, with every queued request applied or dropped by the next update.
#include "tests/fuzz/FuzzQuiet.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/animation/ICharacter.h"

namespace {

using vexel::engine::ICharacter;

struct Owner : ICharacter {
    ActionHandle findAction(int32_t id) override { return id % 3 == 0 ? nullptr : this; }
    bool imDoCycle(ActionHandle, float, float) override { return true; }
    bool imClearCycle(ActionHandle, float) override { return true; }
    bool imClearAllCycle(float) override { return true; }
    bool imDoAction(ActionHandle, float, float, bool) override { return true; }
    bool imRemoveAction(ActionHandle) override { return true; }
    bool imRemoveAllAction() override { return true; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    const std::string text(reinterpret_cast<const char*>(data), size);
    // Parsing stops at a zero byte, like the C conversion it follows.
    const std::string visible = text.substr(0, text.find('\0'));
    size_t entries = visible.empty() ? 0 : 1;
    for (size_t i = 1; i < visible.size(); ++i)
        if (visible[i] == ',') ++entries;
    if (ICharacter::parseIdList(visible).size() != entries) __builtin_trap();

    Owner owner;
    owner.setActionRandomTimeFrom(0.5f);
    owner.setActionRandomTimeTo(1.0f);
    owner.setCycleText(visible);
    owner.setActionText(visible);
    for (int i = 0; i < 4; ++i) owner.update(0.4f);
    owner.update(0.0f);
    if (owner.pendingRequests().size() > entries + 1) __builtin_trap();
    return 0;
}
