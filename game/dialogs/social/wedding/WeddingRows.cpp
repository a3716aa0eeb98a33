// What the wedding dialogs read of the world, and their rows in the game's
// run-time tables: the consumers of the slot and guest messages and the
// guest list's per-frame step. Installed while the library loads.
#include "game/app/GameTables.h"
#include "game/app/MyView.h"
#include "game/characters/ClientCharBase.h"
#include "game/characters/ClientCharUser.h"
#include "game/data/PlayerData.h"
#include "game/world/Game.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/social/friends/DlgSoceFriend.h"
#include "game/dialogs/social/guild/DlgGuild.h"
#include "game/dialogs/social/wedding/DlgWedding.h"
#include "netio/MsgQueue.h"
#include "platform/Clock.h"

using vexel::netio::NetInfo;

namespace {

// Connects incoming wedding messages to their dialogs and gives those dialogs a narrow view of the
// player, partner, friends and guild. A message reaches its table row, whose first function
// supplies the dialog and whose second calls the bound handler with the length word reduced to its
// size bits, or 0 for a null length. The query functions answer with false, zero, an empty string
// or an empty list when the object they read is absent. Time passes through one replaceable clock
// that all callers of nowMs share.
uint32_t sizeOf(const uint32_t* length) { return length != nullptr ? (*length & vexel::netio::kPackSizeMask) : 0; }

// The handler is a template argument, so neither lambda has to capture anything and each
// instantiation is tied to one dialog and one method.
template <class Dialog, int32_t (Dialog::*Method)(const uint8_t*, uint32_t)>
game::MsgConsumer consumer() {
    return {[]() -> void* { return Dialog::GetInstance(); },
            [](void* owner, NetInfo*, const uint8_t* message, uint32_t* length) {
                return (static_cast<Dialog*>(owner)->*Method)(message, sizeOf(length));
            }};
}

const tarrow::PlayerData* playerRecord() {
    return CDlgEquip::ownPlayerData();
}

}  // namespace

namespace game::wedding {

// Both outputs are written only on success; on false the caller's values stay as they were.
bool ownUser(int32_t& dbid, std::string& name) {
    const tarrow::PlayerData* record = playerRecord();
    if (record == nullptr || game::social::socialWorld().user() == nullptr) return false;
    dbid = record->nDBID;
    // strnlen stops at the array's end, so a name that fills the field without a terminator is
    // still read within bounds.
    name.assign(record->sName, strnlen(record->sName, sizeof record->sName));
    return true;
}

namespace {
const CClientCharUser* userCharacter() {
    CGame* world = theView().peekGame();
    return world != nullptr ? world->GetUser() : nullptr;
}
}  // namespace

std::string partnerName() {
    const CClientCharUser* user = userCharacter();
    return user != nullptr ? std::string(user->partnerName()) : std::string();
}

int32_t partnerId() {
    const CClientCharUser* user = userCharacter();
    return user != nullptr ? user->partnerDBID() : 0;
}

std::vector<int32_t> onlineFriends() {
    std::vector<int32_t> ids;
    // IsCreated is asked before GetInstance, so a dialog that does not exist yet simply yields an
    // empty list.
    if (!CDlgSoce_Friend::IsCreated()) return ids;
    CDlgSoce_Friend* list = CDlgSoce_Friend::GetInstance();
    for (int32_t p = 0; p < list->getFriendCount(); ++p)
        if (const tarrow::FriendInfo* info = list->getFriendByPosition(p); info != nullptr && info->bOnline != 0)
            ids.push_back(info->friendCard.nDBID);
    return ids;
}

std::vector<int32_t> onlineGuildMembers() {
    std::vector<int32_t> ids;
    if (!CDlgGuild::IsCreated()) return ids;
    for (const tarrow::GuildMemberData& m : CDlgGuild::GetInstance()->members())
        if (m.cOnline != 0) ids.push_back(m.nDBID);
    return ids;
}

// Counts offline friends too, so it can exceed the size of onlineFriends().
int32_t friendCount() { return CDlgSoce_Friend::IsCreated() ? CDlgSoce_Friend::GetInstance()->getFriendCount() : 0; }

int32_t guildMemberCount() {
    return CDlgGuild::IsCreated() ? int32_t(CDlgGuild::GetInstance()->members().size()) : 0;
}

bool dialogsHidden() {
    CGame* world = theView().peekGame();
    return world != nullptr && world->m_bDialogsHidden != 0;
}

namespace {
MsClock g_clock = nullptr;
}  // namespace

// Uses the platform's monotonic clock until setClock supplies another; passing null to setClock
// brings it back.
uint64_t nowMs() { return g_clock != nullptr ? g_clock() : platform::monotonicMs(); }

void setClock(MsClock clock) { g_clock = clock; }

namespace {

void installWeddingRows() {
    GameTables& tables = gameTables();
    tables.msgConsumers[kMsgApplyWedding] = consumer<CDlgWeddingTimeTable, &CDlgWeddingTimeTable::OnA2CApplyWedding>();
    tables.msgConsumers[kMsgApplyWeddingTime] =
        consumer<CDlgWeddingTimeTable, &CDlgWeddingTimeTable::OnA2CApplyWeddingTime>();
    tables.msgConsumers[kMsgAddGuestMax] =
        consumer<CDlgWeddingTimeTable, &CDlgWeddingTimeTable::OnA2CAddWeddingGuestMax>();
    tables.msgConsumers[kMsgDelApply] = consumer<CDlgWeddingTimeTable, &CDlgWeddingTimeTable::OnA2CDelWeddingApply>();
    tables.msgConsumers[kMsgAddGuest] = consumer<CDlgWeddingGuest, &CDlgWeddingGuest::OnA2CWeddingAddGuest>();
    tables.worldDialogSteps[kStepDlgWeddingGuestIfShownAndPending] = [](float) {
        // A hidden guest list does no work here; a shown one updates only while an add or a
        // renewal is pending.
        if (!CDlgWeddingGuest::IsShow()) return;
        CDlgWeddingGuest* guests = CDlgWeddingGuest::GetInstance();
        if (guests->addPending() || guests->renewPending()) guests->update();
    };
}

// The comma expression runs the installer for its side effect and then yields true, so
// initialising this constant is what fills the rows.
const bool g_installed = (installWeddingRows(), true);

}  // namespace

}  // namespace game::wedding
