// The password dialog: edits the password field of a gateway parameter block.
#include "gateway/api/Dorlink.h"
#include "gateway/api/GatewayParameters.h"
#include "platform/Dialog.h"

namespace {

constexpr int kPasswordEdit = 1005;

// Lives on the stack of DorlinkPasswordDialog, which is enough because the modal call returns only
// after the dialog has ended.
struct PasswordDialogRecord {
    const char* caption;
    GP* parameters;
};

const platform::dialog::DialogTemplate& passwordTemplate() {
    static const platform::dialog::DialogTemplate t{
        "COMM_PASSWORD_DIALOG",
        "Gateway connection: Password",
        {
            {-1, platform::dialog::ControlType::Static, "&Password:"},
            {kPasswordEdit, platform::dialog::ControlType::Edit, "", platform::dialog::kStylePassword},
            {platform::dialog::kIdOk, platform::dialog::ControlType::DefaultButton, "&OK"},
            {platform::dialog::kIdCancel, platform::dialog::ControlType::Button, "&Cancel"},
        }};
    return t;
}

intptr_t passwordProc(platform::dialog::Handle dialog, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (message == platform::dialog::kWmInitDialog) {
        // The record's address arrives only with this message, so it is kept in the window data
        // for the commands that follow.
        platform::dialog::setWindowData(dialog, lParam);
        auto* record = reinterpret_cast<PasswordDialogRecord*>(lParam);
        if (record->caption) platform::dialog::setWindowText(dialog, record->caption);
        // The block holds the password in scrambled form; a null string shows as an empty field.
        const char* stored = record->parameters->string;
        platform::dialog::setWindowText(platform::dialog::dialogItem(dialog, kPasswordEdit),
                                stored ? dorlink::unscramblePassword(stored) : std::string());
        return 1;
    }
    if (message != platform::dialog::kWmCommand) return 0;
    auto* record = reinterpret_cast<PasswordDialogRecord*>(platform::dialog::windowData(dialog));
    // The control's id is in the low word; the high word can carry a notification code.
    switch (wParam & 0xFFFF) {
    case platform::dialog::kIdOk: {
        std::string stored =
            dorlink::scramblePassword(platform::dialog::windowText(platform::dialog::dialogItem(dialog, kPasswordEdit)));
        GP* block = record->parameters;
        // A copy first, then into the block, so that its old buffers are released.
        GP copy;
        InitGP(&copy);
        // Type, length and data are taken over from the block, so only the password string
        // changes.
        SetGP(&copy, block->type, block->length, block->data, stored.c_str());
        CopyGP(block, &copy);
        ClearGP(&copy);
        platform::dialog::endDialog(dialog, 1);
        return 1;
    }
    case platform::dialog::kIdCancel:
        // Cancel leaves the caller's block untouched, as the edited text is read only on OK.
        platform::dialog::endDialog(dialog, 2);
        return 1;
    default:
        return 0;
    }
}

}  // namespace

// Returns -1 without showing a dialog when there is no block, otherwise the dialog's result: 1
// after OK, with the new password in the block, and 2 after Cancel. A null caption keeps the
// template's title.
extern "C" int32_t DorlinkPasswordDialog(DorlinkWindow owner, const char* caption, GP* parameters) {
    if (!parameters) return -1;
    PasswordDialogRecord record{caption, parameters};
    return static_cast<int32_t>(
        platform::dialog::runModalDialog(passwordTemplate(), owner, passwordProc, reinterpret_cast<intptr_t>(&record)));
}
