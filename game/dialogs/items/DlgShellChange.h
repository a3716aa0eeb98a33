#pragma once
// CDlgShellChange: the hair style dialog that a hair-change item opens. It
// shows a preview of the own character, turnable while a turn button is
// held, on which the player steps through the hair styles and colours of
// the character's look; OK sends the choice with the item's inventory slot
// while the item is still there.
// Main thread only.
#include <cstdint>
#include <memory>

#include "engine/gui/controls/Controls.h"
#include "engine/gui/dlg/DlgSingleton.h"
#include "game/app/ModelView.h"

class CClientCharBase;
struct CharLookInfo;

class CDlgShellChange : public vexel::engine::CDlgSingleton {
    DLG_SINGLETON(CDlgShellChange)

public:
    static constexpr uint16_t kMsgShellChange = 733;
    static constexpr uint8_t kNoSlot = 255;
    static constexpr uint32_t kHairItemKind = 0x800000;

    CDlgShellChange();
    ~CDlgShellChange() override;

    bool Create(bool show, bool modal) override;
    int32_t ProcessMsg(const vexel::engine::GuiQueuedEvent& event) override;
    void Show(bool show, bool playSound = true) override;
    void onInitDlg() override;

    static bool IsShown() { return IsShow(); }
    void setItemSlot(uint8_t slot) { itemSlot_ = slot; }
    uint8_t getItemSlot() const { return itemSlot_; }
    // Every frame while shown: the preview's animation and its turning.
    void update(float seconds);
    // One step forward (next) or back through the look's hair styles or
    // colours; nothing without a look record or with an empty list.
    void stepHairStyle(bool next);
    void stepHairColour(bool next);

    int32_t hairStyle() const { return hairStyle_; }
    int32_t hairColour() const { return hairColour_; }
    bool turningLeft() const { return turningLeft_ != 0; }
    bool turningRight() const { return turningRight_ != 0; }
    const CharLookInfo* lookRecord() const { return lookRecord_; }
    CClientCharBase* preview() const { return preview_.get(); }
    ModelView& modelView() { return modelView_; }

private:
    void loadLook();
    void refresh();
    // index + 1 or - 1 over a list of n entries (n > 0).
    static int32_t stepIndex(int32_t index, bool next, size_t n);
    void sendChoice();

    vexel::utils::AutoRef<vexel::engine::GUI_button> turnLeft_;
    vexel::utils::AutoRef<vexel::engine::GUI_button> turnRight_;
    vexel::utils::AutoRef<vexel::engine::GUI_button> stylePrev_;
    vexel::utils::AutoRef<vexel::engine::GUI_button> styleNext_;
    vexel::utils::AutoRef<vexel::engine::GUI_button> colourPrev_;
    vexel::utils::AutoRef<vexel::engine::GUI_button> colourNext_;
    vexel::utils::AutoRef<vexel::engine::Widget> styleText_;
    vexel::utils::AutoRef<vexel::engine::Widget> colourText_;
    vexel::utils::AutoRef<vexel::engine::GUI_button> ok_;
    vexel::utils::AutoRef<vexel::engine::GUI_button> cancel_;
    vexel::utils::AutoRef<vexel::engine::Widget> shell3D_;
    ModelView modelView_;
    uint8_t itemSlot_ = kNoSlot;
    const CharLookInfo* lookRecord_ = nullptr;
    int32_t hairStyle_ = 0;
    int32_t hairColour_ = 0;
    std::unique_ptr<CClientCharBase> preview_;
    uint8_t turningLeft_ = 0;
    uint8_t turningRight_ = 0;
};
