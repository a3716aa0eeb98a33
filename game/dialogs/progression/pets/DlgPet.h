#pragma once
// CDlgPet: the local player's pets and the pet page of the character panel
// ("pet.xml"). It keeps the 20 pet slots as the server sends them, the
// selected, battle and shown pets (127: none), the capacity (5 plus the
// VIP room), the lock and mail flags, and answers every other part of the
// client that reads or changes pets. The page lists the pets six to a
// page with a detail panel of the selected pet, its skills, an attribute
// point panel, rename and the battle, show and release controls, and
// routes pet drags between the list and the stall, mail and house pet box.
//
// Each slot carries four script tables that the pet scripts fill through
// the slot's script class "ClientPetData"; the dialog calls the scripts by
// name at fixed moments and reads single numbers back by key.
//
// Three index spaces: the internal index (the slot, = the record's
// _cPos), the list position (the occupied slots in ascending order) and
// the row of the visible page (0..5). Main thread only.
#include <array>
#include <cstdint>
#include <string>

#include "engine/gui/controls/CellGrid.h"
#include "engine/gui/controls/Controls.h"
#include "engine/gui/textboxes/EditBox.h"
#include "engine/gui/controls/ScrollBar.h"
#include "game/hud/ActionBarInfo.h"
#include "game/data/records/GameRecords.h"
#include "game/data/records/UnitExtData.h"
#include "game/dialogs/items/DlgRoleBase.h"
#include "library/luabind/luabind.h"

namespace tarrow {
class ISkillDB;
}
class CClientCharBase;

class CDlgPet : public CDlgRoleBase {
    DLG_SINGLETON(CDlgPet)

public:
    static constexpr int32_t kSlots = 20;       // MAX_ROLEPET_NUM
    static constexpr int32_t kSkillPlaces = 10;  // MAX_PETSKILL_NUM
    static constexpr int32_t kNoPet = 127;
    static constexpr int32_t kBaseCapacity = 5;
    static constexpr int32_t kVipExtraPetRoom = 11;  // VIPTYPE_EXTRA_PET_ROOM
    static constexpr int32_t kRows = 6;
    static constexpr int32_t kNameBytes = 21;
    static constexpr int32_t kNameTyped = 10;
    static constexpr int32_t kShowFaith = 700;
    // Place kinds of a drag.
    static constexpr int32_t kPlaceList = 10;
    static constexpr int32_t kPlaceStall = 12;
    static constexpr int32_t kPlaceMail = 16;
    static constexpr int32_t kPlaceHomeBox = 23;
    static constexpr int32_t kPlaceHomeFeed = 24;
    // Custom script events.
    static constexpr uint32_t kEventAddPet = 33;
    static constexpr uint32_t kEventDelPet = 34;

    // One pet slot: the record, its extension record and the four script
    // tables (each empty or a table). Slots never move.
    struct ClientPetData {
        tarrow::PetData petData{};
        tarrow::UnitExtData petDataExt{};
        luabind::object _objExt;
        luabind::object _objExt4GUI;
        luabind::object _objExtInLua;
        luabind::object _objExtInLua4GUI;

        bool empty() const { return petData._nMobID.get() == 0; }
        // Zeroes both records and drops the tables.
        void clear();
        // The script setters: a table replaces the held one, anything else
        // is ignored.
        void setExtObj(const luabind::object& table);
        void setExtObj4GUI(const luabind::object& table);
        void setExtInLuaObj(const luabind::object& table);
        void setExtInLuaObj4GUI(const luabind::object& table);
        // The skill dialog's skill table as scripts get it: nil without
        // that dialog.
        luabind::object skillTableObject(lua_State* L) const;
    };

    CDlgPet();
    ~CDlgPet() override;

    bool Create(bool show, bool modal) override;
    void onInitDlg() override;
    int32_t ProcessMsg(const vexel::engine::GuiQueuedEvent& event) override;
    int32_t ProcessKeyDown(int32_t) override { return 0; }
    void Show(bool show, bool playSound = true) override;
    bool createPromptInfo(vexel::engine::Widget* widget, vexel::engine::GUIPrompt& prompt) override;

    // --- the list as a model ------------------------------------------------
    ClientPetData* getPet(int32_t index);
    tarrow::PetData* getPetDataPtr(int32_t index);
    int32_t getPetCount() const;
    int32_t countPet(int32_t mobId) const;
    // 5 plus the VIP room, read anew at every call, at most 20.
    int32_t getCapacity() const;
    int32_t countEmptySlots() const;
    bool isPetGridEmptyEnough(int32_t n) const;
    int32_t getFirstEmptySlot() const;
    bool hasBattlePet() const;
    int32_t getIndexByListPos(int32_t position) const;
    bool isListPosValid(int32_t position) const;
    int32_t getListPosByIndex(int32_t index) const;
    int32_t getPetCellIndex(int32_t index) const;
    int32_t getListRowByIndex(int32_t index) const;
    ClientPetData* getPetByRow(int32_t row);
    int32_t getIndexByRow(int32_t row) const;
    std::string getPetName(int32_t index) const;
    static bool IsSkillLearned(const tarrow::PetData* pet, uint16_t skillId, uint8_t level);
    // The pet of an index: its level and monster kind (false: no pet
    // there); whether it knows a skill at that level or above.
    bool getPetLevelAndKind(int32_t index, int32_t& level, uint32_t& mobId);
    bool isPetSkillLearned(int32_t index, uint16_t skillId, uint8_t level);
    // The battle pet's monster kind (0 without one) and its skill of a
    // place 0..9 (false: none there).
    int32_t getBattlePetMobId();
    bool getBattlePetSkill(int32_t place, uint16_t& id, uint8_t& level);
    int32_t findFreePet(int32_t mobId) const;
    bool isPetLocked(int32_t index) const;
    void setPetLocked(int32_t index, bool locked);
    bool isPetInMail(int32_t index) const;
    void setPetInMail(int32_t index, bool inMail);
    void clearPetLocks();
    void clearPetMailFlags();
    static const char* formatFaith(int32_t faith);
    void lockDialog();
    void unlockDialog();
    bool isDialogLocked() const { return dialogLock_ != 0; }
    void lockListCells(bool lock);
    void reset();

    int32_t getSelectIndex() const { return select_; }
    int32_t getBattleIndex() const { return battle_; }
    int32_t getShowIndex() const { return show_; }
    int32_t getListTop() const { return listTop_; }
    int32_t getDeferredBattle() const { return deferredBattle_; }
    int32_t getReleaseCandidate() const { return releaseCandidate_; }

    // --- requests ---------------------------------------------------------------
    void setBattle(int32_t index);
    void setShow();
    void cancelShow();
    void discard(int32_t index);
    // The release confirmed: request 197 unless the candidate went or is
    // locked.
    void confirmDiscard();
    bool addPetToTrade(int32_t index);
    void renamePet();
    void confirmAddPoint();

    // --- server messages (whole message, its length; 0 or -1) ---------------------
    int32_t OnA2CPetList(const uint8_t* message, uint32_t length);
    int32_t OnA2CPetAdd(const uint8_t* message, uint32_t length);
    int32_t OnA2CPetDiscard(const uint8_t* message, uint32_t length);
    int32_t OnA2CPetJoinBattle(const uint8_t* message, uint32_t length);
    int32_t OnA2CPetLearnSkill(const uint8_t* message, uint32_t length);
    int32_t OnA2CHomeUnlockPet(const uint8_t* message, uint32_t length);
    void setShowIndex(int32_t index);
    int32_t OnA2CPetNameChange(int32_t index, const char* name);
    void removePet(int32_t index);
    // A pet's record written into a slot 0..19 (a pet back from the house);
    // the list order follows. Its script data are the caller's to compute.
    void writePet(int32_t index, const tarrow::PetData& record);
    void onBattleStart();
    void onBattleEnd();
    // The battle set up from its information: the user's pet in it.
    void setBattleFromBattle(int32_t index, int32_t hp, int32_t hpMax, int32_t mp, int32_t mpMax);
    // The battle's pet left the battle: no battle pet, the portrait's pet
    // part hidden.
    void battlePetGone();
    // The two pet counts of the player record, kept from a full entry.
    void setEntryCounts(uint8_t first, uint8_t second) { entryCounts_[0] = first, entryCounts_[1] = second; }
    int32_t getEntryCount(int32_t which) const { return entryCounts_[which & 1]; }
    bool battleRunning() const { return battleRunning_; }
    void updatePortraitFaith();
    void updatePortraitPetInfo();
    // The portrait's pet-faith state of a faith (1..4) and of the battle
    // pet (1 without one).
    static int32_t faithState(int32_t faith);
    int32_t portraitFaithState();

    // --- the window ---------------------------------------------------------------
    void refreshList(int32_t start);
    void onScroll();
    void selectPet(int32_t index, bool scroll, bool withScripts);
    void selectListPos(int32_t position);
    void refreshSelected();
    void refreshPet(int32_t index, bool scroll);
    void refreshButtons();
    void refreshSkill();
    void validateSkills();
    bool getSkillBarInfo(int32_t n, ActionBarInfo& out) const;
    // A drop from the page's skill cell onto the speed bar: 0 when the
    // dragged widget is that cell (-1 otherwise or without the page), and
    // the entry of skill place `argument`.
    static int32_t speedBarCell(const vexel::engine::Widget* widget);
    static bool speedBarEntry(int32_t argument, ActionBarInfo& entry);
    void cancelAddPoint();
    void addPoint(int32_t n);
    void removePoint(int32_t n);
    void refreshAddPoint();
    void calPetExtDataGUI();
    void doThings2Pet(int32_t value, bool isIndex);
    // Whether the selected pet may fight now (level, then the script).
    bool mayFight(int32_t index);
    // A drag place of a widget: its kind and slot; false for no place.
    bool resolveDragEndpoint(vexel::engine::Widget* widget, int32_t cellIndex, int32_t& kind, int32_t& slot);
    int32_t onDropPet(const vexel::engine::GuiQueuedEvent& event);
    // The row 0..5 a widget belongs to, -1 for none.
    int32_t getListRowOfWidget(const vexel::engine::Widget* widget) const;
    // The right click on a row: offered to the first open dialog.
    void offerSelectedPet(int32_t row);
    // The selected pet offered to the player trade (false: none selected,
    // or refused with its hint).
    bool offerSelectedToTrade();
    // The stall's price typed into the input box.
    void onStallPrice();
    // Displayed attribute n (0 strength .. 3 intelligence) of a record:
    // base + level x rate / 256.
    static int32_t displayedAttribute(const tarrow::PetData& pet, int32_t n);
    const tarrow::PetData& addPointCopy() const { return copy_; }

    // --- script data --------------------------------------------------------------
    int32_t getDataExtValue(const char* key, int32_t index);
    int32_t getPetDataExtValue4GUI(const char* key, int32_t index);
    int32_t getPetDataExtInLuaValue(const char* key, int32_t index);
    void calPetExtData(int32_t index);
    void luaRefreshStaGUI(int32_t index);
    void luaSetStaAddBtnEnable(bool enable);
    void luaCancelAddPoint();
    void luaSend2SA();
    void luaReturn2LuaCheck();
    int32_t getTargetPetDataExtInLua(const char* key, int32_t position);
    luabind::object luaCalPetDataExt(const tarrow::PetData* record, tarrow::ISkillDB* skills, int32_t mode);
    void luaUpdataDataExt(int32_t index, tarrow::ISkillDB* skills);
    void luaUpdataDataExtGUI(int32_t index, tarrow::ISkillDB* skills, const tarrow::PetData* copy);
    void luaAddPetManage(int32_t index, const tarrow::PetData* record, tarrow::ISkillDB* skills);
    void luaRemovePetManage(int32_t index);
    void luaInitPetGUI();
    void SetExtDataValue(const char* key, int32_t index, int32_t value);
    // The global CanPutPetToBattle: 1 true, 0 false, -1 no function or an
    // error (logged with the label).
    int32_t canPutPetToBattle(int32_t index, const char* label);
    // Registers "ClientPetData" with the scripts.
    static void registerLua(lua_State* L);

    // --- single values from the server, faith and the pet operations' answers ---
    // Property codes of the server's pet property messages.
    static constexpr int32_t kProPoint = 15, kProStr = 16, kProVit = 17, kProAgi = 18, kProInt = 20,
                             kProLevel = 21, kProExp = 22, kProHp = 23, kProMp = 24, kProHpMax = 25,
                             kProMpMax = 26, kProFaith = 34;
    // Magic effects the acting player plays for an operation's answer.
    static constexpr int32_t kEffectSuccess = 203, kEffectFailure = 207;
    // One value of a pet changed (extra0/extra1: the experience gained, or
    // the owner's id for faith); 0.
    int32_t setProperty(uint32_t extra0, uint32_t extra1, int32_t index, int32_t code, int32_t value);
    // A new faith stored, with the warning of the highest threshold it fell
    // below when the pet is the selected one.
    void setPetFaith(int32_t index, int32_t faith);
    int32_t OnA2CUpdatePetFaith(const uint8_t* message, uint32_t length);
    int32_t OnA2CPetProperty(const uint8_t* message, uint32_t length);
    int32_t OnA2CPetPropertys(const uint8_t* message, uint32_t length);
    int32_t OnA2CPetExtract(const uint8_t* message, uint32_t length);
    int32_t OnA2CPetExtractFailed(const uint8_t* message, uint32_t length);
    int32_t OnA2CPetCompound(const uint8_t* message, uint32_t length);
    int32_t OnA2CPetCompoundFailed(const uint8_t* message, uint32_t length);
    int32_t OnA2CPetDomesticate(const uint8_t* message, uint32_t length);
    int32_t OnA2CPetDomesticateFailed(const uint8_t* message, uint32_t length);
    int32_t OnA2CPetSkillCard(const uint8_t* message, uint32_t length);
    int32_t OnA2CPetSkillCardFailed(const uint8_t* message, uint32_t length);
    int32_t OnA2CPetSkillMaxNum(const uint8_t* message, uint32_t length);
    int32_t OnA2CPetSkillMaxNumFailed(const uint8_t* message, uint32_t length);
    int32_t OnA2CPetSkillForget(const uint8_t* message, uint32_t length);
    int32_t OnA2CPetSkillForgetFailed(const uint8_t* message, uint32_t length);

    // --- tool tips of pets in other dialogs ---------------------------------------------
    // The whole tool tip of a record (price 0: none; mode 0 an own pet, 1
    // another player's, other modes without script values); false when it
    // ended early (the lines added so far stay).
    bool createPetPrompt(const tarrow::PetData* record, vexel::engine::GUIPrompt& prompt, uint32_t price,
                         int32_t mode);
    // A stall's pet with its price, through a temporary record.
    bool createStallPetPrompt(const tarrow::PetStallInfo* record, vexel::engine::GUIPrompt& prompt, int32_t mode);
    // The battle command bar's tool tip of an own pet.
    bool createPetBattlePrompt(const tarrow::PetData* record, vexel::engine::GUIPrompt& prompt);
    // A price with "," before every group of three digits from the right.
    static std::string formatPrice(uint32_t price);

    // --- controls (tests and the later pet dialogs) -----------------------------------
    vexel::engine::Widget* getRowWindow(int32_t row) const { return rowWindows_[size_t(row)].get(); }
    vexel::engine::GUI_cell* getRowCell(int32_t row) const { return rowCells_[size_t(row)].get(); }
    vexel::engine::Widget* getRowName(int32_t row) const { return rowNames_[size_t(row)].get(); }
    vexel::engine::Widget* getRowLevel(int32_t row) const { return rowLevels_[size_t(row)].get(); }
    vexel::engine::Widget* getRowFaith(int32_t row) const { return rowFaiths_[size_t(row)].get(); }
    vexel::engine::GUI_scrollbar* getScrollBar() const { return scroll_.get(); }
    vexel::engine::GUI_checkbox* getBattleBox() const { return battleBox_.get(); }
    vexel::engine::GUI_checkbox* getShowBox() const { return showBox_.get(); }
    vexel::engine::Widget* getDiscardButton() const { return discard_.get(); }
    vexel::engine::Widget* getRenameButton() const { return rename_.get(); }
    vexel::engine::GUI_edit* getNameEdit() const { return nameEdit_.get(); }
    vexel::engine::Widget* getDetailWindow() const { return detail_.get(); }
    vexel::engine::Widget* getInfoButton() const { return info_.get(); }
    vexel::engine::GUI_progressbar* getBar(int32_t which) const { return bars_[size_t(which)].get(); }
    vexel::engine::Widget* getAttrLabel(int32_t n) const { return attrs_[size_t(n)].get(); }
    vexel::engine::Widget* getAttrDiffLabel(int32_t n) const { return attrDiffs_[size_t(n)].get(); }
    vexel::engine::Widget* getAddButton(int32_t n) const { return adds_[size_t(n)].get(); }
    vexel::engine::Widget* getSubButton(int32_t n) const { return subs_[size_t(n)].get(); }
    vexel::engine::Widget* getPointsLabel() const { return points_.get(); }
    vexel::engine::Widget* getConfirmButton() const { return pointOk_.get(); }
    vexel::engine::Widget* getUndoButton() const { return pointCancel_.get(); }
    vexel::engine::GUI_cell* getSkillCell() const { return skillCell_.get(); }
    vexel::engine::Widget* getInfoLabel(const char* name) const;
    vexel::engine::Widget* getCloseList() const { return closeList_.get(); }

private:
    void bindControls();
    void rebuildListOrder();
    bool checkIndex(int32_t index) const { return index >= 0 && index < kSlots; }
    bool occupied(int32_t index) const { return checkIndex(index) && !pets_[size_t(index)].empty(); }
    int32_t playerLevel() const;
    int32_t requiredLevel(int32_t index) const;
    bool tradeHolds(int32_t index) const;
    bool userIdle() const;
    void sendIndexRequest(uint16_t id, int32_t index);
    void refreshListPage();
    void stallOffer(int32_t index, int32_t place, int32_t freePlace);
    void showDetail(bool show);
    void setRowHighlight(int32_t row, bool on);
    int32_t pointsLeft() const;
    void setAttrLabels(const tarrow::PetData& pet);
    // The acting player of an operation's answer (null: not in view, or the
    // message too short), with its effect played; own: it is the user.
    CClientCharBase* resultActor(const char* where, const uint8_t* message, uint32_t length, uint32_t needed,
                                 bool success, bool& own);
    int32_t resultFailed(const char* where, const uint8_t* message, uint32_t length, const char* hint);
    // The script values of a tool tip: star level, stamina rate, evolution,
    // fuse, by mode.
    void promptScriptValues(const tarrow::PetData& record, int32_t mode, int32_t out[4]);

    std::array<ClientPetData, kSlots> pets_{};  // fixed: other dialogs keep pointers
    uint8_t listOrder_[kSlots];
    int32_t select_ = kNoPet;
    int32_t battle_ = kNoPet;
    int32_t show_ = kNoPet;
    int32_t listTop_ = 0;
    int32_t releaseCandidate_ = kNoPet;
    uint8_t dialogLock_ = 0;
    uint8_t locks_[kSlots] = {};
    uint8_t mailFlags_[kSlots] = {};
    int32_t deferredBattle_ = -1;
    bool battleRunning_ = false;
    std::array<ActionBarInfo, kSkillPlaces> skills_{};
    tarrow::PetData copy_{};
    int32_t budget_ = 0;
    uint8_t entryCounts_[2] = {};  // the points label's number

    std::array<vexel::utils::AutoRef<vexel::engine::Widget>, kRows> rowWindows_;
    std::array<vexel::utils::AutoRef<vexel::engine::GUI_cell>, kRows> rowCells_;
    std::array<vexel::utils::AutoRef<vexel::engine::Widget>, kRows> rowNames_, rowLevels_, rowFaiths_;
    vexel::utils::AutoRef<vexel::engine::GUI_scrollbar> scroll_;
    vexel::utils::AutoRef<vexel::engine::Widget> detail_, rename_, discard_, info_, closeList_, pointOk_, pointCancel_,
        points_, close_, detailClose_;
    vexel::utils::AutoRef<vexel::engine::GUI_edit> nameEdit_;
    vexel::utils::AutoRef<vexel::engine::Widget> lvl_, race_, faith_, skillNum_, rebirth_;
    std::array<vexel::utils::AutoRef<vexel::engine::GUI_progressbar>, 3> bars_;  // HP, MP, experience
    vexel::utils::AutoRef<vexel::engine::GUI_checkbox> battleBox_, showBox_;
    std::array<vexel::utils::AutoRef<vexel::engine::Widget>, 4> attrs_, attrDiffs_, rates_, adds_, subs_;
    std::array<vexel::utils::AutoRef<vexel::engine::Widget>, 7> values_;  // attack .. dodge
    vexel::utils::AutoRef<vexel::engine::GUI_cell> skillCell_;
};
