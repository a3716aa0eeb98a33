/*
 * Keeps the dialogs in a modal and a normal list and passes keys, Escape, relayout and teardown on
 * to them. Keys come in through function entries in ViewSeams that are filled at load time;
 * routeKey offers them to shown modal dialogs first and reaches the normal list only when no modal
 * dialog is shown. Because a dialog's handler can delete other dialogs, routeKey, relayoutAll and
 * hideAll walk over snapshots and check each handle before use. DestroyDlg unlinks a dialog by its
 * modal flag before deleting it, while forget searches both lists and the other tables.
 * DlgCtrlStack positions rows of controls through record pointers it does not own.
 */
#include "engine/gui/dlg/DlgMgr.h"

#include <algorithm>
#include <vector>

#include "engine/gui/display/GUIManager.h"
#include "engine/gui/popups/DlgPrompt.h"
#include "engine/scene/view/ViewSeams.h"

namespace vexel::engine {

namespace {

// Whether the function-local manager lives: dialogs deleted after its
// destruction at exit must not touch it.
bool g_managerAlive = false;

// Initialised for its side effect: the call runs during static initialisation. The installed
// functions look the manager up when they are called, so filling the entries does not create it.
const bool kSeamsFilled = [] {
    installDialogSeams();
    return true;
}();

// A dialog as a walk over the lists saw it. The walk calls into dialogs, and
// a dialog's script may delete another one (DestroyDlg); the walk then
// passes over it instead of touching freed memory.
struct ListedDialog {
    CDlgBase* dialog;
    uint32_t handle;
    // Looks the handle up and only compares addresses, so the stored pointer is not dereferenced
    // before the dialog is known to exist. Call it before each use, since any call into a dialog
    // may have changed the answer.
    bool alive() const { return CDlgBase::fromDlgHandle(handle) == dialog; }
};

template <class It>
std::vector<ListedDialog> snapshot(It begin, It end) {
    // Reads the handle of every dialog now, while all of them are still listed and alive.
    std::vector<ListedDialog> out;
    for (It it = begin; it != end; ++it) out.push_back({*it, (*it)->getDlgHandle()});
    return out;
}

}  // namespace

void installDialogSeams() {
    ViewSeams& seams = viewSeams();
    seams.dialogKeyDown = [](int32_t key) { return CDlgMgr::getInstance()->ProcessKeyDown(key) != 0; };
    seams.dialogKeyUp = [](int32_t key) { return CDlgMgr::getInstance()->ProcessKeyUp(key) != 0; };
    // A press that no control takes closes the open pop-up; the press is
    // spent on closing it, so the world does not act on it as well.
    seams.dialogDropFocus = [] {
        CDlgMgr* manager = CDlgMgr::getInstance();
        CDlgBase* popup = manager->_pActivePopup;
        // Has to be read before setActivePopup(nullptr), which hides the pop-up and clears the
        // field.
        const bool wasShown = popup && popup->IsShow();
        manager->setActivePopup(nullptr);
        return wasShown;
    };
    seams.promptUpdate = [](float dt) {
        if (CDlgPrompt::IsCreated()) CDlgPrompt::GetInstance()->update(dt);
    };
}

// --- DlgCtrlStack -------------------------------------------------------------------

void DlgCtrlStack::add(CDlgBase* dialog, Widget* widget, int32_t row) {
    // A null dialog, a null widget, a missing name and a name without a record all give a null
    // ctrl. It is inserted all the same, so size() counts it.
    const char* name = widget ? widget->getObjectName() : nullptr;
    DlgCtrl* ctrl = dialog && name ? dialog->findCtrl(name) : nullptr;
    // multimap::insert places equal keys after the ones already there.
    _rows.insert({row, ctrl});
}

// With start 10 and spacing 5 on axis 1, let row 0 hold visible controls 20 and 30 high and row 1
// one of 20. Row 0 is placed at 10 with e growing from 20 to 30, row 1 at 10 + 30 + 5 = 45, and
// the root window becomes 45 + 20 + 10 = 75 high.
void DlgCtrlStack::arrange(int32_t axis, CDlgBase* dialog, int32_t start, int32_t spacing) {
    auto place = [axis](DlgCtrl* ctrl, int32_t at) {
        Widget* widget = ctrl->widget.get();
        GuiRect r = widget->getRect();
        (axis == 0 ? r.x : r.y) = at;
        // Widget and record get the same rectangle; CDlgBase::save writes the record's one.
        widget->setRect(r.x, r.y, r.w, r.h);
        ctrl->rect = r;
    };
    auto extent = [axis](DlgCtrl* ctrl) {
        const GuiRect& r = ctrl->widget->getRect();
        return axis == 0 ? r.w : r.h;
    };
    bool first = true;
    int32_t p = start, row = 0, e = 0;
    for (auto& [number, ctrl] : _rows) {
        if (!ctrl || !ctrl->widget) continue;
        // The first entry with a widget is placed at `start` before the visibility test that later
        // entries go through, and it supplies the first row number and depth.
        if (first) {
            first = false;
            place(ctrl, start);
            row = number;
            e = extent(ctrl);
            continue;
        }
        if (!ctrl->widget->isVisible()) continue;
        // The map is ordered by row, so a larger number means a new row. The step is taken once
        // per row that has a visible control: a wholly hidden row or a gap in the numbers adds
        // neither depth nor spacing.
        if (number > row) {
            p += e + spacing;
            row = number;
            e = extent(ctrl);
        } else {
            e = std::max(e, extent(ctrl));
        }
        place(ctrl, p);
    }
    // If nothing was placed, p and e mean nothing and the root window keeps its size.
    if (first || !dialog || !dialog->_pWindow) return;
    DlgCtrl* root = dialog->findCtrl(dialog->_pWindow->getObjectName());
    if (!root) return;
    GuiRect r = dialog->_pWindow->getRect();
    (axis == 0 ? r.w : r.h) = p + e + 10;
    dialog->_pWindow->setRect(r.x, r.y, r.w, r.h);
    root->rect = r;
}

namespace {

// Forward iterators give the first usable entry, reverse ones the last; null records and records
// without a widget are passed over in both directions.
template <class It>
DlgCtrl* firstRecord(It begin, It end) {
    for (It it = begin; it != end; ++it)
        if (it->second && it->second->widget) return it->second;
    return nullptr;
}

}  // namespace

int32_t DlgCtrlStack::firstX() const {
    DlgCtrl* c = firstRecord(_rows.begin(), _rows.end());
    return c ? c->widget->getRect().x : 0;
}

int32_t DlgCtrlStack::firstY() const {
    DlgCtrl* c = firstRecord(_rows.begin(), _rows.end());
    return c ? c->widget->getRect().y : 0;
}

// Measures the last entry, not the widest: if an earlier control ends at x 90 and the last one at
// 65, the result is 65.
int32_t DlgCtrlStack::lastRight() const {
    DlgCtrl* c = firstRecord(_rows.rbegin(), _rows.rend());
    return c ? c->widget->getRect().x + c->widget->getRect().w : 0;
}

int32_t DlgCtrlStack::lastBottom() const {
    DlgCtrl* c = firstRecord(_rows.rbegin(), _rows.rend());
    return c ? c->widget->getRect().y + c->widget->getRect().h : 0;
}

// --- CDlgMgr ------------------------------------------------------------------------

CDlgMgr* CDlgMgr::getInstance() {
    (void)kSeamsFilled;
    static CDlgMgr instance;
    return &instance;
}

// The flag is tested before getInstance, so a peek neither creates the manager nor touches a
// destroyed one. A plain bool has no destructor and stays readable during exit.
CDlgMgr* CDlgMgr::peekInstance() { return g_managerAlive ? getInstance() : nullptr; }

CDlgMgr::CDlgMgr() { g_managerAlive = true; }

// The lists hold plain pointers, so dialogs still listed are not deleted here; destroyAll does
// that.
CDlgMgr::~CDlgMgr() { g_managerAlive = false; }

// `modal` should agree with dialog->_bModal, because unregister picks the list by that flag.
void CDlgMgr::addDialog(CDlgBase* dialog, bool modal) { (modal ? _listModal : _listNormal).push_back(dialog); }

// The running count serves as the row number, so each dialog gets a row of its own in order of
// registration. forget does not lower the count, so a number is not reused while older rows
// remain.
void CDlgMgr::registerDlg(CDlgBase* dialog) {
    if (!dialog) return;
    _mapRegistered.add(dialog, dialog->_pWindow.get(), _nRegisterCount);
    ++_nRegisterCount;
}

// unregister reads the dialog's modal flag, so it has to come before the delete.
void CDlgMgr::DestroyDlg(CDlgBase* dialog) {
    unregister(dialog);
    delete dialog;
}

void CDlgMgr::unregister(CDlgBase* dialog) {
    if (!dialog) return;
    if (_pActivePopup == dialog) _pActivePopup = nullptr;
    std::list<CDlgBase*>& list = dialog->_bModal ? _listModal : _listNormal;
    auto it = std::find(list.begin(), list.end(), dialog);
    // Takes out one entry only; a dialog added twice stays listed once.
    if (it != list.end()) list.erase(it);
}

// Goes by address in both lists, whatever the modal flag says, and drops repeated entries too. It
// reads dialog->_mapCtrl, so it must run while that map still exists.
void CDlgMgr::forget(CDlgBase* dialog) {
    if (!dialog) return;
    if (_pActivePopup == dialog) _pActivePopup = nullptr;
    _listModal.remove(dialog);
    _listNormal.remove(dialog);
    // Searched by value, so the root window's name is not needed and an entry under any name goes.
    std::erase_if(_mapLuaDlg, [dialog](const auto& entry) { return entry.second == dialog; });
    // Rows of the registration stack that name this dialog's records.
    std::erase_if(_mapRegistered._rows, [dialog](const auto& entry) {
        // Empty rows name no dialog and are kept.
        if (!entry.second) return false;
        for (const auto& [name, ctrl] : dialog->_mapCtrl)
            if (&ctrl == entry.second) return true;
        return false;
    });
}

void CDlgMgr::setActivePopup(CDlgBase* dialog) {
    if (dialog == _pActivePopup) return;
    if (CDlgBase* old = _pActivePopup; old && old->IsShow()) {
        // Cleared before the call so that code reached from Show finds no active pop-up and does
        // not hide the same one again. The new dialog is entered afterwards and is not shown here.
        _pActivePopup = nullptr;
        old->Show(false, false);
    }
    _pActivePopup = dialog;
}

bool CDlgMgr::isModalShown() const {
    return std::any_of(_listModal.begin(), _listModal.end(), [](CDlgBase* d) { return d->IsShow(); });
}

// Asks dialogs one by one until `call` returns something other than 0, and passes that answer on.
// Modal dialogs are asked from the last added to the first, normal ones in the order they were
// added.
template <class Call>
int32_t CDlgMgr::routeKey(Call&& call) {
    GUIManager* gui = GUIManager::getInstance();
    if (!gui->isVisible()) return 0;
    if (!_listModal.empty()) {
        // A copy: a handler may close (and so unregister) dialogs.
        bool anyShown = false;
        for (const ListedDialog& listed : snapshot(_listModal.rbegin(), _listModal.rend())) {
            if (!listed.alive() || !listed.dialog->IsShow()) continue;
            // Set before the call, so the key counts as taken even if the dialog hides itself
            // without handling it. While a modal dialog is shown, normal ones get no keys.
            anyShown = true;
            if (const int32_t result = call(listed.dialog)) return result;
        }
        if (anyShown) return kDlgHandled;
    }
    for (const ListedDialog& listed : snapshot(_listNormal.begin(), _listNormal.end())) {
        // alive() must stay first, as the other tests dereference the dialog. _bAcceptKeys is
        // asked of normal dialogs only.
        if (!listed.alive() || !listed.dialog->IsShow() || !listed.dialog->_bAcceptKeys) continue;
        if (const int32_t result = call(listed.dialog)) return result;
    }
    return 0;
}

int32_t CDlgMgr::ProcessKeyDown(int32_t key) {
    return routeKey([key](CDlgBase* dialog) { return dialog->ProcessKeyDown(key); });
}

int32_t CDlgMgr::ProcessKeyUp(int32_t key) {
    return routeKey([key](CDlgBase* dialog) { return dialog->ProcessKeyUp(key); });
}

// Goes from the highest window layer down and through each layer's children from the back of the
// list, which is the front on screen. Widgets without an owning dialog are passed over.
bool CDlgMgr::closeTopDialog() {
    GUIManager* gui = GUIManager::getInstance();
    for (int32_t layer = kWindowLayers - 1; layer >= 0; --layer) {
        const WidgetList& children = gui->getChildren(layer);
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            CDlgBase* dialog = CDlgBase::ownerOf(it->get());
            if (!dialog || !dialog->IsShow() || dialog->_bAlwaysShow) continue;
            dialog->OnEscape();
            dialog->Show(false, true);
            // Returning at once closes one dialog per call and keeps the loop from going on with
            // an iterator into a child list that the hiding may have changed.
            return true;
        }
    }
    return false;
}

void CDlgMgr::relayoutAll(bool moveAlso) {
    for (std::list<CDlgBase*>* list : {&_listModal, &_listNormal}) {
        for (const ListedDialog& listed : snapshot(list->begin(), list->end())) {
            if (!listed.alive()) continue;
            CDlgBase* dialog = listed.dialog;
            if (moveAlso) {
                dialog->OnResize(true);
            } else if (GUI_window* root = dialog->_pWindow.get()) {
                // Hands the root its present rectangle again, so its position and size stay the
                // same while setRect runs once more.
                const GuiRect r = root->getRect();
                root->setRect(r.x, r.y, r.w, r.h);
            }
        }
    }
}

// Unlike closeTopDialog, this hides dialogs marked _bAlwaysShow as well.
void CDlgMgr::hideAll() {
    for (std::list<CDlgBase*>* list : {&_listModal, &_listNormal}) {
        for (const ListedDialog& listed : snapshot(list->begin(), list->end()))
            if (listed.alive() && listed.dialog->IsShow()) listed.dialog->Show(false, true);
    }
}

void CDlgMgr::destroyAll() {
    for (std::list<CDlgBase*>* list : {&_listNormal, &_listModal}) {
        // Takes the front afresh each time instead of keeping an iterator, because a dialog's
        // destructor may remove further dialogs from the list.
        while (!list->empty()) {
            CDlgBase* dialog = list->front();
            list->pop_front();
            // The same dialog may have been added twice; each entry goes
            // before the one delete.
            list->remove(dialog);
            unregister(dialog);
            delete dialog;
        }
    }
}

// Collects the shown dialogs first, each once, since deleting inside a walk over _listModal would
// invalidate its iterator. Modal dialogs that are hidden stay.
void CDlgMgr::destroyShownModal() {
    std::vector<CDlgBase*> shown;
    for (CDlgBase* dialog : _listModal)
        if (dialog->IsShow() && std::find(shown.begin(), shown.end(), dialog) == shown.end()) shown.push_back(dialog);
    for (CDlgBase* dialog : shown) {
        // Still listed: a dialog deleted by another one's destructor has
        // already left the list.
        if (std::find(_listModal.begin(), _listModal.end(), dialog) == _listModal.end()) continue;
        // remove drops repeated entries, which unregister alone would not; unregister is still
        // needed to clear the active pop-up.
        _listModal.remove(dialog);
        unregister(dialog);
        delete dialog;
    }
}

void CDlgMgr::logDialogCount() {
    // The kernel's debug log writes nothing; the count is not reported.
}

}  // namespace vexel::engine
