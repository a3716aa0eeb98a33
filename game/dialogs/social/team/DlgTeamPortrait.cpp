/*
 * Keeps a compact strip of the other team members and their bars in step with the team. refresh
 * rebuilds the strip from the team's slots and records in m_ids who sits in which portrait.
 * Attribute messages and clicks then go through m_ids, the first from id to portrait, the second
 * from portrait to id. Clicks are passed on to the battle or to the world, depending on where the
 * player is. The window shows itself when refresh fills a portrait and hides itself when there is
 * no other member.
 */
#include <algorithm>
#include <cstdio>

#include "engine/gui/controls/CellGrid.h"
#include "engine/gui/dlg/DlgMgr.h"
#include "engine/gui/controls/ScrollBar.h"
#include "game/app/GameTables.h"
#include "game/app/MyView.h"
#include "game/battle/Battle.h"
#include "game/characters/ClientCharBase.h"
#include "game/characters/ClientTeam.h"
#include "game/hud/DlgMainToolbar.h"
#include "game/world/ChatSend.h"
#include "game/world/Game.h"
#include "game/dialogs/GameDialog.h"
#include "game/dialogs/social/team/DlgTeam.h"
#include "kernel/runtime/Log.h"
#include "netio/Wire.h"

using namespace vexel::engine;
using vexel::kernel::rvMPID;
using namespace game::team;

namespace {

// Valid battle slots are 0 to 29; the value 30 itself stands for no slot.
constexpr int32_t kBattleSlots = 30;

std::string nameFor(const char* pattern, int32_t index) {
    char name[64];
    std::snprintf(name, sizeof name, pattern, index);
    return name;
}

void show(Widget* widget, bool on) {
    if (widget != nullptr) widget->setShow(on);
}

bool inBattle() { return theBattle().isInBattle(); }

}  // namespace

CDlgTeamPortrait* CDlgTeamPortrait::GetInstance() {
    if (s_instance == nullptr) {
        // The pointer is set before Create runs, so a GetInstance call made during creation gets
        // this object instead of building a second one.
        s_instance = new CDlgTeamPortrait();
        s_instance->Create(false, false);
    }
    return s_instance;
}

// The pointer is already null when the destructor starts, so IsCreated is false throughout the
// teardown. Without an instance this deletes null, which does nothing.
void CDlgTeamPortrait::DestroyInstance() { delete std::exchange(s_instance, nullptr); }

// Asks without creating: going through GetInstance here would build the window merely to learn
// that it is hidden.
bool CDlgTeamPortrait::IsShown() { return s_instance != nullptr && s_instance->IsShow(); }

void CDlgTeamPortrait::HideInstance() {
    if (s_instance != nullptr) s_instance->Show(false, false);
}

CDlgTeamPortrait::~CDlgTeamPortrait() {
    for (ModelView& view : m_views) view.attach(nullptr);
    // Covers an instance deleted by another way than DestroyInstance, which would otherwise leave
    // the static pointer dangling. The comparison protects a different current instance.
    if (s_instance == this) s_instance = nullptr;
}

bool CDlgTeamPortrait::Create(bool show, bool modal) {
    return CDlgBase::Create(game::dialogLayoutPath("teamportrait.xml").c_str(), show, modal, false);
}

void CDlgTeamPortrait::onInitDlg() {
    for (int32_t p = 0; p < kPortraits; ++p) {
        game::bindControl(*this, nameFor("teamportrait.cell.member%d", p).c_str(), m_cells[p]);
        game::bindControl(*this, nameFor("teamportrait.button.member%d", p).c_str(), m_buttons[p]);
        game::bindControl(*this, nameFor("teamportrait.statictext.member%dname", p).c_str(), m_names[p]);
        game::bindControl(*this, nameFor("teamportrait.hp.member%d", p).c_str(), m_hp[p]);
        game::bindControl(*this, nameFor("teamportrait.mp.member%d", p).c_str(), m_mp[p]);
        for (GUI_progressbar* bar : {m_hp[p].get(), m_mp[p].get()}) {
            if (bar == nullptr) continue;
            bar->setText("");
            // The bars run from 0 to 100 because setBar supplies whole percentages, not raw
            // points.
            bar->setValues(0, 100, 0);
        }
        if (Widget* host = m_buttons[p].get()) {
            m_views[p].attach(host);
            m_views[p].setViewport(0, 0, host->getRect().w, host->getRect().h);
        }
    }
    CDlgMgr::getInstance()->registerDlg(this);
}

void CDlgTeamPortrait::hidePortrait(int32_t p) {
    show(m_cells[p].get(), false);
    show(m_buttons[p].get(), false);
    show(m_names[p].get(), false);
    show(m_hp[p].get(), false);
    show(m_mp[p].get(), false);
    // Clearing the id matters as much as hiding the controls: findMember would otherwise still
    // match a member who is no longer shown.
    m_ids[p] = rvMPID();
}

void CDlgTeamPortrait::clear() {
    for (int32_t p = 0; p < kPortraits; ++p) hidePortrait(p);
    Show(false, false);
}

void CDlgTeamPortrait::refresh() {
    CClientCharBase* own = ownCharacter();
    CClientTeam* team = own != nullptr ? own->GetTeam() : nullptr;
    // A team of one has nobody else to show, so it is treated like no team.
    if (team == nullptr || team->GetMemberCount() <= 1) {
        clear();
        return;
    }
    const bool models = game::chat_send::portrait3D();
    int32_t p = 0;
    // slot walks the team while p counts filled portraits, and p advances only for a member that
    // was found. With the player in slot 1 and others in slots 0 and 2, those two take portraits 0
    // and 1 with no gap.
    for (int32_t slot = 0; slot < CClientTeam::kSlots && p < kPortraits; ++slot) {
        const rvMPID id = team->getMember(slot);
        if (id == rvMPID() || id == own->MPID()) continue;
        CClientCharBase* member = findCharacter(id);
        // A member out of view has no character to read name, look or bars from, so it takes no
        // portrait.
        if (member == nullptr) continue;
        if (models) {
            m_views[p].CreateProtagonistModel(member, true, false);
            show(m_buttons[p].get(), true);
            show(m_cells[p].get(), false);
        } else {
            if (m_cells[p]) {
                m_cells[p]->clearItem();
                showPortraitIcon(m_cells[p].get(), *member);
            }
            show(m_cells[p].get(), true);
            show(m_buttons[p].get(), false);
        }
        if (Widget* name = m_names[p].get()) {
            name->setText(member->getName().c_str());
            // Slot 0 is the captain, whose name is yellow; the others are white. The colour is set
            // for both cases because a portrait may have held someone else before.
            if (slot == 0)
                name->setTextColor(255, 255, 0, 255, 0);
            else
                name->setTextColor(255, 255, 255, 255, 0);
            name->setShow(true);
        }
        m_ids[p] = id;
        show(m_hp[p].get(), true);
        show(m_mp[p].get(), true);
        setBar(p, 0, member->getHP(), member->getHPMax());
        setBar(p, 1, member->getMP(), member->getMPMax());
        ++p;
    }
    // Kept before the next loop moves p to the end. That loop empties the portraits left over from
    // a larger team.
    const int32_t filled = p;
    for (; p < kPortraits; ++p) hidePortrait(p);
    if (filled > 0) Show(true, false);
}

int32_t CDlgTeamPortrait::findMember(const rvMPID& id) const {
    for (int32_t p = 0; p < kPortraits; ++p)
        if (m_ids[p] != rvMPID() && m_ids[p] == id) return p;
    return kNone;
}

void CDlgTeamPortrait::setBar(int32_t portrait, int32_t kind, int32_t current, int32_t maximum) {
    // Refuses kNone as well, since 6 lies outside the four portraits, and ignores kinds other than
    // 0 (HP) and 1 (MP).
    if (portrait < 0 || portrait >= kPortraits || (kind != 0 && kind != 1)) return;
    // 150 of 200 gives 0.75 and position 75; 1 of 3 gives 33, as the fraction is cut off. A
    // maximum of 0 shows an empty bar instead of dividing by zero, and the clamp holds 250 of 200
    // at 100.
    float ratio = maximum != 0 ? static_cast<float>(current) / static_cast<float>(maximum) : 0.0f;
    ratio = std::clamp(ratio, 0.0f, 1.0f);
    if (GUI_progressbar* target = bar(portrait, kind)) target->setPos(static_cast<int32_t>(ratio * 100.0f));
}

int32_t CDlgTeamPortrait::onAttrChanged(const uint8_t* message, uint32_t length) {
    // The last field read ends at byte 18, so 19 bytes are the least that can be decoded.
    if (message == nullptr || length < kAttrChangedBytes) {
        vexel::kernel::logError("[CDlgTeamPortrait::onAttrChanged] a record of %u bytes is refused.\r\n", length);
        return -1;
    }
    // Little-endian layout: kind at 2, current at 3, maximum at 7, then the member's Key at 11 and
    // Index at 15.
    const uint8_t kind = message[2];
    const int32_t current = static_cast<int32_t>(vexel::netio::getLE32(message + 3));
    const int32_t maximum = static_cast<int32_t>(vexel::netio::getLE32(message + 7));
    const rvMPID id(vexel::netio::getLE32(message + 11), vexel::netio::getLE32(message + 15));
    // The character is updated as well as the bar, because refresh reads the values back from it
    // and would otherwise restore the old ones.
    if (CClientCharBase* member = findCharacter(id)) {
        if (kind == 0) {
            member->setHP(current);
            member->setHPMax(maximum);
        } else if (kind == 1) {
            member->setMP(current);
            member->setMPMax(maximum);
        }
    }
    // Looked up separately from the character: a portrait filled earlier still gets its bar moved
    // when the member has since left view.
    const int32_t p = findMember(id);
    if (p != kNone) setBar(p, kind, current, maximum);
    return 0;
}

void CDlgTeamPortrait::updatePortraits() {
    if (!game::chat_send::portrait3D()) return;
    for (ModelView& view : m_views) view.fitCamera(false);
}

// Either control may be the visible one, depending on the portrait setting, so both count. The
// result for no match is -1 here, not kNone.
int32_t CDlgTeamPortrait::portraitOf(const Widget* sender) const {
    for (int32_t p = 0; p < kPortraits; ++p)
        if (sender != nullptr && (sender == m_buttons[p].get() || sender == m_cells[p].get())) return p;
    return -1;
}

int32_t CDlgTeamPortrait::ProcessMsg(const GuiQueuedEvent& event) {
    if (event.Type != GUIEVENT_MOUSECLICK && event.Type != GUIEVENT_MOUSERIGHTCLICK) return kDlgNotHandled;
    const int32_t p = portraitOf(event.sender.get());
    if (p < 0) return kDlgNotHandled;
    const rvMPID id = m_ids[p];
    CClientCharBase* member = findCharacter(id);
    CGame* world = theView().peekGame();
    if (event.Type == GUIEVENT_MOUSECLICK) {
        if (inBattle()) {
            CBattle* battle = CBattle::current();
            // With no current battle the slot becomes 30, which fails the range test below and
            // ends in the log entry.
            const int32_t slot = battle != nullptr ? battle->findPlayerSlot(id) : kBattleSlots;
            if (slot < 0 || slot >= kBattleSlots) {
                vexel::kernel::logError(
                    "[CDlgTeamPortrait::ProcessMsg]: team's member(index:%d  mpid:%d) not find for battle! \r\n", p,
                    int32_t(id.Key));
            } else {
                // OnMouseLBClick takes no target, so the cursor has to be put on the member's slot
                // first.
                battle->updateMouseCursor(slot);
                battle->OnMouseLBClick();
            }
        } else if (member != nullptr && world != nullptr) {
            world->OnMouseLBClickChar(member);
        } else {
            vexel::kernel::logError("[CDlgTeamPortrait::ProcessMsg]: team's member(index:%d  mpid:%d) not find! \r\n",
                                    p, int32_t(id.Key));
        }
        return kDlgHandled;
    }
    // A right click in battle is consumed without opening the menu.
    if (inBattle()) return kDlgHandled;
    if (member == nullptr) {
        vexel::kernel::logError("[CDlgTeamPortrait::ProcessMsg]: team's member(index:%d  mpid:%d) not find! \r\n", p,
                                int32_t(id.Key));
        return kDlgHandled;
    }
    if (world != nullptr && world->getMouseOperation() == 0) {
        // Data1 packs two 16-bit values, the low half first: 0x00C80064 gives 100 and 200. The
        // menu is also given the member's id.
        DlgPlayerPopMenu::GetInstance()->ShowAt(int32_t(uint16_t(event.Data1 & 0xFFFF)),
                                                int32_t(uint16_t(uint32_t(event.Data1) >> 16)), id);
    }
    return kDlgHandled;
}
