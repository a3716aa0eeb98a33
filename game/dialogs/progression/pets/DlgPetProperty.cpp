// Single values of the player's pets as the server changes them, the faith
// with its warnings, and the answers to the pet operations of the composite
// box (extract, compound, domesticate, skill card, skill places, forgetting
// a skill).
#include <algorithm>
#include <cstring>

#include "game/app/Hints.h"
#include "game/net/ClientNetIO.h"
#include "game/app/GameTables.h"
#include "game/app/MyView.h"
#include "game/characters/ClientCharUser.h"
#include "game/data/ItemDB.h"
#include "game/data/MobLevelRes.h"
#include "game/data/StringRes.h"
#include "game/hud/DlgPortraitUser.h"
#include "game/hud/DlgSpeedBar.h"
#include "game/world/Game.h"
#include "game/world/RecordFields.h"
#include "game/battle/DlgBattleResult.h"
#include "game/dialogs/items/DlgCompositeBox.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/dialogs/progression/pets/DlgPet.h"
#include "kernel/runtime/Log.h"

using vexel::kernel::logError;

namespace {

// Applies pet changes sent by the server to the records in pets_ and then updates whatever widgets
// show them. Handlers check the message length before they read at fixed offsets. Faith messages
// go through setPetFaith, and property messages, single or batched, end in setProperty, which
// picks a field by its code. Answers to pet operations go through resultActor, which plays an
// effect on the acting player and reports whether that is the local user; only then do the pet,
// the item or the composite box change. Derived figures such as the HP maximum come from script
// tables, so calPetExtData has to follow a change of level.
constexpr uint16_t kRequestShow = 201;
// Faith is kept in tenths, so 800 is reported to the player as 80. The three limits must stay in
// falling order, because setPetFaith tests them from the highest down.
constexpr int32_t kFaithOrder = 800;
constexpr int32_t kFaithShow = 700;
constexpr int32_t kFaithLow = 600;
// Offsets into a received pet property message.
constexpr uint32_t kPropertyBytes = 16;
// Pet index at 2, reselect flag at 3, entry count at 4, then two 32-bit extras at 5 and 9, which
// makes 13 bytes before the first entry.
constexpr uint32_t kPropertysHead = 13;
// One byte of property code followed by a 32-bit value.
constexpr uint32_t kPropertyEntry = 5;
constexpr uint32_t kResultHead = 10;  // id and the acting player
// The two item parameters an extraction writes (within the 57-byte item).
constexpr size_t kExtractParam16 = 15;
// Follows directly on the 16-bit parameter, which fills bytes 15 and 16.
constexpr size_t kExtractParam8 = 17;

CGame* worldGame() { return theView().peekGame(); }
// Null while there is no game or the game has no user yet, so callers test the result.
CClientCharUser* localUser() {
    CGame* game = worldGame();
    return game != nullptr ? game->GetUser() : nullptr;
}

// While this is true, level and experience gains are handed to the battle result dialog.
bool fightState() { return CGame::battleGainsPending(); }

// The maximum is set ahead of the position so that the position is applied to the new range. A
// missing bar is skipped, so callers need not check that the widget exists.
void setBar(vexel::engine::GUI_progressbar* bar, int32_t value, int32_t maximum) {
    if (bar == nullptr) return;
    bar->setMax(maximum);
    bar->setPos(value);
    bar->setCaption("%d/%d", value, maximum);
}

// Takes a null owner because FindPlayer may not find the player. The quality is set first, since
// the head text is rebuilt afterwards.
void setShownPetFaith(CClientCharBase* owner, int32_t faith) {
    if (owner == nullptr) return;
    if (CClientCharPet* pet = owner->GetPetShow()) {
        pet->setQuality(faith);
        pet->updateHeadText();
    }
}

CDlgPortraitUser* portrait() { return CDlgPortraitUser::GetInstance(); }

// Does nothing while the box is not shown, so a late answer does not put a pet into a closed box.
void compositeResultPet(int32_t index) {
    if (CDlgCompositeBox::IsShow()) CDlgCompositeBox::GetInstance()->showResultPet(index);
}

}  // namespace

// ---- faith -----------------------------------------------------------------------------

int32_t CDlgPet::OnA2CUpdatePetFaith(const uint8_t* message, uint32_t length) {
    // Five bytes cover the id, the pet index at 2 and the 16-bit faith at 3 and 4.
    if (game::records::refusedShort("CDlgPet::OnA2CUpdatePetFaith", length, 5)) return -1;
    if (localUser() == nullptr) {
        logError("[CDlgPet::OnA2CUpdatePetFaith]: g_View.GetGame()->GetUser() is NULL!");
        return -1;
    }
    uint16_t faith = 0;
    // Copied bytewise because the value sits at an odd offset.
    std::memcpy(&faith, message + 3, 2);
    setPetFaith(message[2], faith);
    return 1;
}

// Stores the faith, then updates the pet in the world if it is the shown one, and the captions and
// warnings if it is the selected one. The faith case of setProperty stores the value too, but
// gives no warnings.
void CDlgPet::setPetFaith(int32_t index, int32_t faith) {
    if (!checkIndex(index) || pets_[size_t(index)].empty()) {
        logError("[CDlgPet::setPetFaith]: !checkPetIndex(nIndexInternal) || _Pet[nIndexInternal].empty()\r\n");
        return;
    }
    tarrow::PetData& pet = pets_[size_t(index)].petData;
    // Read before the overwrite, since the warnings below depend on the old and the new value
    // together.
    const int32_t old = pet._wFaith.get();
    pet._wFaith = uint16_t(faith);
    if (index == show_) {
        CClientCharUser* user = localUser();
        CClientCharPet* shown = user != nullptr ? user->GetPetShow() : nullptr;
        if (shown == nullptr) {
            // The new faith is already stored here; leaving now skips the captions, warnings and
            // list refresh.
            logError("[CDlgPet::setPetFaith]: GetPetShow() is NULL!");
            return;
        }
        shown->setQuality(faith);
        shown->updateHeadText();
    }
    if (index == select_) {
        if (faith_) faith_->setCaption("%s", formatFaith(faith));
        updatePortraitFaith();
        // A warning is given when a limit is crossed downwards, not while the faith stays below
        // it: 805 to 795 shows the hint with 80, while 795 to 790 shows nothing. At most one
        // branch runs per change.
        if (old >= kFaithOrder && faith < kFaithOrder) {
            game::ShowHintM("NOT_ENOUGH_FAITH_TO_ORDER", kFaithOrder / 10);
        } else if (old >= kFaithShow && faith < kFaithShow) {
            if (index == show_) {
                // kNoPet in place of an index asks the server for no shown pet. show_ itself is
                // not changed here.
                sendIndexRequest(kRequestShow, kNoPet);
                refreshButtons();
            }
            game::ShowHintM("NOT_ENOUGH_FAITH_TO_SHOW", kFaithShow / 10);
        } else if (old >= kFaithLow && faith < kFaithLow) {
            game::ShowHintM("PET_FAITH_LESSTHAN", kFaithLow / 10);
        }
    }
    refreshList(listTop_);
}

// ---- single values -----------------------------------------------------------------------

int32_t CDlgPet::setProperty(uint32_t extra0, uint32_t extra1, int32_t index, int32_t code, int32_t value) {
    // An unknown or empty slot is refused before any field is touched. The two extras depend on
    // the code: for experience the first is the amount passed to the battle result, for faith both
    // together are the owner's id.
    if (!occupied(index)) {
        logError("[CDlgPet::setProperty]: pet index %d is not in the list\r\n", index);
        return 0;
    }
    tarrow::PetData& pet = pets_[size_t(index)].petData;
    // Negative when the pet has no row at present, so row widgets are touched only after a check.
    const int32_t row = getListRowByIndex(index);
    switch (code) {
        case kProPoint: {
            // The first five points of a rise count as ordinary and only the rest is announced:
            // from 10 to 18 gives 18 - 10 - 5 = 3, while from 10 to 15 gives 0 and no hint. The
            // 64-bit type keeps the subtraction from overflowing.
            const int64_t extra = int64_t(value) - pet._wAddPoint.get() - 5;
            // A negative value or one above 65535 gets no hint, because it does not fit the 16-bit
            // field.
            if ((uint32_t(value) >> 16) == 0 && extra > 0) game::ShowHintM("PET_GET_EXTRA_POINT", int32_t(extra));
            pet._wAddPoint = uint16_t(value);
            break;
        }
        // The four attributes are only stored; no script calculation or widget refresh runs here.
        // A batched message can ask for a reselect once all its values are in.
        case kProStr: pet._wStr = uint16_t(value); break;
        case kProVit: pet._wVit = uint16_t(value); break;
        case kProAgi: pet._wAgi = uint16_t(value); break;
        case kProInt: pet._wInt = uint16_t(value); break;
        case kProLevel: {
            // Compared with the old level before that is overwritten. Going from 12 to 14 gives
            // the battle result 2 levels, or outside it a hint with the new level 14.
            if (value > pet._cLevel) {
                if (fightState()) {
                    DlgBattleResult::getInstance()->setPetLevelsGained(value - pet._cLevel);
                } else {
                    game::ShowHintM("PET_LEVEL_UP", value);
                }
            }
            // The field is one byte, so 300 is held at 255 instead of wrapping to 44.
            pet._cLevel = uint8_t(std::clamp(value, 0, 255));
            // Must follow the store, because the script works from the record, and must precede
            // the portrait update, so that it can show the recalculated figures.
            calPetExtData(index);
            if (index == battle_) updatePortraitPetInfo();
            if (row >= 0 && rowLevels_[size_t(row)]) rowLevels_[size_t(row)]->setCaption("%d", int32_t(pet._cLevel));
            break;
        }
        case kProExp: {
            if (fightState()) {
                DlgBattleResult::getInstance()->setPetExp(int32_t(extra0));
            }
            // The limit belongs to the level stored now. In a batch the level entry therefore has
            // to come before the experience entry, or the experience is capped by the old level's
            // limit.
            const int32_t maximum = g_ExpTable.getExpInfo(pet._cLevel).exp;
            int32_t stored = value;
            if (stored > maximum) {
                logError("[CDlgPet::setProperty]Exp is bigger than max exp\r\n");
                stored = maximum;
            }
            pet._nExp = stored;
            if (index == select_) setBar(bars_[2].get(), stored, maximum);
            if (index == battle_ && CDlgPortraitUser::IsCreated()) portrait()->SetPetExp(stored, maximum);
            break;
        }
        case kProHp: {
            // A pet's HP is never stored below 1, so a value of 0 becomes 1. MP has no such floor.
            const int32_t hp = std::max(value, 1);
            pet._nHP = hp;
            // The pet window takes its maximum from the GUI table, while the portrait below takes
            // it from the plain one; the two tables are set separately.
            if (index == select_) setBar(bars_[0].get(), hp, getPetDataExtValue4GUI("_nHPMax", index));
            // During a running battle the portrait is left alone here.
            if (index == battle_ && !battleRunning_) portrait()->SetPetHP(hp, getDataExtValue("_nHPMax", index));
            break;
        }
        case kProMp: {
            pet._nMP = value;
            if (index == select_) setBar(bars_[1].get(), value, getPetDataExtValue4GUI("_nMPMax", index));
            if (index == battle_ && !battleRunning_) portrait()->SetPetMP(value, getDataExtValue("_nMPMax", index));
            // Runs for any pet's MP change, not just that of the selected or battle pet.
            CDlgSpeedBar::RefreshAll();
            if (occupied(select_)) refreshSkill();
            break;
        }
        // Maximums are handled for the battle pet only. They are not written to the record but
        // handed to the script side, and the portrait is redrawn with the stored current value
        // against the new maximum.
        case kProHpMax:
            if (index != battle_) break;
            SetExtDataValue("_nHPMax", index, value);
            portrait()->SetPetHP(pet._nHP.get(), value);
            break;
        case kProMpMax:
            if (index != battle_) break;
            SetExtDataValue("_nMPMax", index, value);
            portrait()->SetPetMP(pet._nMP.get(), value);
            break;
        case kProFaith: {
            // The faith may belong to another player's pet. For the local user the record, row and
            // head text change; for anyone else only the pet they show is updated.
            const vexel::kernel::rvMPID owner(extra0, extra1);
            CClientCharUser* user = localUser();
            if (user != nullptr && user->MPID() == owner) {
                pet._wFaith = uint16_t(value);
                // Tenths again: 785 is written as 78.5.
                if (row >= 0 && rowFaiths_[size_t(row)])
                    rowFaiths_[size_t(row)]->setCaption("%3.1f", int32_t(uint16_t(value)) / 10.0);
                if (index == show_) setShownPetFaith(user, uint16_t(value));
            } else if (CGame* game = worldGame()) {
                setShownPetFaith(game->FindPlayer(owner), uint16_t(value));
            }
            refreshList(listTop_);
            break;
        }
        default: break;
    }
    return 0;
}

int32_t CDlgPet::OnA2CPetProperty(const uint8_t* message, uint32_t length) {
    // Index at 2, code at 3, value at 4 and the extras at 8 and 12 make up the 16 bytes.
    if (game::records::refusedShort("CDlgPet::OnA2CPetProperty", length, kPropertyBytes)) return -1;
    const int32_t index = message[2];
    if (index >= kSlots) {
        // Only an index equal to kSlots is logged; larger ones are dropped silently.
        if (index == kSlots) logError("[CDlgPet::OnA2CPetProperty]: !checkPetIndex(pMsg->cPetIndex)\r\n");
        return 0;
    }
    // Read as signed, so a byte of 255 becomes -1.
    const int32_t code = int8_t(message[3]);
    setProperty(vexel::netio::getLE32(message + 8), vexel::netio::getLE32(message + 12), index, code,
                game::records::readInt(message + 4));
    return 0;
}

int32_t CDlgPet::OnA2CPetPropertys(const uint8_t* message, uint32_t length) {
    // This check also guarantees that the subtraction of the head from the length below cannot
    // wrap.
    if (game::records::refusedShort("CDlgPet::OnA2CPetPropertys", length, kPropertysHead)) return -1;
    const int32_t index = message[2];
    if (index >= kSlots) {
        if (index == kSlots) logError("[CDlgPet::OnA2CPetPropertys]: !checkPetIndex(pMsg->cPetIndex)\r\n");
        return 0;
    }
    const uint32_t count = message[4];
    // Checked before any entry is applied, so a message that is too short changes nothing. Three
    // entries need 15 bytes after the head, hence a length of at least 28.
    if (uint64_t(count) * kPropertyEntry > length - kPropertysHead) {
        logError("[CDlgPet::OnA2CPetPropertys]: %u values need %u bytes, the message holds %u\r\n", count,
                 count * kPropertyEntry, length - kPropertysHead);
        return -1;
    }
    // Sent once and passed along with each entry of the batch.
    const uint32_t extra0 = vexel::netio::getLE32(message + 5);
    const uint32_t extra1 = vexel::netio::getLE32(message + 9);
    // Entries take effect in message order, and later ones may depend on earlier ones, as
    // experience does on level.
    for (uint32_t k = 0; k < count; ++k) {
        const uint8_t* entry = message + kPropertysHead + k * kPropertyEntry;
        setProperty(extra0, extra1, index, int8_t(entry[0]), game::records::readInt(entry + 1));
    }
    // Reselects the pet that is already selected, which need not be the one in the message. It
    // runs once, after the last value.
    if (message[3] != 0) selectPet(select_, true, false);
    return 0;
}

// ---- the pet operations' answers ----------------------------------------------------------

CClientCharBase* CDlgPet::resultActor(const char* where, const uint8_t* message, uint32_t length, uint32_t needed,
                                      bool success, bool& own) {
    // Shared start of the operation answers. Null means a short message or a player who is not
    // found; otherwise the effect plays on that player, whoever it is. Callers must also test own
    // before changing anything, since other players' results arrive here as well.
    own = false;
    if (game::records::refusedShort(where, length, needed)) return nullptr;
    CGame* game = worldGame();
    CClientCharBase* player = game != nullptr ? game->FindPlayer(game::records::readMpid(message + 2)) : nullptr;
    if (player == nullptr) return nullptr;
    player->playMagicEffect(success ? kEffectSuccess : kEffectFailure, 0, false);
    // The game cannot be null here, because a player was found through it.
    own = player == game->GetUser();
    return player;
}

int32_t CDlgPet::resultFailed(const char* where, const uint8_t* message, uint32_t length, const char* hint) {
    bool own = false;
    // Tested here as well because resultActor returns null for both a short message and an unknown
    // player, and only the first is to give -1.
    if (game::records::refusedShort(where, length, kResultHead)) return -1;
    if (resultActor(where, message, length, kResultHead, false, own) == nullptr) return 0;
    if (!own) return 0;
    if (CDlgCompositeBox::IsShow()) CDlgCompositeBox::GetInstance()->showResultFailed();
    game::ShowHint(hint);
    return 0;
}

// Turns the item in the given slot into the extraction's product. The message holds the slot at
// 10, a 16-bit parameter at 11 and an 8-bit one at 13.
int32_t CDlgPet::OnA2CPetExtract(const uint8_t* message, uint32_t length) {
    bool own = false;
    if (game::records::refusedShort("CDlgPet::OnA2CPetExtract", length, 14)) return -1;
    if (resultActor("CDlgPet::OnA2CPetExtract", message, length, 14, true, own) == nullptr || !own) return 0;
    const int32_t slot = message[10];
    CDlgItem* items = CDlgItem::GetInstance();
    tarrow::Item* item = items->getItem(slot);
    // An id of 0 marks an empty slot.
    if (item == nullptr || item->_nID.get() == 0) return -1;
    const tarrow::ItemInfoClient* info = g_ItemDB != nullptr ? g_ItemDB->getItemInfo(item->_nID.get()) : nullptr;
    if (info == nullptr) {
        logError("[CDlgPet::OnA2CPetExtract]: item %u of slot %d has no record\r\n", item->_nID.get(), slot);
        return -1;
    }
    // The product's id comes from the record of the item being replaced, so that record has to be
    // looked up before the id is overwritten.
    item->_nID = uint32_t(info->valueX[0].get());
    auto* bytes = reinterpret_cast<uint8_t*>(item);
    // Written by byte offset into the item, so the two offset constants must be kept in step with
    // its layout.
    std::memcpy(bytes + kExtractParam16, message + 11, 2);
    bytes[kExtractParam8] = message[13];
    // Comes after the id and both parameters are in place, so that the cell is not drawn from a
    // half-changed item.
    items->refreshSlot(slot);
    game::ShowHint("SUCCESS_PET_EXTRACT");
    if (CDlgCompositeBox::IsCreated()) CDlgCompositeBox::GetInstance()->showResultItem(slot);
    return 0;
}

// Changes no pet data itself: it gives the hint and passes the index on to the box.
int32_t CDlgPet::OnA2CPetCompound(const uint8_t* message, uint32_t length) {
    bool own = false;
    if (game::records::refusedShort("CDlgPet::OnA2CPetCompound", length, 11)) return -1;
    if (resultActor("CDlgPet::OnA2CPetCompound", message, length, 11, true, own) == nullptr || !own) return 0;
    game::ShowHint("SUCCESS_PET_COMPOUND");
    if (!checkIndex(message[10])) {
        logError("[CDlgPet::OnA2CPetCompound]: pet index %d is outside the list\r\n", int32_t(message[10]));
        return 0;
    }
    compositeResultPet(message[10]);
    return 0;
}

// Puts the pet back to level 1 with no rebirths, experience or free points, and takes its
// attributes from the message. The length is 10 for the head, 1 for the index and 4 times 2 for
// the attributes, 19 in all.
int32_t CDlgPet::OnA2CPetDomesticate(const uint8_t* message, uint32_t length) {
    bool own = false;
    if (game::records::refusedShort("CDlgPet::OnA2CPetDomesticate", length, 19)) return -1;
    if (resultActor("CDlgPet::OnA2CPetDomesticate", message, length, 19, true, own) == nullptr || !own) return 0;
    const int32_t index = message[10];
    if (!occupied(index)) {
        logError("[CDlgPet::OnA2CPetDomesticate]: pet index %d is not in the list\r\n", index);
        return 0;
    }
    compositeResultPet(index);
    game::ShowHint("SUCCESS_PET_DOMESTICATE");
    tarrow::PetData& pet = pets_[size_t(index)].petData;
    // Sent in the order Str, Vit, Agi, Int.
    uint16_t attrs[4];
    std::memcpy(attrs, message + 11, sizeof attrs);
    pet._cLevel = 1;
    pet._nRebirth = 0;
    pet._nExp = 0;
    pet._wStr = attrs[0];
    pet._wVit = attrs[1];
    pet._wAgi = attrs[2];
    pet._wInt = attrs[3];
    pet._bFromLv1 = 1;
    pet._wAddPoint = 0;
    // Recalculated only once all fields are reset, then the pet is selected so that the window
    // works from the new figures.
    calPetExtData(index);
    selectPet(index, true, true);
    return 0;
}

int32_t CDlgPet::OnA2CPetSkillCard(const uint8_t* message, uint32_t length) {
    bool own = false;
    if (game::records::refusedShort("CDlgPet::OnA2CPetSkillCard", length, 11)) return -1;
    if (resultActor("CDlgPet::OnA2CPetSkillCard", message, length, 11, true, own) == nullptr || !own) return 0;
    if (!checkIndex(message[10])) {
        logError("[CDlgPet::OnA2CPetSkillCard]: pet index %d is outside the list\r\n", int32_t(message[10]));
        return 0;
    }
    // Reset comes before the result is shown, so that the pet goes into a cleared box.
    if (CDlgCompositeBox::IsCreated()) CDlgCompositeBox::GetInstance()->resetBox();
    compositeResultPet(message[10]);
    return 0;
}

int32_t CDlgPet::OnA2CPetSkillMaxNum(const uint8_t* message, uint32_t length) {
    bool own = false;
    if (game::records::refusedShort("CDlgPet::OnA2CPetSkillMaxNum", length, 12)) return -1;
    if (resultActor("CDlgPet::OnA2CPetSkillMaxNum", message, length, 12, true, own) == nullptr || !own) return 0;
    const int32_t index = message[10];
    const int32_t places = message[11];
    // The skill arrays hold kSkillPlaces entries, so a larger count must not reach the record.
    if (!occupied(index) || places > kSkillPlaces) {
        logError("[CDlgPet::OnA2CPetSkillMaxNum]: pet %d or %d skill places outside the record\r\n", index, places);
        return 0;
    }
    pets_[size_t(index)].petData._cSkillMax = uint8_t(places);
    compositeResultPet(index);
    game::ShowHint("SUCCESS_PET_SKILL_MAXNUM");
    selectPet(index, true, true);
    return 0;
}

// Removes one skill and closes the gap, so that the remaining skills stay packed from the front.
int32_t CDlgPet::OnA2CPetSkillForget(const uint8_t* message, uint32_t length) {
    bool own = false;
    if (game::records::refusedShort("CDlgPet::OnA2CPetSkillForget", length, 12)) return -1;
    if (resultActor("CDlgPet::OnA2CPetSkillForget", message, length, 12, true, own) == nullptr || !own) return 0;
    const int32_t index = message[10];
    const int32_t place = message[11];
    if (place >= kSkillPlaces) return -1;
    if (!occupied(index)) {
        logError("[CDlgPet::OnA2CPetSkillForget]: pet index %d is not in the list\r\n", index);
        return 0;
    }
    game::ShowHint("SUCCESS_PET_SKILL_FORGET");
    tarrow::PetData& pet = pets_[size_t(index)].petData;
    // With ids 5, 7, 9, 0 and place 1, 9 moves to place 1 and the 0 to place 2, giving 5, 9, 0, 0.
    // Levels move along with their ids.
    for (int32_t p = place; p + 1 < kSkillPlaces; ++p) {
        pet.skillIds[p] = pet.skillIds[p + 1].get();
        pet.skillLevels[p] = pet.skillLevels[p + 1];
        // The first 0 copied down ends the list, as the packed order leaves only empty places
        // after it.
        if (pet.skillIds[p].get() == 0) break;
    }
    // The loop never clears the last place. Without this a full list would keep its last skill
    // twice, and forgetting the last place itself, where the loop does not run, would have no
    // effect.
    pet.skillIds[kSkillPlaces - 1] = uint16_t(0);
    pet.skillLevels[kSkillPlaces - 1] = 0;
    selectPet(index, true, true);
    return 0;
}

// The failure answers differ only in the log label and the hint; resultFailed does the rest and
// changes no pet or item.
int32_t CDlgPet::OnA2CPetExtractFailed(const uint8_t* message, uint32_t length) {
    return resultFailed("CDlgPet::OnA2CPetExtractFailed", message, length, "FAILED_PET_EXTRACT");
}
int32_t CDlgPet::OnA2CPetCompoundFailed(const uint8_t* message, uint32_t length) {
    return resultFailed("CDlgPet::OnA2CPetCompoundFailed", message, length, "FAILED_PET_COMPOUND");
}
int32_t CDlgPet::OnA2CPetDomesticateFailed(const uint8_t* message, uint32_t length) {
    return resultFailed("CDlgPet::OnA2CPetDomesticateFailed", message, length, "FAILED_PET_DOMESTICATE");
}
int32_t CDlgPet::OnA2CPetSkillCardFailed(const uint8_t* message, uint32_t length) {
    return resultFailed("CDlgPet::OnA2CPetSkillCardFailed", message, length, "FAILED_PET_SKILL");
}
int32_t CDlgPet::OnA2CPetSkillMaxNumFailed(const uint8_t* message, uint32_t length) {
    return resultFailed("CDlgPet::OnA2CPetSkillMaxNumFailed", message, length, "FAILED_PET_SKILL_MAXNUM");
}
int32_t CDlgPet::OnA2CPetSkillForgetFailed(const uint8_t* message, uint32_t length) {
    return resultFailed("CDlgPet::OnA2CPetSkillForgetFailed", message, length, "FAILED_PET_SKILL_FORGET");
}
