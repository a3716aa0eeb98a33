// The contract between the pet list and the pet scripts: what each named
// script function is handed, the slot's setters, the readers' conversions
// and log lines, and the Lua stack left as it was.
#include "PetFixture.h"

#include <algorithm>

#include "game/support/LuaChunks.h"

namespace ferro::test {
namespace {

using PetScripts = PetPage;

// Script stand-ins that note their arguments; the update fills the slot's
// tables through its setters (a number handed to a setter is ignored).
constexpr const char* kRecorder = R"(
said = {}
local function note(...)
    local t = {}
    for i = 1, select('#', ...) do t[#t + 1] = tostring((select(i, ...))) end
    said[#said + 1] = table.concat(t, ' ')
end
PetManage = {
    AddPet = function(u, i, r, s) note('AddPet', u ~= nil, i, r._nMobID, s == nil) end,
    RemovePet = function(u, i) note('RemovePet', u ~= nil, i) end,
    PetDataInitialize = function(u) note('PetDataInitialize', u ~= nil) end,
}
ClientPet_ExtData = {
    Lua_UpdataDataExt = function(u, i, slot, s)
        note('Lua_UpdataDataExt', i, slot.petData._cLevel, s == nil)
        slot:setExtObj({ _nHPMax = 12.9, _nMPMax = -3.5, flag = true, off = false, text = '7' })
        slot:setExtObj(5)
        slot:setExtInLuaObj({ _nStarLevel = 3 })
    end,
    Lua_UpdataDataExtGUI = function(u, i, copy, s) note('Lua_UpdataDataExtGUI', i, copy._wStr, s == nil) end,
    Lua_CalDataExt4prompt = function(r, s, m) note('Lua_CalDataExt4prompt', r._cLevel, m) return { x = 1 } end,
}
ClientPet_ExtDataInLua = {
    UIOperation = {
        setStaAddEnable = function(on) note('setStaAddEnable', on) end,
        CancelAddPoint = function() note('CancelAddPoint') end,
        send2SA = function() note('send2SA') end,
    },
    afterCChangePoint = function() note('afterCChangePoint') end,
    calGUI = function(i) note('calGUI', i) end,
    getTargetPetExtData4Prompt = function(p, k) note('getTargetPetExtData4Prompt', p, k) return 7.9 end,
}
Dlg_PetSta = { refreshUI = function(i) note('refreshUI', i) end }
SetPetExtDataValue = function(u, i, k, v) note('SetPetExtDataValue', u ~= nil, i, k, v) end
)";

std::vector<std::string> said() {
    std::vector<std::string> out;
    lua_State* L = vexel::kernel::l3Kernel_GetLuaManager()->state();
    luabind::object list = luabind::globals(L)["said"];
    for (int i = 1; luabind::type(list[i]) == LUA_TSTRING; ++i)
        out.push_back(luabind::object_cast<std::string>(list[i]));
    runLuaChunk(L, "said = {}");
    return out;
}

TEST_P(PetScripts, EachScriptFunctionIsHandedItsArgumentsAndTheReadersConvert) {
    lua_State* L = vexel::kernel::l3Kernel_GetLuaManager()->state();
    ASSERT_EQ(runLuaChunk(L, kRecorder), "");
    const int top = lua_gettop(L);
    ScopedLogCapture log;

    // A pet before the scripts stored its table.
    Pet rabbit;
    ASSERT_EQ(consume(petList({rabbit})), 0);
    EXPECT_EQ(pets_->getDataExtValue("_nHPMax", 0), 0);
    EXPECT_EQ(log.count("[CDlgPet::getDataExtValue]: _objExt not exist or is not a table!"), 1);
    EXPECT_TRUE(said().empty());  // the list itself calls no script

    Pet wolf;
    wolf.slot = 2;
    wolf.mob = 2;
    wolf.level = 8;
    // No skill dialog: the skill table is nil (showing the pet tab makes
    // the character panel's pages, the skill page among them).
    CDlgSkill::Destroy();
    ASSERT_EQ(consume(petAdd(wolf)), 0);
    std::vector<std::string> calls = said();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0], "AddPet true 2 2 true");
    EXPECT_EQ(calls[1], "Lua_UpdataDataExt 2 8 true");
    // Selecting the new pet: computed again, the point panel reset and
    // previewed, the window script told.
    for (const char* line : {"refreshUI 2", "CancelAddPoint", "setStaAddEnable true", "Lua_UpdataDataExtGUI 2 10 false",
                             "calGUI 2"})
        EXPECT_NE(std::find(calls.begin(), calls.end(), line), calls.end()) << line;

    // The readers: numbers lose their fraction, booleans give 1 and 0,
    // other values and missing keys 0; the number handed to setExtObj left
    // the table in place.
    const struct {
        const char* key;
        int32_t value;
    } reads[] = {{"_nHPMax", 12}, {"_nMPMax", -3}, {"flag", 1}, {"off", 0}, {"text", 0}, {"missing", 0}};
    for (const auto& r : reads) EXPECT_EQ(pets_->getDataExtValue(r.key, 2), r.value) << r.key;
    EXPECT_EQ(pets_->getPetDataExtInLuaValue("_nStarLevel", 2), 3);
    const int missing = log.count("[CDlgPet::getPetDataExtValue4GUI]: _objExt4GUI not exist or is not a table!");
    EXPECT_EQ(pets_->getPetDataExtValue4GUI("_nAtk", 2), 0);
    EXPECT_EQ(log.count("[CDlgPet::getPetDataExtValue4GUI]: _objExt4GUI not exist or is not a table!"), missing + 1);
    EXPECT_EQ(pets_->getDataExtValue("_nHPMax", 5), 0);
    EXPECT_EQ(log.count("[CDlgPet::getDataExtValue]: ClientPetData is NULL! nIndexInternal=5"), 1);
    EXPECT_EQ(pets_->getPetDataExtInLuaValue("_nStarLevel", 127), 0);

    // The other calls.
    pets_->addPoint(1);
    pets_->SetExtDataValue("_nHPMax", 2, 300);
    EXPECT_EQ(pets_->getTargetPetDataExtInLua("_nStarLevel", 4), 7);
    luabind::object prompt = pets_->luaCalPetDataExt(pets_->getPetDataPtr(2), nullptr, 1);
    EXPECT_EQ(luabind::type(prompt), LUA_TTABLE);
    pets_->confirmAddPoint();
    expectFromClient("expect game PET_ADD_POINT slot=2 str=10 vit=9 agi=12 int=6");
    pets_->luaInitPetGUI();
    calls = said();
    for (const char* line : {"afterCChangePoint", "SetPetExtDataValue true 2 _nHPMax 300",
                             "getTargetPetExtData4Prompt 4 _nStarLevel", "Lua_CalDataExt4prompt 8 1", "send2SA",
                             "PetDataInitialize true"})
        EXPECT_NE(std::find(calls.begin(), calls.end(), line), calls.end()) << line;
    ASSERT_EQ(consume({198, 0, 2}), 0);
    calls = said();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0], "RemovePet true 2");  // then the pet before it is selected

    // A script error is caught and logged; the page goes on.
    ASSERT_EQ(runLuaChunk(L, "Dlg_PetSta.refreshUI = function(i) error('broken') end"), "");
    pets_->selectPet(0, true, true);
    EXPECT_EQ(log.count("[LUA]error occurred when call [CDlgPet::luaRefreshStaGUI]"), 1);
    EXPECT_EQ(pets_->getSelectIndex(), 0);
    // Missing or mistyped script parts are skipped without a word.
    ASSERT_EQ(runLuaChunk(L, "ClientPet_ExtDataInLua = 5 Dlg_PetSta = nil PetManage = {}"), "");
    pets_->selectPet(0, true, true);
    pets_->luaInitPetGUI();
    EXPECT_EQ(log.count("[LUA]error occurred"), 1);
    EXPECT_EQ(lua_gettop(L), top);
}

TEST_P(PetScripts, TheSlotsClassGivesItsRecordsAndItsSkillTable) {
    lua_State* L = vexel::kernel::l3Kernel_GetLuaManager()->state();
    ASSERT_EQ(runLuaChunk(L, R"(
ClientPet_ExtData = { Lua_UpdataDataExt = function(u, i, slot, s) held = slot end })"),
              "");
    Pet rabbit;
    rabbit.name = "Bun";
    ASSERT_EQ(consume(petAdd(rabbit)), 0);
    EXPECT_EQ(showLuaValue(L, "held.petData:getName() .. ' ' .. held.petData._cLevel"), "Bun 5");
    EXPECT_EQ(showLuaValue(L, "held:getISkillDB() ~= nil"), "true");  // the skill dialog exists now
    CDlgSkill::Destroy();
    EXPECT_EQ(showLuaValue(L, "held:getISkillDB() == nil"), "true");
    ASSERT_EQ(runLuaChunk(L, "held:setExtObj({ _nHPMax = 99 }) held:setExtObj('no') held:setExtObj4GUI(nil)"), "");
    EXPECT_EQ(pets_->getDataExtValue("_nHPMax", 0), 99);
    ASSERT_EQ(runLuaChunk(L, "held = nil"), "");
}

INSTANTIATE_TEST_SUITE_P(Headless, PetScripts, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
