// The mailbox's rows in the game's run-time tables (the consumers of the
// mail messages and the inbox's minute tick in the world's frame), and the
// scripts' postage rates in their group, installed while the library
// loads; and the dialogs' cells as item places with their drop rows
// (ItemDropRules.h).
#include "engine/gui/controls/CellGrid.h"
#include "game/app/GameTables.h"
#include "game/data/StringRes.h"
#include "game/lua/GameLua.h"
#include "game/dialogs/items/ItemDropRules.h"
#include "game/dialogs/social/mail/DlgMailInbox.h"
#include "game/dialogs/social/mail/DlgMailReceive.h"
#include "game/dialogs/social/mail/DlgMailSend.h"
#include "game/dialogs/social/mail/MailUi.h"
#include "library/luabind/luabind.h"
#include "netio/MsgQueue.h"

using vexel::netio::NetInfo;
using namespace game::mail;

namespace {

// Only the bits under the mask are the size, so the others must be stripped before the handlers
// use it as a bound. A null pointer counts as zero bytes.
uint32_t sizeOf(const uint32_t* length) { return length != nullptr ? (*length & vexel::netio::kPackSizeMask) : 0; }

// Builds a table row from a dialog's handler. The method is a template argument, so the lambdas
// capture nothing. The owner must be the pointer returned by the first lambda of the same row,
// because the second casts it back to Dialog without a check.
template <class Dialog, int32_t (Dialog::*Method)(const uint8_t*, uint32_t)>
game::MsgConsumer consumer() {
    return {[]() -> void* { return Dialog::GetInstance(); },
            [](void* owner, NetInfo*, const uint8_t* message, uint32_t* length) {
                return (static_cast<Dialog*>(owner)->*Method)(message, sizeOf(length));
            }};
}

// --- the scripts' rates
void setItemRate(int rate) {
    // A rate outside 2 to 100 is ignored and the earlier one stays, so a script passing 1 at the
    // start leaves the initial 10.
    if (rate >= 2 && rate <= 100) CDlgMailSend::setItemRate(rate);
}
void setPetRate(int rate) {
    if (rate >= 2 && rate <= 9999) CDlgMailSend::setPetRate(rate);
}

}  // namespace

namespace game::items {

// --- item places: the writing dialog's cell (16) and the reading dialog's (17)
bool mailSendPlace(int32_t, const vexel::engine::Widget* widget, int32_t index, int32_t& slot) {
    // IsCreated is asked before GetInstance, so looking up a place works only on a dialog that
    // already exists. The slot is written only on success.
    if (!CDlgMailSend::IsCreated() || widget == nullptr) return false;
    if (widget != CDlgMailSend::GetInstance()->getCellWidget() || index < 0 || index >= CDlgMailSend::kPlaces)
        return false;
    slot = index;
    return true;
}

// Same contract as mailSendPlace, checked against the reading dialog's cell and its own slot
// count.
bool mailReceivePlace(int32_t, const vexel::engine::Widget* widget, int32_t index, int32_t& slot) {
    if (!CDlgMailReceive::IsCreated() || widget == nullptr) return false;
    if (widget != CDlgMailReceive::GetInstance()->getItemCell() || index < 0 || index >= CDlgMailReceive::kSlots)
        return false;
    slot = index;
    return true;
}

int32_t mailAttachmentToInventory(const ItemDrop& drop) {
    CDlgMailSend::GetInstance()->removeAttachment(drop.source.slot);
    return 2;
}

int32_t mailLetterToInventory(const ItemDrop& drop) {
    CDlgMailReceive::GetInstance()->takeAttachment(drop.source.slot);
    return 2;
}

// The source is the inventory slot and the target the attachment place; true marks an item rather
// than a pet.
int32_t inventoryToMailAttachment(const ItemDrop& drop) {
    CDlgMailSend::GetInstance()->attachItem(drop.source.slot, drop.target.slot, true);
    return 2;
}

}  // namespace game::items

namespace game::mail {

namespace {

// Results go to the dialog that handles them: send and forward replies share the writing dialog,
// while a letter's content goes to the inbox.
void installMailRows() {
    GameTables& tables = gameTables();
    tables.msgConsumers[kMsgTitleList] = consumer<CDlgMailInbox, &CDlgMailInbox::onTitleList>();
    tables.msgConsumers[kMsgSendResult] = consumer<CDlgMailSend, &CDlgMailSend::onSendResult>();
    tables.msgConsumers[kMsgContext] = consumer<CDlgMailInbox, &CDlgMailInbox::onMailContext>();
    tables.msgConsumers[kMsgGetItemResult] = consumer<CDlgMailReceive, &CDlgMailReceive::onGetItemResult>();
    tables.msgConsumers[kMsgDelResult] = consumer<CDlgMailInbox, &CDlgMailInbox::onDelMailResult>();
    tables.msgConsumers[kMsgBackResult] = consumer<CDlgMailInbox, &CDlgMailInbox::onBackToMailResult>();
    tables.msgConsumers[kMsgForwardResult] = consumer<CDlgMailSend, &CDlgMailSend::onForwardResult>();

    // The shown check comes first, so a hidden inbox is not ticked.
    tables.worldDialogSteps[kStepDlgMailInboxIfShown] = [](float) {
        if (CDlgMailInbox::IsShow()) CDlgMailInbox::GetInstance()->tick(false);
    };

    // Only stored here; the functions are registered when the group is called with a Lua state.
    game::lua::gameLuaGroups().mailFunctions = [](lua_State* L) {
        if (L == nullptr) return;
        using luabind::def;
        // A module without a name puts both functions into the global Lua namespace. They bind the
        // range-checking wrappers, not the dialog's setters.
        luabind::module(L)[(def("SetRateOfSendingItem", &setItemRate), def("SetRateOfSendingPet", &setPetRate))];
    };
}

// The comma expression runs the installation as this constant is initialized. Initialization order
// between source files is not fixed, so installMailRows must not depend on another file's static
// objects being ready.
const bool g_installed = (installMailRows(), true);

}  // namespace

}  // namespace game::mail
