/*
 * Counts the slots down against the HUD clock and writes the time left into their labels. addTimer
 * arms a slot with its time and a clock stamp, and Tick, run as a world dialog step, subtracts
 * what has passed since that stamp and renews it. The two fields of a slot therefore belong
 * together: changing one without the other would falsify the next subtraction.
 */
#include "game/hud/DlgTimer.h"

#include <cstdio>

#include "engine/scene/config/Config.h"
#include "game/app/GameTables.h"
#include "game/hud/HudTime.h"
#include "kernel/runtime/Log.h"

using namespace vexel::engine;

namespace {
constexpr uint32_t kRefreshMs = 1000;
}

bool DlgTimer::Create(bool show, bool modal) {
    _bAlwaysShow = true;
    return CDlgBase::Create((Config::getInstance().guiFolder + "timer.xml").c_str(), show, modal, false);
}

void DlgTimer::onInitDlg() {
    char name[32];
    for (int32_t i = 0; i < kSlots; ++i) {
        std::snprintf(name, sizeof name, "timer.cell.%d", i);
        m_pCell[i] = GetDlgCtrl(name);
        std::snprintf(name, sizeof name, "timer.lbl.time.%d", i);
        m_pTime[i] = GetDlgCtrl(name);
        std::snprintf(name, sizeof name, "timer.lbl.desc.%d", i);
        m_pDesc[i] = GetDlgCtrl(name);
        for (Widget* control : {m_pCell[i], m_pTime[i], m_pDesc[i]}) {
            if (!control) continue;
            control->setShow(true);
            m_mapCtrlSlot[control] = i + 1;
        }
        m_slots[i] = Slot{};
    }
}

void DlgTimer::Show(bool show, bool playSound) {
    CDlgBase::Show(show, playSound);
    if (show) BringToTop();
}

void DlgTimer::showSlot(int32_t i, bool show) {
    for (Widget* control : {m_pCell[i], m_pTime[i], m_pDesc[i]})
        if (control && control->isShown() != show) control->setShow(show);
}

void DlgTimer::addTimer(uint32_t slot, int32_t ms) {
    // The slot is unsigned, so a negative number from a caller arrives as a huge one and is
    // refused here too.
    if (slot >= kSlots) {
        vexel::kernel::logError("[DlgTimer::addTimer] slot over.\r\n");
        return;
    }
    Slot& entry = m_slots[slot];
    // A negative time is stored but neither shows nor hides anything, and Tick passes over the
    // slot.
    entry.remaining = ms;
    if (ms > 0) {
        entry.lastUpdate = game::hudNowMs();
        Show(true, true);
    } else if (ms == 0) {
        showSlot(static_cast<int32_t>(slot), false);
    }
}

void DlgTimer::Tick() {
    const uint32_t now = game::hudNowMs();
    for (int32_t i = 0; i < kSlots; ++i) {
        Slot& entry = m_slots[i];
        if (entry.remaining <= 0) continue;
        // Unsigned subtraction stays right when the clock wraps: from 4294967196 to 100 gives 200.
        const uint32_t elapsed = now - entry.lastUpdate;
        if (elapsed <= kRefreshMs) continue;
        // With 5000 left and 1016 elapsed, 3984 remain. Testing for elapsed >= remaining first
        // keeps the result from going below 0.
        entry.remaining = elapsed >= uint32_t(entry.remaining) ? 0 : entry.remaining - int32_t(elapsed);
        entry.lastUpdate = now;
        if (entry.remaining <= 0) continue;
        // The close button only hides the dialog, so a slot still running brings it back at its
        // next refresh.
        if (!IsShow()) Show(true, true);
        const int32_t ms = entry.remaining;
        // The parts are not padded: 3725000 ms reads "1:2:5".
        if (m_pTime[i]) m_pTime[i]->setText(
            (std::to_string(ms / 3600000) + ":" + std::to_string(ms / 60000 % 60) + ":" + std::to_string(ms / 1000 % 60))
                .c_str());
        showSlot(i, true);
    }
}

int32_t DlgTimer::ProcessMsg(const GuiQueuedEvent& event) {
    if (event.Type == GUIEVENT_MOUSECLICK && _pWindow && event.sender.get() &&
        event.sender.get() == _pWindow->getCloseButton()) {
        Show(false, true);
        return kDlgHandled;
    }
    return kDlgNotHandled;
}

namespace {
const bool g_worldStep = [] {
    // Registered during static initialisation. The IsCreated test keeps the step from creating the
    // dialog just to tick it.
    game::gameTables().worldDialogSteps[game::kStepDlgTimerIfCreated] = [](float) {
        if (DlgTimer::IsCreated()) DlgTimer::GetInstance()->Tick();
    };
    return true;
}();
}  // namespace
