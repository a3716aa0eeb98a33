// The guild's and the wedding dialogs' server records through their handler
// rows (423, 431, 436, 440, 444, 448, 449, 453, 457, 465, 475, 628, 629,
// 670, 812; 505, 507, 509, 511, 513), with the equipment page's player
// record (member 1, "Ann") and that user alone in the world.
// The first byte picks the message id; the rest of the input is the record
// after its id, copied into a buffer of exactly its size so that any read
// past the record is caught.
#include "tests/fuzz/FuzzQuiet.h"
#include "tests/fuzz/game/FuzzPlayers.h"
#include "tests/fuzz/game/FuzzRecords.h"

#include <cstdint>
#include <cstdio>

#include "engine/gui/dlg/DlgMgr.h"
#include "engine/gui/popups/MsgBox.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/net/MsgProcedurer.h"
#include "game/dialogs/social/guild/DlgGuild.h"
#include "game/dialogs/social/wedding/DlgWedding.h"
#include "kernel/bindings/ScriptEventMgr.h"
#include "netio/MsgQueue.h"

namespace {

constexpr uint16_t kGuildIds[] = {423, 431, 436, 440, 444, 448, 449, 453, 457, 465,
                                  475, 628, 629, 670, 812, 505, 507, 509, 511, 513};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    fuzzing::bindMessageRowsOnce();
    // The player record is the equipment page's (made again when another
    // target destroyed the page): the user is member 1, "Ann", and stands
    // alone in a fresh world.
    tarrow::PlayerData* record = CDlgEquip::GetInstance()->getPlayerData();
    record->nDBID = 1;
    std::snprintf(record->sName, sizeof record->sName, "%s", "Ann");
    auto* user = new CClientCharUser(0);
    user->setMPID(vexel::kernel::rvMPID(7, 7));
    user->setDBID(1);
    user->setName("Ann");
    CGame* world = theView().GetGame();
    world->m_pUser = user;
    world->m_mapPlayers[user->MPID()] = user;
    fuzzing::dispatchSelected(data, size, kGuildIds);
    // Boxes and the member list stay bounded from one input to the next.
    while (!vexel::engine::CMsgBox::openBoxes().empty())
        vexel::engine::CDlgMgr::getInstance()->DestroyDlg(vexel::engine::CMsgBox::openBoxes().front());
    if (CDlgGuild::IsCreated() && CDlgGuild::GetInstance()->members().size() > 300)
        CDlgGuild::GetInstance()->resetGuild();
    vexel::kernel::ScriptEventMgr::getInstance().dispatchCustomEvents();
    fuzzing::leaveWorld();
    return 0;
}
