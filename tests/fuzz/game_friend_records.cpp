// The friend list's server records through their handler rows (110, 114,
// 117, 119, 125, 675, 715, 814) and the members' attribute changes (759,
// handed to the team portraits as the world does), with a player record and
// no world. The first byte picks the message id; the rest of the input is
// the record after its id, copied into a buffer of exactly its size so that
// any read past the record is caught.
#include "FuzzQuiet.h"
#include "FuzzRecords.h"

#include <cstdint>

#include "engine/gui/DlgMgr.h"
#include "engine/gui/MsgBox.h"
#include "game/app/GameSeams.h"
#include "game/data/PlayerData.h"
#include "game/net/MsgProcedurer.h"
#include "game/dialogs/social/friends/DlgSoceFriend.h"
#include "game/dialogs/social/team/DlgTeam.h"
#include "kernel/ScriptEventMgr.h"
#include "netio/MsgQueue.h"

namespace {

constexpr uint16_t kIds[] = {110, 114, 117, 119, 125, 675, 715, 814, 759};

tarrow::PlayerData player{};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    static const bool ready = [] {
        game::net::messageFamily(nullptr);
        game::social::installFriendSeams();
        game::team::installTeamSeams();
        game::gameSeams().ownPlayerData = []() -> tarrow::PlayerData* { return &player; };
        // The world's consumer of attribute changes, without a world.
        game::gameSeams().msgConsumers[759] = {
            []() -> void* { return CDlgTeamPortrait::GetInstance(); },
            [](void* portraits, vexel::netio::NetInfo*, const uint8_t* message, uint32_t* length) {
                return static_cast<CDlgTeamPortrait*>(portraits)->onAttrChanged(
                    message, *length & vexel::netio::kPackSizeMask);
            }};
        game::social::SocialWorld& world = game::social::socialWorld();
        world.user = []() -> CClientCharBase* { return nullptr; };
        world.player = [](const vexel::kernel::rvMPID&) -> CClientCharBase* { return nullptr; };
        world.playerByDBID = [](int32_t) -> CClientCharBase* { return nullptr; };
        return true;
    }();
    (void)ready;
    fuzzing::dispatchSelected(data, size, kIds);
    // Request boxes and the records stay bounded from one input to the next.
    while (!vexel::engine::CMsgBox::openBoxes().empty())
        vexel::engine::CDlgMgr::getInstance()->DestroyDlg(vexel::engine::CMsgBox::openBoxes().front());
    if (CDlgSoce_Friend::IsCreated() && CDlgSoce_Friend::GetInstance()->getFriendCount() > 300)
        CDlgSoce_Friend::GetInstance()->clearAll();
    vexel::kernel::ScriptEventMgr::getInstance().dispatchCustomEvents();
    return 0;
}
