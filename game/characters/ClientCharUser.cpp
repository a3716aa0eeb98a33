// The local player's walk reports, its pending target and the permission
// checks it applies before the player acts.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/app/Hints.h"
#include "game/net/ClientNetIO.h"
#include "game/app/GameTables.h"
#include "game/app/MyView.h"
#include "game/characters/ClientCharUser.h"
#include "game/characters/ClientTeam.h"
#include "game/data/GameClock.h"
#include "game/data/StringRes.h"
#include "game/hud/DlgSpeedBar.h"
#include "game/hud/DlgWait.h"
#include "game/world/Game.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/progression/crafting/DlgManufacture.h"
#include "game/dialogs/progression/pets/DlgPet.h"
#include "game/dialogs/progression/pets/DlgPetSkill.h"
#include "game/dialogs/progression/skills/DlgSkill.h"
#include "kernel/luahost/LuaManager.h"
#include "kernel/bindings/ScriptEventMgr.h"
#include "netio/Wire.h"

using vexel::kernel::rvMPID;

namespace {

// Column and row offsets of the eight direction codes.
constexpr int32_t kStepOffsets[8][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
// One past the last valid code, so addStep drops it. getStepCode gives it for a jump of two cells
// or more and also when both cells are the same.
constexpr int32_t kNotAdjacent = 8;
// Permission-table actions.
constexpr int32_t kActionFree = 0;
constexpr int32_t kActionWalk = 2;
constexpr int32_t kActionNpc = 3;
constexpr int32_t kActionStall = 8;
// Script events: a step into a cell, the walk's end.
constexpr uint32_t kScriptEventStep = 16;
constexpr uint32_t kScriptEventWalkEnd = 22;
// Pending actions on a player.
constexpr int32_t kPendingOpenStall = 19;
constexpr int32_t kBattleScene = 1;

// Null without a view or without a game in it, so callers test the result before they look up a
// character.
CGame* currentWorld() {
    MyView* view = peekTheView();
    return view != nullptr ? view->peekGame() : nullptr;
}

// The state is a parameter rather than getState(), which lets setState ask about the state it is
// switching to.
bool allowed(int32_t state, int32_t action) {
    return StateActionTable::getInstance().isAllowed(StateActionTable::kKind, state, action) != 0;
}

void send(const void* record, uint32_t length) { CClientNetIO_M::GetInstance().Send(record, length); }

bool isPlayerType(CHARTYPE type) { return type == CHARTYPE_PLAYER || type == CHARTYPE_USER; }

}  // namespace

CClientCharUser::CClientCharUser(uint32_t sceneKind) : CClientCharPlayer(sceneKind, CHARTYPE_USER) {
    // The qualified call skips this class's own setState, so no dialog is refreshed while the
    // object is still being built.
    CClientCharBase::setState(kStateIdle);
}

// ---- replaced operations ---------------------------------------------------------

void CClientCharUser::setState(int32_t state) {
    // Setting the same state again leaves the dialogs alone, so callers may set idle without
    // checking first.
    if (state == getState()) return;
    // The new state is stored before the refreshes, so a dialog that reads getState() while
    // redrawing sees the new value.
    CClientCharBase::setState(state);
    CDlgSpeedBar::RefreshAll();
    if (CDlgSkill::IsCreated()) CDlgSkill::GetInstance()->refreshPage();
    if (CDlgPetSkill::IsCreated()) CDlgPetSkill::GetInstance()->refreshAll();
    if (CDlgPet::IsCreated()) CDlgPet::GetInstance()->refreshList(CDlgPet::GetInstance()->getListTop());
    // The user counts as busy when the table refuses action 0 in the new state.
    CDlgEquip::setUserBusy(!allowed(state, kActionFree));
}

// Reads the equipment dialog's items, which is why setEquipList of this class stores nothing.
tarrow::Item* CClientCharUser::getWornItem(int32_t slot) {
    return CDlgEquip::wornItem(slot);
}

bool CClientCharUser::equipItem(const tarrow::Item& item, uint8_t inventorySlot) {
    // Without the dialog nothing is recorded, and the result is still true.
    if (CDlgEquip::IsCreated()) CDlgEquip::GetInstance()->onItemEquipped(item._cSlot, inventorySlot);
    return true;
}

bool CClientCharUser::unequipItem(uint8_t slot, uint8_t inventorySlot) {
    if (CDlgEquip::IsCreated()) CDlgEquip::GetInstance()->OnA2CUnequip(slot, inventorySlot);
    return true;
}

// ---- walk reports -----------------------------------------------------------------

int32_t CClientCharUser::getStepCode(int32_t fromColumn, int32_t fromRow, int32_t toColumn, int32_t toRow) {
    // Matches the difference of the two cells against the table. From (10, 10) to (11, 9) it is
    // (1, -1), which is code 7.
    const int32_t dc = toColumn - fromColumn, dr = toRow - fromRow;
    for (int32_t code = 0; code < 8; ++code)
        if (kStepOffsets[code][0] == dc && kStepOffsets[code][1] == dr) return code;
    return kNotAdjacent;
}

void CClientCharUser::addStep(int32_t code) {
    if (code < 0 || code >= kNotAdjacent) return;
    // The count is at most 4 here, because the fifth step either closes a loop or sends the
    // report, and both lower it. The write therefore stays inside the five codes.
    report_.codes[stepCount_++] = static_cast<uint8_t>(code);
    // A walk that came back to the current cell within the unsent steps:
    // the loop never leaves.
    if (stepCount_ >= 2) {
        // Undoes the steps from the newest back. A sum of zero before step i means the walk stood
        // on the present cell at that point. With codes 0, 2, 6 the sum is (0, 1) after undoing
        // the 6 and (0, 0) after undoing the 2, so i is 1 and just the first step stays.
        int32_t sumColumn = 0, sumRow = 0;
        for (int32_t i = stepCount_ - 1; i >= 0; --i) {
            sumColumn -= kStepOffsets[report_.codes[i]][0];
            sumRow -= kStepOffsets[report_.codes[i]][1];
            if (sumColumn == 0 && sumRow == 0) {
                // i is the index of the loop's first step and so also the number of steps kept.
                // The codes behind it are overwritten by later steps or zeroed in sendReport.
                stepCount_ = static_cast<int8_t>(i);
                return;
            }
        }
    }
    // Fewer than five steps wait here until more arrive or onMoveEnd sends the rest.
    if (stepCount_ < kStepsPerReport) return;
    // This is the cell after the newest step, because setPosition calls setCurrentCell before
    // addStep.
    report_.column = static_cast<int16_t>(GetGridX());
    report_.row = static_cast<int16_t>(GetGridZ());
    report_.targetColumn = static_cast<int16_t>(getTargetGridX());
    report_.targetRow = static_cast<int16_t>(getTargetGridZ());
    report_.height = getPosition()[1];
    report_.targetHeight = getTargetPosition()[1];
    sendReport(getMoveMode() == 2 ? kFlyingReportBytes : kReportBytes);
}

// The length cuts the packed record: 2 + 1 + 5 + 8 bytes make the 16 of the short form, and the
// two floats bring it to 24. Reordering the fields of MoveReport would break both forms.
void CClientCharUser::sendReport(uint32_t bytes) {
    report_.id = kMsgMoveSteps;
    report_.count = static_cast<uint8_t>(stepCount_);
    // No stale codes of an earlier report reach the server.
    for (int32_t i = stepCount_; i < kStepsPerReport; ++i) report_.codes[i] = 0;
    if (bytes == kReportBytes) report_.height = report_.targetHeight = 0.0f;
    send(&report_, bytes);
    // Starts the next batch. Without this the next addStep would write behind the five codes.
    stepCount_ = 0;
}

void CClientCharUser::onMoveEnd() {
    // moved_ is set in setPosition when a move is to be reported, so an end without such a move
    // sends no message and posts no event.
    if (getSceneKind() != 0 || moved_ == 0) return;
    moved_ = 0;
    // No steps are left when the last batch has just gone out, a loop cancelled them or the move
    // stayed within one cell. The server then gets the short stop message, low byte first: 277
    // goes out as 0x15, 0x01, followed by a zero.
    if (stepCount_ == 0) {
        const uint8_t stop[3] = {static_cast<uint8_t>(kMsgMoveStop & 0xff), static_cast<uint8_t>(kMsgMoveStop >> 8), 0};
        send(stop, sizeof stop);
    } else {
        // The walk is over, so the target fields repeat the current cell and height.
        report_.column = report_.targetColumn = static_cast<int16_t>(GetGridX());
        report_.row = report_.targetRow = static_cast<int16_t>(GetGridZ());
        report_.height = report_.targetHeight = getPosition()[1];
        sendReport(getMoveMode() == 2 ? kFlyingReportBytes : kReportBytes);
    }
    vexel::kernel::ScriptEventMgr::getInstance().postCustomEvent(kScriptEventWalkEnd, GetGridX(), GetGridZ());
}

void CClientCharUser::setPosition(const vec3& from, const vec3& to) {
    // In the battle scene the position is just stored: no steps, no end of gathering, no pending
    // target and no script event.
    if (getSceneKind() == kBattleScene) {
        CClientCharBase::setPosition(from, to);
        return;
    }
    // Moving breaks off gathering or crafting. The state decides which of the two cancel requests
    // goes out.
    if (isGathering()) {
        if (getState() == kStateGather) {
            stopGather(true);
        } else {
            CDlgManufacture::sendCancelMake();
        }
        // stopGather returns early when the table refuses the stop, so idle and the action reset
        // are applied here in either case.
        setState(kStateIdle);
        setAction(0, true);
        if (DlgWait::IsShow()) DlgWait::Hide();
    }
    CLevel* level = getLevelGrid();
    int32_t fromColumn = 0, fromRow = 0, toColumn = 0, toRow = 0;
    std::vector<GridCell> line;
    // A member behind its leader reports nothing: the leader's client
    // reports the team's moves.
    const bool follower = GetTeam() != nullptr && !isTeamLeader();
    // Both ends must map to a cell. If one does not, no step is reported, but the position is
    // still set below.
    if (!follower && level != nullptr && level->World2Grid(from[0], from[2], fromColumn, fromRow) &&
        level->World2Grid(to[0], to[2], toColumn, toRow)) {
        // A move within one cell is a move too: the walk's end reports it.
        moved_ = 1;
        // Without a cell line there are no steps, yet moved_ stays set and onMoveEnd still reports
        // the end.
        if (!level->getLineCells(fromColumn, fromRow, toColumn, toRow, line)) line.clear();
        // Starts at the tracked cell, not at the one computed from the from position, so that the
        // new codes join on to those already reported.
        int32_t column = GetGridX(), row = GetGridZ();
        auto step = [&](int32_t nextColumn, int32_t nextRow) {
            const int32_t code = getStepCode(column, row, nextColumn, nextRow);
            column = nextColumn;
            row = nextRow;
            // Has to come before addStep, which may send the report at once and reads the current
            // cell for it.
            setCurrentCell(column, row);
            addStep(code);
        };
        // Takes the cells in pairs to turn corners into diagonals. From (0, 0), the cells (1, 0)
        // and (1, 1) become one step of code 1, while (1, 0) and (2, 0) stay two steps of code 0.
        for (size_t i = 0; i < line.size();) {
            moved_ = 1;
            const GridCell cell = line[i++];
            // A cell equal to the current one is no step. Skipping it alone lets the pairing start
            // at the cell after it.
            if (cell.x == column && cell.y == row) continue;
            if (i < line.size()) {
                const GridCell next = line[i++];
                if (getStepCode(column, row, next.x, next.y) < kNotAdjacent) {
                    step(next.x, next.y);
                } else {
                    step(cell.x, cell.y);
                    step(next.x, next.y);
                }
            } else {
                step(cell.x, cell.y);
            }
        }
    }
    CClientCharBase::setPosition(from, to);
    // Checked after the position is set, so the action starts as soon as the walk comes within
    // range.
    if (hasPendingTarget()) runPendingTarget();
    vexel::kernel::ScriptEventMgr::getInstance().postCustomEvent(kScriptEventStep, GetGridX(), GetGridZ());
}

// ---- pending target -----------------------------------------------------------------

void CClientCharUser::setPendingTarget(const CClientCharBase* target, int32_t action) {
    // A null target clears the id and leaves the old kind in place. hasPendingTarget looks at the
    // id alone, so the kind does not matter then.
    if (target != nullptr) {
        pendingKind_ = target->GetCharType();
        pendingTarget_ = target->MPID();
    } else {
        pendingTarget_ = rvMPID();
    }
    pendingAction_ = action;
}

void CClientCharUser::runPendingTarget() {
    CGame* world = currentWorld();
    switch (pendingKind_) {
        case CHARTYPE_PLAYER:
        case CHARTYPE_USER: {
            // Looked up by id on each call, so a player who has left since the click is noticed
            // and the walk ends.
            CClientCharBase* player = world != nullptr ? world->FindPlayer(pendingTarget_) : nullptr;
            if (player == nullptr) {
                stopMove();
                pendingTarget_ = rvMPID();
                return;
            }
            if (!isGridNear(player, kActionCells)) return;
            stopMove();
            // Cleared before the action runs, so a new pending target set by the action is kept.
            pendingTarget_ = rvMPID();
            if (pendingAction_ == kPendingOpenStall) {
                openPlayerStall(player);
            } else {
                world->arriveAtPlayer(player, pendingAction_);
            }
            return;
        }
        // A pet as target is dropped without an action, and the walk goes on.
        case CHARTYPE_PET:
            pendingTarget_ = rvMPID();
            return;
        case CHARTYPE_NPC: {
            CClientCharBase* npc = world != nullptr ? world->FindNPC(pendingTarget_) : nullptr;
            if (npc == nullptr) {
                stopMove();
                pendingTarget_ = rvMPID();
                return;
            }
            // The range comes from the NPC itself. Outside it the target stays pending for the
            // next position.
            if (!isGridNear(npc, static_cast<CClientCharNPC*>(npc)->getContactRange())) return;
            world->NPCContact(npc);
            pendingTarget_ = rvMPID();
            return;
        }
        default:
            return;
    }
}

void CClientCharUser::openPlayerStall(CClientCharBase* player) {
    if (player == nullptr || !player->isStallKeeper()) return;
    if (isGridNear(player, kActionCells)) {
        // Ten bytes, little-endian: the message id at 0, the player's Key at 2 and Index at 6.
        uint8_t request[10] = {};
        vexel::netio::putLE16(request, kMsgStallGoods);
        vexel::netio::putLE32(request + 2, player->MPID().Key);
        vexel::netio::putLE32(request + 6, player->MPID().Index);
        send(request, sizeof request);
        return;
    }
    CGame* world = currentWorld();
    // Too far away, an idle user walks there with action 19, the one runPendingTarget sends back
    // to this method. In another state there is just a hint.
    if (isIdle() && world != nullptr)
        world->moveToChar(player, kPendingOpenStall, true);
    else
        game::ShowHint("OUT_OF_RANGE");
}

// ---- permissions ------------------------------------------------------------------

CClientCharBase* CClientCharUser::teamLeader() const {
    CGame* world = currentWorld();
    rvMPID leader;
    // Member 0 of the team is taken as its leader. The result is also null when the world does not
    // find that player.
    if (GetTeam() == nullptr || world == nullptr || !GetTeam()->memberAt(0, leader)) return nullptr;
    return world->FindPlayer(leader);
}

bool CClientCharUser::canWalk(const CClientCharBase* target) const {
    if (!allowed(getState(), kActionWalk)) return false;
    if (GetTeam() == nullptr || isTeamLeader()) return true;
    const CClientCharBase* leader = teamLeader();
    // A follower may not walk without a target. With one, the leader's distance to it counts, not
    // the user's own.
    if (leader == nullptr || target == nullptr) return false;
    if (isPlayerType(target->GetCharType())) return leader->isGridNear(target, kActionCells);
    if (target->GetCharType() == CHARTYPE_NPC)
        return leader->isGridNear(target, static_cast<const CClientCharNPC*>(target)->getContactRange());
    return false;
}

bool CClientCharUser::canDoAction(const CClientCharBase* npc) const {
    if (!allowed(getState(), kActionNpc)) return false;
    // Without a team, or as leader, the state alone decides and npc may be null.
    if (GetTeam() == nullptr || isTeamLeader()) return true;
    const CClientCharBase* leader = teamLeader();
    if (leader == nullptr || npc == nullptr || npc->GetCharType() != CHARTYPE_NPC) return false;
    return leader->isGridNear(npc, static_cast<const CClientCharNPC*>(npc)->getContactRange());
}

// Being in a team rules out a stall, even for the leader.
bool CClientCharUser::isStallAllowed() const { return allowed(getState(), kActionStall) && GetTeam() == nullptr; }

bool CClientCharUser::isInContactRange(const rvMPID& npcId) const {
    CGame* world = currentWorld();
    const CClientCharBase* npc = world != nullptr ? world->FindNPC(npcId) : nullptr;
    // The type is tested before the cast below. Unlike canDoAction, this measures from the user
    // and ignores the team.
    if (npc == nullptr || npc->GetCharType() != CHARTYPE_NPC) return false;
    return isGridNear(npc, static_cast<const CClientCharNPC*>(npc)->getContactRange());
}
