// Script events: network messages through Lua handlers over real message
// bytes, timers over a table of frame times, alarms over an injected wall
// clock, custom events, keys, GUI events and removals during walks.
#include "kernel/bindings/ScriptEventMgr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernel/LogCapture.h"
#include "kernel/bindings/KernelLuaRun.h"
#include "kernel/bindings/KernelLua.h"
#include "kernel/luahost/LuaManager.h"
#include "platform/Clock.h"

using namespace vexel::kernel;
using ferro::test::kernelLuaState;
using ferro::test::runKernelLua;
using ferro::test::ScopedLogCapture;

namespace {

// Reads a Lua global as text. Numbers are converted, while a value with no text form yields its
// type name, such as "nil" or "boolean", so a failed comparison shows what was there. The copy is
// made before the pop, while Lua still keeps the string alive.
std::string global(const char* name) {
    lua_getglobal(kernelLuaState(), name);
    const char* text = lua_tostring(kernelLuaState(), -1);
    std::string out = text != nullptr ? text : luaL_typename(kernelLuaState(), -1);
    lua_pop(kernelLuaState(), 1);
    return out;
}

// The tests share one manager singleton and one Lua state, so handlers and globals would carry
// over from test to test. Both SetUp and TearDown therefore clear the manager.
class ScriptEventTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The Lua state lives across tests, so the bindings are registered once per process and
        // not once per test.
        static bool bound = false;
        if (!bound) {
            bound = true;
            registerLuaBufferLua(kernelLuaState());
            registerKernelFunctionsLua(kernelLuaState());
            ScriptEventMgr::registerLua(kernelLuaState());
        }
        mgr().clearAll();
        mgr().dispatchCustomEvents();  // drains removals left by an earlier test
        runKernelLua("log = ''");
    }
    void TearDown() override {
        mgr().clearAll();
        // An adapter left in place would reach later tests, and the GUI test relies on starting
        // without one.
        mgr().setGuiCallAdapter(nullptr);
    }
    static ScriptEventMgr& mgr() { return ScriptEventMgr::getInstance(); }
};

// A login reply as the server sends it: id 0x0102, a 32-bit result, a text.
const uint8_t kMessage[] = {0x02, 0x01, 0x2A, 0x00, 0x00, 0x00, 'o', 'k', 0x00};

// The id is the first two bytes, low byte first: 02 01 is 0x0102, or 258. The result 2A 00 00 00
// at offset 2 is 42 and the text starts at offset 6. Handler "a" runs first although it was
// registered second, so the false from "b" is the final answer.
TEST_F(ScriptEventTest, MessageHandlersRunInNameOrderAndTheLastAnswerDecides) {
    runKernelLua(R"(
        RegNMsgHandler(0x0102, "b", function(buf) log = log .. "b"; return false end)
        RegNMsgHandler(0x0102, "a", function(buf)
            log = log .. "a:" .. buf:GetUint16(0) .. ":" .. buf:GetUint32(2) .. ":" .. buf:GetString(6) .. ";"
            return true
        end)
    )");
    EXPECT_FALSE(mgr().onNMsg(kMessage, sizeof kMessage));
    EXPECT_EQ(global("log"), "a:258:42:ok;b");

    // With only "a" left the message counts as handled.
    runKernelLua(R"(RegNMsgHandler(0x0102, "b", nil))");
    EXPECT_FALSE(mgr().onNMsg(kMessage, sizeof kMessage));  // the removal comes after this dispatch
    EXPECT_TRUE(mgr().onNMsg(kMessage, sizeof kMessage));
}

TEST_F(ScriptEventTest, UnknownMessageIdReturnsAtOnceAndKeepsRemovalsQueued) {
    // Registering nil under an existing name only queues a removal, so the timer is still present.
    // A message id with no handlers returns before the queue is worked off, which leaves both
    // counts at 1.
    runKernelLua(R"(AddTimer("t", 1, function() return false end); AddTimer("t", 1, nil))");
    EXPECT_EQ(mgr().pendingRemovalCount(), 1u);
    const uint8_t other[] = {0x99, 0x00};
    EXPECT_FALSE(mgr().onNMsg(other, sizeof other));
    EXPECT_EQ(mgr().pendingRemovalCount(), 1u);
    EXPECT_EQ(mgr().timers().size(), 1u);
    // One byte cannot hold the 16-bit id, so the message is declined.
    EXPECT_FALSE(mgr().onNMsg(other, 1));  // too short for an id
}

// A handler that returns nothing gives no answer: it is logged as an error under its name, and the
// true from "first", which sorts earlier, remains the result.
TEST_F(ScriptEventTest, NilResultIsLoggedWithTheHandlersNameAndEarlierAnswerStands) {
    ScopedLogCapture capture;
    runKernelLua(R"(
        RegNMsgHandler(0x0102, "first", function(buf) return true end)
        RegNMsgHandler(0x0102, "second", function(buf) end)
    )");
    EXPECT_TRUE(mgr().onNMsg(kMessage, sizeof kMessage));
    EXPECT_EQ(capture.count("[LUA]error occurred when call second. bug: "), 1);
}

// The six integer setters share one log text, while SetString, CopyFrom and the Size assignment
// have their own. The message has 9 bytes, so GetUint32(6) would need bytes 6 to 9 and fails,
// while GetUint8(8) reads the last byte, the terminating 0.
TEST_F(ScriptEventTest, MessageBufferIsReadOnlyBoundedAndDetachedAfterTheHandler) {
    ScopedLogCapture capture;
    runKernelLua(R"(
        RegNMsgHandler(0x0102, "w", function(buf)
            kept = buf
            results = tostring(buf:SetUint8(0, 1)) .. tostring(buf:SetSint8(0, 1)) ..
                      tostring(buf:SetUint16(0, 1)) .. tostring(buf:SetSint16(0, 1)) ..
                      tostring(buf:SetUint32(0, 1)) .. tostring(buf:SetSint32(0, 1)) ..
                      tostring(buf:SetString(0, "x")) ..
                      tostring(buf:CopyFrom(0, luaBuffer(4), 0, 1))
            buf.Size = 64
            size = buf.Size
            past = tostring(pcall(function() return buf:GetUint32(6) end))
            inside = buf:GetUint8(8)
            return true
        end)
    )");
    EXPECT_TRUE(mgr().onNMsg(kMessage, sizeof kMessage));
    EXPECT_EQ(global("results"), "falsefalsefalsefalsefalsefalsefalsefalse");
    EXPECT_EQ(global("size"), "9");
    EXPECT_EQ(global("past"), "false");
    EXPECT_EQ(global("inside"), "0");
    EXPECT_EQ(capture.count("[luaBuffer::SetData]set data to readonly buffer."), 6);
    EXPECT_EQ(capture.count("[luaBuffer::SetString]set data to readonly buffer."), 1);
    EXPECT_EQ(capture.count("[luaBuffer::CopyFrom]set data to readonly buffer."), 1);
    EXPECT_EQ(capture.count("[luaBuffer::Resize] resize a readonly buffer."), 1);

    // The message is gone: the kept handle sees nothing.
    runKernelLua("late = kept.Size; lateRead = tostring(pcall(function() return kept:GetUint8(0) end))");
    // The script may keep the handle in a global, but the bytes belong to the caller of onNMsg.
    // The handle therefore drops to size 0 after the handler, and a read through it becomes a Lua
    // error.
    EXPECT_EQ(global("late"), "0");
    EXPECT_EQ(global("lateRead"), "false");
}

bool nativeHandled(const uint8_t*, uint32_t length) { return length == sizeof kMessage; }
bool nativeDeclines(const uint8_t*, uint32_t) { return false; }

TEST_F(ScriptEventTest, LaterNativeTrueWinsAndNativeFalseLeavesTheAnswer) {
    runKernelLua(R"(RegNMsgHandler(0x0102, "b", function(buf) return false end))");
    // "c" sorts after "b", so its true comes later and replaces the false.
    mgr().regNMsgHandler(0x0102, "c", &nativeHandled);
    EXPECT_TRUE(mgr().onNMsg(kMessage, sizeof kMessage));
    // Registering again under the same name replaces the handler. Had nativeHandled stayed, the
    // answer below would be true.
    mgr().regNMsgHandler(0x0102, "c", &nativeDeclines);
    runKernelLua(R"(RegNMsgHandler(0x0102, "a", function(buf) return true end))");
    // a: true, b: false, c (native): false leaves false.
    EXPECT_FALSE(mgr().onNMsg(kMessage, sizeof kMessage));
}

// With frames of 1.0, the 1.5 timer reaches 2.0 at frame 2 and fires. It then starts again from
// zero: keeping the extra 0.5 would bring it to 1.5 already at frame 3. Returning true ends a
// timer and false keeps it, and an interval of 0 fires on each update.
TEST_F(ScriptEventTest, TimersCountFrameTimeAndRestartAfterFiring) {
    runKernelLua(R"(
        fired = ''
        frame = 0
        every = 0
        AddTimer("slow", 1.5, function() fired = fired .. frame .. ','; return false end)
        AddTimer("every", 0, function() every = every + 1; return frame >= 3 end)
    )");
    for (int frame = 1; frame <= 6; ++frame) {
        runKernelLua("frame = " + std::to_string(frame));
        EXPECT_TRUE(mgr().updateTimers(1.0f));
    }
    EXPECT_EQ(global("fired"), "2,4,6,");
    EXPECT_EQ(global("every"), "3");  // true at frame 3 stops it
    EXPECT_EQ(mgr().timers().count("every"), 0u);
}

TEST_F(ScriptEventTest, FailingTimerIsRemovedAndNilRegistrationRemovesAfterDispatch) {
    ScopedLogCapture capture;
    runKernelLua(R"(
        AddTimer("boom", 0, function() error("broken") end)
        AddTimer("keep", 5, function() return false end)
        AddTimer("gone", 5, function() return false end)
    )");
    // A timer that raises an error is dropped by the same update, so it cannot fail again on each
    // frame.
    mgr().updateTimers(0.1f);
    EXPECT_EQ(mgr().timers().count("boom"), 0u);
    EXPECT_EQ(capture.count("[LUA]error occurred when call boom. bug: "), 1);

    // Nil registration waits for the next update to take effect, unlike RemoveTimer below, which
    // acts at once when no walk is running. Removing an unknown name does nothing.
    runKernelLua(R"(AddTimer("keep", 2, nil))");
    EXPECT_EQ(mgr().timers().count("keep"), 1u);
    mgr().updateTimers(0.1f);
    EXPECT_EQ(mgr().timers().count("keep"), 0u);

    runKernelLua(R"(RemoveTimer("gone"); RemoveTimer("never there"))");
    EXPECT_EQ(mgr().timers().size(), 0u);
}

TEST_F(ScriptEventTest, RemovalsFromInsideHandlersWaitForTheWalk) {
    runKernelLua(R"(
        calls = ''
        AddTimer("a", 0, function() calls = calls .. 'a'; RemoveTimer("b"); RemoveTimer("a"); RemoveAlarm("x"); return false end)
        AddTimer("b", 0, function() calls = calls .. 'b'; return false end)
        AddTimer("c", 0, function() calls = calls .. 'c'; return false end)
        AddAlarm("x", "N0", function() end)
    )");
    // Timer "a" asks for the removal of "b", of itself and of an alarm while the timers are being
    // walked. Erasing entries at that point could invalidate the walk, so the requests have to
    // wait.
    mgr().updateTimers(1.0f);
    // "b" still ran: the removal waited for the end of the walk.
    EXPECT_EQ(global("calls"), "abc");
    EXPECT_EQ(mgr().timers().size(), 1u);
    EXPECT_EQ(mgr().timers().count("c"), 1u);
    // The alarm is gone too, although this update walked only the timers.
    EXPECT_EQ(mgr().alarms().size(), 0u);

    // clearAll from a key handler empties everything once the walk is over.
    runKernelLua(R"(
        RegKeyDownHandler("k1", function(key) calls = key end)
        RegKeyDownHandler("k0", function(key) ClearFromLua() end)
    )");
    // ClearFromLua may be defined after the handler that calls it, because Lua looks up the global
    // when the call runs.
    lua_pushcfunction(kernelLuaState(), [](lua_State*) -> int {
        ScriptEventMgr::getInstance().clearAll();
        return 0;
    });
    lua_setglobal(kernelLuaState(), "ClearFromLua");
    // "k0" clears everything first, yet "k1" still runs and records 65, since the walk finishes
    // before the handlers go. The second key finds no handler, so calls keeps its value.
    EXPECT_TRUE(mgr().onKeyDown(65));
    EXPECT_EQ(global("calls"), "65");
    EXPECT_EQ(mgr().timers().size(), 0u);
    EXPECT_TRUE(mgr().onKeyDown(66));
    EXPECT_EQ(global("calls"), "65");
}

// Handler "h" records event 7 before "i" posts event 8 from inside the dispatch. The queue is
// worked until it is empty, so the new event is delivered without a second dispatch call.
TEST_F(ScriptEventTest, CustomEventsPostedByHandlersArriveInTheSameDispatch) {
    runKernelLua(R"(
        seen = ''
        RegCustomEventHandler(7, "h", function(e)
            seen = seen .. e.Type .. ':' .. e.Data1 .. ':' .. e.Data2 .. ';'
            last = e
        end)
        RegCustomEventHandler(8, "h", function(e) seen = seen .. 'eight;' end)
    )");
    lua_pushcfunction(kernelLuaState(), [](lua_State*) -> int {
        ScriptEventMgr::getInstance().postCustomEvent(8, 0, 0);
        return 0;
    });
    lua_setglobal(kernelLuaState(), "PostEight");
    runKernelLua(R"(RegCustomEventHandler(7, "i", function(e) PostEight() end))");
    mgr().postCustomEvent(7, -1, 2);
    mgr().dispatchCustomEvents();
    EXPECT_EQ(global("seen"), "7:-1:2;eight;");
    EXPECT_EQ(mgr().queuedEventCount(), 0u);
    // The script's copy outlives the queue.
    runKernelLua("afterwards = last.Data1");
    EXPECT_EQ(global("afterwards"), "-1");
}

// A double holds whole numbers exactly only up to 2^53, so a payload near 2^63 would lose its low
// digits as a plain Lua number. The last digits, 793, show that it arrives intact.
TEST_F(ScriptEventTest, LargeEventPayloadsStayExact) {
    runKernelLua(R"(RegCustomEventHandler(9, "h", function(e) data = e.Data; id = tostring(e:GetDataAsMPID()) end))");
    CustomEvent event;
    event.Type = 9;
    event.Data = static_cast<int64_t>(0x7FFFFFFFFFFFFFF1ull);
    mgr().postCustomEvent(event);
    mgr().dispatchCustomEvents();
    EXPECT_EQ(global("data"), "9223372036854775793");
    EXPECT_EQ(global("id"), "9223372036854775793");

    event.Data = -5;  // small values stay numbers
    mgr().postCustomEvent(event);
    mgr().dispatchCustomEvents();
    EXPECT_EQ(global("data"), "-5");
    // The id reads the same 64 bits as unsigned, so -5 becomes 2^64 - 5.
    EXPECT_EQ(global("id"), "18446744073709551611");
}

bool g_adapterCalled = false;
// Stands in for the code that calls Lua GUI handlers. It records that it was reached, turns away
// objects that are not functions, and counts a return value of 2 as handled.
bool fakeAdapter(const luabind::object& function, const GUIEvent& event) {
    g_adapterCalled = true;
    if (luabind::type(function) != LUA_TFUNCTION) return false;
    return luabind::call_function<int>(function, event.Type, event.Data1) == 2;
}
// A native handler also reports success with 2, and it is called without the adapter.
int32_t nativeGui(const GUIEvent& event) { return event.Type == 3 ? 2 : 0; }

// The Lua handler answers 2 for type 1 and 0 for others, so the click is handled and type 5 is
// not. A name with no handlers and a null name both give false. In the last step the Lua handler
// declines type 3 and the native one accepts it.
TEST_F(ScriptEventTest, GuiEventsGoThroughTheAdapter) {
    runKernelLua(
        R"(RegGUIEventHandler("ok_button", "h", function(kind, data) clicked = data; return kind == 1 and 2 or 0 end))");
    GUIEvent click{1, 42, 0};
    g_adapterCalled = false;
    EXPECT_FALSE(mgr().fireGUIEvent("ok_button", click));  // no adapter: Lua handlers skipped
    EXPECT_FALSE(g_adapterCalled);
    mgr().setGuiCallAdapter(&fakeAdapter);
    EXPECT_TRUE(mgr().fireGUIEvent("ok_button", click));
    EXPECT_EQ(global("clicked"), "42");
    EXPECT_FALSE(mgr().fireGUIEvent("ok_button", GUIEvent{5, 0, 0}));
    EXPECT_FALSE(mgr().fireGUIEvent("other", click));
    EXPECT_FALSE(mgr().fireGUIEvent(nullptr, click));
    mgr().regGUIEventHandler("ok_button", "native", &nativeGui);
    EXPECT_TRUE(mgr().fireGUIEvent("ok_button", GUIEvent{3, 0, 0}));
}

// Key-down and key-up handlers are kept apart: each event adds one entry, with its own letter and
// the key code.
TEST_F(ScriptEventTest, KeyHandlersGetTheCode) {
    runKernelLua(R"(
        keys = ''
        RegKeyDownHandler("d", function(k) keys = keys .. 'd' .. k end)
        RegKeyUpHandler("u", function(k) keys = keys .. 'u' .. k end)
    )");
    EXPECT_TRUE(mgr().onKeyDown(13));
    EXPECT_TRUE(mgr().onKeyUp(13));
    EXPECT_EQ(global("keys"), "d13u13");
}

// --- alarms --------------------------------------------------------------------------

int64_t g_eventNow = 0;
// The clock source is a plain function pointer, so the fake time has to live in a global that the
// tests move by hand.
int64_t eventClock() { return g_eventNow; }
int g_fired = 0;
void countAlarm() { ++g_fired; }

// Builds the second count for a UTC calendar time; here the month runs from 1 to 12, unlike the M
// item of an alarm spec.
int64_t at(int year, int month, int day, int hour, int minute, int second) {
    platform::CalendarTime t;
    t.year = year;
    t.month = month;
    t.day = day;
    t.hour = hour;
    t.minute = minute;
    t.second = second;
    return platform::utcToSeconds(t);
}

// The zone is fixed to UTC so that alarm specs and times built by at() agree on any machine.
// TearDown passes null for both settings, so the fake clock does not reach other tests.
class AlarmTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::setTimeZone("UTC");
        platform::setWallClockSource(&eventClock);
        g_fired = 0;
    }
    void TearDown() override {
        platform::setWallClockSource(nullptr);
        platform::setTimeZone(nullptr);
    }
};

// An alarm fires if a matching time lies after the previous check and not after the current one:
// 10:59:30 to 11:00:10 passes N0, but starting exactly at 11:00:00 does not. Months count from 0,
// so M11 is December, and years from 1900, so Y126 is 2026. W1 is Monday. A field left out matches
// any value, letters work in either case, and the unknown item Q9 is ignored.
TEST_F(AlarmTest, SpecsFireWhenTheClockPassesThem) {
    struct Case {
        const char* spec;
        int64_t from;
        int64_t to;
        bool fires;
    };
    // 2026-01-05 is a Monday.
    const Case cases[] = {
        {"N0", at(2026, 3, 4, 10, 59, 59), at(2026, 3, 4, 11, 0, 0), true},
        {"N0", at(2026, 3, 4, 10, 59, 30), at(2026, 3, 4, 11, 0, 10), true},
        {"N0", at(2026, 3, 4, 11, 0, 0), at(2026, 3, 4, 11, 0, 30), false},
        {"N30", at(2026, 3, 4, 11, 29, 59), at(2026, 3, 4, 11, 30, 0), true},
        {"n30", at(2026, 3, 4, 11, 29, 0), at(2026, 3, 4, 11, 29, 59), false},
        {"H8;N0", at(2026, 3, 4, 7, 59, 59), at(2026, 3, 4, 8, 0, 0), true},
        {"H8;N0", at(2026, 3, 4, 8, 59, 59), at(2026, 3, 4, 9, 0, 0), false},
        {"M0;N0", at(2026, 1, 4, 7, 59, 59), at(2026, 1, 4, 8, 0, 0), true},
        {"M0;N0", at(2026, 2, 4, 7, 59, 59), at(2026, 2, 4, 8, 0, 0), false},
        {"Y126;N0", at(2026, 6, 1, 0, 59, 59), at(2026, 6, 1, 1, 0, 0), true},
        {"y126;N0", at(2025, 6, 1, 0, 59, 59), at(2025, 6, 1, 1, 0, 0), false},
        {"W1;H20;N15", at(2026, 1, 5, 20, 14, 59), at(2026, 1, 5, 20, 15, 0), true},
        {"W1;H20;N15", at(2026, 1, 6, 20, 14, 59), at(2026, 1, 6, 20, 15, 0), false},
        {"D31;M11;H23;N59", at(2026, 12, 31, 23, 58, 59), at(2026, 12, 31, 23, 59, 0), true},
        {"D30;N0", at(2026, 12, 31, 23, 59, 59), at(2027, 1, 1, 0, 0, 0), false},
        {"Q9;N5junk;", at(2026, 3, 4, 11, 4, 59), at(2026, 3, 4, 11, 5, 0), true},
    };
    for (const Case& c : cases) {
        // A new manager for each case keeps the last check time and the accumulated seconds of one
        // case out of the next.
        ScriptEventMgr mgr;
        mgr.addAlarm("alarm", c.spec, &countAlarm);
        g_fired = 0;
        g_eventNow = c.from;
        mgr.updateAlarms(1.0f);  // starts the clock, fires nothing
        g_eventNow = c.to;
        mgr.updateAlarms(1.0f);
        EXPECT_EQ(g_fired, c.fires ? 1 : 0) << c.spec << " from " << c.from << " to " << c.to;
    }
}

TEST_F(AlarmTest, ChecksRunOncePerAccumulatedSecondAndAlarmsStay) {
    ScriptEventMgr mgr;
    mgr.addAlarm("hourly", "N0", &countAlarm);
    g_eventNow = at(2026, 3, 4, 10, 59, 59);
    mgr.updateAlarms(0.6f);  // below a second: no check, the clock has not started
    g_eventNow = at(2026, 3, 4, 11, 0, 0);
    // 0.6 + 0.6 passes one second, so a check runs. It has no earlier time to compare with, so
    // nothing fires even though the clock stands exactly on the hour.
    mgr.updateAlarms(0.6f);  // first check only starts the clock
    EXPECT_EQ(g_fired, 0);
    g_eventNow = at(2026, 3, 4, 11, 59, 59);
    // From 11:00:00 to 11:59:59 no new full hour is passed. This check only moves the starting
    // point forward.
    mgr.updateAlarms(1.0f);
    g_eventNow = at(2026, 3, 4, 12, 0, 1);
    mgr.updateAlarms(0.5f);  // accumulated 0.5: not yet
    EXPECT_EQ(g_fired, 0);
    // The span checked is now 11:59:59 to 12:00:01, which contains 12:00:00, so the alarm fires
    // once. It stays registered for the next hour.
    mgr.updateAlarms(0.5f);
    EXPECT_EQ(g_fired, 1);
    EXPECT_EQ(mgr.alarms().size(), 1u);
}

TEST(AlarmSpecParse, ItemsLettersAndNumbers) {
    const AlarmSpec a = AlarmSpec::parse("W1;h20;N15");
    EXPECT_TRUE(a.hasWeekday && a.hasHour);
    EXPECT_FALSE(a.hasDay || a.hasMonth || a.hasYear);
    EXPECT_EQ(a.weekday, 1);
    EXPECT_EQ(a.hour, 20);
    EXPECT_EQ(a.minute, 15);
    EXPECT_EQ(a.second, 0);

    // A later item overrides an earlier one, so N ends at -9: spaces are skipped, the sign is
    // accepted and parsing stops at x. A letter with no digits still marks its field as present,
    // with value 0, and empty items are passed over.
    const AlarmSpec b = AlarmSpec::parse("N5;N  -9x;Hq;;D");
    EXPECT_EQ(b.minute, -9);
    EXPECT_TRUE(b.hasHour);
    EXPECT_EQ(b.hour, 0);
    EXPECT_TRUE(b.hasDay);
    EXPECT_EQ(b.day, 0);

    const AlarmSpec c = AlarmSpec::parse("Y99999999999999999999");
    // A number too large for the field is held at the 32-bit maximum instead of wrapping.
    EXPECT_EQ(c.year, 2147483647);
    // A null spec is accepted and parses without an hour condition.
    const AlarmSpec none = AlarmSpec::parse(nullptr);
    EXPECT_FALSE(none.hasHour);
}

}  // namespace
