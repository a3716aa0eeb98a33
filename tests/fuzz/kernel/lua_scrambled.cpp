// Script files from outside: arbitrary bytes are taken as a script file the
// way LuaUtil::DoFile takes them (unscrambled from offset 8 when they start
// with "#LE#"), digested with MD5, and run as a chunk in a fresh state with
// the math classes bound. A count hook bounds the time and an allocator
// with a ceiling bounds the memory; every failure must be a Lua error.
#include "tests/fuzz/FuzzQuiet.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "kernel/bindings/MathLua.h"
#include "kernel/luahost/LuaScramble.h"
#include "kernel/util/Md5.h"
#include "library/luabind/luabind.h"

namespace {

constexpr size_t kMemoryCeiling = 64u << 20;

struct Budget {
    size_t used = 0;
};

void* cappedAlloc(void* ud, void* ptr, size_t oldSize, size_t newSize) {
    auto* budget = static_cast<Budget*>(ud);
    if (newSize == 0) {
        std::free(ptr);
        budget->used -= oldSize;
        return nullptr;
    }
    if (newSize > oldSize && budget->used + (newSize - oldSize) > kMemoryCeiling) return nullptr;
    void* block = std::realloc(ptr, newSize);
    if (block != nullptr) budget->used = budget->used - oldSize + newSize;
    return block;
}

void stopLongRuns(lua_State* L, lua_Debug*) { luaL_error(L, "instruction budget exhausted"); }

void openLibrary(lua_State* L, lua_CFunction open) {
    lua_pushcfunction(L, open);
    lua_call(L, 0, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    std::vector<char> bytes(data, data + size);
    bytes.push_back('\0');
    char* text = bytes.data();
    size_t length = size;
    if (length >= vexel::kernel::kScrambledHeaderSize && vexel::kernel::isScrambledScript(text, length)) {
        text += vexel::kernel::kScrambledHeaderSize;
        length -= vexel::kernel::kScrambledHeaderSize;
        vexel::kernel::unscrambleScriptText(text, length);
    }
    vexel::kernel::Md5 md5;
    md5.add(data, size);
    uint8_t digest[16];
    md5.finish(digest);

    Budget budget;
    lua_State* L = lua_newstate(&cappedAlloc, &budget);
    if (L == nullptr) return 0;
    // No os or io here: a hostile chunk must not reach the host.
    openLibrary(L, luaopen_base);
    openLibrary(L, luaopen_table);
    openLibrary(L, luaopen_string);
    openLibrary(L, luaopen_math);
    lua_pushnil(L);
    lua_setglobal(L, "dofile");
    lua_pushnil(L);
    lua_setglobal(L, "loadfile");
    luabind::open(L);
    vexel::kernel::registerMathLua(L);
    lua_sethook(L, &stopLongRuns, LUA_MASKCOUNT, 200000);
    if (luaL_loadbuffer(L, text, length, "fuzz") == 0) lua_pcall(L, 0, 0, 0);
    lua_settop(L, 0);
    lua_close(L);
    return 0;
}
