/*
 * Runs the spectator's bar: Create names the layout, onInitDlg binds the exit button, and a click
 * on that button hides the bar and sends a leave request to the server.
 */
#include "game/battle/DlgAudienceCmd.h"

#include "game/net/ClientNetIO.h"
#include "game/battle/Battle.h"
#include "game/dialogs/GameDialog.h"
#include "netio/Wire.h"

using namespace vexel::engine;

CDlgAudienceCmd::CDlgAudienceCmd() { _bAlwaysShow = true; }

CDlgAudienceCmd::~CDlgAudienceCmd() { m_pExit = nullptr; }

bool CDlgAudienceCmd::Create(bool show, bool modal) {
    _bAlwaysShow = true;
    return CDlgBase::Create(game::dialogLayoutPath("audiencecmd.xml").c_str(), show, modal, false);
}

void CDlgAudienceCmd::onInitDlg() { game::bindControl(*this, "audiencecmd.exit", m_pExit); }

int32_t CDlgAudienceCmd::ProcessMsg(const GuiQueuedEvent& event) {
    // A bar left over from a battle that has ended asks nothing.
    if (!theBattle().isInBattle()) return kDlgNotHandled;
    CDlgBase::ProcessMsg(event);
    if (event.Type != GUIEVENT_MOUSECLICK || !m_pExit || event.sender.get() != m_pExit.get()) return kDlgNotHandled;
    Show(false, false);
    // The buffer starts zeroed and only its first two bytes are filled, low byte first: 598 goes
    // out as 0x56 0x02, followed by eight zeros.
    uint8_t request[kLeaveBytes] = {};
    vexel::netio::putLE16(request, kLeaveWatching);
    CClientNetIO_M::GetInstance().Send(request, sizeof request);
    return kDlgHandled;
}
