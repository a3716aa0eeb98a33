#pragma once
// CGame: the world screen, the third after login and character select.
// While it is shown the screen state is 4. It holds the local player, the
// characters around it, the current map with its level grid and scene
// groups, the world camera, the mouse-button state, the delayed actions
// that wait for a timer, the reconnection counter and the chat timing.
//
// One exists per application: MyView makes it on the first GetGame and
// deletes it at shutdown. It owns its scene groups, level grid, camera,
// level environment and the characters in its tables; it does not own the
// dialogs it shows and hides. Main thread only.
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/scene/cameras/Camera.h"
#include "engine/scene/graph/Group.h"
#include "engine/scene/graph/Ntransform.h"
#include "game/data/Level.h"
#include "game/world/FadeInTable.h"
#include "kernel/util/MPID.h"

struct lua_State;
class CGame;
class MyView;
class CClientCharBase;
class CClientCharNPC;
class CClientCharPlayer;
class CClientCharUser;
class CClientTeam;
class LevelEnvironment;
namespace tarrow {
struct PlayerData;
}  // namespace tarrow
namespace vexel::netio {
struct NetInfo;
}
namespace vexel::engine {
class GUI_dotmap;
struct GuiQueuedEvent;
class Widget;
}

namespace game {
// The dialogs the world's shortcuts toggle.
enum WorldShortcut : int32_t {
    kShortcutSkills,
    kShortcutFriends,
    kShortcutInventory,
    kShortcutRole,
    kShortcutPet,
    kShortcutQuests,
    kShortcutProfessions,
    kShortcutSystem,
    kShortcutWorldMap,
    kShortcutGuild,
    kShortcutTeamPortrait,
    kWorldShortcutCount
};
// Whether the dialog of a shortcut is shown; showing it (on top) or hiding
// it.
bool shortcutShown(WorldShortcut shortcut);
void showShortcut(WorldShortcut shortcut, bool show);
}  // namespace game

// Where a teleport reply sends the user.
struct TeleportDest {
    int32_t mapId = 0;
    int32_t gridX = 0;
    int32_t gridY = 0;
    uint32_t serverAddress = 0;
    uint16_t serverPort = 0;
};

// One row of the NPC catalogue: 65 bytes, packed, little-endian, as the
// catalogue file's "row" elements fill them (absent attributes stay 0).
#pragma pack(push, 1)
struct NPCInfo {
    int32_t nType;             // NPC kind
    int32_t nID;               // NPC database id, the catalogue key
    char szName[21];           // zero-terminated
    int32_t nMapID;
    int32_t nX;                // grid column
    int32_t nZ;                // grid row
    int32_t nDirection;        // direction code (low byte)
    int32_t nBodyID;           // model record
    int32_t nDescType;         // title "NPCDESC_<n>" when positive
    int32_t nFlag;             // bit 0, 4 marks; 4 not listed; 8 no small-map dot
    int32_t nLevel;
    int32_t nContactDistance;  // grid cells, 0 the kind's default
};
#pragma pack(pop)
static_assert(sizeof(NPCInfo) == 65);

// Puts the world's consumers into their message slots of the game's run-time tables and
// hands it the lost game connection (also done when this library loads).
bool installWorldConsumers();
// Puts the consumers of the timed actions, stalls and battle transitions
// into their message slots (also done when this library loads).
bool installBattleConsumers();
// The NPC kinds of resource points (gathering and manufacturing places),
// which carry no name plate and no head mark.
bool isResourceNpcKind(int32_t kind);

// Puts the NPC records' consumers into their slots (also done when this
// library loads).
bool installNpcConsumers();
// Puts the consumers of the players' state, equipment and bank records
// into their slots (also done when this library loads).
bool installCharStateConsumers();

// The display form of a database id: the text of "STUDENT_NUMBER" with the
// id's digits and the job its leading digit names; empty (and a log line)
// when the table's text does not fit those values.
std::string formatStudentNumber(uint32_t databaseId);

// A stall's name from a record's name field (bytes, not necessarily
// terminated); an empty one is the table's "STRING_STALL_NAME" with the
// keeper's name.
std::string stallName(const uint8_t* text, size_t bytes, const std::string& keeper);

// The world's local player character; null while there is no world or it
// has no user yet.
CClientCharUser* worldUser();
// The world's player character in view with an object id (the local
// player too), or null; null while there is no world.
CClientCharBase* worldFindPlayer(const vexel::kernel::rvMPID& id);
// The world's local player's id; false while there is no world or user.
bool worldOwnCharacterId(vexel::kernel::rvMPID& out);
// The current map's ground height at (x, z); 0 off the map or while there
// is no world.
float worldGroundHeight(float x, float z);
// A chat line checked and sent by the world (CGame::SendChat); false while
// there is no world or when the world refused it.
bool worldSendChat(int32_t channel, const char* text, const char* target, bool confirmed);
// The game's two modifier flags (which: 0 the first, 1 the second), read
// when a name link of the chat log is clicked: the first asks for the
// player's information, the second walks to the player. Both start clear;
// the view raises the first while a Shift key is held and the second while
// a Ctrl key is held.
bool gameModifierFlag(int32_t which);
void setGameModifierFlag(int32_t which, bool on);
// A magic effect (with a number, 0 for none) on the local player or the
// player in view of an id; nothing when neither has that id.
void playCharEffect(const vexel::kernel::rvMPID& id, int32_t effect, int32_t number);

// The game's item-link flag: while it is raised, an item clicked in the
// inventory puts its quoted name into the chat input. It is the first
// modifier flag (Shift held).
bool itemLinkFlag();

// Hands a click (click 1) or a cursor update (click 0) with a script mouse
// operation (above CGame::kMouseOpCount) to the scripts'
// "LuaMouseOperationEvent" (click, context, operation, target). The target
// goes typed as its context's object: 0 another player, 1 the user, 2 a pet,
// 3 an NPC, 4 the item dialog, 5 the pet dialog, 6 the equipment dialog, 7
// the skill dialog, 8 the user portrait, 10 and 11 battle clicks, 13 the
// battle's cursor update. A missing function does nothing.
void LuaControlMouseOperation(CGame* game, int32_t click, int32_t context, int32_t operation,
                              CClientCharBase* target);
// The same for a target that is no character: push puts it on the stack as
// its own bound class.
using LuaTargetPush = void (*)(lua_State* L, void* target);
void LuaControlMouseOperation(CGame* game, int32_t click, int32_t context, int32_t operation, void* target,
                              LuaTargetPush push);
// The same for a target that is a slot or a part of a dialog: the scripts
// get its number.
void LuaControlMouseOperation(CGame* game, int32_t click, int32_t context, int32_t operation, int32_t slot);

class CGame {
public:
    // The user's states the world sets.
    static constexpr int32_t kStateIdle = 1;
    static constexpr int32_t kStateGathering = 10;

    // Delayed actions.
    enum PendingAction : int32_t { kNoAction = 0, kTeleport = 1, kBattleStart = 2, kReturnToSelect = 3, kQuit = 4 };
    // m_dwInputFlags bits.
    static constexpr uint32_t kLeftButtonHeld = 16;
    static constexpr uint32_t kRightButtonHeld = 32;
    // Mouse-button timers (seconds) and the drag distance (pixels).
    static constexpr float kHoldSeconds = 0.25f;
    static constexpr float kLongHoldSeconds = 3.0f;
    static constexpr int32_t kDragPixels = 10;
    // The keep-alive goes out once the frame times summed pass this.
    static constexpr float kKeepAliveSeconds = 30.000001907348633f;
    static constexpr uint16_t kMsgKeepAlive = 82;
    static constexpr uint32_t kDefaultChatInterval = 5000;
    // Camera offsets from the user's head to the eye.
    static constexpr float kNearPreset[3] = {-4.2f, -4.2f, -4.2f};
    static constexpr float kFarPreset[3] = {-5.4f, -2.7f, -5.4f};
    static constexpr int32_t kScriptEventLeftWorld = 7;
    // World entry and its records.
    static constexpr uint32_t kLoginReplySize = 381;
    static constexpr uint32_t kTeleportReplySize = 29;
    static constexpr uint32_t kErrorReplySize = 14;
    static constexpr uint8_t kReentry = 5;
    static constexpr uint16_t kMsgMapLoaded = 32;
    static constexpr uint16_t kMsgBackToSelect = 36;
    static constexpr uint16_t kMsgAskTeam = 84;
    static constexpr int32_t kMaxReconnects = 3;
    // Scene bytes the loading bar advances by one for.
    static constexpr int32_t kLoadBytesPerStep = 500;
    static constexpr int32_t kScriptEventFirstEntry = 0;
    static constexpr int32_t kScriptEventTeleported = 31;

    explicit CGame(MyView& view);
    ~CGame();
    CGame(const CGame&) = delete;
    CGame& operator=(const CGame&) = delete;

    // Enters (screen state 4) or leaves the world.
    void Show(bool enter);
    // One world step; frameTimeMs is not read.
    void Update(uint32_t frameTimeMs, float dt);

    CClientCharUser* GetUser() const { return m_pUser; }
    int32_t getMapID() const { return m_nMapID; }
    // The house position of the world entry: the zone in the high 16 bits,
    // the signed room position inside a housing map in the low 16.
    uint32_t getHouseInfo() const { return m_dwHouseInfo; }
    int32_t getMouseOperation() const { return m_nMouseOperation; }
    LevelEnvironment* getLevelEnv() const { return m_pLevelEnv.get(); }
    MyView& getView() const { return view_; }

    // --- input, routed here by MyView while the world is shown ---------------
    // A left press the GUI did not take: the left button is held from now
    // (its hold timers start again). True while a battle runs.
    bool onLeftButtonDown();
    // A right press the GUI did not take: the right button is held from
    // now at (x, y); the drag starts again.
    void onRightButtonDown(int32_t x, int32_t y);
    // Releases: the button is no longer held; a release that ends no hold
    // (left) or no drag (right) is a click.
    void OnMouseLButtonUp(int32_t x, int32_t y);
    void OnMouseRButtonUp(int32_t x, int32_t y);
    // The cursor's movement once a frame (dx, dy as 16-bit wrapped values);
    // force re-runs the hover even on the same character.
    void OnMouseMove(int32_t x, int32_t y, int32_t dx, int32_t dy, int32_t buttons, bool force);
    void OnMouseWheel(int32_t x, int32_t y, int32_t notches, int32_t modifiers, bool flagA, bool flagB);
    void OnKeyDown(int32_t key);
    void OnKeyUp(int32_t key);
    // Nothing when the operation is the current one; resetUI also drops
    // the prompt and the pop-up menus for an operation other than 0.
    void SetMouseOperation(int32_t operation, bool resetUI);
    void resetMouseOpCursor();
    // The name plates while Shift is held.
    void setNPCNamePlates(bool on);
    void setPlayerNamePlates(bool on);
    void setUserNamePlate(bool on);
    // The right-button drag turns the camera: the cursor belongs to it.
    bool isMouseDragging() const { return m_bRButtonDrag != 0; }

    void SetPendingAction(int32_t kind, float delay);
    void ClearPendingAction();
    // True while an action waits; runs it when its delay is over.
    bool UpdatePendingAction(float dt);
    // n > 1 the far preset, else the near one; -1 the user's display
    // setting.
    void SetCameraPreset(int32_t n);
    // The character formula parameters, once.
    bool loadCharParams();
    // Resets the world (the chat too when clearChat).
    void ClearWorld(bool clearChat);
    void resetDialogs(bool clearChat);
    // Hides every shown dialog of the dialog registry (those exempt from
    // hiding stay) and remembers which; clearing shows exactly those again.
    // Nothing when the flag is already so: a second hide must not forget
    // what the first one hid. Dialogs that open on their own check
    // m_bDialogsHidden and refuse while it is set.
    void SetDialogsHidden(bool hidden);
    // The scene groups of the world, made once.
    bool CreateSceneRoots();
    vexel::engine::Ntransform* getWorldRoot() const { return m_pWorldRoot.get(); }
    vexel::engine::Group* getPlayerGroup() const { return m_pPlayerRoot.get(); }

    // --- world entry, level loading, teleport and reconnection --------------
    // Consumers of the game server's records (0 handled, -1 refused).
    int32_t OnA2CPlayerLogin(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t OnA2CTeleport(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t OnA2CPlayerError(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t OnA2CPlayerConnect(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t OnA2CPlayerSelect(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t OnA2CRenameResult(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    // Another player's information in a message box with an OK button.
    int32_t OnA2CPlayerInfo(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    // A player in view loses one script buffer.
    int32_t OnA2CDelLuaBuffer(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    // Records that change nothing here unless a script took them.
    int32_t OnA2CPlayerCanAction(vexel::netio::NetInfo*, const uint8_t*, uint32_t) { return 0; }
    int32_t OnA2CCharFormulaParam(vexel::netio::NetInfo*, const uint8_t*, uint32_t) { return 0; }
    // Loads the level of a map unless it is the loaded one.
    void LoadLevel(int32_t mapId);
    void TeleportTo(int32_t mapId, int32_t column, int32_t row, uint32_t serverAddress, uint16_t serverPort);
    // The game connection closed or could not be made while in the world.
    void OnConnectionLost();
    void BeginLoading(int32_t mapId);
    void EndLoading();
    // The scene loader's progress: data is the world.
    static void OnLevelLoadProgress(void* data, uint32_t bytes);

    // --- pending actions, dialogs and shortcuts ------------------------------
    void requestBackToSelect();
    void requestQuit();
    void toggleSkillDialog();
    void toggleFriendDialog();
    void OpenItemDlg();
    void toggleRoleDialog();
    void OpenPetDlg();
    void toggleQuestDialog();
    void toggleProfessionDialog();
    void toggleSystemDialog();
    void toggleWorldMap();
    void toolbarAction(int32_t action);
    void OnDlgMainToolbarBtnGuild();
    void setPortraitHP(int32_t hp, int32_t max);
    void setPortraitMP(int32_t mp, int32_t max);
    int32_t getLevelID() const { return m_nLevelID; }
    CLevel& getLevel() { return m_Level; }
    size_t getPlayerCount() const { return m_mapPlayers.size(); }
    // The team of the user; without one asks the server for it (message 84).
    CClientTeam* getTeamOrRequest();
    // --- the characters around the user -----------------------------------
    // Consumers of the appear, disappear and pet records (0 handled; -1 a
    // refused record, 1 an unknown character).
    int32_t OnA2COtherPlayerAppear(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t OnA2COtherPlayerDisappear(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t OnA2CNPCAppear(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t OnA2CNPCDisappear(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t OnA2CPlayerPetShow(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t OnA2CPetShowCancel(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t OnA2CPetNameChange(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t OnA2CPetRide(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t OnA2CPetRideCancel(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);

    CClientCharBase* FindPlayer(const vexel::kernel::rvMPID& id) const;
    CClientCharBase* LookupPlayer(const vexel::kernel::rvMPID& id) const { return FindPlayer(id); }
    CClientCharBase* FindNPC(const vexel::kernel::rvMPID& id) const;
    CClientTeam* FindTeam(const vexel::kernel::rvMPID& id) const;
    // Null when the team library is not there.
    CClientTeam* getOrCreateTeam(const vexel::kernel::rvMPID& id);
    CClientCharBase* LookupPlayerByDBID(int32_t dbid) const;
    // Null for a null or empty name; the name compares byte for byte.
    CClientCharBase* FindPlayerByName(const char* name) const;
    CClientCharBase* LookupNpcByDbID(int32_t dbid) const;
    // An id not in the catalogue gets an all-zero row, which stays.
    NPCInfo* GetNPCInfo(int32_t dbid);
    // The character nearest along a ray (every player, shown pet and NPC);
    // null when none is hit.
    CClientCharBase* pickCharacter(const vexel::math::vec3& origin, const vexel::math::vec3& direction,
                                   float length) const;

    // Removal and fading.
    void removeChar(CClientCharBase* character);
    void removeNPC(const vexel::kernel::rvMPID& id);
    void cancelFadeOut(CClientCharBase* character);
    void clearFadeOut();
    void startFadeIn(CClientCharBase* character);
    void updateFades(float dt);

    // Display rules.
    void setShowOtherPlayers(bool show);
    // The HUD of a full entry, from the player record.
    void showEntryHud(const tarrow::PlayerData& player);
    void setShowOtherPets(bool show);
    void applyPlayerDisplay(CClientCharBase* player);
    void applyPetDisplay(CClientCharBase* player);
    // Once a frame: the name plates follow the heads.
    void updateHeadPositions();
    void updatePlayers(float dt);
    void updateNPCs(float dt);

    // --- movement, target marker and follow camera ---------------------------
    // True when the walk started.
    bool MoveTo(int32_t column, int32_t row, int32_t stopDistance, int32_t searchLimit, bool notify);
    // Walk to a character, or with null to the ground under the cursor.
    void moveToChar(CClientCharBase* target, int32_t arrivalAction, bool checkTeam);
    bool joinFight(CClientCharBase* player);
    // The end of an NPC service (the can-move reply, and a process refused
    // for want of MP): the interaction dialogs close when shown.
    void releaseBusyDialogs();
    // What the user does toward a player it walked to: the arrival action
    // of the walk (team, trade, the PK and duel requests, watching its
    // battle); other actions do nothing.
    void arriveAtPlayer(CClientCharBase* player, int32_t action);
    void showTargetMark(const vexel::math::vec3& position);
    void updateTargetMark(float dt);
    void updateFollowCamera();
    void zoomCamera(int32_t delta);
    // The eye for a look-at point: off walls and never nearer than 3.5.
    void placeCamera(vexel::math::vec3 lookAt, vexel::math::vec3& eye);
    void alignCameraToFacing(bool keepLength);
    bool checkTeleportBook(std::string& text);
    int32_t OnA2COtherMove(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t OnA2CPlayerMoveState(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t OnA2CPlayerPointFix(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t OnA2CPetMove(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t OnA2CPlayerCanMove(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    static constexpr uint16_t kMsgJoinFight = 598;
    static constexpr float kMarkerSeconds = 0.75f;

    // The back-to-select wait box's handle (0 without one).
    uint32_t backToSelectBox() const { return m_nBackToSelectBox; }

    // --- NPC catalogue, NPC marks and NPC contact ------------------------------
    // Fills a dot map with the current map's NPCs from the catalogue, which
    // is read from "npc.xml" while it is empty. False when the file is
    // missing or has no "npc" root.
    bool addNpcToDotMap(vexel::engine::GUI_dotmap* dotMap);
    // Replaces the catalogue by the rows of an "npc.xml" text; false (logged,
    // the catalogue empty) without an "npc" root.
    bool parseNpcCatalogue(const std::string& text);
    void refreshMapNpcIcons(vexel::engine::GUI_dotmap* dotMap);
    // With an NPC of a kind other than a resource kind only its head mark;
    // otherwise every NPC's head mark and small-map icon.
    void RefreshNPCMapDots(CClientCharBase* npc);
    void getNpcIconName(int32_t dbid, int32_t kind, std::string& out) const;
    // True when the catalogue row belongs to the current map.
    bool onCurrentMap(const NPCInfo& row) const { return row.nMapID == m_nMapID || row.nMapID == m_nLevelID; }

    void NPCContact(CClientCharBase* npc);
    bool clickNPCSelectDialog(const vexel::kernel::rvMPID& id, bool renew);
    bool LuaNPCDialog(int32_t id, const std::string& text);
    void setNPCHoverCursor(CClientCharBase* npc);
    // Consumers of the NPC records (0 handled; 1 an unknown NPC; -1 a
    // refused record or a list the NPC may not have).
    int32_t OnA2CNPCState(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t OnA2CNPCDialog(vexel::netio::NetInfo*, const uint8_t*, uint32_t) { return 0; }
    int32_t OnA2CNPCGoodsList(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t OnA2CNPCDialogClose(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t OnA2CNPCTeachSkillsList(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t OnA2CNPCTeachRecipesList(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t OnA2CNPCAction(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    // The object id of the VIP shop, which is no NPC in the world.
    static vexel::kernel::rvMPID vipShopId();

    // The keep-alive accumulator, shared by every world (tests reset it).
    static float& keepAliveAccumulator();

    // --- requests from other players and their boxes -------------------------
    // Consumers (0 handled; -1 a refused record or an unknown requester
    // where that is refused).
    int32_t OnA2CPlayerGive(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t OnA2CItemGivePet(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t OnA2CTradePlayerRequest(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t OnA2CTradePlayerStart(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t OnA2CRequestDuel(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t OnA2CDuelResult(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t OnA2CPlayerTeamRequest(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t onA2CMarriageConfirm(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t onA2CMarriageOtherDisagree(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t onA2CMarriageOtherAgree(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t OnA2CWeddingRequest(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t OnA2CWeddingGift(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t OnA2CWeddingEnounce(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t OnA2CChangeWeddingEnounce(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t OnC2AVipSummonRequest(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    // The give dialog for another character, with the inventory's selected
    // item when that may be given.
    void openGiveDialog(CClientCharBase* target);
    // The input box's OK for the wedding vow: 1 to 256 bytes go out.
    void onWeddingEnounceInput();
    // The answer of a request box: what goes back to whom. Each open box
    // has its own, found by the key the box was given.
    struct PendingAnswer {
        uint16_t reply = 0;  // the reply's message id
        vexel::kernel::rvMPID requester;
        std::vector<uint8_t> record;  // the VIP summon's whole reply
    };
    void answerRequest(const PendingAnswer& pending, bool accept);

    // --- received chat, speech and short messages ----------------------------
    int32_t OnA2CPlayerChat(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t OnA2CNPCChat(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t OnA2CNoSpeaking(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t OnA2CMailNewMailSign(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t onA2CSmsSetup(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    // A short message to a number (message 776); nothing for an empty text.
    void SendSms(int32_t number, const char* text);

    // --- team records ---------------------------------------------------------
    int32_t OnA2CPlayerTeamCreate(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t OnA2CPlayerTeamInfo(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t OnA2CPlayerTeamAddPlayer(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t OnA2CPlayerTeamLeave(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t OnA2CPlayerTeamName(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t OnA2CPlayerOthersHP(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t OnA2CPlayerTeamMessage(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    // Nothing here unless a script took it.
    int32_t OnA2CPlayerTeamFormation(vexel::netio::NetInfo*, const uint8_t*, uint32_t) { return 0; }

    // --- players' state, equipment and the bank --------------------------------
    // Consumers (0 handled; -1 a refused record or, where the record needs
    // one, a missing player; 1 from the PK and switch records, which also
    // answer 1 for a player not in view where they change nothing).
    int32_t OnA2CPlayerPropertyInteger(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t OnA2CPlayerState1(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t OnA2CPKBufRefresh(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t OnA2CEquipChange(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t OnA2CPlayerSetSwitch(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t OnA2CItemEquip(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t OnA2CItemUnequip(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t OnA2CPlayerAttrChanged(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t OnA2CItemBank(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t OnA2CItemDeposit(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t OnA2CItemWithdraw(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t OnA2CPlayerBattleResult(vexel::netio::NetInfo*, const uint8_t*, uint32_t) { return 0; }
    int32_t OnA2CVipSetCoin(vexel::netio::NetInfo*, const uint8_t*, uint32_t) { return 0; }
    int32_t OnA2CPlayerGatherInfo(vexel::netio::NetInfo*, const uint8_t*, uint32_t) { return 0; }

    // --- timed actions, gathering, crafting and stalls ------------------------
    // The user's states and actions of timed work.
    static constexpr int32_t kStateBusy = 9;
    static constexpr int32_t kActionIdle = 0;
    static constexpr int32_t kActionShortUse = 5;
    static constexpr int32_t kActionWorking = 27;
    // Requests (the done requests are bare ids).
    static constexpr uint16_t kMsgUseOnTarget = 219;
    static constexpr uint16_t kMsgSkillCastDone = 755;
    static constexpr uint16_t kMsgItemUseDone = 757;
    // Consumers (0 handled; -1 a refused record, a missing character where
    // that is refused, or a sale the user has no part in).
    int32_t OnA2CItemUse(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t OnA2CItemUseEnd(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t OnA2CPlayerSkillCast(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t OnA2CPlayerSkillCastEnd(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t OnA2CPlayerSkillEffect(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t OnA2CPlayerBeginGather(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t OnA2CPlayerStopGather(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t OnA2CPlayerApplyErrorGather(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t OnA2CPlayerFaildGain(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t OnA2CPlayerProfessionExp(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t OnA2CPlayerProfessionExpLimit(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t OnA2CPlayerProfessionSubtype(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t OnA2CPlayerProfessionAddRecipe(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t OnA2CEnchantStart(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t OnA2CMakeStart(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t OnA2CDisenchantStart(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t OnA2CProfessionStop(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t OnA2CStallStart(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t OnA2CStallCancel(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t OnA2CStallStartError(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t OnA2CStallSaleOut(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    // The skill of the use-on-target state used on a target (null: none)
    // with a value: true when message 219 went out.
    bool useSkillOnTarget(CClientCharBase* target, uint8_t value);
    // A click on a stall sign: true when it belongs to a stall.
    bool openStallOf(const vexel::engine::Widget* sign);
    // What the wait bar calls when its time is over.
    void sendItemUseDone();
    void sendSkillCastDone();
    void gatherDone();

    // --- battle entry, battle records and the way back ---------------------
    static constexpr int32_t kStateBattle = 6;
    static constexpr int32_t kBattlePhaseStart = 3;
    static constexpr float kBattleStartDelay = 1.0f;
    int32_t OnA2CBattleInfo(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t OnA2CLeaveBattle(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t OnA2CPlayerStartFight(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t OnA2CPlayerAttack(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t OnA2CPlayerFightQuit(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t OnA2CPlayerFightState(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    // The battle has finished: the world takes the screen back.
    void OnBattleEnd();
    // True between the user's fight end and the battle's end: the gains
    // that arrive then go to the battle result.
    static bool battleGainsPending();
    void HideDialogsForBattle();
    void RestoreDialogsAfterBattle();
    uint32_t battleInfoLength() const { return m_nBattleInfoLength; }

    // --- fields, in the documented order -------------------------------------
    CClientCharUser* m_pUser = nullptr;
    uint8_t m_bPendingTask = 0;
    uint16_t m_wPendingTaskID = 0;
    uint16_t m_wPendingTaskStep = 0;
    uint8_t m_bPendingTaskFlag = 0;
    uint8_t m_bTargetMarker = 0;
    float m_fTargetMarkerTime = 0.0f;
    vexel::utils::AutoRef<vexel::engine::Node> m_pTargetMarker;
    int32_t m_nReconnectCount = 0;
    uint8_t m_bCanReconnect = 1;
    float m_fLoadStartTime = 0.0f;
    std::map<vexel::kernel::rvMPID, CClientCharBase*> m_mapPlayers;
    uint8_t m_bShowOtherPlayers = 1;
    uint8_t m_bShowOtherPets = 1;
    std::map<vexel::kernel::rvMPID, CClientCharBase*> m_mapNPCs;
    uint8_t m_bShowNPCs = 1;
    std::list<std::pair<CClientCharBase*, float>> m_listFadeOut;
    FadeInTable m_mapFadeIn;
    std::map<vexel::kernel::rvMPID, CClientTeam*> m_mapTeams;
    std::list<std::pair<vexel::kernel::rvMPID, std::string>> m_listTeamJoinRequests;
    uint8_t m_cTargetUseKind = 0;
    int16_t m_wTargetUseID = 0;
    int16_t m_wTargetUseArg = 0;
    uint8_t m_cTargetUseFlags = 0;
    uint8_t m_cTargetUseExtra = 0;
    int32_t m_nMapID = 0;
    int32_t m_nLevelID = 0;
    uint32_t m_dwHouseInfo = 0xffff;
    std::string m_strLevelName;
    vexel::utils::AutoRef<vexel::engine::Ntransform> m_pWorldRoot;
    vexel::utils::AutoRef<vexel::engine::Group> m_pNPCRoot;
    vexel::utils::AutoRef<vexel::engine::Group> m_pPlayerRoot;
    vexel::utils::AutoRef<vexel::engine::Group> m_pPetRoot;
    vexel::utils::AutoRef<vexel::engine::Group> m_pOverlayRoot;
    CLevel m_Level;
    std::unique_ptr<LevelEnvironment> m_pLevelEnv;
    uint8_t m_bCameraFree = 0;
    vexel::engine::Camera m_Camera;
    uint8_t m_bBattlePending = 0;
    std::unique_ptr<uint8_t[]> m_pBattleInfo;
    uint32_t m_nBattleInfoLength = 0;
    int32_t m_nBattleStartEffect = -1;
    uint8_t m_bTeleportPending = 0;
    TeleportDest m_TeleportDest;
    int32_t m_nPendingAction = 0;
    float m_fPendingDelay = 0.0f;
    float m_vCameraOffset[3] = {kFarPreset[0], kFarPreset[1], kFarPreset[2]};
    float m_fCameraZoom = 1.0f;
    float m_fCameraHeight = 0.0f;
    int32_t m_nMouseOperation = 0;
    uint32_t m_dwInputFlags = 0;
    int32_t m_nMouseX = 0, m_nMouseY = 0;
    float m_fRButtonTime = 0.0f;
    int32_t m_nRButtonX = 0, m_nRButtonY = 0;
    float m_fLButtonTime = 0.0f;
    uint8_t m_bRButtonDrag = 0;
    uint8_t m_bLButtonHold = 0;
    uint8_t m_bLButtonLongHold = 0;
    uint8_t m_bLevelLoaded = 0;
    int32_t m_nLoadProgress = 0;
    uint8_t m_bMouseOpUIReset = 0;
    CClientCharBase* m_pMouseOnChar = nullptr;
    uint32_t m_dwPublicChannelInterval = kDefaultChatInterval;
    uint32_t m_dwCurMapChannelInterval = kDefaultChatInterval;
    uint32_t m_dwLastPublicChat = 0;
    uint32_t m_dwLastCurMapChat = 0;
    std::set<int32_t> m_setNpcMapDots;
    uint8_t m_bDialogsHidden = 0;
    // One bit per slot of the dialog registry: the dialogs SetDialogsHidden
    // hid.
    std::vector<uint8_t> m_vHiddenDialogs;
    uint8_t m_bReopenItemMall = 0;
    uint8_t m_bAfterLoadAction = 0;
    uint8_t m_bBattleAnnounced = 0;
    uint8_t m_bMouseOpByKey = 0;
    int32_t m_nTeleportEffect = 0;
    uint32_t m_nBackToSelectBox = 0;
    // The NPC catalogue.
    std::map<int32_t, NPCInfo> m_mapNPCInfo;
    // Seconds since the players' guild marks were last refreshed (-1: the
    // timer is not made yet).
    float m_fGuildMarkTimer = -1.0f;
    // The crystal cost of the last teleport-book check.
    int32_t m_nTeleportBookCost = 0;
    // The answers of the open request boxes by their keys.
    std::map<intptr_t, PendingAnswer> m_mapPendingAnswers;

    // --- the world's mouse and keyboard --------------------------------------
    // Mouse operations (MOUSEOPERATION_*); above kMouseOpCount the scripts
    // decide the cursor and the click.
    enum MouseOperation : int32_t {
        kMouseOpNone = 0,
        kMouseOpJoinTeam = 1,
        kMouseOpRequestTrade = 2,
        kMouseOpTrade = 3,
        kMouseOpGuildInvite = 4,
        kMouseOpPK = 5,
        kMouseOpAddFriend = 6,
        kMouseOpAddTeacher = 7,
        kMouseOpGive = 8,
        kMouseOpGivePet = 9,
        kMouseOpTeachSkill = 10,
        kMouseOpUseSkill = 11,
        kMouseOpFix = 12,
        kMouseOpEnchant = 13,
        kMouseOpFixUseItem = 14,
        kMouseOpUseItem = 15,
        kMouseOpDuel = 16,
        kMouseOpUseItemInBattle = 17,
        kMouseOpBattleAudience = 18,
        kMouseOpOpenStall = 19,
        kMouseOpDuelVerbal = 20,
        kMouseOpPKVerbal = 21,
        kMouseOpCount = 22
    };
    // The kinds of a PK request (message 267).
    static constexpr int32_t kPkFight = 2, kPkDuel = 4, kPkDuelVerbal = 8, kPkVerbal = 9;
    static constexpr uint16_t kMsgTeamRequest = 86;
    static constexpr uint16_t kMsgTradeRequest = 172;
    static constexpr uint16_t kMsgPkRequest = 267;
    // Grid cells within which a request goes out at once.
    static constexpr int32_t kRequestCells = 10;

    CClientCharBase* getMouseOnChar() const { return m_pMouseOnChar; }
    // A right click that was no drag; a left click on a character.
    void OnMouseRBClick(int32_t x, int32_t y);
    void OnMouseLBClickChar(CClientCharBase* character);
    // True when the request went out or the user walks toward the target.
    bool TeamRequest(CClientCharBase* player);
    bool requestTrade(CClientCharBase* player);
    bool PKRequest(CClientCharBase* player, int32_t kind);
    // The toolbar's team button, and its trade button.
    void OnTeamButton();
    void onTradeButton();
    // The action bar's entry waiting for a target (flag 64: used at once).
    void SetTargetUse(uint8_t kind, int16_t id, int16_t arg, uint8_t flags, uint8_t extra);
    // A mouse-on event of the GUI over a player's head sign: the prompt with
    // its caption. True when the event was the world's.
    bool OnCharHeadTextHover(const vexel::engine::GuiQueuedEvent& event);

    // --- the user's chat lines and GM commands --------------------------------
    // A typed line checked and sent on its channel (the prefix of the line
    // may choose another); true when it was dealt with, false when refused.
    bool SendChat(int32_t channel, const char* text, const char* target, bool confirmed);
    // A "/" line as a GM command of the user's account: 0 carried out (or
    // refused silently), 3 when it is no GM command.
    static int32_t OnDlgChatBtnSend(const char* text);

private:
    void keepAlive(float dt);
    void updateMouseTimers(float dt);
    void showHoverCursor();
    void turnCamera(int32_t dx, int32_t dy);
    // The prompt and pop-up menus that a new mouse operation closes.
    void resetMouseOpUI();
    // The entry's camera: the user's display preset from its position.
    void placeCamera();
    int32_t permitWalk() const;
    void destroyChar(CClientCharBase* character);
    void showNPC(CClientCharBase* npc, const NPCInfo& row);
    void toggle(game::WorldShortcut shortcut, int32_t rolePage, bool resetTab);
    // The user's camera setting, a byte of its player data (0..3), which
    // the equipment dialog keeps from the world's entry on; 2, the far
    // preset, before (reading it never makes the dialog).
    static int32_t userCameraSetting();
    void forgetPlayers(bool keepUser);
    void StartBattleScene();
    void attachGroups();
    void detachGroups();

    MyView& view_;
};
