#pragma once
// The character kinds' tests: the character world of CharacterFixture.h,
// the character classes made known to Lua as the game's registration makes
// them known (ClientChar and the kinds derived from it), and the script
// tables a case defines removed again after it.
#include <gtest/gtest.h>

#include <string>

#include "CharacterFixture.h"
#include "game/lua/ClientLua.h"
#include "kernel/luahost/LuaManager.h"

namespace ferro::test {

class CharKindsTest : public ClientCharTest {
protected:
    void SetUp() override {
        ClientCharTest::SetUp();
        L = vexel::kernel::l3Kernel_GetLuaManager()->state();
        ASSERT_NE(L, nullptr);
        using luabind::class_;
        luabind::open(L);
        registerClientChars(L);
        luabind::module(L)[(class_<CClientCharPet, CClientCharBase>("ClientPet"),
                            class_<CClientCharNPC, CClientCharBase>("ClientNPC")
                                .def("GetDBID", &CClientCharNPC::GetDBID))];
    }
    void TearDown() override {
        run("Player = nil CallBack = nil ClientPet_ExtDataInLua = nil Task = nil seen = nil");
        lua_gc(L, LUA_GCCOLLECT, 0);
        ClientCharTest::TearDown();
    }

    void run(const std::string& text) { ASSERT_TRUE(vexel::kernel::l3Kernel_GetLuaManager()->DoString(text.c_str())) << text; }
    // The global `seen` as a text ("nil" when unset).
    std::string seen() {
        lua_getglobal(L, "seen");
        const char* text = lua_tostring(L, -1);
        std::string out = text != nullptr ? text : "nil";
        lua_pop(L, 1);
        return out;
    }

    lua_State* L = nullptr;
};

}  // namespace ferro::test
