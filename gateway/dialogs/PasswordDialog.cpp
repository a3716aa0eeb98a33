// The password dialog: edits the password field of a gateway parameter block.
#include "gateway/api/Dorlink.h"
#include "gateway/api/GatewayParameters.h"
#include "platform/Dialog.h"

namespace {

constexpr int kPasswordEdit = 1005;

struct PasswordDialogRecord {
    const char* caption;
    GP* parameters;
};

const platform::DialogTemplate& passwordTemplate() {
    static const platform::DialogTemplate t{
        "COMM_PASSWORD_DIALOG",
        "Gateway connection: Password",
        {
            {-1, platform::ControlType::Static, "&Password:"},
            {kPasswordEdit, platform::ControlType::Edit, "", platform::kStylePassword},
            {platform::kIdOk, platform::ControlType::DefaultButton, "&OK"},
            {platform::kIdCancel, platform::ControlType::Button, "&Cancel"},
        }};
    return t;
}

intptr_t passwordProc(platform::Handle dialog, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (message == platform::kWmInitDialog) {
        platform::setWindowData(dialog, lParam);
        auto* record = reinterpret_cast<PasswordDialogRecord*>(lParam);
        if (record->caption) platform::setWindowText(dialog, record->caption);
        const char* stored = record->parameters->string;
        platform::setWindowText(platform::dialogItem(dialog, kPasswordEdit),
                                stored ? dorlink::unscramblePassword(stored) : std::string());
        return 1;
    }
    if (message != platform::kWmCommand) return 0;
    auto* record = reinterpret_cast<PasswordDialogRecord*>(platform::windowData(dialog));
    switch (wParam & 0xFFFF) {
    case platform::kIdOk: {
        std::string stored =
            dorlink::scramblePassword(platform::windowText(platform::dialogItem(dialog, kPasswordEdit)));
        GP* block = record->parameters;
        // A copy first, then into the block, so that its old buffers are released.
        GP copy;
        InitGP(&copy);
        SetGP(&copy, block->type, block->length, block->data, stored.c_str());
        CopyGP(block, &copy);
        ClearGP(&copy);
        platform::endDialog(dialog, 1);
        return 1;
    }
    case platform::kIdCancel:
        platform::endDialog(dialog, 2);
        return 1;
    default:
        return 0;
    }
}

}  // namespace

extern "C" int32_t DorlinkPasswordDialog(DorlinkWindow owner, const char* caption, GP* parameters) {
    if (!parameters) return -1;
    PasswordDialogRecord record{caption, parameters};
    return static_cast<int32_t>(
        platform::runModalDialog(passwordTemplate(), owner, passwordProc, reinterpret_cast<intptr_t>(&record)));
}
