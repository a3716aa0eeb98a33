// The Lua debugger through its dialogs: the debugger thread's modeless
// dialogs show the models and take the user's input, in memory and on a
// display (the test's own Xvfb when the run has none), with a screenshot of
// each window as a test artefact.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "LuaDebuggerFixture.h"

using namespace vexel::kernel;
using namespace ferro::test::luadebug;
namespace dlg = platform::dialog;
using platform::Handle;
using platform::kNoHandle;

namespace {

// The dialogs belong to the debugger thread: work on them runs there, and the
// test waits (bounded) for it to finish.
bool onDebugger(const std::function<void()>& work) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    dlg::postDialogTask([work, done] {
        work();
        done->store(true);
    });
    return waitFor([&] { return done->load(); });
}

// A value read on the debugger thread.
template <class T>
T readOnDebugger(const std::function<T()>& read) {
    T value{};
    EXPECT_TRUE(onDebugger([&] { value = read(); }));
    return value;
}

// Waits (bounded) until a condition read on the debugger thread holds.
bool waitOnDebugger(const std::function<bool()>& condition) {
    const uint64_t end = platform::monotonicMs() + kTimeoutMs;
    while (!readOnDebugger<bool>(condition)) {
        if (platform::monotonicMs() > end) return false;
        platform::sleepMs(1);
    }
    return true;
}

Handle item(const DlgWnd& window, int id) { return dlg::dialogItem(window.window(), id); }

std::vector<std::string> listRows(Handle list) {
    std::vector<std::string> rows;
    for (int r = 0; r < dlg::listRowCount(list); ++r) rows.push_back(dlg::listCell(list, r, 0));
    return rows;
}

bool windowsBuilt() {
    DlgMain& d = luaDebugger();
    for (const DlgWnd* w : d.windows()) {
        if (w->window() == kNoHandle) return false;
    }
    return true;
}

class LuaDebuggerDialogs : public LuaDebuggerTest {};

}  // namespace

TEST_F(LuaDebuggerDialogs, TheDialogsShowTheModelsAndTakeTheUsersInput) {
    luaEnableDebug(true);
    ASSERT_TRUE(waitFor(windowsBuilt));
    DlgMain& d = dbg();
    const Handle console = d.window();
    EXPECT_TRUE(waitOnDebugger([&] {
        return dlg::isWindowVisible(console) && dlg::isWindowVisible(d.source.window()) &&
               dlg::buttonChecked(item(d, kCheckSource)) && dlg::isWindowEnabled(item(d, kButtonBreak)) &&
               !dlg::isWindowEnabled(item(d, kButtonStepOver));
    }));
    // The windows are placed around the console.
    const dlg::Rect m = readOnDebugger<dlg::Rect>([&] { return dlg::windowRect(console); });
    const dlg::Rect s = readOnDebugger<dlg::Rect>([&] { return dlg::windowRect(d.source.window()); });
    EXPECT_EQ(s.left, m.left);
    EXPECT_EQ(s.top, m.bottom);
    EXPECT_EQ(readOnDebugger<dlg::Rect>([&] { return dlg::windowRect(d.log.window()); }).left, m.right);

    // A breakpoint from a click in the source window's gutter.
    ASSERT_TRUE(d.source.open("/scripts/steps.lua", 0));
    const Handle edit = item(d.source, kSourceEdit);
    ASSERT_TRUE(waitOnDebugger([&] { return dlg::windowText(edit) == kSteps; }));
    EXPECT_EQ(readOnDebugger<std::string>([&] { return dlg::windowText(d.source.window()); }), "/scripts/steps.lua");
    ASSERT_TRUE(onDebugger([&] { dlg::clickEditGutter(edit, 7); }));
    ASSERT_TRUE(waitFor([&] { return d.breakpoints.breakpoints().size() == 1; }));
    EXPECT_TRUE(waitOnDebugger([&] {
        return listRows(item(d.breakpoints, kBreakpointList)) ==
               std::vector<std::string>{"O { /scripts/steps.lua Line 7 }"};
    }));

    int32_t movedLine = 0;
    std::vector<std::string> stackRows;
    std::vector<WatchRow> watchRows;
    std::string step = "first break";
    const bool ok = runWithUser("/scripts/steps.lua", [&] {
        Stop stop;
        if (!waitBreak(1, &stop)) return false;
        step = "paused state shown";
        // Paused: the current-line arrow, the call stack, the buttons, the log.
        if (!waitOnDebugger([&] {
                return dlg::isWindowEnabled(item(d, kButtonStepOver)) &&
                       !dlg::isWindowEnabled(item(d, kButtonBreak)) &&
                       listRows(item(d.callStack, kCallStackList)) == d.callStack.lines() &&
                       dlg::windowText(item(d.log, kLogEdit)).find("break [/scripts/steps.lua]{Line: 7") !=
                           std::string::npos &&
                       d.source.fileMarks().currentLine == 7;
            })) {
            return false;
        }
        step = "watch added";
        stackRows = readOnDebugger<std::vector<std::string>>([&] { return listRows(item(d.callStack, kCallStackList)); });
        // A new watch typed into the blank row's cell editor.
        onDebugger([&] {
            const Handle list = item(d.watch, kWatchList);
            dlg::listSelect(list, dlg::listRowCount(list) - 1);
            dlg::sendMessage(list, dlg::kWmLButtonDown, 0, 5);
            const Handle editor = item(d.watch, kWatchCellEditor);
            dlg::typeText(editor, "inner");
            dlg::sendKey(editor, dlg::kVkReturn);
        });
        if (!waitFor([&] { return d.watch.rows().size() == 1; })) return false;
        watchRows = d.watch.rows();
        step = "step into";
        // F11 in the source window steps into inner.
        onDebugger([&] { dlg::sendKey(edit, kVkF11); });
        if (!waitBreak(2, &stop) || stop.line != 3) return false;
        // A double click on the caller's row moves the current line there.
        step = "call stack shown";
        if (!waitOnDebugger([&] {
                return dlg::listCell(item(d.callStack, kCallStackList), 0, 0).find("Line 3}") != std::string::npos;
            })) {
            for (const std::string& row : readOnDebugger<std::vector<std::string>>(
                     [&] { return listRows(item(d.callStack, kCallStackList)); }))
                step += "\n" + row;
            for (const std::string& line : d.callStack.lines()) step += "\nmodel " + line;
            return false;
        }
        onDebugger([&] {
            const Handle list = item(d.callStack, kCallStackList);
            dlg::listSelect(list, 1);
            dlg::sendMessage(list, dlg::kWmLButtonDblClk, 0, 0);
        });
        movedLine = d.breakpoints.currentLine();
        step = "continue";
        onDebugger([&] { dlg::pressButton(console, kButtonContinue); });
        return true;
    });
    ASSERT_TRUE(ok) << step;
    EXPECT_EQ(global("result"), "6");
    EXPECT_EQ(movedLine, 7);
    ASSERT_GE(stackRows.size(), 2u);
    EXPECT_EQ(stackRows[0], "Lua: local outer() {/scripts/steps.lua Line 7}");
    ASSERT_EQ(watchRows.size(), 1u);
    EXPECT_EQ(watchRows[0].name, "inner");
    EXPECT_EQ(watchRows[0].type, "function");
    EXPECT_EQ(watchRows[0].scope, "upvalue");
    EXPECT_TRUE(waitOnDebugger([&] {
        const Handle list = item(d.watch, kWatchList);
        // Inside inner the name is no upvalue: the last evaluation said so.
        return dlg::listRowCount(list) == 2 && dlg::listCell(list, 0, 0) == "inner" &&
               dlg::listCell(list, 0, 3) == "unknown" && dlg::listCell(list, 1, 0).empty();
    }));

    // The file list: the chunks run, narrowed by the filter typed.
    host.write("Other.lua", "x = 1\n");
    ASSERT_TRUE(LuaUtil::DoFile("/scripts/Other.lua"));
    ASSERT_TRUE(onDebugger([&] { dlg::pressButton(d.fileList.window(), kFileRefreshButton); }));
    EXPECT_TRUE(waitOnDebugger([&] {
        const std::vector<std::string> rows = listRows(item(d.fileList, kFileListBox));
        return std::find(rows.begin(), rows.end(), "/scripts/other.lua") != rows.end() &&
               std::find(rows.begin(), rows.end(), "/scripts/steps.lua") != rows.end();
    }));
    ASSERT_TRUE(onDebugger([&] { dlg::typeText(item(d.fileList, kFileFilterEdit), "OTH"); }));
    EXPECT_TRUE(waitOnDebugger([&] {
        return listRows(item(d.fileList, kFileListBox)) == std::vector<std::string>{"/scripts/other.lua"};
    }));

    // The console's check box hides its window; closing a tool window does too.
    ASSERT_TRUE(onDebugger([&] { dlg::pressButton(console, kCheckLog); }));
    EXPECT_TRUE(waitOnDebugger([&] { return !d.log.visible() && !dlg::isWindowVisible(d.log.window()); }));
    ASSERT_TRUE(onDebugger([&] { dlg::sendMessage(d.watch.window(), dlg::kWmClose, 0, 0); }));
    EXPECT_TRUE(waitOnDebugger([&] {
        return !dlg::isWindowVisible(d.watch.window()) && !dlg::buttonChecked(item(d, kCheckWatch));
    }));
    // Ended with the thread.
    const Handle source = d.source.window();
    d.close();
    EXPECT_FALSE(dlg::isWindow(source));
    EXPECT_EQ(d.source.window(), kNoHandle);
}

namespace {

std::filesystem::path artefact(const std::string& name) {
    std::filesystem::path dir = FERRO_ARTEFACT_DIR;
    std::filesystem::create_directories(dir);
    return dir / name;
}

// Saves what the window shows; empty for a PNG of plausible size, else why not.
std::string screenshot(Handle dialog, const std::string& name) {
    const std::filesystem::path path = artefact(name);
    if (!dlg::displaySaveScreenshot(dialog, path.string())) return name + ": not saved";
    std::ifstream in(path, std::ios::binary);
    char signature[8] = {};
    in.read(signature, 8);
    if (std::string(signature + 1, 3) != "PNG") return name + ": no PNG";
    if (std::filesystem::file_size(path) < 2000) return name + ": an empty picture";
    return {};
}

class LuaDebuggerOnDisplay : public LuaDebuggerTest {
protected:
    void SetUp() override {
        FERRO_REQUIRE_DISPLAY();
        LuaDebuggerTest::SetUp();
        dlg::selectDialogBackend(dlg::DialogBackend::Display);
        ASSERT_EQ(dlg::dialogBackend(), dlg::DialogBackend::Display);
    }
    void TearDown() override {
        LuaDebuggerTest::TearDown();
        dlg::selectDialogBackend(dlg::DialogBackend::InMemory);
    }
};

}  // namespace

TEST_F(LuaDebuggerOnDisplay, ControlWindowSourceGutterCallStackWatchesAndLogOnTheScreen) {
    luaEnableDebug(true);
    ASSERT_TRUE(waitFor(windowsBuilt));
    DlgMain& d = dbg();
    const Handle console = d.window();
    // Every window is drawn where the console's placing put it.
    ASSERT_TRUE(waitOnDebugger([&] {
        for (const DlgWnd* w : d.windows()) {
            const dlg::Rect frame = dlg::displayedFrame(w->window());
            if (frame.right - frame.left < 50 || frame.bottom - frame.top < 50) return false;
        }
        return true;
    }));
    const dlg::Rect m = readOnDebugger<dlg::Rect>([&] { return dlg::displayedFrame(console); });
    EXPECT_TRUE(waitOnDebugger([&] {
        const dlg::Rect s = dlg::displayedFrame(d.source.window());
        return s.left == m.left && s.top == m.bottom;
    })) << "the source window sits below the console";

    // A click in the gutter's mark square sets a breakpoint.
    ASSERT_TRUE(d.source.open("/scripts/steps.lua", 0));
    const Handle edit = item(d.source, kSourceEdit);
    ASSERT_TRUE(waitOnDebugger([&] { return dlg::windowText(edit) == kSteps; }));
    bool clicked = false;
    ASSERT_TRUE(waitOnDebugger([&] { return clicked = dlg::displayClickEditGutter(edit, 7); }));
    EXPECT_TRUE(clicked);
    ASSERT_TRUE(waitFor([&] { return d.breakpoints.breakpoints().size() == 1; }));
    EXPECT_EQ(d.breakpoints.breakpoints()[0].line, 7);
    // A watch typed into the cell editor a click on the blank row opened.
    const Handle watchList = item(d.watch, kWatchList);
    ASSERT_TRUE(waitOnDebugger([&] { return dlg::displayClickCell(watchList, 0, 1); }));
    ASSERT_TRUE(waitOnDebugger([&] {
        const Handle editor = item(d.watch, kWatchCellEditor);
        return editor != kNoHandle && dlg::focusedWindow() == editor && dlg::displayedFrame(editor).right > 0;
    }));
    ASSERT_TRUE(onDebugger([&] {
        dlg::displayTypeText("inner");
        dlg::displaySendKey(dlg::kVkReturn);
    }));
    ASSERT_TRUE(waitFor([&] { return d.watch.watches().size() == 1; })) << readOnDebugger<std::string>([&] {
        const Handle editor = item(d.watch, kWatchCellEditor);
        return std::to_string(editor) + " [" + dlg::windowText(editor) + "] focus " + std::to_string(dlg::focusedWindow());
    });
    EXPECT_EQ(d.watch.watches()[0].name, "inner");

    std::vector<std::string> failedShots;
    int32_t movedLine = 0;
    std::string step = "first break";
    const bool ok = runWithUser("/scripts/steps.lua", [&] {
        Stop stop;
        if (!waitBreak(1, &stop)) return false;
        step = "paused state drawn";
        if (!waitOnDebugger([&] {
                return dlg::isWindowEnabled(item(d, kButtonStepOver)) &&
                       dlg::listRowCount(item(d.callStack, kCallStackList)) >= 2 &&
                       dlg::listCell(item(d.watch, kWatchList), 0, 3) == "upvalue";
            })) {
            return false;
        }
        onDebugger([&] {
            const std::pair<const DlgWnd*, const char*> windows[] = {
                {&d, "luadebug-console.png"},     {&d.source, "luadebug-source.png"},
                {&d.callStack, "luadebug-callstack.png"}, {&d.watch, "luadebug-watch.png"},
                {&d.log, "luadebug-log.png"},     {&d.breakpoints, "luadebug-breakpoints.png"}};
            for (const auto& [window, name] : windows)
                if (std::string why = screenshot(window->window(), name); !why.empty()) failedShots.push_back(why);
        });
        // F11 on the screen steps into inner.
        step = "F11";
        onDebugger([&] { dlg::displaySendKey(kVkF11); });
        if (!waitBreak(2, &stop) || stop.line != 3) return false;
        // A double click on the caller's row moves the current line there.
        step = "double click";
        if (!waitOnDebugger([&] {
                return dlg::listCell(item(d.callStack, kCallStackList), 0, 0).find("Line 3}") != std::string::npos;
            })) {
            return false;
        }
        onDebugger([&] { dlg::displayClickCell(item(d.callStack, kCallStackList), 1, 0, true); });
        if (!waitFor([&] { return d.breakpoints.currentLine() == 7; })) return false;
        movedLine = d.breakpoints.currentLine();
        step = "continue";
        onDebugger([&] { dlg::displayClick(item(d, kButtonContinue)); });
        return true;
    });
    ASSERT_TRUE(ok) << step;
    EXPECT_EQ(global("result"), "6");
    EXPECT_EQ(movedLine, 7);
    EXPECT_TRUE(failedShots.empty()) << failedShots.front();
    // The log check box on the screen hides the log window.
    ASSERT_TRUE(onDebugger([&] { dlg::displayClick(item(d, kCheckLog)); }));
    EXPECT_TRUE(waitFor([&] { return !d.log.visible(); }));
}
