#pragma once
// CDlgEquip: page 0 of the character panel and the own player's equipment.
// It keeps 24 item records in two sets of 12 parts (slot = part + 12 *
// set), of which the set named by byte 164 of the own player's property
// record is worn and shown; it sends the requests that put items on, take
// them off and switch the worn set, applies the server's answers to its
// records, to the inventory and to the own character's model, and once a
// second checks the equipped items for expiry. It also keeps the own
// player's property record, which most of the game reads through
// getPlayerData.
//
// Parts: 0 helm, 1 mask, 2 body, 3 hand, 4 leg, 5 back, 6 foot, 7 weapon,
// 8 off-hand, 9 necklace, 10 ring, 11 ride. Main thread only.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/gui/controls/CellGrid.h"
#include "engine/gui/controls/Controls.h"
#include "game/data/Item.h"
#include "game/data/PlayerData.h"
#include "game/data/records/UnitExtData.h"
#include "game/data/records/ValueCommand.h"
#include "kernel/util/MPID.h"
#include "game/dialogs/items/DlgRoleBase.h"

namespace vexel::netio {
struct NetInfo;
}
class CClientCharBase;
class TitleBuff;
struct ActionBarInfo;

class CDlgEquip : public CDlgRoleBase {
    DLG_SINGLETON(CDlgEquip)

public:
    static constexpr int32_t kParts = 12;
    static constexpr int32_t kSlots = 24;
    static constexpr uint8_t kNoPart = 255;
    static constexpr size_t kPlayerDataExtBytes = 79;
    // Requests.
    static constexpr uint16_t kMsgSwitchSet = 326;
    static constexpr uint16_t kMsgEquip = 327;
    static constexpr uint16_t kMsgUnequip = 328;
    static constexpr uint16_t kMsgDisplayMode = 581;
    static constexpr uint16_t kMsgSwitchFlags = 582;
    static constexpr uint16_t kMsgAddPoints = 373;
    // Property ids of the property messages that name the four attributes
    // in the point request, by attribute 0..3.
    static const uint8_t kPointProperties[4];
    // The cells' layout names by part, and the item type bit of each part.
    static const char* const kCellNames[kParts];
    static const uint32_t kPartTypeBits[kParts];

    CDlgEquip();
    ~CDlgEquip() override;

    bool Create(bool show, bool modal) override;
    void onInitDlg() override;
    void Show(bool show, bool playSound = true) override;
    int32_t ProcessMsg(const vexel::engine::GuiQueuedEvent& event) override;
    bool createPromptInfo(vexel::engine::Widget* widget, vexel::engine::GUIPrompt& prompt) override;

    // --- records -----------------------------------------------------------------
    tarrow::PlayerData* getPlayerData() { return &playerData_; }
    tarrow::UnitExtData* getPlayerDataExt() { return &playerDataExt_; }
    tarrow::PlayerData* getPreviewData() { return &previewData_; }
    // The whole 319-byte record (the world-login reply); a shown-set byte
    // other than 0 or 1 is taken as set 0.
    void storePlayerData(const uint8_t* record);
    // Slot 0..23 (an empty slot's record has id 0); null above.
    tarrow::Item* getEquipItem(int32_t slot);
    // The first record of the shown set with that id (not 0), or null.
    tarrow::Item* findEquipItem(uint32_t itemId);
    uint8_t getShownSet() const { return playerData_.equipSet <= 1 ? playerData_.equipSet : 0; }
    int32_t slotOfPart(int32_t part) const { return part + kParts * getShownSet(); }
    void setItemExpiry(int32_t slot, int32_t expiry);
    bool hasMount();
    uint8_t cellIndexOf(const vexel::engine::Widget* widget) const;
    // A drop from the page onto the speed bar: the part whose cell the
    // dragged widget is or lies in (-1 none or no page), and the entry that
    // takes off what the shown set wears on a part (kind 4); false when
    // nothing is worn there.
    static int32_t speedBarCell(const vexel::engine::Widget* widget);
    static bool speedBarEntry(int32_t part, ActionBarInfo& entry);
    void highlightCell(int32_t part, bool on);
    void toggleMount(bool ride);
    bool isEquipEnabled() const { return equipEnabled_; }
    vexel::engine::GUI_cell* getCell(int32_t part) const;
    vexel::engine::GUI_checkbox* getSetBox(int32_t set) const;
    void onIdle() {}

    // --- requests ----------------------------------------------------------------
    void requestSwitchSet(uint8_t set);
    // The set hot key: the other set, only while unlocked.
    void toggleSetKey();
    // The checked way to put an inventory item on a part.
    void sendEquipMsg(int32_t inventorySlot, int32_t part);
    void requestEquip(int32_t inventorySlot, int32_t part);
    void repairEquip(int32_t mode, int32_t part);
    void setDisplayMode(uint8_t mode);

    // --- the shown set and its cells ----------------------------------------------
    void switchSet(uint8_t set, bool refreshModel);
    void refreshCell(int32_t slot, bool refreshModel, bool refreshGlow);
    // Once a second (at once when forced): frozen items unfrozen, expired
    // ones emptied. nowMs 0: the system tick.
    void updateFrame(bool force, uint32_t nowMs = 0);
    void lockEquip();
    void unlockEquip();
    // Leaving the world: every record emptied, the page unlocked.
    void reset();

    // --- answers of the server ------------------------------------------------------
    // An inventory item put on slot (message 330), a slot taken off into
    // an inventory slot (331; 255: none). Slots out of range are refused.
    bool onItemEquipped(int32_t slot, int32_t inventorySlot);
    bool OnA2CUnequip(int32_t slot, int32_t inventorySlot);
    using NetInfo = vexel::netio::NetInfo;
    int32_t onA2CEquipShow(NetInfo* connection, const uint8_t* record, uint32_t length);
    int32_t onA2CEquipList(NetInfo* connection, const uint8_t* record, uint32_t length);
    int32_t onA2CEquipFix(NetInfo* connection, const uint8_t* record, uint32_t length);
    int32_t onA2CEnchantOK(NetInfo* connection, const uint8_t* record, uint32_t length);
    int32_t onA2CPrivityChange(NetInfo* connection, const uint8_t* record, uint32_t length);
    int32_t onA2CEquipAbandon(NetInfo* connection, const uint8_t* record, uint32_t length);

    // --- the property record and its messages ------------------------------------------
    // One property of the own player (object id 0) or of the player of an
    // id; ids outside the table are logged and change nothing.
    void setProperty(int8_t id, int32_t value, const vexel::kernel::rvMPID& objectId);
    // String properties 55 and 56 (at most 20 bytes).
    void setStringProperty(uint8_t id, const char* text, const vexel::kernel::rvMPID& objectId);
    // The own player's integer and string property records (369, 370)
    // whole; the entries that fit the record are applied, the first one
    // that does not is logged and ends the walk (false).
    bool setProperties(const uint8_t* message, uint32_t length);
    bool setStringProperties(const uint8_t* message, uint32_t length);
    int32_t onA2CPlayerProperty(NetInfo* connection, const uint8_t* record, uint32_t length);
    int32_t onA2CPlayerPropertys(NetInfo* connection, const uint8_t* record, uint32_t length);
    int32_t onA2CUpdateDataExt(NetInfo* connection, const uint8_t* record, uint32_t length);
    // The record to the own character's script data, the portrait's HP and
    // MP, then the point display (cancelling the pending points when asked).
    void refreshAll(bool cancelPoints);
    // Every display of the record applied again.
    void refreshInfo();
    // A buff bonus 26..35 into both policies, then refreshAll(true).
    void setBuffBonus(uint8_t id, int32_t value);
    void setSwitchFlags(uint32_t word1, uint32_t word2);
    void sendSwitchFlags();
    // One display switch bit of word 1 flipped and the words sent.
    void toggleDisplaySwitch(uint32_t bit);
    void updatePetLimits(uint32_t word1, uint32_t word2);
    // The display form of a database id (job text and the student number).
    static void formatPlayerId(int32_t id, std::string& out);
    // The hold word is 0 and the millisecond clock has reached the end.
    bool isTimeLockOver() const;
    void setNameText(const char* text);
    int32_t getLevelsGainedInBattle() const { return levelsGainedInBattle_; }
    const tarrow::PlayerDataPolicy* getPolicy(bool preview) const { return preview ? previewPolicy_.get() : policy_.get(); }
    // The database level the scripts keep here (16 bits).
    uint16_t getDbLevel() const { return dbLevel_; }
    void setDbLevel(int32_t level) { dbLevel_ = uint16_t(level); }

    // --- attribute points ---------------------------------------------------------------
    void refreshPoints(bool cancel);
    void addPoint(int32_t attribute);
    void removePoint(int32_t attribute);
    void confirmPoints();
    void refreshPointButtons();
    void updateDataGUI();
    // Index 0..15 of a widget among the page's sixteen attribute texts, or
    // 255.
    uint8_t attributeTextIndexOf(const vexel::engine::Widget* widget) const;
    int32_t getPendingPoints(int32_t attribute) const {
        return attribute >= 0 && attribute < 4 ? pendingPoints_[size_t(attribute)] : 0;
    }
    void luaSetStaAddBtnEnable(bool enable);
    void luaCancelAddPoint();
    int32_t luaGetAddPoint(int32_t value);
    void luaSend2SA();
    void luaCheckPoint();
    void luaReturn2LuaCheck();

    // --- titles --------------------------------------------------------------------------
    static constexpr uint8_t kNoTitle = 255;
    static constexpr int32_t kTitleCount = 64;
    static constexpr uint16_t kMsgSelectTitle = 378;
    uint8_t getTitle() const { return playerData_.cTitle; }
    bool ownsTitle(uint8_t title) const;
    // Owning the title, inverted by negate; ids above 63 are logged (false).
    bool checkTitle(int32_t title, bool negate) const;
    // A title with a record whose two use conditions both hold.
    bool canUseTitle(uint8_t title) const;
    void refreshTitleList();
    void openTitleList();
    // A line of the title list chosen: 378 for another usable line.
    void selectTitle(int32_t line);
    const std::vector<uint8_t>& titleIds() const { return titleIds_; }
    TitleBuff* getTitleBuff() const { return titleBuff_.get(); }
    // 379 (a player's title), 380 (a title lost), 419 (a title gained).
    int32_t onA2CTitleSelect(NetInfo* connection, const uint8_t* record, uint32_t length);
    int32_t delTitle(NetInfo* connection, const uint8_t* record, uint32_t length);
    int32_t addTitle(NetInfo* connection, const uint8_t* record, uint32_t length);

    // --- fatigue reminders ----------------------------------------------------------------
    // Every frame with false; a new start (property 62, refreshInfo) with
    // true. The state is the process's, shared by every call.
    void checkFatigue(bool reset);
    bool renewGuiFatigue();
    static void resetFatigueState();

    // --- the comparison prompt --------------------------------------------------------------
    // The prompt dialog's second prompt for an item the user could wear:
    // what the user wears in its part of the shown set.
    void showCompare(uint32_t itemId);

    // --- what the rest of the game asks of the own player ---------------------------------
    // These need no page made for them: the world's entry makes it with
    // the player record, and before that there is nothing to answer.
    // The property record, null before the page exists.
    static tarrow::PlayerData* ownPlayerData();
    // Slot 0..23 of the own equipment, null before the page exists.
    static tarrow::Item* wornItem(int32_t slot);
    // An item of that id is worn in the shown set.
    static bool wears(uint32_t itemId);
    // A slot 0..23 of the equipment of the own player or of a player the
    // world knows; null for an unknown player or slot.
    static tarrow::Item* equipItemOf(const vexel::kernel::rvMPID& id, uint8_t slot);
    // The switch words of a player record (low word first) applied.
    static void applySwitchWords(uint64_t switches);
    // The hat and mask display switches (word 1), 0 before the page exists.
    static uint32_t displayOptions();
    // The own character became busy (a battle, a trade...) or free again:
    // the equipment and the pet dialog take no drags while busy.
    static void setUserBusy(bool busy);

    // The world's own character, null outside the world.
    static CClientCharBase* ownCharacter();

private:
    // A point button's click; false for any other sender.
    bool clickPointButton(const vexel::engine::Widget* sender);
    void clearCellSelections();
    void markPromptOf(int32_t part);
    // The refreshes after an item moved between inventory and equipment.
    static void afterMove();

    // Property texts of the page by property id (null: none).
    vexel::engine::Widget* propertyText(int32_t id) const;
    vexel::engine::Widget* control(const char* name) const;
    void setControlText(const char* name, const char* text) const;
    void showHP(int32_t hp, int32_t max) const;
    void showMP(int32_t mp, int32_t max) const;
    void setLevelProperty(int32_t value, const vexel::kernel::rvMPID& objectId, bool own);
    void setExpProperty(int32_t value);
    int32_t pointText(int32_t attribute) const;
    void setPointText(int32_t attribute, int32_t value);
    int32_t freePointsText() const;
    void setFreePointsText(int32_t value);

    tarrow::PlayerData playerData_{};
    tarrow::UnitExtData playerDataExt_{};
    tarrow::PlayerData previewData_{};
    tarrow::UnitExtData previewDataExt_{};
    std::unique_ptr<tarrow::PlayerDataPolicy> policy_;
    std::unique_ptr<tarrow::PlayerDataPolicy> previewPolicy_;
    int32_t levelsGainedInBattle_ = 0;
    uint16_t dbLevel_ = 0;
    std::array<int32_t, 4> pendingPoints_{};
    bool equipEnabled_ = true;
    std::array<tarrow::Item, kSlots> items_{};
    int32_t memoHP_ = -1;
    int32_t memoMP_ = -1;
    std::array<vexel::utils::AutoRef<vexel::engine::GUI_cell>, kParts> cells_;
    std::array<vexel::utils::AutoRef<vexel::engine::GUI_checkbox>, 2> setBoxes_;
    vexel::utils::AutoRef<vexel::engine::GUI_button> titleButton_;
    vexel::utils::AutoRef<vexel::engine::Widget> titleLabel_;
    vexel::engine::IntervalTimer expiryTimer_;
    bool expiryTimerStarted_ = false;
    std::vector<uint8_t> titleIds_;
    std::unique_ptr<TitleBuff> titleBuff_;
};
