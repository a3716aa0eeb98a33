// The battle as scripts see it: class "CBattle", the global g_Battle, the
// BATTLESTAGE table and the command-line colour constants. Filled into
// the battle's step of the game's Lua registration.
#include "game/app/GameTables.h"
#include "game/battle/Battle.h"
#include "kernel/luahost/LuaManager.h"
#include "library/luabind/luabind.h"

namespace {

// Scripts call the side rules as members of g_Battle.
bool atker(CBattle&, int32_t at) { return CBattle::isAtker(at); }
bool defer(CBattle&, int32_t at) { return CBattle::isDefer(at); }
bool ally(CBattle&, int32_t a, int32_t b) { return CBattle::isAlly(a, b); }
int32_t userIndex(const CBattle& battle) { return battle.getUserIndex(); }
// Stored as it is: a script that waits for the server does not refresh the
// speed bar.
void stateWaiting(CBattle& battle) { battle.setStateWaiting(); }
bool aliveTarget(const CBattle& battle, int32_t at) { return battle.validAliveTarget(at); }
// Vote and answer rounds a script opens, their time in milliseconds.
void answerRound(CBattle& battle, int32_t milliseconds) { battle.Round_Answer_Input(milliseconds); }
void voteRound(CBattle& battle, int32_t milliseconds) { battle.Round_Vote_Input(milliseconds); }
// Slots outside a byte are no slots: they reach the line rules as -1.
int8_t slotArgument(int32_t slot) { return slot >= -128 && slot <= 127 ? static_cast<int8_t>(slot) : int8_t(-1); }
void addLine(CBattle& battle, int32_t from, int32_t to, int32_t colour) {
    battle.addCommandLine(slotArgument(from), slotArgument(to), colour);
}
void delLine(CBattle& battle, int32_t colour) {
    if (colour >= 0) battle.delCommandLine(static_cast<uint32_t>(colour));
}
int32_t stage(const CBattle& battle) { return battle.Stage(); }
void changeStage(CBattle& battle, int32_t value) { battle.setStage(value); }

struct Named {
    const char* name;
    int32_t value;
};

constexpr Named kStages[] = {
    {"BATTLESTAGE_PEACE", BATTLESTAGE_PEACE},       {"BATTLESTAGE_STARTING", BATTLESTAGE_STARTING},
    {"BATTLESTAGE_WAITING", BATTLESTAGE_WAITING},   {"BATTLESTAGE_INPUTCOMMAND", BATTLESTAGE_INPUTCOMMAND},
    {"BATTLESTAGE_PLAYBACK", BATTLESTAGE_PLAYBACK}, {"BATTLESTAGE_ENDING", BATTLESTAGE_ENDING},
    {"BATTLESTAGE_VOTE", BATTLESTAGE_VOTE},         {"BATTLESTAGE_ANSWER", BATTLESTAGE_ANSWER},
};

// The colour of a command line is also its number.
constexpr Named kLineColourNames[] = {
    {"BATTLE_COMMAND_LINE_RED", 0},    {"BATTLE_COMMAND_LINE_GREEN", 1}, {"BATTLE_COMMAND_LINE_BLUE", 2},
    {"BATTLE_COMMAND_LINE_YELLOW", 3}, {"BATTLE_COMMAND_LINE_PURPLE", 4}, {"BATTLE_COMMAND_LINE_CYAN", 5},
    {"BATTLE_COMMAND_LINE_TURQ", 6},   {"BATTLE_COMMAND_LINE_COUNT", 7},
};

}  // namespace

void CBattle::registerLua(lua_State* L) {
    if (L == nullptr) return;
    using namespace luabind;
    module(L)[class_<CBattle>(scriptClassName())
                  .def("Round_Answer_Input", &answerRound)
                  .def("Round_Vote_Input", &voteRound)
                  .property("Stage", &stage, &changeStage)
                  .def("setStateWaiting", &stateWaiting)
                  .def("isAtker", &atker)
                  .def("isDefer", &defer)
                  .def("isAlly", &ally)
                  .def("getUserIndex", &userIndex)
                  .def("addCommandLine", &addLine)
                  .def("delCommandLine", &delLine)
                  .def("validAliveTarget", &aliveTarget)];
    object globals = luabind::globals(L);
    globals["g_Battle"] = &theBattle();
    object stages = newtable(L);
    for (const Named& s : kStages) stages[s.name] = s.value;
    globals["BATTLESTAGE"] = stages;
    for (const Named& c : kLineColourNames) globals[c.name] = c.value;
}

namespace {

[[maybe_unused]] const bool g_battleLua = [] {
    game::gameTables().gameLuaSteps[game::kLuaBattle] = &CBattle::registerLua;
    return true;
}();

}  // namespace
