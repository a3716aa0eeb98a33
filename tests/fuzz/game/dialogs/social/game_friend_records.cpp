// The friend list's server records through their handler rows (110, 114,
// 117, 119, 125, 675, 715, 814) and the members' attribute changes (759,
// through the world to the team portraits), with the equipment page's
// player record and nobody in the world. The first byte picks the message
// id; the rest of the input is the record after its id, copied into a
// buffer of exactly its size so that any read past the record is caught.
#include "tests/fuzz/FuzzQuiet.h"
#include "tests/fuzz/game/FuzzRecords.h"

#include <cstdint>

#include "engine/gui/dlg/DlgMgr.h"
#include "engine/gui/popups/MsgBox.h"
#include "game/net/MsgProcedurer.h"
#include "game/world/Game.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/social/friends/DlgSoceFriend.h"
#include "game/dialogs/social/team/DlgTeam.h"
#include "kernel/bindings/ScriptEventMgr.h"

namespace {

constexpr uint16_t kIds[] = {110, 114, 117, 119, 125, 675, 715, 814, 759};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    fuzzing::bindMessageRowsOnce();
    // The player record is the equipment page's; another target may have
    // destroyed the page, so it is made again when it is gone.
    CDlgEquip::GetInstance();
    fuzzing::dispatchSelected(data, size, kIds);
    // Request boxes and the records stay bounded from one input to the next.
    while (!vexel::engine::CMsgBox::openBoxes().empty())
        vexel::engine::CDlgMgr::getInstance()->DestroyDlg(vexel::engine::CMsgBox::openBoxes().front());
    if (CDlgSoce_Friend::IsCreated() && CDlgSoce_Friend::GetInstance()->getFriendCount() > 300)
        CDlgSoce_Friend::GetInstance()->clearAll();
    vexel::kernel::ScriptEventMgr::getInstance().dispatchCustomEvents();
    return 0;
}
