#pragma once
// The teaching dialogs: an NPC's offer of recipes (CDlgTeachRecipes,
// "soce_teachrecipes.xml") or of skills (CDlgTeachSkills,
// "soce_teachskills.xml") as a list whose rows are coloured by whether the
// player has the entry already (state 0), may learn it now (1) or may not
// (2). Selecting a row shows its icon, name, requirements, price and
// description; "study" asks the server to teach it by its place in the
// offer (the teach index). CDlgTeach is the common base. Main thread only.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/gui/controls/CellGrid.h"
#include "engine/gui/controls/Controls.h"
#include "engine/gui/controls/ListBox.h"
#include "engine/gui/dlg/DlgSingleton.h"
#include "engine/gui/textboxes/LogBox.h"

class CDlgTeach : public vexel::engine::CDlgSingleton {
public:
    enum State : uint8_t { kHave = 0, kCanLearn = 1, kCannotLearn = 2 };
    // One row of the list: the entry's teach index and its state.
    struct ListEntry {
        uint16_t index = 0;
        uint8_t state = kHave;
        uint8_t unused = 0;
    };
    static_assert(sizeof(ListEntry) == 4);
    static constexpr size_t kRowText = 128;

    CDlgTeach() = default;
    ~CDlgTeach() override = default;

    int32_t ProcessMsg(const vexel::engine::GuiQueuedEvent& event) override;
    void Show(bool show, bool playSound = true) override;

    // Rebuilds the list from the offers (keep: the scroll position stays
    // and the selection follows the entry, or the next row with show-all).
    void refreshList(bool keep);
    virtual void selectListItem(int32_t row);
    virtual void clearListInfo();
    virtual void study() = 0;
    // The entry's name; false (with a log line) when there is none.
    virtual bool getListItemName(int32_t index, std::string& name) = 0;
    virtual void getListItemText(int32_t index, char text[kRowText]) = 0;
    virtual int32_t getListItemIcon(int32_t index) = 0;
    virtual void updateItemNote() = 0;
    virtual void compositor() = 0;
    void updateItemColor();
    // An NPC's teaching offer of skills (7 bytes an entry) or recipes (8
    // bytes), `count` entries the caller checked against its record's
    // length: its dialog fills its list and comes to the top.
    static void showTeachList(bool recipes, const uint8_t* entries, int32_t count);

    int32_t getSelected() const { return selected_; }
    bool isShowAll() const { return showAll_; }
    const std::vector<ListEntry>& entries() const { return entries_; }
    vexel::engine::GUI_listbox* getList() const { return list_.get(); }
    vexel::engine::GUI_cell* getIconCell() const { return icon_.get(); }
    vexel::engine::Widget* getGreeting() const { return greeting_.get(); }
    vexel::engine::GUI_checkbox* getAllBox() const { return all_.get(); }
    vexel::engine::GUI_checkbox* getCanBox() const { return can_.get(); }
    vexel::engine::Widget* getNameLabel() const { return name_.get(); }
    vexel::engine::GUI_editlog* getNoteBox() const { return note_.get(); }
    vexel::engine::Widget* getStudyButton() const { return study_.get(); }
    // The markup last written into the note box (its caption keeps only the
    // text).
    const std::string& lastNote() const { return noteText_; }

protected:
    // Binds the controls of the layout whose names begin with `prefix`,
    // the icon cell named by `cellName`.
    void bindTeachControls(const char* prefix, const char* cellName, const char* nameLabel, const char* noteBox);
    // The list after a new offer: show-all on, nothing selected.
    void startOffer(const char* helloKey);
    // The selected entry, or null.
    const ListEntry* selectedEntry() const;
    // The note's opening, a requirement (unmet: in the dissatisfied colour)
    // and the price and description lines.
    static std::string colourNormal();
    static std::string colourUnmet();
    static std::string requirement(const std::string& text, bool met);
    static std::string priceLine(int32_t price);
    static int64_t playerGold();
    static void sendLearn(uint16_t request, uint16_t index);
    void setNote(const std::string& note);

    vexel::utils::AutoRef<vexel::engine::Widget> greeting_;
    vexel::utils::AutoRef<vexel::engine::GUI_checkbox> all_;
    vexel::utils::AutoRef<vexel::engine::GUI_checkbox> can_;
    vexel::utils::AutoRef<vexel::engine::GUI_listbox> list_;
    vexel::utils::AutoRef<vexel::engine::GUI_cell> icon_;
    vexel::utils::AutoRef<vexel::engine::Widget> name_;
    vexel::utils::AutoRef<vexel::engine::GUI_editlog> note_;
    vexel::utils::AutoRef<vexel::engine::Widget> study_;
    int32_t selected_ = -1;
    bool showAll_ = true;
    std::vector<ListEntry> entries_;
    std::string noteText_;
};

class CDlgTeachRecipes : public CDlgTeach {
    DLG_SINGLETON(CDlgTeachRecipes)

public:
    static constexpr uint16_t kLearnRequest = 255;
    // A recipe offer as received: u16 recipe id, u16 profession type, i32
    // price (8 bytes).
    struct Offer {
        uint16_t recipe = 0;
        uint16_t type = 0;
        int32_t price = 0;
    };
    static constexpr uint32_t kOfferBytes = 8;

    bool Create(bool show, bool modal) override;
    void onInitDlg() override;
    bool createPromptInfo(vexel::engine::Widget* widget, vexel::engine::GUIPrompt& prompt) override;

    // `count` offers of 8 bytes each at `offers`.
    void setTeachList(const uint8_t* offers, int32_t count);
    const Offer* getListRecipe(int32_t index) const;
    const std::vector<Offer>& offers() const { return offers_; }

    void study() override;
    bool getListItemName(int32_t index, std::string& name) override;
    void getListItemText(int32_t index, char text[kRowText]) override;
    int32_t getListItemIcon(int32_t index) override;
    void updateItemNote() override;
    void compositor() override;

private:
    std::vector<Offer> offers_;
};

class CDlgTeachSkills : public CDlgTeach {
    DLG_SINGLETON(CDlgTeachSkills)

public:
    static constexpr uint16_t kLearnRequest = 253;
    // A skill offer as received: u16 skill id, u8 level, i32 price (7
    // bytes).
    struct Offer {
        uint16_t skill = 0;
        uint8_t level = 0;
        int32_t price = 0;
    };
    static constexpr uint32_t kOfferBytes = 7;

    bool Create(bool show, bool modal) override;
    void onInitDlg() override;

    void setTeachList(const uint8_t* offers, int32_t count);
    const Offer* getListSkill(int32_t index) const;
    const std::vector<Offer>& offers() const { return offers_; }
    vexel::engine::Widget* getLevelLabel() const { return level_.get(); }

    void selectListItem(int32_t row) override;
    void clearListInfo() override;
    void study() override;
    bool getListItemName(int32_t index, std::string& name) override;
    void getListItemText(int32_t index, char text[kRowText]) override;
    int32_t getListItemIcon(int32_t index) override;
    void updateItemNote() override;
    void compositor() override;

private:
    vexel::utils::AutoRef<vexel::engine::Widget> level_;
    std::vector<Offer> offers_;
};
