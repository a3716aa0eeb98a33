#pragma once
// The turn-based battle: one object for the whole process (theBattle(),
// `g_Battle` to scripts) holding 30 combatant slots, the stage the battle
// is in, its scene nodes, camera and flat level grid. The same object is
// filled at each battle start and emptied at its end.
//
// Slots 0..14 are the attacking side, 15..29 the defending side; the pet of
// the player in slot s stands in slot s + 5. The world reaches the running
// battle through CBattle::current(), which is set while a battle runs; its
// virtual operations are what the world calls, so that world tests can
// stand in a battle of their own.
#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/scene/Group.h"
#include "engine/scene/Ntransform.h"
#include "game/app/data/Level.h"
#include "game/app/battle/BattleCharState.h"
#include "kernel/MPID.h"

class CClientCharBase;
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
    virtual ~CBattle();
    CBattle(const CBattle&) = delete;
    CBattle& operator=(const CBattle&) = delete;

    // --- what the world calls ---
    // The frame update while a battle runs.
    virtual void Update(float dt) { update(dt); }
    // Empties the battle at once (the world's teardown).
    virtual void Clear() { clear(); }
    // The combatants' name plates on (Shift held) or off.
    virtual void refreshNames(bool on);
    virtual CClientCharBase* getMouseOnChar() const;
    virtual CClientCharBase* getUserPetChar() const { return getPetChar(); }
    virtual CClientCharBase* getCharBySlot(int32_t slot) const { return getChar(slot); }
    // The input round's records and the round report belong to later
    // stages of the battle; the model keeps no state for them yet.
    virtual void StartTurn(int32_t first, int32_t second) {
        (void)first;
        (void)second;
    }
    virtual void setCurrentValue(uint8_t value) { (void)value; }
    virtual void OnAttack(const uint8_t* message, uint32_t length) {
        (void)message;
        (void)length;
    }
    // The quitting player's record from the message's third byte.
    virtual void OnFightQuit(const uint8_t* data, uint32_t length);
    // The leave-battle record (or null), finishing at once when flag is set.
    virtual void BattleEnd(const uint8_t* message, uint32_t length, int32_t flag);

    // --- the battle's share of the world's mouse and keys ---
    // The cursor's movement (x, y, the movement since the last frame and
    // the view's button flags), a left and a right click.
    virtual void OnMouseMove(int32_t x, int32_t y, int32_t dx, int32_t dy, int32_t buttons) {
        (void)x, (void)y, (void)dx, (void)dy, (void)buttons;
    }
    virtual void OnMouseLBClick(int32_t x, int32_t y) { (void)x, (void)y; }
    virtual void OnMouseRBClick(int32_t x, int32_t y) { (void)x, (void)y; }
    // Whose command is being chosen: 0 the user's, 1 the pet's, -1 nobody's.
    virtual int32_t inputTurn() const { return isUserInputTurn() ? 0 : isPetInputTurn() ? 1 : -1; }
    // The user's side: 0 the first 15 places, 1 the second.
    virtual int32_t userSide() const { return m_cUser >= 0 && !isAtker(m_cUser) ? 1 : 0; }
    // A place holds a combatant that is not dead.
    virtual bool isAliveAt(int32_t slot) const;
    // Chooses a command for the round (kind, id, extra, target flags); true
    // when it was accepted. Sends the chosen command at a target place.
    virtual bool checkCommand(int32_t kind, int32_t id, int32_t extra, int32_t flags) {
        (void)kind, (void)id, (void)extra, (void)flags;
        return false;
    }
    virtual void sendCommand(int32_t targetSlot) { (void)targetSlot; }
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
    // The world goes (shutdown, or its scene objects are about to go): the
    // battle emptied, its nodes released and its configuration forgotten,
    // as when the process started.
    void shutdown();
    void sendDeathPenaltyChoice(bool withItem, uint8_t slot);

    // Scripts see the battle under this name.
    static const char* scriptClassName() { return "CBattle"; }
    // Class "CBattle", g_Battle, BATTLESTAGE and the command-line colours:
    // the battle's step of the game's Lua registration.
    static void registerLua(lua_State* L);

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
};

// The process's one battle.
CBattle& theBattle();

// Fills the world's battle slots and the battle's message consumers.
bool installBattleModel();
