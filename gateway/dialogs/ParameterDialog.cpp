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

namespace dorlink {

namespace {

using platform::Handle;
using platform::TreeItem;

constexpr int kTree = 1001;
constexpr int kNewButton = 1002;
constexpr int kDeviceText = 1003;
constexpr int kProjectText = 1004;
constexpr int kTable = 1005;
constexpr int kRemoveButton = 1006;
constexpr int kGatewayButton = 1007;
constexpr int kUpdateButton = 1008;
constexpr int kNameEdit = 1001;
constexpr int kDeviceList = 1002;
constexpr int kMenuCommandSkipDialog = 45461;
constexpr uint32_t kServiceRemoveInstance = 11;
constexpr uint32_t kMessageBoxWarning = 0x30;

// Device flags.
constexpr uint32_t kFlagHasSubDevices = 1;
constexpr uint32_t kFlagNotSelectable = 2;
constexpr uint32_t kFlagNotRemovable = 4;
constexpr uint32_t kFlagReadOnly = 8;

const platform::DialogTemplate& parameterTemplate() {
    using platform::ControlType;
    static const platform::DialogTemplate t{
        "COMM_PARAMETER_DIALOG",
        "Communication Parameters",
        {
            {-1, ControlType::GroupBox, "Channels"},
            {kTree, ControlType::TreeView, ""},
            {kTable, ControlType::ListView, "", platform::kStyleHidden},
            {platform::kIdOk, ControlType::DefaultButton, "&OK"},
            {platform::kIdCancel, ControlType::Button, "&Cancel"},
            {kNewButton, ControlType::Button, "&New ...", platform::kStyleHidden},
            {kRemoveButton, ControlType::Button, "&Remove", platform::kStyleHidden},
            {kGatewayButton, ControlType::Button, "&Gateway ...", platform::kStyleHidden},
            {kUpdateButton, ControlType::Button, "&Update", platform::kStyleHidden},
            {kDeviceText, ControlType::Static, "", platform::kStyleHidden},
            {kProjectText, ControlType::Static, "", platform::kStyleHidden},
        }};
    return t;
}

const platform::DialogTemplate& newChannelTemplate() {
    using platform::ControlType;
    static const platform::DialogTemplate t{"COMM_NEWCHANNEL_DIALOG",
                                            "Communication Parameters: Add Channel",
                                            {
                                                {-1, ControlType::Static, "&Name"},
                                                {kNameEdit, ControlType::Edit, ""},
                                                {-1, ControlType::Static, "&Device"},
                                                {kDeviceList, ControlType::ListView, ""},
                                                {platform::kIdOk, ControlType::DefaultButton, "&OK"},
                                                {platform::kIdCancel, ControlType::Button, "&Cancel"},
                                            }};
    return t;
}

// One set for the library: one parameters dialog at a time.
struct DialogState {
    GP gateway{};
    std::unique_ptr<DeviceTable> local;
    std::unique_ptr<DeviceTable> instances;
    int32_t connection = -1;
    TreeItem gatewayItem = 0;
    GUIDList* filter = nullptr;
    std::unique_ptr<ParameterTable> table;
    DorlinkParameterDialogData* record = nullptr;
    Handle dialog = platform::kNoHandle;
    platform::WindowProc previousTreeProc = nullptr;
    bool running = false;
};

DialogState& state() {
    static DialogState* s = new DialogState;
    return *s;
}

bool passesFilter(const DeviceDescription& d, const GUIDList* filter) {
    if (!filter || filter->GetCount() == 0) return true;
    return d.GetGUID() && filter->Find(*d.GetGUID()) >= 0;
}

// The device-table parameter of a device that has sub-devices, or null.
ParameterDeviceTable* subDevices(DeviceDescription* d) {
    if (!d || !d->GetFlags(kFlagHasSubDevices)) return nullptr;
    ParameterDesc* desc = d->GetParameterByType(kParameterDeviceTable, 0);
    return desc ? dynamic_cast<ParameterDeviceTable*>(desc->GetParameter()) : nullptr;
}

Handle tree() { return platform::dialogItem(state().dialog, kTree); }

DeviceDescription* itemDevice(TreeItem item) {
    return item ? reinterpret_cast<DeviceDescription*>(platform::treeData(tree(), item)) : nullptr;
}

void insertDevice(TreeItem parent, DeviceDescription* d) {
    if (!passesFilter(*d, state().filter)) return;
    ParameterDeviceTable* sub = subDevices(d);
    TreeItem item = platform::treeInsert(tree(), parent, d->GetInstanceName(), reinterpret_cast<intptr_t>(d), sub != nullptr);
    if (!sub) return;
    DeviceTable* table = sub->GetDeviceTable();
    for (int i = 0; i < table->GetCount(); ++i) insertDevice(item, table->GetDevice(i));
}

void disconnect() {
    DialogState& s = state();
    if (s.connection >= 0) DorlinkDllGDisconnectGateway(s.connection);
    s.connection = -1;
}

void selectChannel(const DeviceDescription* selected) {
    DialogState& s = state();
    if (!selected) {
        platform::treeSelect(tree(), s.gatewayItem);
        return;
    }
    bool inLocal = s.local->FindDeviceByDescription(*selected) >= 0;
    bool inInstances = !inLocal && s.instances->FindDeviceByDescription(*selected) >= 0;
    if (!inLocal && !inInstances) {
        if (!selected->HasGUID() || !passesFilter(*selected, s.filter)) {
            platform::treeSelect(tree(), s.gatewayItem);
            return;
        }
        int index = s.local->AddDevice(*selected);
        DeviceDescription* added = s.local->GetDevice(index);
        added->SetFlags(kFlagNotRemovable, 0);
        insertDevice(0, added);  // so that the preselected channel can be seen and chosen
        inLocal = true;
    }
    TreeItem parent = inLocal ? 0 : s.gatewayItem;
    for (TreeItem item = platform::treeChild(tree(), parent); item; item = platform::treeNext(tree(), item)) {
        DeviceDescription* d = itemDevice(item);
        if (!d || !(*d == *selected)) continue;
        if (ParameterDeviceTable* sub = subDevices(d)) {
            TreeItem child = platform::treeChild(tree(), item);
            for (int i = 0; child && i < sub->GetValue(); ++i) child = platform::treeNext(tree(), child);
            if (child) item = child;
        }
        platform::treeSelect(tree(), item);
        return;
    }
}

void fillTree(const DeviceDescription* selected) {
    DialogState& s = state();
    platform::showWaitCursor(true);
    disconnect();
    platform::treeDeleteAll(tree());
    std::string gatewayText = dialogString(kStringLocal);
    s.instances->Clear();
    int32_t n = DorlinkGConnectGatewayEx(&s.gateway);
    if (n < 0) {
        uint32_t error = DorlinkDllGGetLastError(n);
        gatewayText += std::string(" (") + dialogString(kStringNotConnected) + ")";
        s.gatewayItem = platform::treeInsert(tree(), 0, gatewayText, 0, true);
        platform::messageBox(platform::parentWindow(s.dialog),
                             dialogString(error == kDorlinkErrorPassword ? kStringWrongPassword : kStringNoGateway),
                             dialogString(kStringConnectError), kMessageBoxWarning);
    } else {
        s.connection = n;
        s.gatewayItem = platform::treeInsert(tree(), 0, gatewayText, 0, true);
        DorlinkGGetInstanceTable(n, s.instances.get());
    }
    platform::treeExpand(tree(), s.gatewayItem);
    for (int i = 0; i < s.local->GetCount(); ++i) insertDevice(0, s.local->GetDevice(i));
    selectChannel(selected);
    platform::showWaitCursor(false);
}

void selectionChanged() {
    DialogState& s = state();
    Handle dialog = s.dialog;
    if (s.table) {
        s.table->endEdit(true);
        s.table->clear();
    }
    TreeItem item = platform::treeSelection(tree());
    DeviceDescription* d = itemDevice(item);
    Handle ok = platform::dialogItem(dialog, platform::kIdOk);
    if (!d) {
        platform::setWindowText(platform::dialogItem(dialog, kDeviceText), "");
        platform::setWindowText(platform::dialogItem(dialog, kProjectText), "");
        platform::enableWindow(platform::dialogItem(dialog, kRemoveButton), false);
        platform::enableWindow(ok, false);
        return;
    }
    TreeItem parent = platform::treeParent(tree(), item);
    platform::enableWindow(platform::dialogItem(dialog, kRemoveButton),
                           !d->GetFlags(kFlagNotRemovable) && (parent == 0 || parent == s.gatewayItem));
    if (s.table) {
        s.table->show(d);
        s.table->setEditable(!d->GetFlags(kFlagReadOnly));
    }
    platform::setWindowText(platform::dialogItem(dialog, kDeviceText), d->GetName());
    platform::setWindowText(platform::dialogItem(dialog, kProjectText), d->GetProjectName());
    platform::enableWindow(ok, !d->GetFlags(kFlagHasSubDevices) && !d->GetFlags(kFlagNotSelectable));
}

// --- the add-channel dialog ----------------------------------------------------

struct NewChannelRecord {
    DeviceTable* devices;
    DeviceDescription* description;
    std::string caption;
    GUIDList* filter;
};

intptr_t newChannelProc(Handle dialog, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (message == platform::kWmInitDialog) {
        platform::setWindowData(dialog, lParam);
        auto* r = reinterpret_cast<NewChannelRecord*>(lParam);
        platform::setWindowText(dialog, r->caption);
        Handle edit = platform::dialogItem(dialog, kNameEdit);
        Handle list = platform::dialogItem(dialog, kDeviceList);
        platform::setWindowText(edit, r->description->GetInstanceName());
        platform::listInsertColumn(list, 0, dialogString(kStringName), 100);
        platform::listInsertColumn(list, 1, dialogString(kStringInfo), 181);
        for (int i = 0; i < r->devices->GetCount(); ++i) {
            DeviceDescription* d = r->devices->GetDevice(i);
            if (!passesFilter(*d, r->filter)) continue;
            int row = platform::listInsertRow(list, platform::listRowCount(list), d->GetName(), i);
            platform::listSetCell(list, row, 1, d->GetInfoText());
        }
        if (platform::listRowCount(list) > 0) platform::listSelect(list, 0);
        platform::listAutoSizeColumn(list, 0);
        platform::listAutoSizeColumn(list, 1);
        platform::setFocus(edit);
        platform::setEditSelection(edit, 0, -1);
        return 0;  // the focus is set here
    }
    if (message != platform::kWmCommand) return 0;
    auto* r = reinterpret_cast<NewChannelRecord*>(platform::windowData(dialog));
    if ((wParam & 0xFFFF) == platform::kIdOk) {
        Handle edit = platform::dialogItem(dialog, kNameEdit);
        Handle list = platform::dialogItem(dialog, kDeviceList);
        std::string name = platform::windowText(edit);
        if (name.empty()) {
            platform::messageBeep(0);
            platform::setFocus(edit);
            return 1;
        }
        int row = platform::listSelection(list);
        if (row < 0) {
            platform::messageBeep(0);
            platform::setFocus(list);
            platform::listSelect(list, 0);
            return 1;
        }
        *r->description = *r->devices->GetDevice(static_cast<int>(platform::listRowData(list, row)));
        r->description->SetInstanceName(name.c_str());
        platform::endDialog(dialog, 1);
        return 1;
    }
    if ((wParam & 0xFFFF) == platform::kIdCancel) {
        platform::endDialog(dialog, 2);
        return 1;
    }
    return 0;
}

// --- commands of the parameters dialog -------------------------------------------

void onOk() {
    DialogState& s = state();
    Handle dialog = s.dialog;
    if (!platform::isWindowEnabled(platform::dialogItem(dialog, platform::kIdOk))) return;
    TreeItem item = platform::treeSelection(tree());
    DeviceDescription* d = itemDevice(item);
    if (!d) return;
    if (s.table) s.table->endEdit(true);
    TreeItem parent = platform::treeParent(tree(), item);
    DeviceDescription* parentDevice = itemDevice(parent);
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
    platform::endDialog(dialog, platform::kIdOk);
}

void onNew() {
    DialogState& s = state();
    if (s.table) s.table->endEdit(true);
    std::string name;
    TreeItem last = 0;
    for (TreeItem item = platform::treeChild(tree(), 0); item; item = platform::treeNext(tree(), item)) last = item;
    if (last)
        name = platform::treeText(tree(), last) + "_";
    else
        name = "Instance" + std::to_string(s.local->GetCount());
    DeviceTable devices;
    DorlinkGGetDeviceTable(s.connection, &devices);
    DeviceDescription description(nullptr, name.c_str(), nullptr);
    NewChannelRecord record{&devices, &description, platform::windowText(s.dialog) + dialogString(kStringNewChannel),
                            s.filter};
    if (platform::runModalDialog(newChannelTemplate(), s.dialog, newChannelProc, reinterpret_cast<intptr_t>(&record)) ==
        1) {
        int index = s.local->AddDevice(description);
        DeviceDescription* added = s.local->GetDevice(index);
        insertDevice(0, added);
        for (TreeItem item = platform::treeChild(tree(), 0); item; item = platform::treeNext(tree(), item))
            if (itemDevice(item) == added) platform::treeSelect(tree(), item);
    }
    platform::setFocus(tree());
}

void onRemove() {
    DialogState& s = state();
    if (s.table) s.table->endEdit(true);
    TreeItem item = platform::treeSelection(tree());
    DeviceDescription* d = itemDevice(item);
    if (!d) return;
    int localIndex = -1;
    for (int i = 0; i < s.local->GetCount(); ++i)
        if (s.local->GetDevice(i) == d) localIndex = i;
    if (localIndex < 0) {
        std::vector<uint8_t> saved(d->GetSize());
        d->Save(saved.data());
        DorlinkGSendService(s.connection, kServiceRemoveInstance, saved.data(), static_cast<uint32_t>(saved.size()));
        uint32_t removed = 0;
        if (DorlinkGReadService(s.connection, &removed, 4) != 4 || removed == 0) {
            platform::setFocus(tree());
            return;
        }
    }
    // The item goes before its device: its data points into the table.
    platform::treeDelete(tree(), item);
    if (localIndex >= 0) s.local->RemoveDevice(localIndex);
    platform::setFocus(tree());
}

intptr_t parameterProc(Handle dialog, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    DialogState& s = state();
    switch (message) {
    case platform::kWmInitDialog: {
        s.dialog = dialog;
        s.record = reinterpret_cast<DorlinkParameterDialogData*>(lParam);
        s.local->Clear();
        s.instances->Clear();
        platform::showWindow(platform::dialogItem(dialog, kGatewayButton), false);
        if (s.record->caption) platform::setWindowText(dialog, s.record->caption);
        s.previousTreeProc =
            platform::setWindowProc(tree(), reinterpret_cast<platform::WindowProc>(&NewTreeProc));
        s.table = std::make_unique<ParameterTable>(platform::dialogItem(dialog, kTable));
        // Emptied with its buffers: a block of an earlier run would leak.
        ClearGP(&s.record->parametersOut);
        ClearGP(&s.gateway);
        SetGP(&s.gateway, kGatewayTypeLocal, 0, nullptr, "");
        if (s.record->channels) {
            for (int i = 0; i < s.record->channels->GetCount(); ++i) {
                DeviceDescription* d = s.record->channels->GetDevice(i);
                if (!d->HasGUID()) continue;
                DeviceDescription copy = *d;
                copy.SetFlags(kFlagNotRemovable | kFlagReadOnly, 0);
                copy.SetFlags(kFlagNotSelectable, 0);
                s.local->AddDevice(copy);
            }
        }
        fillTree(s.record->selected);
        platform::setFocus(tree());
        return 0;
    }
    case platform::kWmNotify: {
        auto* header = reinterpret_cast<const platform::NotifyHeader*>(lParam);
        if (header && header->id == kTree && header->code == platform::kTvnSelChanged) selectionChanged();
        return 1;
    }
    case platform::kWmCommand: {
        int id = static_cast<int>(wParam & 0xFFFF);
        switch (id) {
        case platform::kIdOk:
            onOk();
            return 1;
        case platform::kIdCancel:
            disconnect();
            platform::endDialog(dialog, platform::kIdCancel);
            return 1;
        case kNewButton:
            onNew();
            return 1;
        case kRemoveButton:
            onRemove();
            return 1;
        case kUpdateButton:
            if (s.table) s.table->endEdit(true);
            fillTree(s.record->selected);
            return 1;
        default:
            return (s.table && s.table->command(id, lParam)) ? 1 : 0;
        }
    }
    case platform::kWmClose:
        if (s.table) s.table->endEdit(false);
        return 0;
    case platform::kWmDestroy:
        s.table.reset();
        return 0;
    default:
        return 0;
    }
}

// Looks for the command in a menu and its submenus: 1 checked, 0 not, -1 absent.
int findCommand(Handle menu, int id) {
    int here = platform::menuItemChecked(menu, id);
    if (here >= 0) return here;
    for (int i = 0; i < platform::menuItemCount(menu); ++i)
        if (Handle sub = platform::menuSubMenu(menu, i)) {
            int found = findCommand(sub, id);
            if (found >= 0) return found;
        }
    return -1;
}

}  // namespace

void clearParameterDialogState() {
    DialogState& s = state();
    ClearGP(&s.gateway);
    s.local.reset();
    s.instances.reset();
}

}  // namespace dorlink

using namespace dorlink;

extern "C" {

int32_t DorlinkParameterDialogEx(DorlinkWindow owner, DorlinkParameterDialogData* data, GUIDList* filter) {
    if (Handle menu = platform::windowMenu(owner)) {
        // From the last top-level entry to the first: the first submenu that
        // holds the command decides.
        for (int i = platform::menuItemCount(menu) - 1; i >= 0; --i) {
            Handle sub = platform::menuSubMenu(menu, i);
            if (!sub) continue;
            int checked = findCommand(sub, kMenuCommandSkipDialog);
            if (checked == 1) return 1;
            if (checked == 0) break;
        }
    }
    DialogState& s = state();
    if (!data || s.running) return -1;
    if (!s.local) s.local = std::make_unique<DeviceTable>();
    if (!s.instances) s.instances = std::make_unique<DeviceTable>();
    s.running = true;
    s.filter = filter;
    intptr_t result =
        platform::runModalDialog(parameterTemplate(), owner, parameterProc, reinterpret_cast<intptr_t>(data));
    disconnect();
    s.table.reset();
    s.record = nullptr;
    s.dialog = platform::kNoHandle;
    s.filter = nullptr;
    s.running = false;
    return static_cast<int32_t>(result);
}

int32_t DorlinkParameterDialog(DorlinkWindow owner, DorlinkParameterDialogData* data) {
    return DorlinkParameterDialogEx(owner, data, nullptr);
}

intptr_t NewTreeProc(uint32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (message == platform::kWmKeyDown && wParam == platform::kVkDelete) {
        platform::sendMessage(platform::parentWindow(window), platform::kWmCommand, kRemoveButton, 0);
        return 0;
    }
    return platform::callWindowProc(state().previousTreeProc, window, message, wParam, lParam);
}

}  // extern "C"
