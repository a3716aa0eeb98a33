#pragma once
// The in-process Lua debugger: a console (`DlgMain`) with run control and six
// tool windows (log, file list, source, breakpoints, watch, call stack), a
// line hook that stops the main thread at breakpoints and step targets, and
// the error reporter every protected Lua call reaches.
//
// Each window is a model: its lists and state are the truth, read and driven
// by tests. The debugger thread builds a modeless platform dialog per window
// (in memory, and on the display when there is one), shows the models in
// them after every change and turns the dialogs' input into model calls.
// The models live from start-up to process exit.
//
// Threads: the main thread runs Lua, the hook, the error reporter and the
// break wait; the debugger thread (started by the first enable) runs the
// console input. Lists both threads touch are guarded by their window's
// lock. The paused flag and the step mode are atomics; the main thread waits
// for the pause to end on a platform event, never in a spin.
//
// Files the source window opens are chunk names read through the file tree
// (absolute virtual paths without "." or ".." parts), so a name from a
// breakpoint list or the workspace file cannot reach outside the game's tree.
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "kernel/runtime/Lock.h"
#include "kernel/runtime/Logger.h"
#include "platform/Dialog.h"
#include "platform/Wait.h"

class TiXmlDocument;
class TiXmlElement;
struct lua_State;
struct lua_Debug;

namespace vexel::kernel {

class DlgMain;

// Base of every debugger window: the lock guards the window's lists against
// the two threads. A window is shown or hidden; its dialog (kNoHandle until
// the debugger thread built it) shows the model.
class DlgWnd : public LockCS {
public:
    explicit DlgWnd(DlgMain* owner) : owner_(owner) {}
    DlgMain* owner() const { return owner_; }
    bool visible() const { return visible_.load(); }
    void show(bool visible) {
        visible_.store(visible);
        changed();
    }
    platform::Handle window() const { return window_.load(); }
    void setWindow(platform::Handle window) { window_.store(window); }

protected:
    // A copy of one of the window's fields, taken under its lock.
    template <class T>
    T snapshot(const T& field) {
        LockGuard lock(*this);
        return field;
    }

    // The model changed: the debugger thread shows it.
    void changed();

private:
    DlgMain* owner_;
    std::atomic<bool> visible_{false};
    std::atomic<platform::Handle> window_{platform::kNoHandle};
};

// Console controls and keys.
enum DebuggerControl : int {
    kCheckFileList = 1013,
    kCheckSource = 1014,
    kCheckBreakpoints = 1015,
    kButtonBreak = 1016,
    kButtonContinue = 1017,
    kButtonTerminate = 1018,
    kButtonStepInto = 1019,
    kButtonStepOver = 1020,
    kButtonStepOut = 1021,
    kCheckWatch = 1022,
    kCheckCallStack = 1023,
    kCheckLog = 1024,
};
using platform::dialog::kVkF5;
using platform::dialog::kVkF10;
using platform::dialog::kVkF11;
using platform::dialog::kVkF12;

// Dialog templates and the controls of the tool windows.
enum DebuggerTemplate : int {
    kTemplateFileList = 102,
    kTemplateBreakpoints = 103,
    kTemplateSource = 104,
    kTemplateConsole = 105,
    kTemplateCallStack = 106,
    kTemplateWatch = 107,
    kTemplateLog = 109,
};
enum DebuggerToolControl : int {
    kFileFilterEdit = 1004,
    kFileListBox = 1005,
    kFileRefreshButton = 1006,
    kBreakpointList = 1007,
    kSourceEdit = 1011,
    kCallStackList = 1025,
    kWatchList = 1026,
    kLogEdit = 1028,
    kWatchUpvaluesButton = 1029,
    kWatchLocalsButton = 1030,
    kWatchGlobalEdit = 1031,
    kWatchGlobalButton = 1033,
    kWatchCellEditor = 1313,
};

// Run-control commands and step modes.
enum DebugCommand : int32_t {
    kStepRun = 0,
    kStepOver = 1,
    kStepInto = 2,
    kStepOut = 3,
    kStepBreakRequested = 4,
    kStepContinue = 5,
};

struct Breakpoint {
    bool enabled = true;
    std::string file;  // a chunk name, compared exactly
    int32_t line = 0;  // 1-based
    std::string condition;  // kept and persisted, never evaluated
};

// Breakpoints window; also keeps the break state and the step logic.
class DlgBP : public DlgWnd {
public:
    using DlgWnd::DlgWnd;

    void breakAt(lua_State* L, const std::string& file, int32_t line, int32_t level);
    void command(int32_t command);
    bool shouldStep(lua_State* L, const std::string& file, int32_t line, int32_t level);
    bool checkBreakpoints(lua_State* L, const std::string& file, int32_t line, int32_t level);
    void toggleBreakpoint(const std::string& file, int32_t line);
    void loadBreakpoints(TiXmlElement* container);
    void saveBreakpoints();
    // Rebuilds the list's lines: "O { file Line n }" (" " when disabled).
    void refreshList();

    std::vector<std::string> listLines();
    std::vector<Breakpoint> breakpoints();

    bool paused() const { return paused_.load(); }
    int32_t stepMode() const { return stepMode_.load(); }
    // How many breaks were entered; lets another thread wait for the next one.
    uint32_t breakCount() const { return breakCount_.load(); }
    std::string currentFile();
    int32_t currentLine();
    int32_t currentLevel();
    lua_State* state();

    // Closing the debugger: the pause ends whatever the user did.
    void releasePause();
    // The main thread's wait: returns once the pause has ended.
    void waitWhilePaused();

private:
    void endPause();

    std::vector<Breakpoint> breakpoints_;
    std::vector<std::string> lines_;
    std::atomic<bool> paused_{false};
    std::atomic<int32_t> stepMode_{kStepRun};
    std::atomic<uint32_t> breakCount_{0};
    std::string file_;
    int32_t line_ = -1;
    int32_t level_ = 0;
    lua_State* state_ = nullptr;
    platform::Handle resumed_ = platform::kNoHandle;  // manual reset: set while not paused
};

struct Watch {
    std::string name;
    std::string value;
    int32_t type = -1;     // Lua type code, -1 until evaluated
    char scope = 0;        // 'l', 'u', 'g' or 0
    int32_t savedScope = 0;
    bool skip = false;
};

// One row of the watch list: name, value, type name, scope word.
struct WatchRow {
    std::string name, value, type, scope;
};

class DlgWatch : public DlgWnd {
public:
    using DlgWnd::DlgWnd;

    // level >= 0 becomes the remembered level; every watch is evaluated
    // there (only while paused) and the rows rebuilt.
    void refresh(int32_t level);
    std::vector<WatchRow> rows();
    std::vector<Watch> watches();
    // The cell editor's result: row == number of watches adds a watch (name
    // column only). An empty text deletes the watch (name column) or clears
    // its value text (other columns). Saves the watches when they changed.
    void applyEdit(int32_t row, int32_t column, const std::string& text);
    void loadWatches(TiXmlElement* container);
    void saveWatches();
    // Buttons 1029, 1030 and 1033: upvalues, locals, the global named.
    void dumpUpvaluesButton();
    void dumpLocalsButton();
    void dumpGlobalButton(const std::string& name);

private:
    void evaluate(Watch& watch);
    void rebuildRows();

    std::vector<Watch> watches_;
    std::vector<WatchRow> rows_;
    int32_t level_ = 0;
};

struct CallFrame {
    std::string nameKind, what, name, source;
    int32_t line = 0;
    int32_t level = 0;
};

class DlgCS : public DlgWnd {
public:
    using DlgWnd::DlgWnd;

    void capture();
    void clear();
    // Redraws the lines when the frames changed since the last update.
    void update();
    std::vector<std::string> lines();
    std::vector<CallFrame> frames();
    // A double click: shows the frame's source and moves the current
    // position there.
    void activate(int32_t row);

private:
    std::vector<CallFrame> frames_;
    std::vector<std::string> lines_;
    uint32_t version_ = 0;
    uint32_t drawn_ = ~0u;
};

class DlgFileList : public DlgWnd {
public:
    using DlgWnd::DlgWnd;

    void addFile(const std::string& name);
    void setFilter(const std::string& filter);
    void refresh();
    std::vector<std::string> lines();
    // A double click: opens the name in the source window at line 0.
    void activate(int32_t row);

private:
    std::set<std::string> names_;
    std::vector<std::string> lines_;
    std::string filter_;
};

// What the gutter shows: line numbers of the visible lines, the lines among
// them with a breakpoint mark and the current-line mark (0 when none).
struct GutterModel {
    std::vector<int32_t> numbers;
    std::vector<int32_t> breakpointLines;
    int32_t currentLine = 0;
};

class DlgSrc : public DlgWnd {
public:
    using DlgWnd::DlgWnd;
    static constexpr int32_t kDefaultVisibleLines = 40;

    // False (logged) when the file does not open; the window stays as it was.
    // The file tree belongs to the thread that runs Lua: asked on another
    // thread while the game runs, the file is opened by the next line hook.
    bool open(const std::string& file, int32_t line);
    // Runs an open asked for on another thread (the Lua thread only).
    void openPending();
    GutterModel gutter();
    // The marks of the whole shown file (no line numbers).
    GutterModel fileMarks();
    // A click in the mark column of the gutter's row `row` (0 = top).
    void clickGutter(int32_t row);
    // Toggles a breakpoint on a line (1-based) of the shown file.
    void toggleLine(int32_t line);
    void scrollTo(int32_t firstVisible);
    void setVisibleLines(int32_t count);
    std::string shownFile();
    std::string text();
    int32_t firstVisible();

private:
    GutterModel marksBetween(int32_t first, int32_t last, bool numbers);

    std::string file_;
    std::string text_;
    std::string pendingFile_;
    int32_t pendingLine_ = 0;
    std::atomic<bool> pending_{false};
    int32_t firstVisible_ = 0;
    int32_t lineCount_ = 0;
    int32_t visibleLines_ = kDefaultVisibleLines;
};

class DlgLog : public DlgWnd {
public:
    using DlgWnd::DlgWnd;
    static constexpr size_t kMaxLines = 256;
    static constexpr size_t kDropLines = 64;

    void append(const std::string& line);
    std::vector<std::string> lines();
    std::string text();

private:
    std::deque<std::string> lines_;
};

// Feeds every log line to the log window.
class AppenderDlgLog : public AppenderBase {
public:
    bool open(const char*) override { return true; }
    bool close() override { return false; }
    void write(const char* line) override;
};

// The console: run control, window check boxes, the debugger thread and the
// workspace file.
class DlgMain : public DlgWnd {
public:
    DlgMain();
    ~DlgMain();

    DlgLog log{this};
    DlgFileList fileList{this};
    DlgSrc source{this};
    DlgBP breakpoints{this};
    DlgWatch watch{this};
    DlgCS callStack{this};

    // The console and the six tool windows, the console first.
    std::array<DlgWnd*, 7> windows() {
        return {this, &fileList, &source, &breakpoints, &callStack, &watch, &log};
    }

    // "EnableDebug".
    void enable(bool on);
    bool enabled() const { return enabled_.load(); }
    // Console input as the user gives it, handled on the debugger thread:
    // a key (F5, F10, F11, F12) or a control id (button or check box).
    void postKey(uint32_t virtualKey);
    void postControl(int32_t id);
    // Ends the debugger thread: a pause in progress ends, the hook goes and
    // the windows hide. A later enable starts the thread again.
    void close();
    // Runs a key or a control's command (debugger thread).
    void runInput(bool key, uint32_t value) { handle(Input{key, value}); }
    // Wakes the debugger thread to show what changed.
    void wake();

    void waitWhilePaused();
    // True on the thread that runs Lua (the one that enabled the debugger).
    bool onLuaThread() const;
    bool saveWorkspace();
    void loadWorkspace();
    void updateButtons();
    void syncChecks();
    // Button enabled states and check box states, as updateButtons and
    // syncChecks left them.
    bool buttonEnabled(int32_t id);
    bool checked(int32_t id);

    // The workspace file: "<work dir>/<executable name>.workspace" unless set.
    void setWorkspacePath(const std::string& path);
    std::string workspacePath();

    TiXmlElement* watchElement() const { return watchElement_; }
    TiXmlElement* bpElement() const { return bpElement_; }

    // The line hook and the error reporter.
    static void luaDebugHook(lua_State* L, lua_Debug* record);
    static bool luaErrorReporter(lua_State* L, int code);

private:
    struct Input {
        bool key;
        uint32_t value;
    };
    void post(Input input);
    void threadMain();
    void handle(const Input& input);
    DlgWnd* windowOf(int32_t checkId);
    // The dialogs (debugger thread): built at its start, shown the models
    // after each change, ended at its end.
    void createWindows();
    void syncWindows();
    void placeWindows();
    void destroyWindows();

    std::atomic<bool> enabled_{false};
    std::atomic<uint32_t> luaThread_{0};
    platform::Handle thread_ = platform::kNoHandle;
    std::atomic<bool> running_{false};
    std::atomic<bool> stop_{false};
    LockCS inputLock_;
    std::deque<Input> inputs_;
    AppenderDlgLog appender_;
    bool appenderAdded_ = false;

    std::string workspacePath_;
    TiXmlDocument* document_ = nullptr;
    TiXmlElement* watchElement_ = nullptr;
    TiXmlElement* bpElement_ = nullptr;
    std::atomic<bool> buttons_[6] = {};  // 1016 .. 1021
    std::atomic<bool> checks_[6] = {};   // file list, source, bp, watch, call stack, log
};

// The debugger, built on first use.
DlgMain& luaDebugger();

// "EnableDebug".
void luaEnableDebug(bool enable);

// Installs the debugger: the "EnableDebug" switch, the error reporter and the
// chunk-name notification that fills the file list.
void installLuaDebugger();

// The workspace as read from its text: watch names and breakpoints in file
// order. False when the text does not parse (the lists stay empty).
struct WorkspaceContents {
    std::vector<std::string> watches;
    std::vector<Breakpoint> breakpoints;
};
bool readWorkspace(const std::string& text, WorkspaceContents* contents);

// True for a chunk name the source window may open: an absolute virtual path
// with no "." or ".." part.
bool isDebuggerSourcePath(const std::string& name);

// The log dumps used by the error reporter and the watch buttons.
void dumpCallStack(lua_State* L);
void dumpLocals(lua_State* L, int32_t level);
void dumpUpvalues(lua_State* L, int32_t level);
void dumpGlobal(lua_State* L, const std::string& name);
// The watch look-up: the value is pushed and true returned when found.
bool findWatchedVariable(lua_State* L, int32_t level, const std::string& name, char* scope);
// The value's text; returns its Lua type code.
int32_t formatLuaValue(lua_State* L, int index, std::string* text);

}  // namespace vexel::kernel
