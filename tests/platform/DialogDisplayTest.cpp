// Dialogs on a display (the GTK back end): built from a template, driven by
// synthetic key and mouse input, with a screenshot of each as a test artefact.
// Under no display the test starts its own Xvfb.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <utility>
#include <string>
#include <vector>

#include "platform/Dialog.h"
#include "support/TestSupport.h"

using namespace platform::dialog;

namespace {

// Identifiers by which the procedure and the tests find controls. kCellEditor has no entry in the
// template: testProc makes that control when the check box is ticked.
constexpr int kNameEdit = 10, kSecretEdit = 11, kFixedEdit = 12, kRemember = 13, kTree = 14, kList = 15,
              kCellEditor = 16;

// Labels and the group box share -1 because nothing looks them up. The default button is the one
// the Return key presses.
const DialogTemplate kTemplate{"DISPLAY_TEST",
                               "Display Test",
                               {
                                   {-1, ControlType::Static, "&Name:"},
                                   {kNameEdit, ControlType::Edit, ""},
                                   {-1, ControlType::Static, "&Secret:"},
                                   {kSecretEdit, ControlType::Edit, "", kStylePassword},
                                   {kFixedEdit, ControlType::Edit, "fixed", kStyleReadOnly},
                                   {kRemember, ControlType::CheckBox, "&Remember"},
                                   {-1, ControlType::GroupBox, "Items"},
                                   {kTree, ControlType::TreeView, ""},
                                   {kList, ControlType::ListView, "", kStyleValueCellSelection},
                                   {kIdOk, ControlType::DefaultButton, "&OK"},
                                   {kIdCancel, ControlType::Button, "&Cancel"},
                               }};

// What the host got from the dialog.
struct Outcome {
    // Identifiers in order of arrival, kept whole so that an unexpected extra command makes a
    // comparison fail.
    std::vector<int> commands;
    // Copied out of the edits just before the dialog ends, for checks made after the run.
    std::string name, secret, fixed;
    bool remember = false;
};
// The dialog procedure is a plain function, so it reports through a global. SetUp empties it
// before each test.
Outcome g_outcome;

// Fills the tree and the list when the dialog starts, then answers commands. Ticking the check box
// puts an editor over the list. OK and Cancel both save the fields and end the run, OK with the
// code 40 and Cancel with its own identifier.
intptr_t testProc(Handle dialog, uint32_t message, uintptr_t wParam, intptr_t) {
    if (message == kWmInitDialog) {
        Handle tree = dialogItem(dialog, kTree);
        TreeItem root = treeInsert(tree, 0, "Local", 0, true);
        treeInsert(tree, root, "Drive_1", 1, false);
        treeExpand(tree, root);
        treeSelect(tree, root);
        Handle list = dialogItem(dialog, kList);
        // The first display test measures against these widths: the value column starts 100 pixels
        // in and is 60 wide. Changing them means changing its bounds.
        listInsertColumn(list, 0, "Name", 100);
        listInsertColumn(list, 1, "Value", 60);
        listInsertColumn(list, 2, "Comment", 131);
        listInsertRow(list, 0, "Speed");
        listSetCell(list, 0, 1, "50");
        listSetCell(list, 0, 2, "revolutions per minute of the drive, a comment far too long for its column");
        listInsertRow(list, 1, "Mode");
        listSetCell(list, 1, 1, "Slow");
        listSelect(list, 1);
        // In Win32 dialogs a zero answer to the initialisation message says that the procedure has
        // set the focus itself, as it does here. The first test checks that this edit has it.
        setFocus(dialogItem(dialog, kNameEdit));
        return 0;
    }
    if (message != kWmCommand) return 0;
    // The low 16 bits hold the control's identifier; the high 16 hold a notification code, which
    // this procedure ignores.
    const int id = static_cast<int>(wParam & 0xFFFF);
    g_outcome.commands.push_back(id);
    // Only ticking makes an editor. When the box is cleared the command falls through to the final
    // return, having been recorded all the same.
    if (id == kRemember && buttonChecked(dialogItem(dialog, kRemember))) {
        // An in-place editor over the value cell of the list's second row.
        Handle editor = createControl(dialog, {kCellEditor, ControlType::Edit, "Slow"});
        placeOverListCell(editor, dialogItem(dialog, kList), 1, 1);
        return 1;
    }
    if (id == kIdOk || id == kIdCancel) {
        g_outcome.name = windowText(dialogItem(dialog, kNameEdit));
        g_outcome.secret = windowText(dialogItem(dialog, kSecretEdit));
        g_outcome.fixed = windowText(dialogItem(dialog, kFixedEdit));
        g_outcome.remember = buttonChecked(dialogItem(dialog, kRemember));
        endDialog(dialog, id == kIdOk ? 40 : kIdCancel);
        return 1;
    }
    return 0;
}

std::filesystem::path artefact(const std::string& name) {
    std::filesystem::path dir = FERRO_ARTEFACT_DIR;
    // An existing directory is no error here, so each test can ask for its path without checking
    // first.
    std::filesystem::create_directories(dir);
    return dir / name;
}

// The file is a PNG of plausible size.
void expectScreenshot(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // An ASSERT leaves this function only, so the calling test carries on after a missing file.
    ASSERT_TRUE(in.good()) << path;
    char signature[8] = {};
    in.read(signature, 8);
    // A PNG file starts with one non-text byte followed by the letters PNG, hence the offset of 1.
    EXPECT_EQ(std::string(signature + 1, 3), "PNG") << path;
    // Evenly coloured pixels compress to very little, so the byte count serves to tell a drawn
    // dialog from a blank one.
    EXPECT_GT(std::filesystem::file_size(path), 2000u) << "an empty picture: " << path;
}

class DialogDisplay : public ::testing::Test {
protected:
    // The display is required before the backend is chosen, and the backend is then read back, so
    // a choice that did not take effect fails here rather than later in the middle of a dialog.
    void SetUp() override {
        FERRO_REQUIRE_DISPLAY();
        selectDialogBackend(DialogBackend::Display);
        ASSERT_EQ(dialogBackend(), DialogBackend::Display);
        g_outcome = {};
    }
    // Hook and backend both outlast the test body. A hook may hold references to the body's
    // locals, which are gone by now, so it must be removed before another dialog is shown.
    void TearDown() override {
        setDisplayedDialogHook(nullptr);
        selectDialogBackend(DialogBackend::InMemory);
    }
};

// runModalDialog does not return until the dialog ends, so the user's part is played inside the
// hook, which gets the displayed dialog's handle. The checks after the run look at what testProc
// saved.
TEST_F(DialogDisplay, TypingClickingAndReturnReachTheHostAndTheDialogIsCentred) {
    std::string seen;
    setDisplayedDialogHook([&](Handle dialog, const std::string& name) {
        // Appended rather than assigned, so a second call of the hook would show as a doubled name
        // in the check after the run.
        seen += name;
        EXPECT_EQ(displayedText(dialog), "Display Test");
        const Handle name_ = dialogItem(dialog, kNameEdit), secret = dialogItem(dialog, kSecretEdit),
                     fixed = dialogItem(dialog, kFixedEdit);
        EXPECT_EQ(focusedWindow(), name_);
        ASSERT_TRUE(displayTypeText("Ada 7"));
        // Typed characters reach the edit through the display's event handling, so the text is
        // polled for up to three seconds instead of being read once.
        EXPECT_TRUE(displayWaitFor([&] { return windowText(name_) == "Ada 7"; }, 3000)) << windowText(name_);
        EXPECT_EQ(displayedText(name_), "Ada 7");
        displaySendKey(kVkBack);
        EXPECT_TRUE(displayWaitFor([&] { return windowText(name_) == "Ada "; }, 3000)) << windowText(name_);

        // The password edit shows marks, the host gets the characters.
        setFocus(secret);
        // The condition never holds, which turns the call into a wait for the full time.
        displayWaitFor([] { return false; }, 100);  // the view takes the model's focus on its next tick
        displayTypeText("pw");
        EXPECT_TRUE(displayWaitFor([&] { return windowText(secret) == "pw"; }, 3000)) << windowText(secret);
        EXPECT_NE(displayedText(secret), "pw");
        EXPECT_EQ(displayedText(secret).empty(), false);
        // Typing into the read-only edit changes nothing.
        setFocus(fixed);
        displayWaitFor([] { return false; }, 100);
        displayTypeText("x");
        EXPECT_EQ(windowText(fixed), "fixed");

        EXPECT_TRUE(displayClick(dialogItem(dialog, kRemember)));
        EXPECT_TRUE(buttonChecked(dialogItem(dialog, kRemember)));
        // The editor the click made sits over the value cell of the second row.
        const Handle editor = dialogItem(dialog, kCellEditor), list = dialogItem(dialog, kList);
        ASSERT_NE(editor, kNoHandle);
        Rect cell{0, 0, 0, 0};
        // The new editor has no usable frame until the display lays it out; a width above 20 is
        // taken as the sign that it has. The lambda leaves the last frame in cell for the checks
        // that follow.
        EXPECT_TRUE(displayWaitFor(
            [&] {
                cell = displayedFrame(editor);
                return cell.right - cell.left > 20;  // laid out over its cell
            },
            3000));
        const Rect box = displayedFrame(list);
        // The value cell should begin about 100 pixels from the list's left edge. The range from
        // 95 to 110, like the vertical limits of 20 and 90 below, leaves room for borders and for
        // differing row and header heights.
        EXPECT_GE(cell.left, box.left + 95) << "right of the 100-pixel name column";
        EXPECT_LE(cell.left, box.left + 110);
        EXPECT_NEAR(cell.right - cell.left, 60, 4) << "as wide as the value column";
        EXPECT_GT(cell.top, box.top + 20) << "below the header and the first row";
        EXPECT_LT(cell.bottom, box.top + 90);
        // A change the dialog makes shows on the display.
        setWindowText(dialogItem(dialog, kIdCancel), "&Stop");
        // GTK marks a mnemonic with an underscore where the template syntax uses an ampersand, so
        // the caption set as "&Stop" is read back as "_Stop".
        EXPECT_TRUE(displayWaitFor([&] { return displayedText(dialogItem(dialog, kIdCancel)) == "_Stop"; }, 3000))
            << displayedText(dialogItem(dialog, kIdCancel));

        const Rect frame = displayedFrame(dialog), desk = displayDesktop();
        EXPECT_GT(frame.right - frame.left, 100);
        // Compares midpoints: on a desktop from 0 to 1024, a frame from 312 to 712 matches at 512.
        // The 2 pixels of tolerance cover halves lost in the integer division.
        EXPECT_NEAR((frame.left + frame.right) / 2, (desk.left + desk.right) / 2, 2) << "centred across";
        EXPECT_NEAR((frame.top + frame.bottom) / 2, (desk.top + desk.bottom) / 2, 2) << "centred down";

        const auto shot = artefact("platform-dialog.png");
        ASSERT_TRUE(displaySaveScreenshot(dialog, shot.string()));
        expectScreenshot(shot);
        // This must come last, since Return ends the dialog and with it the handles used above.
        displaySendKey(kVkReturn);  // the default button
    });
    EXPECT_EQ(runModalDialog(kTemplate, kNoHandle, testProc, 0), 40);
    EXPECT_EQ(seen, "DISPLAY_TEST");
    // The trailing space stays: Backspace removed only the 7.
    EXPECT_EQ(g_outcome.name, "Ada ");
    EXPECT_EQ(g_outcome.secret, "pw");
    EXPECT_EQ(g_outcome.fixed, "fixed");
    EXPECT_TRUE(g_outcome.remember);
    // Typing, moving the focus and changing a caption send no command; only the tick and the
    // Return key do.
    EXPECT_EQ(g_outcome.commands, (std::vector<int>{kRemember, kIdOk}));
}

TEST_F(DialogDisplay, EscapeCancelsAndAMessageBoxAnswersWhatWasPressed) {
    setDisplayedDialogHook([](Handle, const std::string&) { displaySendKey(kVkEscape); });
    // Escape reaches testProc as an ordinary kIdCancel command, which ends the run with that same
    // identifier.
    EXPECT_EQ(runModalDialog(kTemplate, kNoHandle, testProc, 0), kIdCancel);
    EXPECT_EQ(g_outcome.commands, (std::vector<int>{kIdCancel}));

    // A message box shows too, and answers what the user pressed.
    setDisplayedDialogHook([](Handle dialog, const std::string& name) {
        // The hook runs for message boxes too, but with no handle and a fixed name, so it can send
        // keys but has no controls to look up.
        EXPECT_EQ(dialog, kNoHandle);
        EXPECT_EQ(name, "MessageBox");
        displaySendKey(kVkEscape);
    });
    EXPECT_EQ(messageBox(kNoHandle, "Really?", "Question", 1), kIdCancel);
}

// --- modeless dialogs ------------------------------------------------------------

constexpr int kLines = 30, kText = 31, kShow = 32;

// Unlike kTemplate, this one gives a size; the test waits for a frame at least 320 wide.
const DialogTemplate kToolTemplate{"TOOL_DISPLAY_TEST",
                                   "Tool",
                                   {{kLines, ControlType::ListBox, ""},
                                    {kText, ControlType::Edit, "", kStyleMultiLine | kStyleReadOnly},
                                    {kShow, ControlType::CheckBox, "&Show"}},
                                   320,
                                   360};

// What toolProc and toolKeys heard, in order of arrival.
struct ToolOutcome {
    std::vector<std::pair<int, int>> commands;  // id, code
    std::vector<int> gutterLines;
    std::vector<uint32_t> keys;
    bool closed = false;
};
// The fixture does not clear this one, so the test that uses it does so first.
ToolOutcome g_tool;

// Records commands, gutter clicks and close requests. A command packs its identifier in the low
// half of wParam and its code in the high half: control 30 with code 2 would arrive as 0x0002001E.
// For a notification lParam is a pointer to a header, and only when its code says gutter click may
// it be read as the larger GutterClick.
intptr_t toolProc(Handle, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (message == kWmCommand)
        g_tool.commands.emplace_back(static_cast<int>(wParam & 0xFFFF), static_cast<int>(wParam >> 16));
    if (message == kWmNotify && reinterpret_cast<const NotifyHeader*>(lParam)->code == kNmGutterClick)
        g_tool.gutterLines.push_back(reinterpret_cast<const GutterClick*>(lParam)->line);
    if (message == kWmClose) g_tool.closed = true;
    return message == kWmClose;
}

// Returning 1 takes the key, so the focused control does not get it; returning 0 lets the message
// go on. Only key-downs from F1 to F12 are taken.
intptr_t toolKeys(Handle, uint32_t message, uintptr_t wParam, intptr_t) {
    if (message != kWmKeyDown || wParam < kVkF1 || wParam > kVkF12) return 0;
    g_tool.keys.push_back(static_cast<uint32_t>(wParam));
    return 1;
}

// Pumps the modeless dialogs until the condition holds (bounded).
// The condition may act (a click): it is asked once per turn.
bool pumpUntil(const std::function<bool()>& condition) {
    // At most 200 turns, each pumping with a limit of 25, so a condition that never holds fails
    // the test instead of hanging it.
    for (int turn = 0; turn < 200; ++turn) {
        if (condition()) return true;
        pumpDialogMessages(25);
    }
    return false;
}

// Creation returns while the dialog stays open, so the script runs in the test body, and drawing
// and input advance only as the test pumps messages.
TEST_F(DialogDisplay, ModelessDialogsShowBesideTheCallerAndTakeClicksKeysAndScrolling) {
    g_tool = {};
    const Handle dialog = createModelessDialog(kToolTemplate, kNoHandle, toolProc, 0);
    ASSERT_NE(dialog, kNoHandle);
    ASSERT_TRUE(setDialogKeyFilter(dialog, toolKeys));
    moveWindow(dialog, 40, 30);
    const Handle list = dialogItem(dialog, kLines), text = dialogItem(dialog, kText);
    for (int r = 0; r < 3; ++r) listInsertRow(list, r, "row " + std::to_string(r));
    std::string lines;
    // Sixty lines are more than the view can hold, which gives the scrolling part below room to
    // work.
    for (int n = 1; n <= 60; ++n) lines += "line " + std::to_string(n) + "\n";
    setWindowText(text, lines);
    setEditGutter(text, {2, 4}, 3);
    // Shown where it was put, at about the template's size.
    ASSERT_TRUE(pumpUntil([&] {
        const Rect frame = displayedFrame(dialog);
        return frame.left == 40 && frame.top == 30 && frame.right - frame.left >= 320;
    })) << displayedFrame(dialog).left << "," << displayedFrame(dialog).top;
    EXPECT_EQ(displayedText(dialog), "Tool");

    // A click on a line's mark square, a double click on a row, the check box.
    ASSERT_TRUE(pumpUntil([&] { return displayClickEditGutter(text, 2); }));
    EXPECT_TRUE(pumpUntil([&] { return g_tool.gutterLines == std::vector<int>{2}; }))
        << testing::PrintToString(g_tool.gutterLines);
    ASSERT_TRUE(displayClickCell(list, 1, 0, true));
    // Waits for the row's selection and for its command, so that the check box's command comes
    // second in the list compared below.
    EXPECT_TRUE(pumpUntil([&] { return listSelection(list) == 1 && !g_tool.commands.empty(); }));
    ASSERT_TRUE(displayClick(dialogItem(dialog, kShow)));
    EXPECT_TRUE(buttonChecked(dialogItem(dialog, kShow)));
    EXPECT_EQ(g_tool.commands, (std::vector<std::pair<int, int>>{{kLines, static_cast<int>(kLbnDblClk)}, {kShow, 0}}));
    // A function key goes to the filter, not to the control.
    setFocus(list);
    // The focus is set in the model first and reaches the view while messages are pumped, so a
    // turn is needed before the key is sent.
    pumpDialogMessages(0);
    ASSERT_TRUE(displaySendKey(kVkF10));
    EXPECT_TRUE(pumpUntil([&] { return g_tool.keys == std::vector<uint32_t>{kVkF10}; }));

    // Scrolled by the program: the first line in view follows, and a gutter
    // click lands on the line drawn there.
    setEditFirstVisibleLine(text, 40);
    pumpDialogMessages(0);
    EXPECT_TRUE(pumpUntil([&] { return !displayClickEditGutter(text, 40); })) << "line 40 is above the view";
    EXPECT_EQ(editFirstVisibleLine(text), 40);
    EXPECT_TRUE(pumpUntil([&] { return displayClickEditGutter(text, 45); }));
    EXPECT_TRUE(pumpUntil([&] { return g_tool.gutterLines == std::vector<int>{2, 45}; }))
        << testing::PrintToString(g_tool.gutterLines);
    EXPECT_FALSE(displayClickEditGutter(text, 2)) << "scrolled out of view";

    const auto shot = artefact("platform-modeless.png");
    ASSERT_TRUE(displaySaveScreenshot(dialog, shot.string()));
    expectScreenshot(shot);

    // Hidden by the program, then closed by the user's window button: the
    // procedure hears it and the dialog stays.
    showWindow(dialog, false);
    // A dialog that is not drawn reports a right edge of 0. The same sign is used for the
    // destroyed dialog at the end.
    EXPECT_TRUE(pumpUntil([&] { return displayedFrame(dialog).right == 0; })) << "no longer drawn";
    showWindow(dialog, true);
    EXPECT_TRUE(pumpUntil([&] { return displayedFrame(dialog).right > 0; }));
    EXPECT_TRUE(destroyWindow(dialog));
    // Nothing is pumped in between: the frame must be gone as soon as destroyWindow returns.
    EXPECT_EQ(displayedFrame(dialog).right, 0);
}

}  // namespace
