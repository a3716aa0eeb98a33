// The log book and the monster book in the game's run-time tables: the consumers of the
// monster book's messages, the per-frame turn of the preview and the
// world's reset. Filled while the library loads.
#include "game/app/GameSeams.h"
#include "game/dialogs/progression/quests/DlgBook.h"
#include "netio/MsgQueue.h"

namespace {

using vexel::netio::NetInfo;

template <int32_t (CDlgMobBook::*Operation)(const uint8_t*, uint32_t)>
int32_t call(void* owner, NetInfo*, const uint8_t* message, uint32_t* length) {
    const uint32_t size = length != nullptr ? (*length & vexel::netio::kPackSizeMask) : 0;
    if (message == nullptr) return -1;
    return (static_cast<CDlgMobBook*>(owner)->*Operation)(message, size);
}

void* monsterBook() { return CDlgMobBook::GetInstance(); }

}  // namespace

namespace {

void installMobBookSeams() {
    game::GameSeams& seams = game::gameSeams();
    seams.msgConsumers[CDlgMobBook::kMsgData] = {&monsterBook, &call<&CDlgMobBook::onA2CMobBookData>};
    seams.msgConsumers[CDlgMobBook::kMsgAdd] = {&monsterBook, &call<&CDlgMobBook::onA2CMobBookAdd>};
    seams.worldDialogSteps[game::kStepDlgMobBookIfShown] = [](float frameTime) {
        if (CDlgMobBook::IsShow()) CDlgMobBook::GetInstance()->updatePreview(frameTime);
    };
}

const bool g_installed = (installMobBookSeams(), true);

}  // namespace
