#pragma once
// ScriptEventMgr: named script handlers for the client's event streams
// (custom events, received network messages, key presses and releases, GUI
// events of a named widget), frame-time timers and wall-clock alarms.
//
// Handlers are unique by name within one table and run in byte order of
// their names. Registering a non-function (or a null native callback)
// queues the removal of that name, applied after the next dispatch of any
// table. Removals requested while a walk runs (removeTimer, removeAlarm,
// clearAll) are queued the same way, so no entry disappears under a walk;
// they are applied when the outermost dispatch ends.
//
// Every Lua handler runs inside the guarded Lua call (LuaManager.h); an
// error, or a result that is not a boolean where one is needed, is logged
// with the handler's name and the walk goes on. Main thread only.
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "kernel/util/MPID.h"
#include "library/luabind/luabind.h"
#include "platform/Clock.h"

namespace vexel::kernel {

// A custom event: a type and a 64-bit payload, also seen as two signed
// words (Data1 the low one) or as an rvMPID.
struct CustomEvent {
    uint32_t Type = 0;
    int64_t Data = 0;

    int32_t Data1() const { return static_cast<int32_t>(static_cast<uint64_t>(Data) & 0xFFFFFFFFu); }
    int32_t Data2() const { return static_cast<int32_t>(static_cast<uint64_t>(Data) >> 32); }
    rvMPID GetDataAsMPID() const {
        rvMPID id;
        id.Key = static_cast<uint32_t>(static_cast<uint64_t>(Data));
        id.Index = static_cast<uint32_t>(static_cast<uint64_t>(Data) >> 32);
        return id;
    }
};

// The GUI event record handed to GUI handlers.
struct GUIEvent {
    uint32_t Type = 0;
    int32_t Data1 = 0;
    int32_t Data2 = 0;
};

// Installed by the GUI layer: calls a Lua handler with a GUI event; false
// when the handler is no function, else true when the function answered 2.
using GuiCallAdapter = bool (*)(const luabind::object& function, const GUIEvent& event);

// Native callbacks, by table.
using CustomEventCallback = void (*)(const CustomEvent& event);
using NMsgCallback = bool (*)(const uint8_t* message, uint32_t length);  // true = handled
using KeyCallback = void (*)(uint32_t key);
using GUIEventCallback = int32_t (*)(const GUIEvent& event);  // 2 = handled
using TimerCallback = bool (*)();                              // true = remove the timer
using AlarmCallback = void (*)();

// When an alarm fires. Values are those of the C library's broken-down time:
// month from 0, years since 1900, weekday from Sunday = 0.
struct AlarmSpec {
    bool hasYear = false;
    bool hasMonth = false;
    bool hasDay = false;
    bool hasHour = false;
    bool hasWeekday = false;
    int32_t second = 0;
    int32_t minute = 0;
    int32_t hour = 0;
    int32_t day = 0;
    int32_t month = 0;
    int32_t year = 0;
    int32_t weekday = 0;

    // Items separated by ';', each a letter (D, H, M, N, W, Y in either
    // case) and a decimal number; unknown letters and trailing garbage are
    // ignored, a missing number is 0, a later item overrides an earlier one.
    static AlarmSpec parse(const char* text);
    // True when the clock stepping from `prev` to `now` passes the spec's
    // minute (within the hour, wrapping once) and every flagged field of
    // `now` equals the spec.
    bool matches(const platform::CalendarTime& prev, const platform::CalendarTime& now) const;
};

class ScriptEventMgr {
public:
    template <class Callback>
    struct Handler {
        luabind::object function;  // nil for native handlers
        std::string name;
        Callback native = nullptr;  // called instead of the function when set
    };
    struct Timer : Handler<TimerCallback> {
        float interval = 0;  // seconds
        float elapsed = 0;   // seconds
    };
    struct Alarm : Handler<AlarmCallback> {
        AlarmSpec spec;
    };

    enum RemovalKind : int32_t {
        kRemoveCustom = 0,
        kRemoveNMsg = 1,
        kRemoveKeyDown = 2,
        kRemoveKeyUp = 3,
        kRemoveGUI = 4,
        kRemoveTimer = 5,
        kRemoveAlarm = 6,
    };
    struct RemovalRequest {
        int32_t kind = 0;
        std::string name;
        uint32_t key = 0;
        std::string widget;
    };

    // The process's manager, created on first use. Tests may make their own.
    static ScriptEventMgr& getInstance();
    ScriptEventMgr() = default;
    ScriptEventMgr(const ScriptEventMgr&) = delete;
    ScriptEventMgr& operator=(const ScriptEventMgr&) = delete;

    // Lua forms: a function stores (replacing the same name), anything else
    // queues the removal of the name.
    void regCustomEventHandler(uint32_t type, const char* name, const luabind::object& function);
    void regNMsgHandler(uint32_t messageId, const char* name, const luabind::object& function);
    void regKeyDownHandler(const char* name, const luabind::object& function);
    void regKeyUpHandler(const char* name, const luabind::object& function);
    void regGUIEventHandler(const char* widget, const char* name, const luabind::object& function);
    void addTimer(const char* name, float interval, const luabind::object& function);
    void addAlarm(const char* name, const char* spec, const luabind::object& function);
    // Native forms: a null callback queues the removal.
    void regCustomEventHandler(uint32_t type, const char* name, CustomEventCallback callback);
    void regNMsgHandler(uint32_t messageId, const char* name, NMsgCallback callback);
    void regKeyDownHandler(const char* name, KeyCallback callback);
    void regKeyUpHandler(const char* name, KeyCallback callback);
    void regGUIEventHandler(const char* widget, const char* name, GUIEventCallback callback);
    void addTimer(const char* name, float interval, TimerCallback callback);
    void addAlarm(const char* name, const char* spec, AlarmCallback callback);

    // Erase at once (queued while a walk runs); an unknown name does nothing.
    void removeTimer(const char* name);
    void removeAlarm(const char* name);

    void postCustomEvent(uint32_t type, int32_t data1, int32_t data2);
    void postCustomEvent(const CustomEvent& event);

    // Offers a received message (its first two bytes are the id). Lua
    // handlers see a read-only view of the bytes, cut loose when they
    // return. True when the scripts handled it.
    bool onNMsg(const uint8_t* message, uint32_t length);
    bool onKeyDown(uint32_t key);
    bool onKeyUp(uint32_t key);
    bool fireGUIEvent(const char* widget, const GUIEvent& event);
    // Once per frame, in this order, with the frame's duration in seconds.
    bool updateTimers(float frameSeconds);
    void updateAlarms(float frameSeconds);
    void dispatchCustomEvents();

    // Empties the event queue and every table (pending removals and the GUI
    // adapter stay). Inside a walk it takes effect when the walk ends.
    void clearAll();

    void setGuiCallAdapter(GuiCallAdapter adapter) { guiAdapter_ = adapter; }
    GuiCallAdapter guiCallAdapter() const { return guiAdapter_; }

    // Inspection, for tests and tools.
    size_t pendingRemovalCount() const { return removals_.size(); }
    size_t queuedEventCount() const { return events_.size(); }
    const std::map<std::string, Timer>& timers() const { return timers_; }
    const std::map<std::string, Alarm>& alarms() const { return alarms_; }

    // Binds the Lua functions and class "CustomEvent" in the state.
    static void registerLua(lua_State* L);

private:
    template <class Callback>
    using Table = std::map<std::string, Handler<Callback>>;

    // Counts nested dispatches; removals wait until the outermost ends.
    struct WalkScope {
        explicit WalkScope(ScriptEventMgr& m) : mgr(m) { ++mgr.walkDepth_; }
        ~WalkScope() { --mgr.walkDepth_; }
        ScriptEventMgr& mgr;
    };

    void queueRemoval(int32_t kind, const char* name, uint32_t key = 0, const char* widget = nullptr);
    void applyRemovals();
    void clearTables();

    std::vector<RemovalRequest> removals_;
    std::deque<CustomEvent> events_;
    std::map<uint32_t, Table<CustomEventCallback>> customHandlers_;
    std::map<uint32_t, Table<NMsgCallback>> nmsgHandlers_;
    Table<KeyCallback> keyDownHandlers_;
    Table<KeyCallback> keyUpHandlers_;
    std::map<std::string, Table<GUIEventCallback>> guiHandlers_;
    GuiCallAdapter guiAdapter_ = nullptr;
    std::map<std::string, Timer> timers_;
    std::map<std::string, Alarm> alarms_;
    bool alarmClockStarted_ = false;
    platform::CalendarTime previousCheck_;
    float alarmAccumulator_ = 0;
    int32_t walkDepth_ = 0;
    bool clearPending_ = false;
};

}  // namespace vexel::kernel
