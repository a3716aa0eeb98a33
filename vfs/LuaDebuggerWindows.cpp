// The debugger's tool windows: break state and breakpoints, watches, call
// stack, file list, source view with its gutter, log; and the variable dumps.
#include <tinyxml.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <unordered_set>

#include "kernel/runtime/Log.h"
#include "kernel/runtime/XmlText.h"
#include "library/luabind/luabind.h"
#include "platform/Sync.h"
#include "vfs/File.h"
#include "vfs/KernelFiles.h"
#include "vfs/LuaDebugger.h"

namespace vexel::kernel {

namespace {

// Indexed by Lua's own type tags, nil at 0 up to thread at 8, so the order of the table matters. A
// tag outside that range, such as LUA_TNONE (-1), reads "unknown".
const char* typeName(int32_t type) {
    static const char* const names[] = {"nil",   "bool",     "light_userdata", "number", "string",
                                        "table", "function", "userdata",       "thread"};
    return type >= 0 && type <= 8 ? names[type] : "unknown";
}

// The letters are those findWatchedVariable reports. The 0 that a watch holds when its name was
// not found falls to the default.
const char* scopeWord(char scope) {
    switch (scope) {
        case 'l': return "local";
        case 'u': return "upvalue";
        case 'g': return "global";
        default: return "unknown";
    }
}

std::string lowered(std::string text, size_t limit) {
    if (text.size() > limit) text.resize(limit);
    // tolower is undefined for negative values, so bytes above 127 pass through unsigned char
    // first.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string cut(std::string text, size_t limit) {
    if (text.size() > limit) text.resize(limit);
    return text;
}

// Replaces a workspace container's children with what `fill` adds from the
// window's list, then saves the workspace. The document is the console's:
// its lock is taken before the window's.
template <class Fill>
void rewriteContainer(DlgWnd& window, TiXmlElement* container, Fill fill) {
    if (container == nullptr) return;
    {
        LockGuard document(*window.owner());
        LockGuard lock(window);
        container->Clear();
        // Runs with both locks held, so the callback may walk the window's list directly.
        fill(*container);
    }
    // Both locks are released by now.
    window.owner()->saveWorkspace();
}

std::string frameLine(const CallFrame& f) {
    char line[512];
    std::snprintf(line, sizeof line, "%s: %s %s() {%s Line %d}", f.what.c_str(), f.nameKind.c_str(), f.name.c_str(),
                  f.source.c_str(), f.line);
    return line;
}

// The frame at stack level `level` ("nSl" information), false past the top.
bool readFrame(lua_State* L, int32_t level, CallFrame* frame) {
    lua_Debug record;
    if (lua_getstack(L, level, &record) == 0) return false;
    lua_getinfo(L, "nSl", &record);
    *frame = CallFrame{};
    // Lua gives no name when it cannot tell how the function was called; both name fields then
    // stay empty.
    if (record.name != nullptr) {
        frame->nameKind = record.namewhat != nullptr ? record.namewhat : "";
        frame->name = record.name;
    }
    frame->what = record.what != nullptr ? record.what : "";
    frame->source = record.source != nullptr ? record.source : "";
    frame->line = record.currentline;
    // In Lua 5.1 i_ci is the frame's index from the base of the call stack, so it grows with call
    // depth, while the level argument counts from the running function at 0. The two are not
    // interchangeable.
    frame->level = record.i_ci;
    return true;
}

// Logs one value and descends into tables depth first, building the path as it goes: field b of
// table a inside t shows as t[a][b]. The visited set holds table addresses, so a table that is
// reached twice or contains itself is expanded once and later gets just its own line.
void dumpVariable(const std::string& name, lua_State* L, int index, const std::string& prefix,
                  std::unordered_set<const void*>& visited) {
    // Made absolute because the loop below pushes keys and values: with five values on the stack,
    // -1 becomes 5 and keeps pointing at the same one.
    index = index < 0 ? lua_gettop(L) + index + 1 : index;
    const std::string shown = prefix.empty() ? name : prefix + "[" + name + "]";
    std::string text;
    const int32_t type = formatLuaValue(L, index, &text);
    const std::string line = "name = " + shown + "\t type = " + typeName(type) + "\t value = " + text;
    logInfo("%s\r\n", line.c_str());
    if (type != LUA_TTABLE || !visited.insert(lua_topointer(L, index)).second) return;
    // Without room for a key and a value the table keeps its own line and its contents are left
    // out.
    if (!lua_checkstack(L, 4)) return;
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
        std::string key;
        // The key must not be converted in place, or lua_next would lose its position.
        // formatLuaValue calls lua_tolstring on real strings alone, so a numeric key stays a
        // number.
        formatLuaValue(L, -2, &key);
        dumpVariable(key, L, lua_gettop(L), shown, visited);
        // Drops the value and leaves the key, from which lua_next continues.
        lua_pop(L, 1);
    }
}

}  // namespace

// --- values -----------------------------------------------------------------

int32_t formatLuaValue(lua_State* L, int index, std::string* text) {
    // Returns the Lua type and leaves the stack as it was, which dumpVariable relies on while it
    // walks a table. Numbers keep six significant digits: 1234567 reads 1.23457e+06.
    char buffer[64];
    const int type = lua_type(L, index);
    switch (type) {
        case LUA_TNIL: *text = "nil"; break;
        case LUA_TBOOLEAN: *text = lua_toboolean(L, index) != 0 ? "1" : "0"; break;
        case LUA_TNUMBER:
            std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(lua_tonumber(L, index)));
            *text = buffer;
            break;
        case LUA_TSTRING: {
            size_t length = 0;
            const char* bytes = lua_tolstring(L, index, &length);
            // The length is passed on so that zero bytes inside a Lua string survive.
            text->assign(bytes, length);
            break;
        }
        default:
            // Addresses are wider than 32 bits here; at least eight digits.
            std::snprintf(buffer, sizeof buffer, "%08llX",
                          static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(lua_topointer(L, index))));
            *text = buffer;
            break;
    }
    return type;
}

// Looks a name up as seen from a stack level. With scope 0 it tries locals, then upvalues, then
// the function's environment, and writes back the letter of the place that matched. On true
// exactly one value, the variable's, is left on the stack for the caller to remove; on false the
// stack is as before.
bool findWatchedVariable(lua_State* L, int32_t level, const std::string& name, char* scope) {
    lua_Debug record;
    if (lua_getstack(L, level, &record) == 0) return false;
    if (*scope == 'l' || *scope == 0) {
        bool found = false;
        // lua_getlocal counts from 1 and pushes a value with each name; at the end it returns null
        // and pushes nothing.
        for (int i = 1;; ++i) {
            const char* local = lua_getlocal(L, &record, i);
            if (local == nullptr) break;
            if (std::strncmp(local, name.c_str(), name.size()) == 0) {
                if (found) lua_remove(L, -2);  // a later local wins
                found = true;
            } else {
                lua_pop(L, 1);
            }
        }
        if (found) {
            *scope = 'l';
            return true;
        }
        if (*scope == 'l') return false;
    }
    // Pushes the function running at this level. It has to be removed on each way out below,
    // leaving the found value alone on the stack.
    lua_getinfo(L, "f", &record);
    const int function = lua_gettop(L);
    if (*scope == 'u' || *scope == 0) {
        for (int i = 1;; ++i) {
            const char* upvalue = lua_getupvalue(L, function, i);
            if (upvalue == nullptr) break;
            if (std::strncmp(upvalue, name.c_str(), name.size()) == 0) {
                lua_remove(L, function);
                *scope = 'u';
                return true;
            }
            lua_pop(L, 1);
        }
    }
    // Uses the function's own environment, which may differ from the global table. The raw read
    // keeps the lookup from running an __index metamethod.
    lua_getfenv(L, function);
    lua_pushlstring(L, name.data(), name.size());
    lua_rawget(L, -2);
    lua_remove(L, -2);        // environment
    lua_remove(L, function);  // function
    // A table cannot tell a missing key from a nil value, so nil counts as not found here, whereas
    // a local or upvalue holding nil is found.
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        return false;
    }
    *scope = 'g';
    return true;
}

void dumpCallStack(lua_State* L) {
    logInfo("\r\n");
    logInfo("Call stack  ----->\r\n");
    CallFrame frame;
    // Level 0 is the running function; the walk goes outwards to its callers until readFrame
    // reports no more frames.
    for (int32_t level = 0; readFrame(L, level, &frame); ++level) {
        logInfo("%s: %s %s() {%s Line %d}\r\n", frame.what.c_str(), frame.nameKind.c_str(), frame.name.c_str(),
                frame.source.c_str(), frame.line);
    }
    logInfo("List call stack end ------->\r\n");
    logInfo("\r\n");
}

void dumpLocals(lua_State* L, int32_t level) {
    lua_Debug record;
    if (lua_getstack(L, level, &record) == 0) return;
    logInfo("\r\n");
    logInfo("List local var begin ----->\r\n");
    for (int i = 1;; ++i) {
        const char* name = lua_getlocal(L, &record, i);
        if (name == nullptr) break;
        // A new set for each local, so a table shared by two locals is written out under both.
        std::unordered_set<const void*> visited;
        dumpVariable(name, L, -1, "", visited);
        lua_pop(L, 1);
    }
    logInfo("List local var end ------->\r\n");
    logInfo("\r\n");
}

void dumpUpvalues(lua_State* L, int32_t level) {
    lua_Debug record;
    if (lua_getstack(L, level, &record) == 0) return;
    logInfo("\r\n");
    logInfo("List upvalues begin ----->\r\n");
    // Pushes the function, which stays below the upvalues during the loop and is popped after it.
    lua_getinfo(L, "f", &record);
    const int function = lua_gettop(L);
    for (int i = 1;; ++i) {
        const char* name = lua_getupvalue(L, function, i);
        if (name == nullptr) break;
        std::unordered_set<const void*> visited;
        dumpVariable(name, L, -1, "", visited);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    logInfo("List upvalues end ------->\r\n");
    logInfo("\r\n");
}

void dumpGlobal(lua_State* L, const std::string& name) {
    if (!luaDebugger().breakpoints.paused()) return;
    logInfo("\r\n");
    // Unlike the raw lookup for watches, this read honours an __index metamethod on the global
    // table. An undefined name is logged as nil.
    lua_getglobal(L, name.c_str());
    std::unordered_set<const void*> visited;
    dumpVariable(name, L, -1, "", visited);
    lua_pop(L, 1);
    logInfo("\r\n");
}

// --- DlgBP ------------------------------------------------------------------

void DlgBP::breakAt(lua_State* L, const std::string& file, int32_t line, int32_t level) {
    // Serves three cases. A file while running starts a pause; a file during a pause just moves
    // the shown position and level; an empty file clears the position and the call stack. Other
    // windows are updated after the lock is released, and they read the new state back from here.
    DlgMain* main = owner();
    bool entered = false;
    {
        LockGuard lock(*this);
        // A null state, as DlgCS::activate passes, keeps the one from the break itself.
        if (L != nullptr) state_ = L;
        if (!file.empty()) {
            file_ = file;
            line_ = line;
            level_ = level;
            if (!paused_.load()) {
                if (resumed_ == platform::kNoHandle) resumed_ = platform::createEvent(true, true);
                // The event is reset before the pause flag goes up. Otherwise a thread in
                // waitWhilePaused could see the flag while the event was still signalled from the
                // last endPause.
                platform::resetEvent(resumed_);
                paused_.store(true);
                // The step that led here is used up; the next command sets a new mode.
                stepMode_.store(kStepRun);
                entered = true;
            }
        } else {
            file_.clear();
            line_ = -1;
        }
    }
    if (entered) {
        logInfo("break [%s]{Line: %d, level: %d}\r\n", file.c_str(), line, level);
        // Needs state_ and the pause flag already set, since capture does nothing without them.
        main->callStack.capture();
        main->updateButtons();
    } else if (file.empty()) {
        main->callStack.clear();
    }
    if (!file.empty()) main->source.open(file, line);
    changed();
    // Counted last, so whoever waits for the break sees every window updated.
    if (entered) breakCount_.fetch_add(1);
}

void DlgBP::endPause() {
    // Cleared before the game thread goes on: it may enter the next break
    // (and capture its stack) as soon as it is released.
    owner()->callStack.clear();
    LockGuard lock(*this);
    // The flag drops before the event is signalled, so a woken waiter finds its loop condition
    // false and leaves.
    paused_.store(false);
    file_.clear();
    line_ = -1;
    owner()->updateButtons();
    if (resumed_ != platform::kNoHandle) platform::setEvent(resumed_);
}

// During a pause, continue and the three steps end it, and a break request is ignored. While
// running, a break request or continue is stored for shouldStep and the steps are ignored.
void DlgBP::command(int32_t command) {
    if (paused_.load()) {
        if (command == kStepBreakRequested) return;
        // Relies on the step constants being consecutive, with over first and out last.
        if (command >= kStepOver && command <= kStepOut) {
            // Stored before endPause, because the released thread may reach shouldStep at once and
            // must find the new mode.
            stepMode_.store(command);
        } else if (command == kStepContinue) {
            stepMode_.store(kStepRun);
        } else {
            return;
        }
        endPause();
    } else if (command == kStepBreakRequested || command == kStepContinue) {
        // Continue matches no case in shouldStep, so storing it also withdraws a break request not
        // yet acted on.
        stepMode_.store(command);
    }
    owner()->updateButtons();
}

// Ends a pause without leaving a step armed; without a pause it changes nothing.
void DlgBP::releasePause() {
    if (!paused_.load()) return;
    stepMode_.store(kStepRun);
    endPause();
    owner()->updateButtons();
}

void DlgBP::waitWhilePaused() {
    platform::Handle resumed;
    {
        // The handle is copied so the wait happens without the lock. endPause needs that lock to
        // signal the event, so waiting under it would deadlock.
        LockGuard lock(*this);
        resumed = resumed_;
    }
    while (paused_.load() && resumed != platform::kNoHandle) platform::waitForObject(resumed, platform::kInfinite);
}

// Decides whether a pending step or break request stops at this line, and enters the break if so.
// Returns true during a pause as well, without entering it a second time.
bool DlgBP::shouldStep(lua_State* L, const std::string& file, int32_t line, int32_t level) {
    if (paused_.load()) return true;
    int32_t saved;
    {
        LockGuard lock(*this);
        saved = level_;
    }
    bool stop = false;
    switch (stepMode_.load()) {
        // A larger level means a deeper call. With a break saved at level 3, step over runs
        // through a callee at 4 and stops at 3 or, after a return, at 2; step out stops at 2 or
        // less.
        case kStepOver: stop = level <= saved; break;
        case kStepInto:
        case kStepBreakRequested: stop = true; break;
        case kStepOut: stop = level < saved; break;
        default: break;
    }
    if (stop) breakAt(L, file, line, level);
    return stop;
}

bool DlgBP::checkBreakpoints(lua_State* L, const std::string& file, int32_t line, int32_t level) {
    bool hit = false;
    {
        LockGuard lock(*this);
        for (const Breakpoint& bp : breakpoints_) {
            if (bp.enabled && bp.line == line && bp.file == file) {
                hit = true;
                break;
            }
        }
    }
    // Called after the lock is released, as breakAt goes on to update other windows.
    if (hit) breakAt(L, file, line, level);
    return hit;
}

// An existing breakpoint on the line is removed even if it is disabled, along with its condition;
// otherwise an enabled one without a condition is added.
void DlgBP::toggleBreakpoint(const std::string& file, int32_t line) {
    {
        LockGuard lock(*this);
        auto found = std::find_if(breakpoints_.begin(), breakpoints_.end(),
                                  [&](const Breakpoint& bp) { return bp.line == line && bp.file == file; });
        if (found != breakpoints_.end()) {
            breakpoints_.erase(found);
        } else {
            breakpoints_.push_back(Breakpoint{true, file, line, {}});
        }
    }
    refreshList();
    // Must run without this window's lock, because saving takes the document's lock first.
    saveBreakpoints();
}

void DlgBP::refreshList() {
    {
        LockGuard lock(*this);
        lines_.clear();
        for (const Breakpoint& bp : breakpoints_) {
            char line[512];
            std::snprintf(line, sizeof line, "%s { %s Line %d }", bp.enabled ? "O" : " ", bp.file.c_str(), bp.line);
            lines_.push_back(line);
        }
    }
    changed();
}

namespace {

std::vector<std::string> readWatchElements(TiXmlElement* container) {
    std::vector<std::string> names;
    if (container == nullptr) return names;
    for (TiXmlElement* e = container->FirstChildElement("var"); e != nullptr; e = e->NextSiblingElement("var")) {
        if (const char* name = e->Attribute("name")) names.push_back(name);
    }
    return names;
}

std::vector<Breakpoint> readBreakpointElements(TiXmlElement* container) {
    std::vector<Breakpoint> out;
    if (container == nullptr) return out;
    for (TiXmlElement* e = container->FirstChildElement("bp"); e != nullptr; e = e->NextSiblingElement("bp")) {
        const char* file = e->Attribute("file");
        if (file == nullptr) continue;
        Breakpoint bp;
        bp.file = file;
        int value = 0;
        if (e->QueryIntAttribute("line", &value) == TIXML_SUCCESS) bp.line = value;
        // Enabled unless the attribute is a readable 0. This matches saveBreakpoints, which writes
        // the attribute for disabled breakpoints alone.
        bp.enabled = !(e->QueryIntAttribute("enable", &value) == TIXML_SUCCESS && value == 0);
        if (const char* condition = e->Attribute("condition")) bp.condition = condition;
        out.push_back(std::move(bp));
    }
    return out;
}

}  // namespace

// Parses workspace text without touching any window. The contents are emptied first, so they hold
// nothing after a false return, which means the XML did not parse. Blank text or a missing section
// is not an error and gives empty lists.
bool readWorkspace(const std::string& text, WorkspaceContents* contents) {
    *contents = WorkspaceContents{};
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) return true;  // an empty workspace
    TiXmlDocument document;
    parseXmlText(document, text.data(), text.size());
    if (document.Error()) return false;
    TiXmlElement* root = document.RootElement();
    if (root == nullptr) return true;
    contents->watches = readWatchElements(root->FirstChildElement("watch"));
    // The container and the entries inside it share the tag bp: this finds the container, the
    // reader its children.
    contents->breakpoints = readBreakpointElements(root->FirstChildElement("bp"));
    return true;
}

// Replaces the whole list; a null container empties it. Nothing is written back to the workspace.
void DlgBP::loadBreakpoints(TiXmlElement* container) {
    std::vector<Breakpoint> loaded = readBreakpointElements(container);
    {
        LockGuard lock(*this);
        breakpoints_ = std::move(loaded);
    }
    refreshList();
}

void DlgBP::saveBreakpoints() {
    rewriteContainer(*this, owner()->bpElement(), [this](TiXmlElement& container) {
        for (const Breakpoint& bp : breakpoints_) {
            TiXmlElement element("bp");
            element.SetAttribute("file", bp.file.c_str());
            element.SetAttribute("line", bp.line);
            if (!bp.enabled) element.SetAttribute("enable", 0);
            if (!bp.condition.empty()) element.SetAttribute("condition", bp.condition.c_str());
            // TinyXML inserts a copy, so the local element may go out of scope.
            container.InsertEndChild(element);
        }
    });
}

std::vector<std::string> DlgBP::listLines() { return snapshot(lines_); }
std::vector<Breakpoint> DlgBP::breakpoints() { return snapshot(breakpoints_); }
std::string DlgBP::currentFile() { return snapshot(file_); }
int32_t DlgBP::currentLine() { return snapshot(line_); }
int32_t DlgBP::currentLevel() { return snapshot(level_); }
lua_State* DlgBP::state() { return snapshot(state_); }

// --- DlgWatch ----------------------------------------------------------------

void DlgWatch::evaluate(Watch& watch) {
    // Reads one watch from the paused Lua state, with refresh holding the window's lock. Without a
    // pause the watch keeps what it had. If the name is not found, the last value and type remain
    // but the scope becomes unknown. The stack is put back to its old height either way.
    DlgBP& bp = owner()->breakpoints;
    lua_State* L = bp.state();
    if (!bp.paused() || L == nullptr || watch.skip) return;
    lua_Debug record;
    if (lua_getstack(L, level_, &record) == 0) return;
    const int top = lua_gettop(L);
    if (!lua_checkstack(L, 8)) return;
    watch.scope = 0;
    if (findWatchedVariable(L, level_, watch.name, &watch.scope)) {
        watch.type = formatLuaValue(L, -1, &watch.value);
    }
    lua_settop(L, top);
}

// Takes no lock itself; refresh and applyEdit call it with the window's lock held.
void DlgWatch::rebuildRows() {
    rows_.clear();
    for (const Watch& w : watches_) rows_.push_back(WatchRow{w.name, w.value, typeName(w.type), scopeWord(w.scope)});
}

void DlgWatch::refresh(int32_t level) {
    {
        LockGuard lock(*this);
        // A negative level means keep the current one, as after an edit or a load.
        if (level >= 0) level_ = level;
        for (Watch& w : watches_) evaluate(w);
        rebuildRows();
    }
    changed();
}

std::vector<WatchRow> DlgWatch::rows() { return snapshot(rows_); }

std::vector<Watch> DlgWatch::watches() { return snapshot(watches_); }

// Applies an edit of one grid cell. The row just past the last watch is the blank one: with two
// watches, text in column 0 of row 2 adds a third. Emptying a name deletes that watch, and
// emptying another cell clears the value.
void DlgWatch::applyEdit(int32_t row, int32_t column, const std::string& input) {
    const std::string text = cut(input, 260);
    bool changed = false;
    bool refreshNeeded = false;
    {
        LockGuard lock(*this);
        const auto count = static_cast<int32_t>(watches_.size());
        if (row < 0 || row > count || column < 0 || column > 3) return;
        if (row == count) {
            if (column != 0 || text.empty()) return;
            watches_.push_back(Watch{text, {}, -1, 0, 0, false});
            changed = refreshNeeded = true;
        } else if (!text.empty()) {
            std::string& target = column == 0 ? watches_[row].name : watches_[row].value;
            if (target != text) {
                target = text;
                changed = true;
            }
        } else if (column == 0) {
            watches_.erase(watches_.begin() + row);
            changed = refreshNeeded = true;
        } else {
            watches_[row].value.clear();
        }
        // When a refresh is due, it rebuilds the rows itself after evaluating.
        if (!refreshNeeded) rebuildRows();
    }
    if (refreshNeeded) refresh(-1);
    // Qualified because the local flag named changed hides the method.
    DlgWnd::changed();
    // Saving waits until the window's lock is free, to keep the order document first, window
    // second.
    if (changed) saveWatches();
}

void DlgWatch::loadWatches(TiXmlElement* container) {
    {
        LockGuard lock(*this);
        watches_.clear();
        for (std::string& name : readWatchElements(container)) watches_.push_back(Watch{name, {}, -1, 0, 0, false});
    }
    refresh(-1);
}

void DlgWatch::saveWatches() {
    rewriteContainer(*this, owner()->watchElement(), [this](TiXmlElement& container) {
        for (const Watch& w : watches_) {
            TiXmlElement element("var");
            element.SetAttribute("name", w.name.c_str());
            element.SetAttribute("scope", w.savedScope);
            container.InsertEndChild(element);
        }
    });
}

void DlgWatch::dumpUpvaluesButton() {
    DlgBP& bp = owner()->breakpoints;
    // The Lua state is walked during a pause alone, as it must not be used while the script runs
    // on another thread.
    if (bp.paused() && bp.state() != nullptr) dumpUpvalues(bp.state(), level_);
}

void DlgWatch::dumpLocalsButton() {
    DlgBP& bp = owner()->breakpoints;
    if (bp.paused() && bp.state() != nullptr) dumpLocals(bp.state(), level_);
}

void DlgWatch::dumpGlobalButton(const std::string& name) {
    DlgBP& bp = owner()->breakpoints;
    if (bp.paused() && bp.state() != nullptr) dumpGlobal(bp.state(), cut(name, 511));
}

// --- DlgCS ------------------------------------------------------------------

void DlgCS::capture() {
    // Copies the frames out, innermost first, so the window can show them without touching Lua
    // again. breakAt calls this once the pause is set.
    DlgBP& bp = owner()->breakpoints;
    lua_State* L = bp.state();
    if (!bp.paused() || L == nullptr) return;
    {
        LockGuard lock(*this);
        frames_.clear();
        CallFrame frame;
        for (int32_t level = 0; readFrame(L, level, &frame); ++level) frames_.push_back(frame);
        ++version_;
    }
    update();
    changed();
}

void DlgCS::clear() {
    {
        LockGuard lock(*this);
        frames_.clear();
        ++version_;
    }
    update();
    changed();
}

void DlgCS::update() {
    LockGuard lock(*this);
    // The text lines are rebuilt only if capture or clear has raised the version since the last
    // time.
    if (version_ == drawn_) return;
    drawn_ = version_;
    lines_.clear();
    for (const CallFrame& f : frames_) lines_.push_back(frameLine(f));
}

std::vector<std::string> DlgCS::lines() { return snapshot(lines_); }

std::vector<CallFrame> DlgCS::frames() { return snapshot(frames_); }

void DlgCS::activate(int32_t row) {
    CallFrame frame;
    {
        LockGuard lock(*this);
        if (row < 0 || row >= static_cast<int32_t>(frames_.size())) return;
        frame = frames_[row];
    }
    // No new break: the null state keeps the stored one, and the position moves to the chosen
    // frame. Its level becomes the one that step over and step out compare with. A C function's
    // source is not a path, so the source window refuses it.
    owner()->breakpoints.breakAt(nullptr, frame.source, frame.line, frame.level);
}

// --- DlgFileList --------------------------------------------------------------

void DlgFileList::addFile(const std::string& name) {
    LockGuard lock(*this);
    // Lowercased like the filter, which makes the search in refresh ignore case. The visible lines
    // change at the next refresh.
    names_.insert(lowered(name, 259));
}

void DlgFileList::setFilter(const std::string& filter) {
    {
        LockGuard lock(*this);
        filter_ = lowered(filter, 259);
    }
    refresh();
}

void DlgFileList::refresh() {
    {
        LockGuard lock(*this);
        lines_.clear();
        for (const std::string& name : names_) {
            if (filter_.empty() || name.find(filter_) != std::string::npos) lines_.push_back(name);
        }
    }
    changed();
}

std::vector<std::string> DlgFileList::lines() { return snapshot(lines_); }

void DlgFileList::activate(int32_t row) {
    std::string name;
    {
        LockGuard lock(*this);
        // The row counts the filtered lines, not all known names.
        if (row < 0 || row >= static_cast<int32_t>(lines_.size())) return;
        name = lines_[row];
    }
    owner()->source.open(name, 0);
}

// --- DlgSrc -------------------------------------------------------------------

bool isDebuggerSourcePath(const std::string& name) {
    // Accepts a path that starts with a slash or backslash, has no part equal to . or .. and
    // contains no colon or zero byte. For example, /a/../b fails at its third part, the first
    // being the empty one before the slash.
    if (name.empty() || (name[0] != '/' && name[0] != '\\')) return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos) end = name.size();
        const std::string part = name.substr(start, end - start);
        if (part == "." || part == "..") return false;
        start = end + 1;
    }
    return name.find('\0') == std::string::npos && name.find(':') == std::string::npos;
}

// Shows a file at a line. If that file is already loaded, it is not read again and the view
// scrolls at most. True can also mean that the request was merely stored for later.
bool DlgSrc::open(const std::string& file, int32_t line) {
    bool changed;
    {
        LockGuard lock(*this);
        changed = file != file_;
    }
    // A new file is read on the Lua thread or during a pause; at other times the request waits for
    // openPending. A later request replaces an earlier one.
    if (changed && !owner()->onLuaThread() && !owner()->breakpoints.paused()) {
        LockGuard lock(*this);
        pendingFile_ = file;
        pendingLine_ = line;
        pending_.store(true);
        return true;
    }
    if (changed) {
        if (!isDebuggerSourcePath(file)) {
            logError("[DlgSrc::open] not a file of the game: %s\r\n", file.c_str());
            return false;
        }
        l3File* handle = l3Kernel_OpenFile(file.c_str(), 1);
        if (handle == nullptr) return false;
        std::string text;
        char chunk[4096];
        // Ends at the end of the file or on a failed read, keeping the text read so far.
        for (int32_t got; (got = l3Kernel_ReadFile(handle, chunk, sizeof chunk)) > 0;) text.append(chunk, got);
        l3Kernel_CloseFile(handle);
        // The file was read without the lock; name, text and line count are now replaced together,
        // so no reader sees a mixture.
        LockGuard lock(*this);
        file_ = file;
        text_ = std::move(text);
        // Text after the last newline counts as a line, even if empty, so an empty file has one
        // line.
        lineCount_ = static_cast<int32_t>(std::count(text_.begin(), text_.end(), '\n')) + 1;
        firstVisible_ = 0;
    }
    {
        LockGuard lock(*this);
        if (firstVisible_ >= line || firstVisible_ + visibleLines_ < line) {
            firstVisible_ = std::clamp(line - 1, 0, std::max(0, lineCount_ - 1));
        }
    }
    show(true);
    owner()->syncChecks();
    DlgWnd::changed();
    return true;
}

void DlgSrc::openPending() {
    // The exchange takes the request and clears it in one step, so it is handled once.
    if (!pending_.exchange(false)) return;
    std::string file;
    int32_t line;
    {
        LockGuard lock(*this);
        file = pendingFile_;
        line = pendingLine_;
    }
    open(file, line);
}

GutterModel DlgSrc::gutter() {
    int32_t first, last;
    {
        LockGuard lock(*this);
        first = firstVisible_ + 1;
        // With 10 lines above, 20 visible and 25 in the file, the gutter covers 11 to 25.
        last = std::min(firstVisible_ + visibleLines_, lineCount_);
    }
    return marksBetween(first, last, true);
}

GutterModel DlgSrc::fileMarks() { return marksBetween(1, snapshot(lineCount_), false); }

// Collects the marks for lines first to last, both included. Line numbers are optional, and
// without a shown file they are all the model holds. Breakpoints are marked whether enabled or
// not.
GutterModel DlgSrc::marksBetween(int32_t first, int32_t last, bool numbers) {
    GutterModel model;
    const std::string file = snapshot(file_);
    for (int32_t n = first; numbers && n <= last; ++n) model.numbers.push_back(n);
    if (file.empty()) return model;
    for (const Breakpoint& bp : owner()->breakpoints.breakpoints()) {
        if (bp.file == file && bp.line >= first && bp.line <= last) model.breakpointLines.push_back(bp.line);
    }
    DlgBP& bp = owner()->breakpoints;
    const int32_t current = bp.currentLine();
    // The current line is marked during a pause, and only if the break's file is the one shown.
    if (bp.paused() && bp.currentFile() == file && current >= first && current <= last) model.currentLine = current;
    return model;
}

void DlgSrc::clickGutter(int32_t row) {
    int32_t line;
    {
        LockGuard lock(*this);
        if (row < 0 || row >= visibleLines_) return;
        line = row + firstVisible_ + 1;
    }
    toggleLine(line);
}

void DlgSrc::toggleLine(int32_t line) {
    std::string file;
    {
        LockGuard lock(*this);
        if (line < 1 || line > lineCount_ || file_.empty()) return;
        file = file_;
    }
    // The file name was copied so that the breakpoint window is called without this window's lock.
    owner()->breakpoints.toggleBreakpoint(file, line);
}

void DlgSrc::scrollTo(int32_t firstVisible) {
    {
        LockGuard lock(*this);
        // Allows scrolling until the last line is the top row, but no further.
        firstVisible_ = std::clamp(firstVisible, 0, std::max(0, lineCount_ - 1));
    }
    changed();
}

void DlgSrc::setVisibleLines(int32_t count) {
    LockGuard lock(*this);
    visibleLines_ = std::max(1, count);
}

std::string DlgSrc::shownFile() { return snapshot(file_); }
std::string DlgSrc::text() { return snapshot(text_); }
int32_t DlgSrc::firstVisible() { return snapshot(firstVisible_); }

// --- DlgLog -------------------------------------------------------------------

void DlgLog::append(const std::string& line) {
    {
        LockGuard lock(*this);
        // A full log drops a block of its oldest lines at once, so the costly shift is not
        // repeated for each new line.
        if (lines_.size() >= kMaxLines) lines_.erase(lines_.begin(), lines_.begin() + kDropLines);
        lines_.push_back(line);
    }
    changed();
}

std::vector<std::string> DlgLog::lines() {
    LockGuard lock(*this);
    return {lines_.begin(), lines_.end()};
}

std::string DlgLog::text() {
    LockGuard lock(*this);
    std::string all;
    // Nothing is put between the entries; line breaks come from the entries themselves.
    for (const std::string& line : lines_) all += line;
    return all;
}

void AppenderDlgLog::write(const char* line) { luaDebugger().log.append(line != nullptr ? line : ""); }

}  // namespace vexel::kernel
