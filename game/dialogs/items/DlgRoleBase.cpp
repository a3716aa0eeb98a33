/*
 * Lets the equipment, skill, profession and pet pages act as one tabbed window, though each is a
 * dialog of its own with its own set of tabs. A tab click or ShowRolePage goes through showPageAt,
 * which hides all pages and shows the chosen one where the last one stood. Tab changes meant for
 * the whole window have to be repeated on each page, which eachPage does. Each page marks its own
 * tab as current.
 */
#include "game/dialogs/items/DlgRoleBase.h"

#include <cstdio>

#include "engine/gui/dlg/DlgBase.h"
#include "game/dialogs/GameDialog.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/progression/crafting/DlgProfession.h"
#include "game/dialogs/progression/pets/DlgPet.h"
#include "game/dialogs/progression/skills/DlgSkill.h"

using namespace vexel::engine;

namespace {

// Runs f on every registered page (made when needed), in page order.
template <class F>
void eachPage(F f) {
    for (int32_t kind = 0; kind < CDlgRoleBase::kPageCount; ++kind) {
        if (CDlgRoleBase* p = CDlgRoleBase::page(kind)) f(p, kind);
    }
}

void topLeftOf(const CDlgBase& dialog, int32_t& x, int32_t& y) {
    // A dialog without a window gives 0, 0.
    x = y = 0;
    if (const GUI_window* root = dialog.getRootWindow()) {
        x = root->getRect().x;
        y = root->getRect().y;
    }
}

}  // namespace

CDlgRoleBase* CDlgRoleBase::page(int32_t kind) {
    switch (kind) {
        case kPageEquip: return CDlgEquip::GetInstance();
        case kPageSkill: return CDlgSkill::GetInstance();
        case kPageProfession: return CDlgProfession::GetInstance();
        case kPagePet: return CDlgPet::GetInstance();
        default: return nullptr;
    }
}

bool CDlgRoleBase::pageShown(int32_t kind) {
    // Asks the classes rather than going through page(), which would fetch the instances.
    switch (kind) {
        case kPageEquip: return CDlgEquip::IsShow();
        case kPageSkill: return CDlgSkill::IsShow();
        case kPageProfession: return CDlgProfession::IsShow();
        case kPagePet: return CDlgPet::IsShow();
        default: return false;
    }
}

int32_t CDlgRoleBase::pageItemCount(int32_t kind) {
    switch (kind) {
        // Just these two pages have a count that decides whether their tab shows; the others give
        // 0.
        case kPageProfession: return CDlgProfession::GetInstance()->getCount();
        case kPagePet: return CDlgPet::GetInstance()->getPetCount();
        default: return 0;
    }
}

CDlgRoleBase::~CDlgRoleBase() = default;

void CDlgRoleBase::onInitDlg() { bindTabs("role.checkbox.%d", kPageEquip); }

void CDlgRoleBase::bindTabs(const char* pattern, int32_t kind) {
    char name[96];
    for (int32_t i = 0; i < kPageCount; ++i) {
        std::snprintf(name, sizeof name, pattern, i);
        game::bindControl(*this, name, tabs_[i]);
    }
    setCurrentTab(kind);
}

GUI_checkbox* CDlgRoleBase::getTab(int32_t index) const {
    return index >= 0 && index < kPageCount ? tabs_[index].get() : nullptr;
}

void CDlgRoleBase::uncheckAllTabs() {
    for (auto& tab : tabs_)
        if (tab) tab->setChecked(false);
}

void CDlgRoleBase::setCurrentTab(int32_t index) {
    // An index out of range leaves all tabs unchecked.
    uncheckAllTabs();
    GUI_checkbox* tab = getTab(index);
    if (tab == nullptr) return;
    tab->setChecked(true);
    // Disabled so that the tab of the page already open cannot be clicked again.
    tab->setEnable(false);
    tab->bringToTop();
}

int32_t CDlgRoleBase::ProcessMsg(const GuiQueuedEvent& event) {
    CDlgBase::ProcessMsg(event);
    if (event.Type != GUIEVENT_MOUSECLICK || !event.sender) return kDlgNotHandled;
    const Widget* sender = event.sender.get();
    for (int32_t i = 0; i < kPageCount; ++i) {
        if (tabs_[i] && tabs_[i].get() == sender) {
            Show(false, true);
            int32_t x = 0, y = 0;
            // The place is handed on so that the next page opens where this one stood, even after
            // the player has moved it.
            topLeftOf(*this, x, y);
            showPageAt(i, x, y);
            return kDlgHandled;
        }
    }
    // The close button ends the whole window: all pages are hidden and return to their default
    // layout. closeControl_ below hides this page alone and resets nothing.
    if (game::isCloseButtonClick(*this, event)) {
        hideAllPages();
        resetAllPagePositions();
        return kDlgHandled;
    }
    if (closeControl_ && closeControl_.get() == sender) {
        Show(false, true);
        return kDlgHandled;
    }
    return kDlgNotHandled;
}

void CDlgRoleBase::hideAllPages() {
    eachPage([](CDlgRoleBase* p, int32_t) { p->Show(false, true); });
}

void CDlgRoleBase::resetAllPagePositions() {
    eachPage([](CDlgRoleBase* p, int32_t) { p->OnResize(true); });
}

void CDlgRoleBase::enableTabOnAllPages(int32_t index, bool enabled) {
    eachPage([&](CDlgRoleBase* p, int32_t) {
        if (GUI_checkbox* tab = p->getTab(index)) tab->setEnable(enabled);
    });
}

void CDlgRoleBase::showTabOnAllPages(int32_t index, bool shown) {
    if (index >= 0 && index < kPageCount) {
        eachPage([&](CDlgRoleBase* p, int32_t) {
            if (GUI_checkbox* tab = p->getTab(index)) tab->setShow(shown);
        });
        return;
    }
    // -1 refreshes the profession and pet tabs from their counts; other values out of range do
    // nothing.
    if (index != -1) return;
    bool conditional[2] = {};
    for (int32_t kind : {kPageProfession, kPagePet}) {
        // The index needs kPagePet to follow kPageProfession directly. No professions and two pets
        // give {false, true}.
        conditional[kind - kPageProfession] = pageItemCount(kind) > 0;
    }
    eachPage([&](CDlgRoleBase* p, int32_t) {
        for (int32_t kind : {kPageProfession, kPagePet})
            if (GUI_checkbox* tab = p->getTab(kind)) tab->setShow(conditional[kind - kPageProfession]);
    });
}

void CDlgRoleBase::showPageAt(int32_t kind, int32_t x, int32_t y) {
    // Hiding comes first, so an unknown kind leaves no page open.
    hideAllPages();
    CDlgRoleBase* target = page(kind);
    if (target == nullptr) return;
    target->setCurrentTab(kind);
    target->Show(true, true);
    target->BringToTop();
    if (GUI_window* root = target->getRootWindow()) {
        const GuiRect rect = root->getRect();
        // Moves the page but keeps its own width and height, as the pages may differ in size.
        root->setRect(x, y, rect.w, rect.h);
    }
}

void CDlgRoleBase::ShowRolePage(int32_t kind) {
    // The first page found shown lends its position. With none shown, the code after the loop
    // opens the page at its own place.
    for (int32_t shown : {kPageSkill, kPageProfession, kPagePet, kPageEquip}) {
        if (!pageShown(shown)) continue;
        int32_t x = 0, y = 0;
        topLeftOf(*page(shown), x, y);
        showPageAt(kind, x, y);
        return;
    }
    hideAllPages();
    CDlgRoleBase* target = page(kind);
    if (target == nullptr) return;
    target->Show(true, true);
    target->setCurrentTab(kind);
}
