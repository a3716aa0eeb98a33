// The debugger's dialogs: one modeless dialog per window, built, fed and
// ended by the debugger thread. The models stay the truth; the dialogs show
// them (in memory, and on the display when there is one) and turn the user's
// clicks and keys into model calls.
#include <algorithm>
#include <string>
#include <vector>

#include "vfs/LuaDebugger.h"

namespace vexel::kernel {

namespace dlg = platform::dialog;
using dlg::ControlType;
using platform::Handle;
using platform::kNoHandle;

namespace {

constexpr uint32_t kReadOnlyText = dlg::kStyleMultiLine | dlg::kStyleReadOnly;

// Sized so that the placed windows fit a 1024 x 768 desktop.
dlg::DialogTemplate consoleTemplate() {
    // These ids are also the input values: debuggerDialogProc hands them to runInput as they are.
    // The letter after each "&" is the control's keyboard shortcut and is used once in this
    // dialog, so a new control needs a free one.
    return {"DEBUGGER_CONSOLE",
            "Lua Debugger",
            {{kCheckFileList, ControlType::CheckBox, "&File list"},
             {kCheckSource, ControlType::CheckBox, "&Source"},
             {kCheckBreakpoints, ControlType::CheckBox, "&Breakpoints"},
             {kCheckWatch, ControlType::CheckBox, "&Watch"},
             {kCheckCallStack, ControlType::CheckBox, "C&all stack"},
             {kCheckLog, ControlType::CheckBox, "&Log"},
             {kButtonBreak, ControlType::Button, "Brea&k"},
             {kButtonContinue, ControlType::Button, "&Continue"},
             {kButtonStepInto, ControlType::Button, "Step &into"},
             {kButtonStepOver, ControlType::Button, "Step &over"},
             {kButtonStepOut, ControlType::Button, "Step o&ut"},
             {kButtonTerminate, ControlType::Button, "&Terminate"}},
            560,
            200};
}

// An id without a case gives an empty template, so a new tool window needs an entry here, in
// toolOf and in the list createWindows goes through.
dlg::DialogTemplate toolTemplate(int id) {
    switch (id) {
        case kTemplateFileList:
            return {"DEBUGGER_FILES",
                    "Files",
                    {{kFileFilterEdit, ControlType::Edit, ""},
                     {kFileListBox, ControlType::ListBox, ""},
                     {kFileRefreshButton, ControlType::Button, "&Refresh"}},
                    300,
                    220};
        case kTemplateBreakpoints:
            // placeWindows repeats the height 187 to end this window level with the source
            // window's bottom; change both together.
            return {"DEBUGGER_BREAKPOINTS", "Breakpoints", {{kBreakpointList, ControlType::ListBox, ""}}, 320, 187};
        case kTemplateSource:
            return {"DEBUGGER_SOURCE", "Source", {{kSourceEdit, ControlType::Edit, "", kReadOnlyText}}, 640, 290};
        case kTemplateCallStack:
            return {"DEBUGGER_CALL_STACK", "Call stack", {{kCallStackList, ControlType::ListBox, ""}}, 420, 200};
        case kTemplateWatch:
            return {"DEBUGGER_WATCH",
                    "Watch",
                    {{kWatchList, ControlType::ListView, ""},
                     {kWatchGlobalEdit, ControlType::Edit, ""},
                     {kWatchUpvaluesButton, ControlType::Button, "&Upvalues"},
                     {kWatchLocalsButton, ControlType::Button, "&Locals"},
                     {kWatchGlobalButton, ControlType::Button, "&Global"}},
                    380,
                    230};
        case kTemplateLog:
            return {"DEBUGGER_LOG", "Log", {{kLogEdit, ControlType::Edit, "", kReadOnlyText}}, 340, 600};
        default:
            return {};
    }
}

// What the dialogs show, as last given (debugger thread only).
struct Shown {
    // syncWindows compares the models with these copies and rewrites a control only when they
    // differ, which leaves the user's selection and scroll position alone as long as nothing
    // changed.
    std::vector<std::string> breakpoints, callStack, files;
    std::vector<WatchRow> watches;
    std::string filter, sourceFile, log;
    // Not a valid line, so the first comparison differs and the position is set.
    int32_t sourceFirst = -1;
    std::vector<int32_t> marks;
    // The model uses 0 for no current line; -1 differs from that too, so the gutter is set on the
    // first pass.
    int32_t current = -1;
    uint32_t breaks = 0;
    // An empty watch list equals the empty copy above, yet its blank row must still be inserted.
    // This flag forces that first fill.
    bool watchRowsShown = false;
    // The watch cell editor.
    Handle editor = kNoHandle;
    // The cell under the editor, or row -1 while no edit is open.
    int32_t editRow = -1, editColumn = 0;
    // The procedures that were in place before ours; ours pass on to them every message they do
    // not handle.
    dlg::WindowProc listProc = nullptr;
    dlg::WindowProc editorProc = nullptr;
};
// Lives from createWindows to destroyWindows. The window procedures use it without a test, so no
// dialog may exist outside that span.
Shown* g_shown = nullptr;

DlgMain& debugger() { return luaDebugger(); }

Handle item(const DlgWnd& window, int id) { return dlg::dialogItem(window.window(), id); }

// Fills a list box when its lines changed; true when they did.
bool showLines(Handle list, const std::vector<std::string>& lines, std::vector<std::string>& shown) {
    // One changed line rebuilds the whole list, and its rows are then new; equal lines leave the
    // control untouched.
    if (lines == shown) return false;
    shown = lines;
    dlg::listDeleteAll(list);
    for (size_t i = 0; i < lines.size(); ++i) dlg::listInsertRow(list, static_cast<int>(i), lines[i]);
    return true;
}

// --- the watch window's cell editor --------------------------------------------

void endEdit(bool apply) {
    // Closes the cell editor, if one is open, and hands its text to the watch model only when
    // apply is true.
    Shown& s = *g_shown;
    if (s.editor == kNoHandle) return;
    const Handle editor = s.editor;
    // Text and cell are copied first, since the control and its record are gone by the time the
    // model is called.
    const std::string text = dlg::windowText(editor);
    const int32_t row = s.editRow, column = s.editColumn;
    // Cleared before the window is destroyed, so a call that comes back here during the
    // destruction returns at the test above and does not destroy it twice.
    s.editor = kNoHandle;
    s.editRow = -1;
    dlg::destroyWindow(editor);
    if (apply) debugger().watch.applyEdit(row, column, text);
}

// Enter applies the text and Escape drops it. Both return at once, because endEdit has destroyed
// the window and the old procedure must not get a message for it.
intptr_t editorProc(Handle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (message == dlg::kWmKeyDown && (wParam == dlg::kVkReturn || wParam == dlg::kVkEscape)) {
        endEdit(wParam == dlg::kVkReturn);
        return 0;
    }
    return dlg::callWindowProc(g_shown->editorProc, window, message, wParam, lParam);
}

// A click on a cell opens the editor over it; the blank row after the
// watches takes a new watch's name.
void beginEdit(Handle list, int32_t row, int x) {
    // A click on another cell drops an edit still open; only Enter keeps its text.
    endEdit(false);
    const auto count = static_cast<int32_t>(debugger().watch.watches().size());
    // With three watches, rows 0 to 2 edit a watch and row 3, the blank one, adds a new one; -1
    // and anything past 3 open no editor.
    if (row < 0 || row > count) return;
    int32_t column = 0;
    // Adds up column widths until the sum passes x. With the initial widths 50, 220, 40 and 40, x
    // = 100 is not below 50 but is below 270, so column 1 is chosen. A click to the right of all
    // columns counts as the last one.
    for (int c = 0, left = 0; c < dlg::listColumnCount(list); ++c) {
        left += dlg::listColumnWidth(list, c);
        column = c;
        if (x < left) break;
    }
    // applyEdit accepts a new watch in the name column only, so a click anywhere in the blank row
    // edits the name.
    if (row == count) column = 0;
    Shown& s = *g_shown;
    const Handle dialog = dlg::parentWindow(list);
    s.editor = dlg::createControl(dialog, {kWatchCellEditor, ControlType::Edit, dlg::listCell(list, row, column)});
    if (s.editor == kNoHandle) return;
    // Set only once the editor exists, so a failed creation leaves no edit recorded.
    s.editRow = row;
    s.editColumn = column;
    dlg::placeOverListCell(s.editor, list, row, column);
    // From here on editorProc sees the keys first; the procedure it replaced is kept so that
    // ordinary typing still works.
    s.editorProc = dlg::setWindowProc(s.editor, &editorProc);
    // The range 0 to -1 selects the whole text, so typing replaces the cell's content.
    dlg::setEditSelection(s.editor, 0, -1);
    dlg::setFocus(s.editor);
}

intptr_t watchListProc(Handle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    // The low 16 bits of lParam hold the click's x and the high bits its y: 0x00200064 is x = 100,
    // y = 32.
    if (message == dlg::kWmLButtonDown) beginEdit(window, dlg::listSelection(window), static_cast<int>(lParam & 0xFFFF));
    return dlg::callWindowProc(g_shown->listProc, window, message, wParam, lParam);
}

// --- input --------------------------------------------------------------------

// F5, F10, F11 and F12 run their commands in every debugger window.
intptr_t functionKeys(Handle, uint32_t message, uintptr_t wParam, intptr_t) {
    // Runs the command directly instead of posting it, since this is already the debugger thread.
    // The result is 1 for a key handled here and 0 for everything else.
    if (message != dlg::kWmKeyDown) return 0;
    if (wParam != kVkF5 && wParam != kVkF10 && wParam != kVkF11 && wParam != kVkF12) return 0;
    debugger().runInput(true, static_cast<uint32_t>(wParam));
    return 1;
}

// Null for the console's template, by which the close message tells the console from a tool
// window.
DlgWnd* toolOf(int templateId) {
    DlgMain& m = debugger();
    switch (templateId) {
        case kTemplateFileList: return &m.fileList;
        case kTemplateBreakpoints: return &m.breakpoints;
        case kTemplateSource: return &m.source;
        case kTemplateCallStack: return &m.callStack;
        case kTemplateWatch: return &m.watch;
        case kTemplateLog: return &m.log;
        default: return nullptr;
    }
}

intptr_t debuggerDialogProc(Handle dialog, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    DlgMain& m = debugger();
    if (message == dlg::kWmInitDialog) {
        // At this message lParam carries the value given to createModelessDialog, the template id.
        // Stored with the window, it lets one procedure serve all seven dialogs.
        dlg::setWindowData(dialog, lParam);
        return 0;
    }
    const auto templateId = static_cast<int>(dlg::windowData(dialog));
    if (message == dlg::kWmClose) {
        // A tool window hides; the console stays while the debugger is on.
        if (DlgWnd* tool = toolOf(templateId)) {
            tool->show(false);
            // Keeps the console's check box in step when a tool window is closed by its own
            // button.
            m.syncChecks();
        }
        return 1;
    }
    if (message == dlg::kWmNotify) {
        const auto* header = reinterpret_cast<const dlg::NotifyHeader*>(lParam);
        // The code in the header says what lParam points to, so it is tested before the pointer is
        // used as a GutterClick.
        if (header->code == dlg::kNmGutterClick && templateId == kTemplateSource)
            m.source.toggleLine(reinterpret_cast<const dlg::GutterClick*>(lParam)->line);
        return 1;
    }
    if (message != dlg::kWmCommand) return 0;
    // The low word is the control's id and the high word its notification code: 0x000203ED is code
    // 2 from control 1005, the file list box.
    const int id = static_cast<int>(wParam & 0xFFFF);
    const auto code = static_cast<uint32_t>(wParam >> 16);
    const Handle control = static_cast<Handle>(lParam);
    switch (templateId) {
        case kTemplateConsole:
            // Check boxes and buttons take the same way as posted input and go through handle(),
            // which sorts them by id.
            m.runInput(false, static_cast<uint32_t>(id));
            break;
        case kTemplateFileList:
            if (id == kFileRefreshButton) m.fileList.refresh();
            if (id == kFileListBox && code == dlg::kLbnDblClk) m.fileList.activate(dlg::listSelection(control));
            break;
        case kTemplateCallStack:
            if (id == kCallStackList && code == dlg::kLbnDblClk) m.callStack.activate(dlg::listSelection(control));
            break;
        case kTemplateSource:
            if (id == kSourceEdit && code == dlg::kEnVScroll) {
                // Here the edit has moved first and the model follows. The remembered line is
                // brought level as well, otherwise the next syncWindows would take the scroll for
                // a change of the model and set the position again.
                m.source.scrollTo(dlg::editFirstVisibleLine(control));
                g_shown->sourceFirst = m.source.firstVisible();
            }
            break;
        case kTemplateWatch:
            if (id == kWatchUpvaluesButton) m.watch.dumpUpvaluesButton();
            if (id == kWatchLocalsButton) m.watch.dumpLocalsButton();
            // The name is read when the button is pressed, so nothing has to follow the typing in
            // the edit.
            if (id == kWatchGlobalButton) m.watch.dumpGlobalButton(dlg::windowText(item(m.watch, kWatchGlobalEdit)));
            break;
        default:
            break;
    }
    return 1;
}

}  // namespace

void DlgMain::createWindows() {
    // Must exist before the first dialog, as the window procedures read it.
    g_shown = new Shown;
    // A window whose dialog cannot be built stays without one; the others and
    // the hook work on.
    setWindow(dlg::createModelessDialog(consoleTemplate(), kNoHandle, &debuggerDialogProc, kTemplateConsole));
    for (int id : {kTemplateFileList, kTemplateSource, kTemplateBreakpoints, kTemplateCallStack, kTemplateWatch,
                   kTemplateLog}) {
        DlgWnd* tool = toolOf(id);
        // The console is built first because its handle is passed here as the owner of each tool
        // window.
        tool->setWindow(dlg::createModelessDialog(toolTemplate(id), window(), &debuggerDialogProc, id));
    }
    for (DlgWnd* w : windows()) {
        if (w->window() != kNoHandle) dlg::setDialogKeyFilter(w->window(), &functionKeys);
    }
    if (const Handle list = item(watch, kWatchList)) {
        // The column numbers are those applyEdit receives: 0 is the name, the others the value,
        // type and scope. beginEdit reads the widths back, so they may be changed here alone.
        dlg::listInsertColumn(list, 0, "name", 50);
        dlg::listInsertColumn(list, 1, "value", 220);
        dlg::listInsertColumn(list, 2, "type", 40);
        dlg::listInsertColumn(list, 3, "scope", 40);
        g_shown->listProc = dlg::setWindowProc(list, &watchListProc);
    }
    if (const Handle edit = item(source, kSourceEdit)) dlg::setEditGutter(edit, {}, 0);
    fileList.refresh();
}

void DlgMain::destroyWindows() {
    // The editor belongs to the watch dialog and its record to g_shown, so it closes while both
    // still exist; unfinished text is dropped.
    endEdit(false);
    // The tool windows first: they are owned by the console.
    auto all = windows();
    // windows() lists the console first; rotating by one moves it to the end and keeps the order
    // of the tools.
    std::rotate(all.begin(), all.begin() + 1, all.end());
    for (DlgWnd* w : all) {
        dlg::destroyWindow(w->window());
        // From here on the models report no dialog, until the next createWindows.
        w->setWindow(kNoHandle);
    }
    // Freed only after the last window is gone, because destroying a window can still call the
    // procedures that read it.
    delete g_shown;
    g_shown = nullptr;
    // The filter lived in the edit just destroyed: the next session's window
    // starts empty, and its list must not stay narrowed by the old text.
    fileList.setFilter("");
}

void DlgMain::placeWindows() {
    const Handle console = window(), src = source.window(), files = fileList.window();
    // Every position is derived from the console's rectangle, so without it the windows stay where
    // they were created.
    if (console == kNoHandle) return;
    const dlg::Rect m = dlg::windowRect(console);
    dlg::moveWindow(src, m.left, m.bottom);
    // Read after the move, since the windows placed next line up with the new edges. With the
    // console at 0,0 and 560 by 200, the source window starts at 0,200; if it is 640 by 290, its
    // bottom is 490 and its right edge 640.
    const dlg::Rect s = dlg::windowRect(src);
    dlg::moveWindow(files, m.left, s.bottom);
    const dlg::Rect f = dlg::windowRect(files);
    dlg::moveWindow(watch.window(), f.right - 1, s.bottom);
    dlg::moveWindow(callStack.window(), s.right, s.bottom);
    // With the source window's bottom at 490 this starts at 303 and, being 187 high, ends at 490,
    // where the call stack begins.
    dlg::moveWindow(breakpoints.window(), s.right, s.bottom - 187);
    dlg::moveWindow(log.window(), m.right, 0);
}

void DlgMain::syncWindows() {
    // Runs on the debugger thread after each batch of input. Each part reads the control or the
    // remembered copy, compares it with the model and writes only a difference, so a pass with no
    // changes leaves the controls as they are.
    Shown& shown = *g_shown;
    for (DlgWnd* w : windows()) {
        const Handle h = w->window();
        if (h != kNoHandle && dlg::isWindowVisible(h) != w->visible()) dlg::showWindow(h, w->visible());
    }
    // Console: check boxes and buttons.
    for (int32_t id : {kCheckFileList, kCheckSource, kCheckBreakpoints, kCheckWatch, kCheckCallStack, kCheckLog}) {
        const Handle box = item(*this, id);
        // The model wins over a box the user has just clicked: the click toggled the window, and
        // the box is set to whatever came of that.
        if (box != kNoHandle && dlg::buttonChecked(box) != checked(id)) dlg::setButtonChecked(box, checked(id));
    }
    // The six button ids are consecutive, 1016 to 1021, so the loop meets them all.
    for (int32_t id = kButtonBreak; id <= kButtonStepOut; ++id) {
        const Handle button = item(*this, id);
        if (button != kNoHandle && dlg::isWindowEnabled(button) != buttonEnabled(id))
            dlg::enableWindow(button, buttonEnabled(id));
    }
    // A new break brings the focus to the console's step buttons.
    if (const uint32_t breaks = breakpoints.breakCount(); breaks != shown.breaks) {
        // The count shows a new break even when one pause ended and the next began between two
        // passes, where the paused flag would look unchanged. A break already over is counted too,
        // but takes no focus.
        shown.breaks = breaks;
        if (breakpoints.paused()) dlg::setFocus(item(*this, kButtonStepOver));
    }
    if (const Handle list = item(breakpoints, kBreakpointList)) showLines(list, breakpoints.listLines(), shown.breakpoints);
    if (const Handle list = item(callStack, kCallStackList)) {
        callStack.update();
        // The first line is selected only when the lines changed, so a frame the user picked stays
        // selected while the stack is the same.
        if (showLines(list, callStack.lines(), shown.callStack) && !shown.callStack.empty()) dlg::listSelect(list, 0);
    }
    // File list: the filter typed, then the names it lets through.
    if (const Handle filter = item(fileList, kFileFilterEdit)) {
        const std::string text = dlg::windowText(filter);
        if (text != shown.filter) {
            // Remembered as it is applied, so the filter is set once per change of the text. The
            // list below is read afterwards and shows the narrowed names in the same pass.
            shown.filter = text;
            fileList.setFilter(text);
        }
    }
    if (const Handle list = item(fileList, kFileListBox)) showLines(list, fileList.lines(), shown.files);
    // Watches, and a blank row that takes a new one.
    if (const Handle list = item(watch, kWatchList)) {
        const std::vector<WatchRow> rows = watch.rows();
        // The sizes are compared before std::equal, which reads as many elements from the second
        // range as the first one has.
        const bool same = shown.watchRowsShown && rows.size() == shown.watches.size() &&
                          std::equal(rows.begin(), rows.end(), shown.watches.begin(), [](const WatchRow& a, const WatchRow& b) {
                              return a.name == b.name && a.value == b.value && a.type == b.type && a.scope == b.scope;
                          });
        if (!same) {
            // With two rows left, an editor on row 0, 1 or the blank row 2 still has a cell under
            // it; one on row 3 has lost its place and closes without applying.
            if (shown.editRow > static_cast<int32_t>(rows.size())) endEdit(false);
            shown.watches = rows;
            shown.watchRowsShown = true;
            dlg::listDeleteAll(list);
            for (size_t i = 0; i < rows.size(); ++i) {
                const int row = dlg::listInsertRow(list, static_cast<int>(i), rows[i].name);
                dlg::listSetCell(list, row, 1, rows[i].value);
                dlg::listSetCell(list, row, 2, rows[i].type);
                dlg::listSetCell(list, row, 3, rows[i].scope);
            }
            // Its index equals the number of watches, the value by which beginEdit and applyEdit
            // know a new watch.
            dlg::listInsertRow(list, static_cast<int>(rows.size()), "");
        }
    }
    // Source: the file, the first line in view and the gutter's marks.
    if (const Handle edit = item(source, kSourceEdit)) {
        const std::string file = source.shownFile();
        if (file != shown.sourceFile) {
            shown.sourceFile = file;
            dlg::setWindowText(source.window(), file.empty() ? "Source" : file);
            dlg::setWindowText(edit, source.text());
            // The edit has new text, so its position must be set again even when both files have
            // the same first visible line, say 120.
            shown.sourceFirst = -1;
        }
        const int32_t first = source.firstVisible();
        if (first != shown.sourceFirst) {
            shown.sourceFirst = first;
            dlg::setEditFirstVisibleLine(edit, first);
        }
        const GutterModel marks = source.fileMarks();
        // One call sets both kinds of mark, so a change in either sends both.
        if (marks.breakpointLines != shown.marks || marks.currentLine != shown.current) {
            shown.marks = marks.breakpointLines;
            shown.current = marks.currentLine;
            dlg::setEditGutter(edit, std::vector<int>(marks.breakpointLines.begin(), marks.breakpointLines.end()),
                               marks.currentLine);
        }
    }
    // Log: all lines, scrolled to the last.
    if (const Handle edit = item(log, kLogEdit)) {
        std::string text = log.text();
        if (text != shown.log) {
            shown.log = std::move(text);
            dlg::setWindowText(edit, shown.log);
            // Lines count from 0 here, so the last of 256 is 255. The view jumps to the end only
            // when the text changed, which lets the user scroll back while the log is quiet.
            dlg::setEditFirstVisibleLine(edit, dlg::editLineCount(edit) - 1);
        }
    }
}

}  // namespace vexel::kernel
