// The Lua debugger driven through its window models: real script files run
// by DoFile on the test's main thread stop at breakpoints while a second
// thread plays the user at the console.
#include "vfs/LuaDebugger.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "../kernel/LogCapture.h"
#include "LuaDebuggerFixture.h"

using namespace vexel::kernel;
using namespace ferro::test::luadebug;
using ferro::test::ScopedLogCapture;

TEST_F(LuaDebuggerTest, BreakpointThenStepIntoOverAndOut) {
    luaEnableDebug(true);
    dbg().breakpoints.toggleBreakpoint("/scripts/steps.lua", 7);
    // The user thread fills these locals by reference. The main thread may read them without a
    // lock because runWithUser joins that thread before it returns.
    std::vector<Stop> stops;
    bool buttonsWhilePaused = false;
    int32_t markAtFirstBreak = 0;
    const bool ok = runWithUser("/scripts/steps.lua", [&] {
        Stop stop;
        // The break number counts up from the start of the test, not from the last key. Waiting
        // for the next number before acting keeps a key from being posted while the script is
        // still running towards its stop.
        if (!waitBreak(1, &stop)) return false;
        stops.push_back(stop);
        markAtFirstBreak = dbg().source.gutter().currentLine;
        buttonsWhilePaused = dbg().buttonEnabled(kButtonStepOver) && dbg().buttonEnabled(kButtonContinue) &&
                             !dbg().buttonEnabled(kButtonBreak);
        dbg().postKey(kVkF11);  // into inner
        if (!waitBreak(2, &stop)) return false;
        stops.push_back(stop);
        dbg().postControl(kButtonStepOver);  // to line 4
        if (!waitBreak(3, &stop)) return false;
        stops.push_back(stop);
        dbg().postKey(kVkF10);  // inner returns: the caller's next line
        if (!waitBreak(4, &stop)) return false;
        stops.push_back(stop);
        dbg().postKey(kVkF11);  // into the second call
        if (!waitBreak(5, &stop)) return false;
        stops.push_back(stop);
        dbg().postKey(kVkF12);  // out of inner
        if (!waitBreak(6, &stop)) return false;
        stops.push_back(stop);
        dbg().postKey(kVkF5);
        return true;
    });
    ASSERT_TRUE(ok);
    EXPECT_EQ(global("result"), "6");
    EXPECT_FALSE(dbg().breakpoints.paused());
    EXPECT_TRUE(buttonsWhilePaused);
    EXPECT_EQ(markAtFirstBreak, 7);

    // Fatal on purpose: the loop below indexes two six-entry arrays by stop number.
    ASSERT_EQ(stops.size(), 6u);
    // The expected path: breakpoint at 7, into inner at 3, over to 4, back in outer at 8, into
    // inner again at 3, then out to 9.
    const int32_t lines[] = {7, 3, 4, 8, 3, 9};
    // Levels are compared relative to the first stop, so the test does not depend on how deep
    // outer sits in absolute terms. A stop in inner must be exactly one deeper.
    const int32_t outerLevel = stops[0].level;
    const int32_t levels[] = {outerLevel, outerLevel + 1, outerLevel + 1, outerLevel, outerLevel + 1, outerLevel};
    for (size_t i = 0; i < stops.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(stops[i].file, "/scripts/steps.lua");
        EXPECT_EQ(stops[i].line, lines[i]);
        EXPECT_EQ(stops[i].level, levels[i]);
    }
    ASSERT_GE(stops[1].stack.size(), 3u);
    EXPECT_EQ(stops[1].stack[0], "Lua: upvalue inner() {/scripts/steps.lua Line 3}");
    EXPECT_EQ(stops[1].stack[1], "Lua: local outer() {/scripts/steps.lua Line 7}");
    // Searching backwards from position 0 can match at the start alone, so this is a prefix test
    // that leaves the rest of the main chunk's line open.
    EXPECT_EQ(stops[1].stack[2].rfind("main:", 0), 0u) << stops[1].stack[2];
    // Running again: the call stack is empty and the buttons are back.
    EXPECT_TRUE(waitFor([] { return dbg().callStack.lines().empty(); }));
    EXPECT_TRUE(dbg().buttonEnabled(kButtonBreak));
    EXPECT_FALSE(dbg().buttonEnabled(kButtonStepInto));
}

TEST_F(LuaDebuggerTest, CallStackDoubleClickMovesTheCurrentLine) {
    luaEnableDebug(true);
    dbg().breakpoints.toggleBreakpoint("/scripts/steps.lua", 3);
    int32_t movedLine = 0, mark = 0;
    std::string shown;
    const bool ok = runWithUser("/scripts/steps.lua", [&] {
        Stop stop;
        if (!waitBreak(1, &stop) || stop.line != 3) return false;
        dbg().callStack.activate(1);  // the outer frame
        movedLine = dbg().breakpoints.currentLine();
        mark = dbg().source.gutter().currentLine;
        shown = dbg().source.shownFile();
        dbg().breakpoints.toggleBreakpoint("/scripts/steps.lua", 3);
        dbg().postKey(kVkF5);
        return true;
    });
    ASSERT_TRUE(ok);
    EXPECT_EQ(movedLine, 7);
    EXPECT_EQ(mark, 7);
    EXPECT_EQ(shown, "/scripts/steps.lua");
    EXPECT_EQ(global("result"), "6");
}

TEST_F(LuaDebuggerTest, BreakpointsThatNeverStop) {
    // Top-level code, a file name differing in case, a disabled breakpoint.
    host.write("test.workspace",
               "<root><watch/><bp>"
               "<bp file=\"/scripts/steps.lua\" line=\"11\"/>"
               "<bp file=\"/SCRIPTS/steps.lua\" line=\"3\"/>"
               "<bp file=\"/scripts/steps.lua\" line=\"4\" enable=\"0\" condition=\"x\"/>"
               "</bp></root>");
    // SetUp loaded the workspace before this test wrote its file, so the list checked below also
    // shows that enabling the debugger reads the file again.
    luaEnableDebug(true);
    const std::vector<std::string> expected = {"O { /scripts/steps.lua Line 11 }", "O { /SCRIPTS/steps.lua Line 3 }",
                                               "  { /scripts/steps.lua Line 4 }"};
    // An enabled entry is listed with a leading O and a disabled one with a blank in its place.
    // The odd-case path is kept as written.
    EXPECT_EQ(dbg().breakpoints.listLines(), expected);
    // The counter runs on for the life of the process, so the check compares it with a snapshot
    // rather than with zero.
    const uint32_t breaks = dbg().breakpoints.breakCount();
    // Runs without a user thread: nothing here could answer a pause.
    ASSERT_TRUE(LuaUtil::DoFile("/scripts/steps.lua"));
    EXPECT_EQ(dbg().breakpoints.breakCount(), breaks);
    EXPECT_EQ(global("result"), "6");
}

TEST_F(LuaDebuggerTest, WatchesResolveLocalsUpvaluesAndGlobals) {
    luaEnableDebug(true);
    dbg().breakpoints.toggleBreakpoint("/scripts/watches.lua", 7);
    std::vector<WatchRow> rows;
    ScopedLogCapture capture;
    const bool ok = runWithUser("/scripts/watches.lua", [&] {
        Stop stop;
        if (!waitBreak(1, &stop)) return false;
        for (const char* name : {"a", "up", "g_table", "t", "missing"}) {
            // An edit at the row just past the last one appends, so passing the current size adds
            // the names in order and rows[i] matches the i-th name.
            dbg().watch.applyEdit(static_cast<int32_t>(dbg().watch.watches().size()), 0, name);
        }
        // Copied before F5, since f's locals exist only until it returns.
        rows = dbg().watch.rows();
        dbg().watch.dumpLocalsButton();
        dbg().postKey(kVkF5);
        return true;
    });
    ASSERT_TRUE(ok);
    EXPECT_EQ(global("result"), "Aupv5");
    ASSERT_EQ(rows.size(), 5u);
    // "a" matches the locals a and ab: the later one wins.
    EXPECT_EQ(rows[0].value, "5");
    EXPECT_EQ(rows[0].type, "number");
    EXPECT_EQ(rows[0].scope, "local");
    EXPECT_EQ(rows[1].value, "upv");
    EXPECT_EQ(rows[1].scope, "upvalue");
    EXPECT_EQ(rows[2].type, "table");
    EXPECT_EQ(rows[2].scope, "global");
    // A table's value is its address as upper-case hex digits, at least eight of them. The address
    // differs from run to run, so the test checks its form here and its equality with t below.
    EXPECT_GE(rows[2].value.size(), 8u);
    EXPECT_EQ(rows[2].value.find_first_not_of("0123456789ABCDEF"), std::string::npos) << rows[2].value;
    EXPECT_EQ(rows[3].value, rows[2].value);  // the same table through a local
    EXPECT_EQ(rows[4].type, "unknown");
    EXPECT_EQ(rows[4].scope, "unknown");

    // The locals dump expands nested tables, and a table holding itself once.
    EXPECT_EQ(capture.count("List local var begin ----->"), 1);
    // y = 2 is reached through the local t, so the path starts with t and not with g_table. The
    // self entry is listed as a table, but no path continues below it, which is what keeps the
    // dump of a cyclic table finite.
    EXPECT_EQ(capture.count("name = t[inner][y]\t type = number\t value = 2"), 1);
    EXPECT_EQ(capture.count("name = t[self]\t type = table"), 1);
    EXPECT_EQ(capture.count("name = t[self]["), 0);

    // Not paused: the buttons do nothing.
    const size_t before = capture.lines.size();
    dbg().watch.dumpLocalsButton();
    dbg().watch.dumpGlobalButton("g_table");
    // g_table still exists as a global after the script, so the unchanged line count comes from
    // the debugger not being paused, not from a missing variable.
    EXPECT_EQ(capture.lines.size(), before);
}

// Raises the same kind of error twice inside a script's own pcall, first with the debugger off and
// then with it on. In both cases the script catches the error itself, so the report has to be made
// before pcall returns.
TEST_F(LuaDebuggerTest, ErrorInsideScriptPcallIsReported) {
    {
        // Disabled: logged with the call stack, locals and upvalues.
        ScopedLogCapture capture;
        // DoString succeeds because the pcall in the chunk absorbs the error. The flag is passed
        // through tostring because global() reads with lua_tostring, which yields null for a
        // boolean and would show up as "nil".
        ASSERT_TRUE(l3Kernel_GetLuaManager()->DoString(
            "local function f() local zz = 7; error('boom') end\n"
            "ok, msg = pcall(f)\n"
            "okText = tostring(ok)"));
        EXPECT_EQ(global("okText"), "false");
        EXPECT_EQ(capture.count("LUA errcode = 2, errormsg = "), 1);
        EXPECT_EQ(capture.count("boom"), 1);
        EXPECT_EQ(capture.count("Call stack  ----->"), 1);
        EXPECT_EQ(capture.count("name = zz\t type = number\t value = 7"), 1);
    }
    // Enabled: the error breaks at the failing line, the script goes on after.
    luaEnableDebug(true);
    host.write("fails.lua",
               "local function f()\n"
               "  error('boom')\n"
               "end\n"
               "caught = tostring(not pcall(f))\n");
    Stop stop;
    // No breakpoint is set in this test, so the one stop comes from the error itself.
    ASSERT_TRUE(runWithUser("/scripts/fails.lua", [&] {
        if (!waitBreak(1, &stop)) return false;
        dbg().postKey(kVkF5);
        return true;
    }));
    EXPECT_EQ(stop.line, 2);
    EXPECT_EQ(stop.file, "/scripts/fails.lua");
    // After F5 the error carries on to pcall, which returns false, so "not pcall(f)" gives "true".
    EXPECT_EQ(global("caught"), "true");
}

TEST_F(LuaDebuggerTest, ClosingWhilePausedResumesTheGame) {
    luaEnableDebug(true);
    dbg().breakpoints.toggleBreakpoint("/scripts/steps.lua", 3);
    ASSERT_TRUE(runWithUser("/scripts/steps.lua", [&] {
        Stop stop;
        if (!waitBreak(1, &stop)) return false;
        dbg().close();
        return true;
    }));
    EXPECT_EQ(global("result"), "6");
    EXPECT_FALSE(dbg().enabled());
    EXPECT_FALSE(dbg().checked(kCheckSource));
    // Enabling again works with the same breakpoints.
    luaEnableDebug(true);
    EXPECT_EQ(dbg().breakpoints.breakpoints().size(), 1u);
}

// The log holds up to 256 lines, and the append that goes past this drops the oldest 64. With 257
// appended, 257 - 64 = 193 remain and "64" comes first. With 450, drops happen at appends 257,
// 321, 385 and 449, so 256 lines are gone, 194 remain and "256" comes first.
TEST_F(LuaDebuggerTest, LogWindowKeepsItsLineCap) {
    struct Case {
        int appended;
        size_t kept;
        const char* first;
    };
    for (const Case& c : {Case{255, 255, "0"}, Case{256, 256, "0"}, Case{257, 193, "64"}, Case{300, 236, "64"},
                          Case{450, 194, "256"}}) {
        SCOPED_TRACE(c.appended);
        // A fresh log for each case, so that the counts start from zero.
        DlgLog log(nullptr);
        for (int i = 0; i < c.appended; ++i) log.append(std::to_string(i));
        const std::vector<std::string> lines = log.lines();
        ASSERT_EQ(lines.size(), c.kept);
        EXPECT_EQ(lines.front(), c.first);
        EXPECT_EQ(lines.back(), std::to_string(c.appended - 1));
    }
}

// Follows the workspace file through a series of edits, a reload and a damaged file. The scripts
// named here do not exist in the host folder: a breakpoint is stored by path and line without
// needing the file.
TEST_F(LuaDebuggerTest, WorkspaceWrittenAfterEditsAndReloaded) {
    // No file yet: the first breakpoint creates it.
    dbg().breakpoints.toggleBreakpoint("/scripts/a.lua", 3);
    EXPECT_EQ(host.read("test.workspace"),
              "<root>\n    <watch />\n    <bp>\n        <bp file=\"/scripts/a.lua\" line=\"3\" />\n    </bp>\n</root>\n");
    dbg().breakpoints.toggleBreakpoint("/scripts/b.lua", 9);
    dbg().breakpoints.toggleBreakpoint("/scripts/a.lua", 3);  // removed again
    // Column 0 is the watch's name and column 1 its value. The names go from first, to first and
    // second, to renamed and second, and end as renamed alone.
    dbg().watch.applyEdit(0, 0, "first");
    dbg().watch.applyEdit(1, 0, "second");
    dbg().watch.applyEdit(0, 0, "renamed");
    dbg().watch.applyEdit(1, 0, "");  // deletes "second"
    dbg().watch.applyEdit(0, 1, "shown only");  // a value text is not saved

    WorkspaceContents saved;
    ASSERT_TRUE(readWorkspace(host.read("test.workspace"), &saved));
    EXPECT_EQ(saved.watches, std::vector<std::string>{"renamed"});
    ASSERT_EQ(saved.breakpoints.size(), 1u);
    EXPECT_EQ(saved.breakpoints[0].file, "/scripts/b.lua");
    EXPECT_EQ(saved.breakpoints[0].line, 9);
    EXPECT_TRUE(saved.breakpoints[0].enabled);
    // Parsed directly with TinyXML because WorkspaceContents gives the watches as plain names,
    // which leaves the written scope attribute out of sight.
    TiXmlDocument document;
    document.Parse(host.read("test.workspace").c_str());
    EXPECT_STREQ(document.RootElement()->FirstChildElement("watch")->FirstChildElement("var")->Attribute("scope"), "0");

    // Reloaded: the lists come back from the file.
    dbg().loadWorkspace();
    ASSERT_EQ(dbg().watch.watches().size(), 1u);
    EXPECT_EQ(dbg().watch.watches()[0].name, "renamed");
    EXPECT_EQ(dbg().breakpoints.listLines(), std::vector<std::string>{"O { /scripts/b.lua Line 9 }"});

    // A file that does not parse gives a fresh workspace, and the next save
    // replaces it whole.
    host.write("test.workspace", "<root><bp><bp file=");
    dbg().loadWorkspace();
    EXPECT_TRUE(dbg().breakpoints.breakpoints().empty());
    dbg().breakpoints.toggleBreakpoint("/scripts/c.lua", 1);
    // Reuses the struct filled earlier: the reader replaces its contents, so b.lua from the first
    // read must not linger beside c.lua.
    ASSERT_TRUE(readWorkspace(host.read("test.workspace"), &saved));
    ASSERT_EQ(saved.breakpoints.size(), 1u);
    EXPECT_EQ(saved.breakpoints[0].file, "/scripts/c.lua");
}

// Feeds the reader text directly. The root's name does not matter, a var without a name and a bp
// without a file are skipped, and other missing attributes do not cost an entry its place.
TEST_F(LuaDebuggerTest, WorkspaceReaderTakesOnlyWellFormedEntries) {
    WorkspaceContents contents;
    ASSERT_TRUE(readWorkspace("<any><watch><var name=\"a\" scope=\"3\"/><var/></watch>"
                              "<bp><bp line=\"4\"/><bp file=\"/f.lua\"/>"
                              "<bp file=\"/g.lua\" line=\"x\" enable=\"1\" condition=\"c\"/></bp></any>",
                              &contents));
    EXPECT_EQ(contents.watches, std::vector<std::string>{"a"});
    ASSERT_EQ(contents.breakpoints.size(), 2u);  // the one without a file is skipped
    EXPECT_EQ(contents.breakpoints[0].line, 0);
    EXPECT_EQ(contents.breakpoints[1].file, "/g.lua");
    EXPECT_TRUE(contents.breakpoints[1].enabled);
    EXPECT_EQ(contents.breakpoints[1].condition, "c");
    // A failed parse also empties the output, so the two breakpoints from the call above are gone.
    // Empty text, by contrast, counts as a successful read.
    EXPECT_FALSE(readWorkspace("<root><bp>", &contents));
    EXPECT_TRUE(contents.breakpoints.empty());
    EXPECT_TRUE(readWorkspace("", &contents));
}

TEST_F(LuaDebuggerTest, SourceGutterModel) {
    DlgSrc& source = dbg().source;
    source.setVisibleLines(5);
    ASSERT_TRUE(source.open("/scripts/steps.lua", 0));
    dbg().breakpoints.toggleBreakpoint("/scripts/steps.lua", 3);
    dbg().breakpoints.toggleBreakpoint("/scripts/steps.lua", 9);
    GutterModel gutter = source.gutter();
    EXPECT_EQ(gutter.numbers, (std::vector<int32_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(gutter.breakpointLines, std::vector<int32_t>{3});
    EXPECT_EQ(gutter.currentLine, 0);

    source.clickGutter(1);  // line 2 gains a mark
    source.clickGutter(2);  // line 3 loses its mark
    EXPECT_EQ(source.gutter().breakpointLines, std::vector<int32_t>{2});

    // Opening at a line out of view scrolls it to the top; the last rows stop
    // at the file's end.
    ASSERT_TRUE(source.open("/scripts/steps.lua", 9));
    gutter = source.gutter();
    EXPECT_EQ(gutter.numbers, (std::vector<int32_t>{9, 10, 11, 12}));
    EXPECT_EQ(gutter.breakpointLines, std::vector<int32_t>{9});
    source.clickGutter(4);  // below the last line: nothing
    EXPECT_EQ(dbg().breakpoints.breakpoints().size(), 2u);
    // The debugger outlives the test, so a changed view height would carry over into later ones.
    source.setVisibleLines(DlgSrc::kDefaultVisibleLines);
}

// A path is accepted in its plain, absolute form within the mounted tree. Parent or dot
// components, a missing leading slash, a host path, an unknown file and an empty name are all
// refused, and a refusal leaves the shown file and its text alone.
TEST_F(LuaDebuggerTest, SourceOpensOnlyFilesOfTheTree) {
    DlgSrc& source = dbg().source;
    ASSERT_TRUE(source.open("/scripts/steps.lua", 0));
    host.write("../outside.lua", "secret");
    for (const char* bad : {"/scripts/../../outside.lua", "scripts/steps.lua", "/scripts/./steps.lua",
                            "c:\\windows\\win.ini", "/scripts/missing.lua", ""}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(source.open(bad, 1));
        EXPECT_EQ(source.shownFile(), "/scripts/steps.lua");  // left as it was
    }
    EXPECT_EQ(source.text(), kSteps);
}

TEST_F(LuaDebuggerTest, FileListGathersChunkNamesAndFilters) {
    host.write("Other.lua", "x = 1\n");
    ASSERT_TRUE(LuaUtil::DoFile("/scripts/Other.lua"));
    ASSERT_TRUE(LuaUtil::DoFile("/scripts/steps.lua"));
    DlgFileList& files = dbg().fileList;
    // The filter outlives a test, so it is cleared before the list is read and again at the end.
    files.setFilter("");
    std::vector<std::string> lines = files.lines();
    // Names are listed in lower case, so Other.lua appears as other.lua. The test searches instead
    // of comparing the whole list, because chunks run by earlier tests may be listed as well.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "/scripts/other.lua"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "/scripts/steps.lua"), lines.end());
    files.setFilter("STEP");
    // The filter ignores case and matches part of the path.
    EXPECT_EQ(files.lines(), std::vector<std::string>{"/scripts/steps.lua"});
    files.activate(0);
    EXPECT_EQ(dbg().source.shownFile(), "/scripts/steps.lua");
    files.setFilter("");
}

TEST_F(LuaDebuggerTest, EnableSwitchAndConsoleControls) {
    registerKernelLua();
    // Called twice to show that enabling an enabled debugger is harmless.
    ASSERT_TRUE(l3Kernel_GetLuaManager()->DoString("EnableDebug(true) EnableDebug(true)"));
    EXPECT_TRUE(dbg().enabled());
    EXPECT_NE(lua_gethook(L), nullptr);
    for (int32_t id : {kCheckFileList, kCheckSource, kCheckBreakpoints, kCheckWatch, kCheckCallStack}) {
        EXPECT_TRUE(dbg().checked(id)) << id;
    }
    // A check box hides its window; pressed again it shows it.
    dbg().postControl(kCheckWatch);
    // Posted controls are handled asynchronously, so the outcome is polled. Window and check box
    // are tested together because they must agree.
    EXPECT_TRUE(waitFor([] { return !dbg().watch.visible() && !dbg().checked(kCheckWatch); }));
    dbg().postControl(kCheckWatch);
    EXPECT_TRUE(waitFor([] { return dbg().watch.visible() && dbg().checked(kCheckWatch); }));
    // A requested break stops at the next line run inside a function.
    dbg().postControl(kButtonBreak);
    // The request must have arrived before the script starts. Otherwise the short script could
    // finish first and the user would wait for a break that does not come.
    ASSERT_TRUE(waitFor([] { return dbg().breakpoints.stepMode() == kStepBreakRequested; }));
    EXPECT_FALSE(dbg().buttonEnabled(kButtonBreak));
    EXPECT_TRUE(dbg().buttonEnabled(kButtonContinue));
    Stop stop;
    ASSERT_TRUE(runWithUser("/scripts/steps.lua", [&] {
        if (!waitBreak(1, &stop)) return false;
        dbg().postKey(kVkF5);
        return true;
    }));
    // The main chunk's own lines do not count, so the first eligible line is 7, the first one run
    // inside outer.
    EXPECT_EQ(stop.line, 7);

    ASSERT_TRUE(l3Kernel_GetLuaManager()->DoString("EnableDebug(false)"));
    EXPECT_EQ(lua_gethook(L), nullptr);
    EXPECT_FALSE(dbg().checked(kCheckSource));
    EXPECT_TRUE(dbg().checked(kCheckLog));  // the log window keeps its state
    ASSERT_TRUE(l3Kernel_GetLuaManager()->DoString("EnableDebug(true)"));
    EXPECT_NE(lua_gethook(L), nullptr);
    EXPECT_TRUE(dbg().checked(kCheckSource));
}

TEST_F(LuaDebuggerTest, TerminateButtonEndsTheProcessAtOnce) {
    // The threadsafe style runs the death test in a freshly started process instead of carrying on
    // from a bare fork, which matters where other threads may be running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The button is posted, not called, so the child waits for it to act. If nothing happens
    // within the ten-second time-out, the child leaves with code 0 and the test fails on the exit
    // code instead of hanging.
    EXPECT_EXIT(
        {
            luaEnableDebug(true);
            dbg().postControl(kButtonTerminate);
            // Only the button can end the process with this code.
            waitFor([] { return false; });
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(255), "");
}

// Opening a file from the list on a thread other than Lua's is put off until the Lua thread can do
// it. The test first shows watches.lua, so that the later switch to steps.lua is visible.
TEST_F(LuaDebuggerTest, FileOpenedFromTheDebuggerThreadWaitsForTheLuaThread) {
    luaEnableDebug(true);
    ASSERT_TRUE(LuaUtil::DoFile("/scripts/watches.lua"));
    dbg().fileList.setFilter("steps");
    ASSERT_TRUE(LuaUtil::DoFile("/scripts/steps.lua"));
    // The filter was set before steps.lua ran, so the list is refreshed to make that file row 0.
    dbg().fileList.refresh();
    ASSERT_TRUE(dbg().source.open("/scripts/watches.lua", 0));
    // Asked on another thread while the game runs: the tree is not touched.
    platform::Handle thread = platform::startThread([] {
        dbg().fileList.activate(0);
        return 0u;
    });
    // Joining first makes sure the request has been made, so the unchanged file below means it is
    // pending and not merely late.
    platform::joinThread(thread);
    platform::closeHandle(thread);
    EXPECT_EQ(dbg().source.shownFile(), "/scripts/watches.lua");
    // The next line run in a Lua function opens it.
    ASSERT_TRUE(l3Kernel_GetLuaManager()->DoString("local function f() return 1 end f()"));
    EXPECT_EQ(dbg().source.shownFile(), "/scripts/steps.lua");
    dbg().fileList.setFilter("");
}
