#pragma once
// One combatant slot of the battle and one buff on it, as the battle keeps
// them and the battle scripts read them.
#include <cstdint>
#include <deque>
#include <vector>

#include "kernel/MPID.h"

class CClientCharBase;

enum BATTLECHAR : uint8_t { BATTLECHAR_MOB = 0, BATTLECHAR_PLAYER = 1, BATTLECHAR_PET = 2 };

struct BattleCharBuff {
    int32_t _nBuffID = 0;  // 0: empty
    int32_t _nRound = 0;   // rounds left
    int32_t _nFxHold = 0;  // the effect shown while it lasts, 0 without
    int32_t _nFromChar = 0;
};

// One queued stage of a slot's playback; its first effect list is what the
// battle end settles when the stage was never played.
struct BattleStage {
    std::vector<uint8_t> effects;
};

struct BattleCharState {
    static constexpr int32_t kBuffs = 8;
    static constexpr int32_t kRageMax = 3000;
    // Property ids reported to the own records.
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
    std::vector<std::vector<int32_t>> runningSteps;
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
    bool canAct() const { return occupied() && !_bDead; }
};
