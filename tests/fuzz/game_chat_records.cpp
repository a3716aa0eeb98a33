// The chat's server records through their handler rows: chat lines (228,
// handed to the chat log as the world does) and face actions (415), with a
// player record whose switches show every channel and a player in view. The first byte
// picks the message id; the rest of the input is the record after its id,
// copied into a buffer of exactly its size so that any read past the record
// is caught.
#include "FuzzQuiet.h"
#include "FuzzRecords.h"

#include <cstdint>

#include "game/app/GameSeams.h"
#include "game/characters/ClientCharBase.h"
#include "game/data/PlayerData.h"
#include "game/net/MsgProcedurer.h"
#include "game/dialogs/social/chat/ChatText.h"
#include "game/dialogs/social/chat/DlgChatLog.h"
#include "kernel/ScriptEventMgr.h"
#include "netio/MsgQueue.h"

namespace {

constexpr uint16_t kIds[] = {228, 415};

tarrow::PlayerData player{};
CClientCharPlayer* speaker = nullptr;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    static const bool ready = [] {
        game::net::messageFamily(nullptr);
        game::chat::installSeams();
        // The world's consumer of chat lines, without a world: straight to
        // the chat log.
        game::gameSeams().msgConsumers[228] = {
            []() -> void* { return CDlgChatLog::GetInstance(); },
            [](void* log, vexel::netio::NetInfo*, const uint8_t* message, uint32_t* length) {
                return static_cast<CDlgChatLog*>(log)->addChatMsg(message, *length & vexel::netio::kPackSizeMask);
            }};
        game::gameSeams().ownPlayerData = []() -> tarrow::PlayerData* { return &player; };
        player.switchWord1 = uint32_t(game::chat::kSwitchTeam | game::chat::kSwitchGuild |
                                      game::chat::kSwitchCurMap | game::chat::kSwitchWhisper);
        speaker = new CClientCharPlayer(1);
        speaker->setMPID(vexel::kernel::rvMPID(21, 0));
        game::chat::ChatWorld& world = game::chat::chatWorld();
        world.player = [](const vexel::kernel::rvMPID& id) -> CClientCharBase* {
            return id == speaker->MPID() ? speaker : nullptr;
        };
        world.user = []() -> CClientCharBase* { return nullptr; };
        return true;
    }();
    (void)ready;
    fuzzing::dispatchSelected(data, size, kIds);
    vexel::kernel::ScriptEventMgr::getInstance().dispatchCustomEvents();
    return 0;
}
