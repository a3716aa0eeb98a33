// The inventory's class is among the dialog classes the game's Lua
// registration binds at its dialog-classes step.
#include <gtest/gtest.h>

#include "game/lua/ClientLua.h"
#include "kernel/luahost/LuaManager.h"
#include "library/luabind/luabind.h"

TEST(DlgItemLua, TheInventoryClassComesWithTheDialogClasses) {
    lua_State* L = vexel::kernel::l3Kernel_GetLuaManager()->state();
    ASSERT_NE(L, nullptr);
    luabind::open(L);
    auto* lua = vexel::kernel::l3Kernel_GetLuaManager();
    ASSERT_TRUE(lua->DoString("CDlgItem = nil CDlgRoleBase = nil"));
    registerDialogClasses(L);
    ASSERT_TRUE(lua->DoString("itemClass = type(CDlgItem) roleClass = type(CDlgRoleBase)"));
    EXPECT_EQ(luabind::object_cast<std::string>(luabind::globals(L)["itemClass"]), "table");
    // The character panel's page class comes from the same library.
    EXPECT_EQ(luabind::object_cast<std::string>(luabind::globals(L)["roleClass"]), "table");
    lua->DoString("itemClass = nil roleClass = nil");
}
