#pragma once
// The kernel's Lua classes and functions besides the math types, the file
// functions and the script events: class "luaBuffer", class "MPID",
// objects and attributes by name ("CreateObject", "AutorefObject",
// "vxOjbect"), the arrays "stl_vector_int" and "stl_vector_cstr", and the
// kernel functions (frame timing, logging, "LoadPlugin", "EnableDebug").
//
// The whole set is bound by registerKernelLua, which lives with the file
// tree (vfs/KernelLua.h) because it also binds the file functions and the
// XML classes. Main thread only.
#include <cstdint>
#include <string>
#include <vector>

struct lua_State;

namespace vexel::kernel {

class l3Object;

// Growable arrays handed to scripts.
using LuaStringVector = std::vector<std::string>;
// The script constructor makes `count` zeros (refused when negative or
// beyond 2^24 elements).
struct LuaIntVector : std::vector<int32_t> {
    LuaIntVector() = default;
    explicit LuaIntVector(int32_t count);
};

void registerLuaBufferLua(lua_State* L);
void registerObjectLua(lua_State* L);
void registerVectorLua(lua_State* L);
// The kernel functions and class "MPID".
void registerKernelFunctionsLua(lua_State* L);
// Class "MPID" alone: the game's common registration binds it once more
// with the same members.
void registerMPIDLua(lua_State* L);

// Sets the attribute from its text, converted by the attribute's type code
// (integer, float, text, "x,y,z" or "x,y,z,w"); other types set an empty
// value (logged for the ones not supported).
void luaSetAttribute(l3Object* object, const char* attributeName, const char* text);

// The folder "LoadPlugin" loads from: scripts name a library in it, never a
// path. The game folder (the kernel's working folder) until set.
void setLuaPluginFolder(const std::string& folder);
std::string luaPluginFolder();

// What "EnableDebug" switches: installed by the Lua debugger; without one the
// call does nothing.
using LuaDebuggerSwitch = void (*)(bool enable);
void setLuaDebuggerSwitch(LuaDebuggerSwitch debuggerSwitch);

}  // namespace vexel::kernel
