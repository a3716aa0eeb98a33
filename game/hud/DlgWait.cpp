/*
 * Turns elapsed HUD clock time into the fill of a bar, and afterwards presents the outcome of the
 * action the bar stood for. Start stamps the clock, and Tick compares against that stamp until the
 * time is over. The registered step calls Tick only while the dialog is shown, so a hidden bar
 * does not reach its callback. The kind steers the rest: whether a click can cancel, whom Stop
 * informs, and which hint and sound OnResult picks.
 */
#include "game/hud/DlgWait.h"

#include "engine/gui/controls/ScrollBar.h"
#include "engine/scene/config/Config.h"
#include "game/app/GameTables.h"
#include "game/characters/ClientCharUser.h"
#include "game/app/Hints.h"
#include "game/data/SoundDB.h"
#include "game/data/StringRes.h"
#include "game/hud/HudTime.h"
#include "game/characters/ClientCharBase.h"
#include "game/world/Game.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/dialogs/progression/crafting/DlgManufacture.h"

using namespace vexel::engine;

namespace {
constexpr int32_t kKeyEscape = 6;
constexpr int32_t kEnchantSuccessSound = 3;
constexpr int32_t kEnchantFailSound = 4;

void playAtOrigin(int32_t id) {
    PlaySoundRequest request;
    request.id = id;
    request.hasPosition = true;
    SoundDB::getInstance().playSound(request);
}
}  // namespace

bool DlgWait::Create(bool show, bool modal) {
    _bAlwaysShow = true;
    return CDlgBase::Create((Config::getInstance().guiFolder + "wait.xml").c_str(), show, modal, false);
}

void DlgWait::onInitDlg() {
    m_pBar = dynamic_cast<GUI_progressbar*>(GetDlgCtrl("wait.bar"));
    if (m_pBar) {
        m_pBar->setValues(0, kBarRange, 0);
        m_pBar->setEnable(true);
    }
    if (_pWindow) _pWindow->setEnable(true);
}

void DlgWait::Show(bool show, bool playSound) {
    // Emptied before it becomes visible, so the full bar of the last run does not show.
    if (show && m_pBar) m_pBar->setPos(0);
    CDlgBase::Show(show, playSound);
}

void DlgWait::Start(int32_t milliseconds) {
    m_bRunning = true;
    m_nDuration = milliseconds;
    m_dwStartTime = game::hudNowMs();
    Show(true, true);
}

// Clearing m_bRunning means a bar stopped early never calls its completion functor.
void DlgWait::Stop() {
    CDlgBase::Show(false, true);
    m_bRunning = false;
    // An enchant ends with its bar: nothing runs it on or answers it now.
    if (m_nKind == kEnchant && CDlgItem::IsCreated()) CDlgItem::GetInstance()->onEnchantBarClosed();
}

void DlgWait::Tick() {
    if (!m_bRunning) return;
    const uint32_t elapsed = game::hudNowMs() - m_dwStartTime;
    // A duration of 0 or less fails this test, so such a bar completes on its first Tick.
    if (m_nDuration > 0 && elapsed < static_cast<uint32_t>(m_nDuration)) {
        // 3000 ms of 4000 gives 3000 x 256 / 4000 = 192. The 64-bit product matters for long
        // waits: in 32 bits it would overflow from 16777216 ms on.
        if (m_pBar) m_pBar->setPos(static_cast<int32_t>(uint64_t(elapsed) * kBarRange / uint32_t(m_nDuration)));
        return;
    }
    // Cleared before the functor runs, so that a functor which calls Start again keeps its new
    // run.
    m_bRunning = false;
    if (m_pBar) m_pBar->setPos(kBarRange);
    m_funcOnDone.call();
}

// For the other kinds the input is still consumed, but the bar runs on. A gathering is stopped
// only if the user is still in that state.
int32_t DlgWait::cancel() {
    if (m_nKind == kGathering) {
        CClientCharUser* user = worldUser();
        if (user && user->getState() == CGame::kStateGathering) {
            user->stopGather(true);
            user->setState(CGame::kStateIdle);
            user->setAction(0, false);
            Stop();
        }
    }
    return kDlgHandled;
}

int32_t DlgWait::ProcessMsg(const GuiQueuedEvent& event) {
    if (!IsShow()) return kDlgNotHandled;
    if (event.Type == GUIEVENT_MOUSECLICK || event.Type == GUIEVENT_MOUSERIGHTCLICK) return cancel();
    return kDlgNotHandled;
}

int32_t DlgWait::ProcessKeyDown(int32_t key) {
    if (IsShow() && key == kKeyEscape) return cancel();
    return kDlgNotHandled;
}

void DlgWait::OnResult(int32_t result) {
    // An answer that comes after the bar was hidden gives no hint, sound or effect.
    if (!IsShow()) return;
    // A sound group of 5 gives 1205 for success and 1405 for failure. Enchanting uses its own two
    // fixed sounds instead.
    const int32_t success = m_nSoundGroup + kSuccessSound;
    const int32_t failure = m_nSoundGroup + kFailureSound;
    switch (m_nKind) {
        case kEnchant:
            game::ShowHint(result ? "STRING_ENCHANT_SUCCESS" : "STRING_ENCHANT_FAIL");
            playAtOrigin(result ? kEnchantSuccessSound : kEnchantFailSound);
            break;
        case kDisenchant:
            game::ShowHint(result ? "STRING_DISENCHANT_SUCCESS" : "STRING_DISENCHANT_FAIL");
            playAtOrigin(result ? success : failure);
            break;
        case kManufacture: {
            if (CDlgManufacture::IsCreated()) CDlgManufacture::GetInstance()->makeNext(result);
            // Results 1 and 2 count as made and the others as failed. Results 2 and 3 also add an
            // effect, so 3 gives the failure hint and sound together with the failure effect.
            const bool made = result == 1 || result == 2;
            game::ShowHint(made ? "STRING_MAKE_SUCCESS" : "STRING_MAKE_FAIL");
            playAtOrigin(made ? success : failure);
            // At the player's transform with its effect scale.
            if ((result == 2 || result == 3) && worldUser())
                worldUser()->addEffect(result == 2 ? "pingzhisuccess01" : "pingzhifail01", 2);
            break;
        }
        default:
            break;
    }
}

namespace {
const bool g_worldStep = [] {
    game::gameTables().worldDialogSteps[game::kStepDlgWaitIfShown] = [](float) {
        if (DlgWait::IsShow()) DlgWait::GetInstance()->Tick();
    };
    return true;
}();
}  // namespace
