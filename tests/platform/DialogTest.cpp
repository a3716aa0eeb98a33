// In-memory dialogs: modal runs, input routing, subclassing and records.
#include "platform/Dialog.h"

#include <gtest/gtest.h>

using namespace platform::dialog;

namespace {

const DialogTemplate kTemplate{"TEST_DIALOG",
                               "Test",
                               {{10, ControlType::Edit, "abc"},
                                {11, ControlType::Edit, "fixed", kStyleReadOnly},
                                {12, ControlType::Button, "&Hidden", kStyleHidden},
                                {kIdOk, ControlType::DefaultButton, "&OK"},
                                {kIdCancel, ControlType::Button, "&Cancel"}}};

int g_commands[64];
int g_commandCount = 0;

intptr_t recordingProc(Handle dialog, uint32_t message, uintptr_t wParam, intptr_t) {
    if (message != kWmCommand) return message == kWmInitDialog;
    if (g_commandCount < 64) g_commands[g_commandCount++] = static_cast<int>(wParam & 0xFFFF);
    if ((wParam & 0xFFFF) == kIdOk || (wParam & 0xFFFF) == kIdCancel) endDialog(dialog, static_cast<intptr_t>(wParam & 0xFFFF) + 40);
    return 1;
}

WindowProc g_previous = nullptr;
int g_swallowed = 0;
// Takes the Escape key of an edit before the edit sees it.
intptr_t escapeEater(Handle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (message == kWmKeyDown && wParam == kVkEscape) {
        ++g_swallowed;
        return 0;
    }
    return callWindowProc(g_previous, window, message, wParam, lParam);
}

}  // namespace

TEST(Dialogs, ModalRunsNeedADriverAndEndWithTheirCode) {
    selectDialogBackend(DialogBackend::InMemory);  // no display, even when the run has one
    setModalDriver(nullptr);
    EXPECT_EQ(runModalDialog(kTemplate, kNoHandle, recordingProc, 0), -1);
    setModalDriver([](Handle, const std::string&) {});
    EXPECT_EQ(runModalDialog(kTemplate, kNoHandle, recordingProc, 0), -1) << "left open";

    Handle seen = kNoHandle;
    setModalDriver([&](Handle d, const std::string& name) {
        seen = d;
        EXPECT_EQ(name, "TEST_DIALOG");
        EXPECT_EQ(windowText(d), "Test");
        EXPECT_FALSE(pressButton(d, 12)) << "hidden";
        enableWindow(dialogItem(d, kIdOk), false);
        sendKey(dialogItem(d, 10), kVkReturn);  // the default button is disabled: nothing
        enableWindow(dialogItem(d, kIdOk), true);
        sendKey(dialogItem(d, 10), kVkReturn);
    });
    g_commandCount = 0;
    EXPECT_EQ(runModalDialog(kTemplate, kNoHandle, recordingProc, 0), kIdOk + 40);
    EXPECT_EQ(g_commandCount, 1);
    EXPECT_FALSE(isWindow(seen)) << "destroyed after the run";
    setModalDriver(nullptr);
}

TEST(Dialogs, EditsSubclassingAndRecords) {
    setModalDriver([](Handle d, const std::string&) {
        Handle edit = dialogItem(d, 10);
        setEditSelection(edit, 1, 2);
        typeText(edit, "XY");
        EXPECT_EQ(windowText(edit), "aXYc");
        sendMessage(edit, kWmChar, kVkBack, 0);
        EXPECT_EQ(windowText(edit), "aXc");
        Handle fixed = dialogItem(d, 11);
        typeText(fixed, "zz");
        EXPECT_EQ(windowText(fixed), "fixed");

        g_previous = setWindowProc(edit, escapeEater);
        ASSERT_NE(g_previous, nullptr);
        sendKey(edit, kVkEscape);
        EXPECT_EQ(g_swallowed, 1);
        typeText(edit, "!");
        EXPECT_EQ(windowText(edit), "aX!c") << "other input reaches the edit through the chain, at the caret";
        EXPECT_EQ(messageBox(d, "text", "caption", 0x30), kIdOk);
        messageBeep(0);
        sendKey(dialogItem(d, 11), kVkEscape);  // not subclassed: cancels
    });
    clearDialogRecords();
    EXPECT_EQ(runModalDialog(kTemplate, kNoHandle, recordingProc, 0), kIdCancel + 40);
    ASSERT_EQ(recordedMessageBoxes().size(), 1u);
    EXPECT_EQ(recordedMessageBoxes()[0].caption, "caption");
    EXPECT_EQ(recordedBeeps(), 1);
    setModalDriver(nullptr);
}
