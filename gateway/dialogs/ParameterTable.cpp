/*
 * Shows a device's parameters as rows of a list view and lets the user change one value at a time
 * in an edit control laid over its cell. The two window procedures turn keys and clicks on the
 * list and the editor into commands to the parent dialog, and command() carries out those the
 * dialog passes on by opening, closing or stepping the edit. The rows point to parameters the
 * table does not own, so clear() or another show() has to come before those parameters go away.
 */
#include "gateway/dialogs/ParameterTable.h"

#include "gateway/api/Dorlink.h"
#include "gateway/brevix/BrevixUtil.h"
#include "gateway/brevix/DeviceDescription.h"
#include "gateway/brevix/Parameter.h"
#include "gateway/dialogs/DialogStrings.h"

namespace dorlink {

namespace {

constexpr uint32_t kTypeStepped = 15;  // besides enumerations, stepped rather than typed
constexpr uint32_t kFirstTextType = 2;
constexpr uint32_t kLastTextType = 18;

// Packs two 16-bit halves the way command() takes them apart: makeLong(0x8000, 1) gives 0x18000,
// read back as low 0x8000 and high 1.
intptr_t makeLong(int low, int high) {
    return static_cast<intptr_t>((static_cast<uint32_t>(high & 0xFFFF) << 16) | static_cast<uint32_t>(low & 0xFFFF));
}

// Works from the list and from the editor alike, since beginEdit() creates the editor as a child
// of the list's own parent.
void sendCommand(platform::dialog::Handle window, int id, intptr_t parameter) {
    platform::dialog::sendMessage(platform::dialog::parentWindow(window), platform::dialog::kWmCommand, static_cast<uintptr_t>(id), parameter);
}

}  // namespace

ParameterTable::ParameterTable(platform::dialog::Handle list) : list_(list) {
    platform::dialog::listInsertColumn(list, 0, dialogString(kStringName), 100);
    platform::dialog::listInsertColumn(list, 1, dialogString(kStringValue), 100);
    platform::dialog::listInsertColumn(list, 2, dialogString(kStringComment), 131);
    // Set before the procedure is installed: TableProc finds its table here, and without one it
    // returns 0 and passes nothing on.
    platform::dialog::setWindowData(list, reinterpret_cast<intptr_t>(this));
    // Owner-drawn rows: the selection shows on the value cell only.
    platform::dialog::setWindowStyle(list, platform::dialog::kStyleValueCellSelection, true);
    previousListProc_ = platform::dialog::setWindowProc(list, reinterpret_cast<platform::dialog::WindowProc>(&TableProc));
}

ParameterTable::~ParameterTable() {
    endEdit(false);
    // The list window may already be gone by now. If it still exists, its old procedure goes back
    // first, so that TableProc does not run without a table.
    if (platform::dialog::isWindow(list_)) {
        if (previousListProc_) platform::dialog::setWindowProc(list_, previousListProc_);
        platform::dialog::setWindowData(list_, 0);
    }
}

ParameterTable* ParameterTable::of(platform::dialog::Handle window) {
    return reinterpret_cast<ParameterTable*>(platform::dialog::windowData(window));
}

void ParameterTable::clear() {
    endEdit(false);
    platform::dialog::listDeleteAll(list_);
    rows_.clear();
}

void ParameterTable::show(DeviceDescription* device) {
    clear();
    if (!device) return;
    // From the last to the first, each at the top: the rows keep the device's order.
    for (int i = device->GetCount() - 1; i >= 0; --i) {
        ParameterDesc* desc = device->GetParameter(i);
        Parameter* parameter = desc ? desc->GetParameter() : nullptr;
        if (!parameter) continue;
        uint32_t type = parameter->GetType();
        // A type of 15 is stepped although it lies within the text range of 2 to 18; a type of 7
        // is typed; a type of 20 gets no row unless it is the enumeration type.
        bool stepping = type == kParameterEnum || type == kTypeStepped;
        if (!stepping && (type < kFirstTextType || type > kLastTextType)) continue;
        platform::dialog::listInsertRow(list_, 0, desc->GetName());
        platform::dialog::listSetCell(list_, 0, 1, parameter->GetValueText());
        platform::dialog::listSetCell(list_, 0, 2, desc->GetComment());
        // Goes in at the front just as the list row does, so that an index into rows_ is also the
        // list's row number. Skipped parameters take no row, so it can differ from the device's
        // index.
        rows_.insert(rows_.begin(), RowEditor{parameter, stepping});
    }
    for (int c = 0; c < 3; ++c) platform::dialog::listAutoSizeColumn(list_, c);
}

void ParameterTable::setEditable(bool editable) {
    editable_ = editable;
    platform::dialog::setWindowStyle(list_, platform::dialog::kStyleReadOnly, !editable);
}

// The column is ignored: the editor goes over the value cell whichever column was asked for. A row
// out of range, such as -1, leaves an open edit as it is.
void ParameterTable::beginEdit(int row, int) {
    if (!editable_ || row < 0 || row >= static_cast<int>(rows_.size())) return;
    endEdit(true);
    const RowEditor& r = rows_[static_cast<size_t>(row)];
    platform::dialog::Handle dialog = platform::dialog::parentWindow(list_);
    // A stepped parameter gets a read-only editor, which still takes the focus and the keys that
    // step the value.
    editor_ = platform::dialog::createControl(
        dialog, {kEditorId, platform::dialog::ControlType::Edit, r.parameter->GetValueText(),
                 r.stepping ? static_cast<uint32_t>(platform::dialog::kStyleReadOnly) : 0u});
    if (!editor_) return;
    // Set only once the editor exists, so a row number of 0 or more means there is a window for
    // refresh() to write to.
    editRow_ = row;
    platform::dialog::placeOverListCell(editor_, list_, row, 1);
    platform::dialog::setWindowData(editor_, reinterpret_cast<intptr_t>(this));
    previousEditProc_ = platform::dialog::setWindowProc(editor_, reinterpret_cast<platform::dialog::WindowProc>(&NewTableEditProc));
    if (r.stepping)
        platform::dialog::hideCaret(editor_);
    else
        platform::dialog::setEditSelection(editor_, 0, -1);
    platform::dialog::setFocus(editor_);
}

void ParameterTable::endEdit(bool save) {
    if (!editor_) return;
    if (editRow_ >= 0 && editRow_ < static_cast<int>(rows_.size())) {
        const RowEditor& r = rows_[static_cast<size_t>(editRow_)];
        if (save && !r.stepping) r.parameter->SetValue(platform::dialog::windowText(editor_).c_str());
        // The text comes from the parameter, not from the editor, so the cell shows what the
        // parameter now holds, including steps made before an edit that ends without saving.
        platform::dialog::listSetCell(list_, editRow_, 1, r.parameter->GetValueText());
    }
    // The members are reset before the window is destroyed, so a call that comes back here during
    // the destruction finds no editor and returns.
    platform::dialog::Handle editor = editor_;
    editor_ = platform::dialog::kNoHandle;
    editRow_ = -1;
    platform::dialog::destroyWindow(editor);
}

void ParameterTable::refresh() {
    if (editRow_ < 0) return;
    std::string text = rows_[static_cast<size_t>(editRow_)].parameter->GetValueText();
    platform::dialog::setWindowText(editor_, text);
    platform::dialog::listSetCell(list_, editRow_, 1, text);
}

bool ParameterTable::command(int id, intptr_t parameter) {
    const uint32_t p = static_cast<uint32_t>(parameter);
    const int low = static_cast<int>(p & 0xFFFF);
    const int high = static_cast<int>(p >> 16);
    Parameter* current = (editRow_ >= 0) ? rows_[static_cast<size_t>(editRow_)].parameter : nullptr;
    switch (id) {
    case kCommandEndEdit: {
        // Kept because endEdit() resets editRow_ to -1.
        int row = editRow_;
        endEdit(high == 1);
        const int count = static_cast<int>(rows_.size());
        if ((low == 1 || low == 2) && row >= 0 && count > 0) {
            // Adding count keeps the sum from going negative, so the move wraps at both ends: with
            // 3 rows, previous from row 0 gives (0 - 1 + 3) % 3 = 2, and next from row 2 gives 6 %
            // 3 = 0.
            int next = (row + (low == 2 ? 1 : -1) + count) % count;
            platform::dialog::listSelect(list_, next);
            beginEdit(next, 1);
        }
        return true;
    }
    case kCommandBeginEdit: {
        int row = (low & 0x8000) ? platform::dialog::listSelection(list_) : low;
        // Done here as well because beginEdit() returns early for a bad row or a read-only table,
        // and the open edit is to be saved even then.
        endEdit(true);
        beginEdit(row, high);
        return true;
    }
    case kCommandFirst:
    case kCommandLast:
    case kCommandNextValue:
    case kCommandPreviousValue:
    case kCommandNextPage:
    case kCommandPreviousPage:
        // Without an open edit there is nothing to step, but the command still counts as handled.
        if (!current) return true;
        // Steps change the parameter at once: ending without saving keeps them.
        if (id == kCommandFirst) current->First();
        if (id == kCommandLast) current->Last();
        if (id == kCommandNextValue) current->Inc(1);
        if (id == kCommandPreviousValue) current->Inc(-1);
        if (id == kCommandNextPage) current->Inc(10);
        if (id == kCommandPreviousPage) current->Inc(-10);
        refresh();
        return true;
    default:
        return false;
    }
}

}  // namespace dorlink

using dorlink::ParameterTable;

extern "C" {

intptr_t TableProc(uint32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    ParameterTable* table = ParameterTable::of(window);
    if (!table) return 0;
    switch (message) {
    case platform::dialog::kWmKeyDown:
        if (wParam == platform::dialog::kVkSpace)
            dorlink::sendCommand(window, dorlink::kCommandBeginEdit, dorlink::makeLong(0x8000, 1));
        break;
    case platform::dialog::kWmHScroll:
    case platform::dialog::kWmVScroll:
        // The value 3 has a high word of 0, so nothing is saved, and its low word is neither 1 nor
        // 2, so no other row opens. The editor would otherwise stay in place while the cells move
        // under it.
        dorlink::sendCommand(window, dorlink::kCommandEndEdit, 3);
        break;
    case platform::dialog::kWmLButtonDown:
        // Here the high word is 1: a click on the list saves the edit and opens no other row.
        dorlink::sendCommand(window, dorlink::kCommandEndEdit, 0x10003);
        break;
    case platform::dialog::kWmLButtonDblClk: {
        // The column under the click (x in the low word of lParam).
        int x = static_cast<int>(lParam & 0xFFFF);
        int column = 0;
        // Adds up widths until the right edge passes x: with widths 100, 100 and 131, x = 150
        // fails against 100 and passes against 200, giving column 1. A click beyond the last
        // column leaves 0.
        for (int c = 0, left = 0; c < platform::dialog::listColumnCount(window); ++c) {
            left += platform::dialog::listColumnWidth(window, c);
            if (x < left) {
                column = c;
                break;
            }
        }
        dorlink::sendCommand(window, dorlink::kCommandBeginEdit, dorlink::makeLong(0x8000, column));
        break;
    }
    default:
        break;
    }
    return platform::dialog::callWindowProc(table->previousListProc(), window, message, wParam, lParam);
}

intptr_t NewTableEditProc(uint32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    ParameterTable* table = ParameterTable::of(window);
    if (!table) return 0;
    // Read before any command is sent, because a command can close this editor and open another,
    // which sets the table's stored procedure anew.
    platform::dialog::WindowProc previous = table->previousEditProc();
    if (message == platform::dialog::kWmLButtonDblClk) {
        dorlink::sendCommand(window, dorlink::kCommandNextValue, 0);
        // Handled messages end here and are not passed on; for Tab, Enter and Escape the command
        // may already have destroyed this window.
        return 0;
    }
    if (message == platform::dialog::kWmKeyDown) {
        const bool control = platform::dialog::isKeyDown(platform::dialog::kVkControl);
        switch (wParam) {
        case platform::dialog::kVkTab:
            // Both values save; the low word picks the row, 1 for the previous with Shift held and
            // 2 for the next.
            dorlink::sendCommand(window, dorlink::kCommandEndEdit,
                                 platform::dialog::isKeyDown(platform::dialog::kVkShift) ? 0x10001 : 0x10002);
            return 0;
        case platform::dialog::kVkReturn:
            // A held-down Enter must not end edit after edit.
            if (!(lParam & platform::dialog::kKeyRepeatBit)) dorlink::sendCommand(window, dorlink::kCommandEndEdit, 0x10003);
            return 0;
        case platform::dialog::kVkEscape:
            dorlink::sendCommand(window, dorlink::kCommandEndEdit, 3);
            return 0;
        case platform::dialog::kVkUp:
            dorlink::sendCommand(window, dorlink::kCommandPreviousValue, 0);
            return 0;
        case platform::dialog::kVkDown:
            dorlink::sendCommand(window, dorlink::kCommandNextValue, 0);
            return 0;
        case platform::dialog::kVkPrior:
            dorlink::sendCommand(window, dorlink::kCommandPreviousPage, 0);
            return 0;
        case platform::dialog::kVkNext:
            dorlink::sendCommand(window, dorlink::kCommandNextPage, 0);
            return 0;
        case platform::dialog::kVkHome:
            // Without Ctrl, Home and End go on to the edit control's own procedure.
            if (control) {
                dorlink::sendCommand(window, dorlink::kCommandFirst, 0);
                return 0;
            }
            break;
        case platform::dialog::kVkEnd:
            if (control) {
                dorlink::sendCommand(window, dorlink::kCommandLast, 0);
                return 0;
            }
            break;
        default:
            break;
        }
    }
    return platform::dialog::callWindowProc(previous, window, message, wParam, lParam);
}

}  // extern "C"
