/*
 * Turns released letter keys into battle actions and holds the pointer through which other code
 * reaches the running battle. OnKeyUp asks inputTurn whether a command is being chosen, then
 * handles A through the battle's own virtual operations, while B and W open their dialogs
 * directly. C, D, U, P, S and V go through function pointers in the game seams, and an empty one
 * is reported by name instead of called.
 */
#include "game/app/battle/Battle.h"

#include "game/app/GameSeams.h"
#include "game/app/MyView.h"
#include "game/app/characters/ClientCharBase.h"
#include "game/app/hud/DlgRepeatTimes.h"
#include "game/app/world/Game.h"
#include "game/app/world/WorldScript.h"

namespace {
CBattle* g_current = nullptr;

// Engine key codes of the letters.
constexpr int32_t letter(char c) { return 44 + (c - 'A'); }
// Places per side, and the attack command the A key chooses.
constexpr int32_t kSidePlaces = 15;
constexpr int32_t kAttackKind = 1, kAttackId = 1, kAttackExtra = 0, kAttackFlags = 46;
// Command bar commands of the C, D and U keys.
constexpr int32_t kCommandC = 7, kCommandD = 3, kCommandU = 6;
constexpr int32_t kTurnUser = 0, kTurnPet = 1;

void run(void (*step)(), const char* name) {
    if (step)
        step();
    else
        game::reportEmptySeam(name);
}

void command(int32_t number) {
    if (auto give = game::gameSeams().battleCommand)
        give(number);
    else
        game::reportEmptySeam("battleCommand");
}

}  // namespace

CBattle* CBattle::current() { return g_current; }
void CBattle::setCurrent(CBattle* battle) { g_current = battle; }

// An empty place has a null character and counts as not alive, so callers need no separate
// occupancy test.
bool CBattle::isAliveAt(int32_t slot) const {
    const CClientCharBase* c = getCharBySlot(slot);
    return c != nullptr && c->getHP() > 0;
}

void CBattle::OnKeyUp(int32_t key, bool alt) {
    const int32_t turn = inputTurn();
    // A turn of -1 fails both tests, so the key is then ignored.
    if (!(turn == kTurnPet || (turn == kTurnUser && alt))) return;
    game::GameSeams& seams = game::gameSeams();
    switch (key) {
        case letter('A'): {
            const int32_t first = userSide() == 0 ? kSidePlaces : 0;
            int32_t living[kSidePlaces] = {};
            uint32_t count = 0;
            for (int32_t slot = first; slot < first + kSidePlaces; ++slot)
                if (isAliveAt(slot)) living[count++] = slot;
            // The count test comes first because the modulo below would divide by zero; a refused
            // command sends nothing.
            if (count == 0 || !checkCommand(kAttackKind, kAttackId, kAttackExtra, kAttackFlags)) return;
            // With living enemies in slots 16 and 20 and a draw of 5, 5 % 2 = 1 picks slot 20.
            sendCommand(living[CClientCharBase::drawRandom(count) % count]);
            return;
        }
        case letter('B'):
            if (CGame* world = theView().peekGame()) world->OpenItemDlg();
            return;
        case letter('C'): command(kCommandC); return;
        case letter('D'): command(kCommandD); return;
        case letter('U'): command(kCommandU); return;
        case letter('P'): run(seams.battlePetMenu, "battlePetMenu"); return;
        case letter('S'):
            if (game::world::p2pChatKey("P2PchatDoSend", "CGame::OnKeyDown")) run(seams.battleSkillDialog, "battleSkillDialog");
            return;
        case letter('V'): run(seams.battleItemCommand, "battleItemCommand"); return;
        case letter('W'): CDlgRepeatTimes::GetInstance()->Show(true); return;
        default: return;
    }
}
