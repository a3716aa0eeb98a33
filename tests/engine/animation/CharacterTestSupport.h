/*
 * Turns animation requests into text lines that a test can compare. An action id travels as a fake
 * handle, which the immediate operations convert back to the id before they log it. The operations
 * share one scripted answer, so a test sets it before driving the character through tick. Events
 * take the other direction: each is stored, offered to the test's hook and then passed to the
 * interface's own handling.
 */
#pragma once
// A recording owner of the animation interface: findAction resolves the ids
// it is told about, the immediate operations record their calls and answer
// what the test scripted; every event heard is recorded too.
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/animation/ICharacter.h"
#include "engine/scene/graph/Group.h"
#include "kernel/objects/ScriptInterface.h"

namespace ferro::test {

using vexel::engine::ICharacter;

class RecordingCharacter : public vexel::engine::Group, public ICharacter {
public:
    struct Event {
        int32_t kind;
        int32_t id;
        float time;
        float duration;
        bool operator==(const Event&) const = default;
    };

    // The offset keeps id 0 from becoming a null handle, which findAction uses for an unknown id.
    // Id 5 becomes 0x1005, and idOf takes the 0x1000 off again to give 5.
    static void* handleOf(int32_t id) { return reinterpret_cast<void*>(static_cast<uintptr_t>(id) + 0x1000); }
    static int32_t idOf(void* handle) { return static_cast<int32_t>(reinterpret_cast<uintptr_t>(handle) - 0x1000); }

    void tick(float seconds) { ICharacter::update(seconds); }

    ActionHandle findAction(int32_t id) override {
        calls.push_back("find " + std::to_string(id));
        return known.count(id) ? handleOf(id) : nullptr;
    }
    bool imDoCycle(ActionHandle h, float weight, float delay) override {
        calls.push_back("imDoCycle " + std::to_string(idOf(h)) + " " + num(weight) + " " + num(delay));
        return result;
    }
    bool imClearCycle(ActionHandle h, float delay) override {
        calls.push_back("imClearCycle " + std::to_string(idOf(h)) + " " + num(delay));
        return result;
    }
    bool imClearAllCycle(float delay) override {
        calls.push_back("imClearAllCycle " + num(delay));
        return result;
    }
    bool imDoAction(ActionHandle h, float fadeIn, float fadeOut, bool lock) override {
        calls.push_back("imDoAction " + std::to_string(idOf(h)) + " " + num(fadeIn) + " " + num(fadeOut) +
                        (lock ? " lock" : ""));
        return result;
    }
    bool imRemoveAction(ActionHandle h) override {
        calls.push_back("imRemoveAction " + std::to_string(idOf(h)));
        return result;
    }
    bool imRemoveAllAction() override {
        calls.push_back("imRemoveAllAction");
        return result;
    }
    // The event is stored before the hook runs, so a hook that looks at the list already finds it
    // there.
    void fireActionEvent(int32_t kind, int32_t id, float time, float duration) override {
        events.push_back({kind, id, time, duration});
        if (onEvent) onEvent(kind, id);
        ICharacter::fireActionEvent(kind, id, time, duration);
    }

    // The %g format drops trailing zeros, so 1.0f is logged as "1" and 0.25f as "0.25"; expected
    // lines must be written that way.
    static std::string num(float v) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", v);
        return text;
    }

    // While this is empty, findAction answers null for every id, though the lookup is still
    // logged.
    std::set<int32_t> known;
    bool result = true;
    std::vector<std::string> calls;
    std::vector<Event> events;
    std::function<void(int32_t, int32_t)> onEvent;

    class ScriptInterface : public vexel::kernel::ClassScriptInterface {
    public:
        static ScriptInterface* instance() {
            static ScriptInterface table;
            return &table;
        }

    private:
        ScriptInterface() : ClassScriptInterface(Group::Group_ScriptInterface::instance()) {
            ICharacter::addAttributes(*this);
        }
    };
};

}  // namespace ferro::test
