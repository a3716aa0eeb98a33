// In-memory dialogs: modal runs, input routing, subclassing and records.
#include "platform/Dialog.h"

#include <gtest/gtest.h>

#include <thread>
#include <utility>
#include <vector>

using namespace platform::dialog;

namespace {

// The controls cover the cases the tests need: 10 takes typing, 11 refuses it, 12 cannot be
// pressed while hidden, and the last two answer Return and Escape.
const DialogTemplate kTemplate{"TEST_DIALOG",
                               "Test",
                               {{10, ControlType::Edit, "abc"},
                                {11, ControlType::Edit, "fixed", kStyleReadOnly},
                                {12, ControlType::Button, "&Hidden", kStyleHidden},
                                {kIdOk, ControlType::DefaultButton, "&OK"},
                                {kIdCancel, ControlType::Button, "&Cancel"}}};

// Room for 64 commands; recordingProc drops later ones instead of writing past the end.
int g_commands[64];
int g_commandCount = 0;

// Records each command and ends the dialog on OK or Cancel with the identifier plus 40, so a
// result set here can be told from the bare identifier and from the -1 of a failed run.
// Initialisation and commands are answered with 1, other messages with 0.
intptr_t recordingProc(Handle dialog, uint32_t message, uintptr_t wParam, intptr_t) {
    if (message != kWmCommand) return message == kWmInitDialog;
    if (g_commandCount < 64) g_commands[g_commandCount++] = static_cast<int>(wParam & 0xFFFF);
    if ((wParam & 0xFFFF) == kIdOk || (wParam & 0xFFFF) == kIdCancel) endDialog(dialog, static_cast<intptr_t>(wParam & 0xFFFF) + 40);
    return 1;
}

// The procedure that escapeEater replaced, as returned by setWindowProc. Everything but the Escape
// key-down is passed on to it.
WindowProc g_previous = nullptr;
int g_swallowed = 0;
// Takes the Escape key of an edit before the edit sees it.
intptr_t escapeEater(Handle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (message == kWmKeyDown && wParam == kVkEscape) {
        ++g_swallowed;
        // Returning without the call below ends the chain here, so the key does not become a
        // Cancel command as it does from an edit that is not subclassed.
        return 0;
    }
    return callWindowProc(g_previous, window, message, wParam, lParam);
}

}  // namespace

// In memory the driver plays the user: it is called with the open dialog and must have ended it by
// the time it returns. With no driver, or one that does nothing, the run gives -1.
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
    // Cleared so that the count covers the next run alone.
    g_commandCount = 0;
    EXPECT_EQ(runModalDialog(kTemplate, kNoHandle, recordingProc, 0), kIdOk + 40);
    // One command in all: neither the hidden button nor the Return sent while OK was disabled
    // produced any.
    EXPECT_EQ(g_commandCount, 1);
    EXPECT_FALSE(isWindow(seen)) << "destroyed after the run";
    // The driver captures a local by reference, so it must not stay installed after this test.
    setModalDriver(nullptr);
}

TEST(Dialogs, EditsSubclassingAndRecords) {
    g_swallowed = 0;
    setModalDriver([](Handle d, const std::string&) {
        Handle edit = dialogItem(d, 10);
        // Selects from 1 up to but not including 2, the b of "abc", which the typing replaces. The
        // caret then stands after the Y, so Backspace removes the Y and leaves "aXc".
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
        // With no user to answer, the box returns kIdOk at once and leaves a record, which is
        // checked after the run.
        EXPECT_EQ(messageBox(d, "text", "caption", 0x30), kIdOk);
        messageBeep(0);
        sendKey(dialogItem(d, 11), kVkEscape);  // not subclassed: cancels
    });
    // Message boxes and beeps are recorded across runs, so the counts below hold only after
    // clearing.
    clearDialogRecords();
    EXPECT_EQ(runModalDialog(kTemplate, kNoHandle, recordingProc, 0), kIdCancel + 40);
    // An ASSERT, because the next line reads the first record.
    ASSERT_EQ(recordedMessageBoxes().size(), 1u);
    EXPECT_EQ(recordedMessageBoxes()[0].caption, "caption");
    EXPECT_EQ(recordedBeeps(), 1);
    setModalDriver(nullptr);
}

namespace {

constexpr int kListBox = 20, kText = 21, kCheck = 22;

const DialogTemplate kModeless{"MODELESS_DIALOG",
                               "Tool",
                               {{kListBox, ControlType::ListBox, ""},
                                {kText, ControlType::Edit, "", kStyleMultiLine | kStyleReadOnly},
                                {kCheck, ControlType::CheckBox, "&Show"}},
                               200,
                               150};

// What the modeless dialog's procedure and key filter heard.
struct Heard {
    std::vector<std::pair<int, int>> commands;  // id, code
    std::vector<int> gutterLines;
    std::vector<uint32_t> filteredKeys;
    int inits = 0;
};
// Both modeless dialogs of the test use the same procedure, so what they hear is added up here.
Heard g_heard;

// A notification's lParam points at a header whose code must be checked before it is read as a
// GutterClick. The procedure only listens and answers 0 to everything.
intptr_t modelessProc(Handle, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (message == kWmInitDialog) ++g_heard.inits;
    if (message == kWmCommand)
        g_heard.commands.emplace_back(static_cast<int>(wParam & 0xFFFF), static_cast<int>(wParam >> 16));
    if (message == kWmNotify && reinterpret_cast<const NotifyHeader*>(lParam)->code == kNmGutterClick)
        g_heard.gutterLines.push_back(reinterpret_cast<const GutterClick*>(lParam)->line);
    return 0;
}

// Takes the function keys, as a debugger's message loop does.
intptr_t functionKeys(Handle, uint32_t message, uintptr_t wParam, intptr_t) {
    // The range test includes both ends. Zero lets the message go on to the control, 1 keeps it
    // from getting there.
    if (message != kWmKeyDown || wParam < kVkF1 || wParam > kVkF12) return 0;
    g_heard.filteredKeys.push_back(static_cast<uint32_t>(wParam));
    return 1;
}

}  // namespace

TEST(Dialogs, ModelessDialogsStayOpenAndTakeInputThroughTheirProcedure) {
    selectDialogBackend(DialogBackend::InMemory);
    g_heard = {};
    const Handle owner = createModelessDialog({"OWNER", "Owner", {}}, kNoHandle, modelessProc, 0);
    const Handle dialog = createModelessDialog(kModeless, owner, modelessProc, 0);
    ASSERT_NE(dialog, kNoHandle);
    // One initialisation for each dialog, already delivered when creation returns, as nothing has
    // been pumped yet.
    EXPECT_EQ(g_heard.inits, 2);
    EXPECT_EQ(parentWindow(dialog), owner);
    EXPECT_EQ(windowText(dialog), "Tool");

    // A list box: rows through the list-view calls, a double click notifies.
    const Handle list = dialogItem(dialog, kListBox);
    // A list box comes with its single column, so rows can go in without a listInsertColumn call.
    EXPECT_EQ(listColumnCount(list), 1);
    listInsertRow(list, 0, "first");
    listInsertRow(list, 1, "second");
    EXPECT_TRUE(listSelect(list, 1));
    sendMessage(list, kWmLButtonDblClk, 0, 0);
    // A check box press.
    EXPECT_TRUE(pressButton(dialog, kCheck));
    // Selecting the row by program sends no command; the double click and the press send one each,
    // the press with code 0.
    EXPECT_EQ(g_heard.commands, (std::vector<std::pair<int, int>>{{kListBox, static_cast<int>(kLbnDblClk)}, {kCheck, 0}}));

    // A multi-line edit: lines, a clamped first visible line, a gutter.
    const Handle text = dialogItem(dialog, kText);
    // Both kinds of line ending close one line, so this makes four.
    setWindowText(text, "a\nb\r\nc\nd");
    EXPECT_EQ(editLineCount(text), 4);
    EXPECT_TRUE(setEditFirstVisibleLine(text, 2));
    EXPECT_EQ(editFirstVisibleLine(text), 2);
    setEditFirstVisibleLine(text, 99);
    EXPECT_EQ(editFirstVisibleLine(text), 3);
    setEditFirstVisibleLine(text, -5);
    EXPECT_EQ(editFirstVisibleLine(text), 0);
    EXPECT_FALSE(clickEditGutter(text, 1)) << "no gutter yet";
    EXPECT_TRUE(setEditGutter(text, {2}, 3));
    // Gutter lines count from 1, which makes 4 the last valid one here. Only this accepted click
    // is recorded.
    EXPECT_TRUE(clickEditGutter(text, 4));
    EXPECT_FALSE(clickEditGutter(text, 5)) << "past the last line";
    EXPECT_EQ(g_heard.gutterLines, std::vector<int>{4});
    EXPECT_FALSE(setEditFirstVisibleLine(list, 1)) << "not an edit";

    // The key filter sees key-downs of every control of its dialog first.
    ASSERT_TRUE(setDialogKeyFilter(dialog, functionKeys));
    sendKey(text, kVkF5);
    sendKey(list, kVkF12);
    sendKey(list, kVkDown);
    // kVkDown is missing because the filter answered 0 for it without recording it.
    EXPECT_EQ(g_heard.filteredKeys, (std::vector<uint32_t>{kVkF5, kVkF12}));

    // Places: given and kept with the template's size.
    EXPECT_TRUE(moveWindow(dialog, 30, 40));
    // Only the corner was given; the far edges follow from the template's 200 by 150: 30 + 200 =
    // 230 and 40 + 150 = 190.
    const Rect place = windowRect(dialog);
    EXPECT_EQ(place.left, 30);
    EXPECT_EQ(place.top, 40);
    EXPECT_EQ(place.right, 230);
    EXPECT_EQ(place.bottom, 190);

    // Destroying the dialog takes its controls with it. No modal run cleans up here, so the test
    // destroys both dialogs itself, the owned one first.
    EXPECT_TRUE(destroyWindow(dialog));
    EXPECT_FALSE(isWindow(list));
    EXPECT_TRUE(destroyWindow(owner));
}

TEST(Dialogs, ThePumpRunsPostedTasksOnItsThreadAndWakesFromAnyThread) {
    selectDialogBackend(DialogBackend::InMemory);
    EXPECT_FALSE(pumpDialogMessages(0)) << "nothing waiting";
    std::thread::id ranOn;
    std::thread poster([&] { postDialogTask([&] { ranOn = std::this_thread::get_id(); }); });
    // Joining first means the task is already waiting when the pump starts, and that it did not
    // run on the posting thread is shown by the recorded id.
    poster.join();
    EXPECT_TRUE(pumpDialogMessages(kInfinite));
    EXPECT_EQ(ranOn, std::this_thread::get_id());

    // A wake from another thread ends a pump that would wait for ever.
    std::thread waker([] { wakeDialogMessages(); });
    // Here the join comes after the pump, so the wake may arrive before or during the wait. The
    // test relies on an early wake being kept until the pump takes it.
    EXPECT_TRUE(pumpDialogMessages(kInfinite));
    waker.join();
    EXPECT_FALSE(pumpDialogMessages(0)) << "the wake was taken";
}
