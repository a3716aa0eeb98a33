#pragma once
// CDlgManufacture: the crafting window ("manufacture.xml"). It shows one
// recipe: its product, its up to six materials with how many the player
// has and needs, and how many items can be made. The player enters a count
// and presses "make": the dialog checks the situation, asks the server to
// start (397), runs the wait bar for the making time the server gives
// (399), sends the materials it uses when the bar completes (398) and
// starts the next item until the count box reaches 1 or the player
// cancels. The count box holds the count-down: each result reads it back.
// Main thread only.
#include <array>
#include <cstdint>
#include <vector>

struct lua_State;

#include "engine/gui/controls/CellGrid.h"
#include "engine/gui/controls/Controls.h"
#include "engine/gui/dlg/DlgSingleton.h"
#include "kernel/util/MPID.h"

struct ManufactureRecipeClient;
class CClientCharBase;

class CDlgManufacture : public vexel::engine::CDlgSingleton {
    DLG_SINGLETON(CDlgManufacture)

public:
    static constexpr int32_t kMaterials = 6;
    static constexpr int32_t kNoMaterial = 60000;
    static constexpr uint16_t kStartRequest = 397;
    static constexpr uint16_t kEndRequest = 398;
    static constexpr uint16_t kStopRequest = 408;
    static constexpr uint32_t kEndHead = 15;
    static constexpr uint32_t kMaxEntries = 255;  // the entry count is one byte
    static constexpr uint32_t kMakeStartBytes = 18;
    static constexpr int32_t kNpcRange = 15;
    static constexpr uint32_t kUsesItemKind = 0x2000000;
    static constexpr int32_t kStateMaking = 9;

    // One entry of request 398: an inventory slot and the count taken.
    struct Entry {
        uint8_t slot = 0;
        uint16_t count = 0;
        bool operator==(const Entry&) const = default;
    };

    CDlgManufacture() = default;
    ~CDlgManufacture() override = default;

    bool Create(bool show, bool modal) override;
    void onInitDlg() override;
    int32_t ProcessMsg(const vexel::engine::GuiQueuedEvent& event) override;
    int32_t ProcessKeyDown(int32_t key) override;
    bool createPromptInfo(vexel::engine::Widget* widget, vexel::engine::GUIPrompt& prompt) override;

    void show(uint16_t recipeId, uint16_t type);
    // The materials and the number that can be made (0 on failure).
    int32_t update();
    void sendStartMakeMsg();
    void sendEndMakeMsg();
    // Message 399 of the own player (whole, with length): 0, -1 refused.
    int32_t onMakeStart(const uint8_t* message, uint32_t length);
    void makeNext(int32_t result);
    static void sendCancelMake();
    // Request 408 when the user is gathering or making.
    static void sendProfessionStop();
    // The NPC service that opened the window ended: no further item starts
    // (the one being made finishes) and the window closes.
    void markForClosing();
    // The scripts' class and their "SetManufactureShow" (recipe id,
    // profession type: the window opened on that recipe) and
    // "SetManufactureStop" (the window brought to the front when shown).
    static void registerLua(lua_State* L);

    // The shown product: product 2 for type 210 when set, else product 3
    // when set, else the last set product (0 none).
    static uint32_t getMainProduct(const ManufactureRecipeClient& recipe);
    // The entries that take the recipe's materials from the inventory;
    // false when a material runs short.
    static bool allocateMaterials(const ManufactureRecipeClient& recipe, std::vector<Entry>& entries);
    // The crafting NPC of a making type near the user (null: none); the
    // contact test instead of the grid distance when asked.
    static CClientCharBase* findCraftingNpc(uint16_t type, bool contactRange);

    const ManufactureRecipeClient* getRecipe() const { return recipe_; }
    int32_t getMakeable() const { return makeable_; }
    bool isStopped() const { return stopped_; }
    vexel::engine::Widget* getCountBox() const { return count_.get(); }
    vexel::engine::Widget* getLimitLabel() const { return limit_.get(); }
    vexel::engine::Widget* getMakeButton() const { return make_.get(); }
    vexel::engine::Widget* getCancelButton() const { return cancel_.get(); }
    vexel::engine::Widget* getMaterialName(int32_t i) const { return names_[size_t(i)].get(); }
    vexel::engine::Widget* getMaterialCount(int32_t i) const { return counts_[size_t(i)].get(); }
    vexel::engine::GUI_cell* getMaterialCell(int32_t i) const { return cells_[size_t(i)].get(); }
    vexel::engine::GUI_cell* getProductCell() const { return product_.get(); }

private:
    int32_t readCount() const;
    void setCount(int32_t value);
    // The dismount steps before a making; false stops it.
    bool dismount();

    int32_t makeable_ = 0;
    const ManufactureRecipeClient* recipe_ = nullptr;
    std::array<vexel::utils::AutoRef<vexel::engine::Widget>, kMaterials> names_;
    std::array<vexel::utils::AutoRef<vexel::engine::Widget>, kMaterials> counts_;
    std::array<vexel::utils::AutoRef<vexel::engine::GUI_cell>, kMaterials> cells_;
    vexel::utils::AutoRef<vexel::engine::GUI_cell> product_;
    vexel::utils::AutoRef<vexel::engine::Widget> count_;
    vexel::utils::AutoRef<vexel::engine::Widget> limit_;
    vexel::utils::AutoRef<vexel::engine::Widget> make_;
    vexel::utils::AutoRef<vexel::engine::Widget> cancel_;
    bool stopped_ = false;
};
