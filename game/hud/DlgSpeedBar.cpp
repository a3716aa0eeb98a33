/*
 * Runs the action bars: one main bar and four extra ones, all of them views onto a single shared
 * table of entries. Each bar points at the page it shows; clicks use an entry, while drops and
 * SetEntry change one and send the change to the server. Because the main bar can show the same
 * page as an extra bar, a change is usually redrawn through RefreshWithTwin. A server list refills
 * the table, and initConfig and hide load and save the bars' layout through the script table
 * SpeedbarDlg. GetInstance makes the main bar and the extra ones together.
 */
#include "game/hud/DlgSpeedBar.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "library/luabind/luabind.h"

#include "engine/gui/dlg/DlgMgr.h"
#include "engine/gui/popups/Prompt.h"
#include "engine/scene/config/Config.h"
#include "game/app/Hints.h"
#include "game/net/ClientNetIO.h"
#include "game/app/GameTables.h"
#include "game/app/MyView.h"
#include "game/characters/ClientCharUser.h"
#include "game/data/StringRes.h"
#include "game/world/Game.h"
#include "game/world/RecordFields.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/dialogs/progression/crafting/DlgRecipe.h"
#include "game/dialogs/progression/pets/DlgPet.h"
#include "game/dialogs/progression/pets/DlgPetSkill.h"
#include "game/dialogs/progression/skills/DlgSkill.h"
#include "game/dialogs/social/chat/DlgChatFace.h"
#include "kernel/runtime/Log.h"
#include "kernel/bindings/LuaBuffer.h"
#include "kernel/luahost/LuaManager.h"
#include "kernel/bindings/ScriptEventMgr.h"

using namespace vexel::engine;
using vexel::kernel::luaBuffer;

namespace {

// The five pages of eight entries, and the bars. The extra bars are
// traversed by this fixed list, bar i + 1 at index i - 1.
ActionBarInfo g_entries[CDlgSpeedBar::kEntries] = {};
// The destructor sets a dying bar's pointer back to null, and the next GetInstance or GetExtraBar
// then makes a new bar.
CDlgSpeedBar* g_mainBar = nullptr;
CDlgSpeedBar* g_extraBars[CDlgSpeedBar::kExtraBars] = {};

// Indexed by style: bit 0 means collapsed and bit 1 vertical, so style 3 is the vertical,
// collapsed layout. isVertical, isCollapsed and the toggles rely on this order.
const char* const kLayouts[4] = {"speedbarh.xml", "speedbarh0.xml", "speedbarv.xml", "speedbarv0.xml"};
// Where the extra bars stand against the layout's position: bars 2 to 5.
constexpr int32_t kExtraOffsetX[CDlgSpeedBar::kExtraBars] = {0, 0, -50, -100};
// Indexed by bar number - 2: bar 2 stands 50 below the layout's position, bar 4 stands 50 to its
// left.
constexpr int32_t kExtraOffsetY[CDlgSpeedBar::kExtraBars] = {50, 0, 0, 0};

// Sends one entry: the message id, low byte first, then the SpeedBarInfo. The copy relies on
// SpeedBarInfo being the leading part of ActionBarInfo and fitting into the six bytes after the
// id. The entry's _cPos must be right before the call.
void sendSet(const ActionBarInfo& entry) {
    uint8_t record[8] = {CDlgSpeedBar::kMsgSetEntry & 0xFF, CDlgSpeedBar::kMsgSetEntry >> 8};
    std::memcpy(record + 2, &entry, sizeof(tarrow::SpeedBarInfo));
    CClientNetIO_M::GetInstance().Send(record, sizeof record);
}

// Tells the server that a table position is empty. The position counts through the whole table,
// not within a page.
void sendClear(uint8_t position) {
    const uint8_t record[3] = {CDlgSpeedBar::kMsgClearEntry & 0xFF, CDlgSpeedBar::kMsgClearEntry >> 8, position};
    CClientNetIO_M::GetInstance().Send(record, sizeof record);
}

bool isVertical(int32_t style) { return style >= 2; }
bool isCollapsed(int32_t style) { return (style & 1) != 0; }

int32_t userState() {
    const CClientCharUser* user = worldUser();
    return user != nullptr ? user->getState() : 0;
}

// Takes a control of the dialog by name. A missing control, or one of another type, gives an empty
// reference, which is why users of these members test them.
template <class T>
vexel::utils::AutoRef<T> control(CDlgBase& dialog, const char* name) {
    return vexel::utils::AutoRef<T>(dynamic_cast<T*>(dialog.GetDlgCtrl(name)));
}

}  // namespace

ActionBarInfo* CDlgSpeedBar::table() { return g_entries; }

// Several bars of this one class exist at the same time, hence the multi-instance flag.
CDlgSpeedBar::CDlgSpeedBar(int32_t barNumber) : m_nBarNumber(barNumber) { _bMultiInstance = true; }

CDlgSpeedBar::~CDlgSpeedBar() {
    if (g_mainBar == this) g_mainBar = nullptr;
    for (CDlgSpeedBar*& bar : g_extraBars)
        if (bar == this) bar = nullptr;
    // The controls go in reverse order of their taking.
    m_pWindow.reset();
    m_pClose.reset();
    m_pFlexSpeedBar.reset();
    m_pChangeVH.reset();
    m_pFlex.reset();
    m_pDown.reset();
    m_pUp.reset();
    m_pCell.reset();
}

CDlgSpeedBar* CDlgSpeedBar::makeBar(int32_t barNumber) { return new CDlgSpeedBar(barNumber); }

// Makes the main bar and then the extra ones on first use. The pointer is stored before Create, so
// that code running during creation finds this bar through g_mainBar instead of making a second
// one.
CDlgSpeedBar* CDlgSpeedBar::GetInstance() {
    if (g_mainBar != nullptr) return g_mainBar;
    g_mainBar = makeBar(1);
    for (CDlgSpeedBar*& bar : g_extraBars) bar = nullptr;
    g_mainBar->Create(true, false);
    for (int32_t i = 1; i <= kExtraBars; ++i) GetExtraBar(i);
    return g_mainBar;
}

bool CDlgSpeedBar::IsCreated() { return g_mainBar != nullptr; }

// Looks an extra bar up without making it. Index i counts from 1 and belongs to bar number i + 1;
// an index outside the range gives null.
CDlgSpeedBar* CDlgSpeedBar::PeekExtraBar(int32_t i) {
    return i >= 1 && i <= kExtraBars ? g_extraBars[i - 1] : nullptr;
}

CDlgSpeedBar* CDlgSpeedBar::GetExtraBar(int32_t i) {
    if (i < 1 || i > kExtraBars) return nullptr;
    CDlgSpeedBar*& bar = g_extraBars[i - 1];
    if (bar != nullptr) return bar;
    // Stored through the reference before Create, as in GetInstance, so lookups during creation
    // already find this bar.
    bar = makeBar(i + 1);
    bar->Create(true, false);
    // An extra bar starts hidden. m_bShown has to agree with that, because the button that opens
    // further bars looks for a bar whose m_bShown is 0.
    bar->m_bShown = 0;
    bar->CDlgBase::Show(false, false);
    return bar;
}

CDlgSpeedBar* CDlgSpeedBar::barOfCell(const Widget* widget) {
    // Null is turned away first, as it would match a bar whose cell control is missing.
    if (widget == nullptr) return nullptr;
    if (g_mainBar != nullptr && g_mainBar->m_pCell.get() == widget) return g_mainBar;
    for (CDlgSpeedBar* bar : g_extraBars)
        if (bar != nullptr && bar->m_pCell.get() == widget) return bar;
    return nullptr;
}

bool CDlgSpeedBar::Create(bool show, bool modal) {
    // Bars 3 to 5 begin with the vertical layout, which suits their side-by-side offsets; the
    // others keep the style they have.
    if (m_nBarNumber >= 3) m_nStyle = 2;
    const std::string path = Config::getInstance().guiFolder + kLayouts[m_nStyle];
    return CDlgBase::Create(path.c_str(), show, modal, false);
}

void CDlgSpeedBar::hideExtraButtons() {
    if (m_nBarNumber == 1) return;
    // An extra bar stays on its own page and opens no further bars, so it has no use for the page
    // buttons and the button that adds bars.
    for (GUI_button* button : {m_pUp.get(), m_pDown.get(), m_pFlexSpeedBar.get()})
        if (button != nullptr) button->setShow(false);
}

// Takes the controls, prepares the cell grid, selects the page and draws it. applyStyle runs it
// again after loading another layout, so it must stay repeatable.
void CDlgSpeedBar::onInitDlg() {
    m_pCell = control<GUI_cell>(*this, "speedbar.cell");
    m_pUp = control<GUI_button>(*this, "speedbar.button.up");
    m_pDown = control<GUI_button>(*this, "speedbar.button.down");
    m_pFlex = control<GUI_button>(*this, "speedbar.button.flex");
    m_pChangeVH = vexel::utils::AutoRef<Widget>(GetDlgCtrl("speedbar.button.changevh"));
    m_pFlexSpeedBar = control<GUI_button>(*this, "speedbar.button.flexspeedbar");
    m_pClose = control<GUI_button>(*this, "speedbar.button.close");
    m_pWindow = control<GUI_window>(*this, "speedbar.window");
    if (GUI_cell* cell = m_pCell.get()) {
        cell->lockAll(true);
        cell->setAcceptDrag(true);
        cell->setManualSelect(true);
        cell->select(-1);
        cell->setItemColor(GuiColor{255, 255, 0, 255}, -1);
        // Only the main bar is labelled F1, F2 and so on, as speedBarUseSlot acts on that bar
        // alone.
        if (m_nBarNumber == 1) {
            for (int32_t i = 0; i < cell->getCount(); ++i) {
                char label[16];
                std::snprintf(label, sizeof label, "F%d", i + 1);
                cell->setItemLabel(i, label);
            }
        }
    }
    // Must come before the drawing below: Refresh does nothing while m_pEntries is null.
    ShowPage();
    if (m_nBarNumber != 1) {
        hideExtraButtons();
        if (GUI_window* root = getRootWindow()) {
            const GuiRect& r = root->getRect();
            root->setPosition(r.x + kExtraOffsetX[m_nBarNumber - 2], r.y + kExtraOffsetY[m_nBarNumber - 2]);
        }
    }
    RefreshWithTwin();
}

void CDlgSpeedBar::Show(bool show, bool playSound) { CDlgBase::Show(show, playSound); }

// The page number is kept in the flex button's caption and read back from there. Without that
// button the answer is 0, which is no page.
int32_t CDlgSpeedBar::shownPage() const {
    if (!m_pFlex) return 0;
    return std::atoi(m_pFlex->getCaption().c_str());
}

// Changes caption and entry pointer together, since shownPage reads one and the drawing uses the
// other. Page 3 starts at entry 16 of the table. The page is not checked here; callers bring it
// into 1 to kPages.
void CDlgSpeedBar::setPage(int32_t page) {
    char caption[16];
    std::snprintf(caption, sizeof caption, "%d", page);
    if (m_pFlex) m_pFlex->setText(caption);
    m_pEntries = g_entries + (page - 1) * kSlots;
}

void CDlgSpeedBar::ShowPage() { setPage(m_nBarNumber); }

void CDlgSpeedBar::SelectPage(int32_t page) {
    // Extra bars keep their own page, so a request to one of them is ignored.
    if (m_nBarNumber != 1) return;
    // Wraps at both ends: 0 selects page 5 and 6 selects page 1.
    if (page <= 0) page = kPages;
    if (page > kPages) page = 1;
    setPage(page);
    RefreshWithTwin();
}

void CDlgSpeedBar::Refresh() {
    if (m_pEntries == nullptr) return;
    // Draws each of the page's entries into the cell of the same index.
    for (int32_t i = 0; i < kSlots; ++i) m_pEntries[i].UpdateToCell(m_pCell.get(), i);
}

// Redraws the other bar showing this bar's page, if there is one. With the main bar on page 3,
// that is bar number 3, found at extra index 2; from an extra bar it is the main bar. It calls
// plain Refresh, since RefreshWithTwin would have the two bars call each other without end.
void CDlgSpeedBar::RefreshTwin() {
    if (g_mainBar == nullptr) return;
    if (g_mainBar->m_pWindow && g_mainBar->m_pWindow->getCaption() == "1") return;
    if (this == g_mainBar) {
        const int32_t page = shownPage();
        if (page >= 2)
            if (CDlgSpeedBar* twin = PeekExtraBar(page - 1)) twin->Refresh();
        return;
    }
    if (g_mainBar->shownPage() == shownPage()) g_mainBar->Refresh();
}

void CDlgSpeedBar::RefreshWithTwin() {
    Refresh();
    RefreshTwin();
}

// Redraws each existing bar directly, so no twin lookup is needed, and then posts an event for the
// scripts.
void CDlgSpeedBar::RefreshAll() {
    if (g_mainBar != nullptr) g_mainBar->Refresh();
    for (CDlgSpeedBar* bar : g_extraBars)
        if (bar != nullptr) bar->Refresh();
    vexel::kernel::ScriptEventMgr::getInstance().postCustomEvent(kCustomEventUpdate, 0, 0);
}

void CDlgSpeedBar::ClearAll() {
    // Works on raw bytes, so ActionBarInfo must not gain members that memset would break, such as
    // a std::string.
    std::memset(static_cast<void*>(g_entries), 0, sizeof g_entries);
    ShowPage();
    RefreshWithTwin();
}

// Replaces the table with a server list. Byte 2 of the record is the number of entries and the
// entries follow from byte 3, each beginning with its table position. The length is tested against
// 3 before 3 is taken from it, as the unsigned difference would wrap otherwise.
int32_t CDlgSpeedBar::OnSpeedBarList(vexel::netio::NetInfo*, const uint8_t* message, uint32_t length) {
    // A list whose entries the record does not hold is refused whole.
    if (message == nullptr || length < 3 || message[2] * sizeof(tarrow::SpeedBarInfo) > length - 3) {
        vexel::kernel::logError("[CDlgSpeedBar::OnSpeedBarList] a record of %u bytes is refused.\r\n", length);
        return -1;
    }
    // Cleared only after the size test, so a refused record leaves the present entries in place.
    // Positions that the list does not name end up zeroed.
    ClearAll();
    for (uint32_t i = 0; i < message[2]; ++i) {
        const uint8_t* at = message + 3 + i * sizeof(tarrow::SpeedBarInfo);
        // Positions past the table are skipped.
        if (at[0] >= kEntries) continue;
        // Only the SpeedBarInfo part is written; the remainder of the entry keeps the zeros from
        // ClearAll.
        std::memcpy(static_cast<void*>(&g_entries[at[0]]), at, sizeof(tarrow::SpeedBarInfo));
    }
    RefreshWithTwin();
    return 0;
}

// --- events --------------------------------------------------------------------

int32_t CDlgSpeedBar::ProcessMsg(const GuiQueuedEvent& event) {
    // A bar without a page yet falls back to the first one, so the slot handling below has entries
    // to work on.
    if (m_pEntries == nullptr) m_pEntries = g_entries;
    Widget* sender = event.sender.get();
    if (sender == nullptr) return 0;
    const bool onCell = sender == m_pCell.get();
    switch (event.Type) {
        case GUIEVENT_MOUSECLICK: {
            if (sender == m_pUp.get() || sender == m_pDown.get()) {
                // Up goes to the lower page and down to the higher, wrapping at the ends: up from
                // page 1 gives page 5.
                int32_t page = shownPage() + (sender == m_pUp.get() ? -1 : 1);
                if (page < 1) page = kPages;
                if (page > kPages) page = 1;
                setPage(page);
                RefreshWithTwin();
                return 2;
            }
            if (sender == m_pFlexSpeedBar.get()) {
                // Each press opens one more bar, the first hidden one in list order; with all of
                // them open it does nothing.
                for (CDlgSpeedBar* bar : g_extraBars) {
                    if (bar == nullptr || bar->m_bShown != 0) continue;
                    bar->m_bShown = 1;
                    bar->CDlgBase::Show(true, false);
                    break;
                }
                return 2;
            }
            if (sender == m_pClose.get()) {
                // Closing from the main bar hides all the extra bars and leaves the main bar up;
                // an extra bar hides only itself.
                if (this == g_mainBar) {
                    for (CDlgSpeedBar* bar : g_extraBars) {
                        if (bar == nullptr || bar->m_bShown == 0) continue;
                        bar->CDlgBase::Show(false, false);
                        bar->m_bShown = 0;
                    }
                } else {
                    CDlgBase::Show(false, false);
                    m_bShown = 0;
                }
                return 2;
            }
            if (sender == m_pFlex.get()) {
                ToggleCollapse();
                return 2;
            }
            if (sender == m_pChangeVH.get()) {
                ToggleOrientation();
                return 2;
            }
            if (!onCell) return 0;
            // A click on the grid outside the slots is taken as handled but uses nothing.
            if (event.Data1 < 0 || event.Data1 >= kSlots) return 2;
            return useSlot(event.Data1, true);
        }
        case GUIEVENT_MOUSERIGHTCLICK:
            if (!onCell) return 0;
            if (event.Data1 < 0 || event.Data1 >= kSlots) return 2;
            // A right click passes false, so it uses the entry itself even while an item use is
            // pending on the mouse.
            return useSlot(event.Data1, false);
        case GUIEVENT_MOUSEDRAG: {
            if (!onCell) return 0;
            // Data1 carries the handle of the widget the drag began on; Data2 holds the source
            // index in the low 16 bits and the target slot in the high 16.
            Widget* source = Widget::fromHandle(static_cast<uint32_t>(event.Data1));
            return onDrop(source, event.Data2 & 0xFFFF, (event.Data2 >> 16) & 0xFFFF);
        }
        case GUIEVENT_DESTROYDATA: {
            if (!onCell) return 0;
            const int32_t slot = event.Data2 & 0xFFFF;
            if (slot < 0 || slot >= kSlots) return 2;
            ActionBarInfo& entry = m_pEntries[slot];
            // Sent before the memset, which also zeroes the _cPos that the message needs.
            sendClear(entry._cPos);
            std::memset(static_cast<void*>(&entry), 0, sizeof entry);
            RefreshWithTwin();
            return 2;
        }
        default:
            return 0;
    }
}

// Uses a slot, or, when a left click meets a skill while the mouse is in item-use mode, applies
// the pending item to that skill. The slot must already be in range.
int32_t CDlgSpeedBar::useSlot(int32_t slot, bool leftClick) {
    ActionBarInfo& entry = m_pEntries[slot];
    CGame* world = theView().peekGame();
    if (leftClick && world != nullptr && world->getMouseOperation() == kMouseOpUseItem &&
        entry._cType == ActionBarInfo::kSkill) {
        if (userState() == kBattleState) {
            game::ShowHint("SKILL_ADD_MAGIC_CANNOT_IN_BATTLING");
            return 2;
        }
        // The packet names the skill by its slot in the skill dialog, not by its id. A skill not
        // found there at this level sends nothing.
        const int32_t index = CDlgSkill::GetInstance()->findSkillSlot(entry._wSkillId, entry._cSkillLvl);
        if (index < 0) return 2;
        CDlgItem::GetInstance()->sendUseItemPacket(8, worldUser(), uint8_t(index));
        return 2;
    }
    // Redraws only when Use reports true.
    if (entry.Use()) RefreshWithTwin();
    return 2;
}

// Stores what was dropped on a slot. The source is tried as this bar's own cell, then as another
// bar's, then as one of the other dialogs. Drags between slots swap the two entries, or empty the
// source when the target was empty.
int32_t CDlgSpeedBar::onDrop(Widget* source, int32_t sourceIndex, int32_t targetSlot) {
    if (targetSlot < 0 || targetSlot >= kSlots || m_pEntries == nullptr) return 2;
    ActionBarInfo& target = m_pEntries[targetSlot];
    // The position within the whole table: slot 2 of page 3 is 16 + 2 = 18.
    const uint8_t position = static_cast<uint8_t>((m_pEntries - g_entries) + targetSlot);
    if (source != nullptr && source == m_pCell.get()) {
        if (sourceIndex == targetSlot) return 2;
        if (sourceIndex < 0 || sourceIndex >= kSlots) return 2;
        ActionBarInfo& from = m_pEntries[sourceIndex];
        // Kept by value, because the next line overwrites the target and the swap still needs its
        // old content.
        const ActionBarInfo old = target;
        target = from;
        if (!old.isEmpty()) {
            from = old;
            // The copied entry brought the target's position along, so it gets its own back before
            // it is sent.
            from._cPos = static_cast<uint8_t>((m_pEntries - g_entries) + sourceIndex);
            sendSet(from);
        } else {
            // Only the type is cleared; _cPos still names the source position for the message
            // below.
            from._cType = ActionBarInfo::kEmpty;
            sendClear(from._cPos);
        }
    } else if (!DropFromBar(source, sourceIndex, target)) {
        // The dialogs an entry can be dragged from, asked in this order; a
        // dialog that knows the widget but gives no entry for the item ends
        // the drop with nothing stored. The two-celled skill dialogs number
        // their entries item x 2 + cell.
        ActionBarInfo filled = target;
        // The dialogs write into the copy, and target is replaced only once one of them has
        // reported success.
        bool given = false;
        // Which of the two cells of a row the drag came from: item 3 with cell 1 is entry 7.
        int32_t cell = -1;
        CDlgItem* inventory = CDlgItem::GetInstance();
        if (source != nullptr && source == inventory->getCellWidget())
            given = inventory->describeForSpeedBar(source, sourceIndex, filled);
        else if ((cell = CDlgEquip::speedBarCell(source)) >= 0)
            given = CDlgEquip::speedBarEntry(cell, filled);
        else if (CDlgFace::speedBarCell(source) >= 0)
            given = CDlgFace::speedBarEntry(sourceIndex, filled);
        else if ((cell = CDlgSkill::speedBarCell(source)) >= 0)
            given = CDlgSkill::speedBarEntry(sourceIndex * 2 + cell, filled);
        else if ((cell = CDlgPetSkill::speedBarCell(source)) >= 0)
            given = CDlgPetSkill::speedBarEntry(sourceIndex * 2 + cell, filled);
        else if (CDlgPet::speedBarCell(source) >= 0)
            given = CDlgPet::speedBarEntry(sourceIndex, filled);
        else if (CDlgRecipe::speedBarCell(source) >= 0)
            given = CDlgRecipe::speedBarEntry(sourceIndex, filled);
        else
            return 1;
        if (!given) return 2;
        target = filled;
    }
    // Whatever was copied in may carry another position, so _cPos is set before the entry is drawn
    // and sent.
    target._cPos = position;
    RefreshWithTwin();
    sendSet(target);
    return 2;
}

// Moves or swaps an entry between two bars. False means that source is no bar's cell or the index
// is out of range, and onDrop then asks the dialogs. Here the source entry is settled, redrawn and
// sent; the target's position, drawing and message are left to onDrop.
bool CDlgSpeedBar::DropFromBar(Widget* source, int32_t sourceIndex, ActionBarInfo& target) {
    CDlgSpeedBar* bar = barOfCell(source);
    if (bar == nullptr || bar->m_pEntries == nullptr || sourceIndex < 0 || sourceIndex >= kSlots) return false;
    ActionBarInfo& from = bar->m_pEntries[sourceIndex];
    // Copied before the assignment. If both bars show the same page and the slots match, from and
    // target are one entry, and the swap leaves its content as it was.
    const ActionBarInfo old = target;
    target = from;
    if (!old.isEmpty()) {
        from = old;
        from._cPos = static_cast<uint8_t>((bar->m_pEntries - g_entries) + sourceIndex);
        bar->RefreshWithTwin();
        sendSet(from);
    } else {
        from._cType = ActionBarInfo::kEmpty;
        bar->RefreshWithTwin();
        sendClear(from._cPos);
    }
    return true;
}

// Puts an entry into a slot of the shown page, or empties the slot when entry is null, and tells
// the server either way.
void CDlgSpeedBar::SetEntry(int32_t slot, const ActionBarInfo* entry) {
    if (slot < 0 || slot >= kSlots) return;
    if (m_pEntries == nullptr) m_pEntries = g_entries;
    ActionBarInfo& target = m_pEntries[slot];
    if (entry != nullptr)
        target = *entry;
    else
        target._cType = ActionBarInfo::kEmpty;
    // Computed from the page and slot rather than taken from the entry, whose _cPos may stem from
    // elsewhere or be unset.
    const uint8_t position = static_cast<uint8_t>((shownPage() - 1) * kSlots + slot);
    if (!target.isEmpty()) {
        target._cPos = position;
        sendSet(target);
    } else {
        sendClear(position);
    }
    target.UpdateToCell(m_pCell.get(), slot);
}

bool CDlgSpeedBar::createPromptInfo(Widget* widget, GUIPrompt& prompt) {
    // The base gets the first chance; only when it has no prompt is the widget checked for being a
    // slot of this very bar.
    if (CDlgBase::createPromptInfo(widget, prompt)) return true;
    const auto* item = dynamic_cast<const GUI_cell_data*>(widget);
    if (item == nullptr || item->getGrid() != m_pCell.get() || m_pEntries == nullptr) return false;
    const int32_t index = item->getSlot();
    if (index < 0 || index >= kSlots) return false;
    prompt._Rect = widget->getScreenRect();
    m_pEntries[index].Prompt(prompt);
    return true;
}

// --- layout styles ------------------------------------------------------------------

void CDlgSpeedBar::applyStyle(int32_t style) {
    GuiRect before{0, 0, 0, 0};
    // Read before the load below, which brings in another layout with its own position.
    if (m_pWindow) before = m_pWindow->getRect();
    m_nStyle = style;
    const std::string path = Config::getInstance().guiFolder + kLayouts[m_nStyle];
    load(path.c_str(), true);
    // The members must be taken again from the newly loaded layout, and the page drawn into its
    // cell.
    onInitDlg();
    hideExtraButtons();
    if (GUI_window* root = getRootWindow()) {
        const GuiRect& now = root->getRect();
        // Puts the bar back where it was, at the new layout's size. This also overrides the offset
        // that onInitDlg adds for extra bars, so repeated toggles do not shift them.
        root->setRect(before.x, before.y, now.w, now.h);
    }
}

// Flips bit 0 only, so the orientation is kept: 0 and 1 swap, as do 2 and 3.
void CDlgSpeedBar::ToggleCollapse() { applyStyle(m_nStyle ^ 1); }

// Flips bit 1 only, so a collapsed bar stays collapsed: 1 becomes 3.
void CDlgSpeedBar::ToggleOrientation() { applyStyle(m_nStyle ^ 2); }

// --- the saved layout -----------------------------------------------------------------

namespace {

int32_t userDbid() {
    const CClientCharUser* user = worldUser();
    return user != nullptr ? user->DBID() : 0;
}

}  // namespace

// Asks the script function "construe" for the user's saved layout and applies it to the five bars.
// A missing table or function, a wrong type or a wrong size leaves the bars as they are.
void CDlgSpeedBar::initConfig() {
    luaBuffer saved;
    const bool have = vexel::kernel::guardedLuaCall("CDlgSpeedBar::initConfig", false, [&](lua_State* L) {
        vexel::kernel::LuaManager* lua = vexel::kernel::l3Kernel_GetLuaManager();
        luabind::object owner = luabind::globals(L)["SpeedbarDlg"];
        if (!lua->checkType(owner, LUA_TTABLE, true, "CDlgSpeedBar::initConfig")) return false;
        luabind::object function = owner["construe"];
        if (!lua->checkType(function, LUA_TFUNCTION, true, "CDlgSpeedBar::initConfig")) return false;
        luabind::object answer = function(userDbid());
        // A boolean is the script's way of saying that there is no layout, so it is sorted out
        // before the type check that expects a buffer.
        if (luabind::type(answer) == LUA_TBOOLEAN) return false;
        if (!lua->checkType(answer, LUA_TUSERDATA, true, "CDlgSpeedBar::initConfig")) return false;
        saved = luabind::object_cast<luaBuffer>(answer);
        return true;
    });
    // Only a whole layout of the five bars counts as saved.
    if (!have || saved.Size() != 5 * kLayoutBytes) return;
    for (int32_t c = 1; c <= 5; ++c) {
        CDlgSpeedBar* bar = c == 1 ? this : GetExtraBar(c - 1);
        if (bar == nullptr) continue;
        // The bars' records lie one after another: bar 3 starts at 2 x kLayoutBytes.
        const uint32_t base = (c - 1) * kLayoutBytes;
        auto field = [&](uint32_t i) {
            uint16_t v = 0;
            saved.GetBytes(base + 2 * i, &v, 2);
            // Read back as signed so that positions left of or above the origin survive: -50 is
            // stored as 65486 and becomes -50 again.
            return static_cast<int16_t>(v);
        };
        // Only the main bar has a page to choose; for the others this field is just their bar
        // number.
        if (c == 1) bar->SelectPage(field(0));
        if (GUI_window* root = bar->getRootWindow()) {
            const GuiRect& r = root->getRect();
            root->setRect(field(1), field(2), r.w, r.h);
        }
        // The mask keeps the value within the four layouts, whatever was stored.
        const int32_t style = field(3) & 3;
        if (style != bar->m_nStyle) {
            // Each differing bit takes one toggle, so going from style 0 to 3 runs both.
            if (isVertical(style) != isVertical(bar->m_nStyle)) bar->ToggleOrientation();
            if (isCollapsed(style) != isCollapsed(bar->m_nStyle)) bar->ToggleCollapse();
        }
        bar->m_bShown = field(4) == 1 ? 1 : 0;
        bar->CDlgBase::Show(bar->m_bShown != 0, false);
        bar->RefreshWithTwin();
    }
}

// Hides all the bars and hands their layout to the script function "save". Each record must be
// filled before its bar's m_bShown is cleared, or every extra bar would be saved as hidden.
void CDlgSpeedBar::hide() {
    luaBuffer records[5] = {luaBuffer(kLayoutBytes), luaBuffer(kLayoutBytes), luaBuffer(kLayoutBytes),
                            luaBuffer(kLayoutBytes), luaBuffer(kLayoutBytes)};
    auto store = [](luaBuffer& record, CDlgSpeedBar& bar, int32_t first, int32_t shown) {
        const GuiRect rect = bar.getRootWindow() != nullptr ? bar.getRootWindow()->getRect() : GuiRect{0, 0, 0, 0};
        // The order of these five values is the one initConfig reads by index; both must change
        // together.
        const int32_t values[5] = {first, rect.x, rect.y, bar.m_nStyle, shown};
        for (uint32_t i = 0; i < 5; ++i) record.SetData(2 * i, static_cast<uint32_t>(values[i]) & 0xFFFF, 2);
    };
    CDlgBase::Show(false, false);
    // The main bar is stored as shown although it has just been hidden; otherwise initConfig would
    // bring it back invisible.
    store(records[0], *this, shownPage(), 1);
    for (int32_t i = 1; i <= kExtraBars; ++i) {
        CDlgSpeedBar* bar = PeekExtraBar(i);
        // A bar that was never made still has its record passed on below, so the five keep their
        // places.
        if (bar == nullptr) continue;
        store(records[i], *bar, bar->m_nBarNumber, bar->m_bShown);
        bar->CDlgBase::Show(false, false);
        bar->m_bShown = 0;
    }
    vexel::kernel::guardedLuaCall("CDlgSpeedBar::hide", [&](lua_State* L) {
        vexel::kernel::LuaManager* lua = vexel::kernel::l3Kernel_GetLuaManager();
        luabind::object owner = luabind::globals(L)["SpeedbarDlg"];
        if (!lua->checkType(owner, LUA_TTABLE, true, "CDlgSpeedBar::hide")) return;
        luabind::object function = owner["save"];
        if (!lua->checkType(function, LUA_TFUNCTION, true, "CDlgSpeedBar::hide")) return;
        function(userDbid(), records[0], records[1], records[2], records[3], records[4]);
    });
}

// --- the world's keys ---------------------------------------------------------------

void speedBarUseSlot(int32_t slot) {
    // IsCreated is asked before GetInstance, which would otherwise build all the bars on a key
    // press.
    if (!CDlgSpeedBar::IsCreated() || slot < 0 || slot >= CDlgSpeedBar::kSlots) return;
    CDlgSpeedBar* bar = CDlgSpeedBar::GetInstance();
    if (bar->entries() == nullptr) return;
    if (bar->entries()[slot].Use()) bar->RefreshWithTwin();
}

void speedBarSelectPage(int32_t page) {
    if (CDlgSpeedBar::IsCreated()) CDlgSpeedBar::GetInstance()->SelectPage(page);
}

// --- rows in the game's tables --------------------------------------------------------

bool CDlgSpeedBar::installRows() {
    // Ties message 236 to OnSpeedBarList on the main bar. The getter makes the bar when needed, so
    // a list that arrives early still has a receiver.
    game::GameTables& tables = game::gameTables();
    tables.msgConsumers[236] = {[]() -> void* { return CDlgSpeedBar::GetInstance(); },
                                &game::records::consume<CDlgSpeedBar, &CDlgSpeedBar::OnSpeedBarList>};
    // The scripts' class of the bar (no members of its own).
    tables.luaDialogClasses[game::kLuaDlgSpeedBar] = [](lua_State* L) {
        luabind::module(L)[luabind::class_<CDlgSpeedBar>("CDlgSpeedBar")];
    };
    return true;
}
