// The monster book's rows in the game's run-time tables: the consumers of
// its messages and the per-frame turn of its preview. Installed while the
// library loads.
#include "game/app/GameTables.h"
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

void installMobBookRows() {
    game::GameTables& tables = game::gameTables();
    tables.msgConsumers[CDlgMobBook::kMsgData] = {&monsterBook, &call<&CDlgMobBook::onA2CMobBookData>};
    tables.msgConsumers[CDlgMobBook::kMsgAdd] = {&monsterBook, &call<&CDlgMobBook::onA2CMobBookAdd>};
    tables.worldDialogSteps[game::kStepDlgMobBookIfShown] = [](float frameTime) {
        if (CDlgMobBook::IsShow()) CDlgMobBook::GetInstance()->updatePreview(frameTime);
    };
}

const bool g_installed = (installMobBookRows(), true);

}  // namespace
