// The titles of the own player: the owned titles and the worn title of the
// property record, the list window to choose one, the server's title
// messages and the worn title's entry in the buff list.
#include <cstdio>
#include <cstring>

#include "engine/gui/dlg/DlgMgr.h"
#include "engine/gui/controls/ScrollBar.h"
#include "game/net/ClientNetIO.h"
#include "game/app/GameTables.h"
#include "game/characters/ClientCharBase.h"
#include "game/data/ItemDB.h"
#include "game/data/StringRes.h"
#include "game/world/RecordFields.h"
#include "game/battle/buffs/DlgBuffer.h"
#include "game/dialogs/GameDialog.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/dialogs/items/DlgItemFields.h"
#include "game/dialogs/items/DlgListboxTitle.h"
#include "game/dialogs/items/TitleBuff.h"
#include "game/dialogs/items/ItemPrompts.h"
#include "kernel/runtime/Log.h"
#include "kernel/bindings/ScriptEventMgr.h"

using namespace vexel::engine;
using vexel::kernel::logError;

namespace equip_titles {

constexpr uint32_t kAddTitleEvent = 6;  // CLIENTEVENT_ADD_TITLE
// The same label shows the worn title's name and marks the place where openTitleList puts the
// window.
const char* const kTitleLabel = "equip.label.title";

ItemDBClient& titleTable() { return ItemDBClient::getInstance(); }

void setLabel(CDlgEquip& equip, const char* text) {
    if (Widget* label = equip.GetDlgCtrl(kTitleLabel)) label->setText(text);
}

DlgBuffer* buffList() { return DlgBuffer::getInstance(); }

// Taking the title's entry off a list that was never made makes none.
void removeTitleBuff(TitleBuff* entry) {
    if (DlgBuffer::IsCreated()) DlgBuffer::GetInstance()->removeBuff(entry);
}

// The own character shows the worn title before its name.
void showOnOwnCharacter(uint8_t title) {
    if (CClientCharBase* own = CDlgEquip::ownCharacter()) own->setTitle(title);
}

}  // namespace equip_titles

using namespace equip_titles;

// The prompt is built from the title in the record at the time of asking, so the entry keeps no
// title id of its own. Without the dialog or its data there is no prompt.
bool TitleBuff::fillPrompt(QePrompt& prompt) {
    const tarrow::PlayerData* data = CDlgEquip::IsCreated() ? CDlgEquip::GetInstance()->getPlayerData() : nullptr;
    if (data == nullptr) return false;
    return ItemPrompts(titleTable()).createTitlePrompt(data->cTitle, prompt);
}

// The range test comes first and keeps the index inside the array, so kNoTitle counts as not
// owned. Title 19 is bit 3 of byte 2.
bool CDlgEquip::ownsTitle(uint8_t title) const {
    return title < kTitleCount && (playerData_.titles[title / 8] & (1u << (title % 8))) != 0;
}

// With negate set it answers whether the title is not owned. An id out of range is false either
// way, and it is tested before the cast, which would turn 256 into title 0.
bool CDlgEquip::checkTitle(int32_t title, bool negate) const {
    if (title < 0 || title >= kTitleCount) {
        logError("[CDlgEquip::checkTitle]: cTitleID(%d) over range!\r\n", title);
        return false;
    }
    return ownsTitle(uint8_t(title)) != negate;
}

// Both conditions of the title's record must hold. A title without a record cannot be used.
bool CDlgEquip::canUseTitle(uint8_t title) const {
    const tarrow::TitleInfo* record = titleTable().getTitleInfo(title);
    if (record == nullptr) return false;
    CDlgItem* inventory = CDlgItem::GetInstance();
    for (int32_t i = 0; i < 2; ++i) {
        if (!inventory->testCondition(record->condition[i], uint32_t(record->conditionValue[i]), false, 1, 1, 0, nullptr,
                                      nullptr))
            return false;
    }
    return true;
}

void CDlgEquip::refreshTitleList() {
    cDlgListboxTitle* window = cDlgListboxTitle::GetInstance();
    GUI_listbox* list = window != nullptr ? window->list() : nullptr;
    if (list != nullptr) list->clearItem();
    titleIds_.clear();
    const char* none = titleTable().getTitleName(uint32_t(-1));
    if (list != nullptr) list->addItem(none != nullptr ? none : "");
    titleIds_.push_back(kNoTitle);
    const uint8_t worn = playerData_.cTitle;
    int32_t selected = 0;
    for (int32_t t = 0; t < kTitleCount; ++t) {
        if (!ownsTitle(uint8_t(t))) continue;
        const char* name = titleTable().getTitleName(uint32_t(t));
        if (name == nullptr || std::strlen(name) <= 1) continue;
        if (list != nullptr) list->addItem(name);
        titleIds_.push_back(uint8_t(t));
        if (t == worn) selected = int32_t(titleIds_.size()) - 1;
    }
    // Both no worn title and one the table does not know lead to a null record and so to an empty
    // label without a buff entry.
    const tarrow::TitleInfo* record = worn != kNoTitle ? titleTable().getTitleInfo(worn) : nullptr;
    if (record == nullptr) {
        setLabel(*this, "");
        removeTitleBuff(titleBuff_.get());
    } else {
        setLabel(*this, record->name.c_str());
        titleBuff_->setIcon(uint16_t(record->icon));
        buffList()->addBuff(titleBuff_.get(), true);
    }
    showOnOwnCharacter(worn);
    if (list != nullptr) list->select(selected, false);
}

void CDlgEquip::openTitleList() {
    cDlgListboxTitle* window = cDlgListboxTitle::GetInstance();
    GUI_listbox* list = window != nullptr ? window->list() : nullptr;
    if (list == nullptr) return;
    // The colours are set at each opening, so they show which conditions hold at that moment. The
    // lines themselves are those of the last refreshTitleList, and the double bound guards against
    // lists of different length.
    for (int32_t i = 0; i < list->getCount() && i < int32_t(titleIds_.size()); ++i) {
        if (canUseTitle(titleIds_[size_t(i)]))
            list->setItemColor(i, 255, 255, 255, 255);
        else
            list->setItemColor(i, 111, 111, 111, 255);
    }
    if (Widget* label = GetDlgCtrl(kTitleLabel)) {
        const GuiRect at = label->getScreenRect();
        // Puts the window directly below the label and two units to the left: a label at 100, 50
        // with a height of 20 gives 98, 70.
        window->setPosition(at.x - 2, at.y + at.h);
    }
    window->Show(true, false);
}

// Only asks the server. The record, the label and the buff entry stay unchanged until
// onA2CTitleSelect brings the answer.
void CDlgEquip::selectTitle(int32_t line) {
    if (line < 0 || line >= int32_t(titleIds_.size())) return;
    const uint8_t title = titleIds_[size_t(line)];
    if (title == playerData_.cTitle) return;
    if (line != 0 && !canUseTitle(title)) return;
    const uint8_t record[3] = {uint8_t(kMsgSelectTitle & 0xFF), uint8_t(kMsgSelectTitle >> 8), title};
    CClientNetIO_M::GetInstance().Send(record, sizeof record);
}

// Bytes 2 to 9 name the character and byte 10 the title. For another player only the shown title
// changes; the rest of the method concerns the own record.
int32_t CDlgEquip::onA2CTitleSelect(NetInfo*, const uint8_t* record, uint32_t length) {
    if (record == nullptr || game::records::refusedShort("CDlgEquip::onA2CTitleSelect", length, 11))
        return game::kHandlerMalformed;
    const vexel::kernel::rvMPID id = game::items::charId(record + 2);
    uint8_t title = record[10];
    // The id indexes the 64 title bits; 255 takes the title off.
    if (title >= kTitleCount && title != kNoTitle) {
        logError("[CDlgEquip::onA2CTitleSelect] invalid title index %d.\r\n", title);
        return game::kHandlerMalformed;
    }
    if (!game::items::isOwnId(id)) {
        if (CClientCharBase* player = game::items::findPlayer(id)) player->setTitle(title);
        return game::kHandlerApplied;
    }
    const tarrow::TitleInfo* info = title != kNoTitle ? titleTable().getTitleInfo(title) : nullptr;
    // A title without a table record is treated as none, so the record, the label, the buff entry
    // and the character all agree.
    if (info == nullptr) title = kNoTitle;
    playerData_.cTitle = title;
    if (info == nullptr) {
        setLabel(*this, "");
        removeTitleBuff(titleBuff_.get());
    } else {
        setLabel(*this, info->name.c_str());
        const uint16_t icon = uint16_t(info->icon);
        const bool iconChanged = icon != titleBuff_->getIcon();
        if (iconChanged) titleBuff_->setIcon(icon);
        // An entry already listed keeps its place; a new icon is drawn.
        if (!buffList()->addBuff(titleBuff_.get(), true) && iconChanged) buffList()->updateBuff();
    }
    showOnOwnCharacter(title);
    // Comes last, so that the derived values are computed with the new title already in the
    // record.
    refreshAll(true);
    return game::kHandlerApplied;
}

int32_t CDlgEquip::delTitle(NetInfo*, const uint8_t* record, uint32_t length) {
    if (record == nullptr || game::records::refusedShort("CDlgEquip::delTitle", length, 3))
        return game::kHandlerMalformed;
    const uint8_t title = record[2];
    if (title >= kTitleCount) {
        logError("[CDlgEquip::delTitle]invalid title index %d.\n", title);
        return game::kHandlerMalformed;
    }
    // Clears the title's one bit and leaves the other seven: for title 19, byte 2 is masked with
    // 0xF7. The worn title in cTitle is not changed here; onA2CTitleSelect does that.
    playerData_.titles[title / 8] = uint8_t(playerData_.titles[title / 8] & ~(1u << (title % 8)));
    refreshTitleList();
    return game::kHandlerApplied;
}

int32_t CDlgEquip::addTitle(NetInfo*, const uint8_t* record, uint32_t length) {
    if (record == nullptr || game::records::refusedShort("CDlgEquip::addTitle", length, 3))
        return game::kHandlerMalformed;
    const uint8_t title = record[2];
    if (title >= kTitleCount) {
        logError("[CDlgEquip::addTitle]invalid title index %d.\n", title);
        return game::kHandlerMalformed;
    }
    playerData_.titles[title / 8] = uint8_t(playerData_.titles[title / 8] | (1u << (title % 8)));
    // Posted after the bit is set, so a handler that asks ownsTitle already gets true. A title
    // owned before posts the event again.
    vexel::kernel::ScriptEventMgr::getInstance().postCustomEvent(kAddTitleEvent, title, 0);
    refreshTitleList();
    return game::kHandlerApplied;
}

// --- the list window ---------------------------------------------------------------------

bool cDlgListboxTitle::Create(bool show, bool modal) {
    return CDlgBase::Create(game::dialogLayoutPath("ListboxTitleWnd.xml").c_str(), show, modal, false);
}

void cDlgListboxTitle::onInitDlg() {
    game::bindControl(*this, "equip.listboxTitleWnd.title", list_);
    // Without the control list_ stays empty, and the methods below test for that.
    if (!list_) return;
    const GuiRect rect = list_->getRect();
    list_->setItemSize(rect.w - 2, kLineHeight);
    list_->showScrollBar(true);
    if (GUI_scrollbar* bar = list_->getScrollBar()) {
        const GuiRect r = bar->getRect();
        // Moves the scroll bar just outside the list's right edge: a list at x 10 with a width of
        // 150 gets its bar at 160.
        bar->setRect(rect.x + rect.w, r.y, r.w, r.h);
    }
}

int32_t cDlgListboxTitle::ProcessMsg(const GuiQueuedEvent& event) {
    // The base class goes first, and an event it has handled is not looked at again here.
    if (CDlgBase::ProcessMsg(event) == kDlgHandled) return kDlgHandled;
    if (event.Type == GUIEVENT_MOUSECLICK && list_ && event.sender.get() == list_.get()) {
        if (CDlgEquip::IsCreated()) CDlgEquip::GetInstance()->selectTitle(event.Data1);
        // The window closes on any click on the list, even when selectTitle ignores the line.
        Show(false, false);
        return kDlgHandled;
    }
    return kDlgNotHandled;
}

void cDlgListboxTitle::Show(bool show, bool playSound) {
    CDlgBase::Show(show, playSound);
    // The popup registration follows visibility, so hiding the window through this method also
    // releases it as the active popup.
    CDlgMgr::getInstance()->setActivePopup(show ? this : nullptr);
}

bool cDlgListboxTitle::createPromptInfo(Widget* widget, GUIPrompt& prompt) {
    if (CDlgBase::createPromptInfo(widget, prompt)) return true;
    if (!list_ || widget != list_.get()) return false;
    // The hovered line, in the same numbering as titleIds_. A negative value means there is
    // nothing to describe.
    const int32_t line = _nPromptData1;
    if (line < 0) return false;
    if (line == 0) {
        prompt.addLine(g_StringRes.GetString("TITLE_CANCEL"));
        return true;
    }
    // The title of the hovered line (lines without a name are not listed,
    // so the line's own id is used rather than a count of owned titles).
    if (!CDlgEquip::IsCreated()) return false;
    const std::vector<uint8_t>& ids = CDlgEquip::GetInstance()->titleIds();
    if (line >= int32_t(ids.size())) return false;
    return ItemPrompts(titleTable()).createTitlePrompt(ids[size_t(line)], prompt);
}
