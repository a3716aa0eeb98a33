#pragma once
// The game's run-time tables: the consumer of each server message, the
// world's per-frame dialog steps in their order, and the Lua registration
// steps with their dialog classes. Each part of the game fills its rows
// when the library loads; the client checks at start-up that every row of
// the full lists is there (checkGameTables), and a missing one is an Error
// line naming it. Every other call between parts of the game is a direct
// call.
#include <cstdint>
#include <string>
#include <vector>

#include "kernel/util/MPID.h"

namespace vexel::netio {
struct NetInfo;
}
namespace tarrow {
struct Item;
struct PlayerData;
class ISkillDB;
}
struct ActionBarInfo;
namespace vexel::engine {
class QePrompt;
class CMsgBox;
struct GuiQueuedEvent;
}

struct lua_State;
class CClientTeam;
class CClientCharBase;
class CClientCharPlayer;
class CClientCharNPC;
struct BattleSkillStages;
struct BattleBuffRecord;

namespace vexel::engine {
class RenderCallback;
}

namespace game {

// The consumer of one server message: its owner's getter (called only when
// no script took the message) and the owner's operation, which answers 0
// for a handled record, -1 for one it refuses.
struct MsgConsumer {
    void* (*getter)() = nullptr;
    int32_t (*operation)(void* owner, vexel::netio::NetInfo* connection, const uint8_t* message,
                         uint32_t* length) = nullptr;
};
constexpr uint32_t kMsgConsumerSlots = 1024;  // message ids 0..1023

// The per-frame steps of the world's dialogs, in the order the world runs
// them. Each position is named after its dialog and the condition under
// which it runs; that dialog's own file fills it with a step that
// checks the condition itself. An empty position is skipped.
enum WorldDialogStep : int32_t {
    kStepDlgTimerIfCreated,
    kStepDlgWaitIfShown,
    kStepChatBleb,
    kStepDlgInfoCardIfShown,
    kStepDlgEquipEmpty,
    kStepDlgBattleResultIfCreated,
    kStepDlgBufferIfShown,
    kStepDlgMailInboxIfShown,
    kStepDlgHomeItemIfShown,
    kStepDlgItem,
    kStepDlgEquipFrame,
    kStepDlgBank,
    kStepDlgStallIfCreated,
    kStepDlgStallBuyIfCreated,
    kStepDlgTradePlayerIfCreated,
    kStepDlgTradeNPCIfCreated,
    kStepDlgTradeNPCFixIfCreated,
    kStepDlgChatLog,
    kStepDlgChat,
    kStepDlgPortraitUser,
    kStepDlgTeamIfShown,
    kStepDlgMobBookIfShown,
    kStepDlgBattleBonudsIfVisible,
    kStepItemMallIfShown,
    kStepFpsHitIfShown,
    kStepDlgPlayerPopMenu,
    kStepDlgMap,
    kStepDlgSamllMap,
    kStepDlgWeddingGuestIfShownAndPending,
    kStepDlgShellChangeIfShown,
    kWorldDialogStepCount
};

// --- the game's Lua vocabulary ----------------------------------------------
// The registration steps, in the order they run before the start script.
// Each position is filled by the file that owns it while the library loads; an
// empty position is skipped.
enum GameLuaStep : int32_t {
    kLuaKernel,
    kLuaEngine,
    kLuaCommon,
    kLuaGuiDot,
    kLuaClientChars,  // the characters and the client's own functions
    kLuaBattle,
    kLuaSkillRecords,
    kLuaHome,
    kLuaTeam,
    kLuaGameClasses,
    kLuaNpc,
    kLuaPet,
    kLuaFreeFunctions,
    kLuaItemInfo,
    kLuaOnePeriod,
    kLuaSmsPeriod,
    kLuaSmsPersonalInfo,
    kLuaSmsTemplate,
    kLuaSmsInfoToFriend,
    kLuaSmsSetup,
    kLuaDialogClasses,
    kLuaSmallMap,
    kLuaSelectCamera,
    kLuaBuffInfo,
    kLuaBattleRecords,
    kLuaWebBrowser,
    kLuaRecipeClient,
    kGameLuaStepCount
};
// The dialog classes of the dialog-classes step, each registered by the
// file of its dialog (scripts cannot tell their order apart).
enum LuaDialogClass : int32_t {
    kLuaDlgPet,
    kLuaDlgRoleBase,
    kLuaDlgItem,
    kLuaDlgRecipe,
    kLuaDlgManufacture,
    kLuaDlgPortraitUser,
    kLuaDlgBackground,
    kLuaDlgChatLog,
    kLuaDlgChat,
    kLuaDlgMainToolbar,
    kLuaDlgSelectNewChar,
    kLuaDlgSpeedBar,
    kLuaDlgMap,
    kLuaDialogClassCount
};

struct GameTables {
    // One consumer per server message id.
    MsgConsumer msgConsumers[kMsgConsumerSlots];
    // The world's per-frame dialog steps, in WorldDialogStep order.
    void (*worldDialogSteps[kWorldDialogStepCount])(float dt) = {};
    // The Lua registration steps and the dialog classes of their
    // dialog-classes step.
    void (*gameLuaSteps[kGameLuaStepCount])(lua_State* L) = {};
    void (*luaDialogClasses[kLuaDialogClassCount])(lua_State* L) = {};
};

// Runs the filled positions of the Lua registration steps in order, on the
// Lua host's state; once before the start script.
void registerGameLua();

GameTables& gameTables();

// The run-time tables checked against their full lists: a row of the server
// message family without a consumer, an empty world dialog step, an empty
// Lua registration step, group or dialog class. Empty when all are there.
std::vector<std::string> emptyGameTableEntries();
// Logs one Error line "[GameTables] <entry> is empty" per empty entry and
// returns their number; the client runs it once when it starts.
size_t checkGameTables();

}  // namespace game
