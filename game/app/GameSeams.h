#pragma once
// What the application core asks of the game libraries that build after it
// (game data tables, battle, the item, progression and social dialogs).
// Each library fills its slots when it loads; a slot left empty is skipped
// with one log line, so the core runs with whatever libraries are linked.
#include <cstdint>
#include <string>
#include <vector>

#include "kernel/MPID.h"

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
// which it runs; the library of that dialog fills it with a step that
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

// One dialog as the shortcuts see it: whether it is shown, and showing or
// hiding it (showing also brings it to the top).
struct DialogSwitch {
    bool (*isShown)() = nullptr;
    void (*show)(bool show) = nullptr;
};

// --- the game's Lua vocabulary ----------------------------------------------
// The registration steps, in the order they run before the start script.
// Each position is filled by the library that owns it when it loads; an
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
// library of its dialog (scripts cannot tell their order apart).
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

struct GameSeams {
    // One consumer slot per server message id, filled by the library that
    // owns the message's consumer.
    MsgConsumer msgConsumers[kMsgConsumerSlots];

    // --- The world and its general dialogs -----------------------------------
    // The equipment's fatigue check of the user, once a world frame.
    // The tables above.
    void (*worldDialogSteps[kWorldDialogStepCount])(float dt) = {};

    // ---- read by the mission text transform ----

    // ---- Characters (the world, the team and the dialogs they refresh)
    // Portrait refreshes after a look change: the team window, the team
    // members' portraits.
    // The own portrait refreshed after a look change.

    // ---- The inventory (filled by the item dialogs) and what it asks of
    // the dialogs that come with later libraries ----
    // What the buff list calls when the extra inventory slots it grants
    // (its entry 9) changed.

    // --- world entry, level loading, reconnection and reset ----------------
    // The chat input switched into its GM mode.
    // GM value.
    // Full entry: the item dialog's gold.
    // The HUD after a full entry, given the player record: HP and MP bars,
    // portrait, switch dialog, small-map mark and the toolbar's guild button.
    // The guild dialog's guild id.
    // The main toolbar's own action.

    // --- name plates, character effects and script buffers ---

    // --- world population and movement: what the world asks of the
    // character kinds, the team, the battle and the dialogs ---
    // The NPC dialog: shown, and hidden.

    // --- item texts and prompts ------------------------------------------

    // --- requests from other players and received chat ---
    // The user's script check that an item may be traded (the give dialog).
    // --- the local player: the dialogs and world requests it reaches ---
    // After its state changed: the equipment and pet dialogs made busy
    // (locked) or free again.
    // The NPC dialog: the contacted NPC's portrait, the guild page text.
    // The gamble shop shown.
    // --- maps, NPC marks and NPC contact -------------------------------------

    // --- chat ---
    // What the chat asks of the world: the big and small maps' "userhint"
    // marker at a grid cell; the player menu at a desktop point; the player
    // record's switch field sent to the server; the chat configuration page
    // toggled; the combatant of a battle slot.
    // second); the player record's switch field sent to the server; the
    // the player menu at a desktop point; the chat configuration page
    // toggled; the

    // --- character state and equipment; the speed bar -----------------

    // --- the world's mouse and keyboard ---
    // The chat's emoticon pickers hidden.
    // The player pop-up menu hidden.
    // The item dialog's item use on a target of kind 0 the user, 1 a
    // player, 2 an NPC, 5 a pet's owner. True when the use went out (the
    // mouse operation then ends).
    // The chat bar's channel the quick chat phrases go out on.
    // The quick chat phrase 0..9 of the chat settings (null: none).
    // Dialogs the keys toggle that the shortcuts table does not hold: the
    // emoticons, the team dialog.
    // help and the frame-rate display.
    // The display of other players switched as the settings option.
    // --- timed actions, gathering, crafting, stalls and the battle
    // transitions ---
    // The equipment dialog shows the user's working tool.
    // Crafting the user began: the inventory's enchanting.
    // --- the game's Lua vocabulary and what the local player's script
    // functions ask of the dialogs of later libraries ---
    void (*gameLuaSteps[kGameLuaStepCount])(lua_State* L) = {};
    void (*luaDialogClasses[kLuaDialogClassCount])(lua_State* L) = {};
    // The equipment dialog: a title check, the database
    // level and its setter, the data and display refreshes, the player
    // record's attack-type and item-set walks.
    // The inventory: room for n, the first slot for an item, the slot in
    // use, the prompt, the four attribute conditions (STR, VIT, INT, AGI).

    // --- what the battle model asks of the dialogs around it ---
    // --- what the equipment dialog asks of the dialogs around it ---
    // The display mode of the player record applied again by the world.
    // The property displays of the player record refreshed (full: every
    // derived value computed again).

    // --- what the own player's property record asks of the dialogs around
    // it ---
    // The skill page refreshed.
    // The pet page refreshed when it is shown.
    // --- what the round playback asks of the dialogs around it ---
    // --- chat sending and the GM commands ---
    // What GM commands ask of the dialogs: the manufacture dialog shown
    // (kind, page), the mail inbox's title list asked for, the battle bonus
    // dialog shown, the housing's feed time.
    // mail inbox's title list
    // manufacture dialog shown (kind, page), the battle bonus dialog shown,
    // the housing's feed time.
    // asked for, the housing's feed time.
    // --- the system menu, its settings pages and the HUD dialogs ---
    // The information card shown for a player.
    // --- the scripts' free functions and client objects ---
    // --- the buff list, the battle result and the bonus pick ---
    // The dialogs whose capacity the buff list's entries 10 to 12 extend:
    // the skill list.
    // the bank's page tabs, the pet dialog's slots (the skill list is
    // refreshed directly).
    // --- what the inventory's item use and its conditions ask ---
    // The dialogs an item use opens, each given the inventory slot: the
    // rename dialog, the item container, the teleport dialog, the shell
    // change dialog and the home's VIP use. Filled by their libraries.
    // --- the quests and the NPC dialog: what they read of the pet list,
    // the log book, the composite box and the guild, and what the item
    // dialogs ask of the quest scripts ---
    // --- housing ---
    // --- the mail dialogs: what they ask of the pet list, the equipment
    // dialog and the repair shop ---
    // --- the NPC service dialogs (composite box, gem removal, shops) ---
};

// Runs the filled positions of the Lua registration steps in order, on the
// Lua host's state; once before the start script.
void registerGameLua();

GameSeams& gameSeams();

// The run-time tables checked against their full lists: a row of the server
// message family without a consumer, an empty world dialog step, an empty
// Lua registration step, group or dialog class. Empty when all are there.
std::vector<std::string> emptyGameTableEntries();
// Logs one Error line "[GameTables] <entry> is empty" per empty entry and
// returns their number; the client runs it once when it starts.
size_t checkGameTables();

// For a slot found empty: logs "[GameSeams] <name> not
// filled" once per slot name and returns false.
bool reportEmptySeam(const char* name);

}  // namespace game
