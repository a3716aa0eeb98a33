/*
 * Keeps the single-instance dialogs in one vector indexed by slot, where a null entry means the
 * dialog does not exist at the moment. Slots are appended and not removed, so an index stays good
 * while its dialog comes and goes. The accessors by slot read through entryAt, which turns a bad
 * slot into null, and hideAll hands restoreAll a bitmap of what it hid.
 */
#include "engine/gui/dlg/DlgSingleton.h"

#include <algorithm>

#include "engine/gui/dlg/DlgMgr.h"

namespace vexel::engine {

std::vector<CDlgBase*>& CDlgSingleton::registry() {
    static std::vector<CDlgBase*> entries;
    return entries;
}

int32_t* CDlgSingleton::allocSlot(int32_t* slot) {
    std::vector<CDlgBase*>& entries = registry();
    entries.push_back(nullptr);
    *slot = static_cast<int32_t>(entries.size()) - 1;
    return slot;
}

// Clears the entry only when it still holds this object: a dialog that was never stored has slot
// -1, and another instance may have been stored over it.
CDlgSingleton::~CDlgSingleton() {
    std::vector<CDlgBase*>& entries = registry();
    if (_nSlot >= 0 && static_cast<size_t>(_nSlot) < entries.size() && entries[size_t(_nSlot)] == this)
        entries[size_t(_nSlot)] = nullptr;
}

CDlgBase* CDlgSingleton::entryAt(int32_t slot) {
    std::vector<CDlgBase*>& entries = registry();
    return slot >= 0 && static_cast<size_t>(slot) < entries.size() ? entries[size_t(slot)] : nullptr;
}

void CDlgSingleton::store(int32_t slot, CDlgSingleton* dialog) {
    std::vector<CDlgBase*>& entries = registry();
    if (slot < 0) return;
    if (static_cast<size_t>(slot) >= entries.size()) entries.resize(size_t(slot) + 1, nullptr);
    entries[size_t(slot)] = dialog;
    dialog->_nSlot = slot;
}

bool CDlgSingleton::isCreatedAt(int32_t slot) { return entryAt(slot) != nullptr; }

bool CDlgSingleton::isShownAt(int32_t slot) {
    CDlgBase* dialog = entryAt(slot);
    return dialog && dialog->IsShow();
}

void CDlgSingleton::hideAt(int32_t slot) {
    if (CDlgBase* dialog = entryAt(slot)) dialog->Show(false, true);
}

void CDlgSingleton::destroyAt(int32_t slot) {
    CDlgBase* dialog = entryAt(slot);
    if (!dialog) return;
    CDlgMgr::getInstance()->DestroyDlg(dialog);
    // The slot reads as empty once this returns, whatever DestroyDlg has done to the entry by
    // then.
    std::vector<CDlgBase*>& entries = registry();
    if (static_cast<size_t>(slot) < entries.size()) entries[size_t(slot)] = nullptr;
}

// Rounds up: 8 slots need 1 byte, 9 need 2.
size_t CDlgSingleton::hideBitBytes() { return (registry().size() + 7) / 8; }

void CDlgSingleton::hideAll(std::vector<uint8_t>* bits) {
    if (bits) bits->assign(hideBitBytes(), 0);
    // By index: hiding a dialog may make another singleton (its slot is
    // then past the walk, or empty before it).
    for (size_t i = 0; i < registry().size(); ++i) {
        auto* dialog = static_cast<CDlgSingleton*>(registry()[i]);
        if (!dialog || dialog->_bExemptFromHideAll || !dialog->IsShow()) continue;
        dialog->Show(false, false);
        // Slot 10 goes to byte 1 as bit 2, value 4.
        if (bits && i / 8 < bits->size()) (*bits)[i / 8] |= uint8_t(1u << (i % 8));
    }
}

void CDlgSingleton::restoreAll(std::vector<uint8_t>& bits) {
    for (size_t i = 0; i < registry().size() && i / 8 < bits.size(); ++i) {
        if (!(bits[i / 8] & (1u << (i % 8)))) continue;
        // A dialog destroyed since hideAll has a null entry and is passed over.
        if (CDlgBase* dialog = registry()[i]) dialog->Show(true, false);
    }
    std::fill(bits.begin(), bits.end(), uint8_t(0));
}

}  // namespace vexel::engine
