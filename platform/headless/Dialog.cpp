// In-memory dialogs: no pixels, only the state a user would see and change.
#include "platform/Dialog.h"

#include "platform/headless/DialogModel.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "platform/posix/Kernel.h"
#include "platform/posix/Log.h"

namespace platform::dialog {

namespace {

// Pixels per list row and per header, used by listCellRect. Together with the two widths below it
// stands in for font metrics, so cell geometry comes out the same on any machine.
constexpr int kRowHeight = 16;
constexpr int kCharWidth = 7;
// Added once per column by listAutoSizeColumn, on top of the width of the text.
constexpr int kCellPadding = 12;

// One tree item. A tree keeps its items in a flat vector in insertion order; the parent id alone
// gives the hierarchy, and the vector's order gives the order of siblings.
struct TreeNode {
    TreeItem id;
    // 0 for an item at the root.
    TreeItem parent;
    std::string text;
    intptr_t data;
    // What the caller of treeInsert stated; it is not updated when children are added or deleted.
    bool hasChildren;
    bool expanded = false;
};

struct Column {
    std::string title;
    int width;
};

// One list row. It may hold fewer cells than the list has columns; listCell reads the absent ones
// as empty text.
struct Row {
    std::vector<std::string> cells;
    intptr_t data;
};

// One menu line. An entry that opens a submenu stores -1 as its id, so an entry is either a
// command or a submenu.
struct MenuEntry {
    int id;
    std::string text;
    bool checked;
    Handle subMenu;
};

// One struct serves dialogs, controls and menus: isDialog and isMenu tell the first and the last
// apart, and anything else is a control whose kind is in type. Fields for other kinds keep their
// defaults, which lets many getters read them without checking the kind.
struct Window final : platform::detail::KernelObject {
    // Windows share the handle table with the kernel objects but have no signalled state, so
    // neither of these two ever reports success.
    bool signaledFor(uint32_t) const override { return false; }
    bool acquire(uint32_t) override { return false; }

    Handle self = kNoHandle;
    Handle parent = kNoHandle;
    bool isDialog = false;
    bool isMenu = false;
    // Tells something only for controls; dialogs and menus leave it at Static.
    ControlType type = ControlType::Static;
    int id = 0;
    std::string text;
    uint32_t style = 0;
    // Receives what sendMessage sends. For a dialog this is dialogFrameProc, which calls
    // dialogProc in turn; setWindowProc replaces proc and leaves dialogProc alone.
    WindowProc proc = nullptr;
    WindowProc dialogProc = nullptr;
    intptr_t data = 0;
    // Controls in creation order. That order decides which control buildDialog focuses and which
    // one dialogItem finds when ids repeat.
    std::vector<Handle> children;
    // Set by endDialog. The window goes on existing until destroyWindow, so the code can still be
    // read after the end.
    bool ended = false;
    intptr_t endCode = 0;
    bool modeless = false;
    // Sees key presses aimed at the dialog or its controls before they do; see filterKey.
    WindowProc keyFilter = nullptr;
    // Top-level windows: the place last given and the template's size.
    Rect place{0, 0, 0, 0};
    // Check boxes.
    bool checked = false;
    // A control placed over a list cell.
    Handle overList = kNoHandle;
    // Mean something only while overList is set.
    int overRow = 0, overColumn = 0;
    // Edits.
    int selStart = 0, selEnd = 0;
    bool caretHidden = false;
    // Multi-line edits.
    int firstLine = 0;
    // Set by the first setEditGutter and not cleared afterwards; clickEditGutter refuses edits
    // without it.
    bool hasGutter = false;
    std::vector<int> gutterMarks;
    int gutterCurrent = 0;
    // Trees.
    std::vector<TreeNode> nodes;
    // Source of item ids. It starts at 1 because 0 means "no item" or "the root", and it is not
    // wound back by deletion, so an old id does not come to name a new item.
    TreeItem nextItem = 1;
    TreeItem selected = 0;
    // List views.
    std::vector<Column> columns;
    std::vector<Row> rows;
    // -1 means no row is selected.
    int selectedRow = -1;
    // Different units: scrollX counts pixels, scrollY counts whole rows.
    int scrollX = 0, scrollY = 0;
    // Menus.
    std::vector<MenuEntry> entries;
};

// Everything the dialogs share across the process. The mutex is recursive because functions that
// hold it call find, which takes it again on the same thread.
struct State {
    std::recursive_mutex mutex;  // never held while a procedure or the driver runs
    std::map<Handle, std::shared_ptr<Window>> windows;
    std::map<Handle, Handle> menus;  // window -> menu
    Handle focus = kNoHandle;
    ModalDriver driver;
    std::vector<MessageBoxRecord> boxes;
    int beeps = 0;
    // What messageBox returns when nothing is shown to a user; clearDialogRecords sets it back to
    // kIdOk.
    int answer = kIdOk;
    // Shows minus hides, so nested waits add up.
    int waitCursor = 0;
    std::set<uint32_t> keysDown;
};

// The modeless dialogs' pump: wakes and tasks come from any thread.
struct Pump {
    // Separate from State::mutex, so posting or waking does not have to wait for window state.
    std::mutex mutex;
    std::condition_variable woken;
    bool wake = false;
    std::deque<std::function<void()>> tasks;
};

// Built on first use and never deleted, so a thread that posts or wakes late in the program's exit
// still finds a live object.
Pump& pump() {
    static Pump* p = new Pump;
    return *p;
}

// Like pump(), never deleted, so it outlives the destructors of static objects that may still
// touch windows.
State& state() {
    static State* s = new State;
    return *s;
}

// Looks a handle up and returns shared ownership. The window object therefore stays valid for the
// caller even if a procedure destroys the window meanwhile; being in the map, not being alive, is
// what makes it a window. The lock covers only the lookup, not later use of the fields.
std::shared_ptr<Window> find(Handle h) {
    State& s = state();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    auto it = s.windows.find(h);
    return it == s.windows.end() ? nullptr : it->second;
}

// Like find, but the window must be a control of the given kind; otherwise it logs under the
// caller's name and returns null.
std::shared_ptr<Window> findKind(Handle h, ControlType type, const char* where) {
    auto w = find(h);
    // A list box is stored as a list view with one column, so it passes wherever a list view is
    // asked for. The reverse does not hold.
    const bool listLike = type == ControlType::ListView && w && w->type == ControlType::ListBox;
    if (!w || w->isDialog || w->isMenu || (w->type != type && !listLike)) {
        platform::detail::logLine(where, "not the right kind of window: 0x%08X", h);
        return nullptr;
    }
    return w;
}

// Climbs the parents, starting with the window itself, to the nearest dialog. A dialog thus yields
// itself and not its owner.
Handle dialogOf(Handle window) {
    for (auto w = find(window); w; w = find(w->parent))
        if (w->isDialog) return w->self;
    return kNoHandle;
}

// The button that Return stands for: the first control of type DefaultButton, or failing that
// whatever control has the id kIdOk.
Handle defaultButton(Handle dialog) {
    auto d = find(dialog);
    if (!d) return kNoHandle;
    for (Handle c : d->children) {
        auto w = find(c);
        if (w && w->type == ControlType::DefaultButton) return c;
    }
    return dialogItem(dialog, kIdOk);
}

intptr_t controlProc(Handle window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// Procedure of each dialog. The dialog's own procedure goes first, and a nonzero result means it
// dealt with the message.
intptr_t dialogFrameProc(Handle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    auto w = find(window);
    if (!w) return 0;
    intptr_t handled = w->dialogProc ? w->dialogProc(window, message, wParam, lParam) : 0;
    // An unhandled close becomes a Cancel command. It goes through sendMessage and so reaches
    // dialogProc a second time, now as kWmCommand; a dialog that handles Cancel needs no code for
    // closing.
    if (!handled && message == kWmClose) sendMessage(window, kWmCommand, kIdCancel, 0);
    return handled;
}

// Turns Escape and Return in a control into the commands of the dialog around it.
void dialogKey(Handle window, uint32_t key) {
    Handle dialog = dialogOf(window);
    if (!dialog) return;
    if (key == kVkEscape) {
        Handle cancel = dialogItem(dialog, kIdCancel);
        // Sent even if the dialog has no Cancel button; lParam is then kNoHandle.
        sendMessage(dialog, kWmCommand, kIdCancel, static_cast<intptr_t>(cancel));
    } else if (key == kVkReturn) {
        Handle button = defaultButton(dialog);
        // A disabled default button swallows Return, so the key cannot get past a condition the
        // dialog expresses by disabling the button.
        if (button && isWindowEnabled(button))
            sendMessage(dialog, kWmCommand, static_cast<uintptr_t>(controlId(button)), static_cast<intptr_t>(button));
    }
}

// Default behaviour of the controls: clicks become commands to the parent, characters edit the
// text. A control given another procedure by setWindowProc keeps this behaviour only where that
// procedure passes messages on with callWindowProc.
intptr_t controlProc(Handle window, uint32_t message, uintptr_t wParam, intptr_t) {
    auto w = find(window);
    if (!w) return 0;
    switch (message) {
    case kWmLButtonDblClk:
        // The command packs two values: the control id in the low 16 bits and the notification
        // code above them. A plain button click leaves the upper part at zero, which is how the
        // parent tells them apart.
        if (w->type == ControlType::ListBox)
            sendMessage(w->parent, kWmCommand, static_cast<uintptr_t>(w->id) | (kLbnDblClk << 16),
                        static_cast<intptr_t>(window));
        return 0;
    case kWmLButtonDown:
        if ((w->type == ControlType::Button || w->type == ControlType::DefaultButton ||
             w->type == ControlType::CheckBox) &&
            isWindowVisible(window) && isWindowEnabled(window)) {
            // The box flips before the command goes out, so a parent that calls buttonChecked in
            // its handler reads the new state. The lock ends with this block because the parent's
            // procedure must run without it.
            if (w->type == ControlType::CheckBox) {
                std::lock_guard<std::recursive_mutex> lock(state().mutex);
                w->checked = !w->checked;
            }
            sendMessage(w->parent, kWmCommand, static_cast<uintptr_t>(w->id), static_cast<intptr_t>(window));
        }
        return 0;
    case kWmKeyDown:
        // Other keys do nothing here; text arrives separately as kWmChar.
        if (wParam == kVkEscape || wParam == kVkReturn) dialogKey(window, static_cast<uint32_t>(wParam));
        return 0;
    case kWmChar: {
        // Read-only blocks typing but not setWindowText.
        if (w->type != ControlType::Edit || (w->style & kStyleReadOnly)) return 0;
        std::lock_guard<std::recursive_mutex> lock(state().mutex);
        int size = static_cast<int>(w->text.size());
        // The selection may run backwards and may lie beyond a text that has changed, so it is
        // sorted and clamped to a..b within the text. Start 5 and end 2 in a text of 4 bytes give
        // a = 2, b = 4.
        int a = std::clamp(std::min(w->selStart, w->selEnd), 0, size);
        int b = std::clamp(std::max(w->selStart, w->selEnd), 0, size);
        if (wParam == kVkBack) {
            // Without a selection, backspace takes the one byte before the caret: a caret at 3
            // gives a = 2, b = 3. At position 0 the range stays empty and nothing is erased.
            if (a == b && a > 0) --a;
            w->text.erase(static_cast<size_t>(a), static_cast<size_t>(b - a));
        } else if (wParam >= 0x20 && wParam < 0x100) {
            // Replaces the selection, or inserts when a equals b. The caret then moves past the
            // new byte.
            w->text.replace(static_cast<size_t>(a), static_cast<size_t>(b - a), 1, static_cast<char>(wParam));
            ++a;
        } else {
            return 0;
        }
        w->selStart = w->selEnd = a;
        return 0;
    }
    default:
        return 0;
    }
}

// Registers a window in both places that must know it: the handle table, which gives out the
// handle, and the map that find reads. destroyWindow undoes both. Returns kNoHandle, with nothing
// in the map, if no handle could be had.
Handle addWindow(std::shared_ptr<Window> w) {
    Handle h = platform::detail::insertHandle(w);
    if (h == kNoHandle) return kNoHandle;
    // Set before the window enters the map, so nobody can find it without its handle.
    w->self = h;
    State& s = state();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    s.windows[h] = std::move(w);
    return h;
}

// Creates a control from its template and appends it to the dialog's children. No message is sent
// to the dialog.
Handle makeControl(Handle dialog, const ControlTemplate& t) {
    auto w = std::make_shared<Window>();
    w->parent = dialog;
    w->type = t.type;
    w->id = t.id;
    w->text = t.text;
    w->style = t.style;
    w->proc = controlProc;
    // The single column that makes the list functions work on a list box. Its width is 0 until
    // listAutoSizeColumn is called.
    if (t.type == ControlType::ListBox) w->columns.push_back({"", 0});
    Handle h = addWindow(w);
    if (h == kNoHandle) return kNoHandle;
    auto d = find(dialog);
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    if (d) d->children.push_back(h);
    return h;
}

// Sends a notification with the control's handle, id and code. Must be called without the state
// lock, since it runs the parent's procedure.
void notifyParent(const std::shared_ptr<Window>& w, uint32_t code) {
    // Lives on this stack frame. sendMessage returns only after the parent has handled it, so the
    // pointer is good during the call and must not be kept.
    NotifyHeader header{w->self, w->id, code};
    sendMessage(w->parent, kWmNotify, static_cast<uintptr_t>(w->id), reinterpret_cast<intptr_t>(&header));
}

// The result points into the vector: inserting or deleting items invalidates it, so look it up
// again afterwards. Id 0 is never found, because ids start at 1.
TreeNode* node(Window& w, TreeItem item) {
    for (auto& n : w.nodes)
        if (n.id == item) return &n;
    return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------

namespace {

// Builds the dialog and its controls, gives the first control that takes
// input the focus and sends kWmInitDialog.
Handle buildDialog(const DialogTemplate& dialog, Handle owner, WindowProc dialogProc, intptr_t initParam,
                   bool modeless, std::shared_ptr<Window>* built) {
    auto d = std::make_shared<Window>();
    d->isDialog = true;
    d->modeless = modeless;
    d->parent = owner;
    d->text = dialog.caption;
    d->proc = dialogFrameProc;
    d->dialogProc = dialogProc;
    // Position 0,0 with the template's size. moveWindow later changes the position and keeps this
    // size.
    d->place = {0, 0, dialog.width, dialog.height};
    Handle h = addWindow(d);
    if (h == kNoHandle) return kNoHandle;
    // Stays kNoHandle if no control qualifies, and setFocus then clears the focus. Hidden or
    // disabled controls do not qualify, nor do check boxes.
    Handle first = kNoHandle;
    for (const auto& c : dialog.controls) {
        Handle control = makeControl(h, c);
        if (!first && control && !(c.style & (kStyleHidden | kStyleDisabled)) &&
            (c.type == ControlType::Edit || c.type == ControlType::TreeView || c.type == ControlType::ListView ||
             c.type == ControlType::ListBox || c.type == ControlType::Button || c.type == ControlType::DefaultButton))
            first = control;
    }
    // Focus is placed before kWmInitDialog so that the handler can move it. A nonzero answer asks
    // for the default and puts it back on the first control; zero leaves the handler's choice.
    setFocus(first);
    if (sendMessage(h, kWmInitDialog, static_cast<uintptr_t>(first), initParam)) setFocus(first);
    *built = d;
    return h;
}

// True when there was one.
bool runTasks() {
    bool ran = false;
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard<std::mutex> lock(pump().mutex);
            if (pump().tasks.empty()) return ran;
            // The task is taken out under the lock but run without it, so a task may itself call
            // postDialogTask. What it posts is run in this same call, as the loop goes on until
            // the queue is empty.
            task = std::move(pump().tasks.front());
            pump().tasks.pop_front();
        }
        task();
        ran = true;
    }
}

// Reads and clears the wake flag. Queued tasks also count as a wake but stay queued, so this goes
// on returning true until runTasks has emptied the queue.
bool takeWake() {
    std::lock_guard<std::mutex> lock(pump().mutex);
    const bool woken = pump().wake || !pump().tasks.empty();
    pump().wake = false;
    return woken;
}

}  // namespace

// Builds the dialog, lets the driver or the display work it until endDialog is called, then
// destroys it and returns the end code. Returns -1 if it cannot be built, cannot be shown, or is
// left open; an end code of -1 looks the same to the caller.
intptr_t runModalDialog(const DialogTemplate& dialog, Handle owner, WindowProc dialogProc, intptr_t initParam) {
    // Taken before buildDialog, which moves the focus into the new dialog.
    Handle previousFocus = focusedWindow();
    std::shared_ptr<Window> d;
    Handle h = buildDialog(dialog, owner, dialogProc, initParam, false, &d);
    if (h == kNoHandle) return -1;
    ModalDriver driver;
    {
        std::lock_guard<std::recursive_mutex> lock(state().mutex);
        // Copied so that it runs without the lock, and so that setModalDriver may be called while
        // it runs.
        driver = state().driver;
    }
    intptr_t result = -1;
    // An installed driver takes precedence over the display: with one, the dialog is not shown.
    const bool shown = !driver && detail::displayActive();
    if (!driver && !shown) {
        // This does not settle the result: if kWmInitDialog already ended the dialog, its code is
        // still returned below.
        platform::detail::logLine("platform::runModalDialog", "no display to show \"%s\"", dialog.name.c_str());
    } else if (!d->ended) {
        if (driver)
            driver(h, dialog.name);
        else
            detail::runOnDisplay(h, dialog.name);
    }
    // d keeps the object alive, so this holds even if a procedure destroyed the window during the
    // run.
    if (d->ended) {
        result = d->endCode;
    } else if (driver || shown) {
        platform::detail::logLine("platform::runModalDialog", "\"%s\" was left open", dialog.name.c_str());
    }
    destroyWindow(h);
    // After destruction, which clears the focus if it was on a destroyed window. The previous
    // window may itself have gone while the dialog ran.
    if (isWindow(previousFocus)) setFocus(previousFocus);
    return result;
}

// Returns as soon as the dialog is built and initialised. The caller keeps it going with
// pumpDialogMessages and must call destroyWindow, as endDialog only marks it.
Handle createModelessDialog(const DialogTemplate& dialog, Handle owner, WindowProc dialogProc, intptr_t initParam) {
    std::shared_ptr<Window> d;
    Handle h = buildDialog(dialog, owner, dialogProc, initParam, true, &d);
    if (h == kNoHandle) {
        platform::detail::logLine("platform::createModelessDialog", "cannot build \"%s\"", dialog.name.c_str());
        return kNoHandle;
    }
    if (detail::displayActive()) detail::showModeless(h, dialog.name);
    return h;
}

// Runs the posted tasks, then waits up to the timeout for a wake, a new task or display activity.
// Returns true if the caller has something to look at and false when the time ran out.
bool pumpDialogMessages(uint32_t timeoutMs) {
    // Tasks see the display as the dialogs' state stands; tasks run count as
    // a wake: the caller has new state to look at.
    if (detail::displayActive()) detail::displaySyncModeless();
    const bool ran = runTasks();
    bool result;
    if (detail::displayActive()) {
        // If tasks ran, the display is polled without waiting, so the caller soon sees what they
        // changed.
        result = detail::displayPump(ran ? 0 : timeoutMs, takeWake) || ran;
    } else if (ran) {
        // Drops a wake that came along with the tasks; otherwise the next pump would return at
        // once with nothing new.
        takeWake();
        result = true;
    } else {
        Pump& p = pump();
        std::unique_lock<std::mutex> lock(p.mutex);
        // Checked before sleeping and after each waking, so a wake set earlier is not lost and a
        // spurious wakeup does not end the wait.
        auto ready = [&] { return p.wake || !p.tasks.empty(); };
        if (timeoutMs == kInfinite)
            p.woken.wait(lock, ready);
        else
            p.woken.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
        // Evaluated again because the timed wait may have run out. The lock is still held, so the
        // flag read here is the one cleared below.
        result = ready();
        p.wake = false;
    }
    // Tasks posted meanwhile run at the start of the next pump, after the
    // caller has brought its dialogs up to date.
    return result;
}

// May be called from any thread. Several calls before the next pump merge into one wake, since
// there is just a flag.
void wakeDialogMessages() {
    {
        // The flag changes under the lock, so a pump that has just found nothing to do cannot fall
        // asleep between its check and this change.
        std::lock_guard<std::mutex> lock(pump().mutex);
        pump().wake = true;
    }
    pump().woken.notify_all();
    // The condition variable does not reach a pump that is waiting inside the display, so that one
    // is woken separately.
    detail::displayWake();
}

// Queues work for the thread that pumps. Tasks run in the order posted, at the start of a pump.
void postDialogTask(std::function<void()> work) {
    {
        std::lock_guard<std::mutex> lock(pump().mutex);
        pump().tasks.push_back(std::move(work));
    }
    pump().woken.notify_all();
    detail::displayWake();
}

// One filter per dialog: a new one replaces the old, and null removes it.
bool setDialogKeyFilter(Handle dialog, WindowProc filter) {
    auto d = find(dialog);
    if (!d || !d->isDialog) return false;
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    d->keyFilter = filter;
    return true;
}

// Moves a dialog and keeps its size: {0, 0, 200, 100} moved to 30, 40 becomes {30, 40, 230, 140}.
// Controls are refused.
bool moveWindow(Handle window, int x, int y) {
    auto w = find(window);
    if (!w || !w->isDialog) return false;
    {
        std::lock_guard<std::recursive_mutex> lock(state().mutex);
        w->place = {x, y, x + (w->place.right - w->place.left), y + (w->place.bottom - w->place.top)};
    }
    return true;
}

// Returns a dialog's rectangle, or all zeros for anything that is not a dialog.
Rect windowRect(Handle window) {
    Rect place{0, 0, 0, 0};
    if (!detail::modelPlace(window, &place)) return place;
    // Shown on the display: the place given, at the size drawn.
    Rect shown{0, 0, 0, 0};
    if (detail::displayedPlace(window, &shown)) {
        // Only the size comes from the display. A place starting at 30 and drawn 220 wide ends at
        // 250, wherever the display put it.
        place.right = place.left + (shown.right - shown.left);
        place.bottom = place.top + (shown.bottom - shown.top);
    }
    return place;
}

void setModalDriver(ModalDriver driver) {
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    state().driver = std::move(driver);
}

// Only records the end and its code. runModalDialog reads them once the driver or display returns,
// and the dialog's window is still usable until then. A second call overwrites the code.
bool endDialog(Handle dialog, intptr_t code) {
    auto d = find(dialog);
    if (!d || !d->isDialog) return false;
    d->ended = true;
    d->endCode = code;
    return true;
}

// Searches the direct children only; with duplicate ids, the first one created wins.
Handle dialogItem(Handle dialog, int id) {
    auto d = find(dialog);
    if (!d) return kNoHandle;
    for (Handle c : d->children) {
        auto w = find(c);
        if (w && w->id == id) return c;
    }
    return kNoHandle;
}

int controlId(Handle window) {
    auto w = find(window);
    return w ? w->id : 0;
}

Handle parentWindow(Handle window) {
    auto w = find(window);
    return w ? w->parent : kNoHandle;
}

std::string windowText(Handle window) {
    auto w = find(window);
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    return w ? w->text : std::string();
}

// Replaces the text of any window and puts the caret after it with nothing selected, so typing
// afterwards appends. Unlike typing, this ignores the read-only style.
bool setWindowText(Handle window, const std::string& text) {
    auto w = find(window);
    if (!w) return false;
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    w->text = text;
    w->selStart = w->selEnd = static_cast<int>(text.size());
    return true;
}

bool enableWindow(Handle window, bool enable) {
    auto w = find(window);
    if (!w) return false;
    setWindowStyle(window, kStyleDisabled, !enable);
    return true;
}

// Looks at the window's own style and not at its parents', and a handle that is no window counts
// as disabled. isWindowVisible follows the same rule.
bool isWindowEnabled(Handle window) { return isWindow(window) && !isWindowStyle(window, kStyleDisabled); }

bool showWindow(Handle window, bool show) {
    if (!isWindow(window)) return false;
    setWindowStyle(window, kStyleHidden, !show);
    return true;
}

bool isWindowVisible(Handle window) { return isWindow(window) && !isWindowStyle(window, kStyleHidden); }

// Records the focus and sends no message. kNoHandle clears it; hidden or disabled windows are
// accepted.
bool setFocus(Handle window) {
    if (window != kNoHandle && !isWindow(window)) return false;
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    state().focus = window;
    return true;
}

Handle focusedWindow() {
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    return state().focus;
}

bool isWindowStyle(Handle window, uint32_t style) {
    auto w = find(window);
    return w && (w->style & style) != 0;
}

// Sets or clears all bits given in style. isWindowStyle, in contrast, is true if at least one of
// the bits is set.
void setWindowStyle(Handle window, uint32_t style, bool on) {
    auto w = find(window);
    if (!w) return;
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    w->style = on ? (w->style | style) : (w->style & ~style);
}

intptr_t windowData(Handle window) {
    auto w = find(window);
    return w ? w->data : 0;
}

void setWindowData(Handle window, intptr_t data) {
    if (auto w = find(window)) w->data = data;
}

// Adds a control to a dialog that already exists. It joins the end of the children and does not
// take the focus.
Handle createControl(Handle dialog, const ControlTemplate& control) {
    auto d = find(dialog);
    if (!d || !d->isDialog) {
        platform::detail::logLine("platform::createControl", "not a dialog: 0x%08X", dialog);
        return kNoHandle;
    }
    return makeControl(dialog, control);
}

// Takes a window down with its children. The order matters: the procedure gets kWmDestroy while
// the window and its children can still be looked up, then the children go, then the window
// itself.
bool destroyWindow(Handle window) {
    auto w = find(window);
    if (!w) return false;
    if (w->modeless) detail::forgetModeless(window);
    sendMessage(window, kWmDestroy, 0, 0);
    std::vector<Handle> children;
    {
        std::lock_guard<std::recursive_mutex> lock(state().mutex);
        // A copy, because each child removes itself from this very list as it is destroyed.
        children = w->children;
    }
    for (Handle c : children) destroyWindow(c);
    State& s = state();
    {
        std::lock_guard<std::recursive_mutex> lock(s.mutex);
        s.windows.erase(window);
        // Only detaches the menu; the menu is a window of its own and stays.
        s.menus.erase(window);
        if (s.focus == window) s.focus = kNoHandle;
        // w still holds the object after its removal from the map, so its parent can be read here.
        // Without this step the parent would go on listing a dead handle.
        if (auto p = s.windows.find(w->parent); p != s.windows.end()) {
            auto& list = p->second->children;
            list.erase(std::remove(list.begin(), list.end(), window), list.end());
        }
    }
    closeHandle(window);
    return true;
}

bool isWindow(Handle window) { return find(window) != nullptr; }

// Records that a control covers a cell, for the display to ask through cellPlacement. Row and
// column are stored as given, without a range check.
bool placeOverListCell(Handle control, Handle list, int row, int column) {
    auto w = find(control);
    auto l = findKind(list, ControlType::ListView, "platform::placeOverListCell");
    if (!w || !l) return false;
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    w->overList = list;
    w->overRow = row;
    w->overColumn = column;
    return true;
}

bool buttonChecked(Handle button) {
    auto w = find(button);
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    return w && w->checked;
}

// Sets the state silently; a click, in contrast, also sends the parent a command.
bool setButtonChecked(Handle button, bool checked) {
    auto w = findKind(button, ControlType::CheckBox, "platform::setButtonChecked");
    if (!w) return false;
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    w->checked = checked;
    return true;
}

namespace detail {

std::vector<Handle> dialogControls(Handle dialog) {
    auto d = find(dialog);
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    return d ? d->children : std::vector<Handle>();
}

ControlType controlType(Handle window) {
    auto w = find(window);
    return w ? w->type : ControlType::Static;
}

uint32_t windowStyle(Handle window) {
    auto w = find(window);
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    return w ? w->style : 0;
}

// A dialog that no longer exists counts as ended, so a loop waiting for the end also stops when
// the window is destroyed.
bool dialogEnded(Handle dialog) {
    auto d = find(dialog);
    return !d || d->ended;
}

// True for a control whose procedure is no longer the default one, as after setWindowProc.
bool hasOwnProcedure(Handle window) {
    auto w = find(window);
    return w && !w->isDialog && w->proc != controlProc;
}

// Returns false and leaves the placement untouched if the control covers no cell.
bool cellPlacement(Handle control, CellPlacement* placement) {
    auto w = find(control);
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    if (!w || !w->overList) return false;
    *placement = {w->overList, w->overRow, w->overColumn};
    return true;
}

// Offers a key press to the filter of the dialog around the target. True means the filter took the
// key and the target must not get it.
bool filterKey(Handle target, uint32_t virtualKey, intptr_t lParam) {
    WindowProc filter = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(state().mutex);
        auto d = find(dialogOf(target));
        if (d) filter = d->keyFilter;
    }
    // Called after the lock is released, since the filter is a procedure and may do anything with
    // windows.
    return filter && filter(target, kWmKeyDown, virtualKey, lParam) != 0;
}

bool modelPlace(Handle dialog, Rect* place) {
    auto d = find(dialog);
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    if (!d || !d->isDialog) return false;
    *place = d->place;
    return true;
}

// Returns false, with both outputs untouched, for anything but an edit that has been given a
// gutter.
bool editGutter(Handle edit, std::vector<int>* marks, int* current) {
    auto w = find(edit);
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    if (!w || w->type != ControlType::Edit || !w->hasGutter) return false;
    *marks = w->gutterMarks;
    *current = w->gutterCurrent;
    return true;
}

bool modalDriverInstalled() {
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    return static_cast<bool>(state().driver);
}

}  // namespace detail

// Calls the window's procedure directly and returns its result, so the work is done when this
// returns. Unknown handles, and menus, which have no procedure, give 0. The local pointer keeps
// the window object alive even if the procedure destroys it.
intptr_t sendMessage(Handle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    auto w = find(window);
    if (!w || !w->proc) return 0;
    return w->proc(window, message, wParam, lParam);
}

// Returns the previous procedure, which the new one should call through callWindowProc for what it
// does not handle. A null procedure is refused and changes nothing, which also returns null.
WindowProc setWindowProc(Handle window, WindowProc procedure) {
    auto w = find(window);
    if (!w || !procedure) return nullptr;
    WindowProc previous = w->proc;
    w->proc = procedure;
    return previous;
}

intptr_t callWindowProc(WindowProc procedure, Handle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    return procedure ? procedure(window, message, wParam, lParam) : 0;
}

// Clicks a control as a user could: hidden or disabled ones are refused. True means the click was
// sent, not that the dialog acted on it.
bool pressButton(Handle dialog, int id) {
    Handle button = dialogItem(dialog, id);
    if (!button || !isWindowVisible(button) || !isWindowEnabled(button)) return false;
    sendMessage(button, kWmLButtonDown, 0, 0);
    return true;
}

// Plays one key press the way a keyboard would: filter, then key-down, then the character if the
// key has one. Without a window it goes to the focused one.
void sendKey(Handle window, uint32_t virtualKey, bool repeat) {
    Handle target = window ? window : focusedWindow();
    if (!target) return;
    intptr_t lParam = repeat ? kKeyRepeatBit : 0;
    if (detail::filterKey(target, virtualKey, lParam)) return;
    sendMessage(target, kWmKeyDown, virtualKey, lParam);
    // These key codes equal their character codes, so the code is sent on unchanged; letters
    // arrive as capitals. Other keys produce no character here.
    if (virtualKey == kVkSpace || (virtualKey >= '0' && virtualKey <= '9') || (virtualKey >= 'A' && virtualKey <= 'Z'))
        if (isWindow(target)) sendMessage(target, kWmChar, virtualKey, lParam);
}

// Sends characters only, with no key-down and no filter, so lower case and punctuation can be
// typed too.
void typeText(Handle window, const std::string& text) {
    Handle target = window ? window : focusedWindow();
    // Unsigned, so a byte such as 0xE9 arrives as 233. As a negative char it would turn into a
    // huge value and be dropped by the range check in controlProc.
    for (unsigned char c : text) sendMessage(target, kWmChar, c, 0);
}

void setKeyDown(uint32_t virtualKey, bool down) {
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    if (down)
        state().keysDown.insert(virtualKey);
    else
        state().keysDown.erase(virtualKey);
}

bool isKeyDown(uint32_t virtualKey) {
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    return state().keysDown.count(virtualKey) != 0;
}

// Positions are byte offsets. A negative end means the end of the text: 0, -1 on five bytes
// selects 0 to 5. Start may lie after end; controlProc sorts them when typing.
void setEditSelection(Handle edit, int start, int end) {
    auto w = find(edit);
    if (!w) return;
    int size = static_cast<int>(w->text.size());
    if (end < 0) end = size;
    w->selStart = std::clamp(start, 0, size);
    w->selEnd = std::clamp(end, 0, size);
}

std::pair<int, int> editSelection(Handle edit) {
    auto w = find(edit);
    return w ? std::make_pair(w->selStart, w->selEnd) : std::make_pair(0, 0);
}

void hideCaret(Handle edit) {
    if (auto w = find(edit)) w->caretHidden = true;
}

bool caretHidden(Handle edit) {
    auto w = find(edit);
    return w && w->caretHidden;
}

// --- multi-line edits ----------------------------------------------------------

namespace {

// Adds the multi-line style to the check of findKind; both failures are logged under the caller's
// name.
std::shared_ptr<Window> findMultiLine(Handle edit, const char* where) {
    auto w = findKind(edit, ControlType::Edit, where);
    if (w && !(w->style & kStyleMultiLine)) {
        platform::detail::logLine(where, "not a multi-line edit: 0x%08X", edit);
        return nullptr;
    }
    return w;
}

// Line breaks plus one: an empty text has 1 line and "a\nb\n" has 3. The result is at least 1,
// which keeps the clamps to count - 1 below valid.
int lineCountOf(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1; }

}  // namespace

int editLineCount(Handle edit) {
    auto w = find(edit);
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    return w ? lineCountOf(w->text) : 0;
}

int editFirstVisibleLine(Handle edit) {
    auto w = find(edit);
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    // Clamped again on reading, because the text may have become shorter since the line was set: a
    // stored 9 with 3 lines left reads as 2.
    return w ? std::clamp(w->firstLine, 0, lineCountOf(w->text) - 1) : 0;
}

// Lines count from 0 here, whereas the gutter click below counts from 1.
bool setEditFirstVisibleLine(Handle edit, int line) {
    auto w = findMultiLine(edit, "platform::setEditFirstVisibleLine");
    if (!w) return false;
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    w->firstLine = std::clamp(line, 0, lineCountOf(w->text) - 1);
    return true;
}

// Replaces the marks and the current line as a whole, and turns the gutter on.
bool setEditGutter(Handle edit, const std::vector<int>& markedLines, int currentLine) {
    auto w = findMultiLine(edit, "platform::setEditGutter");
    if (!w) return false;
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    w->hasGutter = true;
    w->gutterMarks = markedLines;
    w->gutterCurrent = currentLine;
    return true;
}

bool clickEditGutter(Handle edit, int line) {
    auto w = findMultiLine(edit, "platform::clickEditGutter");
    if (!w || !w->hasGutter || line < 1 || line > editLineCount(edit)) return false;
    // The common header comes first, so the parent can read the code through it before treating
    // lParam as a gutter click. Valid only during the call.
    GutterClick click{{edit, w->id, kNmGutterClick}, line};
    sendMessage(w->parent, kWmNotify, static_cast<uintptr_t>(w->id), reinterpret_cast<intptr_t>(&click));
    return true;
}

// --- trees ------------------------------------------------------------------

TreeItem treeInsert(Handle tree, TreeItem parent, const std::string& text, intptr_t data, bool hasChildren) {
    auto w = findKind(tree, ControlType::TreeView, "platform::treeInsert");
    if (!w) return 0;
    // Parent 0 puts the item at the root; an unknown parent is refused with 0, before an id is
    // used up.
    if (parent && !node(*w, parent)) return 0;
    TreeItem id = w->nextItem++;
    w->nodes.push_back({id, parent, text, data, hasChildren});
    return id;
}

// Deletes an item with all its descendants. If the selection was among them it is cleared and the
// parent is told.
bool treeDelete(Handle tree, TreeItem item) {
    auto w = findKind(tree, ControlType::TreeView, "platform::treeDelete");
    if (!w || !node(*w, item)) return false;
    std::vector<TreeItem> doomed{item};
    // The list grows while it is walked: with 2 under 1 and 3 under 2, deleting 1 gives 1, then 1
    // 2, then 1 2 3. Indexing is needed because push_back may move the elements.
    for (size_t i = 0; i < doomed.size(); ++i)
        for (const auto& n : w->nodes)
            if (n.parent == doomed[i]) doomed.push_back(n.id);
    bool selectionGone = std::find(doomed.begin(), doomed.end(), w->selected) != doomed.end();
    w->nodes.erase(std::remove_if(w->nodes.begin(), w->nodes.end(),
                                  [&](const TreeNode& n) {
                                      return std::find(doomed.begin(), doomed.end(), n.id) != doomed.end();
                                  }),
                   w->nodes.end());
    // Done after the erase, so the parent's handler sees the tree as it now stands.
    if (selectionGone) treeSelect(tree, 0);
    return true;
}

void treeDeleteAll(Handle tree) {
    auto w = findKind(tree, ControlType::TreeView, "platform::treeDeleteAll");
    if (!w) return;
    w->nodes.clear();
    // The items are gone already; with nothing selected before, the parent hears nothing.
    if (w->selected) treeSelect(tree, 0);
}

// Selects an item, or clears the selection with 0. The parent is notified on each success, even if
// the same item was selected before.
bool treeSelect(Handle tree, TreeItem item) {
    auto w = findKind(tree, ControlType::TreeView, "platform::treeSelect");
    if (!w || (item && !node(*w, item))) return false;
    w->selected = item;
    notifyParent(w, kTvnSelChanged);
    return true;
}

TreeItem treeSelection(Handle tree) {
    auto w = find(tree);
    return w ? w->selected : 0;
}

TreeItem treeParent(Handle tree, TreeItem item) {
    auto w = find(tree);
    TreeNode* n = w ? node(*w, item) : nullptr;
    return n ? n->parent : 0;
}

// The first child in insertion order. Item 0 gives the first item at the root, which is where a
// walk through the whole tree starts, going on with treeNext.
TreeItem treeChild(Handle tree, TreeItem item) {
    auto w = find(tree);
    if (!w) return 0;
    for (const auto& n : w->nodes)
        if (n.parent == item) return n.id;
    return 0;
}

// The next sibling: the first item stored after this one with the same parent. Returns 0 after the
// last.
TreeItem treeNext(Handle tree, TreeItem item) {
    auto w = find(tree);
    TreeNode* n = w ? node(*w, item) : nullptr;
    if (!n) return 0;
    bool seen = false;
    for (const auto& other : w->nodes) {
        if (other.id == item) {
            seen = true;
            continue;
        }
        if (seen && other.parent == n->parent) return other.id;
    }
    return 0;
}

std::string treeText(Handle tree, TreeItem item) {
    auto w = find(tree);
    TreeNode* n = w ? node(*w, item) : nullptr;
    return n ? n->text : std::string();
}

bool setTreeText(Handle tree, TreeItem item, const std::string& text) {
    auto w = find(tree);
    TreeNode* n = w ? node(*w, item) : nullptr;
    if (!n) return false;
    n->text = text;
    return true;
}

intptr_t treeData(Handle tree, TreeItem item) {
    auto w = find(tree);
    TreeNode* n = w ? node(*w, item) : nullptr;
    return n ? n->data : 0;
}

bool treeExpand(Handle tree, TreeItem item) {
    auto w = find(tree);
    TreeNode* n = w ? node(*w, item) : nullptr;
    if (!n) return false;
    n->expanded = true;
    return true;
}

bool treeExpanded(Handle tree, TreeItem item) {
    auto w = find(tree);
    TreeNode* n = w ? node(*w, item) : nullptr;
    return n && n->expanded;
}

// --- list views ---------------------------------------------------------------

int listInsertColumn(Handle list, int index, const std::string& title, int width) {
    auto w = findKind(list, ControlType::ListView, "platform::listInsertColumn");
    if (!w) return -1;
    // An index out of range is moved to the nearest end, so a large one appends; the index really
    // used is returned.
    index = std::clamp(index, 0, static_cast<int>(w->columns.size()));
    w->columns.insert(w->columns.begin() + index, {title, width});
    for (auto& r : w->rows)
        if (static_cast<int>(r.cells.size()) > index) r.cells.insert(r.cells.begin() + index, std::string());
    return index;
}

int listColumnCount(Handle list) {
    auto w = find(list);
    return w ? static_cast<int>(w->columns.size()) : 0;
}

int listColumnWidth(Handle list, int column) {
    auto w = find(list);
    if (!w || column < 0 || column >= static_cast<int>(w->columns.size())) return 0;
    return w->columns[static_cast<size_t>(column)].width;
}

std::string listColumnTitle(Handle list, int column) {
    auto w = find(list);
    if (!w || column < 0 || column >= static_cast<int>(w->columns.size())) return {};
    return w->columns[static_cast<size_t>(column)].title;
}

// Fits the width to the longest title or cell. Length is counted in bytes: a longest text of 5
// gives 5 * 7 + 12 = 47.
void listAutoSizeColumn(Handle list, int column) {
    auto w = find(list);
    if (!w || column < 0 || column >= static_cast<int>(w->columns.size())) return;
    size_t widest = w->columns[static_cast<size_t>(column)].title.size();
    for (const auto& r : w->rows)
        if (static_cast<size_t>(column) < r.cells.size()) widest = std::max(widest, r.cells[static_cast<size_t>(column)].size());
    w->columns[static_cast<size_t>(column)].width = static_cast<int>(widest) * kCharWidth + kCellPadding;
}

int listInsertRow(Handle list, int index, const std::string& text, intptr_t data) {
    auto w = findKind(list, ControlType::ListView, "platform::listInsertRow");
    if (!w) return -1;
    index = std::clamp(index, 0, static_cast<int>(w->rows.size()));
    w->rows.insert(w->rows.begin() + index, Row{{text}, data});
    // Keeps the selection on the same row as it moves down. With no selection (-1) this does not
    // apply, since index is at least 0.
    if (w->selectedRow >= index) ++w->selectedRow;
    return index;
}

bool listSetCell(Handle list, int row, int column, const std::string& text) {
    auto w = find(list);
    if (!w || row < 0 || row >= static_cast<int>(w->rows.size()) || column < 0) return false;
    auto& cells = w->rows[static_cast<size_t>(row)].cells;
    // Extends a short row up to the column, filling the gap with empty cells.
    if (cells.size() <= static_cast<size_t>(column)) cells.resize(static_cast<size_t>(column) + 1);
    cells[static_cast<size_t>(column)] = text;
    return true;
}

std::string listCell(Handle list, int row, int column) {
    auto w = find(list);
    if (!w || row < 0 || row >= static_cast<int>(w->rows.size()) || column < 0) return {};
    const auto& cells = w->rows[static_cast<size_t>(row)].cells;
    return static_cast<size_t>(column) < cells.size() ? cells[static_cast<size_t>(column)] : std::string();
}

intptr_t listRowData(Handle list, int row) {
    auto w = find(list);
    if (!w || row < 0 || row >= static_cast<int>(w->rows.size())) return 0;
    return w->rows[static_cast<size_t>(row)].data;
}

int listRowCount(Handle list) {
    auto w = find(list);
    return w ? static_cast<int>(w->rows.size()) : 0;
}

// Removes the rows and the selection but keeps the columns and the scroll position. The parent is
// not notified, unlike with listSelect.
void listDeleteAll(Handle list) {
    auto w = find(list);
    if (!w) return;
    w->rows.clear();
    w->selectedRow = -1;
}

// Row -1 clears the selection. The parent is notified on each success, even if the row stays the
// same.
bool listSelect(Handle list, int row) {
    auto w = findKind(list, ControlType::ListView, "platform::listSelect");
    if (!w || row < -1 || row >= static_cast<int>(w->rows.size())) return false;
    w->selectedRow = row;
    notifyParent(w, kLvnItemChanged);
    return true;
}

int listSelection(Handle list) {
    auto w = find(list);
    return w ? w->selectedRow : -1;
}

// A cell's rectangle in the list's own coordinates, after scrolling. With widths 100 and 50,
// scrollX 10 and scrollY 1, row 2 column 1 starts as left 100, top 48 and ends as {90, 32, 140,
// 48}. An unknown column gives zeros; the row is not checked, so a cell scrolled out of view can
// have a negative top.
Rect listCellRect(Handle list, int row, int column) {
    auto w = find(list);
    Rect r{0, 0, 0, 0};
    if (!w || column < 0 || column >= static_cast<int>(w->columns.size())) return r;
    for (int c = 0; c < column; ++c) r.left += w->columns[static_cast<size_t>(c)].width;
    r.right = r.left + w->columns[static_cast<size_t>(column)].width;
    r.top = (row + 1) * kRowHeight;  // below the header
    r.bottom = r.top + kRowHeight;
    r.left -= w->scrollX;
    r.right -= w->scrollX;
    r.top -= w->scrollY * kRowHeight;
    r.bottom -= w->scrollY * kRowHeight;
    return r;
}

// dx is in pixels and dy in rows. Scrolling stops at 0 but has no limit at the far end.
void listScroll(Handle list, int dx, int dy) {
    if (auto w = find(list)) {
        w->scrollX = std::max(0, w->scrollX + dx);
        w->scrollY = std::max(0, w->scrollY + dy);
    }
}

std::pair<int, int> listScrollPosition(Handle list) {
    auto w = find(list);
    return w ? std::make_pair(w->scrollX, w->scrollY) : std::make_pair(0, 0);
}

// --- menus ----------------------------------------------------------------------

Handle createMenu() {
    auto m = std::make_shared<Window>();
    m->isMenu = true;
    return addWindow(m);
}

bool appendMenuItem(Handle menu, int id, const std::string& text, bool checked, Handle subMenu) {
    auto m = find(menu);
    if (!m || !m->isMenu) return false;
    // An entry with a submenu loses its id, so menuItemId gives -1 for it, the same as for an
    // index out of range.
    m->entries.push_back({subMenu ? -1 : id, text, checked, subMenu});
    return true;
}

// Attaches a menu in place of an earlier one; kNoHandle detaches it. The pair is kept in State,
// and neither handle is checked.
bool setWindowMenu(Handle window, Handle menu) {
    State& s = state();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    if (menu)
        s.menus[window] = menu;
    else
        s.menus.erase(window);
    return true;
}

Handle windowMenu(Handle window) {
    State& s = state();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    auto it = s.menus.find(window);
    return it == s.menus.end() ? kNoHandle : it->second;
}

int menuItemCount(Handle menu) {
    auto m = find(menu);
    return m ? static_cast<int>(m->entries.size()) : 0;
}

int menuItemId(Handle menu, int index) {
    auto m = find(menu);
    if (!m || index < 0 || index >= static_cast<int>(m->entries.size())) return -1;
    return m->entries[static_cast<size_t>(index)].id;
}

Handle menuSubMenu(Handle menu, int index) {
    auto m = find(menu);
    if (!m || index < 0 || index >= static_cast<int>(m->entries.size())) return kNoHandle;
    return m->entries[static_cast<size_t>(index)].subMenu;
}

// Searches this menu by id without descending into submenus: 1 for checked, 0 for unchecked, -1 if
// there is no such entry.
int menuItemChecked(Handle menu, int id) {
    auto m = find(menu);
    if (!m) return -1;
    for (const auto& e : m->entries)
        if (!e.subMenu && e.id == id) return e.checked ? 1 : 0;
    return -1;
}

// --- records ---------------------------------------------------------------------

int messageBox(Handle owner, const std::string& text, const std::string& caption, uint32_t flags) {
    {
        std::lock_guard<std::recursive_mutex> lock(state().mutex);
        // Recorded whether or not the box is shown, so the records hold every call since the last
        // clear.
        state().boxes.push_back({owner, text, caption, flags});
        // With a driver installed or no display there is nobody to ask, so the preset answer is
        // returned at once.
        if (state().driver || !detail::displayActive()) return state().answer;
    }
    // Outside the lock, because the box stays open until the user answers.
    return detail::displayMessageBox(owner, text, caption, flags);
}

// Counts each beep, and sounds it only if the display is active and no driver is installed.
void messageBeep(uint32_t) {
    {
        std::lock_guard<std::recursive_mutex> lock(state().mutex);
        ++state().beeps;
        if (state().driver) return;
    }
    if (detail::displayActive()) detail::displayBeep();
}

std::vector<MessageBoxRecord> recordedMessageBoxes() {
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    return state().boxes;
}

int recordedBeeps() {
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    return state().beeps;
}

// Also resets the preset answer, so call setMessageBoxAnswer after this and not before. Driver,
// pressed keys and wait cursor count are left alone.
void clearDialogRecords() {
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    state().boxes.clear();
    state().beeps = 0;
    state().answer = kIdOk;
}

void setMessageBoxAnswer(int answer) {
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    state().answer = answer;
}

// Calls must come in pairs: the count returns to 0 only when each show has been matched by a hide.
void showWaitCursor(bool show) {
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    state().waitCursor += show ? 1 : -1;
}

int waitCursorCount() {
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    return state().waitCursor;
}

}  // namespace platform::dialog
