// The battle model: slots, stage machine, accessors, side rules and the
// frame update.
#include "game/battle/Battle.h"

#include <algorithm>
#include <cstdio>

#include "game/app/GameTables.h"
#include "game/app/MyView.h"
#include "game/app/RenderCallbackWhite.h"
#include "game/characters/ClientCharBase.h"
#include "game/data/SoundDB.h"
#include "game/data/StringRes.h"
#include "game/hud/DlgRepeatTimes.h"
#include "game/hud/DlgSpeedBar.h"
#include "game/world/Game.h"
#include "game/world/WorldScript.h"
#include "game/battle/BattleHint.h"
#include "game/battle/DlgUserCmd.h"
#include "kernel/runtime/Log.h"

using vexel::kernel::logError;
using vexel::kernel::rvMPID;

namespace {
CBattle* g_current = nullptr;

// Engine key codes of the letters.
constexpr int32_t letter(char c) { return 44 + (c - 'A'); }
// Places per side, and the attack command the A key chooses.
constexpr int32_t kSidePlaces = 15;
// These four values are the default command of the header; 46 equals kDefaultFlags (0x2E), so a
// change to one has to be made in the other.
constexpr int32_t kAttackKind = 1, kAttackId = 1, kAttackExtra = 0, kAttackFlags = 46;
// Command bar commands of the C, D and U keys.
constexpr int32_t kCommandC = 7, kCommandD = 3, kCommandU = 6;
// The values inputTurn() returns; its -1 for nobody's turn matches neither, which is how OnKeyUp
// ignores keys outside the input stage.
constexpr int32_t kTurnUser = 0, kTurnPet = 1;

// The battle hot keys C, D and U: escape, defend, call the pet back.
void command(int32_t number) {
    CDlgUserCmd* bar = CDlgUserCmd::GetInstance();
    if (number == kCommandC)
        bar->onEscape();
    else if (number == kCommandD)
        bar->onDefend();
    else if (number == kCommandU)
        bar->onCallback();
}

}  // namespace

CBattle* CBattle::current() { return g_current; }
void CBattle::setCurrent(CBattle* battle) { g_current = battle; }

// Goes by hit points, whereas validAliveTarget goes by the _bDead flag, so the two can differ for
// a combatant whose points and flag do not change together.
bool CBattle::isAliveAt(int32_t which) const {
    // The battle keeps its combatants' hit points in their slots: the
    // characters' own values are the world's and stay as they were.
    const BattleCharState* state = slot(which);
    return state != nullptr && state->occupied() && state->lpChar != nullptr && state->_nHPCur > 0;
}

void CBattle::OnKeyUp(int32_t key, bool alt) {
    const int32_t turn = inputTurn();
    if (!(turn == kTurnPet || (turn == kTurnUser && alt))) return;
    switch (key) {
        case letter('A'): {
            // The enemies are the other half: a user on side 0 attacks places 15 to 29, a user on
            // side 1 places 0 to 14.
            const int32_t first = userSide() == 0 ? kSidePlaces : 0;
            int32_t living[kSidePlaces] = {};
            uint32_t count = 0;
            for (int32_t slot = first; slot < first + kSidePlaces; ++slot)
                if (isAliveAt(slot)) living[count++] = slot;
            // The count is tested first, so no command is chosen without a target and the modulo
            // below never divides by zero.
            if (count == 0 || !checkCommand(kAttackKind, kAttackId, kAttackExtra, kAttackFlags)) return;
            // With living enemies at 15, 17, 18 and 20, a draw of 6 gives index 2 and so slot 18.
            sendCommand(living[CClientCharBase::drawRandom(count) % count]);
            return;
        }
        case letter('B'):
            if (CGame* world = theView().peekGame()) world->OpenItemDlg();
            return;
        case letter('C'): command(kCommandC); return;
        case letter('D'): command(kCommandD); return;
        case letter('U'): command(kCommandU); return;
        case letter('P'): CDlgUserCmd::GetInstance()->showSendOutMenu(); return;
        case letter('S'):
            if (game::world::p2pChatKey("P2PchatDoSend", "CGame::OnKeyDown")) CDlgUserCmd::GetInstance()->onSkill();
            return;
        case letter('V'): CDlgUserCmd::GetInstance()->onItem(); return;
        case letter('W'): CDlgRepeatTimes::GetInstance()->Show(true); return;
        default: return;
    }
}

CBattle& theBattle() {
    static CBattle battle;
    return battle;
}

// --- one slot ------------------------------------------------------------------

void BattleCharState::reset() {
    // The state window belongs to the script: its flags outlive the slot.
    const int8_t position = nPos;
    const bool shown = _bShowStateWindow;
    const uint8_t created = bStateWindowCreated;
    *this = BattleCharState();
    // nPos is the slot's own index, set once by the CBattle constructor; without putting it back
    // the slot would forget its place.
    nPos = position;
    _bShowStateWindow = shown;
    bStateWindowCreated = created;
}

// Leaves one empty stage rather than none, so nStageCount agrees with the size of stages.
void BattleCharState::resetPlayback() {
    stages.clear();
    stages.emplace_back();
    nStageCount = 1;
    runningSteps.clear();
}

// --- the battle ------------------------------------------------------------------

CBattle::CBattle() {
    for (int32_t i = 0; i < kSlots; ++i) m_slots[i].nPos = static_cast<int8_t>(i);
}

// dropChar looks each character up in m_saved, so that list must still be intact here. A character
// the battle made may stand in a slot or in m_removed, but not in both, or it would be deleted
// twice.
CBattle::~CBattle() {
    // The process's battle goes at exit: what it made goes with it, lent
    // world characters stay with the world.
    for (BattleCharState& state : m_slots)
        if (state.lpChar != nullptr) dropChar(state.lpChar);
    for (RemovedChar& removed : m_removed) dropChar(removed.character);
    if (g_current == this) g_current = nullptr;
}

// The speed bar is refreshed only on a real change of stage. setStateWaiting writes the member
// directly and so leaves the bar alone.
void CBattle::setStage(int32_t stage) {
    if (stage == m_nStage) return;
    m_nStage = stage;
    if (CDlgSpeedBar::IsCreated()) CDlgSpeedBar::RefreshAll();
}

CClientCharBase* CBattle::getChar(int32_t slot) const {
    // The cast folds both bounds into one test: -1 becomes 4294967295 and fails like 30 does. This
    // is why callers can pass the unset index -1.
    return static_cast<uint32_t>(slot) < kSlots ? m_slots[slot].lpChar : nullptr;
}

const BattleCharState* CBattle::slot(int32_t slot) const {
    return static_cast<uint32_t>(slot) < kSlots ? &m_slots[slot] : nullptr;
}

BattleCharState* CBattle::slot(int32_t slot) {
    return static_cast<uint32_t>(slot) < kSlots ? &m_slots[slot] : nullptr;
}

int32_t CBattle::findPlayerSlot(const rvMPID& id) const {
    for (int32_t i = 0; i < kSlots; ++i)
        if (m_slots[i].nType == BATTLECHAR_PLAYER && m_slots[i].id == id && m_slots[i].occupied()) return i;
    return -1;
}

CClientCharBase* CBattle::getMouseOnChar() const {
    if (m_nStage == BATTLESTAGE_PEACE) return nullptr;
    return getChar(m_cHover);
}

CClientCharBase* CBattle::getPetChar() const { return m_cPet < 0 ? nullptr : getChar(m_cPet); }

// Without a pet m_cPet is -1, slot() gives null and the answer is false.
bool CBattle::isPetAlive() const {
    const BattleCharState* pet = slot(m_cPet);
    return pet != nullptr && !pet->_bDead;
}

bool CBattle::canUserInput() const {
    const BattleCharState* user = slot(m_cUser);
    return isUserInputTurn() && user != nullptr && !user->_bDead;
}

bool CBattle::canPetInput() const {
    const BattleCharState* pet = slot(m_cPet);
    return isPetInputTurn() && pet != nullptr && !pet->_bDead;
}

bool CBattle::getInputTurn(uint8_t& turn) const {
    // These codes are one higher than those of inputTurn(): 1 for the user, 2 for the pet and 0
    // for nobody.
    turn = isUserInputTurn() ? 1 : isPetInputTurn() ? 2 : 0;
    return turn != 0;
}

bool CBattle::canUserAct() const {
    const BattleCharState* user = slot(m_cUser);
    return user != nullptr && user->canAct();
}

bool CBattle::canPetAct() const {
    const BattleCharState* pet = slot(m_cPet);
    // Unlike canUserAct, this also asks for an occupied slot, so an index left on an emptied place
    // gives false.
    return pet != nullptr && pet->occupied() && pet->canAct();
}

// A negative index is logged and gives 0, one past the last slot gives 0 silently, so a caller
// cannot tell 0 points from no combatant.
int32_t CBattle::mpOrRage(int32_t which, bool rage, const char* where) const {
    if (which < 0) {
        // "Please check" in code page 936, as the line has always read.
        logError("[CBattle::%s]m_cUser=%d \xc7\xeb\xbc\xec\xb2\xe9\r\n", where, which);
        return 0;
    }
    const BattleCharState* state = slot(which);
    if (state == nullptr) return 0;
    return rage ? state->_nRage : state->_nMPCur;
}

int32_t CBattle::GetUserMP() const { return mpOrRage(m_cUser, false, "GetUserMP"); }
int32_t CBattle::GetUserRage() const { return mpOrRage(m_cUser, true, "GetUserRage"); }
int32_t CBattle::GetPetMP() const { return mpOrRage(m_cPet, false, "GetPetMP"); }
int32_t CBattle::GetPetRage() const { return mpOrRage(m_cPet, true, "GetPetRage"); }

// Keeps a living target, else takes the lowest living place on the same side: a dead 17 leads to a
// search from 15 to 29. When that side has nobody left the given index comes back unchanged, so
// the result may still be invalid. An index of -1 searches the defenders, because isAtker narrows
// it to 255.
int32_t CBattle::getDefaultTarget(int32_t which) const {
    if (validAliveTarget(which)) return which;
    const int32_t first = isAtker(which) ? 0 : kHalf;
    for (int32_t i = first; i < first + kHalf; ++i)
        if (validAliveTarget(i)) return i;
    return which;
}

bool CBattle::isAlly(int32_t a, int32_t b) {
    // A negative first index counts as everyone's ally. Otherwise the halves decide: 3 and 14 are
    // allies, 14 and 15 are not.
    if (a < 0) return true;
    const bool aLow = a < kHalf;
    const bool bLow = b < kHalf;  // a negative b counts as the low side
    return aLow == bLow;
}

bool CBattle::validAliveTarget(int32_t which) const {
    const BattleCharState* state = slot(which);
    return state != nullptr && state->occupied() && !state->_bDead;
}

void CBattle::refreshNames(bool) {
    for (BattleCharState& state : m_slots)
        if (state.occupied() && state.lpChar != nullptr) state.lpChar->updateHeadText();
}

bool CBattle::isLentWorldChar(const CClientCharBase* character) const {
    for (const SavedWorldChar& saved : m_saved)
        if (saved.character == character) return true;
    return false;
}

// Only the object goes; the caller's pointer is left as it was and must be cleared or discarded
// with its holder.
void CBattle::dropChar(CClientCharBase* character) {
    if (character == nullptr || isLentWorldChar(character)) return;
    delete character;
}

// --- the frame update ------------------------------------------------------------

namespace {

void hintSeconds(float seconds) {
    char text[16];
    // The cast cuts the fraction, so 9.8 shows as 9 and the last second as 0.
    std::snprintf(text, sizeof text, "%d", static_cast<int32_t>(seconds));
    CBattleHint::ShowText(text);
}

}  // namespace

void CBattle::update(float dt) {
    if (CDlgUserCmd::IsCreated()) CDlgUserCmd::GetInstance()->update(dt);
    switch (m_nStage) {
    case BATTLESTAGE_WAITING:
        CBattleHint::ShowText(g_StringRes.GetString("BATTLE_WAIT"));
        break;
    case BATTLESTAGE_INPUTCOMMAND:
        m_fCountdown -= dt;
        if (m_fCountdown <= 0.0f) {
            // Runs again each frame while the stage stays at input and the count-down stays at or
            // below zero, so the time-out handling has to change one of them.
            inputTimedOut();
        } else {
            hintSeconds(m_fCountdown);
        }
        break;
    case BATTLESTAGE_ENDING:
        m_fCountdown -= dt;
        // A pending penalty choice holds the battle open however far the count-down has fallen; it
        // finishes in the first frame after clearPenaltyWait.
        if (m_fCountdown <= 0.0f && m_bPenaltyWait == 0) {
            finishBattle();
            // Skips the rest of the frame, so nothing below works on combatants of a battle that
            // has just been finished.
            return;
        }
        break;
    case BATTLESTAGE_VOTE:
    case BATTLESTAGE_ANSWER:
        // Held at zero for display; running out does not end these two stages here.
        m_fCountdown = std::max(0.0f, m_fCountdown - dt);
        hintSeconds(m_fCountdown);
        break;
    default:
        break;
    }
    // Reads the stage after the switch, so a change made by the time-out above already counts in
    // this frame.
    if (m_nStage >= BATTLESTAGE_WAITING) updatePlayback(dt);
    // The head and foot points on screen, from which name plates, numbers
    // and the pet's command bar hang: the battle's own monsters and pets
    // have no one else to place them.
    for (BattleCharState& state : m_slots)
        if (state.occupied() && state.lpChar != nullptr) state.lpChar->updateScreenPositions();
    updateRemovedChars(dt);
    updateCommandLines();
    for (BattleCharState& state : m_slots) {
        if (!state.occupied() || state.lpChar == nullptr) continue;
        state.lpChar->update(dt, 1.0f, false);
        state.SetStatePosition();
        // The white flash ends once: with 0.05 left and frames of 0.03 it falls to 0.02, then
        // below zero, where the callback is removed. Setting exactly zero keeps later frames out
        // of this block.
        if (state.fHurtFlash > 0.0f) {
            state.fHurtFlash -= dt;
            if (state.fHurtFlash <= 0.0f) {
                state.fHurtFlash = 0.0f;
                state.lpChar->removeRenderCallback(RenderCallbackWhite::getInstance());
            }
        }
    }
}
