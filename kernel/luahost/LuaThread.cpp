#include "kernel/luahost/LuaThread.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kernel/runtime/Log.h"

namespace vexel::kernel {

namespace {

// Lua 5.1.5 has no public call that puts a thread back to its start, so the
// reset writes the few fields of the thread record that the library's own
// coroutine start sets. The record's head as laid out by Lua 5.1.5 on a
// 64-bit target; checkLayout() compares it with a fresh thread before the
// first use, so a library with another layout is refused instead of
// corrupted.
struct CallRecord {
    void* base;
    void* func;
    void* top;
    const void* savedpc;
    int nresults;
    int tailcalls;
};
static_assert(sizeof(CallRecord) == 40);

struct ThreadRecord {
    void* next;  // the collector's header
    uint8_t tt;
    uint8_t marked;
    uint8_t status;
    char* top;   // first free slot
    char* base;  // base of the running function
    void* global;
    CallRecord* ci;  // running call
    const void* savedpc;
    char* stackLast;
    char* stack;
    CallRecord* endCi;
    CallRecord* baseCi;
    int stackSize;
    int sizeCi;
    unsigned short nCcalls;
    unsigned short baseCcalls;
    uint8_t hookMask;
    uint8_t allowHook;
};
static_assert(offsetof(ThreadRecord, top) == 16 && offsetof(ThreadRecord, ci) == 40 &&
              offsetof(ThreadRecord, baseCi) == 80 && offsetof(ThreadRecord, nCcalls) == 96);

constexpr ptrdiff_t kSlotSize = 16;  // one stack value

ThreadRecord* record(lua_State* thread) { return reinterpret_cast<ThreadRecord*>(thread); }

// A fresh thread: status 0, at its base call, an empty stack one slot above
// the stack's start, and pushes moving the top by one slot each.
bool checkLayout(lua_State* L) {
    lua_State* probe = lua_newthread(L);
    const ThreadRecord* r = record(probe);
    bool ok = r->status == 0 && r->ci == r->baseCi && r->ci->base == r->base && r->base == r->top &&
              r->top == r->stack + kSlotSize && r->stackLast > r->stack && r->endCi > r->baseCi &&
              r->allowHook == 1 && r->nCcalls == 0;
    if (ok) {
        lua_pushinteger(probe, 1);
        lua_pushinteger(probe, 2);
        ok = r->top == r->base + 2 * kSlotSize && lua_gettop(probe) == 2;
        lua_settop(probe, 0);
    }
    lua_pop(L, 1);
    return ok;
}

// Raises an error without allocating: an allocation may run a collector
// step, which clears the slots above the top, where the upvalues still open
// on the thread keep their values until the error closes them.
int raiseToClose(lua_State* L) {
    lua_pushnil(L);
    return lua_error(L);
}

}  // namespace

void resetLuaThread(lua_State* mainState, lua_State* thread) {
    if (thread == nullptr) return;
    // The probe thread is made on the main state when there is one: the
    // thread to reset may be stopped in the middle of an error.
    static const bool layoutKnown = checkLayout(mainState != nullptr ? mainState : thread);
    if (!layoutKnown) {
        logError("[resetLuaThread] the Lua library's thread layout is unknown: thread left as it is.\r\n");
        return;
    }
    if (!lua_checkstack(thread, 1)) {
        logError("[resetLuaThread] no room on the thread's stack: thread left as it is.\r\n");
        return;
    }
    ThreadRecord* r = record(thread);
    r->status = 0;
    r->ci = r->baseCi;
    r->base = static_cast<char*>(r->baseCi->base);
    r->savedpc = nullptr;
    r->nCcalls = 0;
    r->baseCcalls = 0;
    r->allowHook = 1;
    // A failed protected call closes every upvalue at or above its function:
    // raised from the bottom of the stack, that is all of them. The values
    // are still in their slots, so the closures keep what they saw. Making
    // the function allocates, and a collector step clears every slot above
    // the top: it is made while the top still lies above the thread's
    // slots, then moved to the bottom, and nothing allocates until the
    // error has closed the upvalues.
    lua_checkstack(thread, 1);  // the room is there; this raises the base call's limit
    lua_pushcfunction(thread, &raiseToClose);
    std::memcpy(r->base, r->top - kSlotSize, kSlotSize);
    r->top = r->base + kSlotSize;
    lua_pcall(thread, 0, 0, 0);
    lua_settop(thread, 0);
}

}  // namespace vexel::kernel
