#pragma once
// Small dialogs of the world and of the login screen:
// - CFpsHit ("fpsHint.xml"): the frame-rate line, switched with Ctrl+R;
// - CDlgListboxName ("ListboxNameWnd.xml"): the friend names the mail
//   dialog takes a recipient from;
// - CWorldSpeakHint ("world_speak_hint.xml"): the question before a line
//   goes out on the public channel, with a box that stops it for good
//   (bit 29 of the player's setting flags);
// - CDlgStaff ("staff.xml"): the login screen's scrolling staff list;
// - CDlgSwitch ("switch.xml"): seven boxes unticked on world entry;
// - cSoftKeyBoard ("keyboard.xml"): the login screen's on-screen keyboard.
// Also the goods buffer of one item mall category (MallGoodsBuffer).
// Main thread only.
#include <array>
#include <cstdint>
#include <memory>

#include "engine/gui/dlg/DlgSingleton.h"

namespace vexel::engine {
class GUI_button;
class GUI_checkbox;
class GUI_editlog;
class GUI_listbox;
}  // namespace vexel::engine

class CFpsHit : public vexel::engine::CDlgSingleton {
    DLG_SINGLETON(CFpsHit)

public:
    bool Create(bool show, bool modal) override;
    void onInitDlg() override;
    // The label shows "FPS_STRING" with the frame rate of this frame delta.
    void SetFps(float frameDelta);
    // Ctrl+R: shown when hidden, else hidden.
    static void toggle();
    vexel::engine::Widget* label() const { return m_pText; }

private:
    vexel::engine::Widget* m_pText = nullptr;
};

class CDlgListboxName : public vexel::engine::CDlgSingleton {
    DLG_SINGLETON(CDlgListboxName)

public:
    bool Create(bool show, bool modal) override;
    void onInitDlg() override;
    void Show(bool show, bool playSound = true) override;
    int32_t ProcessMsg(const vexel::engine::GuiQueuedEvent& event) override;
    void ShowAt(int32_t x, int32_t y);
    vexel::engine::GUI_listbox* list() const { return m_pList; }

private:
    vexel::engine::GUI_listbox* m_pList = nullptr;
};

class CWorldSpeakHint : public vexel::engine::CDlgSingleton {
    DLG_SINGLETON(CWorldSpeakHint)

public:
    static constexpr uint64_t kNeverAskBit = uint64_t(1) << 29;
    bool Create(bool show, bool modal) override;
    void onInitDlg() override;
    void Show(bool show, bool playSound = true) override;
    int32_t ProcessMsg(const vexel::engine::GuiQueuedEvent& event) override;

    vexel::engine::GUI_button* yes() const { return m_pYes; }
    vexel::engine::GUI_button* no() const { return m_pNo; }
    vexel::engine::GUI_checkbox* neverShow() const { return m_pNever; }

private:
    // Bit 29 takes the box's state; 582 goes out when it changed.
    void applyBox();

    vexel::engine::GUI_button* m_pYes = nullptr;
    vexel::engine::GUI_button* m_pNo = nullptr;
    vexel::engine::GUI_checkbox* m_pNever = nullptr;
};

class CDlgStaff : public vexel::engine::CDlgSingleton {
    DLG_SINGLETON(CDlgStaff)

public:
    static constexpr float kTop = 400.0f;
    static constexpr float kBottom = -300.0f;
    static constexpr float kSpeed = 20.0f;

    bool Create(bool show, bool modal) override;
    void onInitDlg() override;
    void Show(bool show, bool playSound = true) override;
    int32_t ProcessMsg(const vexel::engine::GuiQueuedEvent& event) override;
    int32_t ProcessKeyDown(int32_t key) override;
    // The list moves to the scroll position, which then falls by the frame
    // delta's share of the speed.
    void Scroll(float frameDelta);

    float scrollPosition() const { return m_fScroll; }
    bool fast() const { return m_bFast != 0; }
    vexel::engine::Widget* cover() const { return m_pCover; }
    vexel::engine::GUI_editlog* list() const { return m_pList; }

private:
    vexel::engine::Widget* m_pCover = nullptr;
    vexel::engine::GUI_editlog* m_pList = nullptr;
    float m_fScroll = kTop;
    uint8_t m_bFast = 0;
};

class CDlgSwitch : public vexel::engine::CDlgSingleton {
    DLG_SINGLETON(CDlgSwitch)

public:
    static constexpr int32_t kBoxes = 7;
    static const char* const kBoxNames[kBoxes];
    bool Create(bool show, bool modal) override;
    void onInitDlg() override;
    void UncheckAll();
    vexel::engine::GUI_checkbox* box(int32_t index) const { return m_boxes[size_t(index)]; }

private:
    std::array<vexel::engine::GUI_checkbox*, kBoxes> m_boxes{};
};

class cSoftKeyBoard : public vexel::engine::CDlgSingleton {
    DLG_SINGLETON(cSoftKeyBoard)

public:
    static constexpr int32_t kCharButtons = 47;
    // Character buttons 0..20: plain and shifted codes; 21..46 the letters.
    static const uint8_t kSymbols[21][2];

    bool Create(bool show, bool modal) override;
    void onInitDlg() override;
    int32_t ProcessMsg(const vexel::engine::GuiQueuedEvent& event) override;

    // The code character button i types in the current states (0 for none).
    int32_t characterOf(int32_t button) const;

    vexel::engine::GUI_button* charButton(int32_t index) const { return m_chars[size_t(index)]; }
    vexel::engine::GUI_checkbox* capsBox() const { return m_pCaps; }
    vexel::engine::GUI_checkbox* shiftBox() const { return m_pShift; }
    vexel::engine::GUI_button* tab() const { return m_pTab; }
    vexel::engine::GUI_button* backspace() const { return m_pBackspace; }
    vexel::engine::GUI_button* enter() const { return m_pEnter; }
    vexel::engine::GUI_button* space() const { return m_pSpace; }
    bool caps() const { return m_bCaps != 0; }
    bool shift() const { return m_bShift != 0; }

private:
    std::array<vexel::engine::GUI_button*, kCharButtons> m_chars{};
    vexel::engine::GUI_button* m_pTab = nullptr;
    vexel::engine::GUI_button* m_pBackspace = nullptr;
    vexel::engine::GUI_button* m_pEnter = nullptr;
    vexel::engine::GUI_button* m_pSpace = nullptr;
    vexel::engine::GUI_checkbox* m_pCaps = nullptr;
    vexel::engine::GUI_checkbox* m_pShift = nullptr;
    uint8_t m_bCaps = 0;
    uint8_t m_bShift = 0;
    uint8_t m_bLower = 1;
};

// The goods records of one item mall category as the server sent them.
// A record is 44 bytes plus the u8 at its offset 8, the u16 at 29 and 12
// times the u8 at 39 (little-endian). Lookups never read outside the
// buffer: a record that does not fit whole is not there.
class MallGoodsBuffer {
public:
    static constexpr int32_t kFixedBytes = 44;
    MallGoodsBuffer() = default;
    MallGoodsBuffer(const MallGoodsBuffer&) = delete;
    MallGoodsBuffer& operator=(const MallGoodsBuffer&) = delete;

    // Takes the array (the previous one is freed); null, 0, 0 empties it.
    void Set(std::unique_ptr<uint8_t[]> data, int32_t length, int32_t count);
    // The start of record n (from 0), or null.
    const uint8_t* GetRecord(int32_t n) const;
    // The byte length of the record at p with `remaining` bytes from p to
    // the end; 0 when its fixed part or its whole length does not fit.
    static int32_t recordLength(const uint8_t* p, int32_t remaining);

    // A mall category message (637): category at 2, data length at 4 bytes
    // from 6, record count at 10, the data from 14. The data is copied into
    // `into` only when its length lies within the message; false otherwise
    // (the buffer then stays as it was).
    static constexpr uint32_t kMessageHeader = 14;
    static bool takeMessage(const uint8_t* message, uint32_t length, MallGoodsBuffer& into, int32_t& category);

    const uint8_t* data() const { return m_data.get(); }
    // The bytes for an owner that updates fields in place (the mall's stock
    // counts); record lengths must not change.
    uint8_t* data() { return m_data.get(); }
    int32_t length() const { return m_length; }
    int32_t count() const { return m_count; }

private:
    std::unique_ptr<uint8_t[]> m_data;
    int32_t m_length = 0;
    int32_t m_count = 0;
};

