// The log book and the monster book in the game seams: the consumers of the
// monster book's messages, the toolbar's book switches, the per-frame turn
// of the preview, the world's reset, the teleport price, the quest events
// and the item conditions' monster test. Filled while the library loads.
#include "game/app/GameSeams.h"
#include "game/data/MobLevelRes.h"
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

void CDlgMobBook::installSeams() {
    game::GameSeams& seams = game::gameSeams();
    seams.msgConsumers[CDlgMobBook::kMsgData] = {&monsterBook, &call<&CDlgMobBook::onA2CMobBookData>};
    seams.msgConsumers[CDlgMobBook::kMsgAdd] = {&monsterBook, &call<&CDlgMobBook::onA2CMobBookAdd>};
    seams.monsterBook = {[] { return CDlgMobBook::IsShow(); },
                         [](bool show) {
                             if (!show) {
                                 CDlgMobBook::Hide();
                                 return;
                             }
                             CDlgMobBook* book = CDlgMobBook::GetInstance();
                             book->Show(true, true);
                             if (book->IsShow()) book->BringToTop();
                         }};
    seams.logBook = {[] { return CDlgLogBook::IsShow(); },
                     [](bool show) {
                         if (!show) {
                             CDlgLogBook::Hide();
                             return;
                         }
                         CDlgLogBook* book = CDlgLogBook::GetInstance();
                         book->Show(true, true);
                         book->BringToTop();
                     }};
    seams.worldDialogSteps[game::kStepDlgMobBookIfShown] = [](float frameTime) {
        if (CDlgMobBook::IsShow()) CDlgMobBook::GetInstance()->updatePreview(frameTime);
    };
    seams.logBookCrystals = [] { return CDlgLogBook::GetInstance()->getCrystalCount(); };
    seams.logBookTaskEvent = [](uint16_t task, int32_t event) { CDlgLogBook::GetInstance()->onTaskEvent(task, event); };
    // A dropped task marks the entry it opens (its first step) new.
    seams.logBookTaskDropped = [](uint16_t task) { return g_LevelRes.markBookEvent(task, 1); };
    seams.monsterBookHas = [](uint16_t book) { return CDlgMobBook::GetInstance()->hasMonster(book); };
}

namespace {
const bool g_installed = (CDlgMobBook::installSeams(), true);
}  // namespace
