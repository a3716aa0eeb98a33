/*
 * Fills the team window from the client's team object and turns its clicks into request records
 * for the server. Show(true) calls refresh, which resolves the own character, then its team, then
 * each slot's member, so nothing about the members is cached between refreshes. Slot 0 is the
 * captain, and both refresh and ProcessMsg derive the player's rights from that comparison. A
 * click only sends a record; the window's rows are rewritten by a later refresh. The helpers in
 * game::team also serve the portrait window.
 */
#include "game/dialogs/social/team/DlgTeam.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/gui/controls/CellGrid.h"
#include "engine/gui/dlg/DlgMgr.h"
#include "engine/gui/textboxes/EditBox.h"
#include "game/app/Hints.h"
#include "game/net/ClientNetIO.h"
#include "game/app/GameTables.h"
#include "game/characters/ClientCharBase.h"
#include "game/characters/ClientTeam.h"
#include "game/data/EffectRes.h"
#include "game/data/StringRes.h"
#include "game/data/TextCut.h"
#include "game/world/ChatSend.h"
#include "game/world/Game.h"
#include "game/dialogs/GameDialog.h"
#include "kernel/runtime/Log.h"
#include "netio/Wire.h"

using namespace vexel::engine;
using vexel::kernel::rvMPID;

namespace {

// The own character must be in this state before a set-captain request is sent.
constexpr int32_t kIdleState = 1;
// The order must follow the Label enum, because onInitDlg uses one index for both the pattern and
// the m_labels entry.
const char* const kLabelPatterns[CDlgTeam::kLabelCount] = {
    "team.label.member%dname", "team.label.member%dnick", "team.label.member%dmems",
    "team.label.member%djobs", "team.label.member%dlvls", "team.label.member%dlvl"};

std::string nameFor(const char* pattern, int32_t index) {
    char name[64];
    std::snprintf(name, sizeof name, pattern, index);
    return name;
}

template <class T>
void bindRow(CDlgBase& dialog, const char* pattern, int32_t index, vexel::utils::AutoRef<T>& ref) {
    game::bindControl(dialog, nameFor(pattern, index).c_str(), ref);
}

// Accepts null so that callers need not check controls that were not bound, such as row 0's
// make-captain button.
void show(Widget* widget, bool on) {
    if (widget != nullptr) widget->setShow(on);
}

bool isZero(const rvMPID& id) { return id == rvMPID(); }

void sendRecord(const std::vector<uint8_t>& record) {
    CClientNetIO_M::GetInstance().Send(record.data(), uint32_t(record.size()));
}

}  // namespace

namespace game::team {

// The record is 10 bytes, little-endian: the request id at 0, the member's Key at 2 and its Index
// at 6. Kick and set-captain share this layout and differ only in the id.
std::vector<uint8_t> memberRequest(uint16_t id, const rvMPID& member) {
    std::vector<uint8_t> out(10, 0);
    vexel::netio::putLE16(out.data(), id);
    vexel::netio::putLE32(out.data() + 2, member.Key);
    vexel::netio::putLE32(out.data() + 6, member.Index);
    return out;
}

// Only the two-byte request id is sent; the record names no member.
std::vector<uint8_t> leaveRequest() {
    std::vector<uint8_t> out(2, 0);
    vexel::netio::putLE16(out.data(), kReqLeave);
    return out;
}

std::vector<uint8_t> renameRequest(const char* name) {
    // Eight zero bytes, then the name field; every byte after the text
    // stays zero.
    std::vector<uint8_t> out(31, 0);
    // The 31 bytes are 2 for the id, 8 zeros and 21 for the name at offsets 10 to 30. A three-byte
    // name accepted whole takes 10 to 12 and leaves 13 to 30 zero.
    vexel::netio::putLE16(out.data(), kReqRename);
    const size_t n = game::fitCp936(name, CClientTeam::kNameBytes - 1);
    if (n > 0) std::memcpy(out.data() + 10, name, n);
    // Byte 30 is the last of the name field, so the name ends in a zero whatever was copied before
    // it.
    out[30] = 0;
    return out;
}

// Null while the world has no own character id, and also when the id is known but the character
// cannot be found. Callers have to handle both the same way.
CClientCharBase* ownCharacter() {
    rvMPID id;
    if (!worldOwnCharacterId(id)) return nullptr;
    return findCharacter(id);
}

CClientTeam* ownTeam() {
    CClientCharBase* own = ownCharacter();
    return own != nullptr ? own->GetTeam() : nullptr;
}

CClientCharBase* findCharacter(const rvMPID& id) {
    // Empty team slots hold the zero id, so this turns an empty slot into null without asking the
    // world.
    if (isZero(id)) return nullptr;
    return worldFindPlayer(id);
}

void showPortraitIcon(GUI_cell* cell, const CClientCharBase& character) {
    if (cell == nullptr) return;
    int32_t iconId = 0;
    const CharLookInfo* look = character.getLookInfo();
    const int32_t figure = character.getFigure();
    // The figure is an index into the heads of the look, so it is checked at both ends. With no
    // look, or a figure outside the list, iconId stays 0 and the default icon is used.
    if (look != nullptr && figure >= 0 && size_t(figure) < look->heads.size())
        iconId = std::atoi(look->heads[size_t(figure)].icon.c_str());
    IconInfo& icon = iconId != 0 ? g_IconRes.getIconInfo(iconId) : g_IconRes.getDefaultIcon();
    cell->setItemImage(icon.texture.get(), GuiRect{icon.x, icon.y, icon.width, icon.height}, 0, false, 0);
}

}  // namespace game::team

using namespace game::team;

// --- CDlgTeam --------------------------------------------------------------------------

CDlgTeam::~CDlgTeam() {
    // Runs before the members are destroyed, so the views let go of their host buttons while the
    // button references still exist.
    for (ModelView& view : m_views) view.attach(nullptr);
}

bool CDlgTeam::Create(bool show, bool modal) {
    return CDlgBase::Create(game::dialogLayoutPath("team.xml").c_str(), show, modal, false);
}

void CDlgTeam::onInitDlg() {
    for (int32_t row = 0; row < kRows; ++row) {
        bindRow(*this, "team.cell.member%d", row, m_cells[row]);
        bindRow(*this, "team.button.memberp%d", row, m_portraitButtons[row]);
        for (int32_t l = 0; l < kLabelCount; ++l) bindRow(*this, kLabelPatterns[l], row, m_labels[row][l]);
        bindRow(*this, "team.button.member%d", row, m_rowButtons[row]);
        // Row 0 is the captain's own, so it gets no make-captain button and m_captainButtons[0]
        // stays null.
        if (row > 0) bindRow(*this, "team.button.captain%d", row, m_captainButtons[row]);
        // The host button has to be bound first: the view draws on it and takes its width and
        // height as the viewport. A layout without the button leaves that row's view unattached.
        if (Widget* host = m_portraitButtons[row].get()) {
            m_views[row].attach(host);
            m_views[row].setViewport(0, 0, host->getRect().w, host->getRect().h);
        }
    }
    game::bindControl(*this, "team.edit.name", m_pName);
    game::bindControl(*this, "team.button.name", m_pNameButton);
    CDlgMgr::getInstance()->registerDlg(this);
}

void CDlgTeam::Show(bool show, bool playSound) {
    // The rows are brought up to date before the window appears; hiding skips this work.
    if (show) refresh();
    CDlgBase::Show(show, playSound);
}

void CDlgTeam::hideRow(int32_t row) {
    show(m_cells[row].get(), false);
    show(m_portraitButtons[row].get(), false);
    for (auto& l : m_labels[row]) show(l.get(), false);
    show(m_rowButtons[row].get(), false);
    show(m_captainButtons[row].get(), false);
}

void CDlgTeam::refresh() {
    CClientCharBase* own = ownCharacter();
    if (own == nullptr) return;
    CClientTeam* team = own->GetTeam();
    if (team == nullptr) {
        CDlgBase::Show(false, false);
        return;
    }
    // Slot 0 holds the captain's id. The flag decides whether the name can be edited and which row
    // buttons appear.
    const bool captain = team->getMember(0) == own->MPID();
    if (m_pName) {
        m_pName->setText(team->getName());
        m_pName->setEnable(captain);
    }
    if (m_pNameButton) m_pNameButton->setEnable(captain);
    // Read once per refresh so that all rows use the same kind of portrait.
    const bool models = game::chat_send::portrait3D();
    for (int32_t row = 0; row < kRows; ++row) {
        const rvMPID id = team->getMember(row);
        if (isZero(id)) {
            hideRow(row);
            continue;
        }
        CClientCharBase* member = findCharacter(id);
        if (member == nullptr) continue;
        // The model button and the icon cell are alternatives for one place: whichever is filled
        // is shown and the other hidden, so switching the portrait setting takes effect at the
        // next refresh.
        if (models) {
            m_views[row].CreateProtagonistModel(member, true, false);
            show(m_portraitButtons[row].get(), true);
            show(m_cells[row].get(), false);
        } else {
            if (m_cells[row]) {
                m_cells[row]->clearItem();
                showPortraitIcon(m_cells[row].get(), *member);
            }
            show(m_cells[row].get(), true);
            show(m_portraitButtons[row].get(), false);
        }
        if (Widget* name = m_labels[row][kName].get()) name->setText(member->getName().c_str());
        if (Widget* nick = m_labels[row][kNick].get()) nick->setText(StringRes::getJobString(member->getJob()));
        if (Widget* level = m_labels[row][kLvl].get()) level->setText(std::to_string(member->Level()).c_str());
        for (auto& l : m_labels[row]) show(l.get(), true);
        const bool ownRow = id == own->MPID();
        if (Widget* button = m_rowButtons[row].get()) {
            // The captain gets a button on every filled row, while another member gets one on the
            // own row only.
            if (captain || ownRow) {
                button->setText(g_StringRes.GetString(captain && !ownRow ? "TEAM_BUTTON_KICK" : "TEAM_BUTTON_QUIT"));
                button->setShow(true);
            } else {
                button->setShow(false);
            }
        }
        show(m_captainButtons[row].get(), captain);
    }
}

// Changes the edit box only, not the team object; the next refresh writes the team's own name over
// it. Null clears the box.
void CDlgTeam::showTeamName(const char* text) {
    if (m_pName) m_pName->setText(text != nullptr ? text : "");
}

void CDlgTeam::updatePortraits() {
    if (IsShow()) {
        if (GUI_window* root = getRootWindow()) {
            const GuiRect& rect = root->getRect();
            if (rect.x != m_lastPosition[0] || rect.y != m_lastPosition[1]) {
                m_lastPosition[0] = rect.x;
                m_lastPosition[1] = rect.y;
            }
        }
    }
    // The cameras need fitting only while models are in use; with icons this step does nothing.
    if (game::chat_send::portrait3D())
        for (ModelView& view : m_views) view.fitCamera(false);
}

int32_t CDlgTeam::ProcessMsg(const GuiQueuedEvent& event) {
    if (event.Type != GUIEVENT_MOUSECLICK) return kDlgNotHandled;
    // The close button is tested first, before the sender is compared with the window's own
    // controls.
    if (game::isCloseButtonClick(*this, event)) {
        Show(false, true);
        return kDlgHandled;
    }
    Widget* sender = event.sender.get();
    if (sender == nullptr) return kDlgNotHandled;
    CClientCharBase* own = ownCharacter();
    CClientTeam* team = own != nullptr ? own->GetTeam() : nullptr;
    // True only when both the own character and the team exist, so code guarded by this flag may
    // use team without another null check.
    const bool captain = team != nullptr && team->getMember(0) == own->MPID();
    if (sender == m_pNameButton.get()) {
        // The right is checked again at the click, since the captain may have changed after the
        // last refresh set the button's state. The click counts as handled even when nothing is
        // sent.
        if (captain && m_pName) {
            m_pName->prepareCaption();
            sendRecord(renameRequest(m_pName->getCaption().c_str()));
        }
        return kDlgHandled;
    }
    for (int32_t row = 0; row < kRows; ++row) {
        if (sender == m_rowButtons[row].get()) {
            if (captain)
                sendRecord(memberRequest(kReqKick, team->getMember(row)));
            else
                sendRecord(leaveRequest());
            return kDlgHandled;
        }
        if (row > 0 && sender == m_captainButtons[row].get()) {
            // Without a team the id is zero. A non-zero id therefore implies that own is not null,
            // which the state test below relies on.
            const rvMPID id = team != nullptr ? team->getMember(row) : rvMPID();
            if (!isZero(id)) {
                if (own->getState() != kIdleState)
                    game::ShowHint("TEAM_SETCAPTAIN_STATEERROR");
                else
                    sendRecord(memberRequest(kReqSetCaptain, id));
            }
            return kDlgHandled;
        }
    }
    return kDlgNotHandled;
}
