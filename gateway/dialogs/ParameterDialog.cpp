// The communication parameters dialog: a tree of the gateway and the host's
// channel instances (with the sub-devices of each), the parameter table of
// the selected device, and the add-channel dialog.
#include <memory>
#include <string>
#include <vector>

#include "gateway/api/Dorlink.h"
#include "gateway/brevix/BrevixUtil.h"
#include "gateway/brevix/DeviceDescription.h"
#include "gateway/brevix/Parameter.h"
#include "gateway/dialogs/DialogStrings.h"
#include "gateway/dialogs/ParameterDialog.h"
#include "gateway/dialogs/ParameterTable.h"
#include "platform/Dialog.h"
#include "platform/Window.h"

namespace dorlink {

namespace {

using platform::dialog::Handle;
using platform::dialog::TreeItem;

constexpr int kTree = 1001;
constexpr int kNewButton = 1002;
constexpr int kDeviceText = 1003;
constexpr int kProjectText = 1004;
constexpr int kTable = 1005;
constexpr int kRemoveButton = 1006;
constexpr int kGatewayButton = 1007;
constexpr int kUpdateButton = 1008;
// These ids belong to the add-channel dialog. 1001 and 1002 also name the tree and the New button
// of the other dialog, which works because a control is looked up within its own dialog.
constexpr int kNameEdit = 1001;
constexpr int kDeviceList = 1002;
// A checked menu item with this id in the host's menu keeps the parameters dialog from opening.
constexpr int kMenuCommandSkipDialog = 45461;
constexpr uint32_t kServiceRemoveInstance = 11;
constexpr uint32_t kMessageBoxWarning = 0x30;

// Device flags.
constexpr uint32_t kFlagHasSubDevices = 1;
// Keeps the OK button disabled while the device is selected.
constexpr uint32_t kFlagNotSelectable = 2;
// Keeps the Remove button disabled while the device is selected.
constexpr uint32_t kFlagNotRemovable = 4;
// The parameter table shows such a device but does not let it be edited.
constexpr uint32_t kFlagReadOnly = 8;

const platform::dialog::DialogTemplate& parameterTemplate() {
    using platform::dialog::ControlType;
    // Built on the first call and kept, so the returned reference stays valid. Controls with id -1
    // are never looked up.
    static const platform::dialog::DialogTemplate t{
        "COMM_PARAMETER_DIALOG",
        "Communication Parameters",
        {
            {-1, ControlType::GroupBox, "Channels"},
            {kTree, ControlType::TreeView, ""},
            {kTable, ControlType::ListView, "", platform::dialog::kStyleHidden},
            {platform::dialog::kIdOk, ControlType::DefaultButton, "&OK"},
            {platform::dialog::kIdCancel, ControlType::Button, "&Cancel"},
            {kNewButton, ControlType::Button, "&New ...", platform::dialog::kStyleHidden},
            {kRemoveButton, ControlType::Button, "&Remove", platform::dialog::kStyleHidden},
            {kGatewayButton, ControlType::Button, "&Gateway ...", platform::dialog::kStyleHidden},
            {kUpdateButton, ControlType::Button, "&Update", platform::dialog::kStyleHidden},
            {kDeviceText, ControlType::Static, "", platform::dialog::kStyleHidden},
            {kProjectText, ControlType::Static, "", platform::dialog::kStyleHidden},
        }};
    return t;
}

const platform::dialog::DialogTemplate& newChannelTemplate() {
    using platform::dialog::ControlType;
    static const platform::dialog::DialogTemplate t{"COMM_NEWCHANNEL_DIALOG",
                                            "Communication Parameters: Add Channel",
                                            {
                                                {-1, ControlType::Static, "&Name"},
                                                {kNameEdit, ControlType::Edit, ""},
                                                {-1, ControlType::Static, "&Device"},
                                                {kDeviceList, ControlType::ListView, ""},
                                                {platform::dialog::kIdOk, ControlType::DefaultButton, "&OK"},
                                                {platform::dialog::kIdCancel, ControlType::Button, "&Cancel"},
                                            }};
    return t;
}

// One set for the library: one parameters dialog at a time.
struct DialogState {
    GP gateway{};
    // The host's channels plus those added in the dialog. Tree items hold raw pointers to these
    // devices, so an item has to go before its device does.
    std::unique_ptr<DeviceTable> local;
    // The instances read from the connected gateway; refilled by each fillTree.
    std::unique_ptr<DeviceTable> instances;
    // The gateway connection, or -1 when there is none.
    int32_t connection = -1;
    // The root item for the gateway. Its item data is 0, which tells it apart from device items.
    TreeItem gatewayItem = 0;
    // Borrowed from the caller for one run; null lets every device through.
    GUIDList* filter = nullptr;
    // Exists only from the dialog's initialisation to its destruction, hence the null tests around
    // its uses.
    std::unique_ptr<ParameterTable> table;
    DorlinkParameterDialogData* record = nullptr;
    Handle dialog = platform::dialog::kNoHandle;
    // The tree's own window procedure, to which NewTreeProc passes what it does not handle.
    platform::dialog::WindowProc previousTreeProc = nullptr;
    bool running = false;
};

DialogState& state() {
    // Allocated once and never deleted, so no destructor touches it at exit;
    // clearParameterDialogState releases the gateway parameters and the tables instead.
    static DialogState* s = new DialogState;
    return *s;
}

bool passesFilter(const DeviceDescription& d, const GUIDList* filter) {
    // A missing or empty filter accepts everything. With entries in it, a device without a GUID is
    // refused.
    if (!filter || filter->GetCount() == 0) return true;
    return d.GetGUID() && filter->Find(*d.GetGUID()) >= 0;
}

// The device-table parameter of a device that has sub-devices, or null.
ParameterDeviceTable* subDevices(DeviceDescription* d) {
    if (!d || !d->GetFlags(kFlagHasSubDevices)) return nullptr;
    ParameterDesc* desc = d->GetParameterByType(kParameterDeviceTable, 0);
    // The cast gives null when the parameter of that type is not a device table, so callers need
    // only one null test.
    return desc ? dynamic_cast<ParameterDeviceTable*>(desc->GetParameter()) : nullptr;
}

Handle tree() { return platform::dialog::dialogItem(state().dialog, kTree); }

// Reads the device pointer that insertDevice stored in the item. The result is null for item 0 and
// for the gateway item, and callers use that to tell "no device" from a device.
DeviceDescription* itemDevice(TreeItem item) {
    return item ? reinterpret_cast<DeviceDescription*>(platform::dialog::treeData(tree(), item)) : nullptr;
}

// Adds a device and, by recursion, its sub-devices below it. The filter is applied at every level,
// and a refused device takes its whole branch with it.
void insertDevice(TreeItem parent, DeviceDescription* d) {
    if (!passesFilter(*d, state().filter)) return;
    ParameterDeviceTable* sub = subDevices(d);
    TreeItem item = platform::dialog::treeInsert(tree(), parent, d->GetInstanceName(), reinterpret_cast<intptr_t>(d), sub != nullptr);
    if (!sub) return;
    DeviceTable* table = sub->GetDeviceTable();
    for (int i = 0; i < table->GetCount(); ++i) insertDevice(item, table->GetDevice(i));
}

// Can be called repeatedly: the connection is set to -1, so a second call does nothing.
void disconnect() {
    DialogState& s = state();
    if (s.connection >= 0) DorlinkDllGDisconnectGateway(s.connection);
    s.connection = -1;
}

// Selects the item of the wanted device, searching the local channels first and then the gateway's
// instances. A device found in neither is added to the local ones if it has a GUID and passes the
// filter; otherwise the gateway item is selected.
void selectChannel(const DeviceDescription* selected) {
    DialogState& s = state();
    if (!selected) {
        platform::dialog::treeSelect(tree(), s.gatewayItem);
        return;
    }
    bool inLocal = s.local->FindDeviceByDescription(*selected) >= 0;
    bool inInstances = !inLocal && s.instances->FindDeviceByDescription(*selected) >= 0;
    if (!inLocal && !inInstances) {
        if (!selected->HasGUID() || !passesFilter(*selected, s.filter)) {
            platform::dialog::treeSelect(tree(), s.gatewayItem);
            return;
        }
        int index = s.local->AddDevice(*selected);
        DeviceDescription* added = s.local->GetDevice(index);
        added->SetFlags(kFlagNotRemovable, 0);
        insertDevice(0, added);  // so that the preselected channel can be seen and chosen
        inLocal = true;
    }
    // 0 stands for the top level, where the local channels are listed.
    TreeItem parent = inLocal ? 0 : s.gatewayItem;
    for (TreeItem item = platform::dialog::treeChild(tree(), parent); item; item = platform::dialog::treeNext(tree(), item)) {
        DeviceDescription* d = itemDevice(item);
        // The gateway item also sits at the top level; its null device is skipped here.
        if (!d || !(*d == *selected)) continue;
        if (ParameterDeviceTable* sub = subDevices(d)) {
            TreeItem child = platform::dialog::treeChild(tree(), item);
            // The parameter's value is the index of the chosen sub-device: with value 2 the walk
            // goes two steps on from the first child to the third. If the children run out, the
            // device itself is selected.
            for (int i = 0; child && i < sub->GetValue(); ++i) child = platform::dialog::treeNext(tree(), child);
            if (child) item = child;
        }
        platform::dialog::treeSelect(tree(), item);
        return;
    }
}

// Rebuilds the tree from a fresh connection and restores the selection. A failed connection is
// reported, but the local channels are listed all the same.
void fillTree(const DeviceDescription* selected) {
    DialogState& s = state();
    platform::dialog::showWaitCursor(true);
    disconnect();
    // The items go before the instance table is cleared, because their data may point to its
    // devices.
    platform::dialog::treeDeleteAll(tree());
    std::string gatewayText = dialogString(kStringLocal);
    s.instances->Clear();
    // A negative result means failure and is also what the error lookup takes.
    int32_t n = DorlinkGConnectGatewayEx(&s.gateway);
    if (n < 0) {
        uint32_t error = DorlinkDllGGetLastError(n);
        // Gives "Local (Not connected)".
        gatewayText += std::string(" (") + dialogString(kStringNotConnected) + ")";
        s.gatewayItem = platform::dialog::treeInsert(tree(), 0, gatewayText, 0, true);
        // A wrong password gets its own text; every other error is shown as no gateway found.
        platform::dialog::messageBox(platform::dialog::parentWindow(s.dialog),
                             dialogString(error == kDorlinkErrorPassword ? kStringWrongPassword : kStringNoGateway),
                             dialogString(kStringConnectError), kMessageBoxWarning);
    } else {
        s.connection = n;
        s.gatewayItem = platform::dialog::treeInsert(tree(), 0, gatewayText, 0, true);
        DorlinkGGetInstanceTable(n, s.instances.get());
    }
    platform::dialog::treeExpand(tree(), s.gatewayItem);
    for (int i = 0; i < s.local->GetCount(); ++i) insertDevice(0, s.local->GetDevice(i));
    // Has to follow the inserts, since it looks for the device among the tree's items.
    selectChannel(selected);
    platform::dialog::showWaitCursor(false);
}

// Brings the parameter table, the texts and the buttons in line with the selected item.
void selectionChanged() {
    DialogState& s = state();
    Handle dialog = s.dialog;
    if (s.table) {
        // The open edit belongs to the device shown so far, so it is committed before the table is
        // emptied for the next one.
        s.table->endEdit(true);
        s.table->clear();
    }
    TreeItem item = platform::dialog::treeSelection(tree());
    DeviceDescription* d = itemDevice(item);
    Handle ok = platform::dialog::dialogItem(dialog, platform::dialog::kIdOk);
    // The gateway item or no selection: there is nothing to remove or to confirm.
    if (!d) {
        platform::dialog::setWindowText(platform::dialog::dialogItem(dialog, kDeviceText), "");
        platform::dialog::setWindowText(platform::dialog::dialogItem(dialog, kProjectText), "");
        platform::dialog::enableWindow(platform::dialog::dialogItem(dialog, kRemoveButton), false);
        platform::dialog::enableWindow(ok, false);
        return;
    }
    // Only a device at the top level or directly under the gateway can be removed; a sub-device
    // goes with its parent.
    TreeItem parent = platform::dialog::treeParent(tree(), item);
    platform::dialog::enableWindow(platform::dialog::dialogItem(dialog, kRemoveButton),
                           !d->GetFlags(kFlagNotRemovable) && (parent == 0 || parent == s.gatewayItem));
    if (s.table) {
        s.table->show(d);
        s.table->setEditable(!d->GetFlags(kFlagReadOnly));
    }
    platform::dialog::setWindowText(platform::dialog::dialogItem(dialog, kDeviceText), d->GetName());
    platform::dialog::setWindowText(platform::dialog::dialogItem(dialog, kProjectText), d->GetProjectName());
    // A device with sub-devices is not a choice in itself; one of its sub-devices has to be
    // selected.
    platform::dialog::enableWindow(ok, !d->GetFlags(kFlagHasSubDevices) && !d->GetFlags(kFlagNotSelectable));
}

// --- the add-channel dialog ----------------------------------------------------

struct NewChannelRecord {
    DeviceTable* devices;
    // Goes in with the suggested name and, after OK, comes back as the chosen device under the
    // entered name.
    DeviceDescription* description;
    std::string caption;
    GUIDList* filter;
};

// Runs the add-channel dialog on a NewChannelRecord, which arrives as lParam at initialisation and
// is kept as window data for the later commands.
intptr_t newChannelProc(Handle dialog, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (message == platform::dialog::kWmInitDialog) {
        platform::dialog::setWindowData(dialog, lParam);
        auto* r = reinterpret_cast<NewChannelRecord*>(lParam);
        platform::dialog::setWindowText(dialog, r->caption);
        Handle edit = platform::dialog::dialogItem(dialog, kNameEdit);
        Handle list = platform::dialog::dialogItem(dialog, kDeviceList);
        platform::dialog::setWindowText(edit, r->description->GetInstanceName());
        platform::dialog::listInsertColumn(list, 0, dialogString(kStringName), 100);
        platform::dialog::listInsertColumn(list, 1, dialogString(kStringInfo), 181);
        for (int i = 0; i < r->devices->GetCount(); ++i) {
            DeviceDescription* d = r->devices->GetDevice(i);
            if (!passesFilter(*d, r->filter)) continue;
            // The row carries the device's index, because the filter makes the two differ: if
            // device 1 of 0, 1 and 2 is refused, row 1 stands for device 2.
            int row = platform::dialog::listInsertRow(list, platform::dialog::listRowCount(list), d->GetName(), i);
            platform::dialog::listSetCell(list, row, 1, d->GetInfoText());
        }
        if (platform::dialog::listRowCount(list) > 0) platform::dialog::listSelect(list, 0);
        platform::dialog::listAutoSizeColumn(list, 0);
        platform::dialog::listAutoSizeColumn(list, 1);
        platform::dialog::setFocus(edit);
        platform::dialog::setEditSelection(edit, 0, -1);
        return 0;  // the focus is set here
    }
    if (message != platform::dialog::kWmCommand) return 0;
    auto* r = reinterpret_cast<NewChannelRecord*>(platform::dialog::windowData(dialog));
    // The command id is in the low 16 bits of wParam.
    if ((wParam & 0xFFFF) == platform::dialog::kIdOk) {
        Handle edit = platform::dialog::dialogItem(dialog, kNameEdit);
        Handle list = platform::dialog::dialogItem(dialog, kDeviceList);
        std::string name = platform::dialog::windowText(edit);
        // A channel needs a name, so the dialog beeps and stays open.
        if (name.empty()) {
            platform::dialog::messageBeep(0);
            platform::dialog::setFocus(edit);
            return 1;
        }
        int row = platform::dialog::listSelection(list);
        // With no device selected the dialog stays open too, and the first row is proposed.
        if (row < 0) {
            platform::dialog::messageBeep(0);
            platform::dialog::setFocus(list);
            platform::dialog::listSelect(list, 0);
            return 1;
        }
        *r->description = *r->devices->GetDevice(static_cast<int>(platform::dialog::listRowData(list, row)));
        // Set after the device has been copied, as the copy replaces the whole description and its
        // name.
        r->description->SetInstanceName(name.c_str());
        // onNew takes 1 as confirmed; Cancel ends with 2.
        platform::dialog::endDialog(dialog, 1);
        return 1;
    }
    if ((wParam & 0xFFFF) == platform::dialog::kIdCancel) {
        platform::dialog::endDialog(dialog, 2);
        return 1;
    }
    return 0;
}

// --- commands of the parameters dialog -------------------------------------------

void onOk() {
    DialogState& s = state();
    Handle dialog = s.dialog;
    // The button's state carries the rules of selectionChanged, so an OK command that arrives
    // while it is disabled is ignored.
    if (!platform::dialog::isWindowEnabled(platform::dialog::dialogItem(dialog, platform::dialog::kIdOk))) return;
    TreeItem item = platform::dialog::treeSelection(tree());
    DeviceDescription* d = itemDevice(item);
    if (!d) return;
    // Commits an open edit first, so that the copies below contain it.
    if (s.table) s.table->endEdit(true);
    TreeItem parent = platform::dialog::treeParent(tree(), item);
    DeviceDescription* parentDevice = itemDevice(parent);
    // For a sub-device the result is its parent, with the sub-device's index as the parameter
    // value. The third sub-device is stored as 2, which selectChannel turns back into the third
    // child next time.
    if (ParameterDeviceTable* sub = subDevices(parentDevice)) {
        DeviceTable* table = sub->GetDeviceTable();
        for (int i = 0; i < table->GetCount(); ++i)
            if (table->GetDevice(i) == d) sub->SetRawValue(i);
        d = parentDevice;
    }
    DorlinkParameterDialogData* record = s.record;
    if (record->selected) {
        record->selected->Clear();
        *record->selected = *d;
        record->selected->SetFlags(kFlagNotRemovable, 0);
    }
    if (record->channels) *record->channels = *s.local;
    CopyGP(&record->parametersOut, &s.gateway);
    disconnect();
    platform::dialog::endDialog(dialog, platform::dialog::kIdOk);
}

void onNew() {
    DialogState& s = state();
    if (s.table) s.table->endEdit(true);
    std::string name;
    TreeItem last = 0;
    // The suggested name is the last top-level item's text with "_" added, so "Plc" gives "Plc_".
    for (TreeItem item = platform::dialog::treeChild(tree(), 0); item; item = platform::dialog::treeNext(tree(), item)) last = item;
    if (last)
        name = platform::dialog::treeText(tree(), last) + "_";
    else
        name = "Instance" + std::to_string(s.local->GetCount());
    DeviceTable devices;
    DorlinkGGetDeviceTable(s.connection, &devices);
    DeviceDescription description(nullptr, name.c_str(), nullptr);
    // Lives on the stack, which suffices because the modal call returns only after the dialog has
    // ended.
    NewChannelRecord record{&devices, &description, platform::dialog::windowText(s.dialog) + dialogString(kStringNewChannel),
                            s.filter};
    if (platform::dialog::runModalDialog(newChannelTemplate(), s.dialog, newChannelProc, reinterpret_cast<intptr_t>(&record)) ==
        1) {
        int index = s.local->AddDevice(description);
        DeviceDescription* added = s.local->GetDevice(index);
        insertDevice(0, added);
        // Looks for the new item by device pointer, so another channel with equal contents is not
        // taken for it. A device the filter refused has no item, and the selection then stays.
        for (TreeItem item = platform::dialog::treeChild(tree(), 0); item; item = platform::dialog::treeNext(tree(), item))
            if (itemDevice(item) == added) platform::dialog::treeSelect(tree(), item);
    }
    platform::dialog::setFocus(tree());
}

void onRemove() {
    DialogState& s = state();
    if (s.table) s.table->endEdit(true);
    TreeItem item = platform::dialog::treeSelection(tree());
    DeviceDescription* d = itemDevice(item);
    if (!d) return;
    int localIndex = -1;
    // Compares pointers, not contents: the position of exactly this device is needed for
    // RemoveDevice.
    for (int i = 0; i < s.local->GetCount(); ++i)
        if (s.local->GetDevice(i) == d) localIndex = i;
    // A device outside the local table has to be removed by the gateway first. It is sent in its
    // saved form, and only a 4-byte answer other than 0 lets the tree item go.
    if (localIndex < 0) {
        std::vector<uint8_t> saved(d->GetSize());
        d->Save(saved.data());
        DorlinkGSendService(s.connection, kServiceRemoveInstance, saved.data(), static_cast<uint32_t>(saved.size()));
        uint32_t removed = 0;
        if (DorlinkGReadService(s.connection, &removed, 4) != 4 || removed == 0) {
            platform::dialog::setFocus(tree());
            return;
        }
    }
    // The item goes before its device: its data points into the table.
    platform::dialog::treeDelete(tree(), item);
    if (localIndex >= 0) s.local->RemoveDevice(localIndex);
    platform::dialog::setFocus(tree());
}

// Handles the messages of the parameters dialog: initialisation fills the shared state, and later
// messages are passed to the command functions working on it.
intptr_t parameterProc(Handle dialog, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    DialogState& s = state();
    switch (message) {
    case platform::dialog::kWmInitDialog: {
        // Set first, because tree() finds its control through this handle.
        s.dialog = dialog;
        s.record = reinterpret_cast<DorlinkParameterDialogData*>(lParam);
        // The tables outlive a run, so channels of an earlier one are dropped here.
        s.local->Clear();
        s.instances->Clear();
        platform::dialog::showWindow(platform::dialog::dialogItem(dialog, kGatewayButton), false);
        if (s.record->caption) platform::dialog::setWindowText(dialog, s.record->caption);
        s.previousTreeProc =
            platform::dialog::setWindowProc(tree(), reinterpret_cast<platform::dialog::WindowProc>(&NewTreeProc));
        s.table = std::make_unique<ParameterTable>(platform::dialog::dialogItem(dialog, kTable));
        // Emptied with its buffers: a block of an earlier run would leak.
        ClearGP(&s.record->parametersOut);
        ClearGP(&s.gateway);
        SetGP(&s.gateway, kGatewayTypeLocal, 0, nullptr, "");
        if (s.record->channels) {
            for (int i = 0; i < s.record->channels->GetCount(); ++i) {
                DeviceDescription* d = s.record->channels->GetDevice(i);
                // Channels without a GUID are left out.
                if (!d->HasGUID()) continue;
                // The flags are changed on a copy, so the host's own table stays as it is until
                // OK.
                DeviceDescription copy = *d;
                copy.SetFlags(kFlagNotRemovable | kFlagReadOnly, 0);
                copy.SetFlags(kFlagNotSelectable, 0);
                s.local->AddDevice(copy);
            }
        }
        // Needs the gateway parameters and the local channels set up above.
        fillTree(s.record->selected);
        platform::dialog::setFocus(tree());
        return 0;
    }
    case platform::dialog::kWmNotify: {
        auto* header = reinterpret_cast<const platform::dialog::NotifyHeader*>(lParam);
        if (header && header->id == kTree && header->code == platform::dialog::kTvnSelChanged) selectionChanged();
        return 1;
    }
    case platform::dialog::kWmCommand: {
        int id = static_cast<int>(wParam & 0xFFFF);
        switch (id) {
        case platform::dialog::kIdOk:
            onOk();
            return 1;
        case platform::dialog::kIdCancel:
            disconnect();
            platform::dialog::endDialog(dialog, platform::dialog::kIdCancel);
            return 1;
        case kNewButton:
            onNew();
            return 1;
        case kRemoveButton:
            onRemove();
            return 1;
        case kUpdateButton:
            // Commits the edit while its device still exists; fillTree clears the instances.
            if (s.table) s.table->endEdit(true);
            fillTree(s.record->selected);
            return 1;
        default:
            // Ids unknown here are offered to the parameter table, which may own the control.
            return (s.table && s.table->command(id, lParam)) ? 1 : 0;
        }
    }
    case platform::dialog::kWmClose:
        // Closing discards the open edit, whereas the other commands that end an edit commit it.
        if (s.table) s.table->endEdit(false);
        return 0;
    case platform::dialog::kWmDestroy:
        s.table.reset();
        return 0;
    default:
        return 0;
    }
}

// Looks for the command in a menu and its submenus: 1 checked, 0 not, -1 absent.
int findCommand(Handle menu, int id) {
    // A negative value means the item is not in this menu itself, so the submenus are searched
    // depth first and the first hit decides.
    int here = platform::dialog::menuItemChecked(menu, id);
    if (here >= 0) return here;
    for (int i = 0; i < platform::dialog::menuItemCount(menu); ++i)
        if (Handle sub = platform::dialog::menuSubMenu(menu, i)) {
            int found = findCommand(sub, id);
            if (found >= 0) return found;
        }
    return -1;
}

}  // namespace

// Releases what stays allocated between runs. It must not be called while the dialog is open, as
// the handlers use the tables without a test; the next run creates them again.
void clearParameterDialogState() {
    DialogState& s = state();
    ClearGP(&s.gateway);
    s.local.reset();
    s.instances.reset();
}

}  // namespace dorlink

using namespace dorlink;

extern "C" {

// Runs the dialog and returns its result. Without showing it, the function returns 1 when the
// host's menu says to skip it, and -1 when `data` is null or the dialog is already running.
int32_t DorlinkParameterDialogEx(DorlinkWindow owner, DorlinkParameterDialogData* data, GUIDList* filter) {
    // The host's menu: set on its window (platform::setMenu) or for the
    // dialogs (platform::dialog::setWindowMenu), built with dialog menus.
    Handle menu = platform::isWindow(owner) ? static_cast<Handle>(platform::getMenu(owner)) : platform::kNoHandle;
    // The dialog menu is asked only when the window has no menu of its own.
    if (!menu) menu = platform::dialog::windowMenu(owner);
    if (menu) {
        // From the last top-level entry to the first: the first submenu that
        // holds the command decides.
        for (int i = platform::dialog::menuItemCount(menu) - 1; i >= 0; --i) {
            Handle sub = platform::dialog::menuSubMenu(menu, i);
            if (!sub) continue;
            int checked = findCommand(sub, kMenuCommandSkipDialog);
            // Decided before `data` is looked at, so the record is left untouched.
            if (checked == 1) return 1;
            // Found but not checked: the remaining submenus are not searched and the dialog opens.
            if (checked == 0) break;
        }
    }
    DialogState& s = state();
    // The state is shared, so a second run inside the first would overwrite its record, tree and
    // tables.
    if (!data || s.running) return -1;
    if (!s.local) s.local = std::make_unique<DeviceTable>();
    if (!s.instances) s.instances = std::make_unique<DeviceTable>();
    s.running = true;
    s.filter = filter;
    intptr_t result =
        platform::dialog::runModalDialog(parameterTemplate(), owner, parameterProc, reinterpret_cast<intptr_t>(data));
    // Covers a dialog that ended without OK or Cancel; after those the connection is already -1.
    disconnect();
    s.table.reset();
    s.record = nullptr;
    s.dialog = platform::dialog::kNoHandle;
    // Record and filter belong to the caller and may be gone after the return, so no pointer to
    // them is kept.
    s.filter = nullptr;
    s.running = false;
    return static_cast<int32_t>(result);
}

int32_t DorlinkParameterDialog(DorlinkWindow owner, DorlinkParameterDialogData* data) {
    return DorlinkParameterDialogEx(owner, data, nullptr);
}

// Turns the Delete key in the tree into the Remove command of the dialog. That key press is not
// passed on; everything else goes to the tree's former procedure.
intptr_t NewTreeProc(uint32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (message == platform::dialog::kWmKeyDown && wParam == platform::dialog::kVkDelete) {
        platform::dialog::sendMessage(platform::dialog::parentWindow(window), platform::dialog::kWmCommand, kRemoveButton, 0);
        return 0;
    }
    return platform::dialog::callWindowProc(state().previousTreeProc, window, message, wParam, lParam);
}

}  // extern "C"
