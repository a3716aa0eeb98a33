// The chat log's and the chat bar's classes are among the dialog classes
// the game's Lua registration binds at its dialog-classes step.
#include <gtest/gtest.h>

#include "game/lua/ClientLua.h"
#include "kernel/luahost/LuaManager.h"
#include "library/luabind/luabind.h"

TEST(ChatLua, TheChatClassesComeWithTheDialogClasses) {
    lua_State* L = vexel::kernel::l3Kernel_GetLuaManager()->state();
    ASSERT_NE(L, nullptr);
    luabind::open(L);
    auto* lua = vexel::kernel::l3Kernel_GetLuaManager();
    ASSERT_TRUE(lua->DoString("CDlgChatLog = nil CDlgChat = nil"));
    registerDialogClasses(L);
    ASSERT_TRUE(lua->DoString("chatClasses = type(CDlgChatLog) .. ' ' .. type(CDlgChat)"));
    EXPECT_EQ(luabind::object_cast<std::string>(luabind::globals(L)["chatClasses"]), "table table");
    lua->DoString("chatClasses = nil");
}
