#pragma once
// The turn-based battle: one object for the whole process (theBattle(),
// `g_Battle` to scripts) holding 30 combatant slots, the stage the battle
// is in, its scene nodes, camera and flat level grid. The same object is
// filled at each battle start and emptied at its end.
//
// Slots 0..14 are the attacking side, 15..29 the defending side; the pet of
// the player in slot s stands in slot s + 5. The world reaches the running
// battle through CBattle::current(), which is set while a battle runs.
#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/scene/graph/Group.h"
#include "engine/scene/graph/Ntransform.h"
#include "game/data/Level.h"
#include "game/battle/BattleCharState.h"
#include "kernel/util/MPID.h"

class CClientCharBase;
class CharSoundSource;
struct lua_State;

enum BATTLESTAGE : int32_t {
    BATTLESTAGE_PEACE = 0,
    BATTLESTAGE_STARTING = 1,
    BATTLESTAGE_WAITING = 2,
    BATTLESTAGE_INPUTCOMMAND = 3,
    BATTLESTAGE_PLAYBACK = 4,
    BATTLESTAGE_ENDING = 5,
    BATTLESTAGE_VOTE = 6,
    BATTLESTAGE_ANSWER = 7,
};

enum BATTLETYPE : int32_t {
    BATTLETYPE_PVE = 0,
    BATTLETYPE_QUEST = 1,
    BATTLETYPE_PVP = 2,
    BATTLETYPE_GUILDWAR = 3,
    BATTLETYPE_DUEL = 4,
    BATTLETYPE_NPC = 5,
    BATTLETYPE_GM = 6,
    BATTLETYPE_LUA = 7,
    BATTLETYPE_DUELVERBAL = 8,
    BATTLETYPE_PVPVERBAL = 9,
};

// One "luabattle" element of the battle scene configuration.
struct BattleSceneConfig {
    std::string sceneFile;
    std::vector<std::string> music;
    std::map<uint8_t, std::pair<float, float>> coords;  // slot -> (x, z)
};

class CBattle {
public:
    static constexpr int32_t kSlots = 30;
    static constexpr int32_t kHalf = 15;
    static constexpr int32_t kPetOffset = 5;
    static constexpr uint32_t kRecordBytes = 28;
    static constexpr uint32_t kPetRecordBytes = 52;
    static constexpr uint32_t kInfoHead = 21;
    static constexpr uint16_t kSceneReady = 783;
    static constexpr uint16_t kSequenceAck = 984;
    static constexpr uint16_t kDeathPenaltyChoice = 627;
    static constexpr float kEndingPause = 1.0f;
    static constexpr float kFadeSeconds = 1.0f;
    static constexpr float kStarDistance = 10.0f;
    static constexpr const char* kStartPath = "/data/effect/path/path_battlestart.xml";
    static constexpr const char* kWinPath = "/data/effect/path/path_battlewin.xml";

    CBattle();
    ~CBattle();
    CBattle(const CBattle&) = delete;
    CBattle& operator=(const CBattle&) = delete;

    // --- what the world calls ---
    // The frame update while a battle runs.
    void Update(float dt) { update(dt); }
    // Empties the battle at once (the world's teardown).
    void Clear() { clear(); }
    // The combatants' name plates on (Shift held) or off.
    void refreshNames(bool on);
    CClientCharBase* getMouseOnChar() const;
    CClientCharBase* getUserPetChar() const { return getPetChar(); }
    CClientCharBase* getCharBySlot(int32_t slot) const { return getChar(slot); }
    // The input round's record: the raided side and the seconds (0 for the
    // short form); the round number stored first.
    void StartTurn(int32_t first, int32_t second);
    void setCurrentValue(uint8_t value) { m_nRound = value; }
    // The round report (CBattle::OnA2CPlayerAttack).
    void OnAttack(const uint8_t* message, uint32_t length);
    // The quitting player's record from the message's third byte.
    void OnFightQuit(const uint8_t* data, uint32_t length);
    // The leave-battle record (or null), finishing at once when flag is set.
    void BattleEnd(const uint8_t* message, uint32_t length, int32_t flag);

    // --- the battle's share of the world's mouse and keys ---
    // The cursor's movement (x, y, the movement since the last frame and
    // the view's button flags), a left and a right click.
    void OnMouseMove(int32_t x, int32_t y, int32_t dx, int32_t dy, int32_t buttons);
    void OnMouseLBClick(int32_t x, int32_t y);
    void OnMouseRBClick(int32_t x, int32_t y);
    // Whose command is being chosen: 0 the user's, 1 the pet's, -1 nobody's.
    int32_t inputTurn() const { return isUserInputTurn() ? 0 : isPetInputTurn() ? 1 : -1; }
    // The user's side: 0 the first 15 places, 1 the second.
    int32_t userSide() const { return m_cUser >= 0 && !isAtker(m_cUser) ? 1 : 0; }
    // A place holds a combatant that is not dead.
    bool isAliveAt(int32_t slot) const;
    // Chooses a command for the round (kind, id, extra, target flags); true
    // when it was accepted. Sends the chosen command at a target place.
    bool checkCommand(int32_t kind, int32_t id, int32_t extra, int32_t flags);
    void sendCommand(int32_t targetSlot);
    // A key released during the battle: acts in the pet's input turn, or in
    // the user's with Alt held.
    // A's random enemy is the characters' random draw modulo the count of
    // living enemies.
    void OnKeyUp(int32_t key, bool alt);

    // The running battle, or null.
    static CBattle* current();
    static void setCurrent(CBattle* battle);

    // --- the model ---
    bool isInBattle() const { return m_nStage != BATTLESTAGE_PEACE; }
    int32_t Stage() const { return m_nStage; }
    void setStage(int32_t stage);
    void setStateWaiting() { m_nStage = BATTLESTAGE_WAITING; }
    int32_t battleType() const { return m_nBattleType; }
    CClientCharBase* getChar(int32_t slot) const;
    const BattleCharState* slot(int32_t slot) const;
    BattleCharState* slot(int32_t slot);
    bool isPlayerInBattle(const vexel::kernel::rvMPID& id) const { return findPlayerSlot(id) >= 0; }
    int32_t findPlayerSlot(const vexel::kernel::rvMPID& id) const;
    CClientCharBase* getPetChar() const;
    bool isPetAlive() const;
    bool isUserInputTurn() const { return m_nStage == BATTLESTAGE_INPUTCOMMAND && m_nInputTurn == 0; }
    bool isPetInputTurn() const { return m_nStage == BATTLESTAGE_INPUTCOMMAND && m_nInputTurn == 1; }
    bool canUserInput() const;
    bool canPetInput() const;
    bool getInputTurn(uint8_t& turn) const;
    bool canUserAct() const;
    bool canPetAct() const;
    int32_t GetUserMP() const;
    int32_t GetUserRage() const;
    int32_t GetPetMP() const;
    int32_t GetPetRage() const;
    int32_t getDefaultTarget(int32_t slot) const;
    CLevel& getLevel() { return m_Level; }
    void OnKeyDown(int32_t key) { (void)key; }
    int32_t getUserIndex() const { return m_cUser; }
    int32_t getPetIndex() const { return m_cPet; }
    bool userOnDefendingSide() const { return m_bDefender != 0; }
    const vexel::math::vec3& cameraOffset() const { return m_vCameraOffset; }
    float countdown() const { return m_fCountdown; }
    bool penaltyWait() const { return m_bPenaltyWait != 0; }
    void clearPenaltyWait() { m_bPenaltyWait = 0; }
    // True while the character is a lent world character of this battle.
    bool isLentWorldChar(const CClientCharBase* character) const;
    // 1 while the character takes part in the running battle as a lent
    // world character, else 0.
    uint8_t worldCharFlag(const CClientCharBase* character) const {
        return isInBattle() && isLentWorldChar(character) ? 1 : 0;
    }
    // A world character left the world: a running battle drops its fighter.
    void worldCharLeft(CClientCharBase* character);
    // The world is about to delete its characters: when this battle is not
    // the running one, whatever it still holds of the world goes back.
    void releaseWorldChars();
    // A battle still running ends at once, without its pause; a battle
    // still set as the running one while at peace is only cleared.
    static void endRunning();

    static bool isAtker(int32_t slot) { return static_cast<uint8_t>(slot) < kHalf; }
    static bool isDefer(int32_t slot) { return slot >= kHalf && slot < kSlots; }
    static bool isAlly(int32_t a, int32_t b);
    bool validAliveTarget(int32_t slot) const;

    void update(float dt);

    // --- start ---
    bool BattleStart(const uint8_t* message, uint32_t length);
    vexel::math::vec3 getBattleCharInitPos(int32_t slot);
    vexel::math::vec3 getEscapePos(int32_t slot);
    vexel::math::vec3 getProtectedPos(int32_t slot);
    void queueTalk(int32_t slot, int32_t group, int32_t id);
    void showQueuedTalks();
    void sendSceneReady();
    const std::string& sceneFile() const { return m_strSceneFile; }
    vexel::engine::Ntransform* sceneRoot() const { return m_pSceneRoot.get(); }
    vexel::engine::Group* charGroup() const { return m_pCharGroup.get(); }
    vexel::engine::Group* effectGroup() const { return m_pEffectGroup.get(); }

    // --- the scene configuration ---
    bool LoadLuaBattleConfig();
    const BattleSceneConfig* getBattleConfig(int32_t mapId);
    // The scene's position in the level record's list for a seed.
    static uint32_t sceneIndex(uint32_t seed, uint32_t count);

    // --- combatants ---
    // Reads one record from [cursor, end); the slot, or -1 when the record
    // is refused (logged) or does not fit (the cursor is left as it was).
    int32_t addCombatant(const uint8_t*& cursor, const uint8_t* end, bool succour);
    void placeCombatant(int32_t slot);
    int32_t OnA2CAddSuccor(const uint8_t* message, uint32_t length);
    int32_t OnA2CAudience(const uint8_t* message, uint32_t length);
    void removeCombatant(int32_t slot);
    void removeFighter(const vexel::kernel::rvMPID& id, bool dropFromWorldList);
    void updateRemovedChars(float dt);
    void restoreWorldChars();
    size_t removedCount() const { return m_removed.size(); }
    size_t savedWorldCount() const { return m_saved.size(); }

    // --- end ---
    bool finishBattle();
    void clear();
    // Every combatant gone: lent world characters back in the world, the
    // battle's own destroyed, the slots emptied.
    void releaseCombatants();
    void releaseNodes();
    // The battle's 3D sound source: made at the first start and placed anew
    // at each; it stays from battle to battle and goes with the nodes, while
    // the audio manager that made it is still there.
    CharSoundSource* soundSource() const { return m_pSound.get(); }
    void releaseSound();
    // The world goes (shutdown, or its scene objects are about to go): the
    // battle emptied, its nodes released and its configuration forgotten,
    // as when the process started.
    void shutdown();
    void sendDeathPenaltyChoice(bool withItem, uint8_t slot);

    // --- the round report and its playback ---
    static constexpr uint16_t kRoundShown = 264;
    static constexpr uint32_t kAttackHead = 7;
    static constexpr uint32_t kEffectBytes = 11;
    // One action: the stages of one sequence number, in their order.
    struct ActionGroup {
        uint8_t sequence = 0;
        std::vector<BattleStage> stages;
    };
    // Reads a round report into the action lists and the end-of-round
    // records and starts its playback; -1 (logged) for a report shorter
    // than its head.
    int32_t OnA2CPlayerAttack(const uint8_t* message, uint32_t length);
    // Schedules the actions of the round and ends it (stages 2..7).
    void updatePlayback(float dt);
    // True when every slot is idle.
    bool updateSlots(float dt);
    bool updateSlot(int32_t slot, float dt);
    void onSlotIdle(int32_t slot);
    void showStageTalks(int32_t actor, int32_t moment, BattleStage& stage);
    void addDelayedHint(int32_t colour, const std::string& text);
    void flushDelayedHints();
    // The end-of-round count-down of every living combatant's buffs.
    void tickBuffRounds();
    const std::deque<ActionGroup>& actionList(int32_t which) const { return which == 0 ? m_listA : m_listB; }
    size_t endRecordCount() const { return m_endRecords.size() / kEffectBytes; }
    bool playbackPending() const { return m_bPlaybackPending != 0; }
    uint8_t lastSequence() const { return m_nLastSequence; }

    // --- effect records ---
    // Applies the 11-byte records of the list for an actor (-1 none) with
    // the hit action and die mode of the step that applies them, then
    // empties the list.
    void applyEffects(int32_t actor, std::vector<uint8_t>& list, int32_t hitAction, int32_t dieMode);
    // The random byte of the hit reaction; the C library's generator
    // unless a test sets another (null: that one again).
    using RandomByteSource = uint8_t (*)();
    static void setRandomByteSource(RandomByteSource source);
    // The hit reaction for a hit without a given action on a combatant
    // with an HP maximum: 3 (a flash), 33 or 6.
    static int32_t hitReaction(int32_t lastDamage, int32_t hpMax, uint8_t random);

    // --- stage execution ---
    // Starts the current steps of the slot's running step lists; true when
    // that left the slot without steps (it is then idle).
    bool startStage(int32_t slot);
    // Runs the slot's current steps for one frame; true when it finished.
    bool playbackStage(int32_t slot, float dt);
    // The stage's summon records become combatants, which walk from the
    // actor to their places in the duration.
    void summonCombatants(int32_t actor, BattleStage& stage, float duration);
    void moveToSlotPos(int32_t mover, int32_t destination, float duration, bool stopShort, float fixedSpeed, bool run);
    void moveToProtect(int32_t protector, int32_t protectedSlot, float duration);
    void moveToEscape(int32_t slot, float duration);
    void callBackPet(int32_t actor, int32_t target, float duration);
    // The script's die mode for a killing hit; 3 when it has none.
    int32_t getDieMode(float damageRatio, bool pendingDeath);
    void playBattleSound(int32_t code, int32_t value, CClientCharBase* character);
    // Where die modes 1 (table 1) and 2 (table 2) throw the combatant of a
    // slot.
    static vexel::math::vec3 dieFlightTarget(int32_t table, int32_t slot);

    // Scripts see the battle under this name.
    static const char* scriptClassName() { return "CBattle"; }
    // Class "CBattle", g_Battle, BATTLESTAGE and the command-line colours:
    // the battle's step of the game's Lua registration.
    static void registerLua(lua_State* L);

    // --- command input and targeting (BattleInput.cpp) ---
    // Command kinds: 0 none, 1 a basic command, 2 an item (its inventory
    // slot), 3 a skill (its index in the skill dialog's list).
    enum CommandKind : int32_t { kCmdNone = 0, kCmdBasic = 1, kCmdItem = 2, kCmdSkill = 3 };
    // The default command: attack (1, 1, 0) at players, pets and monsters
    // of the other side.
    static constexpr int32_t kDefaultFlags = 0x2E;
    static constexpr uint16_t kUserCommand = 262;
    static constexpr uint16_t kPetCommand = 269;
    static constexpr uint32_t kCommandBytes = 8;
    // How deep a skill may name skills inside it before the check fails.
    static constexpr int32_t kFuncCheckDepth = 8;
    // Cursor ids of the targeting.
    enum : int32_t {
        kCursorDefault = 1, kCursorInvalid = 2, kCursorValidBasic = 10, kCursorValidItem = 29,
        kCursorValidSkill = 30, kCursorWaitItem = 31, kCursorWaitSkill = 32, kCursorWaitBasic = 33,
    };

    // The start of an input round: raided side (0 none, 1 the first 15
    // slots, 2 the others) and the seconds for the input (0: 30).
    void OnA2CStartFight(uint8_t raidedSide, uint8_t seconds);
    void selectDefaultCommand();
    // The hover (slot, or -1 to pick under the mouse), its highlight and
    // the cursor.
    void updateMouseCursor(int32_t slot);
    // The left click on the hovered slot.
    void OnMouseLBClick();
    // The camera: turned by a right-button drag, zoomed by the wheel.
    void OnMouseMove(int32_t dx, int32_t buttons);
    void zoomCamera(int32_t wheel);
    int32_t OnA2CCommandOver(const uint8_t* message, uint32_t length);
    // Script rounds that take no command: milliseconds of the countdown.
    void Round_Answer_Input(int32_t milliseconds);
    void Round_Vote_Input(int32_t milliseconds);
    // A function entry of the chosen item or skill checked on the hovered
    // slot; depth counts the skills it was reached through.
    bool funcCheck(uint16_t function, int32_t x, int32_t y, int32_t depth = 0);
    // The chosen item's use conditions (kinds and values, up to three);
    // the count copied.
    int32_t getCondition(uint8_t kinds[3], int32_t values[3]) const;
    // What the command input does when a round report arrives: the marks
    // of commands in cleared, the command bar told and hidden, the hover
    // recomputed.
    void onRoundReportInput();
    // The time-out of the input stage: default commands sent.
    void inputTimedOut();

    int32_t commandKind() const { return m_nCmdKind; }
    uint16_t commandId() const { return m_wCmdId; }
    uint16_t commandExtra() const { return m_wCmdExtra; }
    uint32_t commandFlags() const { return m_dwCmdFlags; }
    int32_t inputTurnValue() const { return m_nInputTurn; }
    int32_t hoveredSlot() const { return m_cHover; }
    uint8_t roundNumber() const { return m_nRound; }
    const std::set<uint8_t>& highlighted() const { return m_highlighted; }
    float cameraDistanceMax() const { return m_fCameraDisMax; }
    float cameraDistanceMin() const { return m_fCameraDisMin; }

    // --- command lines (CommandLines.cpp) ---
    static constexpr int32_t kLineColours = 7;
    static constexpr const char* kLineModel = "/data/effect/line01/line01.polygonsoup";
    struct CommandLine {
        int8_t from = -1;
        int8_t to = -1;
        uint8_t kind = 255;
        vexel::kernel::rvMPID id;
        float heightOffset = 0.0f;
        bool inUse() const { return from >= 0 && to >= 0; }
    };
    void addCommandLine(int8_t from, int8_t to, int32_t colour);
    void delCommandLine(uint32_t colour);
    void getCommandLineColor(int32_t colour, float rgb[3]);
    CClientCharBase* getLineOwner(const CommandLine& line) const;
    void updateCommandLines();
    const CommandLine& commandLine(int32_t colour) const { return m_lines[colour]; }
    vexel::engine::Ntransform* commandLineNode(int32_t colour) const { return m_lineNodes[colour].get(); }
    // The line's local matrix: from the from character's world matrix, the
    // two bound boxes placed in the world (centre, half extents), the
    // height over the model, the line's own offset and the model's length.
    static vexel::math::mat44 commandLineMatrix(const vexel::math::mat44& fromWorld, const float fromBox[6],
                                                const float toBox[6], float heightOverModel, float offset,
                                                float modelLength);

private:
    struct SavedWorldChar {
        uint8_t slot = 0;
        CClientCharBase* character = nullptr;
        vexel::math::vec3 position;
        vexel::math::vec3 facing;
        uint32_t moveMode = 0;
    };
    struct RemovedChar {
        uint8_t slot = 0;
        uint8_t kind = 0;
        CClientCharBase* character = nullptr;
        float fade = 0.0f;
    };
    struct QueuedTalk {
        uint8_t slot = 0;
        int32_t group = 0;
        int32_t id = 0;
    };

    int32_t mpOrRage(int32_t slot, bool rage, const char* where) const;
    std::vector<SavedWorldChar>::iterator findSaved(const CClientCharBase* character);
    void restoreWorldChar(const SavedWorldChar& saved);
    // Deletes a character the battle made; a lent world character is left.
    void dropChar(CClientCharBase* character);
    bool chooseScene(uint32_t seed, int32_t mapId, bool& musicChosen);
    void loadSceneFile(const std::string& file);
    void readScriptSettings();
    // Makes the sound source on first use and places it for this battle.
    void placeSoundSource();
    void sendSequenceAck();
    std::string getMobTitle(int32_t slot);

    std::array<BattleCharState, kSlots> m_slots;
    std::vector<SavedWorldChar> m_saved;
    uint8_t m_bDefender = 0;
    int8_t m_cUser = -1;
    int8_t m_cPet = -1;
    int8_t m_cHover = -1;
    uint8_t m_nRound = 0;
    std::string m_strSceneFile;
    vexel::utils::AutoRef<vexel::engine::Ntransform> m_pSceneRoot;
    vexel::utils::AutoRef<vexel::engine::Group> m_pEffectGroup;
    vexel::utils::AutoRef<vexel::engine::Group> m_pCharGroup;
    CLevel m_Level;
    vexel::math::vec3 m_vCameraOffset{0.0f, 0.0f, 0.0f};
    int32_t m_nStage = BATTLESTAGE_PEACE;
    int32_t m_nBattleType = BATTLETYPE_PVE;
    float m_fCountdown = 0.0f;
    int32_t m_nInputTurn = -1;
    int32_t m_nEndEffect = -1;
    uint8_t m_bPenaltyWait = 0;
    int32_t m_nDefaultCamera[3] = {-14, -7, -14};
    uint8_t m_bPlaybackPending = 0;
    std::vector<RemovedChar> m_removed;
    uint8_t m_bHintsAllowed = 0;
    std::vector<QueuedTalk> m_talks;
    std::map<uint16_t, BattleSceneConfig> m_configs;
    bool m_bConfigLoaded = false;
    std::map<uint8_t, vexel::math::vec3> m_startCoords;
    bool m_bStartCoords = false;
    std::vector<std::string> m_pendingTexts;
    uint8_t m_nLastSequence = 0;
    float m_fCameraDisMax = 21.0f;
    float m_fCameraDisMin = 7.5f;
    float m_fLineModelLength = 5.2134733f;
    float m_fLineHeightOverModel = 0.0f;
    float m_fLineHeightScope = 0.0f;
    uint8_t m_kept[3] = {};
    // The command input.
    int32_t m_nCmdKind = kCmdNone;
    uint16_t m_wCmdId = 0;
    uint16_t m_wCmdExtra = 0;
    uint32_t m_dwCmdFlags = 0;
    std::set<uint8_t> m_highlighted;
    // The command lines, one per colour.
    std::array<vexel::utils::AutoRef<vexel::engine::Ntransform>, kLineColours> m_lineNodes;
    std::array<CommandLine, kLineColours> m_lines;
    // The round's playback.
    std::deque<ActionGroup> m_listA;
    std::deque<ActionGroup> m_listB;
    std::vector<uint8_t> m_endRecords;
    std::vector<std::pair<int32_t, std::string>> m_delayedHints;
    uint32_t m_nStepSerial = 0;
    // The stage whose effects are being applied (for the step lists a
    // revival adds), -1 none.
    int32_t m_nApplyingStage = -1;
    // The battle's sound source (null until the first start, or without an
    // audio device).
    std::unique_ptr<CharSoundSource> m_pSound;

    using StartFn = int32_t (CBattle::*)(int32_t slot, BattleStepList& list, BattleStage& stage, BattleStep& step);
    using FinishFn = bool (CBattle::*)(int32_t slot, BattleStepList& list, BattleStage& stage, BattleStep& step);
    using EventFn = void (CBattle::*)(int32_t slot, BattleStage& stage, const BattleStepEvent& event);
    static const StartFn kStepStarts[STEP_FUNC_COUNT];
    static const FinishFn kStepFinishes[STEP_FUNC_COUNT];
    static const EventFn kStepEvents[STAGE_EVENT_COUNT];
    void appendSteps(int32_t slot, BattleStepList list);
    BattleStage& stageOf(int32_t slot, const BattleStepList& list);
    bool readGroups(const uint8_t*& cursor, const uint8_t* end, uint32_t count, uint8_t first,
                    std::deque<ActionGroup>& list);
    void settleStages(int32_t slot, bool withCounters);
    bool targetValid(const BattleStage& stage) const;
    void faceOtherSide(int32_t slot);
    void hitEffect(CClientCharBase* character);
    // Step starts (0 started, 1 skip the step, 2 end the slot's start).
    int32_t startNothing(int32_t, BattleStepList&, BattleStage&, BattleStep&) { return 0; }
    int32_t startGotoTarget(int32_t slot, BattleStepList&, BattleStage& stage, BattleStep& step);
    int32_t startGoback(int32_t slot, BattleStepList&, BattleStage& stage, BattleStep& step);
    int32_t startEscape(int32_t slot, BattleStepList&, BattleStage& stage, BattleStep& step);
    int32_t startSetAction(int32_t slot, BattleStepList&, BattleStage& stage, BattleStep& step);
    int32_t startCounterstrike(int32_t slot, BattleStepList&, BattleStage& stage, BattleStep& step);
    int32_t startPetSendout(int32_t slot, BattleStepList&, BattleStage& stage, BattleStep& step);
    int32_t startPetCallback(int32_t slot, BattleStepList&, BattleStage& stage, BattleStep& step);
    int32_t startDie(int32_t slot, BattleStepList&, BattleStage& stage, BattleStep& step);
    int32_t startTargetGoback(int32_t slot, BattleStepList&, BattleStage& stage, BattleStep& step);
    int32_t startTargetSetAction(int32_t slot, BattleStepList&, BattleStage& stage, BattleStep& step);
    int32_t startTargetGotoActor(int32_t slot, BattleStepList&, BattleStage& stage, BattleStep& step);
    int32_t startProtectGotoTarget(int32_t slot, BattleStepList&, BattleStage& stage, BattleStep& step);
    int32_t startProtectGoback(int32_t slot, BattleStepList&, BattleStage& stage, BattleStep& step);
    int32_t startTame(int32_t slot, BattleStepList& list, BattleStage& stage, BattleStep& step);
    int32_t startTargetReverse(int32_t slot, BattleStepList&, BattleStage& stage, BattleStep& step);
    int32_t startTargetReverseActor(int32_t slot, BattleStepList&, BattleStage& stage, BattleStep& step);
    int32_t startTargetGobackSpeed(int32_t slot, BattleStepList&, BattleStage& stage, BattleStep& step);
    int32_t startTameSuccess(int32_t slot, BattleStepList&, BattleStage& stage, BattleStep& step);
    // Finish tests, with what follows a finished step.
    bool finishAtOnce(int32_t, BattleStepList&, BattleStage&, BattleStep&) { return true; }
    bool finishActorStopped(int32_t slot, BattleStepList&, BattleStage& stage, BattleStep& step);
    bool finishDuration(int32_t slot, BattleStepList& list, BattleStage& stage, BattleStep& step);
    bool finishSummonsStopped(int32_t slot, BattleStepList& list, BattleStage& stage, BattleStep& step);
    bool finishPetCallback(int32_t slot, BattleStepList&, BattleStage& stage, BattleStep& step);
    bool finishDie(int32_t slot, BattleStepList& list, BattleStage& stage, BattleStep& step);
    bool finishTargetStopped(int32_t slot, BattleStepList&, BattleStage& stage, BattleStep& step);
    bool finishTargetStoppedTurning(int32_t slot, BattleStepList& list, BattleStage& stage, BattleStep& step);
    bool finishProtect(int32_t slot, BattleStepList& list, BattleStage& stage, BattleStep& step);
    bool finishTargetReverse(int32_t slot, BattleStepList& list, BattleStage& stage, BattleStep& step);
    bool finishTargetDuration(int32_t slot, BattleStepList& list, BattleStage& stage, BattleStep& step);
    bool finishTameSuccess(int32_t slot, BattleStepList&, BattleStage& stage, BattleStep& step);
    // Events.
    void eventEffect(int32_t slot, BattleStage& stage, const BattleStepEvent& event);
    void eventAffected(int32_t slot, BattleStage& stage, const BattleStepEvent& event);
    void eventSound(int32_t slot, BattleStage& stage, const BattleStepEvent& event);
    void eventCamera(int32_t slot, BattleStage& stage, const BattleStepEvent& event);
};

// The process's one battle.
CBattle& theBattle();
