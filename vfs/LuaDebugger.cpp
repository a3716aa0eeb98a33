// The debugger console: "EnableDebug", the debugger thread and its input,
// the line hook, the error reporter, the break wait and the workspace file.
#include "vfs/LuaDebugger.h"

#include <tinyxml.h>

#include <cstdlib>

#include "kernel/bindings/KernelLua.h"
#include "kernel/luahost/LuaErrors.h"
#include "kernel/luahost/LuaManager.h"
#include "kernel/runtime/Log.h"
#include "kernel/runtime/WorkDir.h"
#include "kernel/runtime/XmlText.h"
#include "library/luabind/luabind.h"
#include "platform/HostFiles.h"
#include "platform/Sync.h"
#include "platform/Thread.h"

namespace vexel::kernel {

namespace {

// The position in this table is also the index into checks_, so syncChecks and checked must both
// go by it. The ids run 1013 to 1015 and then 1022 to 1024, so unlike the buttons they cannot be
// turned into an index by subtraction: kCheckWatch (1022) has index 3.
constexpr int32_t kCheckIds[6] = {kCheckFileList, kCheckSource, kCheckBreakpoints,
                                  kCheckWatch,    kCheckCallStack, kCheckLog};

// Gives -1 for an id that is no check box, which checked() answers with false.
int checkIndex(int32_t id) {
    for (int i = 0; i < 6; ++i) {
        if (kCheckIds[i] == id) return i;
    }
    return -1;
}

// The line mask makes Lua call the hook whenever it comes to a new source line. A null state is
// ignored, so callers need not test for one.
void setHook(lua_State* L, bool on) {
    if (L == nullptr) return;
    if (on) {
        lua_sethook(L, &DlgMain::luaDebugHook, LUA_MASKLINE, 0);
    } else {
        lua_sethook(L, nullptr, 0, 0);
    }
}

void chunkLoaded(const char* name) {
    if (name != nullptr) luaDebugger().fileList.addFile(name);
}

}  // namespace

DlgMain& luaDebugger() {
    // Never destroyed: the log appender and the error reporter may still be
    // reached while other statics are torn down at exit.
    static DlgMain* debugger = new DlgMain;
    return *debugger;
}

void luaEnableDebug(bool enable) { luaDebugger().enable(enable); }

// The reporter and the chunk listener work from here on, even while the debugger is off: errors
// then go to the log as dumps, and chunk names already reach the file list before the first
// enable.
void installLuaDebugger() {
    setLuaDebuggerSwitch(&luaEnableDebug);
    setLuaErrorReporter(&DlgMain::luaErrorReporter);
    setLuaChunkListener(&chunkLoaded);
}

// The console has no owner, so changed() wakes nobody for it; enable and close call syncChecks
// after showing or hiding it, and that does the waking.
DlgMain::DlgMain() : DlgWnd(nullptr) { document_ = new TiXmlDocument; }

// The thread uses the members and the document, so it is joined before either goes.
DlgMain::~DlgMain() {
    close();
    delete document_;
}

void DlgWnd::changed() {
    // The console's own changes wake the thread themselves.
    if (owner_ != nullptr) owner_->wake();
}

// Does nothing while no debugger thread runs; the models keep the change, and the next thread
// shows it when it starts.
void DlgMain::wake() {
    if (running_.load()) platform::dialog::wakeDialogMessages();
}

// The caller becomes the Lua thread, so this belongs on the thread that runs the scripts.
// Switching off only removes the hook and hides windows: the thread stays for the next enable, and
// close() is what ends it. A repeated call with the same value changes nothing.
void DlgMain::enable(bool on) {
    if (enabled_.load() == on) return;
    enabled_.store(on);
    luaThread_.store(platform::currentThreadId());
    lua_State* L = l3Kernel_GetLuaManager()->state();
    if (on) {
        if (thread_ == platform::kNoHandle) {
            // The workspace is read before the thread runs, so breakpoints
            // toggled right after enabling are not replaced by the file's.
            loadWorkspace();
            // An earlier close() left this true, and the new thread's loop would end at its first
            // test.
            stop_.store(false);
            // Set before the thread starts, so that no wake() is swallowed once it is running.
            running_.store(true);
            thread_ = platform::startThread([this] {
                threadMain();
                return 0u;
            });
        }
        setHook(L, true);
    } else {
        setHook(L, false);
    }
    // The log window is not switched here; threadMain shows it when the thread starts.
    show(on);
    fileList.show(on);
    source.show(on);
    breakpoints.show(on);
    callStack.show(on);
    watch.show(on);
    syncChecks();
}

// Must be called from another thread than the debugger's, since it joins that one.
void DlgMain::close() {
    if (thread_ != platform::kNoHandle) {
        // The flag goes first: the loop may be in an unlimited wait, and when woken it must find
        // the stop already set.
        stop_.store(true);
        platform::dialog::wakeDialogMessages();
        platform::joinThread(thread_);
        running_.store(false);
        platform::closeHandle(thread_);
        thread_ = platform::kNoHandle;
    }
    // Comes after the join because threadMain writes appenderAdded_, a plain bool, without a lock.
    if (appenderAdded_) {
        l3Kernel_GetLogger().removeAppender(&appender_);
        appenderAdded_ = false;
    }
    // The hook sees the flag and takes itself off on the main thread; a pause
    // in progress ends here.
    enabled_.store(false);
    breakpoints.releasePause();
    for (DlgWnd* w : windows()) {
        w->show(false);
    }
    syncChecks();
}

// The dialogs are built, pumped and destroyed on this one thread, because window messages go to
// the thread that created the window.
void DlgMain::threadMain() {
    createWindows();
    if (!appenderAdded_) appenderAdded_ = l3Kernel_GetLogger().addAppender(&appender_, 31, nullptr);
    log.show(true);
    syncChecks();
    updateButtons();
    placeWindows();
    // The message loop: input the dialogs or other threads gave, then the
    // models shown in the dialogs, then a wait for the next event or wake.
    while (!stop_.load()) {
        for (;;) {
            Input input;
            {
                // The lock covers only the removal of one entry, so other threads can post while
                // handle() runs.
                LockGuard lock(inputLock_);
                if (inputs_.empty()) break;
                input = inputs_.front();
                inputs_.pop_front();
            }
            handle(input);
        }
        // syncWindows does this too, but only when the call stack's list exists; here the lines
        // stay current without a dialog.
        callStack.update();
        syncWindows();
        // A stop set during this pass ends the loop here instead of after another unlimited wait.
        if (stop_.load()) break;
        platform::dialog::pumpDialogMessages(platform::kInfinite);
    }
    destroyWindows();
}

// The entry is queued before the wake, so the woken thread finds it. Input posted while no thread
// runs stays queued until one starts.
void DlgMain::post(Input input) {
    {
        LockGuard lock(inputLock_);
        inputs_.push_back(input);
    }
    wake();
}

void DlgMain::postKey(uint32_t virtualKey) { post(Input{true, virtualKey}); }
void DlgMain::postControl(int32_t id) { post(Input{false, static_cast<uint32_t>(id)}); }

// Null tells handle() that the id is not a check box. syncChecks uses the result untested, so
// every id in kCheckIds needs a case here.
DlgWnd* DlgMain::windowOf(int32_t checkId) {
    switch (checkId) {
        case kCheckFileList: return &fileList;
        case kCheckSource: return &source;
        case kCheckBreakpoints: return &breakpoints;
        case kCheckWatch: return &watch;
        case kCheckCallStack: return &callStack;
        case kCheckLog: return &log;
        default: return nullptr;
    }
}

void DlgMain::handle(const Input& input) {
    if (input.key) {
        switch (input.value) {
            case kVkF5: breakpoints.command(kStepContinue); break;
            case kVkF10: breakpoints.command(kStepOver); break;
            case kVkF11: breakpoints.command(kStepInto); break;
            case kVkF12: breakpoints.command(kStepOut); break;
            default: break;
        }
        return;
    }
    const auto id = static_cast<int32_t>(input.value);
    // A check box toggles the model's own visibility, whatever state the box shows; syncChecks
    // then records the result for the dialog.
    if (DlgWnd* window = windowOf(id)) {
        window->show(!window->visible());
        syncChecks();
        return;
    }
    // A button acts only while it is enabled, as on the screen.
    if (id < kButtonBreak || id > kButtonStepOut || !buttonEnabled(id)) return;
    switch (id) {
        case kButtonBreak: breakpoints.command(kStepBreakRequested); break;
        case kButtonContinue: breakpoints.command(kStepContinue); break;
        case kButtonStepInto: breakpoints.command(kStepInto); break;
        case kButtonStepOver: breakpoints.command(kStepOver); break;
        case kButtonStepOut: breakpoints.command(kStepOut); break;
        // Ends the process at once, without destructors or exit handlers, so even a main thread
        // held in a pause cannot delay it.
        case kButtonTerminate: std::_Exit(-1); break;
        default: break;
    }
}

// While Lua runs freely, only Break and Terminate are enabled. A requested break swaps Break for
// Continue, and a pause enables Continue and the three steps. The index is the id less 1016, so
// kButtonStepInto (1019) is slot 3.
void DlgMain::updateButtons() {
    const bool paused = breakpoints.paused();
    const bool requested = breakpoints.stepMode() == kStepBreakRequested;
    buttons_[kButtonBreak - kButtonBreak].store(!paused && !requested);
    buttons_[kButtonContinue - kButtonBreak].store(paused || requested);
    buttons_[kButtonTerminate - kButtonBreak].store(true);
    buttons_[kButtonStepInto - kButtonBreak].store(paused);
    buttons_[kButtonStepOver - kButtonBreak].store(paused);
    buttons_[kButtonStepOut - kButtonBreak].store(paused);
    wake();
}

void DlgMain::syncChecks() {
    for (int i = 0; i < 6; ++i) checks_[i].store(windowOf(kCheckIds[i])->visible());
    wake();
}

bool DlgMain::buttonEnabled(int32_t id) {
    if (id < kButtonBreak || id > kButtonStepOut) return false;
    return buttons_[id - kButtonBreak].load();
}

bool DlgMain::checked(int32_t id) {
    const int index = checkIndex(id);
    return index >= 0 && checks_[index].load();
}

// Zero means that nobody has enabled the debugger yet; any thread then counts as the Lua thread.
bool DlgMain::onLuaThread() const {
    const uint32_t lua = luaThread_.load();
    return lua == 0 || lua == platform::currentThreadId();
}

// The watches are refreshed before the wait because their values come from the Lua state, which
// belongs to this thread, and it is about to block.
void DlgMain::waitWhilePaused() {
    show(true);
    watch.refresh(0);
    breakpoints.waitWhilePaused();
}

// --- the hook and the reporter ---------------------------------------------

void DlgMain::luaDebugHook(lua_State* L, lua_Debug* record) {
    DlgMain& main = luaDebugger();
    if (!main.enabled()) {
        // Closed from another thread: the hook goes on the thread that owns
        // the state.
        setHook(L, false);
        return;
    }
    // Done ahead of every test below, so a file asked for by the debugger thread opens at the next
    // line even when nothing breaks there.
    main.source.openPending();
    lua_getinfo(L, "nSlu", record);
    // Breaks act only inside Lua functions, never in a chunk's top level.
    if (record->what == nullptr || std::string(record->what) != "Lua") return;
    const std::string source = record->source != nullptr ? record->source : "";
    // A step that ends on a line with a breakpoint stops once: the breakpoints are asked only when
    // the step logic did not stop.
    if (!main.breakpoints.shouldStep(L, source, record->currentline, record->i_ci) &&
        !main.breakpoints.checkBreakpoints(L, source, record->currentline, record->i_ci)) {
        return;
    }
    main.waitWhilePaused();
}

bool DlgMain::luaErrorReporter(lua_State* L, int code) {
    // The message is read in place and stays on the stack. An error value that is neither string
    // nor number gives null, and its type name is logged instead.
    const char* message = lua_tostring(L, -1);
    logError("LUA errcode = %d, errormsg = %s.\r\n", code, message != nullptr ? message : luaL_typename(L, -1));
    lua_Debug record;
    int level = 0;
    // Looks for the innermost Lua function. If level 0 is a C function called by a Lua function,
    // the search ends with level 1. A chunk's top level does not count, so when no function is
    // found only the message is logged and false returned.
    for (;; ++level) {
        if (lua_getstack(L, level, &record) == 0) return false;
        lua_getinfo(L, "nSlu", &record);
        if (record.what != nullptr && std::string(record.what) == "Lua") break;
    }
    DlgMain& main = luaDebugger();
    if (main.enabled()) {
        // The break takes Lua's own call index i_ci, as the hook does, whereas the dumps below
        // take the lua_getstack level, which counts outwards from 0.
        main.breakpoints.breakAt(L, record.source != nullptr ? record.source : "", record.currentline, record.i_ci);
        main.waitWhilePaused();
    } else {
        dumpCallStack(L);
        dumpLocals(L, level);
        dumpUpvalues(L, level);
    }
    return true;
}

// --- the workspace ------------------------------------------------------------

void DlgMain::setWorkspacePath(const std::string& path) {
    LockGuard lock(*this);
    workspacePath_ = path;
}

// With the executable "C:\game\app.exe" and no path set, the file is "app.exe.workspace" in the
// work directory.
std::string DlgMain::workspacePath() {
    LockGuard lock(*this);
    if (!workspacePath_.empty()) return workspacePath_;
    std::string exe = platform::executablePath();
    const size_t slash = exe.find_last_of("/\\");
    if (slash != std::string::npos) exe = exe.substr(slash + 1);
    return workDir() + "/" + exe + ".workspace";
}

void DlgMain::loadWorkspace() {
    const std::string path = workspacePath();
    {
        LockGuard lock(*this);
        // Clearing frees every node, so the old watchElement_ and bpElement_ are invalid until
        // they are set again below.
        document_->Clear();
        std::string text;
        if (platform::readWholeFile(path, &text)) {
            parseXmlText(*document_, text.data(), text.size());
            if (document_->Error()) {
                logWarning("[DlgMain::loadWorkspace] %s does not parse: %s\r\n", path.c_str(), document_->ErrorDesc());
                document_->Clear();
                document_->ClearError();
            }
        }
        // A missing, empty or broken file arrives here as an empty document and gets its root,
        // "watch" and "bp" elements, so neither pointer is null afterwards. InsertEndChild stores
        // a copy, which is why its result is kept and not the temporary.
        TiXmlElement* root = document_->RootElement();
        if (root == nullptr) root = document_->InsertEndChild(TiXmlElement("root"))->ToElement();
        watchElement_ = root->FirstChildElement("watch");
        if (watchElement_ == nullptr) watchElement_ = root->InsertEndChild(TiXmlElement("watch"))->ToElement();
        bpElement_ = root->FirstChildElement("bp");
        if (bpElement_ == nullptr) bpElement_ = root->InsertEndChild(TiXmlElement("bp"))->ToElement();
    }
    // Called after the console's lock is released, so it is not held while the other windows load.
    watch.loadWatches(watchElement_);
    breakpoints.loadBreakpoints(bpElement_);
}

// The document is printed to a string under the lock and written after it is released, so a slow
// disk holds up nobody who needs the lock.
bool DlgMain::saveWorkspace() {
    std::string text;
    const std::string path = workspacePath();
    {
        LockGuard lock(*this);
        TiXmlPrinter printer;
        document_->Accept(&printer);
        text = printer.CStr();
    }
    // Written whole to a temporary file and renamed over the old one, so a
    // crash while saving never leaves half a workspace.
    if (!platform::replaceFileContents(path, text)) {
        logError("[DlgMain::saveWorkspace] cannot write %s\r\n", path.c_str());
        return false;
    }
    return true;
}

}  // namespace vexel::kernel
