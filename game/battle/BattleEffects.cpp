// The 11-byte effect records: what a round does to a combatant (damage,
// healing, buffs, death, revival, a taming's result) and the hit reaction
// a damaged combatant plays.
#include <algorithm>
#include <climits>
#include <cstdlib>

#include "game/app/GameTables.h"
#include "game/battle/Battle.h"
#include "game/app/Hints.h"
#include "game/characters/ClientCharBase.h"
#include "game/data/EffectRes.h"
#include "game/data/StringRes.h"
#include "game/hud/DlgPortraitUser.h"
#include "kernel/runtime/Log.h"
#include "netio/Wire.h"

using vexel::math::vec3;

namespace {

uint8_t libraryRandomByte() { return static_cast<uint8_t>(std::rand() & 0xff); }

// The source of chance for hit reactions. It can be exchanged so that a reaction becomes
// predictable; passing null to setRandomByteSource brings the library's generator back.
CBattle::RandomByteSource g_randomByte = &libraryRandomByte;

constexpr int32_t kDefendAction = 7;
constexpr int32_t kHitAction = 6;
// Serves both as an animation number and as the result of hitReaction that makes applyEffects add
// the flash effect.
constexpr int32_t kFlashAction = 3;
constexpr int32_t kHardHitAction = 33;
constexpr int32_t kMagicAction = 31;
constexpr int32_t kReviveAction = 3;

// The codes whose first value is a loss of HP. Code 18 is kept apart because its value is added
// instead.
bool isDamage(uint16_t code) {
    switch (code) {
    case 16: case 17: case 26: case 27: case 29:
    case 153: case 154: case 155: case 159: case 160: case 161:
        return true;
    default:
        return false;
    }
}

}  // namespace

void CBattle::setRandomByteSource(RandomByteSource source) {
    g_randomByte = source != nullptr ? source : &libraryRandomByte;
}

// Weighs the damage, as a share of the maximum in 256ths, against a random byte r. Below 0.1 r it
// is the flash, below 0.9 r the ordinary hit, otherwise the hard one. A loss of 5 out of 100 gives
// 12, so r = 200 flashes (20 > 12). A loss of 50 gives 128: r = 200 is an ordinary hit (180 >
// 128), r = 100 a hard one. From 230 on, about 90 percent, it is hard for every r. The product is
// taken in 64 bits because damage above 8388607 times 256 would overflow 32.
int32_t CBattle::hitReaction(int32_t lastDamage, int32_t hpMax, uint8_t random) {
    if (hpMax == 0) return kHitAction;
    // The factors are single-precision values compared in double: 0.1f is
    // slightly above 0.1, so r = 100 already gives 10.0000001 > 10.
    const int64_t ratio = static_cast<int64_t>(lastDamage) * 256 / hpMax;
    const double r = static_cast<double>(random);
    if (static_cast<double>(0.1f) * r > static_cast<double>(ratio)) return kFlashAction;
    if (!(static_cast<double>(0.9f) * r > static_cast<double>(ratio))) return kHardHitAction;
    return kHitAction;
}

void CBattle::hitEffect(CClientCharBase* character) {
    vexel::kernel::logInfo("[test]: \xc9\xc1\xb0\xd7\xb9\xe2\xa3\xa1\r\n");
    g_EffectRes.AddEffect("renwu", character->getPosition(), character->getEffectScale(), m_pEffectGroup.get(),
                          nullptr);
}

// Applies a list of effect records in order and leaves the list empty. A hitAction of 0 lets the
// damage choose the reaction; any other value is played as it is. The dieMode is only handed on to
// die.
void CBattle::applyEffects(int32_t actor, std::vector<uint8_t>& list, int32_t hitAction, int32_t dieMode) {
    // The list is taken first: a record can make a step list that settles
    // further lists while this one is applied.
    std::vector<uint8_t> records;
    // The swap also keeps a list from being applied twice: BattleEnd goes through the queued
    // stages again and finds those already settled here empty.
    records.swap(list);
    // An incomplete record at the end is ignored: 25 bytes give the records at 0 and 11, and the
    // last 3 bytes are left.
    for (size_t at = 0; at + kEffectBytes <= records.size(); at += kEffectBytes) {
        const uint8_t* record = records.data() + at;
        const int32_t which = record[0];
        // Byte 0 is the slot the record acts on, bytes 1 and 2 the code, then two signed 32-bit
        // values whose meaning depends on the code.
        const uint16_t code = vexel::netio::getLE16(record + 1);
        const int32_t value1 = static_cast<int32_t>(vexel::netio::getLE32(record + 3));
        const int32_t value2 = static_cast<int32_t>(vexel::netio::getLE32(record + 7));
        CClientCharBase* character = getChar(which);
        if (character == nullptr) continue;
        BattleCharState& state = m_slots[which];
        if (code == 150) {
            state.die(dieMode);
        } else if (code == 151 || code == 152 || code == 158) {
            character->playMagicEffect(code, value1, value2 != 0);
            if (code == 151) character->setAction(kMagicAction, true);
            if (code == 158 && hitAction != 0) character->setAction(hitAction, true);
        } else if (code == 18) {
            state.changeHP(value1);
            character->playMagicEffect(code, value1, value2 != 0);
            if (hitAction != 0) character->setAction(hitAction, true);
        } else if (code == 19) {
            state.changeMP(value1);
            character->playMagicEffect(code, value1, value2 != 0);
        } else if (code == 21 || code == 24) {
            // The first value is the buff, the second its rounds, and the acting slot is noted as
            // its source.
            state.addBuff(value1, value2, actor);
        } else if (code == 22) {
            state.removeBuff(value1);
        } else if (code == 23) {
            // A revival clears both death marks and then sets HP and MP outright from the two
            // values.
            state._bDead = false;
            state.bPendingDeath = 0;
            state.setHP(value1);
            state.setMP(value2);
            character->setAction(kReviveAction, true);
            // The reviver is sent back to its place by a half-second step of its own, filed under
            // the stage being applied, or stage 0 when there is none.
            if (actor >= 0 && actor < kSlots) {
                BattleStep back;
                back.func = STEP_TARGET_GOBACK;
                back.duration = 0.5f;
                BattleStepList steps;
                steps.steps.push_back(std::move(back));
                steps.stage = m_nApplyingStage >= 0 ? m_nApplyingStage : 0;
                appendSteps(actor, std::move(steps));
            }
            // setHP and setMP only redraw the slot's window, so the portrait of the own player or
            // pet is brought up to date here.
            if (which == m_cUser) {
                CDlgPortraitUser::GetInstance()->battleValues(false, state._nHPCur, state._nHPMax, state._nMPCur,
                                                              state._nMPMax);
            } else if (which == m_cPet) {
                CDlgPortraitUser::GetInstance()->battleValues(true, state._nHPCur, state._nHPMax, state._nMPCur,
                                                              state._nMPMax);
            }
        } else if (code == 30) {
            character->playMagicEffect(code, value1, value2 != 0);
            // Only the player who tried the taming is told how it went.
            if (actor >= 0 && actor == m_cUser)
                game::ShowHintM(value2 != 0 ? "BATTLE_TAME_SUCCESS" : "BATTLE_TAME_FAIL",
                                      character->getName().c_str());
        } else if (isDamage(code)) {
            // 64 bits: the loss of the smallest value is the largest one.
            state.changeHP(static_cast<int32_t>(std::min<int64_t>(-static_cast<int64_t>(value1), INT32_MAX)));
            // For these two codes the death is only marked as pending; the slot is not declared
            // dead here.
            if ((code == 154 || code == 159) && state._nHPCur < 1) state.bPendingDeath = 1;
            character->playMagicEffect(code, value1, value2 != 0);
            // A dead combatant still takes the loss and shows the effect, but no reaction may
            // replace its lying pose.
            if (state._bDead) continue;
            if (state._bDefend) {
                character->setAction(kDefendAction, true);
            } else if (hitAction != 0) {
                character->setAction(hitAction, true);
            } else {
                // changeHP has just stored the loss in nLastDamage, so it has to run before this.
                // No random byte is drawn when the maximum is 0.
                const int32_t reaction =
                    state._nHPMax != 0 ? hitReaction(state.nLastDamage, state._nHPMax, g_randomByte()) : kHitAction;
                if (reaction == kFlashAction) hitEffect(character);
                character->setAction(reaction, true);
            }
        }
        // Codes 20, 25, 28, 156, 157 and unknown codes change nothing.
    }
}
