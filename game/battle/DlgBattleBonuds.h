#pragma once
// CDlgBattleBonuds: the bonus pick the server may offer after a battle.
// Four monster figures stand in the dialog's own 3D view; the player
// points at one and clicks it within 30 s, and the choice (1 to 4) goes
// back to the server. One instance, kept in its own static pointer (not in
// the dialog registry). While it is shown no released key reaches a dialog
// behind it, and the close key leaves it alone. Main thread only.
#include <cstdint>

#include "engine/gui/controls/Controls.h"
#include "engine/gui/controls/ScrollBar.h"
#include "engine/gui/dlg/DlgBase.h"

namespace vexel::engine {
class RenderCallbackCamera;
class Ntransform;
}  // namespace vexel::engine
namespace vexel::netio {
struct NetInfo;
}
class CClientCharBase;

class CDlgBattleBonuds : public vexel::engine::CDlgBase {
public:
    static constexpr int32_t kFigures = 4;
    static constexpr uint32_t kTime = 30000;  // milliseconds
    static constexpr uint16_t kChoiceMessage = 721;
    static constexpr uint32_t kFirstMonster = 1101;
    static constexpr uint32_t kLastMonster = 3907;
    // Draws from the monster book per figure before it is left empty.
    static constexpr int32_t kMaxDraws = 32;

    CDlgBattleBonuds();
    ~CDlgBattleBonuds() override;

    static CDlgBattleBonuds* getInstance();
    static bool isVisible();
    static bool IsCreated() { return s_instance != nullptr; }
    static void Hide();
    static void Destroy();

    bool Create(bool show, bool modal) override;
    int32_t ProcessMsg(const vexel::engine::GuiQueuedEvent& event) override;
    int32_t ProcessKeyUp(int32_t key) override;
    void Show(bool show, bool playSound = true) override;
    void onInitDlg() override;

    // The server's offer (720): u16 id, u32 marked figure 1 to 4.
    int32_t onBattleBonus(const uint8_t* message, uint32_t length);
    int32_t OnA2CBattleBonus(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    // The mouse at a screen point (index below 0), or a figure index given.
    void onMouseMove(int32_t x, int32_t y, int32_t index);
    void choose();
    void update(float seconds);

    // Draws below n for the facing mode and the monster book (the kernel's
    // shared generator unless a test sets another; null restores it).
    using RandomSource = uint32_t (*)(uint32_t n);
    static void setRandomSource(RandomSource source);

    uint32_t timeLeft() const { return m_dwTimeLeft; }
    int32_t hovered() const { return m_cHovered; }
    uint8_t facingMode() const { return m_bFacing; }
    int32_t marked() const { return m_nMarked; }
    bool waiting() const { return m_bWaiting != 0; }
    CClientCharBase* figure(int32_t i) const { return i >= 0 && i < kFigures ? m_figures[i] : nullptr; }
    vexel::engine::Ntransform* figureGroup() const { return m_pGroup.get(); }
    vexel::engine::RenderCallbackCamera* camera() const { return m_pCamera; }
    vexel::engine::GUI_progressbar* timeBar() const { return m_pBar.get(); }

private:
    // Dresses figure i with a monster of the book; false when none with a
    // visible model came within the draws.
    bool dressFigure(int32_t i);
    void placeFigures();

    static CDlgBattleBonuds* s_instance;

    vexel::utils::AutoRef<vexel::engine::GUI_label> m_pTitle;
    vexel::utils::AutoRef<vexel::engine::GUI_progressbar> m_pBar;
    uint32_t m_dwTimeLeft = kTime;
    CClientCharBase* m_figures[kFigures] = {};
    vexel::utils::AutoRef<vexel::engine::Ntransform> m_pGroup;
    vexel::engine::RenderCallbackCamera* m_pCamera = nullptr;  // the view node's
    int8_t m_cHovered = -1;
    uint8_t m_bFacing = 1;
    int32_t m_nMarked = 0;
    uint8_t m_bWaiting = 0;
};
