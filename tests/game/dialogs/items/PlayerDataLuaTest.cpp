// The own player's record as the scripts reach it: the user's "_Data" is
// the record the equipment page holds, so a script's assignment lands
// there, and a read-only value refuses one.
#include "PropertyFixture.h"

#include "game/lua/GameRecordsLua.h"
#include "game/support/LuaChunks.h"

namespace ferro::test {
namespace {

std::string runChunk(lua_State* L, const std::string& chunk) { return runLuaChunk(L, chunk); }

TEST_P(PropertyServer, GoldAssignedByAScriptChangesTheRecordTheEquipmentPageHolds) {
    lua_State* L = vexel::kernel::l3Kernel_GetLuaManager()->state();
    luabind::globals(L)["u"] = user();
    const int32_t id = equip_->getPlayerData()->nDBID;
    EXPECT_EQ(runChunk(L, "u._Data.dwGold = 123456 u._Data.wAddPoint = 7"), "");
    EXPECT_EQ(equip_->getPlayerData()->dwGold, 123456);
    EXPECT_EQ(equip_->getPlayerData()->wAddPoint, 7);
    EXPECT_NE(runChunk(L, "u._Data.nDBID = 1").find("read-only"), std::string::npos);
    EXPECT_EQ(equip_->getPlayerData()->nDBID, id);
    EXPECT_EQ(runChunk(L, "u = nil"), "");
}

}  // namespace
}  // namespace ferro::test
