// A member function bound through library/luabind against the same call
// written by hand as a plain lua_CFunction on a userdata, both called from
// the same Lua loop.
#include <benchmark/benchmark.h>

#include <new>

#include "library/luabind/luabind.h"

namespace {

struct Counter {
    int add(int step) {
        total += step;
        return total;
    }
    int total = 0;
};

constexpr const char* kPlainMeta = "PlainCounter";

int plainNew(lua_State* L) {
    new (lua_newuserdata(L, sizeof(Counter))) Counter();
    luaL_getmetatable(L, kPlainMeta);
    lua_setmetatable(L, -2);
    return 1;
}

// What a careful hand-written binding does: check the receiver's type and
// the argument, call, push the result.
int plainAdd(lua_State* L) {
    auto* counter = static_cast<Counter*>(luaL_checkudata(L, 1, kPlainMeta));
    const int step = static_cast<int>(luaL_checkinteger(L, 2));
    lua_pushinteger(L, counter->add(step));
    return 1;
}

const char* const kLoop =
    "return function(make) local c = make() local r = 0 for i = 1, 10000 do r = c:add(1) end return r end";

// The loop function, called with the constructor at the given global.
void runLoop(benchmark::State& state, lua_State* L, const char* make) {
    if (luaL_loadstring(L, kLoop) != 0 || lua_pcall(L, 0, 1, 0) != 0) {
        state.SkipWithError("the loop does not load");
        return;
    }
    const int loop = luaL_ref(L, LUA_REGISTRYINDEX);
    for (auto _ : state) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, loop);
        lua_getglobal(L, make);
        if (lua_pcall(L, 1, 1, 0) != 0) {
            state.SkipWithError(lua_tostring(L, -1));
            break;
        }
        benchmark::DoNotOptimize(lua_tointeger(L, -1));
        lua_pop(L, 1);
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}

void BM_MemberCall_Ours(benchmark::State& state) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    luabind::open(L);
    luabind::module(L)[luabind::class_<Counter>("Counter").def(luabind::constructor<>()).def("add", &Counter::add)];
    runLoop(state, L, "Counter");
    lua_close(L);
}

void BM_MemberCall_Peer(benchmark::State& state) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    luaL_newmetatable(L, kPlainMeta);
    lua_newtable(L);
    lua_pushcfunction(L, &plainAdd);
    lua_setfield(L, -2, "add");
    lua_setfield(L, -2, "__index");
    lua_pop(L, 1);
    lua_register(L, "PlainCounter", &plainNew);
    runLoop(state, L, "PlainCounter");
    lua_close(L);
}

BENCHMARK(BM_MemberCall_Ours);
BENCHMARK(BM_MemberCall_Peer);

}  // namespace
