// The round report: its stage records grouped into actions, the actions
// scheduled so that those touching different combatants play together,
// the end-of-round records, the buff count-down and request 264 when the
// round is shown.
#include <bitset>
#include <cmath>

#include "game/app/CGameHint.h"
#include "game/app/Hints.h"
#include "game/net/ClientNetIO.h"
#include "game/app/GameTables.h"
#include "game/app/MyView.h"
#include "game/battle/Battle.h"
#include "game/characters/ClientCharBase.h"
#include "game/data/StringRes.h"
#include "game/world/RecordFields.h"
#include "game/battle/BattleHint.h"
#include "game/battle/buffs/DlgBuffer.h"
#include "game/dialogs/progression/skills/DlgSkill.h"
#include "game/dialogs/social/chat/ChatBleb.h"
#include "game/dialogs/social/chat/DlgChatLog.h"
#include "kernel/runtime/Log.h"
#include "kernel/bindings/ScriptEventMgr.h"
#include "netio/Wire.h"

using vexel::kernel::logError;

namespace {

constexpr uint32_t kRoundPlaybackEvent = 37;
constexpr float kTimerTolerance = 0.0001f;
constexpr uint8_t kItemSkill = 8;
constexpr uint16_t kAutoReviveCommand = 10;

bool slotOrNone(int32_t slot) { return slot == -1 || (slot >= 0 && slot < CBattle::kSlots); }

// One stage record from [cursor, end) with its four lists; false when it
// does not fit (the cursor is then left where it was).
bool readStage(const uint8_t*& cursor, const uint8_t* end, BattleStage& stage) {
    using vexel::netio::getLE16;
    const uint8_t* p = cursor;
    if (end - p < static_cast<ptrdiff_t>(BattleStage::kHeaderBytes)) return false;
    stage.sequence = p[0];
    stage.actor = p[1];
    stage.target = static_cast<int8_t>(p[2]);
    stage.kind = p[3];
    stage.id = getLE16(p + 4);
    stage.level = p[6];
    stage.variant = p[7];
    stage.value = static_cast<int16_t>(getLE16(p + 6));
    stage.mp = static_cast<int16_t>(getLE16(p + 12));
    stage.second = static_cast<int8_t>(p[14]);
    const uint32_t n1 = p[15], n2 = p[16], ns = p[17], nt = p[18];
    p += BattleStage::kHeaderBytes;
    for (uint32_t i = 0; i < ns; ++i) {
        if (end - p < static_cast<ptrdiff_t>(CBattle::kRecordBytes)) return false;
        const uint32_t size = p[9] == BATTLECHAR_PET ? CBattle::kPetRecordBytes : CBattle::kRecordBytes;
        if (end - p < static_cast<ptrdiff_t>(size)) return false;
        stage.summons.emplace_back(p, p + size);
        p += size;
    }
    const size_t list1 = n1 * CBattle::kEffectBytes, list2 = n2 * CBattle::kEffectBytes;
    if (static_cast<size_t>(end - p) < list1 + list2 + nt * BattleStage::kTalkBytes) return false;
    stage.effects1.assign(p, p + list1);
    p += list1;
    stage.effects2.assign(p, p + list2);
    p += list2;
    for (uint32_t i = 0; i < nt; ++i, p += BattleStage::kTalkBytes)
        stage.talks.push_back({p[0], vexel::netio::getLE32(p + 1), p[5], p[6]});
    cursor = p;
    return true;
}

void sendRoundShown() {
    uint8_t request[2];
    vexel::netio::putLE16(request, CBattle::kRoundShown);
    CClientNetIO_M::GetInstance().Send(request, sizeof request);
}

}  // namespace

void CBattle::OnAttack(const uint8_t* message, uint32_t length) { OnA2CPlayerAttack(message, length); }

bool CBattle::readGroups(const uint8_t*& cursor, const uint8_t* end, uint32_t count, uint8_t first,
                         std::deque<ActionGroup>& list) {
    uint32_t read = 0;
    while (read < count) {
        if (cursor >= end) {
            logError("[CBattle::OnA2CPlayerAttack] the report ends within its %u stage records.\r\n", count);
            return false;
        }
        ActionGroup group;
        group.sequence = *cursor;
        bool fits = true;
        while (read < count && cursor < end && *cursor == group.sequence) {
            BattleStage stage;
            if (!readStage(cursor, end, stage)) {
                fits = false;
                break;
            }
            ++read;
            // The slots index the 30 slot queues: a stage naming another
            // slot is left out.
            if (stage.actor >= kSlots || !slotOrNone(stage.target) || !slotOrNone(stage.second)) {
                logError("[CBattle::OnA2CPlayerAttack] a stage of actor %u, target %d, second slot %d is skipped.\r\n",
                         stage.actor, stage.target, stage.second);
                continue;
            }
            group.stages.push_back(std::move(stage));
        }
        if (static_cast<int8_t>(group.sequence) >= static_cast<int8_t>(first) && !group.stages.empty())
            list.push_back(std::move(group));
        if (!fits) {
            logError("[CBattle::OnA2CPlayerAttack] the report ends within its %u stage records.\r\n", count);
            return false;
        }
    }
    return true;
}

int32_t CBattle::OnA2CPlayerAttack(const uint8_t* message, uint32_t length) {
    if (game::records::refusedShort("CBattle::OnA2CPlayerAttack", length, kAttackHead)) return -1;
    vexel::kernel::ScriptEventMgr::getInstance().postCustomEvent(kRoundPlaybackEvent, 0, 0);
    theView().StopCameraPath(false);
    setStage(BATTLESTAGE_PLAYBACK);
    m_bPlaybackPending = 1;
    CBattleHint::Hide();
    // The command marks cleared, the command bar told and hidden, the
    // hover worked out again.
    onRoundReportInput();
    // What list A still holds plays before the new report.
    m_listB.clear();
    m_endRecords.clear();
    if (message[2] != 0) game::ShowHint("BATTLE_DEX_DISTURB");
    const uint8_t first = message[6];
    const uint8_t* cursor = message + kAttackHead;
    const uint8_t* end = message + length;
    if (readGroups(cursor, end, message[4], first, m_listA) && readGroups(cursor, end, message[5], first, m_listB)) {
        const size_t bytes = static_cast<size_t>(message[3]) * kEffectBytes;
        const size_t fit = std::min(bytes, static_cast<size_t>(end - cursor)) / kEffectBytes * kEffectBytes;
        if (fit < bytes) logError("[CBattle::OnA2CPlayerAttack] only %zu of %u end-of-round records fit.\r\n",
                                  fit / kEffectBytes, message[3]);
        m_endRecords.assign(cursor, cursor + fit);
    }
    m_nLastSequence = 0;
    return 0;
}

void CBattle::updatePlayback(float dt) {
    if (!updateSlots(dt)) return;
    if (!m_listA.empty() || !m_listB.empty()) {
        std::deque<ActionGroup>& list = !m_listA.empty() ? m_listA : m_listB;
        std::bitset<kSlots> busy;
        while (!list.empty()) {
            ActionGroup& group = list.front();
            std::bitset<kSlots> involved;
            bool escape = false;
            for (const BattleStage& stage : group.stages) escape = escape || stage.isEscape();
            if (escape) {
                involved.set();
            } else {
                for (const BattleStage& stage : group.stages) {
                    involved.set(stage.actor);
                    if (stage.target >= 0) involved.set(stage.target);
                    if (stage.second >= 0) involved.set(stage.second);
                    for (size_t at = 0; at < stage.effects1.size(); at += kEffectBytes)
                        if (stage.effects1[at] < kSlots) involved.set(stage.effects1[at]);
                    for (const std::vector<uint8_t>& summon : stage.summons)
                        if (summon[0] < kSlots) involved.set(summon[0]);
                }
            }
            if ((involved & busy).any()) break;
            busy |= involved;
            for (int32_t i = 0; i < kSlots; ++i)
                if (involved.test(i)) m_slots[i].resetPlayback();
            for (BattleStage& stage : group.stages) {
                const int32_t actor = stage.actor;
                BattleCharState& state = m_slots[actor];
                state.stages.push_back(std::move(stage));
                BattleStage& queued = state.stages.back();
                const int32_t index = static_cast<int32_t>(state.stages.size()) - 1;
                state.changeMP(-queued.mp);
                uint16_t skill = 0;
                uint8_t level = 0;
                bool known = true;
                switch (queued.kind) {
                case 1: skill = queued.id; break;
                case 2: skill = kItemSkill; break;
                case 3: skill = queued.id; level = queued.level; break;
                default: known = false; break;
                }
                BattleSkillStages record;
                if (known)
                    known = CDlgSkill::GetInstance()->battleSkillStages(skill, level, queued.variant != 0, record);
                if (known) {
                    if ((record.type > 9 || record.type == 7) && state.lpChar != nullptr)
                        ChatBleb::getInstance().addBleb(record.name.c_str(), state.lpChar, actor);
                    state.fStepTimer = 0.0f;
                    BattleStepList steps;
                    steps.steps.assign(record.steps.begin(), record.steps.end());
                    steps.stage = index;
                    appendSteps(actor, std::move(steps));
                    ++state.nStageCount;
                }
                if (actor == m_cUser && queued.kind == 1 && queued.id == kAutoReviveCommand) {
                    DlgBuffer::getInstance()->onAutoRevive();
                }
            }
            m_nLastSequence = group.sequence;
            list.pop_front();
        }
        return;
    }
    if (!m_endRecords.empty()) {
        applyEffects(-1, m_endRecords, 0, 0);
        return;
    }
    if (m_bPlaybackPending != 0) {
        tickBuffRounds();
        if (m_nStage == BATTLESTAGE_PLAYBACK) {
            sendRoundShown();
            setStage(BATTLESTAGE_WAITING);
        }
        m_bPlaybackPending = 0;
    }
}

void CBattle::appendSteps(int32_t slot, BattleStepList list) {
    for (BattleStep& step : list.steps) step.serial = ++m_nStepSerial;
    m_slots[slot].runningSteps.push_back(std::move(list));
}

BattleStage& CBattle::stageOf(int32_t slot, const BattleStepList& list) {
    std::deque<BattleStage>& stages = m_slots[slot].stages;
    if (list.stage >= 0 && static_cast<size_t>(list.stage) < stages.size()) return stages[list.stage];
    // A list the battle made after the queue was reset: an empty stage.
    static BattleStage none;
    none = BattleStage();
    return none;
}

bool CBattle::updateSlots(float dt) {
    bool idle = true;
    for (int32_t i = 0; i < kSlots; ++i) idle = updateSlot(i, dt) && idle;
    return idle;
}

void CBattle::settleStages(int32_t slot, bool withCounters) {
    std::deque<BattleStage>& stages = m_slots[slot].stages;
    for (size_t i = 0; i < stages.size(); ++i) {
        // Applying may reset this very queue (a summon into the slot).
        if (i >= stages.size()) break;
        if (!stages[i].effects1.empty()) applyEffects(slot, stages[i].effects1, 0, 0);
        if (i < stages.size() && withCounters && !stages[i].effects2.empty())
            applyEffects(slot, stages[i].effects2, 0, 0);
        if (i < stages.size() && !stages[i].summons.empty()) summonCombatants(slot, stages[i], 0.5f);
    }
}

bool CBattle::updateSlot(int32_t slot, float dt) {
    BattleCharState& state = m_slots[slot];
    if (state.occupied() && !state.runningSteps.empty()) {
        if (state.fStepTimer < -kTimerTolerance) state.fStepTimer = 0.0f;
        const bool finished =
            std::fabs(state.fStepTimer) <= kTimerTolerance ? startStage(slot) : playbackStage(slot, dt);
        if (finished) {
            settleStages(slot, true);
            return true;
        }
        if (state.fStepTimer < -kTimerTolerance)
            state.fStepTimer = 0.0f;
        else
            state.fStepTimer += dt;
        return false;
    }
    settleStages(slot, false);
    return true;
}

void CBattle::onSlotIdle(int32_t slot) {
    BattleCharState& state = m_slots[slot];
    faceOtherSide(slot);
    bool escaped = false;
    for (const BattleStage& stage : state.stages) escaped = escaped || stage.escaped();
    if (!escaped) return;
    if (state.nType != BATTLECHAR_PLAYER) {
        removeCombatant(slot);
    } else if (slot == m_cUser) {
        if (m_nStage == BATTLESTAGE_PLAYBACK) {
            sendRoundShown();
            BattleEnd(nullptr, 0, 0);
        }
    } else {
        removeFighter(state.id, false);
    }
}

void CBattle::showStageTalks(int32_t actor, int32_t moment, BattleStage& stage) {
    (void)actor;
    for (auto talk = stage.talks.begin(); talk != stage.talks.end();) {
        if (talk->moment != moment) {
            ++talk;
            continue;
        }
        const std::string text(g_StringRes.getTalk(talk->group, talk->id));
        if (CClientCharBase* speaker = getChar(talk->slot)) {
            ChatBleb::getInstance().addBleb(text.c_str(), speaker, talk->slot);
            CDlgChatLog::GetInstance()->AddChatLog(0, text.c_str(), speaker->getName().c_str(), 0, true);
        }
        talk = stage.talks.erase(talk);
    }
}

void CBattle::addDelayedHint(int32_t colour, const std::string& text) {
    if (m_bHintsAllowed != 0) {
        CGameHint::getInstance().AddHint(static_cast<uint32_t>(colour), "%s", text.c_str());
        return;
    }
    m_delayedHints.emplace_back(colour, text);
}

void CBattle::flushDelayedHints() {
    if (m_delayedHints.empty()) {
        m_bHintsAllowed = 1;
        return;
    }
    for (const auto& [colour, text] : m_delayedHints)
        CGameHint::getInstance().AddHint(static_cast<uint32_t>(colour), "%s", text.c_str());
    m_delayedHints.clear();
}

void CBattle::tickBuffRounds() {
    for (BattleCharState& state : m_slots) {
        if (!state.occupied() || state._bDead) continue;
        for (BattleCharBuff& buff : state.buffs) {
            if (buff._nBuffID == 0 || buff._nRound <= 0) continue;
            if (--buff._nRound == 0) state.removeBuff(buff._nBuffID);
        }
    }
}
