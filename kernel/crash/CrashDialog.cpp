// The crash report dialog: the user describes what happened, the first press
// of the button writes (and, with "SEHFtp", uploads) the report, the second
// ends the process.
#include <string>

#include "kernel/crash/Dump.h"
#include "kernel/crash/Exception.h"
#include "kernel/runtime/CoreConfig.h"
#include "kernel/runtime/Log.h"
#include "platform/Dialog.h"
#include "platform/Text.h"

namespace vexel::kernel {

namespace dlg = platform::dialog;

namespace {

dlg::DialogTemplate crashDialogTemplate() {
    dlg::DialogTemplate dialog;
    dialog.name = std::to_string(kCrashDialogId);
    dialog.caption = "Crash Report";
    dialog.controls = {
        {1000, dlg::ControlType::Static, "The program has stopped. Please describe what you were doing:"},
        {kCrashCommentEdit, dlg::ControlType::Edit, ""},
        {kCrashSendButton, dlg::ControlType::DefaultButton, "&Send"},
    };
    return dialog;
}

void sendReport(Exception& exception) {
    dlg::showWaitCursor(true);
    dlg::enableWindow(exception.sendButton, false);
    // The edit holds code page 936 text; the report takes it as UTF-16.
    std::u16string comment =
        platform::toUtf16(dlg::windowText(exception.commentEdit), platform::CodePage::Cp936,
                          platform::Unmappable::Replace)
            .value_or(u"");
    if (comment.size() > kMaxCrashComment) comment.resize(kMaxCrashComment);

    setUpCrashReport();
    Dump::setComment(comment.c_str());
    dumpFilter(exception.pointers());

    std::string target;
    FtpTarget ftp;
    if (l3Kernel_GetCoreConfig().queryStringVar("SEHFtp", target) && !target.empty() && parseFtpTarget(target, &ftp)) {
        // Plain FTP stays allowed unless the configuration says 0 (TLS is
        // always tried first; a plain upload is logged as a warning).
        FtpPolicy policy = Dump::ftpPolicy();
        int32_t allowPlain = 1;
        if (l3Kernel_GetCoreConfig().queryIntegerVar("SEHFtpAllowPlain", allowPlain)) policy.allowPlain = allowPlain != 0;
        Dump::setFtpPolicy(policy);
        Dump::sendDumpInfoFtp(ftp.server.c_str(), ftp.port, ftp.user.c_str(), ftp.password.c_str(),
                              ftp.folder.c_str());
    }

    exception.sent = 1;
    dlg::setWindowText(exception.sendButton, "E&xit");
    dlg::enableWindow(exception.sendButton, true);
    dlg::showWaitCursor(false);
}

}  // namespace

intptr_t reportDialogProc(platform::Handle dialog, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (message == dlg::kWmInitDialog) {
        auto* exception = reinterpret_cast<Exception*>(lParam);
        dlg::setWindowData(dialog, lParam);
        if (!exception) return 1;
        exception->dialog = dialog;
        exception->commentEdit = dlg::dialogItem(dialog, kCrashCommentEdit);
        exception->sendButton = dlg::dialogItem(dialog, kCrashSendButton);
        dlg::setFocus(exception->commentEdit);
        return 0;  // the focus is set here
    }
    if (message == dlg::kWmCommand && (wParam & 0xFFFF) == kCrashSendButton) {
        auto* exception = reinterpret_cast<Exception*>(dlg::windowData(dialog));
        if (!exception) return 0;
        if (!exception->sent) {
            sendReport(*exception);
        } else {
            dlg::endDialog(dialog, 2);
            platform::exitProcessNow(kReportedExitCode);
        }
        return 1;
    }
    return 0;
}

intptr_t runCrashReportDialog(Exception& exception) {
    const intptr_t result = dlg::runModalDialog(crashDialogTemplate(), platform::kNoHandle, reportDialogProc,
                                                reinterpret_cast<intptr_t>(&exception));
    // A dialog that could not be shown must not lose the report: it is then
    // written without asking, as in dump-only mode.
    if (result == -1 && !exception.sent) {
        setUpCrashReport();
        dumpFilter(exception.pointers());
    }
    return result;
}

}  // namespace vexel::kernel
