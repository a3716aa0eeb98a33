// Typed chat lines through the world's sending and the GM commands, from a
// GM account with every right (the account level of the equipment page's
// player record): the prefix, the checks and every command
// with whatever arguments the input gives. The line is copied into a
// buffer of exactly its length plus the terminator, so a read past it
// shows. The requests it builds are checked against their own length
// fields on the way; the network client has no connection, so nothing
// leaves the process.
#include "tests/fuzz/FuzzQuiet.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/gui/dlg/DlgMgr.h"
#include "game/app/MyView.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/world/ChatSend.h"
#include "game/world/Game.h"
#include "kernel/bindings/ScriptEventMgr.h"
#include "kernel/luahost/LuaManager.h"

namespace {

// A chunk typed after "/lua" may loop for ever: the count hook stops it.
void stopLongChunks(lua_State* L, lua_Debug*) { luaL_error(L, "too long"); }

void checkRecords(const std::string& text) {
    using namespace game::chat_send;
    for (int32_t channel : {0, 1, 11}) {
        const std::vector<uint8_t> chat = chatRecord(channel, text, text);
        if (chat.size() != kChatHead + chat[32] || chat[32] == 0 || chat[32] > kChatTextMax) __builtin_trap();
        if (chat[11 + kNameMax] != 0) __builtin_trap();
    }
    const std::vector<uint8_t> broadcast = broadcastRecord(text);
    if (broadcast.size() != kChatHead + broadcast[32]) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    static const bool ready = [] {
        // No files are touched and the process never ends from a chunk.
        lua_State* L = vexel::kernel::l3Kernel_GetLuaManager()->state();
        lua_pushnil(L);
        lua_setglobal(L, "os");
        lua_pushnil(L);
        lua_setglobal(L, "io");
        lua_sethook(L, &stopLongChunks, LUA_MASKCOUNT, 100000);
        return true;
    }();
    (void)ready;
    const std::string text(reinterpret_cast<const char*>(data), size);
    checkRecords(text);
    std::vector<char> line(text.c_str(), text.c_str() + text.size() + 1);
    // Every input ends with no dialogs: the record is made again each time.
    CDlgEquip::GetInstance()->getPlayerData()->nAccountLV = 0xffffffffu;
    CGame* world = theView().GetGame();
    game::chat_send::lastAcceptedLine() = 0;
    world->m_dwLastPublicChat = world->m_dwLastCurMapChat = 0;
    const int32_t channel = size > 0 ? data[0] % 14 : 0;
    world->SendChat(channel, line.data(), line.data(), size > 1 && (data[1] & 1) != 0);
    CGame::OnDlgChatBtnSend(line.data());
    theView().endWorld();
    vexel::kernel::ScriptEventMgr::getInstance().dispatchCustomEvents();
    vexel::engine::CDlgMgr::getInstance()->destroyAll();
    return 0;
}
