#pragma once
// One combatant slot of the battle and one buff on it, as the battle keeps
// them and the battle scripts read them. The battle model fills the slots;
// this is the part of a slot the scripts see, with the three operations
// they call.
#include <cstdint>

#include "kernel/MPID.h"

class CClientCharBase;

struct BattleCharBuff {
    int32_t _nBuffID = 0;  // 0: empty
    int32_t _nRound = 0;   // rounds left
    int32_t _nFxHold = 0;  // the effect shown while it lasts, 0 without
    int32_t _nFromChar = 0;
};

struct BattleCharState {
    static constexpr int32_t kBuffs = 8;
    // Property ids reported to the own records.
    static constexpr int32_t kPropertyHPMax = 25;
    static constexpr int32_t kPropertyMPMax = 26;
    // Kinds of combatant.
    static constexpr uint8_t kMonster = 0;
    static constexpr uint8_t kPlayer = 1;
    static constexpr uint8_t kPet = 2;

    uint8_t stageCount = 0;
    int8_t nPos = 0;
    uint8_t nType = 0;
    vexel::kernel::rvMPID id;
    int8_t partner = -1;
    uint8_t own = 0;
    CClientCharBase* lpChar = nullptr;
    bool _bShowStateWindow = false;
    uint8_t windowCreated = 0;
    int32_t _nHPCur = 0, _nMPCur = 0, _nHPMax = 0, _nMPMax = 0;
    int32_t _nRage = 0;
    int32_t _nLevel = 0;
    int32_t _nOldHPMax = 0, _nOldMPMax = 0;
    int32_t lastDamage = 0;
    float hurtTime = 0.0f;
    int32_t hpBeforeDamage = 0;
    uint8_t pendingDeath = 0;
    bool _bDead = false;
    bool _bControlled = false, _bDefend = false, _bProtected = false;
    int32_t protector = -1;
    BattleCharBuff buffs[kBuffs] = {};

    // Only an own combatant keeps the new maximum; its record is told the
    // value, or the maximum at battle start when the value is 0. With
    // refresh the window's bar is redrawn whoever the combatant is.
    void SetMaxHP(int32_t value, bool refresh);
    void SetMaxMP(int32_t value, bool refresh);
    // The buff of position 0..7; null (logged) for another index.
    BattleCharBuff* getBuff(int32_t index);
    // The state window's bars redrawn through the battle scripts' window
    // manager, when the window was made.
    void UpStateHP();
    void UpStateMP();
};
