#pragma once
// The client classes as the game's registration binds them into the
// kernel's Lua state, with the player record as the game registers it,
// small bindings of the case's own for "LuaBufferData", "LuaBufferFuncData"
// and "TitleInfo", the kernel's "MPID" and the item classes. The script
// functions reach the user's real owners; the character fixture puts the
// game's tables back after every case.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/characters/CharacterFixture.h"
#include "game/data/DataLua.h"
#include "game/data/ItemDB.h"
#include "game/data/PlayerData.h"
#include "game/lua/LuaBufferFunc.h"
#include "game/lua/GameRecordsLua.h"
#include "game/support/LuaChunks.h"
#include "kernel/bindings/KernelLua.h"
#include "kernel/luahost/LuaManager.h"
#include "library/luabind/luabind.h"

namespace ferro::test {

class ClientLuaTest : public ClientCharTest {
protected:
    void SetUp() override {
        ClientCharTest::SetUp();
        L = vexel::kernel::l3Kernel_GetLuaManager()->state();
        ASSERT_NE(L, nullptr);
        luabind::open(L);
        vexel::kernel::registerKernelFunctionsLua(L);
        registerItemLua(L);
        using luabind::class_;
        // The player record as the game registers it: a class is bound once
        // per process, so a case's own binding would lose to an earlier one.
        game::lua::registerPlayerDataLua(L);
        luabind::module(L)[(class_<tarrow::LuaBufferData>("LuaBufferData")
                                .property("_nID", +[](const tarrow::LuaBufferData& b) { return b._nID; }),
                            class_<tarrow::LuaBufferFuncData>("LuaBufferFuncData")
                                .def_readonly("_nFunc", &tarrow::LuaBufferFuncData::_nFunc)
                                .def_readonly("_nValue", &tarrow::LuaBufferFuncData::_nValue),
                            class_<tarrow::TitleInfo>("TitleInfo")
                                .property("name", +[](const tarrow::TitleInfo& t) { return t.name; }))];
        game::registerGameLua();
    }
    void TearDown() override {
        if (L != nullptr) {
            run("u = nil p = nil s = nil r = nil t = nil Buffer = nil BattleBuffer = nil");
            lua_gc(L, LUA_GCCOLLECT, 0);
        }
        ClientCharTest::TearDown();
    }

    // Runs a chunk; "" or the error text.
    std::string run(const std::string& chunk) { return runLuaChunk(L, chunk); }
    // tostring of an expression's value, or "error: ..." when it raised one.
    std::string show(const std::string& expression) { return showLuaValue(L, expression); }
    template <class T>
    void setGlobal(const char* name, T value) {
        luabind::globals(L)[name] = value;
    }

    lua_State* L = nullptr;
};

}  // namespace ferro::test
