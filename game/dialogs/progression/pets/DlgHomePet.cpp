// The house pet box: its cells, the four requests, the redrawing the house
// messages ask for, and the feeding the dialog advances between server
// updates.
#include "game/dialogs/progression/pets/DlgHomePet.h"

#include <algorithm>
#include <cstring>

#include "engine/gui/dlg/DlgMgr.h"
#include "game/net/ClientNetIO.h"
#include "game/app/MyView.h"
#include "game/characters/ClientCharUser.h"
#include "game/data/EffectRes.h"
#include "game/data/GameClock.h"
#include "game/data/MobLevelRes.h"
#include "game/world/Game.h"
#include "game/dialogs/GameDialog.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/dialogs/items/housing/ClientHome.h"
#include "game/dialogs/progression/pets/DlgPet.h"
#include "kernel/runtime/Log.h"
#include "kernel/bindings/ScriptEventMgr.h"

using vexel::engine::GUI_cell;
using vexel::engine::GuiQueuedEvent;
using vexel::engine::kDlgHandled;
using vexel::engine::kDlgNotHandled;
using vexel::engine::Widget;
using vexel::kernel::logError;

namespace {

// The level is written back as a uint8_t, so a step past 255 would wrap to 0.
constexpr int32_t kMaxPetLevel = 255;
// Range given to the experience bar while no pet is chosen; its caption then reads 0/0.
constexpr int32_t kEmptyExpMax = 1500;

ClientHome& home() { return ClientHome::GetInstance(); }

// Guards the places below that dereference getPet(): true only for a slot the house accepts whose
// record has a nonzero pet id.
bool holdsPet(int32_t slot) {
    if (!home().checkPetSlot(slot)) return false;
    const tarrow::PetData* pet = home().getPet(slot);
    return pet != nullptr && pet->petId.get() != 0;
}

void send(const uint8_t* record, uint32_t length) { CClientNetIO_M::GetInstance().Send(record, length); }

void putIcon(GUI_cell* cell, const tarrow::PetData& pet, int32_t item) {
    if (cell == nullptr) return;
    IconInfo& icon = g_IconRes.getIconInfo(g_MobDB.getMobInfo(uint32_t(pet._nMobID.get())).icon);
    cell->setItemImage(icon.texture.get(), vexel::engine::GuiRect{icon.x, icon.y, icon.width, icon.height}, 0, false,
                       item);
}

std::string displayName(const tarrow::PetData& pet) {
    // The name may fill its whole field without a terminator, so its length is bounded by the
    // field size. An empty name falls back to the mob's own name.
    const std::string name(pet.name, strnlen(pet.name, sizeof pet.name));
    return name.empty() ? std::string(g_MobDB.getMobInfo(uint32_t(pet._nMobID.get())).base.Name) : name;
}

}  // namespace

CDlgHomePet::CDlgHomePet() = default;
CDlgHomePet::~CDlgHomePet() = default;

bool CDlgHomePet::Create(bool show, bool modal) {
    return CDlgBase::Create(game::dialogLayoutPath("home_treasure_box.xml").c_str(), show, modal, false);
}

void CDlgHomePet::onInitDlg() {
    game::bindControl(*this, "home_treasure_box.cell.petlist", box_);
    game::bindControl(*this, "home_treasure_box.cell.boxlist", feed_);
    for (GUI_cell* cell : {box_.get(), feed_.get()}) {
        if (cell == nullptr) continue;
        // Both grids start locked; refresh() unlocks them once it fills them from the house data.
        cell->lockAll(true);
        cell->setItemColor(vexel::engine::GuiColor{255, 255, 255, 255}, -1);
    }
    expLabel_ = GetDlgCtrl("home_treasure_box.petexplabel");
    game::bindControl(*this, "home_treasure_box.progressbar.petexp", expBar_);
    energyLabel_ = GetDlgCtrl("home_treasure_box.boxenergy");
    game::bindControl(*this, "home_treasure_box.progressbar.boxenergy", energyBar_);
    name_ = GetDlgCtrl("home_treasure_box.petname");
    level_ = GetDlgCtrl("home_treasure_box.petlvl");
    faith_ = GetDlgCtrl("home_treasure_box.petfaith");
    vexel::engine::CDlgMgr::getInstance()->registerDlg(this);
}

// ---- the key and the requests ----------------------------------------------------------------

int32_t CDlgHomePet::keySlot() {
    const ClientHome& house = home();
    // Without a house there is no zone and address to match a key against. The result is the item
    // slot of a key to this house, the chief key before the sub key, and a negative value makes
    // each request below give up without sending.
    if (!house.hasHome()) return -1;
    const CDlgItem* items = CDlgItem::GetInstance();
    const uint8_t zone = uint8_t(house.getZone());
    const uint16_t address = uint16_t(house.getAddress());
    const int32_t chief = items->findKeyItem(ClientHome::kKindChiefKey, zone, address);
    return chief >= 0 ? chief : items->findKeyItem(ClientHome::kKindSubKey, zone, address);
}

void CDlgHomePet::depositPet(int32_t petIndex, int32_t slot) {
    const int32_t key = keySlot();
    if (key < 0) return;
    // A target that is unspecified, invalid or already taken is replaced by the first empty slot.
    // With slots 0 and 1 taken and four available, a drop on slot 1 goes to slot 2; with all four
    // taken nothing is sent.
    if (slot == kAnySlot || !home().checkPetSlot(slot) || holdsPet(slot)) {
        slot = -1;
        for (int32_t s = 0; s < home().getPetMax() && s < kBoxSlots; ++s) {
            if (!holdsPet(s)) {
                slot = s;
                break;
            }
        }
        if (slot < 0) return;
    }
    // The message id goes low byte first, then the pet's index, the box slot and the key's item
    // slot. The box itself is not changed here.
    const uint8_t record[6] = {uint8_t(kMsgDepositPet), uint8_t(kMsgDepositPet >> 8), uint8_t(petIndex),
                               uint8_t(slot), uint8_t(key), 0};
    send(record, sizeof record);
}

void CDlgHomePet::withdrawPet(int32_t slot, int32_t) {
    const int32_t key = keySlot();
    if (key < 0 || !home().checkPetSlot(slot)) return;
    // The pet goes to the first empty place of the pet list; with no such place the request is not
    // sent.
    const int32_t listSlot = CDlgPet::GetInstance()->getFirstEmptySlot();
    if (listSlot < 0 || listSlot >= CDlgPet::kSlots) return;
    // The pet shown in the info fields is about to leave, so the choice is dropped and the fields
    // are blanked before the request goes out.
    if (slot == chosen_) {
        chosen_ = -1;
        refreshPetInfo();
    }
    const uint8_t record[6] = {uint8_t(kMsgWithdrawPet), uint8_t(kMsgWithdrawPet >> 8), uint8_t(slot),
                               uint8_t(listSlot), uint8_t(key), 0};
    send(record, sizeof record);
}

void CDlgHomePet::moveBoxPet(int32_t from, int32_t to) {
    const int32_t key = keySlot();
    if (key < 0 || from == to || !home().checkPetSlot(to) || !holdsPet(from)) return;
    // Both slots are marked locked in the house data before the request is sent; refreshSlot()
    // draws that mark as a locked cell.
    home().setPetLocked(from, true);
    home().setPetLocked(to, true);
    const uint8_t record[6] = {uint8_t(kMsgMovePet), uint8_t(kMsgMovePet >> 8), uint8_t(from), uint8_t(to),
                               uint8_t(key), 0};
    send(record, sizeof record);
}

void CDlgHomePet::setFeedPet(int32_t slot, bool on, int32_t place) {
    const int32_t key = keySlot();
    if (key < 0 || !holdsPet(slot)) return;
    // An invalid place is refused only when feeding is switched on for a definite place. Switching
    // off passes the place on as given, and kAnySlot is resolved below.
    if (!home().checkFeedIndex(place) && on && place != kAnySlot) return;
    if (on) {
        // A pet that is already feeding cannot take a second place.
        if (home().isPetFeeding(slot)) return;
        if (place == kAnySlot) {
            place = -1;
            for (int32_t p = 0; p < kFeedPlaces; ++p) {
                if (home().getPetFeed(p) == tarrow::HomeData::kFreePlace) {
                    place = p;
                    break;
                }
            }
            // Every feeding place is taken, so nothing is sent.
            if (place < 0) return;
        }
    }
    // Bytes 3 to 7 and byte 11 stay zero through the initializer; the slot, the place and the on
    // flag follow at 8, 9 and 10.
    uint8_t record[12] = {uint8_t(kMsgFeedPet), uint8_t(kMsgFeedPet >> 8), uint8_t(key)};
    record[8] = uint8_t(slot);
    record[9] = uint8_t(place);
    record[10] = on ? 1 : 0;
    send(record, sizeof record);
}

// ---- redrawing ----------------------------------------------------------------------------------

void CDlgHomePet::refresh() {
    // A redraw goes back to showing the pet of slot 0, whichever pet was chosen before.
    chosen_ = 0;
    for (GUI_cell* cell : {box_.get(), feed_.get()}) {
        if (cell == nullptr) continue;
        cell->unlockAll();
        cell->clearItem();
    }
    if (box_) box_->setCount(home().getPetMax());
    if (feed_) feed_->setCount(kFeedPlaces);
    // Feeding places go before the box slots: refreshFeedPlace() marks a feeding pet's slot as
    // locked, and refreshSlot() then reads that mark to lock the cell.
    for (int32_t p = 0; p < kFeedPlaces; ++p) refreshFeedPlace(p);
    for (int32_t s = 0; s < home().getPetMax() && s < kBoxSlots; ++s) refreshSlot(s);
    refreshPetInfo();
    refreshEnergy();
}

void CDlgHomePet::refreshSlot(int32_t slot) {
    if (slot < 0 || slot >= home().getPetMax() || slot >= kBoxSlots || !box_) return;
    if (!holdsPet(slot)) {
        box_->removeItem(slot);
        box_->unlock(slot);
        // A highlight must not stay on a cell that has just become empty.
        if (box_->getSelect() == slot) box_->showSelect(false);
        return;
    }
    putIcon(box_.get(), *home().getPet(slot), slot);
    if (home().isPetLocked(slot))
        box_->lock(slot, false);
    else
        box_->unlock(slot);
}

void CDlgHomePet::refreshFeedPlace(int32_t place) {
    if (!feed_ || place < 0 || place >= kFeedPlaces) return;
    // Emptied first, so a place without a pet ends up blank through the early return below.
    feed_->removeItem(place);
    const int32_t slot = home().getPetFeed(place);
    if (!holdsPet(slot)) return;
    // A feeding pet keeps its box slot, which is locked for as long as the place is drawn with it.
    home().setPetLocked(slot, true);
    const tarrow::PetData& pet = *home().getPet(slot);
    putIcon(feed_.get(), pet, place);
    if (pet._nMobID.get() == 0 && box_) box_->showSelect(false);
}

void CDlgHomePet::refreshPetInfo() {
    // chosen_ may be -1 or name an empty slot; both end in the blank form below.
    if (holdsPet(chosen_)) {
        const tarrow::PetData& pet = *home().getPet(chosen_);
        const int32_t maximum = g_ExpTable.getExpInfo(pet._cLevel).exp;
        if (expBar_) {
            expBar_->setMax(maximum);
            expBar_->setMin(0);
            expBar_->setPos(pet._nExp.get());
            expBar_->setCaption("%d/%d", pet._nExp.get(), maximum);
        }
        if (name_) name_->setCaption("%s", displayName(pet).c_str());
        if (level_) level_->setCaption("%d", int32_t(pet._cLevel));
        // The stored value is in tenths and the remainder is cut off: 875 is shown as 87.
        if (faith_) faith_->setCaption("%d", int32_t(pet._wFaith.get()) / 10);
        return;
    }
    if (expBar_) {
        expBar_->setPos(0);
        expBar_->setCaption("%s", "0/0");
        expBar_->setMax(kEmptyExpMax);
        expBar_->setMin(0);
    }
    for (Widget* w : {name_.get(), level_.get(), faith_.get()})
        if (w != nullptr) w->setCaption("%s", "");
}

void CDlgHomePet::refreshEnergy() {
    if (!energyBar_) return;
    const int32_t energy = home().getPetEnergy();
    const int32_t maximum = home().getPetEnergyMax();
    energyBar_->setCaption("%d/%d", energy, maximum);
    energyBar_->setMax(maximum);
    energyBar_->setMin(0);
    energyBar_->setPos(energy);
}

// ---- feeding between server updates ----------------------------------------------------------------

void CDlgHomePet::removeFeedTimers() {
    vexel::kernel::ScriptEventMgr& events = vexel::kernel::ScriptEventMgr::getInstance();
    // Both must go, since either the first timer or the one it starts may be pending.
    events.removeTimer(kFirstTimer);
    events.removeTimer(kTimer);
}

void CDlgHomePet::restartFeedTimer() {
    removeFeedTimers();
    const uint32_t interval = home().getFeedInterval();
    // An interval of 0 leaves feeding without a timer and would make the remainder below divide by
    // zero.
    if (interval == 0) return;
    // A last feeding later than the client's clock would give a negative time, so it counts as 0.
    const int64_t elapsed = std::max<int64_t>(int64_t(GameClock::now()) - int64_t(home().getLastFeedPet()), 0);
    vexel::kernel::ScriptEventMgr::getInstance().addTimer(kFirstTimer, float(elapsed % interval), &onFeedTimer);
}

bool CDlgHomePet::onFeedTimer() {
    // Plays one round at once, then adds the second timer with the full interval and feedRound()
    // as its callback. The interval is read again here, and 0 adds no timer.
    feedRound();
    const uint32_t interval = home().getFeedInterval();
    if (interval != 0) vexel::kernel::ScriptEventMgr::getInstance().addTimer(kTimer, float(interval), &feedRound);
    return true;
}

bool CDlgHomePet::feedRound() {
    // While the box is hidden no energy is spent and no experience is given.
    if (!IsShow()) return true;
    feedPass();
    CDlgHomePet* dialog = GetInstance();
    dialog->refreshPetInfo();
    dialog->refreshEnergy();
    return false;
}

void CDlgHomePet::feedPass() {
    ClientHome& house = home();
    int32_t fed[kFeedPlaces];
    int32_t n = 0;
    for (int32_t p = 0; p < kFeedPlaces; ++p) {
        // Collects the box slots of feeding pets in the order of their places, skipping places
        // without a pet. That order decides who eats when energy runs short.
        const int32_t slot = house.getPetFeed(p);
        if (holdsPet(slot)) fed[n++] = slot;
    }
    tarrow::HomeData& record = house.mutableRecord();
    int32_t energy = record._nPetEnergy.get();
    if (n == 0 || energy <= 0) return;
    const int32_t houseType = int32_t(record.houseType.get());
    for (int32_t k = 0; k < n; ++k) {
        // Energy is at least 1 here, so the rounded-up quotient is always 1. With three pets and
        // energy 2, the first gets (2 + 2) / 3 = 1 and the second (1 + 2) / 3 = 1; energy is then
        // 0 and the third gets nothing.
        const int32_t units = (std::min(n, energy) + n - 1) / n;
        feedPetExp(*house.getPet(fed[k]), units, houseType);
        energy -= units;
        if (energy <= 0) {
            energy = 0;
            break;
        }
    }
    // Written back once after the loop into the client's own copy of the house record, which
    // refreshEnergy() then draws.
    record._nPetEnergy = energy;
}

void CDlgHomePet::feedPetExp(tarrow::PetData& pet, int32_t units, int32_t houseType) {
    int32_t level = pet._cLevel;
    // Experience per unit. At level 10, house types 0 and 1 give 10 * 6 + 20 = 80, and types 100
    // to 103 give (300 + 100) / 4 = 100. Other types leave it at 0, and the pet is unchanged. It
    // is worked out once, from the starting level, even if the pet rises during the call.
    int64_t d = 0;
    if (houseType == 0 || houseType == 1)
        d = int64_t(level) * 6 + 20;
    else if (houseType >= 100 && houseType <= 103)
        d = (int64_t(level) * 30 + 100) / 4;
    if (d <= 0 || units <= 0) return;
    int64_t exp = pet._nExp.get();
    int64_t left = units;
    // Each turn either uses the units up or raises the level, and the
    // level stops at the top of the experience table: the loop ends.
    while (left > 0) {
        const int64_t maximum = g_ExpTable.getExpInfo(level).exp;
        if (maximum <= 0) break;  // no record of this level
        const int64_t room = maximum - exp;
        // Filling the level exactly does not raise it: the pet stays with a full bar, and the next
        // unit finds no room and lifts it.
        if (room >= d * left) {
            exp += d * left;
            break;
        }
        // The next level must have a table record too, otherwise experience stops at this level's
        // maximum.
        if (level >= kMaxPetLevel || g_ExpTable.getExpInfo(level + 1).exp <= 0) {
            exp = maximum;  // the top: full, no further level
            break;
        }
        // Units needed to pass this level, rounded up, with the surplus carried over. For d = 80,
        // a maximum of 1000 and exp 950, room is 50, k = (50 + 79) / 80 = 1 and the new level
        // starts at 80 - 50 = 30. Without room k is 0: no unit is used, and any excess over the
        // maximum moves up.
        const int64_t k = room > 0 ? (room + d - 1) / d : 0;
        ++level;
        exp = k * d - room;
        left -= k;
    }
    pet._cLevel = uint8_t(level);
    pet._nExp = int32_t(std::clamp<int64_t>(exp, 0, INT32_MAX));
}

// ---- events -------------------------------------------------------------------------------------

bool CDlgHomePet::isBoxCell(const Widget* widget) const {
    // Matches the grid itself as well as a widget inside it that hoveredItemIndex() can place.
    return widget != nullptr && box_ && (widget == box_.get() || game::hoveredItemIndex(box_.get(), widget) >= 0);
}

bool CDlgHomePet::isFeedCell(const Widget* widget) const {
    return widget != nullptr && feed_ && (widget == feed_.get() || game::hoveredItemIndex(feed_.get(), widget) >= 0);
}

int32_t CDlgHomePet::itemOf(const GUI_cell* cell, const Widget* sender, int32_t data) const {
    if (cell == nullptr || sender == nullptr) return -1;
    // An event sent by the grid carries the item index in its data; one sent by an inner widget
    // has its index looked up instead. A result of -1 means the event does not concern this grid.
    if (sender == cell) return data;
    return game::hoveredItemIndex(cell, sender);
}

void CDlgHomePet::highlightsOff() {
    for (GUI_cell* cell : {box_.get(), feed_.get()})
        if (cell != nullptr) cell->showSelect(false);
}

void CDlgHomePet::chooseFromCell(GUI_cell* cell, int32_t item, int32_t slot) {
    if (cell != nullptr) {
        // item is the position in the grid that was clicked, slot the pet's place in the box. For
        // feeding place 1 holding the pet of slot 6, item 1 is highlighted and chosen_ becomes 6.
        cell->select(item);
        cell->showSelect(true);
    }
    chosen_ = slot;
}

int32_t CDlgHomePet::ProcessMsg(const GuiQueuedEvent& event) {
    if (CDlgBase::ProcessMsg(event) == kDlgHandled) return kDlgHandled;
    Widget* sender = event.sender.get();
    if (sender == nullptr) return kDlgNotHandled;
    // Worked out for every event type but used only by the click cases; in a drag Data1 is a
    // widget handle, not an item index.
    const int32_t boxItem = itemOf(box_.get(), sender, event.Data1);
    const int32_t feedItem = itemOf(feed_.get(), sender, event.Data1);
    switch (event.Type) {
        case vexel::engine::GUIEVENT_MOUSECLICK:
            // Clears both grids first, so a choice in one does not leave the old highlight in the
            // other.
            highlightsOff();
            if (game::isCloseButtonClick(*this, event)) {
                Show(false, true);
                // Show() has no timer removal of its own, so the close button does it here.
                removeFeedTimers();
                return kDlgHandled;
            }
            if (boxItem >= 0) {
                // A cell past the house's current pet limit clears the choice instead of making
                // one.
                if (boxItem < home().getPetMax())
                    chooseFromCell(box_.get(), boxItem, boxItem);
                else
                    chosen_ = -1;
                refreshPetInfo();
                return kDlgHandled;
            }
            if (feedItem >= 0) {
                if (feedItem < kFeedPlaces)
                    chooseFromCell(feed_.get(), feedItem, home().getPetFeed(feedItem));
                else
                    chosen_ = -1;
                refreshPetInfo();
                return kDlgHandled;
            }
            break;
        case vexel::engine::GUIEVENT_MOUSERIGHTCLICK:
            if (boxItem >= 0) {
                withdrawPet(boxItem, CDlgPet::kNoPet);
                return kDlgHandled;
            }
            if (feedItem >= 0) {
                // A right click on a feeding place ends the feeding; the pet stays in its box
                // slot.
                const int32_t slot = home().getPetFeed(feedItem);
                if (slot != tarrow::HomeData::kFreePlace) setFeedPet(slot, false, feedItem);
                return kDlgHandled;
            }
            break;
        case vexel::engine::GUIEVENT_MOUSEDOUBLECLICK:
            if (boxItem >= 0) {
                // A double click starts feeding in the first free place.
                setFeedPet(boxItem, true, kAnySlot);
                return kDlgHandled;
            }
            if (feedItem >= 0 && feedItem < kFeedPlaces) {
                const int32_t slot = home().getPetFeed(feedItem);
                if (slot != tarrow::HomeData::kFreePlace) setFeedPet(slot, false, feedItem);
                return kDlgHandled;
            }
            break;
        case vexel::engine::GUIEVENT_MOUSEDRAG: {
            CDlgPet* pets = CDlgPet::GetInstance();
            int32_t sourceKind = 0, sourceSlot = 0, targetKind = 0, targetSlot = 0;
            // Data1 is the handle of the dragged widget, and the event's sender is the drop
            // target. Data2 packs two values, the source's in the low 16 bits and the target's in
            // the high ones: 0x00030005 gives 5 and 3.
            Widget* source = Widget::fromHandle(uint32_t(event.Data1));
            if (!pets->resolveDragEndpoint(source, event.Data2 & 0xFFFF, sourceKind, sourceSlot)) return kDlgHandled;
            if (!pets->resolveDragEndpoint(sender, (uint32_t(event.Data2) >> 16) & 0xFFFF, targetKind, targetSlot))
                return kDlgHandled;
            if (sourceKind == CDlgPet::kPlaceList && targetKind == CDlgPet::kPlaceHomeBox) {
                // The drag names a position in the pet list, but the deposit request needs the
                // pet's index, so it is converted and range checked first.
                const int32_t index = pets->getIndexByListPos(sourceSlot);
                if (index >= 0 && index < CDlgPet::kSlots) depositPet(index, targetSlot);
            } else if (sourceKind == CDlgPet::kPlaceHomeBox && targetKind == CDlgPet::kPlaceHomeBox) {
                moveBoxPet(sourceSlot, targetSlot);
            } else if (sourceKind == CDlgPet::kPlaceHomeBox && targetKind == CDlgPet::kPlaceHomeFeed) {
                setFeedPet(sourceSlot, true, targetSlot);
            }
            // Other pairs of places, such as feeding place to box, send nothing but still count as
            // handled.
            return kDlgHandled;
        }
        default:
            break;
    }
    return kDlgNotHandled;
}

void CDlgHomePet::Show(bool on, bool playSound) {
    ClientHome& house = home();
    if (on) {
        house.requestFeedPets();
        restartFeedTimer();
    }
    // Runs on closing too, and before the permission check, so the controls match the house data
    // either way.
    refresh();
    if (on) {
        // When the house refuses, the return comes before the pet list or this dialog is shown.
        if (!house.canOpenPetBox()) return;
        CDlgPet::GetInstance()->Show(true, false);
    } else {
        CGame* game = theView().peekGame();
        // Contact with the NPC ends only if a game and a user exist and the dialogs are not hidden
        // as a whole.
        if (game != nullptr && game->m_bDialogsHidden == 0 && game->GetUser() != nullptr)
            game->GetUser()->closeNPCContact();
        // Asked first, so that closing does not reach for a pet dialog that was never created.
        if (CDlgPet::IsCreated()) CDlgPet::GetInstance()->Show(false, false);
    }
    CDlgBase::Show(on, playSound);
    OnResize(true);
}
