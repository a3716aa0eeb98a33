/*
 * Keeps the single table object that the game's parts fill, and checks it for gaps. The check
 * gathers one text per empty entry, then logs each as an error and returns their number, leaving
 * the tables as they were. Lua registration walks the same object and passes over empty steps
 * without a word, so the check is what reports them.
 */
#include "game/app/GameTables.h"

#include <string>

#include "game/lua/GameLua.h"
#include "game/net/MsgProcedurer.h"
#include "kernel/luahost/LuaManager.h"
#include "kernel/runtime/Log.h"

namespace game {

// Built on the first call, so code filling entries during static initialisation finds it ready
// whatever the order of the source files.
GameTables& gameTables() {
    static GameTables tables;
    return tables;
}

namespace {

// The world's dialog steps by name, in the order of WorldDialogStep.
constexpr const char* kWorldDialogStepNames[kWorldDialogStepCount] = {
    "DlgTimer if created",
    "DlgWait if shown",
    "ChatBleb",
    "DlgInfoCard if shown",
    "DlgEquip empty",
    "DlgBattleResult if created",
    "DlgBuffer if shown",
    "DlgMailInbox if shown",
    "DlgHomeItem if shown",
    "DlgItem",
    "DlgEquip frame",
    "DlgBank",
    "DlgStall if created",
    "DlgStallBuy if created",
    "DlgTradePlayer if created",
    "DlgTradeNPC if created",
    "DlgTradeNPCFix if created",
    "DlgChatLog",
    "DlgChat",
    "DlgPortraitUser",
    "DlgTeam if shown",
    "DlgMobBook if shown",
    "DlgBattleBonuds if visible",
    "ItemMall if shown",
    "FpsHit if shown",
    "DlgPlayerPopMenu",
    "DlgMap",
    "DlgSamllMap",
    "DlgWeddingGuest if shown and pending",
    "DlgShellChange if shown",
};

}  // namespace

std::vector<std::string> emptyGameTableEntries() {
    std::vector<std::string> out;
    const GameTables& tables = gameTables();
    size_t rows = 0;
    const net::MsgFamilyRow* family = net::messageFamily(&rows);
    for (size_t i = 0; i < rows; ++i) {
        // The remainder keeps the index inside the table: id 1030 would read slot 6.
        const MsgConsumer& consumer = tables.msgConsumers[family[i].id % kMsgConsumerSlots];
        if (consumer.getter == nullptr || consumer.operation == nullptr)
            out.push_back(std::string("message ") + family[i].name + " (" + std::to_string(family[i].id) + ") of " +
                          family[i].owner + "::" + family[i].operation);
    }
    // The step number also indexes the name list, so a step added to the enum needs its name at
    // the same position.
    for (int32_t step = 0; step < kWorldDialogStepCount; ++step)
        if (tables.worldDialogSteps[step] == nullptr)
            out.push_back(std::string("world dialog step ") + kWorldDialogStepNames[step]);
    for (const std::string& step : lua::pendingGameLuaSteps()) out.push_back("Lua registration " + step);
    return out;
}

size_t checkGameTables() {
    const std::vector<std::string> empty = emptyGameTableEntries();
    for (const std::string& entry : empty) vexel::kernel::logError("[GameTables] %s is empty\r\n", entry.c_str());
    return empty.size();
}

void registerGameLua() {
    lua_State* L = vexel::kernel::l3Kernel_GetLuaManager()->state();
    // Without a Lua state nothing is registered, and the caller is not told.
    if (L == nullptr) return;
    for (auto step : gameTables().gameLuaSteps)
        if (step) step(L);
}

}  // namespace game
