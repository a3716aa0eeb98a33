/*
 * Shows a character card: name, level, rebirth count, pet tiers, id and the twelve parts of one of
 * two equipment sets. showPlayer() remembers whose card it is and fills the texts, then
 * UpdateChangeEquipSet() picks the set and fillSet() copies its items into cardItems_. A network
 * record can fill the same array through onA2CEquipInfo(). Cells and prompts are made from these
 * copies, so they change only when one of the two paths runs again. The rows installed at the end
 * connect the card to the message and per-frame tables.
 */
#include "game/dialogs/items/DlgInfoCard.h"

#include <cstdio>

#include "game/app/GameTables.h"
#include "game/characters/CharScript.h"
#include "game/characters/ClientCharBase.h"
#include "game/data/ItemDB.h"
#include "game/dialogs/GameDialog.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/items/DlgItemFields.h"
#include "game/dialogs/items/ItemPrompts.h"
#include "kernel/luahost/LuaManager.h"
#include "kernel/runtime/Log.h"
#include "netio/MsgQueue.h"

using namespace vexel::engine;
using tarrow::Item;
using vexel::kernel::rvMPID;

// The position in this list is the part number. Equipment slots are computed as 12 * set + part
// and turned back with a modulo, so another order would put items into the wrong cells.
const char* const CDlgInfoCard::kCellNames[kParts] = {
    "card.cell.helm", "card.cell.mask",   "card.cell.body",    "card.cell.hand",
    "card.cell.leg",  "card.cell.back",   "card.cell.foot",    "card.cell.weapon",
    "card.cell.offhand", "card.cell.necklace", "card.cell.ring", "card.cell.ride"};

namespace info_card {

// ItemManager[function](pushArgs...) for its effect; a failure is logged
// under the caller's name.
template <class Push>
void tellItemManager(const char* caller, const char* function, int32_t argCount, Push&& push) {
    // A missing table or function ends the call quietly; only an error raised by the function is
    // logged. push must leave exactly argCount values on the stack, because lua_pcall takes that
    // many as arguments and expects the function right below them.
    vexel::kernel::guardedLuaCall(caller, [&](lua_State* L) {
        lua_getglobal(L, "ItemManager");
        if (!lua_istable(L, -1)) return;
        lua_getfield(L, -1, function);
        if (!lua_isfunction(L, -1)) return;
        push(L);
        if (lua_pcall(L, argCount, 0, 0) != 0) vexel::kernel::logLuaCallError(L, caller);
    });
}

// Tier 1..3 of the first set bit among three from firstBit, 0 for none.
int32_t tierOf(uint32_t word, uint32_t firstBit) {
    // The lowest set bit wins: with firstBit 0x04 a word of 0x08 gives tier 2, and 0x0C gives tier
    // 1.
    for (int32_t tier = 1; tier <= 3; ++tier)
        if ((word & (firstBit << (tier - 1))) != 0) return tier;
    return 0;
}
constexpr uint32_t kDrivePetBit = 0x04;    // bits 2..4 of the second switch word
constexpr uint32_t kExplorePetBit = 0x20;  // bits 5..7

// Null unless the card exists and is shown, which keeps the per-frame step and equipment changes
// away from a hidden card.
CDlgInfoCard* shownCard() { return CDlgInfoCard::IsCreated() && CDlgInfoCard::IsShown() ? CDlgInfoCard::GetInstance() : nullptr; }

}  // namespace info_card

using namespace info_card;

CDlgInfoCard::CDlgInfoCard() {
    for (int32_t part = 0; part < kParts; ++part) cardItems_[size_t(part)]._cSlot = uint8_t(part);
}

CDlgInfoCard::~CDlgInfoCard() = default;

bool CDlgInfoCard::Create(bool show, bool modal) {
    return CDlgBase::Create(game::dialogLayoutPath("card.xml").c_str(), show, modal, false);
}

void CDlgInfoCard::onInitDlg() {
    name_ = GetDlgCtrl("card.static.name");
    level_ = GetDlgCtrl("card.static.level");
    rebirth_ = GetDlgCtrl("card.static.rebirth");
    explore_ = GetDlgCtrl("card.static.explore");
    drivePet_ = GetDlgCtrl("card.static.drivepet");
    idDetail_ = GetDlgCtrl("card.label.id_detail");
    for (int32_t part = 0; part < kParts; ++part) {
        game::bindControl(*this, kCellNames[part], cells_[size_t(part)]);
        game::setUpItemGrid(cells_[size_t(part)].get());
    }
    game::bindControl(*this, "card.checkbox.equip0", setBoxes_[0]);
    game::bindControl(*this, "card.checkbox.equip1", setBoxes_[1]);
    // The box of the set on display is checked and disabled, so a click cannot uncheck it and the
    // two boxes act as a pair of radio buttons. Set 0 is the first one shown.
    for (int32_t set = 0; set < 2; ++set) {
        if (!setBoxes_[size_t(set)]) continue;
        setBoxes_[size_t(set)]->setChecked(set == 0);
        setBoxes_[size_t(set)]->setEnable(set != 0);
    }
}

void CDlgInfoCard::setText(Widget* widget, const char* text) {
    if (widget != nullptr) widget->setText(text);
}

// A default id stands for the player's own character. Other ids are looked up anew on each call,
// so the result may be null once that player is no longer known.
CClientCharBase* CDlgInfoCard::shownCharacter() const {
    if (shownPlayer_ == rvMPID()) return CDlgEquip::ownCharacter();
    return game::items::findPlayer(shownPlayer_);
}

// Only the second word matters here. For 0x28 the drive tier is 2 (bit 0x08) and the explore tier
// is 1 (bit 0x20).
void CDlgInfoCard::showPetLimits(uint32_t, uint32_t word2) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", tierOf(word2, kDrivePetBit));
    setText(drivePet_.get(), text);
    std::snprintf(text, sizeof text, "%d", tierOf(word2, kExplorePetBit));
    setText(explore_.get(), text);
}

// An id that finds no character changes nothing: the card keeps its former player, texts and
// items.
void CDlgInfoCard::showPlayer(const rvMPID& id) {
    CClientCharBase* character =
        id == rvMPID() ? CDlgEquip::ownCharacter() : game::items::findPlayer(id);
    if (character == nullptr) return;
    // Must be set before UpdateChangeEquipSet() below, which finds the character again through
    // this id.
    shownPlayer_ = id;
    setText(name_.get(), character->getName().c_str());
    char text[32];
    std::snprintf(text, sizeof text, "%d", character->Level());
    setText(level_.get(), text);
    // A character that is not a player shows 0 rebirths and tier 0 for both pets, and its id text
    // is formatted from 0.
    auto* player = dynamic_cast<CClientCharPlayer*>(character);
    std::snprintf(text, sizeof text, "%d", player != nullptr ? player->getRebirthCount() : 0);
    setText(rebirth_.get(), text);
    const uint64_t switches = player != nullptr ? player->getSwitches() : 0;
    // The 64-bit switches are split into two words; the pet tiers are read from the upper one.
    showPetLimits(uint32_t(switches), uint32_t(switches >> 32));
    std::string detail;
    CDlgEquip::formatPlayerId(player != nullptr ? player->DBID() : 0, detail);
    setText(idDetail_.get(), detail.c_str());
    // Suit numbers above 1 fall back to set 0, since UpdateChangeEquipSet() ignores them and the
    // card would keep the items of the player shown before.
    UpdateChangeEquipSet(character->getSuit() <= 1 ? character->getSuit() : 0);
}

// The set and its boxes change even when the character cannot be found; the cells then keep their
// items until a later fill succeeds.
void CDlgInfoCard::UpdateChangeEquipSet(uint8_t set) {
    if (set > 1) return;
    shownSet_ = set;
    for (int32_t i = 0; i < 2; ++i) {
        if (!setBoxes_[size_t(i)]) continue;
        setBoxes_[size_t(i)]->setChecked(i == set);
        setBoxes_[size_t(i)]->setEnable(i != set);
    }
    CClientCharBase* character = shownCharacter();
    if (character == nullptr) return;
    fillSet(character, set, "CDlgInfoCard::UpdateChangeEquipSet");
}

void CDlgInfoCard::UpdateChangeEquip() {
    // A hidden card is not kept up to date; showPlayer() fills it again when it is opened.
    if (!IsShown()) return;
    CClientCharBase* character = shownCharacter();
    if (character == nullptr) return;
    // The card's own set: the one its checked box names, whichever player
    // it shows.
    fillSet(character, shownSet_, "CDlgInfoCard::UpdateChangeEquip");
}

// Copies the twelve parts of one set: part 3 of set 1 is slot 12 * 1 + 3 = 15. The player's own
// items come from the equipment dialog, those of others from the character object.
void CDlgInfoCard::fillSet(CClientCharBase* character, uint8_t set, const char* caller) {
    const bool own = shownPlayer_ == rvMPID();
    for (int32_t part = 0; part < kParts; ++part) {
        const int32_t slot = kParts * set + part;
        const Item* source = nullptr;
        if (own)
            source = CDlgEquip::IsCreated() ? CDlgEquip::GetInstance()->getEquipItem(slot) : nullptr;
        else
            source = character->getEquipItem(slot);
        // A missing source gives a blank item, so the part is cleared below instead of keeping the
        // item of the previous player or set.
        cardItems_[size_t(part)] = source != nullptr ? *source : Item{};
        if (cardItems_[size_t(part)]._nID != 0) {
            showCardItem(part);
            // The script hears only of occupied parts, with the character and the full slot
            // number, not the part.
            tellItemManager(caller, "setCardEquipList", 2, [&](lua_State* L) {
                game::pushScriptCharacter(L, character);
                lua_pushinteger(L, slot);
            });
        } else if (cells_[size_t(part)]) {
            cells_[size_t(part)]->clearItem();
        }
    }
}

void CDlgInfoCard::showCardItem(int32_t part) {
    GUI_cell* grid = cells_[size_t(part)].get();
    if (grid == nullptr) return;
    game::showItemInCell(grid, 0, cardItems_[size_t(part)], false);
}

// Reads a record made of a 4-byte head, whose bytes 2 and 3 give the size of the item data, and
// the packed items after it. The size may be smaller than what follows the head but not larger: in
// a record of 40 bytes, 36 is accepted and 37 refused. The length test comes first, so that length
// - 4 cannot wrap below zero.
int32_t CDlgInfoCard::onA2CEquipInfo(vexel::netio::NetInfo*, const uint8_t* record, uint32_t length) {
    if (record == nullptr || length < 4) {
        vexel::kernel::logError("[CDlgInfoCard::onA2CEquipInfo] a record of %u bytes is refused.\r\n", length);
        return game::kHandlerMalformed;
    }
    const uint16_t bytes = game::items::le16(record + 2);
    // The items are read only as far as the record reaches.
    if (bytes > length - 4) {
        vexel::kernel::logError("[CDlgInfoCard::onA2CEquipInfo] %u bytes of items do not fit a record of %u bytes.\r\n",
                                bytes, length);
        return game::kHandlerMalformed;
    }
    // Parts that the record does not mention have to appear empty, so the card is cleared before
    // reading. A refused record returns earlier and leaves the card untouched.
    for (int32_t part = 0; part < kParts; ++part) {
        cardItems_[size_t(part)]._nID = 0;
        if (cells_[size_t(part)]) cells_[size_t(part)]->clearItem();
    }
    uint32_t used = 0;
    while (used < bytes) {
        Item item{};
        const size_t n = Item::unpack(item, record + 4 + used, bytes - used, false);
        // Zero means that no item could be read; stopping here also prevents an endless loop,
        // since used would no longer grow. The items read before it stay on the card.
        if (n == 0) break;
        used += uint32_t(n);
        // Slots of both sets fold onto the same twelve cells: slot 15 becomes part 3. If two items
        // share a part, the later one replaces the earlier.
        const int32_t part = item._cSlot % kParts;
        cardItems_[size_t(part)] = item;
        showCardItem(part);
    }
    return game::kHandlerApplied;
}

const Item* CDlgInfoCard::findCardItem(uint32_t itemId) const {
    // Id 0 marks an empty part, so searching for it would otherwise return a blank item.
    if (itemId == 0) return nullptr;
    for (const Item& item : cardItems_)
        if (item._nID == itemId) return &item;
    return nullptr;
}

int32_t CDlgInfoCard::ProcessMsg(const GuiQueuedEvent& event) {
    // The base class goes first; the close button and the set boxes are looked at only if it
    // leaves the event unhandled.
    if (CDlgBase::ProcessMsg(event) == kDlgHandled) return kDlgHandled;
    if (event.Type != GUIEVENT_MOUSECLICK || !event.sender) return kDlgNotHandled;
    if (game::isCloseButtonClick(*this, event)) {
        Show(false, true);
        return kDlgHandled;
    }
    for (int32_t set = 0; set < 2; ++set) {
        if (setBoxes_[size_t(set)] && event.sender.get() == setBoxes_[size_t(set)].get()) {
            // A click on a set box refills the cells at once from the character on display.
            UpdateChangeEquipSet(uint8_t(set));
            return kDlgHandled;
        }
    }
    return kDlgNotHandled;
}

bool CDlgInfoCard::createPromptInfo(Widget* widget, GUIPrompt& prompt) {
    if (CDlgBase::createPromptInfo(widget, prompt)) return true;
    if (widget == nullptr) return false;
    for (int32_t part = 0; part < kParts; ++part) {
        const GUI_cell* grid = cells_[size_t(part)].get();
        if (grid == nullptr) continue;
        const auto* data = dynamic_cast<const GUI_cell_data*>(widget);
        // The mouse may be over the grid itself or over the item inside it; both lead to the same
        // part.
        if (widget != grid && (data == nullptr || data->getGrid() != grid)) continue;
        // The script learns the part before the prompt is built, and it is told even when the part
        // is empty and no prompt follows.
        tellItemManager("CDlgInfoCard::createPromptInfo", "setCardItemEnchantPrompt", 1,
                        [&](lua_State* L) { lua_pushinteger(L, part); });
        const Item& item = cardItems_[size_t(part)];
        if (!ItemPrompts(ItemDBClient::getInstance()).createPromptForItem(item, prompt, 0, 0)) return false;
        prompt._Rect = widget->getScreenRect();
        // The equipment dialog is given the item's id for its comparison, but only if it already
        // exists.
        if (CDlgEquip::IsCreated()) CDlgEquip::GetInstance()->showCompare(item._nID);
        return true;
    }
    return false;
}

// --- rows in the game's tables --------------------------------------------------------------

namespace info_card {

// Adapts the table's plain function form to the method. The size is masked to its length bits, and
// a null length counts as 0, which the method refuses as too short.
int32_t consumeEquipInfo(void* owner, vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t* length) {
    const uint32_t size = length != nullptr ? (*length & vexel::netio::kPackSizeMask) : 0;
    if (message == nullptr) return game::kHandlerMalformed;
    // The owner comes from card() in the same table row as an untyped pointer, so the class named
    // here must match the one returned there.
    return static_cast<CDlgInfoCard*>(owner)->onA2CEquipInfo(connection, message, size);
}

void* card() { return CDlgInfoCard::GetInstance(); }

}  // namespace info_card

// Can be called at any time: without a visible card it does nothing.
void CDlgInfoCard::followEquipmentChange() {
    if (CDlgInfoCard* card = shownCard()) card->UpdateChangeEquip();
}

// The default id opens the player's own card; another id opens the card of that player.
void CDlgInfoCard::showCardOf(const rvMPID& id) {
    CDlgInfoCard* card = CDlgInfoCard::GetInstance();
    card->Show(true, true);
    card->showPlayer(id);
}

namespace info_card {
namespace {

// The message row can reach the card whether or not it is shown, while the per-frame step updates
// it only when visible.
void installInfoCardRows() {
    game::GameTables& tables = game::gameTables();
    tables.msgConsumers[CDlgInfoCard::kMsgEquipInfo] = {&card, &consumeEquipInfo};
    tables.worldDialogSteps[game::kStepDlgInfoCardIfShown] = [](float dt) {
        if (CDlgInfoCard* card = shownCard()) card->update(dt);
    };
}

// Initialising this constant runs the installation during static initialisation; the comma
// expression only supplies the value true. The tables are reached through a function call, not
// through a global object of this code.
[[maybe_unused]] const bool g_installed = (installInfoCardRows(), true);

}  // namespace
}  // namespace info_card
