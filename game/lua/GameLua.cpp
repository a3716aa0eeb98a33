/*
 * Puts function pointers into the game's table of Lua registration steps while static objects are
 * initialized, and later lists the places that are still null. No Lua state is touched until a
 * step is run with one. Composite steps do their own registration and then call the optional slots
 * in gameLuaGroups(), which they read at that moment, so another library may fill its slot at any
 * time before the step runs. The name tables run parallel to the slot arrays and must change
 * together with them.
 */
#include "game/lua/GameLua.h"

#include "engine/gui/controls/MapView.h"
#include "game/app/GameTables.h"
#include "game/data/DataLua.h"
#include "game/data/ScriptCalls.h"
#include "game/screens/Select.h"
#include "game/lua/ClientObjectsLua.h"
#include "game/lua/GameFunctionsLua.h"
#include "game/lua/GameRecordsLua.h"
#include "game/lua/LuaConstants.h"
#include "game/dialogs/progression/quests/QuestManage.h"
#include "game/dialogs/progression/skills/DlgSkill.h"
#include "library/luabind/luabind.h"

namespace game::lua {
namespace {

// Indexed by step number, so the order must follow the step constants. Too few names would leave
// null pointers at the end, from which pendingGameLuaSteps would build a std::string.
const char* const kStepNames[kGameLuaStepCount] = {
    "kernel",          "engine",           "common",           "GUI_dot",          "client characters",
    "battle",          "skill records",    "home",             "team",             "game classes",
    "NPC classes",     "pet classes",      "free functions",   "ItemInfoClient",   "COnePeriod",
    "CSmsPeriod",      "SMSPersonalInfo",  "CSmsTemplate",     "CSmsInfoToFriend", "CSmsSetup",
    "dialog classes",  "small map",        "select camera",    "BuffInfoClient",   "battle states",
    "web browser",     "ManufactureRecipeClient",
};

// Entry i names tables.luaDialogClasses[i]; reordering one side alone makes the report name the
// wrong dialog.
const char* const kDialogClassNames[kLuaDialogClassCount] = {
    "CDlgPet",         "CDlgRoleBase",     "CDlgItem",     "CDlgRecipe", "CDlgManufacture",
    "CDlgPortraitUser", "CDlgBackground",  "CDlgChatLog",  "CDlgChat",   "CDlgMainToolbar",
    "CDlgSelect_NewChar", "CDlgSpeedBar",  "CDlgMap",
};

void registerGuiDot(lua_State* L) { luabind::module(L)[luabind::class_<vexel::engine::GUI_dot>("GUI_dot")]; }

// The mouse and cursor tables are made even while the gameClasses slot is null; a null slot is
// simply skipped.
void registerGameClassesStep(lua_State* L) {
    registerMouseCursorTables(L);
    if (LuaStep classes = gameLuaGroups().gameClasses) classes(L);
}

// The free-function groups of step 13, in this order, with their names.
struct FunctionGroup {
    // A pointer to member rather than the slot's value: the table can stay constant while the slot
    // is read at the time of use.
    LuaStep GameLuaGroups::*slot;
    const char* name;
};
const FunctionGroup kFunctionGroups[] = {
    {&GameLuaGroups::freeFunctions, "game free functions"},
    {&GameLuaGroups::inventoryFunctions, "inventory functions"},
    {&GameLuaGroups::equipCompareFunctions, "equipment comparison functions"},
    {&GameLuaGroups::chatFunctions, "chat functions"},
    {&GameLuaGroups::compositeFunctions, "composite box functions"},
    {&GameLuaGroups::socialFunctions, "social functions"},
    {&GameLuaGroups::mailFunctions, "mail functions"},
    {&GameLuaGroups::guildFunctions, "guild functions"},
    {&GameLuaGroups::homeFunctions, "home functions"},
    {&GameLuaGroups::forumFunctions, "forum functions"},
};

// The quest and script call functions have no slot here, so pendingGameLuaSteps cannot list them
// on their own.
void registerFreeFunctionsStep(lua_State* L) {
    registerGameEnumerations(L);
    for (const FunctionGroup& group : kFunctionGroups)
        if (LuaStep functions = gameLuaGroups().*group.slot) functions(L);
    CQuestManage::registerLua(L);
    // The scripts' debug bridge.
    registerScriptCallsLua(L);
}

void registerPetStep(lua_State* L) {
    registerPetClassesLua(L);
    if (LuaStep petSlot = gameLuaGroups().petSlotClass) petSlot(L);
}

// The initializer runs for its side effects; the bool's value carries nothing. Steps not assigned
// here, such as the battle or team step, are left as they are.
const bool g_installed = [] {
    GameTables& tables = gameTables();
    tables.gameLuaSteps[kLuaCommon] = [](lua_State*) { registerCommonLua(); };
    tables.gameLuaSteps[kLuaGuiDot] = &registerGuiDot;
    tables.gameLuaSteps[kLuaGameClasses] = &registerGameClassesStep;
    tables.gameLuaSteps[kLuaFreeFunctions] = &registerFreeFunctionsStep;
    tables.gameLuaSteps[kLuaItemInfo] = &registerItemInfoClientLua;
    tables.gameLuaSteps[kLuaOnePeriod] = &registerOnePeriodLua;
    tables.gameLuaSteps[kLuaSmsPeriod] = &registerSmsPeriodLua;
    tables.gameLuaSteps[kLuaSmsPersonalInfo] = &registerSmsPersonalInfoLua;
    tables.gameLuaSteps[kLuaSmsTemplate] = &registerSmsTemplateLua;
    tables.gameLuaSteps[kLuaSmsInfoToFriend] = &registerSmsInfoToFriendLua;
    tables.gameLuaSteps[kLuaSmsSetup] = &registerSmsSetupLua;
    tables.gameLuaSteps[kLuaBuffInfo] = &registerBuffInfoClientLua;
    tables.gameLuaSteps[kLuaRecipeClient] = &::registerRecipeClientLua;
    // The skill records' classes with "GetSkillInfo" and "GetClientSkill",
    // then the skill page's own functions, in this order.
    tables.gameLuaSteps[kLuaSkillRecords] = [](lua_State* L) {
        registerSkillRecordsLua(L);
        CDlgSkill::registerLua(L);
    };
    tables.gameLuaSteps[kLuaNpc] = &registerNpcClassesLua;
    tables.gameLuaSteps[kLuaPet] = &registerPetStep;
    tables.gameLuaSteps[kLuaSelectCamera] = &::registerSelectLua;
    gameLuaGroups().gameClasses = &registerGameClassesLua;
    gameLuaGroups().freeFunctions = &registerGameFunctionsLua;
    return true;
}();

}  // namespace

// The local static is built on the first call, so a static initializer in another file can fill a
// slot before this file's own initializers have run.
GameLuaGroups& gameLuaGroups() {
    static GameLuaGroups groups;
    return groups;
}

// An index outside the table, such as -1 or kGameLuaStepCount, gives an empty string.
const char* gameLuaStepName(int32_t step) { return step >= 0 && step < kGameLuaStepCount ? kStepNames[step] : ""; }

// Tests for null only, and looks at a composite step's inner places whether or not the step itself
// is filled: with the free functions step and its ten groups all null, eleven names come out.
// Called before static initialization is over, it would still list places that are about to be
// filled.
std::vector<std::string> pendingGameLuaSteps() {
    std::vector<std::string> out;
    const GameTables& tables = gameTables();
    for (int32_t step = 0; step < kGameLuaStepCount; ++step) {
        if (tables.gameLuaSteps[step] == nullptr) out.emplace_back(kStepNames[step]);
        if (step == kLuaCommon) {
            for (int32_t inner = 0; inner < kCommonLuaStepCount; ++inner)
                if (commonLuaSteps()[inner] == nullptr) out.emplace_back(commonLuaStepName(inner));
        } else if (step == kLuaGameClasses && gameLuaGroups().gameClasses == nullptr) {
            out.emplace_back("l3Image and CGame");
        } else if (step == kLuaFreeFunctions) {
            for (const FunctionGroup& group : kFunctionGroups)
                if (gameLuaGroups().*group.slot == nullptr) out.emplace_back(group.name);
        } else if (step == kLuaPet && gameLuaGroups().petSlotClass == nullptr) {
            out.emplace_back("ClientPetData");
        } else if (step == kLuaDialogClasses) {
            for (int32_t dialog = 0; dialog < kLuaDialogClassCount; ++dialog)
                if (tables.luaDialogClasses[dialog] == nullptr) out.emplace_back(kDialogClassNames[dialog]);
        }
    }
    return out;
}

}  // namespace game::lua
