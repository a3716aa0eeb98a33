/*
 * Keeps one process-wide table of function slots, runs its Lua registration steps in array order,
 * and logs an empty slot's name once.
 */
#include "game/app/GameSeams.h"

#include <mutex>
#include <set>
#include <string>

#include "kernel/Log.h"
#include "kernel/LuaManager.h"

namespace game {

GameSeams& gameSeams() {
    static GameSeams seams;
    return seams;
}

bool reportEmptySeam(const char* name) {
    static std::mutex mutex;
    static std::set<std::string> reported;
    std::lock_guard<std::mutex> lock(mutex);
    // The insert succeeds only for a new name, so later calls stay silent.
    if (reported.insert(name).second) {
        vexel::kernel::logWarning("[GameSeams] %s not filled\r\n", name);
    }
    return false;
}

void registerGameLua() {
    lua_State* L = vexel::kernel::l3Kernel_GetLuaManager()->state();
    if (L == nullptr) return;
    for (auto step : gameSeams().gameLuaSteps)
        if (step) step(L);
}

}  // namespace game
