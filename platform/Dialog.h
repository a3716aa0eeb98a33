#pragma once
// Dialogs built in memory from templates, run modally (shown on the display
// (GTK back end) when there is one and no test driver is installed, else
// driven by a test) or modelessly (left open beside their thread's other
// work, their display events handled by that thread's message pump). The in-memory state is the truth either way: the display
// shows it and turns a user's input into the same messages a test sends.
// Dialogs and their controls are 32-bit handles of the handle table (not
// waitable). Each window has a window procedure that
// can be replaced and chained (subclassing); messages and key codes keep
// their Win32 numbers. A modal run calls the installed modal driver, which
// presses buttons, sends keys and reads texts and states, and returns the
// code the dialog ended with. Message boxes and beeps are recorded.
// All calls are for one thread at a time (the dialog's thread). The dialogs
// keep to their own namespace; no window-system type leaves the platform.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/Wait.h"

namespace platform::dialog {

using platform::Handle;
using platform::kNoHandle;
using platform::kInfinite;

// Messages.
constexpr uint32_t kWmDestroy = 0x0002;
constexpr uint32_t kWmClose = 0x0010;
constexpr uint32_t kWmNotify = 0x004E;
constexpr uint32_t kWmKeyDown = 0x0100;
constexpr uint32_t kWmChar = 0x0102;
constexpr uint32_t kWmInitDialog = 0x0110;
constexpr uint32_t kWmCommand = 0x0111;
constexpr uint32_t kWmHScroll = 0x0114;
constexpr uint32_t kWmVScroll = 0x0115;
constexpr uint32_t kWmLButtonDown = 0x0201;
constexpr uint32_t kWmLButtonUp = 0x0202;
constexpr uint32_t kWmLButtonDblClk = 0x0203;
// Virtual keys.
constexpr uint32_t kVkBack = 0x08, kVkTab = 0x09, kVkReturn = 0x0D, kVkShift = 0x10, kVkControl = 0x11,
                   kVkEscape = 0x1B, kVkSpace = 0x20, kVkPrior = 0x21, kVkNext = 0x22, kVkEnd = 0x23, kVkHome = 0x24,
                   kVkUp = 0x26, kVkDown = 0x28, kVkDelete = 0x2E, kVkF1 = 0x70, kVkF5 = 0x74, kVkF10 = 0x79, kVkF11 = 0x7A,
                   kVkF12 = 0x7B;
// Key-down lParam bit: the key was already down (auto-repeat).
constexpr intptr_t kKeyRepeatBit = 1 << 30;
// Command ids of the standard buttons; notification codes.
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;
constexpr uint32_t kTvnSelChanged = 0xFFFFFE6E;  // tree: the selection changed
constexpr uint32_t kLvnItemChanged = 0xFFFFFF9B; // list view: a row's state changed
constexpr uint32_t kNmGutterClick = 0xFFFFF000;  // multi-line edit: its gutter was clicked (a GutterClick)
// Codes in the high word of a control's kWmCommand.
constexpr uint32_t kLbnDblClk = 2;        // list box: a row was double-clicked
constexpr uint32_t kEnVScroll = 0x0602;   // multi-line edit: the user scrolled it

// A list box is a list view of one column without a header: the list-view
// calls fill it; a double click sends kWmCommand with kLbnDblClk.
enum class ControlType { Static, Button, DefaultButton, GroupBox, Edit, TreeView, ListView, CheckBox, ListBox };
enum ControlStyle : uint32_t {
    kStyleHidden = 1,
    kStyleDisabled = 2,
    kStylePassword = 4,  // edits: characters hidden
    kStyleReadOnly = 8,  // edits: typing changes nothing; list views: texts drawn grey
    // List views drawn as a parameter table: the selection shows on the value
    // cell (column 1) only, highlighted while the list has the focus and in
    // the button-face colour otherwise.
    kStyleValueCellSelection = 16,
    // Edits: several lines ("\n" or "\r\n" ends a line) in a fixed-pitch
    // font, scrolled by lines; may carry a gutter (setEditGutter).
    kStyleMultiLine = 32,
};

struct ControlTemplate {
    int id;
    ControlType type;
    std::string text;
    uint32_t style = 0;
};

struct DialogTemplate {
    std::string name;  // the resource name, e.g. "COMM_PASSWORD_DIALOG"
    std::string caption;
    std::vector<ControlTemplate> controls;
    // The window's size in pixels (0: as its contents need).
    int width = 0;
    int height = 0;
};

// A window procedure; the dialog procedure has the same shape (it returns
// nonzero when it handled the message).
using WindowProc = intptr_t (*)(Handle window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// The header of a kWmNotify message's lParam.
struct NotifyHeader {
    Handle from;
    int id;
    uint32_t code;
};
struct Rect {
    int left, top, right, bottom;
};
// kNmGutterClick: the line (1-based) whose mark square was clicked.
struct GutterClick {
    NotifyHeader header;
    int line;
};

// Builds the dialog (owned by owner, may be kNoHandle), sends kWmInitDialog
// with initParam to dialogProc, then hands it to the modal driver, or (with
// no driver and the display back end) shows it centred on the desktop until
// it ends. Returns the code given to endDialog, or -1 (logged) when there is
// neither a driver nor a display, or the driver left it open (a closed
// window sends kWmClose, which ends as kIdCancel). Every window of the
// dialog is destroyed after.
intptr_t runModalDialog(const DialogTemplate& dialog, Handle owner, WindowProc dialogProc, intptr_t initParam);
// Test side: called for each modal dialog (nested ones too) once it is built.
using ModalDriver = std::function<void(Handle dialog, const std::string& templateName)>;
void setModalDriver(ModalDriver driver);
bool endDialog(Handle dialog, intptr_t code);

// Modeless dialogs: built and sent kWmInitDialog as a modal one, then left
// open and returned (kNoHandle, logged, when they cannot be built). With the
// display back end selected they show on the display; destroyWindow ends
// them. They belong to the thread that created them, which runs
// pumpDialogMessages as its message loop.
Handle createModelessDialog(const DialogTemplate& dialog, Handle owner, WindowProc dialogProc, intptr_t initParam);
// The modeless dialogs' message loop: runs the posted tasks, brings the
// display up to date with the dialogs' in-memory state, turns the display's
// waiting events into messages to the procedures, then waits for the next
// event, a wake or the time-out (kInfinite: none). True unless it timed out.
bool pumpDialogMessages(uint32_t timeoutMs);
// Any thread: the pump in progress (or the next one) returns at once.
void wakeDialogMessages();
// Any thread: work run on the pumping thread by its next pump.
void postDialogTask(std::function<void()> work);
// Key-downs aimed at the dialog or any of its controls go to the filter
// first (the message loop's own keys); nonzero takes the key. Null removes it.
bool setDialogKeyFilter(Handle dialog, WindowProc filter);
// Dialogs' places in screen pixels: the place last given, at the size drawn
// on the display (else the template's size).
bool moveWindow(Handle window, int x, int y);
Rect windowRect(Handle window);

// Where dialogs without a driver appear. The default is Display when
// $DISPLAY names a display that can be opened, else InMemory (no dialog can
// be shown). Choosing Display without a display keeps InMemory (logged).
enum class DialogBackend { InMemory, Display };
void selectDialogBackend(DialogBackend backend);
DialogBackend dialogBackend();

// Windows.
Handle dialogItem(Handle dialog, int id);  // kNoHandle when there is none
int controlId(Handle window);
Handle parentWindow(Handle window);
std::string windowText(Handle window);
bool setWindowText(Handle window, const std::string& text);
bool enableWindow(Handle window, bool enable);
bool isWindowEnabled(Handle window);
bool showWindow(Handle window, bool show);
bool isWindowVisible(Handle window);
bool setFocus(Handle window);
Handle focusedWindow();
bool isWindowStyle(Handle window, uint32_t style);
void setWindowStyle(Handle window, uint32_t style, bool on);
// Per-window user value.
intptr_t windowData(Handle window);
void setWindowData(Handle window, intptr_t data);
// A control created later (an in-place editor); destroyed with destroyWindow
// or with its dialog.
Handle createControl(Handle dialog, const ControlTemplate& control);
bool destroyWindow(Handle window);
bool isWindow(Handle window);
// Puts a control over a cell of a list view (an in-place editor); the
// display keeps it there, 2 pixels taller above and below.
bool placeOverListCell(Handle control, Handle list, int row, int column);

// Check boxes: a press toggles the check, then sends kWmCommand.
bool buttonChecked(Handle button);
bool setButtonChecked(Handle button, bool checked);

// Messages go to the window's current procedure.
intptr_t sendMessage(Handle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Replaces the procedure; returns the previous one (null for a bad handle).
WindowProc setWindowProc(Handle window, WindowProc procedure);
intptr_t callWindowProc(WindowProc procedure, Handle window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// Test side: input as a user gives it. A button press sends kWmCommand to its
// dialog when the button is visible and enabled; keys go to the window with
// the focus (or the given window): key-down through its procedure, then a
// kWmChar for a printable key. Escape and Return not taken by a control end
// as kIdCancel and the default button's command. Shift and Control stay down
// while set.
bool pressButton(Handle dialog, int id);
void sendKey(Handle window, uint32_t virtualKey, bool repeat = false);
void typeText(Handle window, const std::string& text);
void setKeyDown(uint32_t virtualKey, bool down);
bool isKeyDown(uint32_t virtualKey);

// Edits: the selection (start, end) and whether the caret is hidden.
void setEditSelection(Handle edit, int start, int end);
std::pair<int, int> editSelection(Handle edit);
void hideCaret(Handle edit);
bool caretHidden(Handle edit);

// Multi-line edits: lines and the first one in view (0-based); moving it is
// clamped to the lines there are.
int editLineCount(Handle edit);
int editFirstVisibleLine(Handle edit);
bool setEditFirstVisibleLine(Handle edit, int line);
// The gutter left of a multi-line edit's lines: their numbers, a round mark
// on each marked line and an arrow on the current line (0: none). A click on
// a line's mark square sends kWmNotify with kNmGutterClick to the dialog.
bool setEditGutter(Handle edit, const std::vector<int>& markedLines, int currentLine);
// Test side: a click on the mark square of the line (1-based); false
// without a gutter or such a line.
bool clickEditGutter(Handle edit, int line);

// Tree views. Items are ids of the tree (0 = the root / none).
using TreeItem = uint32_t;
TreeItem treeInsert(Handle tree, TreeItem parent, const std::string& text, intptr_t data, bool hasChildren);
bool treeDelete(Handle tree, TreeItem item);  // with its children
void treeDeleteAll(Handle tree);
// Selects an item (0: none) and notifies the dialog with kTvnSelChanged.
bool treeSelect(Handle tree, TreeItem item);
TreeItem treeSelection(Handle tree);
TreeItem treeParent(Handle tree, TreeItem item);
TreeItem treeChild(Handle tree, TreeItem item);    // first child (of the root for 0)
TreeItem treeNext(Handle tree, TreeItem item);     // next sibling
std::string treeText(Handle tree, TreeItem item);
bool setTreeText(Handle tree, TreeItem item, const std::string& text);
intptr_t treeData(Handle tree, TreeItem item);
bool treeExpand(Handle tree, TreeItem item);
bool treeExpanded(Handle tree, TreeItem item);

// Report list views: columns, rows of cells, one selected row, scroll
// positions and cell rectangles (in pixels of a fixed metric: rows 16
// pixels high, 7 pixels a character).
int listInsertColumn(Handle list, int index, const std::string& title, int width);
int listColumnCount(Handle list);
int listColumnWidth(Handle list, int column);
std::string listColumnTitle(Handle list, int column);
// Sizes the column to the wider of its texts and its title.
void listAutoSizeColumn(Handle list, int column);
int listInsertRow(Handle list, int index, const std::string& text, intptr_t data = 0);
bool listSetCell(Handle list, int row, int column, const std::string& text);
std::string listCell(Handle list, int row, int column);
intptr_t listRowData(Handle list, int row);
int listRowCount(Handle list);
void listDeleteAll(Handle list);
// Selects (and focuses) a row, -1 for none; notifies with kLvnItemChanged.
bool listSelect(Handle list, int row);
int listSelection(Handle list);
Rect listCellRect(Handle list, int row, int column);
void listScroll(Handle list, int dx, int dy);
std::pair<int, int> listScrollPosition(Handle list);

// Test side of the display back end. The hook runs on the dialog's thread
// once a dialog (or a message box: kNoHandle, "MessageBox") is on the screen
// and drawn; the dialog stays open after it returns until it ends. Input is
// given as synthetic window-system events to the focused widget, so it takes
// the same way as a user's.
using DisplayedDialogHook = std::function<void(Handle dialog, const std::string& templateName)>;
void setDisplayedDialogHook(DisplayedDialogHook hook);
// A key press and release (virtual key; Shift held when asked).
bool displaySendKey(uint32_t virtualKey, bool shift = false);
// One key press and release per character (CP936 text).
bool displayTypeText(const std::string& text);
// Clicks a button or check box as the mouse would.
bool displayClick(Handle control);
// Clicks the mark square of a line (1-based) in a multi-line edit's gutter,
// or (once or twice) a cell of a list view or list box, as the mouse would.
bool displayClickEditGutter(Handle edit, int line);
bool displayClickCell(Handle list, int row, int column, bool twice = false);
// Handles the display's events until the condition holds; false after the
// time-out.
bool displayWaitFor(const std::function<bool()>& condition, int timeoutMs);
// The text a control shows (CP936; bullets for a password edit).
std::string displayedText(Handle control);
// The dialog's frame (or a shown control's box) and the desktop, in screen pixels.
Rect displayedFrame(Handle window);
Rect displayDesktop();
// Saves what the dialog shows as a PNG file.
bool displaySaveScreenshot(Handle dialog, const std::string& pngPath);

// Menus, attached to any window handle (a host window too).
Handle createMenu();
bool appendMenuItem(Handle menu, int id, const std::string& text, bool checked, Handle subMenu = kNoHandle);
bool setWindowMenu(Handle window, Handle menu);
Handle windowMenu(Handle window);
int menuItemCount(Handle menu);
int menuItemId(Handle menu, int index);          // -1 for a submenu entry
Handle menuSubMenu(Handle menu, int index);
// The check state of the command id in this menu itself: 1 checked, 0 not,
// -1 when the menu has no such command.
int menuItemChecked(Handle menu, int id);

// Message boxes and beeps: recorded; a box answers kIdOk unless a test set
// another answer.
struct MessageBoxRecord {
    Handle owner;
    std::string text;
    std::string caption;
    uint32_t flags;
};
int messageBox(Handle owner, const std::string& text, const std::string& caption, uint32_t flags);
void messageBeep(uint32_t type);
std::vector<MessageBoxRecord> recordedMessageBoxes();
int recordedBeeps();
void clearDialogRecords();
void setMessageBoxAnswer(int answer);
// The wait cursor is shown while the count is above 0.
void showWaitCursor(bool show);
int waitCursorCount();

}  // namespace platform::dialog
