// The chat's server records through their handler rows: chat lines (228,
// through the world to its bubbles and the chat log) and face actions
// (415), with the equipment page's player record whose switches show every
// channel and a player in the world's view. The first byte picks the
// message id; the rest of the input is the record after its id, copied
// into a buffer of exactly its size so that any read past the record is
// caught.
#include "tests/fuzz/FuzzQuiet.h"
#include "tests/fuzz/game/FuzzRecords.h"

#include <cstdint>

#include "engine/gui/dlg/DlgMgr.h"
#include "game/app/MyView.h"
#include "game/characters/ClientCharBase.h"
#include "game/data/PlayerData.h"
#include "game/net/MsgProcedurer.h"
#include "game/world/Game.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/social/chat/ChatText.h"
#include "kernel/bindings/ScriptEventMgr.h"

namespace {

constexpr uint16_t kIds[] = {228, 415};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    fuzzing::bindMessageRowsOnce();
    CDlgEquip::GetInstance()->getPlayerData()->switchWord1 = uint32_t(
        game::chat::kSwitchTeam | game::chat::kSwitchGuild | game::chat::kSwitchCurMap | game::chat::kSwitchWhisper);
    // The speaker (21, 0) in the world's view; the world deletes him when it
    // ends.
    auto* speaker = new CClientCharPlayer(1);
    speaker->setMPID(vexel::kernel::rvMPID(21, 0));
    theView().GetGame()->m_mapPlayers[speaker->MPID()] = speaker;
    fuzzing::dispatchSelected(data, size, kIds);
    vexel::kernel::ScriptEventMgr::getInstance().dispatchCustomEvents();
    // Each input starts afresh: no world, no dialogs.
    theView().endWorld();
    vexel::engine::CDlgMgr::getInstance()->destroyAll();
    return 0;
}
