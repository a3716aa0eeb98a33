// The inventory's server messages. Each handler checks the record's fixed
// size, and every counted part against the length, before it reads; a slot
// out of range or an empty slot where an item is needed is refused (-1)
// before anything changes.
#include <algorithm>
#include <cstring>

#include "game/app/GameTables.h"
#include "game/data/ItemDB.h"
#include "game/app/Hints.h"
#include "game/data/SoundDB.h"
#include "game/data/StringRes.h"
#include "game/hud/DlgMap.h"
#include "game/hud/DlgSpeedBar.h"
#include "game/battle/DlgBattleResult.h"
#include "game/world/Game.h"
#include "game/dialogs/GameDialog.h"
#include "game/characters/ClientCharBase.h"
#include "game/dialogs/items/DlgCompositeBox.h"
#include "game/dialogs/items/DlgDisenchant.h"
#include "game/dialogs/items/DlgEndure.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/items/DlgBank.h"
#include "game/dialogs/items/DlgGemRemove.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/dialogs/items/DlgItemContainer.h"
#include "game/dialogs/items/DlgItemFields.h"
#include "game/dialogs/items/DlgStall.h"
#include "game/dialogs/items/DlgTradeNPC.h"
#include "game/dialogs/progression/crafting/DlgManufacture.h"
#include "game/dialogs/progression/quests/QuestManage.h"
#include "game/dialogs/progression/pets/DlgPetSkill.h"
#include "game/dialogs/progression/skills/DlgSkill.h"
#include "game/dialogs/progression/skills/DlgTeach.h"
#include "kernel/runtime/Log.h"
#include "kernel/bindings/ScriptEventMgr.h"

using tarrow::Item;
using namespace game::items;

namespace {

constexpr uint8_t kReasonBattleReward = 3;
// Reasons above this are about a container's content. Subtracting it gives the plain reason: 57
// becomes 3, the battle reward.
constexpr uint8_t kReasonContentBase = 54;
constexpr uint8_t kReasonSound13 = 9;
constexpr uint8_t kReasonSound5 = 10;
constexpr int32_t kEffectSuccess = 203;
constexpr int32_t kEffectFailure = 207;
constexpr int32_t kEffectGold = 156;
constexpr int32_t kSoundFix = 1;
constexpr int32_t kSoundLoss = 13;
constexpr int32_t kSoundBreak = 11;
constexpr int32_t kSoundReason10 = 5;
constexpr uint32_t kCustomEventAddItem = 17;
// Size of the character id inside a record. Fields behind the id are addressed from it, such as
// the slot at 2 + kCharId.
constexpr size_t kCharId = sizeof(vexel::kernel::rvMPID);
// The durability warning appears when the ratio falls from this share or more to less than it.
constexpr float kWarnRatio = 0.2f;
// The place byte of the durability and unfreeze records. It is separate from the kPlace values
// that classify drops.
constexpr uint8_t kPlaceEquipment = 0;
constexpr uint8_t kPlaceInventory = 1;
constexpr uint8_t kPlaceBank = 2;

// Logs and returns the malformed code in one call, so a handler can leave with a single return
// before it has touched anything.
int32_t refuse(const char* caller, uint32_t length) {
    vexel::kernel::logError("[%s] a record of %u bytes is refused.\r\n", caller, length);
    return game::kHandlerMalformed;
}

// The result of a failed improvement: 0 lost the item (its removal comes as
// a message of its own), 2 would have lost it. True when the item is lost.
bool itemLost(uint8_t result, const char* lostKey, const char* shouldLoseKey) {
    // Result 0 gives true and the lost hint, 2 gives false with its own hint, and other values
    // give false without a hint.
    if (result == 0) {
        game::ShowHint(lostKey);
        return true;
    }
    if (result == 2) game::ShowHint(shouldLoseKey);
    return false;
}

// Reasons 9 and 10 have a sound; a loss for another reason is silent.
void lossSound(uint8_t reason) {
    if (reason == kReasonSound13) playSound(kSoundLoss);
    if (reason == kReasonSound5) playSound(kSoundReason10);
}

// The disenchant dialog follows its material and tool slots while shown.
void disenchantSlots(int32_t first, int32_t second) {
    if (!CDlgDisenchant::IsCreated() || !CDlgDisenchant::IsShow()) return;
    CDlgDisenchant::GetInstance()->updateMaterialAndTool(uint8_t(first), uint8_t(second));
}

}  // namespace

namespace game::items {

// Single point through which the handlers tell other dialogs of a change. Dialogs are updated at
// once, inside the call, so a handler must store its change before sending a notice whose receiver
// reads the inventory.
void notice(InventoryNotice which, int32_t a, int32_t b) {
    switch (which) {
        case kNoticeItemsChanged:
            // What the skills and the action bars can use follows the items.
            if (CDlgSkill::IsCreated()) CDlgSkill::GetInstance()->refreshPage();
            if (CDlgPetSkill::IsCreated()) CDlgPetSkill::GetInstance()->refreshAll();
            CDlgSpeedBar::RefreshAll();
            break;
        case kNoticeMakersRefresh:
            // Without a chosen recipe there is nothing to recount. The disenchant dialog is not
            // updated here, which is why handlers send kNoticeDisenchantSlots as well.
            if (CDlgManufacture::IsCreated() && CDlgManufacture::GetInstance()->getRecipe() != nullptr)
                CDlgManufacture::GetInstance()->update();
            break;
        case kNoticeMapDots:
            game::maps::refreshNpcDots();
            break;
        case kNoticeQuestGain:
            if (CQuestManage::IsCreated()) {
                CQuestManage* quests = CQuestManage::GetInstance();
                const int32_t index = quests->onItemCountHint(static_cast<uint32_t>(a), b);
                // A negative index means there is no quest hint to follow up, so completion is
                // checked only from 0 up.
                if (index >= 0) quests->checkCompleteHint(index, false);
            }
            break;
        case kNoticeCompositeReset:
            if (CDlgCompositeBox::IsCreated()) {
                // The box is reset before the result is shown, so that the reset does not undo the
                // display. The slot can be kNoSlot when a failure record names none.
                CDlgCompositeBox::GetInstance()->resetBox();
                CDlgCompositeBox::GetInstance()->showResultItem(a);
            }
            break;
        case kNoticeGemRemoveReset:
            if (CDlgGemRemove::IsCreated()) {
                CDlgGemRemove::GetInstance()->reset();
                CDlgGemRemove::GetInstance()->putEquip(a);
            }
            break;
        case kNoticeStallDropSlot:
            if (CDlgStall::IsCreated()) CDlgStall::GetInstance()->removeItemByInventoryIndex(a);
            break;
        case kNoticeShopForgetSlot: {
            // The shops recognise the item by its record, so this notice must go out while the id
            // is still set; OnA2CItemCount zeroes it afterwards.
            const tarrow::Item* record = CDlgItem::GetInstance()->getItem(a);
            if (record == nullptr) break;
            // A copy: the shops may change the inventory while they forget it.
            const tarrow::Item copy = *record;
            if (CDlgTradeNPC::IsCreated()) CDlgTradeNPC::GetInstance()->onItemGone(copy);
            if (CDlgTradeNPCFix::IsCreated()) CDlgTradeNPCFix::GetInstance()->onItemGone(copy);
            break;
        }
        case kNoticeEquipEndure:
            CDlgEndure::GetInstance()->refresh(a);
            break;
        case kNoticeEquipHighlight:
            if (CDlgEquip::IsCreated()) CDlgEquip::GetInstance()->highlightCell(a, b != 0);
            break;
        case kNoticeMoved: {
            // b carries two values: the low byte is the target slot and bit 0x100 says that two
            // items changed places. 0x109 means target 9, exchanged; 0x009 means target 9, plain
            // move.
            const int32_t target = b & 0xFF;
            if (CDlgItemContainer::IsCreated())
                CDlgItemContainer::GetInstance()->onInventoryMoved(uint8_t(a), uint8_t(target), (b & 0x100) != 0);
            disenchantSlots(a, target);
            break;
        }
        case kNoticeDisenchantSlots:
            disenchantSlots(a, b);
            break;
        case kNoticeGoldChanged:
            // The teaching lists are refreshed only while shown.
            if (CDlgTeachRecipes::IsShow()) CDlgTeachRecipes::GetInstance()->refreshList(false);
            if (CDlgTeachSkills::IsShow()) CDlgTeachSkills::GetInstance()->refreshList(false);
            break;
        // The count is no notice; it is listed so that the switch names each enumerator.
        case kInventoryNoticeCount:
            break;
    }
}

}  // namespace game::items

// Replaces the whole inventory. Bytes 2 and 3 give the size of the packed list that starts at byte
// 4, and both the header and that size are checked before the old items are dropped.
int32_t CDlgItem::OnA2CInventory(NetInfo*, const uint8_t* record, uint32_t length) {
    if (length < 4) return refuse("CDlgItem::OnA2CInventory", length);
    const uint32_t bytes = le16(record + 2);
    // With a length of 100 a list of 96 bytes fits and one of 97 is refused.
    if (4u + bytes > length) return refuse("CDlgItem::OnA2CInventory", length);
    // An id of 0 marks a slot as empty, so clearing the ids is enough. It must come before the
    // loop, or slots the list does not name would keep their old items.
    for (Item& item : m_items) item._nID = 0u;
    if (m_pCell) m_pCell->clearItem();
    size_t at = 4;
    const size_t end = 4u + bytes;
    while (at < end) {
        Item item;
        const size_t used = Item::unpack(item, record + at, end - at, true);
        // Zero bytes used means the next item could not be read. Stopping here keeps the items
        // read so far and prevents a loop that makes no progress.
        if (used == 0) break;
        at += used;
        // Slots beyond the capacity known now are kept: the VIP room that
        // makes them valid may arrive after the list, and shows them then.
        if (item._cSlot < kMaxSlots)
            m_items[item._cSlot] = item;
        else
            vexel::kernel::logWarning("[CDlgItem::OnA2CInventory]item._cSlot = %d. \n", int(item._cSlot));
    }
    // The tabs and the page are brought up to date after the loop, when the new items are in
    // place.
    updatePageTabs();
    setPage(0);
    // The user's model takes the player record's equipment set, and the
    // equipment page shows that set.
    if (CDlgEquip::IsCreated()) {
        CDlgEquip* equip = CDlgEquip::GetInstance();
        // The user's character may not be there yet; the equipment page is switched in either
        // case.
        if (CClientCharBase* own = CDlgEquip::ownCharacter()) own->setSuit(equip->getShownSet());
        equip->switchSet(equip->getShownSet(), true);
    }
    // The durability indicator shows the worn set as it now is.
    CDlgEndure::GetInstance()->refresh();
    notice(game::items::kNoticeItemsChanged);
    // With the whole inventory here the speed bars take their saved layout.
    if (CDlgSpeedBar::IsCreated()) CDlgSpeedBar::GetInstance()->initConfig();
    return game::kHandlerApplied;
}

// Puts one new item into its slot. The reason is at byte 2, the packed size at 3 and 4, and the
// item from 5 on; the slot comes from the item itself.
int32_t CDlgItem::OnA2CItemGet(NetInfo*, const uint8_t* record, uint32_t length) {
    if (length < 5) return refuse("CDlgItem::OnA2CItemGet", length);
    const uint8_t reason = record[2];
    const uint32_t bytes = le16(record + 3);
    if (5u + bytes > length) return refuse("CDlgItem::OnA2CItemGet", length);
    Item item;
    // Refuses an item that cannot be read, one with id 0 and one whose slot is not valid now.
    // Unlike the full list, this handler does not keep items beyond the valid slots.
    if (Item::unpack(item, record + 5, bytes, true) == 0 || item._nID == 0u || !isValidSlot(item._cSlot))
        return refuse("CDlgItem::OnA2CItemGet", length);
    Item& slot = m_items[item._cSlot];
    // Noted before the slot is overwritten. An occupied slot is logged and replaced, and the usual
    // hint is then left out.
    const bool wasEmpty = slot._nID == 0u;
    if (!wasEmpty) vexel::kernel::logWarning("[CDlgItem::OnA2CItemGet]%d格已经有物品了。\n", int(item._cSlot));
    const ItemInfoClient& info = infoOf(item._nID);
    // For a stack this is its count, for a use-count item its uses, otherwise 1. A stack of 20
    // reports 20, a piece of equipment that is neither kind reports 1.
    const int32_t count = arrivalCount(item, info);
    if (reason == kReasonBattleReward) {
        // Battle rewards are listed in the result window instead of appearing as a hint.
        DlgBattleResult::getInstance()->addItem(item._nID, count);
    } else if (wasEmpty) {
        game::ShowHintM("STRING_ITEM_GET", count, info.sName.c_str());
    }
    notice(game::items::kNoticeQuestGain, int32_t(item._nID), count);
    slot = item;
    refreshSlot(item._cSlot);
    // The last argument is true here, where a record arrives, and false in OnA2CItemCount, where
    // an existing count grows.
    CDlgTradeNPC::onItemArrived(item._nID, item._cSlot, count, true);
    // From here on the item is stored, so dialogs that read the inventory find it there.
    notice(game::items::kNoticeMakersRefresh);
    notice(game::items::kNoticeDisenchantSlots, kNoSlot, kNoSlot);
    notice(game::items::kNoticeMapDots);
    playSound(info.wSoundPick);
    notice(game::items::kNoticeItemsChanged);
    // Scripts get the id and the slot last, after the dialogs have been told.
    vexel::kernel::ScriptEventMgr::getInstance().postCustomEvent(kCustomEventAddItem, int32_t(item._nID),
                                                                  item._cSlot);
    return game::kHandlerApplied;
}

// The handler checks just the length; bytes 2, 3 and 4 go to applyMove as they are, and its result
// is the answer.
int32_t CDlgItem::OnA2CItemMove(NetInfo*, const uint8_t* record, uint32_t length) {
    if (length < 5) return refuse("CDlgItem::OnA2CItemMove", length);
    return applyMove(record[2], record[3], record[4]);
}

// The record carries the new total, not the difference, so gains and losses are worked out against
// the old count. Three groups of items are treated differently: use-count items, stacks and
// containers, and single items, for which 0 is the one count accepted. A total of 0 removes the
// item, unless it is about a container's content.
int32_t CDlgItem::OnA2CItemCount(NetInfo*, const uint8_t* record, uint32_t length) {
    if (length < 6) return refuse("CDlgItem::OnA2CItemCount", length);
    uint8_t reason = record[2];
    const uint8_t slot = record[3];
    const uint16_t newCount = le16(record + 4);
    Item* item = getItem(slot);
    if (item == nullptr || item->_nID == 0u) {
        vexel::kernel::logWarning("[CDlgItem::OnA2CItemCount]: 位置%d没有物品\n", int(slot));
        return game::kHandlerMalformed;
    }
    const ItemInfoClient& info = infoOf(item->_nID);
    // Reasons above 54 are about a container's content; the 10-byte form of
    // the record then ends with the content id. For an item that is no
    // container such a reason changes its own count.
    const bool aboutContent = reason > kReasonContentBase && container(info);
    if (reason > kReasonContentBase && !aboutContent)
        vexel::kernel::logError("[CDlgItem::OnA2CItemCount]: reason %d names the content of slot %d, which holds no "
                                "container; its own count is changed\r\n",
                                int(reason), int(slot));
    // The shorter form has no content id; the id already in the container then stays in force.
    const bool withContentId = aboutContent && length >= 10;
    // Sent before the count is compared, so the slot leaves the stall even when the record turns
    // out to change nothing.
    notice(game::items::kNoticeStallDropSlot, slot);
    bool content = false;
    // Tested first, as in arrivalCount, so an item that is both use-count and stackable is counted
    // by its uses.
    if (usesKind(info)) {
        if (newCount == 0)
            game::ShowHintM("STRING_ITEM_LOSE", 1, info.sName.c_str());
        else
            game::ShowHintM("STRING_ITEM_USE_NUMBER_CHANGE", info.sName.c_str(), int32_t(newCount));
        setUses(*item, newCount);
    } else if (stackable(info) || container(info)) {
        int32_t old = item->_wCountOrEndure;
        const ItemInfoClient* named = &info;
        if (aboutContent) {
            // The id is written before the lookups below, which read it from the container. An
            // empty container has id 0 and could not name its new content otherwise.
            if (withContentId) setField16(*item, kOffsetContentId, le16(record + 8));
            reason = uint8_t(reason - kReasonContentBase);
            old = contentCount(*item);
            named = &infoOf(contentId(*item));
            content = true;
        }
        // An unchanged count ends here, without a hint, sound or redraw.
        if (old == int32_t(newCount)) {
            vexel::kernel::logWarning("[CDlgItem::OnA2CItemCount]: 要扣去的物品的数量为0\r\n");
            return game::kHandlerStopped;
        }
        if (int32_t(newCount) > old) {
            // From 12 to 20 is a gain of 8; from 12 to 5 is a loss of 7 and takes the branch
            // below.
            const int32_t gain = int32_t(newCount) - old;
            if (reason == kReasonBattleReward) {
                DlgBattleResult::getInstance()->addItem(named->nID, gain);
            } else {
                game::ShowHintM("STRING_ITEM_GET", gain, named->sName.c_str());
                playSound(named->wSoundPick);
            }
            // Quests count the content by its own id, not by the id of the container around it.
            const uint32_t questId = content ? uint32_t(contentId(*item)) : uint32_t(item->_nID);
            notice(game::items::kNoticeQuestGain, int32_t(questId), gain);
            // Content has no inventory slot of its own, so the shop is told only about items that
            // do.
            if (!content) CDlgTradeNPC::onItemArrived(item->_nID, slot, gain, false);
        } else {
            game::ShowHintM("STRING_ITEM_LOSE", old - int32_t(newCount), named->sName.c_str());
            lossSound(reason);
        }
        if (content) {
            setField16(*item, kOffsetContentCount, newCount);
            // Clearing the id makes the container empty again: putIn accepts any item when the id
            // is 0, and setItem then clears the cell.
            if (newCount == 0) setField16(*item, kOffsetContentId, 0);
        } else {
            item->_wCountOrEndure = newCount;
        }
    } else {
        // A single item can only be lost; another count is logged and its record stays as it was.
        if (newCount != 0) {
            vexel::kernel::logWarning("[CDlgItem::OnA2CItemCount]: 不可叠加的物品数量变为%d\r\n", int(newCount));
            return game::kHandlerStopped;
        }
        game::ShowHintM("STRING_ITEM_LOSE", 1, info.sName.c_str());
        lossSound(reason);
    }
    // The order matters. The shops copy the record first, then the slot is released and the script
    // side drops its extra data, and the id is zeroed last. When just the content ran out, the
    // container stays in its slot.
    if (newCount == 0) {
        notice(game::items::kNoticeShopForgetSlot, slot);
        if (!content) {
            releaseSlot(slot);
            game::callItemManager("CDlgItem::OnA2CItemCount", "delItemExtra", {slot});
            item->_nID = 0u;
        }
    }
    // Drawn after the id and counts are final, so the cell shows the new state or an empty slot.
    refreshSlot(slot);
    notifyItemsChanged();
    notice(game::items::kNoticeMapDots);
    return game::kHandlerApplied;
}

// Sets the durability of an inventory item or a worn one. For another player the place byte is not
// looked at: the slot is taken as an equipment slot of that character.
int32_t CDlgItem::OnA2CItemEndure(NetInfo*, const uint8_t* record, uint32_t length) {
    if (length < 6 + kCharId) return refuse("CDlgItem::OnA2CItemEndure", length);
    const uint8_t place = record[2];
    const uint8_t slot = record[3];
    const uint16_t endure = le16(record + 4);
    const vexel::kernel::rvMPID id = charId(record + 6);
    // Tells the user once per step down. With a maximum of 100, 20 to 19 warns, 19 to 18 says
    // nothing, and 5 to 0 reports the break instead of the warning. A maximum of 0 gives ratios of
    // 0, so it cannot warn.
    const auto warn = [](const ItemInfoClient& info, uint16_t before, uint16_t after, uint16_t maximum) {
        const float ratioBefore = maximum != 0 ? float(before) / float(maximum) : 0.0f;
        const float ratioAfter = maximum != 0 ? float(after) / float(maximum) : 0.0f;
        if (before > 0 && after == 0)
            game::ShowHintM("STRING_EQUIP_BREAK", info.sName.c_str());
        else if (ratioBefore >= kWarnRatio && ratioAfter < kWarnRatio)
            game::ShowHintM("STRING_EQUIP_WARN", info.sName.c_str());
    };
    if (!isUser(id)) {
        Item* item = CDlgEquip::equipItemOf(id, slot);
        if (item == nullptr || item->_nID == 0u) return game::kHandlerMalformed;
        // True when the item breaks or is mended. Between those points another player's durability
        // is stored without a notice.
        const bool edge = (item->_wCountOrEndure == 0) != (endure == 0);
        item->_wCountOrEndure = endure;
        if (edge) notice(game::items::kNoticeEquipEndure, slot, 1);
        return game::kHandlerApplied;
    }
    if (place == kPlaceInventory) {
        // Tested against kMaxSlots rather than the current capacity, because OnA2CInventory also
        // keeps items beyond that capacity.
        Item* item = slot < kMaxSlots ? &m_items[slot] : nullptr;
        if (item == nullptr || item->_nID == 0u) {
            vexel::kernel::logWarning("[CDlgItem::OnA2CItemEndure]: 位置%d没有物品\n", int(slot));
            return game::kHandlerMalformed;
        }
        // The old value is saved before the write because the warning compares the two.
        const uint16_t before = item->_wCountOrEndure;
        item->_wCountOrEndure = endure;
        if (endure == 0) {
            refreshSlot(slot);
            playSound(kSoundBreak);
        }
        notice(game::items::kNoticeMakersRefresh);
        notice(game::items::kNoticeDisenchantSlots, kNoSlot, kNoSlot);
        warn(infoOf(item->_nID), before, endure, item->_wCurrEndureMax);
        return game::kHandlerApplied;
    }
    if (place == kPlaceEquipment) {
        Item* item = CDlgEquip::equipItemOf(id, slot);
        if (item == nullptr || item->_nID == 0u) {
            vexel::kernel::logWarning("[CDlgItem::OnA2CItemEndure]: 装备%d没有物品\n", int(slot));
            return game::kHandlerMalformed;
        }
        const uint16_t before = item->_wCountOrEndure;
        item->_wCountOrEndure = endure;
        if (endure == 0) playSound(kSoundBreak);
        warn(infoOf(item->_nID), before, endure, item->_wCurrEndureMax);
        // Sent on each change of the user's own equipment. b is 1 when the item broke or was
        // mended, as from 0 to 30, and 0 for a step such as 30 to 29.
        notice(game::items::kNoticeEquipEndure, slot, (before == 0) != (endure == 0) ? 1 : 0);
        return game::kHandlerApplied;
    }
    // Another place byte is accepted and changes nothing.
    return game::kHandlerApplied;
}

// Sets both the current durability and its maximum from the record, bytes 3 to 4 and 5 to 6.
int32_t CDlgItem::OnA2CItemFix(NetInfo*, const uint8_t* record, uint32_t length) {
    if (length < 7) return refuse("CDlgItem::OnA2CItemFix", length);
    const uint8_t slot = record[2];
    if (slot >= kMaxSlots || m_items[slot]._nID == 0u) return game::kHandlerMalformed;
    Item& item = m_items[slot];
    item._wCountOrEndure = le16(record + 3);
    item._wCurrEndureMax = le16(record + 5);
    const uint16_t tableMax = infoOf(item._nID).wCountOrEndureMax;
    // The box is reset only when both values reach the table's maximum. With a table value of 100,
    // 100 of 100 resets it, while 90 of 90 does not.
    if (item._wCountOrEndure == tableMax && item._wCurrEndureMax == tableMax)
        notice(game::items::kNoticeCompositeReset, slot);
    // An open prompt is marked for renewal because its numbers have changed; with none showing
    // there is nothing to mark.
    _bPromptDirty = _bPromptShowing;
    playSound(kSoundFix);
    return game::kHandlerApplied;
}

// The record carries the new total. The old amount has to be read before setGold, since the sound
// and the shown difference depend on it.
int32_t CDlgItem::OnA2CItemGold(NetInfo*, const uint8_t* record, uint32_t length) {
    if (length < 6) return refuse("CDlgItem::OnA2CItemGold", length);
    const uint32_t gold = le32(record + 2);
    const uint32_t before = getGold();
    if (gold < before) playSound(kSoundLoss);
    setGold(gold);
    notice(game::items::kNoticeMapDots);
    notice(game::items::kNoticeGoldChanged, int32_t(gold));
    // Subtracting in 64 bits keeps the sign: from 500 to 300 gives -200, where unsigned 32-bit
    // arithmetic would wrap.
    const int32_t difference = int32_t(int64_t(gold) - int64_t(before));
    // While battle gains are pending the change is added to the result window; otherwise it
    // appears as an effect on the user.
    if (CGame::battleGainsPending()) {
        DlgBattleResult::getInstance()->addGold(difference);
    } else {
        playUserEffect(kEffectGold, difference);
    }
    return game::kHandlerApplied;
}

// Checks the slot and plays the success effect; the item's record is not changed. The message has
// no character id, so it concerns the user alone.
int32_t CDlgItem::onA2CEnchantOK(NetInfo*, const uint8_t* record, uint32_t length) {
    if (length < 3) return refuse("CDlgItem::onA2CEnchantOK", length);
    const uint8_t slot = record[2];
    if (slot >= getCapacity()) {
        vexel::kernel::logWarning("[CDlgItem::onA2CEnchantOK] 付魔的位置越界\r\n");
        return game::kHandlerMalformed;
    }
    const Item& item = m_items[slot];
    if (item._nID == 0u || !equipment(infoOf(item._nID))) {
        vexel::kernel::logWarning("[CDlgItem::onA2CEnchantOK] 付魔的物品不是装备\r\n");
        return game::kHandlerMalformed;
    }
    playUserEffect(kEffectSuccess);
    return game::kHandlerApplied;
}

// The character id comes first, then the slot, the new item id in four bytes and the property
// byte.
int32_t CDlgItem::onA2CUpgradeQuality(NetInfo*, const uint8_t* record, uint32_t length) {
    if (length < 2 + kCharId + 6) return refuse("CDlgItem::onA2CUpgradeQuality", length);
    const vexel::kernel::rvMPID id = charId(record + 2);
    const uint8_t slot = record[2 + kCharId];
    const uint32_t newId = le32(record + 3 + kCharId);
    const uint8_t property = record[7 + kCharId];
    // Four added-property bytes, four steps each.
    if (slot >= kMaxSlots || m_items[slot]._nID == 0u || property >= 16) return game::kHandlerMalformed;
    playEffect(id, kEffectSuccess);
    // Other characters get the effect and nothing more, as m_items belongs to the user.
    if (!isUser(id)) return game::kHandlerApplied;
    Item& item = m_items[slot];
    // The improved item is a different entry of the item table, so its id changes while the record
    // stays in its slot.
    item._nID = newId;
    // The property byte packs an index and an amount: 6 adds 2 to addPro[1], because 6 / 4 is 1
    // and 6 % 4 is 2.
    item.addPro[property / 4] = uint8_t(item.addPro[property / 4] + property % 4);
    refreshSlot(slot);
    notice(game::items::kNoticeCompositeReset, slot);
    game::ShowHint("SUCCESS_EQUIP_QULITY");
    return game::kHandlerApplied;
}

// Shared by the two failures that can cost durability or the item; the callers differ in their
// hint keys and log name. After the id come the slot, a two-byte loss and the result.
int32_t CDlgItem::upgradeFailed(const uint8_t* record, uint32_t length, const char* failedKey, const char* lostKey,
                                const char* shouldLoseKey, const char* caller) {
    if (length < 2 + kCharId + 4) return refuse(caller, length);
    const vexel::kernel::rvMPID id = charId(record + 2);
    const uint8_t slot = record[2 + kCharId];
    const uint16_t loss = le16(record + 3 + kCharId);
    const uint8_t result = record[5 + kCharId];
    playEffect(id, kEffectFailure);
    if (!isUser(id)) return game::kHandlerApplied;
    game::ShowHint(failedKey);
    notice(game::items::kNoticeCompositeReset, slot);
    // A lost item needs no durability change here, so the handler leaves before it touches the
    // record.
    if (itemLost(result, lostKey, shouldLoseKey)) return game::kHandlerStopped;
    if (slot >= kMaxSlots || m_items[slot]._nID == 0u) {
        vexel::kernel::logWarning("[%s]: 位置%d没有物品\n", caller, int(slot));
        return game::kHandlerMalformed;
    }
    Item& item = m_items[slot];
    // Worked out as int and held at 0: a maximum of 10 with a loss of 15 becomes 0 instead of
    // wrapping to 65531.
    item._wCurrEndureMax = uint16_t(std::max(0, int32_t(item._wCurrEndureMax) - int32_t(loss)));
    // The current value may not exceed the lowered maximum: 40 of 50 with a loss of 20 ends as 30
    // of 30.
    item._wCountOrEndure = std::min(item._wCountOrEndure.get(), item._wCurrEndureMax.get());
    return game::kHandlerApplied;
}

int32_t CDlgItem::onA2CUpgradeQualityFailed(NetInfo*, const uint8_t* record, uint32_t length) {
    return upgradeFailed(record, length, "FAILED_EQUIP_QULITY", "UPGRADING_EQUIP_LOST", "UPGRADING_EQUIP_SHOULD_LOST",
                         "CDlgItem::onA2CUpgradeQualityFailed");
}

// The texts here are those of embedding a gem; a failed removal is answered by
// onA2CGemRemoveFailed.
int32_t CDlgItem::onA2CRemoveGemFailed(NetInfo*, const uint8_t* record, uint32_t length) {
    return upgradeFailed(record, length, "FAILED_EQUIP_GEM", "EMBEDDING_EQUIP_LOST", "EMBEDDING_EQUIP_SHOULD_LOST",
                         "CDlgItem::onA2CRemoveGemFailed");
}

int32_t CDlgItem::onA2CMakeHole(NetInfo*, const uint8_t* record, uint32_t length) {
    if (length < 3 + kCharId) return refuse("CDlgItem::onA2CMakeHole", length);
    const vexel::kernel::rvMPID id = charId(record + 2);
    const uint8_t slot = record[2 + kCharId];
    if (slot >= kMaxSlots || m_items[slot]._nID == 0u) return game::kHandlerMalformed;
    playEffect(id, kEffectSuccess);
    if (!isUser(id)) return game::kHandlerApplied;
    Item& item = m_items[slot];
    // In the hole array 0 is a place without a hole, 1 an open hole, and a gem's byte replaces the
    // 1. The first 0 is opened, so 1, 0, 0, 0 becomes 1, 1, 0, 0. With no 0 left the array stays
    // as it is.
    uint8_t* hole = std::find(std::begin(item.hole), std::end(item.hole), uint8_t(0));
    if (hole != std::end(item.hole)) *hole = 1;
    notice(game::items::kNoticeCompositeReset, slot);
    game::ShowHint("SUCCESS_EQUIP_HOLE");
    return game::kHandlerApplied;
}

// The record has a result but no slot, so the box is reset with kNoSlot. A lost item is removed by
// its own message, not here.
int32_t CDlgItem::onA2CMakeHoleFailed(NetInfo*, const uint8_t* record, uint32_t length) {
    if (length < 3 + kCharId) return refuse("CDlgItem::onA2CMakeHoleFailed", length);
    const vexel::kernel::rvMPID id = charId(record + 2);
    const uint8_t result = record[2 + kCharId];
    playEffect(id, kEffectFailure);
    if (!isUser(id)) return game::kHandlerApplied;
    game::ShowHint("FAILED_EQUIP_HOLE");
    notice(game::items::kNoticeCompositeReset, kNoSlot);
    if (itemLost(result, "MAKING_HOLE_EQUIP_LOST", "MAKING_HOLE_EQUIP_SHOULD_LOST")) return game::kHandlerStopped;
    return game::kHandlerApplied;
}

// The server names the hole and the gem byte. There are four holes, so an index of 4 or more is
// refused before it can reach the array.
int32_t CDlgItem::onA2CEmbedGem(NetInfo*, const uint8_t* record, uint32_t length) {
    if (length < 5 + kCharId) return refuse("CDlgItem::onA2CEmbedGem", length);
    const vexel::kernel::rvMPID id = charId(record + 2);
    const uint8_t slot = record[2 + kCharId];
    const uint8_t hole = record[3 + kCharId];
    const uint8_t gem = record[4 + kCharId];
    if (slot >= kMaxSlots || hole >= 4 || m_items[slot]._nID == 0u) return game::kHandlerMalformed;
    playEffect(id, kEffectSuccess);
    if (!isUser(id)) return game::kHandlerApplied;
    m_items[slot].hole[hole] = gem;
    notice(game::items::kNoticeCompositeReset, slot);
    game::ShowHint("SUCCESS_EQUIP_GEM");
    return game::kHandlerApplied;
}

int32_t CDlgItem::onA2CRemoveGem(NetInfo*, const uint8_t* record, uint32_t length) {
    if (length < 4 + kCharId) return refuse("CDlgItem::onA2CRemoveGem", length);
    const vexel::kernel::rvMPID id = charId(record + 2);
    const uint8_t slot = record[2 + kCharId];
    const uint8_t hole = record[3 + kCharId];
    if (slot >= kMaxSlots || hole >= 4 || m_items[slot]._nID == 0u) return game::kHandlerMalformed;
    playEffect(id, kEffectSuccess);
    if (!isUser(id)) return game::kHandlerApplied;
    // Back to 1, not 0: the hole stays open and can take another gem.
    m_items[slot].hole[hole] = 1;
    notice(game::items::kNoticeCompositeReset, slot);
    game::ShowHint("SUCCESS_EQUIP_GEM_REMOVE");
    // The gem removal dialog is reset too and gets the same equipment put in again.
    notice(game::items::kNoticeGemRemoveReset, slot);
    return game::kHandlerApplied;
}

// The item is unchanged and the record names no slot, so just the effect, the hint and an empty
// box follow.
int32_t CDlgItem::onA2CGemRemoveFailed(NetInfo*, const uint8_t* record, uint32_t length) {
    if (length < 2 + kCharId) return refuse("CDlgItem::onA2CGemRemoveFailed", length);
    const vexel::kernel::rvMPID id = charId(record + 2);
    playEffect(id, kEffectFailure);
    if (!isUser(id)) return game::kHandlerApplied;
    game::ShowHint("FAILED_EQUIP_GEM_REMOVE");
    notice(game::items::kNoticeCompositeReset, kNoSlot);
    return game::kHandlerApplied;
}

// Needs exactly 13 bytes: the slot at 2, the item id at 3, the map at 7, x at 9 and y at 11.
int32_t CDlgItem::onA2CRecordTeleportPoint(NetInfo*, const uint8_t* record, uint32_t length) {
    if (length != 13) return refuse("CDlgItem::onA2CRecordTeleportPoint", length);
    const uint8_t slot = record[2];
    const uint32_t id = le32(record + 3);
    Item* item = getItem(slot);
    // The id must match as well as the slot, so that a point meant for one item is not written
    // into another that now lies there.
    if (item == nullptr || item->_nID == 0u || item->_nID != id) return game::kHandlerMalformed;
    const uint16_t x = le16(record + 9);
    const uint16_t y = le16(record + 11);
    // Map, x and y take record offsets 15, 17 and 19, which other kinds use for uses, content id
    // and content count. The bytes have this meaning only for an item that stores a point.
    setField16(*item, kOffsetTeleportMap, le16(record + 7));
    setField16(*item, kOffsetTeleportMap + 2, x);
    setField16(*item, kOffsetTeleportMap + 4, y);
    refreshSlot(slot);
    game::ShowHintM("TELPORT_CARD_HINT", int32_t(x), int32_t(y));
    return game::kHandlerStopped;
}

// Ends an item's freeze and sets its expiry, in the inventory, the worn equipment or the bank, as
// the place byte says.
int32_t CDlgItem::onA2CRemoveFreezeReply(NetInfo*, const uint8_t* record, uint32_t length) {
    if (length != 8) return refuse("CDlgItem::onA2CRemoveFreezeReply", length);
    const uint8_t place = record[2];
    const uint8_t slot = record[3];
    const int32_t limit = int32_t(le32(record + 4));
    if (place == kPlaceInventory) {
        if (slot >= kMaxSlots || m_items[slot]._nID == 0u) return game::kHandlerMalformed;
        m_items[slot]._bFreeze = 0;
        m_items[slot].expire = limit;
        _bPromptDirty = _bPromptShowing;
        return game::kHandlerApplied;
    }
    if (place == kPlaceEquipment) {
        vexel::kernel::rvMPID own;
        // Without an own character the item counts as missing and the record is refused.
        Item* item = worldOwnCharacterId(own) ? CDlgEquip::equipItemOf(own, slot) : nullptr;
        if (item == nullptr || item->_nID == 0u) return game::kHandlerMalformed;
        item->_bFreeze = 0;
        item->expire = limit;
        return game::kHandlerApplied;
    }
    if (place == kPlaceBank) {
        // A bank that was never made holds nothing to start.
        if (CDlgBank::IsCreated()) CDlgBank::GetInstance()->setItemExpiry(slot, limit);
        return game::kHandlerApplied;
    }
    // An unknown place is refused here, whereas OnA2CItemEndure accepts one without acting.
    return game::kHandlerMalformed;
}

int32_t CDlgItem::onA2CHomeUnlockItem(NetInfo*, const uint8_t* record, uint32_t length) {
    if (length != 4) return refuse("CDlgItem::onA2CHomeUnlockItem", length);
    const uint8_t slot = record[2];
    // Slots up to kMaxSlots are accepted, whatever the current capacity is.
    if (slot >= kMaxSlots) return game::kHandlerMalformed;
    serverUnlockSlot(slot);
    return game::kHandlerStopped;
}

int32_t CDlgItem::onA2CSetHomeTime(NetInfo*, const uint8_t* record, uint32_t length) {
    if (length != 7) return refuse("CDlgItem::onA2CSetHomeTime", length);
    const uint8_t slot = record[2];
    if (slot >= kMaxSlots) return game::kHandlerMalformed;
    // The stamp lies at offset 18, which is no multiple of four; setField32 writes it byte by byte
    // and so needs no alignment.
    setField32(m_items[slot], kOffsetKeyStamp, le32(record + 3));
    return game::kHandlerStopped;
}
