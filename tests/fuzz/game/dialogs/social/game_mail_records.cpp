// The mailbox's server records through their handler rows (685 to 691):
// the title list, a letter's content, and the results of sending, taking,
// deleting, returning and forwarding, with the equipment page's player
// record and no world.
// The first byte picks the message id; the rest of the input is the record
// after its id, copied into a buffer of exactly its size so that any read
// past the record is caught.
#include "tests/fuzz/FuzzQuiet.h"
#include "tests/fuzz/game/FuzzRecords.h"

#include <cstdint>

#include "engine/gui/dlg/DlgMgr.h"
#include "engine/gui/popups/MsgBox.h"
#include "game/net/MsgProcedurer.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/social/mail/DlgMailInbox.h"
#include "game/dialogs/social/mail/MailUi.h"

namespace {

constexpr uint16_t kMailIds[] = {685, 686, 687, 688, 689, 690, 691};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    fuzzing::bindMessageRowsOnce();
    // The player record is the equipment page's; another target may have
    // destroyed the page, so it is made again when it is gone.
    CDlgEquip::GetInstance();
    fuzzing::dispatchSelected(data, size, kMailIds);
    while (!vexel::engine::CMsgBox::openBoxes().empty())
        vexel::engine::CDlgMgr::getInstance()->DestroyDlg(vexel::engine::CMsgBox::openBoxes().front());
    return 0;
}
