#pragma once
// CDlgHomePet: the pet box of the player's house ("home_treasure_box.xml"):
// up to 10 boxed pets, five feeding places, the box's feeding energy and
// the experience of the chosen boxed pet. Pets move between the pet list
// and the box, inside the box and onto and off the feeding places, each
// move a request the house messages answer. Between server updates the
// dialog advances feeding itself: every feed interval each feeding pet
// turns one unit of energy into experience. Every house value belongs to
// the house model (ClientHome); the dialog keeps only the chosen slot.
// Main thread only.
#include <cstdint>

#include "engine/gui/controls/CellGrid.h"
#include "engine/gui/controls/Controls.h"
#include "engine/gui/dlg/DlgSingleton.h"

namespace tarrow {
struct PetData;
}

class CDlgHomePet : public vexel::engine::CDlgSingleton {
    DLG_SINGLETON(CDlgHomePet)

public:
    static constexpr uint16_t kMsgMovePet = 845;
    static constexpr uint16_t kMsgDepositPet = 849;
    static constexpr uint16_t kMsgWithdrawPet = 853;
    static constexpr uint16_t kMsgFeedPet = 857;
    static constexpr int32_t kFeedPlaces = 5;
    static constexpr int32_t kBoxSlots = 10;
    static constexpr int32_t kAnySlot = 255;
    static constexpr const char* kFirstTimer = "firstfreshHomeFeedPet";
    static constexpr const char* kTimer = "freshHomeFeedPet";

    CDlgHomePet();
    ~CDlgHomePet() override;

    bool Create(bool show, bool modal) override;
    void onInitDlg() override;
    void Show(bool show, bool playSound = true) override;
    int32_t ProcessMsg(const vexel::engine::GuiQueuedEvent& event) override;

    // --- redrawing (the house messages call these) ---
    void refresh();
    void refreshSlot(int32_t slot);
    void refreshFeedPlace(int32_t place);
    void refreshPetInfo();
    void refreshEnergy();
    void restartFeedTimer();
    static void removeFeedTimers();

    // --- requests; nothing is sent without a key to the house ---
    void depositPet(int32_t petIndex, int32_t slot);
    void withdrawPet(int32_t slot, int32_t listSlot);
    void moveBoxPet(int32_t from, int32_t to);
    void setFeedPet(int32_t slot, bool on, int32_t place);

    // --- feeding between server updates ---
    // The first pass, then the timer of the interval (true: ends the first
    // timer).
    static bool onFeedTimer();
    // One pass while the dialog is shown (false keeps the timer running).
    static bool feedRound();
    // One pass on the house model's records.
    static void feedPass();
    // Units of box energy turned into experience of a record.
    static void feedPetExp(tarrow::PetData& pet, int32_t units, int32_t houseType);

    int32_t getChosen() const { return chosen_; }
    // The inventory slot of a key to the house (-1: none).
    static int32_t keySlot();

    // --- controls (tests and the pet page's drag routing) ---
    vexel::engine::GUI_cell* getBoxCell() const { return box_.get(); }
    vexel::engine::GUI_cell* getFeedCell() const { return feed_.get(); }
    vexel::engine::GUI_progressbar* getExpBar() const { return expBar_.get(); }
    vexel::engine::GUI_progressbar* getEnergyBar() const { return energyBar_.get(); }
    vexel::engine::Widget* getEnergyLabel() const { return energyLabel_.get(); }
    vexel::engine::Widget* getNameLabel() const { return name_.get(); }
    vexel::engine::Widget* getLevelLabel() const { return level_.get(); }
    vexel::engine::Widget* getFaithLabel() const { return faith_.get(); }
    // Whether a widget is the box cell or the feed cell, or one of their
    // items.
    bool isBoxCell(const vexel::engine::Widget* widget) const;
    bool isFeedCell(const vexel::engine::Widget* widget) const;

private:
    void chooseFromCell(vexel::engine::GUI_cell* cell, int32_t item, int32_t slot);
    int32_t itemOf(const vexel::engine::GUI_cell* cell, const vexel::engine::Widget* sender, int32_t data) const;
    void highlightsOff();

    int32_t chosen_ = -1;
    vexel::utils::AutoRef<vexel::engine::GUI_cell> box_, feed_;
    vexel::utils::AutoRef<vexel::engine::Widget> expLabel_, energyLabel_, name_, level_, faith_;
    vexel::utils::AutoRef<vexel::engine::GUI_progressbar> expBar_, energyBar_;
};
