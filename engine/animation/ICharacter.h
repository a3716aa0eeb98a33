#pragma once
// ICharacter: the animation interface every animated scene node shares. A
// node class derives from its node base and from ICharacter.
//
// Requests by numeric id (a cycle loops and is blended in with a weight, an
// action plays once with fades) are queued and applied by the owner's
// per-frame update, when the owner can resolve the id to an animation of its
// model. The interface also re-plays a list of actions at random intervals
// and delivers action events (0 start, 1 progress, 2 near end, 3 finished or
// dropped) to registered callbacks, among them Lua functions.
//
// Main thread only.
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "kernel/util/MPID.h"
#include "library/luabind/luabind.h"
#include "library/pyxcore/skel/SkAnimationCallback.h"

struct lua_State;

namespace vexel::kernel {
class ClassScriptInterface;
}

namespace vexel::engine {

// A receiver of one kind of action event.
class ActionEventCallback {
public:
    virtual ~ActionEventCallback() = default;
    // True to stay registered.
    virtual bool Invoke(int32_t actionId, float time, float duration) = 0;

    int32_t kind = 0;
    // Negative: every action.
    int32_t actionId = -1;
};

// A Lua function registered by a script under a name. Lives in the
// process-wide pool; the registry maps its key to its pool handle.
class ActionEventCallbackLua : public ActionEventCallback {
public:
    // Calls the function with (id, time, duration). Anything but the boolean
    // true ends the registration: the registry entry goes and the pool slot
    // is freed (this object is destroyed before the call returns).
    bool Invoke(int32_t actionId, float time, float duration) override;

    // Room for the longest accepted name, ",IChar=" and a 64-bit address
    // in hex: a cut key would let two characters' callbacks share a key.
    static constexpr size_t kKeySize = 264;

    kernel::rvMPID handle;
    char key[kKeySize] = {};
    luabind::object function;
};

class ICharacter : public SkActionEventReceiver {
public:
    using ActionHandle = void*;

    ICharacter() = default;
    ICharacter(const ICharacter&) = delete;
    ICharacter& operator=(const ICharacter&) = delete;
    // Unregisters the Lua callbacks still registered on this character.
    ~ICharacter() override;

    // Queued operations; each answers true except where noted.
    virtual bool doCycle(int32_t id, float weight, float delay);
    virtual bool clearCycle(int32_t id, float delay);
    // The result of imClearAllCycle.
    virtual bool clearAllCycle(float delay);
    virtual bool doAction(int32_t id, float fadeIn, float fadeOut, bool lock);
    virtual bool removeAction(int32_t id);
    // The result of imRemoveAllAction.
    virtual bool removeAllAction();

    // The owner's part: resolve an id, apply requests at once. False from
    // imDoCycle/imDoAction means the request did not take effect.
    virtual ActionHandle findAction(int32_t id) = 0;
    virtual bool imDoCycle(ActionHandle handle, float weight, float delay) = 0;
    virtual bool imClearCycle(ActionHandle handle, float delay) = 0;
    virtual bool imClearAllCycle(float delay) = 0;
    virtual bool imDoAction(ActionHandle handle, float fadeIn, float fadeOut, bool lock) = 0;
    virtual bool imRemoveAction(ActionHandle handle) = 0;
    virtual bool imRemoveAllAction() = 0;

    // Once per frame from the owner: the random re-play, then the requests
    // queued before this call (requests queued meanwhile wait a frame).
    void update(float seconds);
    void fireActionEvent(int32_t kind, int32_t actionId, float time, float duration) override;
    // Switches the re-play off and drops every cycle and action.
    void stopAll();
    void playActionList();
    void playCycleList();

    // Callback sets, by kind 0..3; a callback is held at most once per set.
    // The character does not own plain callbacks.
    bool addActionEventCallback(ActionEventCallback* callback);
    void removeActionEventCallback(ActionEventCallback* callback);
    size_t callbackCount(int32_t kind) const;

    // Lua registration by name (the "VXICharacter" methods). A kind outside
    // 0..3 or a name longer than kMaxNameLength registers nothing.
    bool registActionEvent(uint32_t kind, int32_t actionId, const char* name, const luabind::object& function);
    void unregistActionEvent(const char* name);
    static constexpr size_t kMaxNameLength = 240;
    static_assert(kMaxNameLength + sizeof(",IChar=") - 1 + 2 * sizeof(uintptr_t) + 1 <= ActionEventCallbackLua::kKeySize,
                  "a callback key holds the longest name and the full address");

    // Attributes.
    const std::string& getActionText() const { return actionText_; }
    void setActionText(const std::string& text);
    const std::string& getCycleText() const { return cycleText_; }
    void setCycleText(const std::string& text);
    float getCycleRandomTime() const { return cycleRandomTime_; }
    void setCycleRandomTime(float value) { cycleRandomTime_ = value; }
    float getActionRandomTimeFrom() const { return actionRandomTimeFrom_; }
    void setActionRandomTimeFrom(float value) { actionRandomTimeFrom_ = value; }
    float getActionRandomTimeTo() const { return actionRandomTimeTo_; }
    void setActionRandomTimeTo(float value) { actionRandomTimeTo_ = value; }
    float getReplayTimer() const { return replayTimer_; }

    struct AnimationRequest {
        bool isCycle = false;
        int32_t id = 0;
        // Cycle: weight, delay. Action: fade-in, fade-out.
        float a = 0.0f;
        float b = 0.0f;
        bool lock = false;
    };
    const std::deque<AnimationRequest>& pendingRequests() const { return queue_; }

    // The ids of a list text: atoi at the start, then after each comma at
    // position 1 or later.
    static std::vector<int32_t> parseIdList(const std::string& text);

    // The five attributes, appended to a class's own table.
    static void addAttributes(kernel::ClassScriptInterface& table);
    // The same in two parts, for a class that lists its own attributes
    // between them: "action" and "cycle"; the three random times.
    static void addListAttributes(kernel::ClassScriptInterface& table);
    static void addRandomTimeAttributes(kernel::ClassScriptInterface& table);
    // "VXICharacter" and "AutorefObject2ICharacter"; once per state.
    static void registerLua(lua_State* L);

    // Pool slots in use by Lua callbacks, process-wide.
    static size_t liveLuaCallbacks();

private:
    struct Entry {
        ActionEventCallback* callback;
        uint64_t serial;
    };
    bool buildKey(const char* name, char (&key)[ActionEventCallbackLua::kKeySize]) const;
    bool insertInto(int32_t kind, ActionEventCallback* callback);
    void eraseFrom(int32_t kind, ActionEventCallback* callback);
    bool removeQueued(bool isCycle, int32_t id);
    void dropQueued(bool isCycle);

    float cycleRandomTime_ = 0.0f;
    float actionRandomTimeFrom_ = 0.0f;
    float actionRandomTimeTo_ = 0.0f;
    float replayTimer_ = 0.0f;
    std::string actionText_;
    std::string cycleText_;
    std::deque<AnimationRequest> queue_;
    std::vector<Entry> sets_[4];
    uint64_t nextSerial_ = 1;
};

}  // namespace vexel::engine
