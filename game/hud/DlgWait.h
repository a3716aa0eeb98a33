#pragma once
// DlgWait: the bar that fills while the player gathers, manufactures,
// enchants or disenchants, then calls its opener back. The opener fills the
// completion functor, the sound group and the kind, then calls Start. The
// bar runs from 0 to 256 over the duration; when the time is over the
// functor runs once and the dialog stays shown until Stop.
#include <cstdint>

#include "engine/gui/dlg/DlgSingleton.h"
#include "game/app/FuncPtrHolder.h"

namespace vexel::engine {
class GUI_progressbar;
}

class DlgWait : public vexel::engine::CDlgSingleton {
    DLG_SINGLETON(DlgWait)

public:
    enum Kind : int32_t { kManufacture = 1, kDisenchant = 2, kEnchant = 3, kGathering = 4 };
    static constexpr int32_t kBarRange = 256;
    // Success and failure sounds are the group plus these.
    static constexpr int32_t kSuccessSound = 1200;
    static constexpr int32_t kFailureSound = 1400;

    bool Create(bool show, bool modal) override;
    void onInitDlg() override;
    void Show(bool show, bool playSound = true) override;
    int32_t ProcessMsg(const vexel::engine::GuiQueuedEvent& event) override;
    int32_t ProcessKeyDown(int32_t key) override;

    virtual void Tick();
    virtual void Start(int32_t milliseconds);
    virtual void Stop();
    // The server's answer to the action: hint, sound and effect by kind.
    void OnResult(int32_t result);

    bool isRunning() const { return m_bRunning; }
    vexel::engine::GUI_progressbar* getBar() const { return m_pBar; }

    tollan::VoidCallHolder m_funcOnDone;
    uint32_t m_dwStartTime = 0;
    int32_t m_nDuration = 0;
    bool m_bRunning = false;
    int32_t m_nSoundGroup = 0;
    int32_t m_nKind = 0;

private:
    // Cancels a gathering when the user is gathering; 2 either way.
    int32_t cancel();

    vexel::engine::GUI_progressbar* m_pBar = nullptr;  // a control of this dialog
};
