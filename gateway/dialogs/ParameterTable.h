#pragma once
// The parameter table of the parameters dialog: a report list view showing
// a device's parameters (name, value, comment) with an in-place editor over
// the value cell.
#include <cstdint>
#include <vector>

#include "platform/Dialog.h"

class DeviceDescription;
class Parameter;

namespace dorlink {

// Commands the table handles (sent to the dialog, which passes them on).
inline constexpr int kCommandEndEdit = 1100;    // lParam: high word save, low word 1 previous / 2 next row
inline constexpr int kCommandBeginEdit = 1101;  // lParam: high word column, low word row (bit 15: the selected row)
inline constexpr int kCommandFirst = 1102;
inline constexpr int kCommandLast = 1103;
inline constexpr int kCommandNextValue = 1104;
inline constexpr int kCommandPreviousValue = 1105;
inline constexpr int kCommandNextPage = 1106;
inline constexpr int kCommandPreviousPage = 1107;
inline constexpr int kEditorId = 2000;

class ParameterTable {
public:
    // Takes over the list view: columns, its window procedure, editable.
    explicit ParameterTable(platform::dialog::Handle list);
    // Ends an edit without saving.
    ~ParameterTable();
    ParameterTable(const ParameterTable&) = delete;
    ParameterTable& operator=(const ParameterTable&) = delete;

    // Shows the device's parameters (types 1 to 18) in its order.
    void show(DeviceDescription* device);
    void clear();
    // A read-only table draws its texts grey.
    void setEditable(bool editable);
    bool editable() const { return editable_; }

    void beginEdit(int row, int column);
    void endEdit(bool save);
    int editRow() const { return editRow_; }
    platform::dialog::Handle editor() const { return editor_; }
    platform::dialog::Handle list() const { return list_; }

    // A command of the table; false when it is not one.
    bool command(int id, intptr_t parameter);

    // The table whose list view or editor this window is (null when none).
    static ParameterTable* of(platform::dialog::Handle window);
    platform::dialog::WindowProc previousListProc() const { return previousListProc_; }
    platform::dialog::WindowProc previousEditProc() const { return previousEditProc_; }

private:
    struct RowEditor {
        Parameter* parameter;
        bool stepping;  // enumerations: the value changes only by steps
    };
    void refresh();

    platform::dialog::Handle list_;
    bool editable_ = true;
    int editRow_ = -1;
    platform::dialog::Handle editor_ = platform::dialog::kNoHandle;
    std::vector<RowEditor> rows_;
    platform::dialog::WindowProc previousListProc_ = nullptr;
    platform::dialog::WindowProc previousEditProc_ = nullptr;
};

}  // namespace dorlink
