#pragma once
// Lua scripts in the file tree: running script files (plain, precompiled or
// scrambled "#LE#" files), writing scrambled files, and the file functions
// scripts use ("DoFile", "MountFS", "OpenFile", class "luaFile", ...).
//
// These live with the file tree because they read through the kernel's file
// functions; the Lua state itself is the kernel's (kernel/luahost/LuaManager.h).
// Main thread only.
struct lua_State;

namespace vexel::kernel {

class LuaUtil {
public:
    // Runs a script file. A path ending in ".lua" (any case) prefers the
    // same path ending in ".le" when that opens. The file's folder is the
    // current directory while it runs. False (logged) when no file opens or
    // the chunk fails.
    static bool DoFile(const char* path);
    // Writes the source as a scrambled "#LE#" file. False (logged) when the
    // source does not open, is scrambled already, or the target does not
    // open; the target is then untouched.
    static bool EncryptFile(const char* source, const char* target);
    // Binds the script file functions and constants in the global table of
    // `L` (the Lua manager's state when called without one).
    static void registerLua(lua_State* L);
    static void registerLua();
};

}  // namespace vexel::kernel
