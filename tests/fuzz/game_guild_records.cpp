// The guild's and the wedding dialogs' server records through their handler
// rows (423, 431, 436, 440, 444, 448, 449, 453, 457, 465, 475, 628, 629,
// 670, 812; 505, 507, 509, 511, 513), with a player record and no world.
// The first byte picks the message id; the rest of the input is the record
// after its id, copied into a buffer of exactly its size so that any read
// past the record is caught.
#include "FuzzQuiet.h"
#include "FuzzRecords.h"

#include <cstdint>

#include "engine/gui/DlgMgr.h"
#include "engine/gui/MsgBox.h"
#include "game/app/GameSeams.h"
#include "game/data/PlayerData.h"
#include "game/net/MsgProcedurer.h"
#include "game/dialogs/social/friends/DlgSoceFriend.h"
#include "game/dialogs/social/guild/DlgGuild.h"
#include "game/dialogs/social/wedding/DlgWedding.h"
#include "kernel/ScriptEventMgr.h"
#include "netio/MsgQueue.h"

namespace {

constexpr uint16_t kGuildIds[] = {423, 431, 436, 440, 444, 448, 449, 453, 457, 465,
                                  475, 628, 629, 670, 812, 505, 507, 509, 511, 513};

tarrow::PlayerData guildPlayer{};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    static const bool ready = [] {
        game::net::messageFamily(nullptr);
        game::guild::installGuildSeams();
        game::wedding::installWeddingSeams();
        game::gameSeams().ownPlayerData = []() -> tarrow::PlayerData* { return &guildPlayer; };
        game::social::SocialWorld& world = game::social::socialWorld();
        world.user = []() -> CClientCharBase* { return nullptr; };
        world.player = [](const vexel::kernel::rvMPID&) -> CClientCharBase* { return nullptr; };
        world.playerByDBID = [](int32_t) -> CClientCharBase* { return nullptr; };
        game::guild::guildWorld().userDbid = [](int32_t& out) {
            out = 1;  // the user is member 1 when listed
            return true;
        };
        game::guild::guildWorld().player = [](const vexel::kernel::rvMPID&) -> CClientCharBase* { return nullptr; };
        game::wedding::weddingWorld().user = [](int32_t& dbid, std::string& name) {
            dbid = 1;
            name = "Ann";
            return true;
        };
        game::wedding::weddingWorld().dialogsHidden = [] { return false; };
        return true;
    }();
    (void)ready;
    fuzzing::dispatchSelected(data, size, kGuildIds);
    // Boxes and the member list stay bounded from one input to the next.
    while (!vexel::engine::CMsgBox::openBoxes().empty())
        vexel::engine::CDlgMgr::getInstance()->DestroyDlg(vexel::engine::CMsgBox::openBoxes().front());
    if (CDlgGuild::IsCreated() && CDlgGuild::GetInstance()->members().size() > 300)
        CDlgGuild::GetInstance()->resetGuild();
    vexel::kernel::ScriptEventMgr::getInstance().dispatchCustomEvents();
    return 0;
}
