#pragma once
// One combatant slot of the battle and one buff on it, as the battle keeps
// them and the battle scripts read them.
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "game/battle/BattleSteps.h"
#include "kernel/util/MPID.h"

class CClientCharBase;

enum BATTLECHAR : uint8_t { BATTLECHAR_MOB = 0, BATTLECHAR_PLAYER = 1, BATTLECHAR_PET = 2 };

struct BattleCharBuff {
    int32_t _nBuffID = 0;  // 0: empty
    int32_t _nRound = 0;   // rounds left
    int32_t _nFxHold = 0;  // the effect shown while it lasts, 0 without
    int32_t _nFromChar = 0;
};

// One talk line of a stage: shown over a combatant at a moment of the
// stage's playback (0 and 1 when its steps start, 2..6 when an ordinary
// step's result applies, 7 when a counter-strike's does).
struct BattleStageTalk {
    uint8_t slot = 0;
    uint32_t group = 0;
    uint8_t id = 0;
    uint8_t moment = 0;
};

// One stage of a round report as the slots queue it: the 19-byte header
// read into its fields and its four lists. Effect lists hold whole 11-byte
// records back to back; summon records are whole combatant records (28
// bytes, 52 for a pet). An empty stage has neither target nor second slot.
struct BattleStage {
    uint8_t sequence = 0;
    uint8_t actor = 0;
    int8_t target = -1;
    uint8_t kind = 0;  // 1 basic command, 2 item, 3 skill
    uint16_t id = 0;
    uint8_t level = 0;
    uint8_t variant = 0;
    int16_t value = 0;  // bytes 6 and 7 as one signed value: an escape's success, a pet's index
    int16_t mp = 0;
    int8_t second = -1;
    std::vector<std::vector<uint8_t>> summons;
    std::vector<uint8_t> effects1;
    std::vector<uint8_t> effects2;
    std::vector<BattleStageTalk> talks;
    // The slots its summon records filled once they were placed.
    std::vector<uint8_t> placed;

    static constexpr uint32_t kHeaderBytes = 19;
    static constexpr uint32_t kTalkBytes = 7;
    bool isEscape() const { return (kind == 1 || kind == 3) && id == 7; }
    bool escaped() const { return isEscape() && value != 0; }
};

// One running step list of a slot: the steps of one stage's skill
// resource (or a list the battle made), with the index of its stage in the
// slot's stage queue.
struct BattleStepList {
    std::deque<BattleStep> steps;
    int32_t stage = 0;
    float elapsed = 0.0f;
    bool stepDone = false;
    bool resultApplied = false;
};

struct BattleCharState {
    static constexpr int32_t kBuffs = 8;
    static constexpr int32_t kRageMax = 3000;
    // Property ids reported to the own records.
    static constexpr int32_t kPropertyHP = 23;
    static constexpr int32_t kPropertyMP = 24;
    static constexpr int32_t kPropertyHPMax = 25;
    static constexpr int32_t kPropertyMPMax = 26;

    uint8_t nStageCount = 1;
    int8_t nPos = 0;
    uint8_t nType = BATTLECHAR_MOB;
    vexel::kernel::rvMPID id;
    int8_t nPartner = -1;
    uint8_t bOwn = 0;
    CClientCharBase* lpChar = nullptr;
    bool _bShowStateWindow = false;
    uint8_t bStateWindowCreated = 0;
    int32_t _nHPCur = 0, _nMPCur = 0, _nHPMax = 0, _nMPMax = 0;
    int32_t _nRage = 0;
    int32_t _nLevel = 0;
    int32_t _nOldHPMax = 0, _nOldMPMax = 0;
    int32_t nLastDamage = 0;
    float fHurtFlash = 0.0f;
    int32_t nHPBeforeDamage = 0;
    uint8_t bPendingDeath = 0;
    bool _bDead = false;
    bool _bControlled = false, _bDefend = false, _bProtected = false;
    int32_t nProtector = -1;
    BattleCharBuff buffs[kBuffs];
    std::deque<BattleStage> stages;
    std::vector<BattleStepList> runningSteps;
    float fStepTimer = -1.0f;
    uint8_t bProtecting = 0;
    int32_t nProtectedSlot = -1;

    bool occupied() const { return id != vexel::kernel::rvMPID(); }
    // Everything but the slot's number back to an empty slot.
    void reset();
    void clearBuffs();
    // The slot's playback back to one empty stage.
    void resetPlayback();
    // The script's state window; only the shown flag is kept here.
    void ShowStateWindow(bool show, bool hp, bool mp, bool name);
    // The buff of position 0..7; null (logged) for another index.
    BattleCharBuff* getBuff(int32_t index);
    // Only an own combatant keeps the new maximum; its record is told the
    // value, or the maximum at battle start when the value is 0. With
    // refresh the window's bar is redrawn whoever the combatant is.
    void SetMaxHP(int32_t value, bool refresh);
    void SetMaxMP(int32_t value, bool refresh);
    // The state window's bars redrawn through the battle scripts' window
    // manager, when the window was made.
    void UpStateHP();
    void UpStateMP();
    // Dead, or held by a buff whose record has effect kind 13 or 18.
    bool canAct() const;

    // --- HP, MP, buffs and dying ---
    // Seconds a hit keeps the combatant drawn white.
    static constexpr float kHurtFlash = 0.2f;
    // Store the value and redraw the window's bar.
    void setHP(int32_t value);
    void setMP(int32_t value);
    // The value added, kept within 0..maximum; a loss is a hit (the hurt
    // flash, the last damage). An own combatant's records are told.
    void changeHP(int32_t delta);
    void changeMP(int32_t delta);
    // A buff into the position its record gives (above 7: not shown in
    // battle, ignored), replacing what held it; its start and hold effects
    // and its sound on the character.
    void addBuff(int32_t buffId, int32_t rounds, int32_t source);
    void removeBuff(int32_t buffId);
    // Dead: HP and MP 0, buffs gone, the running steps cut down and a die
    // step of the die mode appended.
    void die(int32_t dieMode);
    // The state window: made by the script's window manager on first show.
    bool getStateWindow();
    void CloseStateWindow();
    void SetStatePosition();
    // The buff row of the window redrawn (fill 1) or emptied (fill 0).
    void UpdateBuff(int32_t fill);
};

// A buff's record as the battle reads it (the skill side's buff table).
struct BattleBuffRecord {
    int32_t position = 0;  // 0..7; above 7 the buff is not shown in battle
    int32_t effectKinds[3] = {};
    std::string startEffect;
    int32_t startPoint = 0;
    std::string holdEffect;
    int32_t holdPoint = 0;
    std::string sound;
};
