/*
 * Keeps named handlers, native callbacks or Lua functions, in one table per kind of event and runs
 * them for network messages, keys, GUI events, posted custom events, timers and alarms. A dispatch
 * holds a WalkScope while it goes through a table and calls a copy of the entry, so a handler may
 * register or remove handlers while it runs. Removals asked for during a walk are queued, and
 * applyRemovals carries them out once no walk is left. Registering something that is not a
 * function, or a null callback, is a removal request too. Custom events wait in events_ until
 * dispatchCustomEvents.
 */
#include "kernel/bindings/ScriptEventMgr.h"

#include <cctype>
#include <climits>
#include <string>

#include "kernel/bindings/LuaBuffer.h"
#include "kernel/luahost/LuaManager.h"

namespace vexel::kernel {

namespace {

// Nil or any other value that is not a function sends the registration calls down their removal
// path.
bool isFunction(const luabind::object& value) { return luabind::type(value) == LUA_TFUNCTION; }

// The tables are keyed by std::string, which must not be built from a null pointer; a null name
// therefore shares the entry of the empty name.
const char* orEmpty(const char* text) { return text != nullptr ? text : ""; }

// Decimal text to integer the way the C library's atoi reads it (leading
// blanks, a sign, digits until the first other byte, none gives 0), except
// that values beyond 32 bits stop growing instead of being undefined.
int32_t readDecimal(const char* text, const char* end) {
    while (text < end && std::isspace(static_cast<unsigned char>(*text))) ++text;
    bool negative = false;
    // One sign at most is taken. A second one is no digit, so "--5" reads as 0.
    if (text < end && (*text == '+' || *text == '-')) negative = *text++ == '-';
    int64_t value = 0;
    while (text < end && *text >= '0' && *text <= '9') {
        // Growth stops at the first value above INT32_MAX, which is at most 2147483647 * 10 + 9
        // and fits 64 bits with room to spare. "99999999999" stops at 9999999999 and is then cut
        // to 2147483647. The remaining digits are still skipped.
        if (value <= INT32_MAX) value = value * 10 + (*text - '0');
        ++text;
    }
    if (negative) value = -value;
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// Lua sees a copy of the event: a script that keeps the object must not read
// a queue entry that is gone.
void callCustomHandler(const ScriptEventMgr::Handler<CustomEventCallback>& handler, const CustomEvent& event) {
    // A native callback takes precedence; the function object of such an entry is empty and must
    // not be called.
    if (handler.native != nullptr) {
        handler.native(event);
        return;
    }
    luabind::object function = handler.function;
    guardedLuaCall(handler.name.c_str(), [&](lua_State*) { luabind::call_function<void>(function, event); });
}

void callKeyHandler(const ScriptEventMgr::Handler<KeyCallback>& handler, uint32_t key) {
    if (handler.native != nullptr) {
        handler.native(key);
        return;
    }
    luabind::object function = handler.function;
    guardedLuaCall(handler.name.c_str(), [&](lua_State*) { luabind::call_function<void>(function, key); });
}

}  // namespace

// --- alarm patterns -----------------------------------------------------------------

AlarmSpec AlarmSpec::parse(const char* text) {
    // Splits the text at semicolons; an item is one letter in either case followed by a number.
    // "H12;N30" sets hour 12 and minute 30 and leaves day, weekday, month and year unrestricted.
    // When a letter repeats, the last item wins, and unknown letters are ignored. Null text gives
    // the default pattern.
    AlarmSpec spec;
    if (text == nullptr) return spec;
    const char* item = text;
    while (true) {
        const char* end = item;
        while (*end != '\0' && *end != ';') ++end;
        // Empty items, as in "H12;;N30" or after a final semicolon, have no letter to read and are
        // skipped. A letter without digits, such as "H", counts as 0.
        if (end > item) {
            const int32_t value = readDecimal(item + 1, end);
            switch (std::toupper(static_cast<unsigned char>(*item))) {
                case 'D':
                    spec.day = value;
                    spec.hasDay = true;
                    break;
                case 'H':
                    spec.hour = value;
                    spec.hasHour = true;
                    break;
                case 'M':
                    spec.month = value;
                    spec.hasMonth = true;
                    break;
                case 'N':
                    // The minute has no flag because matches compares it in every case; without an
                    // N item its default value applies.
                    spec.minute = value;
                    break;
                case 'W':
                    spec.weekday = value;
                    spec.hasWeekday = true;
                    break;
                case 'Y':
                    spec.year = value;
                    spec.hasYear = true;
                    break;
                default:
                    break;
            }
        }
        if (*end == '\0') break;
        item = end + 1;
    }
    return spec;
}

// Tells whether the pattern's minute and second fall after prev and no later than now, then tests
// the fields that were given against now. With the pattern at 30:00, prev at 29:58 and now at
// 30:01, the positions are p = 7482, t = 7680 and n = 7681, so it matches.
bool AlarmSpec::matches(const platform::CalendarTime& prev, const platform::CalendarTime& now) const {
    // Positions within the hour: minute * 256 + second. 64-bit, since a
    // parsed minute may be any 32-bit number.
    const int64_t p = int64_t{prev.minute} * 256 + prev.second;
    int64_t n = int64_t{now.minute} * 256 + now.second;
    int64_t t = int64_t{minute} * 256 + second;
    // The minute went back, so a new hour has begun: now moves up by 0x10000, and so does a target
    // before prev. From 59:59 to 00:01, p is 15163 and n becomes 65537; a target of 00:00 becomes
    // 65536 and lies between them.
    if (n < p) {
        n += 0x10000;
        if (t < p) t += 0x10000;
    }
    // Open at prev and closed at now, so back-to-back checks neither match the same second twice
    // nor drop the one on their border.
    if (!(p < t && t <= n)) return false;
    if (hasHour && now.hour != hour) return false;
    if (hasDay && now.day != day) return false;
    if (hasWeekday && now.weekday != weekday) return false;
    // The pattern counts months from 0 and years from 1900, unlike CalendarTime: M0 matches month
    // 1, and Y124 matches year 2024.
    if (hasMonth && now.month - 1 != month) return false;
    if (hasYear && now.year - 1900 != year) return false;
    return true;
}

// --- registration ------------------------------------------------------------------

ScriptEventMgr& ScriptEventMgr::getInstance() {
    static ScriptEventMgr manager;
    return manager;
}

// Stores copies of the strings, since the caller's text may be gone by the time applyRemovals
// reads the request. The key matters for custom events and network messages, the widget for GUI
// handlers; the other kinds ignore both.
void ScriptEventMgr::queueRemoval(int32_t kind, const char* name, uint32_t key, const char* widget) {
    RemovalRequest request;
    request.kind = kind;
    request.name = orEmpty(name);
    request.key = key;
    request.widget = orEmpty(widget);
    removals_.push_back(std::move(request));
}

void ScriptEventMgr::regCustomEventHandler(uint32_t type, const char* name, const luabind::object& function) {
    // The removal is queued even when no walk is running, and takes effect by type and name at the
    // next applyRemovals outside a walk.
    if (!isFunction(function)) return queueRemoval(kRemoveCustom, name, type);
    // A handler is identified by type and name together: the same name under the same type
    // replaces the earlier entry, whether that was native or Lua, while the same name under
    // another type is separate.
    customHandlers_[type][orEmpty(name)] = Handler<CustomEventCallback>{function, orEmpty(name), nullptr};
}

void ScriptEventMgr::regNMsgHandler(uint32_t messageId, const char* name, const luabind::object& function) {
    if (!isFunction(function)) return queueRemoval(kRemoveNMsg, name, messageId);
    nmsgHandlers_[messageId][orEmpty(name)] = Handler<NMsgCallback>{function, orEmpty(name), nullptr};
}

void ScriptEventMgr::regKeyDownHandler(const char* name, const luabind::object& function) {
    if (!isFunction(function)) return queueRemoval(kRemoveKeyDown, name);
    keyDownHandlers_[orEmpty(name)] = Handler<KeyCallback>{function, orEmpty(name), nullptr};
}

void ScriptEventMgr::regKeyUpHandler(const char* name, const luabind::object& function) {
    if (!isFunction(function)) return queueRemoval(kRemoveKeyUp, name);
    keyUpHandlers_[orEmpty(name)] = Handler<KeyCallback>{function, orEmpty(name), nullptr};
}

void ScriptEventMgr::regGUIEventHandler(const char* widget, const char* name, const luabind::object& function) {
    if (!isFunction(function)) return queueRemoval(kRemoveGUI, name, 0, widget);
    // The key is the widget name first, then the handler name, so one widget can have several
    // handlers.
    guiHandlers_[orEmpty(widget)][orEmpty(name)] = Handler<GUIEventCallback>{function, orEmpty(name), nullptr};
}

void ScriptEventMgr::addTimer(const char* name, float interval, const luabind::object& function) {
    if (!isFunction(function)) return queueRemoval(kRemoveTimer, name);
    Timer timer;
    timer.function = function;
    timer.name = orEmpty(name);
    timer.interval = interval;
    // std::move is just a cast here, so timer.name is still intact when it is read as the key; the
    // fields move afterwards, in the assignment. Adding a timer under an existing name overwrites
    // its elapsed time along with the rest.
    timers_[timer.name] = std::move(timer);
}

void ScriptEventMgr::addAlarm(const char* name, const char* spec, const luabind::object& function) {
    if (!isFunction(function)) return queueRemoval(kRemoveAlarm, name);
    Alarm alarm;
    alarm.function = function;
    alarm.name = orEmpty(name);
    // The pattern is parsed once at registration, so the caller's text need not outlive this call.
    alarm.spec = AlarmSpec::parse(spec);
    alarms_[alarm.name] = std::move(alarm);
}

// The native overloads fill the same tables as the Lua ones, with an empty function object beside
// the callback. Native and Lua handlers therefore share names and replace each other.
void ScriptEventMgr::regCustomEventHandler(uint32_t type, const char* name, CustomEventCallback callback) {
    if (callback == nullptr) return queueRemoval(kRemoveCustom, name, type);
    customHandlers_[type][orEmpty(name)] = Handler<CustomEventCallback>{luabind::object(), orEmpty(name), callback};
}

void ScriptEventMgr::regNMsgHandler(uint32_t messageId, const char* name, NMsgCallback callback) {
    if (callback == nullptr) return queueRemoval(kRemoveNMsg, name, messageId);
    nmsgHandlers_[messageId][orEmpty(name)] = Handler<NMsgCallback>{luabind::object(), orEmpty(name), callback};
}

void ScriptEventMgr::regKeyDownHandler(const char* name, KeyCallback callback) {
    if (callback == nullptr) return queueRemoval(kRemoveKeyDown, name);
    keyDownHandlers_[orEmpty(name)] = Handler<KeyCallback>{luabind::object(), orEmpty(name), callback};
}

void ScriptEventMgr::regKeyUpHandler(const char* name, KeyCallback callback) {
    if (callback == nullptr) return queueRemoval(kRemoveKeyUp, name);
    keyUpHandlers_[orEmpty(name)] = Handler<KeyCallback>{luabind::object(), orEmpty(name), callback};
}

void ScriptEventMgr::regGUIEventHandler(const char* widget, const char* name, GUIEventCallback callback) {
    if (callback == nullptr) return queueRemoval(kRemoveGUI, name, 0, widget);
    guiHandlers_[orEmpty(widget)][orEmpty(name)] =
        Handler<GUIEventCallback>{luabind::object(), orEmpty(name), callback};
}

void ScriptEventMgr::addTimer(const char* name, float interval, TimerCallback callback) {
    if (callback == nullptr) return queueRemoval(kRemoveTimer, name);
    Timer timer;
    timer.name = orEmpty(name);
    timer.native = callback;
    timer.interval = interval;
    timers_[timer.name] = std::move(timer);
}

void ScriptEventMgr::addAlarm(const char* name, const char* spec, AlarmCallback callback) {
    if (callback == nullptr) return queueRemoval(kRemoveAlarm, name);
    Alarm alarm;
    alarm.name = orEmpty(name);
    alarm.native = callback;
    alarm.spec = AlarmSpec::parse(spec);
    alarms_[alarm.name] = std::move(alarm);
}

void ScriptEventMgr::removeTimer(const char* name) {
    // Erasing during a walk could remove the very entry the walk stands on. Outside a walk the
    // timer goes at once.
    if (walkDepth_ > 0) return queueRemoval(kRemoveTimer, name);
    timers_.erase(orEmpty(name));
}

void ScriptEventMgr::removeAlarm(const char* name) {
    if (walkDepth_ > 0) return queueRemoval(kRemoveAlarm, name);
    alarms_.erase(orEmpty(name));
}

void ScriptEventMgr::postCustomEvent(uint32_t type, int32_t data1, int32_t data2) {
    CustomEvent event;
    event.Type = type;
    // data2 fills the high half and data1 the low half: data1 = -1 and data2 = 1 give
    // 0x00000001FFFFFFFF. Without the cast to uint32_t, the sign bits of a negative data1 would
    // overwrite data2.
    event.Data = static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(data2)) << 32 |
                                      static_cast<uint32_t>(data1));
    events_.push_back(event);
}

void ScriptEventMgr::postCustomEvent(const CustomEvent& event) { events_.push_back(event); }

void ScriptEventMgr::clearAll() {
    // A handler may call this while its own table is being walked, so the clearing waits for
    // applyRemovals. Until then the remaining handlers and events of the walk still run.
    if (walkDepth_ > 0) {
        clearPending_ = true;
        return;
    }
    clearTables();
}

// Empties the event queue and the handler, timer and alarm tables. Queued removals and the alarm
// clock's state are left alone. Callers must make sure that no walk is running.
void ScriptEventMgr::clearTables() {
    events_.clear();
    customHandlers_.clear();
    nmsgHandlers_.clear();
    keyDownHandlers_.clear();
    keyUpHandlers_.clear();
    guiHandlers_.clear();
    timers_.clear();
    alarms_.clear();
}

void ScriptEventMgr::applyRemovals() {
    if (walkDepth_ > 0) return;  // an outer walk is still running
    // The clear comes before the single removals, which then find nothing to erase. It also drops
    // handlers registered between the clearAll call and this point.
    if (clearPending_) {
        clearPending_ = false;
        clearTables();
    }
    // A removal may drop the last reference to a Lua function whose
    // collection runs no script, so the queue cannot grow while it drains.
    std::vector<RemovalRequest> pending;
    pending.swap(removals_);
    for (const RemovalRequest& request : pending) {
        switch (request.kind) {
            case kRemoveCustom:
                // Indexing creates an empty table when the type has none; a later dispatch simply
                // finds no handlers in it.
                customHandlers_[request.key].erase(request.name);
                break;
            case kRemoveNMsg:
                nmsgHandlers_[request.key].erase(request.name);
                break;
            case kRemoveKeyDown:
                keyDownHandlers_.erase(request.name);
                break;
            case kRemoveKeyUp:
                keyUpHandlers_.erase(request.name);
                break;
            case kRemoveGUI:
                guiHandlers_[request.widget].erase(request.name);
                break;
            case kRemoveTimer:
                timers_.erase(request.name);
                break;
            case kRemoveAlarm:
                alarms_.erase(request.name);
                break;
            default:
                break;
        }
    }
}

// --- dispatch ----------------------------------------------------------------------

bool ScriptEventMgr::onNMsg(const uint8_t* message, uint32_t length) {
    if (message == nullptr || length < 2) return false;
    // The message starts with its id, low byte first: the bytes 0x34 0x12 give 0x1234. Handlers
    // receive the whole message, these two bytes included.
    const uint32_t id = static_cast<uint32_t>(message[0]) | static_cast<uint32_t>(message[1]) << 8;
    auto table = nmsgHandlers_.find(id);
    if (table == nmsgHandlers_.end()) return false;
    bool handled = false;
    {
        WalkScope walk(*this);
        // One handler accepting the message does not end the loop; the others under this id still
        // run.
        for (auto it = table->second.begin(); it != table->second.end(); ++it) {
            const Handler<NMsgCallback> handler = it->second;  // may be replaced while it runs
            if (handler.native != nullptr) {
                if (handler.native(message, length)) handled = true;
                continue;
            }
            // The view points into the caller's message; it is cut loose
            // when the handler returns, so a handle the script keeps reads
            // as an empty buffer afterwards.
            luaBuffer view(message, length);
            handled = guardedLuaCall(handler.name.c_str(), handled, [&](lua_State*) {
                return luabind::call_function<bool>(handler.function, view);
            });
            view.Detach();
        }
    }
    applyRemovals();
    return handled;
}

void ScriptEventMgr::dispatchCustomEvents() {
    {
        WalkScope walk(*this);
        // Handlers may post more events: they join the end of this walk.
        for (size_t i = 0; i < events_.size(); ++i) {
            // The copy stays valid when a handler posts and events_ grows. The loop ends only once
            // handlers stop adding events.
            const CustomEvent event = events_[i];
            auto table = customHandlers_.find(event.Type);
            // An event without a handler table is dropped with the rest when the queue is cleared.
            if (table == customHandlers_.end()) continue;
            for (auto it = table->second.begin(); it != table->second.end(); ++it) {
                const Handler<CustomEventCallback> handler = it->second;
                callCustomHandler(handler, event);
            }
        }
        events_.clear();
    }
    // Called after the inner block has closed, because applyRemovals does nothing while this
    // function's own walk is still counted.
    applyRemovals();
}

// Runs the key handlers and returns true whether or not there are any; their results play no part.
bool ScriptEventMgr::onKeyDown(uint32_t key) {
    {
        WalkScope walk(*this);
        for (auto it = keyDownHandlers_.begin(); it != keyDownHandlers_.end(); ++it) {
            const Handler<KeyCallback> handler = it->second;
            callKeyHandler(handler, key);
        }
    }
    applyRemovals();
    return true;
}

bool ScriptEventMgr::onKeyUp(uint32_t key) {
    {
        WalkScope walk(*this);
        for (auto it = keyUpHandlers_.begin(); it != keyUpHandlers_.end(); ++it) {
            const Handler<KeyCallback> handler = it->second;
            callKeyHandler(handler, key);
        }
    }
    applyRemovals();
    return true;
}

bool ScriptEventMgr::fireGUIEvent(const char* widget, const GUIEvent& event) {
    bool handled = false;
    // A null widget runs no handlers, but the queued removals below are still carried out.
    if (widget != nullptr) {
        auto table = guiHandlers_.find(widget);
        if (table != guiHandlers_.end()) {
            WalkScope walk(*this);
            for (auto it = table->second.begin(); it != table->second.end(); ++it) {
                const Handler<GUIEventCallback> handler = it->second;
                if (handler.native != nullptr) {
                    // A native handler reports the event as handled by returning exactly 2; other
                    // values leave the result as it is. A Lua handler does so through a true
                    // result from the adapter.
                    if (handler.native(event) == 2) handled = true;
                    continue;
                }
                const GuiCallAdapter adapter = guiAdapter_;
                // Lua handlers need the installed adapter to pass the event on; without one they
                // are skipped, while native handlers still run.
                if (adapter == nullptr) continue;
                if (guardedLuaCall(handler.name.c_str(), false,
                                   [&](lua_State*) { return adapter(handler.function, event); })) {
                    handled = true;
                }
            }
        }
    }
    applyRemovals();
    return handled;
}

bool ScriptEventMgr::updateTimers(float frameSeconds) {
    {
        WalkScope walk(*this);
        for (auto it = timers_.begin(); it != timers_.end();) {
            Timer& timer = it->second;
            timer.elapsed += frameSeconds;
            // A timer fires at most once per call, however long the frame was. An interval of zero
            // or less fires on each update.
            if (timer.elapsed < timer.interval) {
                ++it;
                continue;
            }
            bool remove = true;
            // The callback may add a timer under the same name, which overwrites this entry; the
            // copy keeps the running function and its name alive.
            const Timer fired = timer;
            if (fired.native != nullptr) {
                // Returning true ends the timer, returning false keeps it for another interval.
                remove = fired.native();
            } else {
                remove = guardedLuaCall(fired.name.c_str(), true,
                                        [&](lua_State*) { return luabind::call_function<bool>(fired.function); });
            }
            // The entry is still there: erasures wait for the end of the
            // walk, and a replacement only assigned its fields.
            if (remove && walkDepth_ > 1) {
                // A timer ran this walk from inside another one: the outer
                // walk may stand on this entry.
                queueRemoval(kRemoveTimer, it->first.c_str());
                ++it;
            } else if (remove) {
                // This is the sole walk here, so the entry can go at once; erase returns the next
                // one to visit.
                it = timers_.erase(it);
            } else {
                // The surplus is dropped rather than carried over: with an interval of 1.0 and
                // frames of 0.4 the timer fires at 1.2, then at 2.4. Going through the table entry
                // also restarts a timer that the callback has just replaced.
                it->second.elapsed = 0;
                ++it;
            }
        }
    }
    applyRemovals();
    return true;
}

// Compares the alarms with the wall clock once at least a second of frame time has gathered.
// Alarms are not removed after firing, so "H12;N30" comes round again each day.
void ScriptEventMgr::updateAlarms(float frameSeconds) {
    alarmAccumulator_ += frameSeconds;
    if (alarmAccumulator_ < 1.0f) return;
    alarmAccumulator_ = 0;
    const platform::CalendarTime now = platform::localTime(platform::wallTimeSeconds());
    // The first check has no earlier time to compare with, so it only records the current one and
    // no alarm fires.
    if (!alarmClockStarted_) {
        alarmClockStarted_ = true;
        previousCheck_ = now;
        return;
    }
    {
        WalkScope walk(*this);
        for (auto it = alarms_.begin(); it != alarms_.end(); ++it) {
            if (!it->second.spec.matches(previousCheck_, now)) continue;
            const Alarm alarm = it->second;
            if (alarm.native != nullptr) {
                alarm.native();
            } else {
                guardedLuaCall(alarm.name.c_str(),
                               [&](lua_State*) { luabind::call_function<void>(alarm.function); });
            }
        }
    }
    // Moved forward only after the walk, so the alarms of one check are tested against the same
    // span. The next span starts where this one ended.
    previousCheck_ = now;
    applyRemovals();
}

// --- Lua -------------------------------------------------------------------------

namespace {

// These free functions give scripts plain global calls that reach the shared manager, and their
// parameter types select the overloads taking a Lua function.
void luaRegCustomEventHandler(uint32_t type, const char* name, const luabind::object& function) {
    ScriptEventMgr::getInstance().regCustomEventHandler(type, name, function);
}
void luaRegNMsgHandler(uint32_t messageId, const char* name, const luabind::object& function) {
    ScriptEventMgr::getInstance().regNMsgHandler(messageId, name, function);
}
void luaRegKeyDownHandler(const char* name, const luabind::object& function) {
    ScriptEventMgr::getInstance().regKeyDownHandler(name, function);
}
void luaRegKeyUpHandler(const char* name, const luabind::object& function) {
    ScriptEventMgr::getInstance().regKeyUpHandler(name, function);
}
void luaRegGUIEventHandler(const char* widget, const char* name, const luabind::object& function) {
    ScriptEventMgr::getInstance().regGUIEventHandler(widget, name, function);
}
void luaAddTimer(const char* name, float interval, const luabind::object& function) {
    ScriptEventMgr::getInstance().addTimer(name, interval, function);
}
void luaRemoveTimer(const char* name) { ScriptEventMgr::getInstance().removeTimer(name); }
void luaAddAlarm(const char* name, const char* spec, const luabind::object& function) {
    ScriptEventMgr::getInstance().addAlarm(name, spec, function);
}
void luaRemoveAlarm(const char* name) { ScriptEventMgr::getInstance().removeAlarm(name); }

uint32_t eventType(const CustomEvent& event) { return event.Type; }
int32_t eventData1(const CustomEvent& event) { return event.Data1(); }
int32_t eventData2(const CustomEvent& event) { return event.Data2(); }
rvMPID eventDataAsMPID(const CustomEvent& event) { return event.GetDataAsMPID(); }

// A Lua number holds integers exactly only up to 2^53; larger payloads
// come as their decimal text, which Lua still reads as a number in
// arithmetic and which compares exactly.
luabind::object eventData(const CustomEvent& event, lua_State* L) {
    constexpr int64_t kExact = int64_t{1} << 53;
    // Between -2^53 and 2^53 a double is exact. 9007199254740993, which is 2^53 + 1, would round
    // to 9007199254740992 and is therefore passed as text.
    if (event.Data >= -kExact && event.Data <= kExact) return luabind::object(L, static_cast<double>(event.Data));
    return luabind::object(L, std::to_string(event.Data));
}

}  // namespace

void ScriptEventMgr::registerLua(lua_State* L) {
    if (L == nullptr) return;
    using luabind::def;
    // The properties have getters but no setters, so scripts can read an event's fields but not
    // assign them. No constructor is bound either: events reach scripts as arguments of their
    // handlers.
    luabind::module(L)[(def("RegCustomEventHandler", &luaRegCustomEventHandler),
                        def("RegNMsgHandler", &luaRegNMsgHandler), def("RegKeyDownHandler", &luaRegKeyDownHandler),
                        def("RegKeyUpHandler", &luaRegKeyUpHandler),
                        def("RegGUIEventHandler", &luaRegGUIEventHandler), def("AddTimer", &luaAddTimer),
                        def("RemoveTimer", &luaRemoveTimer), def("AddAlarm", &luaAddAlarm),
                        def("RemoveAlarm", &luaRemoveAlarm),
                        luabind::class_<CustomEvent>("CustomEvent")
                            .property("Type", &eventType)
                            .property("Data1", &eventData1)
                            .property("Data2", &eventData2)
                            .property("Data", &eventData)
                            .def("GetDataAsMPID", &eventDataAsMPID))];
}

}  // namespace vexel::kernel
