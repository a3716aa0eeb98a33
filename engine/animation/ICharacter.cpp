/*
 * Queues play and stop requests for numbered animations and reports what becomes of them to
 * registered callbacks. doCycle and doAction only write to the queue; update() first runs the
 * random re-play, then empties the queue through the owner's findAction, imDoCycle and imDoAction,
 * so re-played actions are applied in the same call. A request that is cancelled while queued, or
 * that the owner cannot apply, is answered with event 3. Callbacks sit in four sets by kind; Lua
 * ones also live in a process-wide pool and are found by name through a registry, and the three
 * places must be kept in step.
 */
#include "engine/animation/ICharacter.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "kernel/objects/Value.h"
#include "kernel/runtime/Lock.h"
#include "kernel/runtime/Log.h"
#include "kernel/luahost/LuaManager.h"
#include "kernel/util/MemoryPool.h"
#include "kernel/objects/ScriptInterface.h"
#include "platform/CRuntime.h"

namespace vexel::engine {

namespace {

using CallbackPool = kernel::CMemoryPool<ActionEventCallbackLua, 1, 8, kernel::LockNull>;

// Made on first use and never destroyed: characters that die during static
// destruction still unregister through them.
CallbackPool& pool() {
    static CallbackPool* instance = new CallbackPool;
    return *instance;
}

// Maps a callback's key to its pool handle rather than to a pointer, so an entry whose slot has
// been freed is noticed when the pool answers null. Like the pool, it has to outlive characters
// destroyed during static destruction.
std::map<std::string, kernel::rvMPID>& registry() {
    static auto* instance = new std::map<std::string, kernel::rvMPID>;
    return *instance;
}

// Goes up in registActionEvent and down in releaseLuaCallback; freeing a slot by another route
// would leave the count wrong.
size_t g_liveLuaCallbacks = 0;

// The lookup makes a second release harmless: a function that unregisters itself has its slot
// freed during the call, and Invoke then releases the same handle again. Without the test the
// count would drop twice.
void releaseLuaCallback(const kernel::rvMPID& handle) {
    if (pool().get(handle) == nullptr) return;
    pool().release(handle);
    --g_liveLuaCallbacks;
}

// The text lists carry ids only, so these values supply the fades, weight and delay for list
// playback. kCycleDelay serves both for clearing the old cycles and for starting the new ones.
constexpr float kFadeIn = 0.25f;
constexpr float kFadeOut = 0.5f;
constexpr float kCycleWeight = 1.0f;
constexpr float kCycleDelay = 0.25f;

}  // namespace

// Calls through a copy of the function and treats the result strictly: true keeps the
// registration, false ends it silently, and a non-boolean such as nil or 1 ends it with a log
// line. A function without an interpreter counts as failed too.
bool ActionEventCallbackLua::Invoke(int32_t id, float time, float duration) {
    // The function may unregister this very callback (or re-register its
    // name) while it runs, which destroys this object: everything needed
    // after the call is copied first, and the pool tells whether it lives.
    const kernel::rvMPID own = handle;
    const std::string ownKey = key;
    const luabind::object fn = function;
    bool keep = false;
    bool failed = true;
    lua_State* L = fn.interpreter();
    if (L != nullptr) {
        kernel::LuaStackGuard stack(L);
        kernel::FpuPrecisionGuard fpu;
        try {
            luabind::object result = luabind::call_function<luabind::object>(
                fn, static_cast<lua_Integer>(id), static_cast<lua_Number>(time), static_cast<lua_Number>(duration));
            if (luabind::type(result) == LUA_TBOOLEAN) {
                keep = luabind::object_cast<bool>(result);
                failed = false;
            }
        } catch (...) {
            // An exception recognised as Lua's own is passed on, which skips the cleanup below and
            // leaves the registration as it is. Other exceptions are swallowed and end as a
            // failure.
            if (luabind::detail::is_lua_exception()) throw;
        }
    }
    if (failed) kernel::logError("ActionEventCallbackLua::Invoke\r\n");
    if (keep) return true;
    // Erase by this object's own handle: a re-registration under the same
    // key made while the function ran names another object.
    auto it = registry().find(ownKey);
    if (it != registry().end() && it->second == own) registry().erase(it);
    // Members must not be read after this point, as the slot holding them is gone; only the local
    // copies remain valid.
    releaseLuaCallback(own);
    return false;
}

// Clears the registry as well as the pool because keys contain this object's address: a later
// character built at the same address would otherwise find the old entries. Plain callbacks are
// not owned and are just forgotten, but the cast inspects them, so they must still be alive here
// or have been removed before.
ICharacter::~ICharacter() {
    for (auto& set : sets_) {
        for (const Entry& entry : set) {
            auto* lua = dynamic_cast<ActionEventCallbackLua*>(entry.callback);
            if (lua == nullptr) continue;
            auto it = registry().find(lua->key);
            if (it != registry().end() && it->second == lua->handle) registry().erase(it);
            releaseLuaCallback(lua->handle);
        }
        set.clear();
    }
}

// --- queue

bool ICharacter::doCycle(int32_t id, float weight, float delay) {
    // A waiting request for the same cycle is updated in place, so it keeps its position and the
    // latest values win. Queueing cycle 5 with weight 1.0 and then 0.5 leaves one request with
    // 0.5. Actions are matched separately, so action 5 may wait beside cycle 5.
    for (AnimationRequest& request : queue_) {
        if (request.isCycle && request.id == id) {
            request.a = weight;
            request.b = delay;
            return true;
        }
    }
    queue_.push_back({true, id, weight, delay, false});
    return true;
}

// Follows the same rule as doCycle: at most one waiting request per action id, with the newest
// fades and lock.
bool ICharacter::doAction(int32_t id, float fadeIn, float fadeOut, bool lock) {
    for (AnimationRequest& request : queue_) {
        if (!request.isCycle && request.id == id) {
            request.a = fadeIn;
            request.b = fadeOut;
            request.lock = lock;
            return true;
        }
    }
    queue_.push_back({false, id, fadeIn, fadeOut, lock});
    return true;
}

// Looking for one match is enough because doCycle and doAction never queue a second request of the
// same type and id. The request is erased before the event fires, since a callback may change the
// queue and invalidate the iterator.
bool ICharacter::removeQueued(bool isCycle, int32_t id) {
    auto it = std::find_if(queue_.begin(), queue_.end(),
                           [&](const AnimationRequest& r) { return r.isCycle == isCycle && r.id == id; });
    if (it == queue_.end()) return false;
    queue_.erase(it);
    fireActionEvent(3, id, 0.0f, 0.0f);
    return true;
}

void ICharacter::dropQueued(bool isCycle) {
    // Take the matching requests out first: the events may queue new ones.
    std::vector<int32_t> dropped;
    for (auto it = queue_.begin(); it != queue_.end();) {
        if (it->isCycle == isCycle) {
            dropped.push_back(it->id);
            it = queue_.erase(it);
        } else {
            ++it;
        }
    }
    for (int32_t id : dropped) fireActionEvent(3, id, 0.0f, 0.0f);
}

// A waiting request is cancelled first, and then the call ends without touching a running cycle of
// that id. Only when nothing was queued does it go to the owner, and an id the owner cannot
// resolve is ignored.
bool ICharacter::clearCycle(int32_t id, float delay) {
    if (removeQueued(true, id)) return true;
    if (ActionHandle handle = findAction(id)) imClearCycle(handle, delay);
    return true;
}

bool ICharacter::removeAction(int32_t id) {
    if (removeQueued(false, id)) return true;
    if (ActionHandle handle = findAction(id)) imRemoveAction(handle);
    return true;
}

// Queued cycles are dropped before the owner clears the running ones. A cycle that a callback
// queues in answer to the drop events stays queued for a later update.
bool ICharacter::clearAllCycle(float delay) {
    dropQueued(true);
    return imClearAllCycle(delay);
}

bool ICharacter::removeAllAction() {
    dropQueued(false);
    return imRemoveAllAction();
}

// --- lists and update

namespace {

// atoi's reading (blanks, a sign, digits; none gives 0), without atoi's
// undefined result for numbers out of range: those wrap like the C
// library's own conversion does.
int32_t readId(const char* text) { return static_cast<int32_t>(std::strtol(text, nullptr, 10)); }

}  // namespace

// Each conversion stops at the first character that is not part of the number, so the text need
// not be cut at the commas. "3, 12,x" gives 3, 12 and 0, and "7," gives 7 and 0. The search starts
// at position 1, so ",7" gives only 0. Empty text gives no ids.
std::vector<int32_t> ICharacter::parseIdList(const std::string& text) {
    std::vector<int32_t> ids;
    if (text.empty()) return ids;
    ids.push_back(readId(text.c_str()));
    for (size_t comma = text.find(',', 1); comma != std::string::npos; comma = text.find(',', comma + 1))
        ids.push_back(readId(text.c_str() + comma + 1));
    return ids;
}

// Clears earlier actions first, so a re-play replaces the previous round instead of adding to it.
// With an empty list nothing is queued afterwards.
void ICharacter::playActionList() {
    removeAllAction();
    for (int32_t id : parseIdList(actionText_)) doAction(id, kFadeIn, kFadeOut, false);
}

void ICharacter::playCycleList() {
    clearAllCycle(kCycleDelay);
    const std::vector<int32_t> ids = parseIdList(cycleText_);
    // Unlike actions, an empty cycle list still plays something: cycle 0 is the fallback.
    if (ids.empty()) {
        doCycle(0, kCycleWeight, kCycleDelay);
        return;
    }
    for (int32_t id : ids) doCycle(id, kCycleWeight, kCycleDelay);
}

void ICharacter::setActionText(const std::string& text) {
    actionText_ = text;
    playActionList();
}

void ICharacter::setCycleText(const std::string& text) {
    cycleText_ = text;
    playCycleList();
}

// The negative value fails the test in update() and so disables the re-play until the attribute is
// set again. The action text and the remaining timer are kept, so a re-enabled re-play carries on
// from that timer.
void ICharacter::stopAll() {
    actionRandomTimeFrom_ = -1.0f;
    clearAllCycle(0.0f);
    removeAllAction();
}

void ICharacter::update(float seconds) {
    if (actionRandomTimeFrom_ > 0.001f && !actionText_.empty()) {
        // Masking to 0..255 makes u run from 0 to 1 with both ends included. A number is drawn on
        // each update while the re-play is on, even if it goes unused, so moving this line changes
        // the sequence other users of the generator see.
        const float u = static_cast<float>(platform::crtRand() & 255) / 255.0f;
        const float span = actionRandomTimeTo_ - actionRandomTimeFrom_;
        if (replayTimer_ <= 0.0001f) {
            // The first arming adds to the timer, so from == to never plays.
            replayTimer_ += u * span;
        } else {
            replayTimer_ -= seconds;
            if (replayTimer_ <= 0.0001f) {
                // Later waits lie between the two limits, while the first is only the random part.
                // With from 2, to 4 and a draw of 51, u is 0.2: the first wait is 0.4, and the
                // same draw here gives 2.4.
                replayTimer_ = actionRandomTimeFrom_ + u * span;
                playActionList();
            }
        }
    }
    // Only the requests present now: callbacks fired below may queue more,
    // which wait for the next update in their order. Most frames queue
    // nothing, and an empty queue is not swapped (a new one allocates).
    if (queue_.empty()) return;
    std::deque<AnimationRequest> draining;
    draining.swap(queue_);
    while (!draining.empty()) {
        const AnimationRequest request = draining.front();
        draining.pop_front();
        // The id is resolved now, not when it was queued, so a request may be made before the
        // owner can resolve it. There is no second try: an id still unknown here is dropped with
        // event 3.
        ActionHandle handle = findAction(request.id);
        bool applied = false;
        if (handle != nullptr) {
            applied = request.isCycle ? imDoCycle(handle, request.a, request.b)
                                      : imDoAction(handle, request.a, request.b, request.lock);
        }
        if (!applied) fireActionEvent(3, request.id, 0.0f, 0.0f);
    }
}

// --- events

bool ICharacter::insertInto(int32_t kind, ActionEventCallback* callback) {
    std::vector<Entry>& set = sets_[kind];
    for (const Entry& entry : set)
        if (entry.callback == callback) return false;
    set.push_back({callback, nextSerial_++});
    return true;
}

void ICharacter::eraseFrom(int32_t kind, ActionEventCallback* callback) {
    std::vector<Entry>& set = sets_[kind];
    set.erase(std::remove_if(set.begin(), set.end(), [&](const Entry& e) { return e.callback == callback; }),
              set.end());
}

bool ICharacter::addActionEventCallback(ActionEventCallback* callback) {
    if (callback == nullptr || callback->kind < 0 || callback->kind > 3) return false;
    return insertInto(callback->kind, callback);
}

// Searches all four sets because `kind` is a public field and may have changed since the callback
// was added. Only addresses are compared, so null is accepted and finds nothing.
void ICharacter::removeActionEventCallback(ActionEventCallback* callback) {
    for (int32_t kind = 0; kind < 4; ++kind) eraseFrom(kind, callback);
}

size_t ICharacter::callbackCount(int32_t kind) const { return kind >= 0 && kind < 4 ? sets_[kind].size() : 0; }

void ICharacter::fireActionEvent(int32_t kind, int32_t id, float time, float duration) {
    if (kind < 0 || kind > 3) return;
    // Callbacks may register or unregister (themselves included) while the
    // walk runs: walk a copy and call only entries that are still in the set
    // under the same insertion, so a freed and reused address is not called.
    const std::vector<Entry> snapshot = sets_[kind];
    for (const Entry& entry : snapshot) {
        std::vector<Entry>& set = sets_[kind];
        auto it = std::find_if(set.begin(), set.end(), [&](const Entry& e) { return e.serial == entry.serial; });
        if (it == set.end()) continue;
        ActionEventCallback* callback = entry.callback;
        // The filter is read from the live callback, so a changed actionId counts at once, even
        // within a walk already under way.
        if (callback->actionId >= 0 && callback->actionId != id) continue;
        // The callback may have destroyed itself when this returns false, so the entry is removed
        // by its serial and the pointer is not used again.
        if (!callback->Invoke(id, time, duration)) {
            std::vector<Entry>& after = sets_[kind];
            after.erase(std::remove_if(after.begin(), after.end(),
                                       [&](const Entry& e) { return e.serial == entry.serial; }),
                        after.end());
        }
    }
}

// --- Lua registration

bool ICharacter::buildKey(const char* name, char (&key)[ActionEventCallbackLua::kKeySize]) const {
    if (name == nullptr || std::strlen(name) > kMaxNameLength) return false;
    // The identity is the address of this ICharacter part, in full width.
    const auto identity = reinterpret_cast<uintptr_t>(static_cast<const ICharacter*>(this));
    std::snprintf(key, sizeof key, "%s,IChar=%" PRIXPTR, name, identity);
    return true;
}

// Keeps one registration per name and character. A new name takes a pool slot, a registry entry
// and a place in the set; a known name gets its function replaced and, if needed, moves to another
// kind or action id. A full pool registers nothing.
bool ICharacter::registActionEvent(uint32_t kind, int32_t actionId, const char* name,
                                   const luabind::object& function) {
    char key[ActionEventCallbackLua::kKeySize];
    if (kind > 3 || !buildKey(name, key)) return false;
    const int32_t newKind = static_cast<int32_t>(kind);
    auto it = registry().find(key);
    if (it == registry().end()) {
        kernel::rvMPID handle;
        ActionEventCallbackLua* callback = pool().alloc(handle);
        if (callback == nullptr) return false;
        ++g_liveLuaCallbacks;
        callback->handle = handle;
        callback->kind = newKind;
        callback->actionId = actionId;
        std::memcpy(callback->key, key, sizeof key);
        callback->function = function;
        registry()[key] = handle;
        insertInto(newKind, callback);
        return true;
    }
    ActionEventCallbackLua* callback = pool().get(it->second);
    if (callback == nullptr) {
        // The entry points to a freed slot. With it erased, the repeated call finds no entry and
        // takes the branch for new names, so this recurses only once.
        registry().erase(it);
        return registActionEvent(kind, actionId, name, function);
    }
    try {
        callback->function = function;
    } catch (...) {
        kernel::logError("RegCallback Error.\r\n");
    }
    // With the same kind and action id the callback keeps its place in the calling order;
    // otherwise it moves to the end under a new serial.
    if (callback->kind == newKind && callback->actionId == actionId) return true;
    // Must come before the new kind is stored, as the old kind tells which set still holds the
    // callback.
    eraseFrom(callback->kind, callback);
    callback->kind = newKind;
    callback->actionId = actionId;
    insertInto(newKind, callback);
    return true;
}

void ICharacter::unregistActionEvent(const char* name) {
    char key[ActionEventCallbackLua::kKeySize];
    if (!buildKey(name, key)) return;
    auto it = registry().find(key);
    if (it == registry().end()) return;
    // Copied because erasing the entry destroys the value the iterator refers to.
    const kernel::rvMPID handle = it->second;
    registry().erase(it);
    if (ActionEventCallbackLua* callback = pool().get(handle)) {
        // The set holds a raw pointer, so the entry has to go before the slot is freed; a later
        // event would otherwise call into freed memory.
        eraseFrom(callback->kind, callback);
        releaseLuaCallback(handle);
    }
}

size_t ICharacter::liveLuaCallbacks() { return g_liveLuaCallbacks; }

// --- attributes and Lua class

void ICharacter::addAttributes(kernel::ClassScriptInterface& table) {
    addListAttributes(table);
    addRandomTimeAttributes(table);
}

void ICharacter::addListAttributes(kernel::ClassScriptInterface& table) {
    using Text = kernel::PersistentAttribAccessor<ICharacter, const std::string&>;
    // These setters also start playback: assigning either attribute, even with unchanged text,
    // clears what was playing and queues the list again.
    table.addAttribute(new Text("action", &ICharacter::setActionText, &ICharacter::getActionText, std::string()));
    table.addAttribute(new Text("cycle", &ICharacter::setCycleText, &ICharacter::getCycleText, std::string()));
}

void ICharacter::addRandomTimeAttributes(kernel::ClassScriptInterface& table) {
    using Float = kernel::PersistentAttribAccessor<ICharacter, float>;
    table.addAttribute(
        new Float("CycleRandomTime", &ICharacter::setCycleRandomTime, &ICharacter::getCycleRandomTime, 0.0f));
    table.addAttribute(new Float("ActionRandomTimeFrom", &ICharacter::setActionRandomTimeFrom,
                                 &ICharacter::getActionRandomTimeFrom, 0.0f));
    table.addAttribute(new Float("ActionRandomTimeTo", &ICharacter::setActionRandomTimeTo,
                                 &ICharacter::getActionRandomTimeTo, 0.0f));
}

namespace {

// These wrappers call virtual methods, so scripts reach an owner's overrides as well.
bool luaDoCycle(ICharacter& c, int32_t id, float weight, float delay) { return c.doCycle(id, weight, delay); }
bool luaClearCycle(ICharacter& c, int32_t id, float delay) { return c.clearCycle(id, delay); }
bool luaClearAllCycle(ICharacter& c, float delay) { return c.clearAllCycle(delay); }
bool luaDoAction(ICharacter& c, int32_t id, float fadeIn, float fadeOut, bool lock) {
    return c.doAction(id, fadeIn, fadeOut, lock);
}
bool luaRemoveAction(ICharacter& c, int32_t id) { return c.removeAction(id); }
bool luaRemoveAllAction(ICharacter& c) { return c.removeAllAction(); }
bool luaRegist(ICharacter& c, lua_Number kind, int32_t id, const char* name, const luabind::object& function) {
    // An unsigned kind from Lua: anything but 0..3 is refused, negatives too.
    if (!(kind >= 0 && kind <= 3)) return false;
    return c.registActionEvent(static_cast<uint32_t>(kind), id, name, function);
}
void luaUnregist(ICharacter& c, const char* name) { c.unregistActionEvent(name); }
// Casts sideways from the object's base to its ICharacter part, which needs the runtime type. An
// object that is not an ICharacter gives null.
ICharacter* autorefToICharacter(const kernel::ObjectRef& object) { return dynamic_cast<ICharacter*>(object.get()); }

}  // namespace

void ICharacter::registerLua(lua_State* L) {
    static lua_State* registeredInto = nullptr;
    if (L == nullptr || L == registeredInto) return;
    registeredInto = L;
    using luabind::class_;
    using luabind::def;
    luabind::module(L)[(class_<ICharacter>("VXICharacter")
                            .def("doCycle", &luaDoCycle)
                            .def("clearCycle", &luaClearCycle)
                            .def("clearAllCycle", &luaClearAllCycle)
                            .def("doAction", &luaDoAction)
                            .def("removeAction", &luaRemoveAction)
                            .def("removeAllAction", &luaRemoveAllAction)
                            .def("registActionEvent", &luaRegist)
                            .def("unregistActionEvent", &luaUnregist),
                        def("AutorefObject2ICharacter", &autorefToICharacter))];
}

}  // namespace vexel::engine
