#pragma once
// The engine's one-time script registration: every engine class and
// function bound into the Lua host's state, in a fixed order, and then the
// engine's own start script run. The game's start-up registration calls it
// once, before the client's entry script. Main thread only.
struct lua_State;

namespace vexel::engine {

// The engine's start script, run once all bindings exist.
constexpr const char* kEngineEntryScript = "/data/skin/skin2/template/s2t_entry.lua";

// The steps of registerEngineLua, in the order it runs them. Each binds
// into the Lua manager's state; an empty step is skipped. Filled with the
// engine's own registrations; tests may wrap them to watch the order.
struct EngineLuaSteps {
    void (*kernel)();
    void (*nodes)(lua_State* L);  // the node classes of every library, characters included
    void (*materials)(lua_State* L);
    void (*sceneEffects)(lua_State* L);
    void (*widgets)(lua_State* L);
    void (*dialogs)(lua_State* L);
    void (*popMenu)(lua_State* L);
    void (*view)(lua_State* L);
    void (*skin2Config)(lua_State* L);
    bool (*runScript)(const char* path);
};
EngineLuaSteps& engineLuaSteps();

// Runs the steps once per process; later calls return at once.
void registerEngineLua();

}  // namespace vexel::engine
