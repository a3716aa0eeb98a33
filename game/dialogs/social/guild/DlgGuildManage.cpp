// The chairman's page of the guild: the six rank names and the
// announcement, each sent on its own button.
#include <cstdio>

#include "engine/gui/dlg/DlgMgr.h"
#include "engine/gui/textboxes/EditBox.h"
#include "game/app/Hints.h"
#include "game/net/ClientNetIO.h"
#include "game/data/StringRes.h"
#include "game/dialogs/GameDialog.h"
#include "game/dialogs/social/guild/DlgGuild.h"

using namespace vexel::engine;
using namespace game::guild;

namespace {

// The network client gets a pointer and a byte count, so the record must live until Send returns;
// the temporaries the submit methods build last that long.
void send(const std::vector<uint8_t>& record) {
    CClientNetIO_M::GetInstance().Send(record.data(), uint32_t(record.size()));
}

// A missing edit box reads as empty text. submitRankName refuses that with a hint, while
// submitAnnounce has no check for empty text and goes on to the filter.
std::string editText(GUI_edit* edit) {
    if (edit == nullptr) return {};
    edit->prepareCaption();
    return edit->getCaption();
}

}  // namespace

CDlgGuildManage::~CDlgGuildManage() = default;

bool CDlgGuildManage::Create(bool show, bool modal) {
    return CDlgBase::Create(game::dialogLayoutPath("guildmanage.xml").c_str(), show, modal, false);
}

void CDlgGuildManage::onInitDlg() {
    char name[64];
    // The rank number is part of the control's name: r = 2 binds rankname2 of both the button and
    // the edit box at index 2. ProcessMsg relies on this shared index to pair a clicked button
    // with its text.
    for (int32_t r = 0; r < kRanksShown; ++r) {
        std::snprintf(name, sizeof name, "guildmanage.button.rankname%d", r);
        game::bindControl(*this, name, m_rankButtons[r]);
        std::snprintf(name, sizeof name, "guildmanage.edit.rankname%d", r);
        game::bindControl(*this, name, m_rankEdits[r]);
    }
    game::bindControl(*this, "guildmanage.button.ok", m_pOk);
    game::bindControl(*this, "guildmanage.button.cancel", m_pCancel);
    game::bindControl(*this, "guildmanage.label.guildname", m_pGuildLabel);
    game::bindControl(*this, "guildmanage.static.guildnametext", m_pGuildName);
    game::bindControl(*this, "guildmanage.edit.guildannounce", m_pAnnounce);
    game::bindControl(*this, "guildmanage.static.guildannounceBG", m_pAnnounceBG);
    CDlgMgr::getInstance()->registerDlg(this);
}

void CDlgGuildManage::setAnnounceText(const char* text) {
    if (m_pAnnounce) m_pAnnounce->setText(text != nullptr ? text : "");
}

// A rank outside 0 to kRanksShown - 1 or an unbound box is ignored; null text empties the box.
void CDlgGuildManage::setRankNameText(int32_t rank, const char* text) {
    if (rank < 0 || rank >= kRanksShown || !m_rankEdits[rank]) return;
    m_rankEdits[rank]->setText(text != nullptr ? text : "");
}

// Null leaves the present name standing here, unlike in the two setters above, where it clears.
void CDlgGuildManage::setGuildNameText(const char* text) {
    if (text != nullptr && m_pGuildName) m_pGuildName->setText(text);
}

int32_t CDlgGuildManage::ProcessMsg(const GuiQueuedEvent& event) {
    if (event.Type != GUIEVENT_MOUSECLICK) return kDlgNotHandled;
    if (game::isCloseButtonClick(*this, event)) {
        Show(false, true);
        return kDlgHandled;
    }
    Widget* sender = event.sender.get();
    // With null ruled out here, a button that was not bound can't match the sender in the
    // comparisons below.
    if (sender == nullptr) return kDlgNotHandled;
    for (int32_t r = 0; r < kRanksShown; ++r) {
        if (sender != m_rankButtons[r].get()) continue;
        submitRankName(r, editText(m_rankEdits[r].get()));
        return kDlgHandled;
    }
    if (sender == m_pOk.get()) {
        submitAnnounce(editText(m_pAnnounce.get()));
        return kDlgHandled;
    }
    if (sender == m_pCancel.get()) {
        // Cancel empties the announcement box only; the window stays open and nothing is sent.
        if (m_pAnnounce) m_pAnnounce->setText("");
        return kDlgHandled;
    }
    return kDlgNotHandled;
}

bool CDlgGuildManage::submitRankName(int32_t rank, const std::string& name) {
    if (rank < 0 || rank >= kRanksShown) return false;
    // size() counts bytes, not characters, so a name in a multi-byte encoding reaches the limit
    // with fewer letters. A name of exactly kRankNameBytes passes.
    if (name.size() > kRankNameBytes) {
        game::ShowHintM("GUILD_ERROR_RANKNAMETOOLONG", int32_t(kRankNameBytes));
        return false;
    }
    if (name.empty()) {
        game::ShowHint("GUILD_ERROR_RANKNAMEEMPTY");
        return false;
    }
    // True from the filter means the name is refused; this method adds no hint of its own.
    if (g_StringRes.checkFilter(name, true, true, true, true)) return false;
    send(rankNameRequest(uint8_t(rank), name));
    return true;
}

bool CDlgGuildManage::submitAnnounce(const std::string& text) {
    if (text.size() > kAnnounceBytes) {
        game::ShowHintM("GUILD_ANNOUNCE_TOOLONG", int32_t(kAnnounceBytes));
        return false;
    }
    if (g_StringRes.checkFilter(text, true, true, true, false)) return false;
    send(announceRequest(text));
    return true;
}
