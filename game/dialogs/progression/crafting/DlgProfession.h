#pragma once
// CDlgProfession: the profession page of the character panel (the layout
// "profession.xml" of the GUI folder, page 2 of the panel) and the game's
// one store of the player's professions: at most three records sorted by
// type, each with its experience, experience limit, sub type and learned
// recipes. Rows show a bar, the name and the level of each profession; a
// pressed bar selects one for its description and the recipe book; a
// forget button asks the server to drop one. Every other part of the game
// reads the professions through the queries here. Main thread only.
#include <array>
#include <cstdint>

#include "engine/gui/controls/Controls.h"
#include "engine/gui/controls/ScrollBar.h"
#include "engine/gui/textboxes/LogBox.h"
#include "game/data/records/Profession.h"
#include "game/dialogs/items/DlgRoleBase.h"

class CDlgProfession : public CDlgRoleBase {
    DLG_SINGLETON(CDlgProfession)

public:
    static constexpr int32_t kMaxProfessions = 3;
    static constexpr uint16_t kForgetRequest = 405;
    static constexpr uint32_t kRecordBytes = sizeof(tarrow::Profession);
    // Bar colours: every bar, and the pressed one.
    static constexpr int32_t kBarColour[4] = {122, 20, 0, 255};
    static constexpr int32_t kPressedColour[4] = {0, 54, 255, 255};

    CDlgProfession() = default;
    ~CDlgProfession() override = default;

    bool Create(bool show, bool modal) override;
    void onInitDlg() override;
    int32_t ProcessMsg(const vexel::engine::GuiQueuedEvent& event) override;
    void Show(bool show, bool playSound = true) override;

    // --- queries (a type the player has not is "absent") ------------------------
    const tarrow::Profession* getProfession(uint16_t type) const;
    bool hasProfession(uint16_t type) const { return getProfession(type) != nullptr; }
    bool isProfessionLearned(uint16_t type) const { return hasProfession(type); }
    uint32_t getExp(uint16_t type) const;
    uint32_t getExpLimit(uint16_t type) const;
    bool getSubType(uint16_t type, uint32_t* out) const;
    // nExp >= value, compared unsigned; false when absent.
    bool isExpEnough(uint16_t type, uint32_t value) const;
    // The recipe's bit; false when absent or the id is outside 1..360.
    bool isRecipeLearned(uint16_t type, uint32_t recipeId) const;
    // From the experience limit by the gathering or making formula; 0 for
    // another type or when absent.
    int32_t getProfessionLevel(uint16_t type) const;
    // Always false, logged.
    bool isMaSkillExist(uint16_t type, int32_t subId) const;
    int32_t getCount() const { return count_; }
    // The same queries for a type of any width (one above 65535 is absent).
    // hasExpLimit: held with at least that experience limit (the item
    // conditions' meaning, not isExpEnough's).
    bool isRecipeLearnedOf(uint32_t type, uint32_t recipeId) const;
    bool hasExpLimit(uint32_t type, uint32_t limit) const;
    int32_t getLevelOf(uint32_t type) const;
    // Whether the user may learn the recipe: it exists, is not known yet
    // (when checkLearned) and the user has the profession with enough
    // experience. Refusals are logged; hints show only with showHints.
    static bool isCanRecipeLearn(uint32_t recipeId, uint32_t professionType, bool showHints, bool checkLearned);
    // The profession a resource or crafting NPC's kind stands for (its kind
    // is the type it serves); false when the player has none of it.
    bool professionOfNpc(int32_t npcType, uint16_t& professionType) const;
    // The types held, in the page's order; the count.
    int32_t listTypes(int32_t out[kMaxProfessions]) const;
    const tarrow::Profession& at(int32_t index) const { return list_[size_t(index)]; }

    // --- updates from the server ---------------------------------------------------
    bool setExp(uint16_t type, uint32_t exp);
    bool setExpLimit(uint16_t type, uint32_t limit);
    bool setSubType(uint16_t type, uint32_t value);
    bool addRecipe(uint16_t type, uint32_t recipeId);
    // The world's profession messages: the experience (which 0), the
    // experience limit (1) or the sub type (2); a recipe learned, which the
    // recipe teacher's list shows at once, keeping its place.
    void setValue(int32_t which, uint16_t type, int32_t value);
    void learnRecipe(uint16_t type, uint16_t recipeId);
    void reset();
    // Messages 382, 384 and 406 (whole, with length): 0 taken, -1 refused.
    int32_t OnA2CProfessionList(const uint8_t* message, uint32_t length);
    int32_t OnA2CAddProfession(const uint8_t* message, uint32_t length);
    int32_t OnA2CRemoveProfession(const uint8_t* message, uint32_t length);

    // --- the page ----------------------------------------------------------------------
    void onBarClick(int32_t row);
    // The OK of the forget box: the scripts told, the makers hidden, 405 sent.
    void onForgetConfirmed(uint16_t type);
    int32_t getSelectedRow() const { return selected_; }
    int32_t getShownRows() const { return shownRows_; }
    vexel::engine::GUI_progressbar* getBar(int32_t row) const { return bars_[size_t(row)].get(); }
    vexel::engine::Widget* getNameLabel(int32_t row) const { return names_[size_t(row)].get(); }
    vexel::engine::Widget* getLevelValue(int32_t row) const { return levels_[size_t(row)].get(); }
    vexel::engine::Widget* getForgetButton(int32_t row) const { return forgets_[size_t(row)].get(); }
    vexel::engine::Widget* getOpenButton() const { return open_.get(); }
    vexel::engine::GUI_editlog* getDescBox() const { return desc_.get(); }

private:
    tarrow::Profession* find(uint16_t type);
    int32_t indexOf(uint16_t type) const;
    bool insert(const tarrow::Profession& record);
    bool remove(uint16_t type);
    void clearList();
    void clearRows();
    void refresh();
    void showRecord(const tarrow::Profession& record);
    static void forgetAnswer(intptr_t type);

    vexel::utils::AutoRef<vexel::engine::Widget> open_;
    std::array<vexel::utils::AutoRef<vexel::engine::GUI_progressbar>, kMaxProfessions> bars_;
    std::array<vexel::utils::AutoRef<vexel::engine::Widget>, kMaxProfessions> names_;
    std::array<vexel::utils::AutoRef<vexel::engine::Widget>, kMaxProfessions> levelCaptions_;
    std::array<vexel::utils::AutoRef<vexel::engine::Widget>, kMaxProfessions> levels_;
    std::array<vexel::utils::AutoRef<vexel::engine::Widget>, kMaxProfessions> forgets_;
    vexel::utils::AutoRef<vexel::engine::GUI_editlog> desc_;
    int32_t shownRows_ = 0;
    int32_t selected_ = -1;
    std::array<tarrow::Profession, kMaxProfessions> list_{};
    int32_t count_ = 0;
};
