// The animation interface against a recording owner: the request queue, the
// random re-play, the attributes, and the Lua callbacks through the real
// Lua state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CharacterTestSupport.h"
#include "engine/scene/SceneTestSupport.h"
#include "platform/CRuntime.h"

namespace ferro::test {
namespace {

using Event = RecordingCharacter::Event;
using Calls = std::vector<std::string>;

// Runs the character interface against an owner that logs each engine call as text and each fired
// event as a kind, id and two times. The queue and timer tests use a bare character on the stack:
// they put requests in, call tick, and compare the logs word for word. The script tests use the
// shared owner, which SetUp publishes to Lua as ref, ch and obj, so the class and the Lua bindings
// must be registered before those names are made. Live Lua callbacks are counted statically, not
// per character, so tests compare that count with a value taken earlier.
class CharacterTest : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        kernel::l3Kernel_RegisterClass("RecordingCharacter", &createStub<RecordingCharacter>,
                                       &destroyStub<RecordingCharacter>, RecordingCharacter::ScriptInterface::instance());
        ICharacter::registerLua(lua()->state());
        owner = make<RecordingCharacter>("RecordingCharacter", "rc");
        ASSERT_TRUE(owner);
        luabind::globals(lua()->state())["ref"] = kernel::ObjectRef(owner.get());
        ASSERT_TRUE(lua()->DoString("ch = AutorefObject2ICharacter(ref) obj = ref.pointer"));
    }
    void TearDown() override {
        // The Lua names are cleared and collected while the owner and the Lua state still exist;
        // reset and the base teardown come after.
        lua()->DoString("ch = nil obj = nil ref = nil collectgarbage()");
        owner.reset();
        SceneTest::TearDown();
    }
    static kernel::LuaManager* lua() { return kernel::l3Kernel_GetLuaManager(); }
    // ASSERT leaves only this helper when a chunk fails. The calling test records the failure and
    // carries on with whatever the script had set up.
    void run(const char* text) { ASSERT_TRUE(lua()->DoString(text)) << text; }
    template <class T>
    T global(const char* name) {
        return luabind::object_cast<T>(luabind::globals(lua()->state())[name]);
    }

    utils::AutoRef<RecordingCharacter> owner;
};

TEST_F(CharacterTest, QueueRulesTable) {
    struct Case {
        const char* name;
        // Each act makes its requests and, where the case needs the queue drained, ticks by
        // itself. A case without a tick shows what happens at the moment of the call.
        std::function<void(RecordingCharacter&)> act;
        Calls calls;
        std::vector<Event> events;
    };
    const std::vector<Case> cases = {
        {"second doAction replaces the fades",
         [](RecordingCharacter& c) {
             // Same id and same kind share one queue entry. The later call overwrites 0.1 and 0.2
             // with 0.3 and 0.4 and adds the lock, and no event is fired for the values that were
             // replaced.
             c.doAction(7, 0.1f, 0.2f, false);
             c.doAction(7, 0.3f, 0.4f, true);
             EXPECT_EQ(c.pendingRequests().size(), 1u);
             c.tick(0.016f);
         },
         {"find 7", "imDoAction 7 0.3 0.4 lock"},
         {}},
        {"doCycle merges per id and kind",
         [](RecordingCharacter& c) {
             // Kind is part of the key, so cycle 7 and action 7 are two entries. The third call
             // updates the first entry in place, which is why the cycle still goes out ahead of
             // the action, with 0.75 and 0.2.
             c.doCycle(7, 0.5f, 0.1f);
             c.doAction(7, 0.25f, 0.5f, false);
             c.doCycle(7, 0.75f, 0.2f);
             c.tick(0.016f);
         },
         {"find 7", "imDoCycle 7 0.75 0.2", "find 7", "imDoAction 7 0.25 0.5"},
         {}},
        {"clearCycle of a queued cycle drops it only",
         [](RecordingCharacter& c) {
             // The cycle never reached the owner, so there is nothing to fade out: no find, no
             // imClearCycle, only a kind 3 event for the dropped id. The call still answers true.
             c.doCycle(5, 1.0f, 0.25f);
             EXPECT_TRUE(c.clearCycle(5, 0.5f));
             c.tick(0.016f);
         },
         {},
         {{3, 5, 0.0f, 0.0f}}},
        {"clearCycle without a queued cycle runs at once",
         [](RecordingCharacter& c) {
             // The queued action 5 is not a cycle and does not stop clearCycle from going straight
             // to the owner. Id 6 is not known, so it ends after the lookup, and without an event.
             c.doAction(5, 0.25f, 0.5f, false);
             c.clearCycle(5, 0.5f);
             c.clearCycle(6, 0.5f);
         },
         {"find 5", "imClearCycle 5 0.5", "find 6"},
         {}},
        {"removeAction of a queued action drops it only",
         [](RecordingCharacter& c) {
             // The first removal takes the queued request away and fires kind 3. The second finds
             // the queue empty and therefore goes on to the owner.
             c.doAction(5, 0.25f, 0.5f, false);
             c.removeAction(5);
             c.removeAction(5);
         },
         {"find 5", "imRemoveAction 5"},
         {{3, 5, 0.0f, 0.0f}}},
        {"clearAllCycle drops queued cycles and answers the owner",
         [](RecordingCharacter& c) {
             // Only cycles 1 and 3 leave the queue, each with its own event in queue order, while
             // action 2 stays. The return value is the owner's answer, so false comes back even
             // though queued entries were dropped.
             c.doCycle(1, 1.0f, 0.25f);
             c.doAction(2, 0.25f, 0.5f, false);
             c.doCycle(3, 1.0f, 0.25f);
             c.result = false;
             EXPECT_FALSE(c.clearAllCycle(0.5f));
             c.result = true;
             EXPECT_EQ(c.pendingRequests().size(), 1u);
         },
         {"imClearAllCycle 0.5"},
         {{3, 1, 0.0f, 0.0f}, {3, 3, 0.0f, 0.0f}}},
        {"removeAllAction drops queued actions",
         [](RecordingCharacter& c) {
             // The mirror case: action 2 goes with an event, and cycle 1 survives to be played by
             // the tick.
             c.doAction(2, 0.25f, 0.5f, false);
             c.doCycle(1, 1.0f, 0.25f);
             EXPECT_TRUE(c.removeAllAction());
             c.tick(0.016f);
         },
         {"imRemoveAllAction", "find 1", "imDoCycle 1 1 0.25"},
         {{3, 2, 0.0f, 0.0f}}},
        {"a missing id and a refused operation fire kind 3",
         [](RecordingCharacter& c) {
             // Id 99 fails at the lookup, so no imDoAction follows. Id 5 is found but the owner
             // refuses it. Both end the same way, with kind 3 and removal from the queue, so a
             // failed request is not tried again.
             c.doAction(99, 0.25f, 0.5f, false);
             c.doCycle(5, 1.0f, 0.25f);
             c.result = false;
             c.tick(0.016f);
             EXPECT_TRUE(c.pendingRequests().empty());
         },
         {"find 99", "find 5", "imDoCycle 5 1 0.25"},
         {{3, 99, 0.0f, 0.0f}, {3, 5, 0.0f, 0.0f}}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        RecordingCharacter c;
        // The ids the lookup will find. 6 and 99 are left out on purpose for the cases that need a
        // miss.
        c.known = {1, 2, 3, 5, 7};
        test.act(c);
        EXPECT_EQ(c.calls, test.calls);
        EXPECT_EQ(c.events, test.events);
    }
}

TEST_F(CharacterTest, RequestsWaitForTheOwnersFirstUpdate) {
    RecordingCharacter c;
    c.known = {4};
    c.doCycle(4, 1.0f, 0.25f);
    c.doAction(4, 0.25f, 0.5f, false);
    EXPECT_TRUE(c.calls.empty());
    // A step of zero seconds is enough to drain the queue; it is the update that counts, not the
    // time passed.
    c.tick(0.0f);
    EXPECT_EQ(c.calls, (Calls{"find 4", "imDoCycle 4 1 0.25", "find 4", "imDoAction 4 0.25 0.5"}));
    EXPECT_TRUE(c.pendingRequests().empty());
}

TEST_F(CharacterTest, IdListsParseLikeAtoi) {
    EXPECT_EQ(ICharacter::parseIdList(""), (std::vector<int32_t>{}));
    EXPECT_EQ(ICharacter::parseIdList("12,5,7"), (std::vector<int32_t>{12, 5, 7}));
    EXPECT_EQ(ICharacter::parseIdList("4"), (std::vector<int32_t>{4}));
    // An empty first item ends the list after a single 0, and the 3 is not read. An empty item
    // further on, as in the next line, also gives 0 but parsing continues past it.
    EXPECT_EQ(ICharacter::parseIdList(",3"), (std::vector<int32_t>{0}));
    EXPECT_EQ(ICharacter::parseIdList("x,,-2 ,9z"), (std::vector<int32_t>{0, 0, -2, 9}));
}

TEST_F(CharacterTest, RandomReplayFollowsTheSeededGenerator) {
    // The expected timer values draw from the same generator, seeded alike.
    platform::crtSrand(77);
    std::vector<float> u;
    // Each draw keeps the low 8 bits and scales them to 0 through 1. The checks below use the
    // first and third values, so one more draw is taken in between; a change in how often the
    // character draws would shift the re-arm value.
    for (int i = 0; i < 3; ++i) u.push_back(static_cast<float>(platform::crtRand() & 255) / 255.0f);
    platform::crtSrand(77);

    RecordingCharacter c;
    c.known = {3, 9, 11};
    // With bounds 2 and 4 the first arming lies between 0 and 2 seconds and later ones between 2
    // and 4. A draw of 0.5 would give 1 second first, then 3.
    c.setActionRandomTimeFrom(2.0f);
    c.setActionRandomTimeTo(4.0f);
    c.setActionText("3,9");  // queues 3 and 9 at once
    c.tick(0.0f);          // arms: timer = 0 + u0 * 2, nothing re-played
    EXPECT_FLOAT_EQ(c.getReplayTimer(), u[0] * 2.0f);
    c.calls.clear();
    c.doAction(11, 0.1f, 0.1f, false);
    const float first = c.getReplayTimer();
    c.tick(first / 2);  // not yet
    EXPECT_FLOAT_EQ(c.getReplayTimer(), first - first / 2);
    c.calls.clear();
    c.doAction(11, 0.1f, 0.1f, false);
    c.events.clear();
    // Half of first is left on the timer, so this step overshoots. The surplus is not carried
    // over: the new value is exactly the lower bound plus the drawn part.
    c.tick(first);  // runs out: re-arm from + u2 * 2 and re-play
    EXPECT_FLOAT_EQ(c.getReplayTimer(), 2.0f + u[2] * 2.0f);
    EXPECT_EQ(c.events, (std::vector<Event>{{3, 11, 0.0f, 0.0f}}));  // the queued action was dropped
    // The re-play clears actions before queueing its own, so 11 is dropped without a lookup.
    // Actions 3 and 9 are queued and issued within the same tick.
    EXPECT_EQ(c.calls, (Calls{"imRemoveAllAction", "find 3", "imDoAction 3 0.25 0.5", "find 9", "imDoAction 9 0.25 0.5"}));
}

TEST_F(CharacterTest, EqualBoundsNeverReplayAndStopAllSwitchesOff) {
    RecordingCharacter c;
    c.setActionRandomTimeFrom(1.5f);
    c.setActionRandomTimeTo(1.5f);
    c.setActionText("3");
    c.tick(0.0f);
    EXPECT_EQ(c.calls, (Calls{"imRemoveAllAction", "find 3"}));  // what setting the text queued
    c.calls.clear();
    // Ten seconds pass, well beyond the 1.5 second bound, yet the timer stays at 0 because an
    // empty range never arms it.
    for (int i = 0; i < 10; ++i) c.tick(1.0f);
    EXPECT_EQ(c.getReplayTimer(), 0.0f);
    EXPECT_TRUE(c.calls.empty());

    c.doCycle(1, 1.0f, 0.25f);
    c.doAction(2, 0.25f, 0.5f, false);
    c.events.clear();
    c.calls.clear();
    // Queued cycles go first and actions second, which fixes the order of both the calls and the
    // events. Setting the lower bound to -1 turns the random re-play off as well.
    c.stopAll();
    EXPECT_EQ(c.getActionRandomTimeFrom(), -1.0f);
    EXPECT_EQ(c.calls, (Calls{"imClearAllCycle 0", "imRemoveAllAction"}));
    EXPECT_EQ(c.events, (std::vector<Event>{{3, 1, 0.0f, 0.0f}, {3, 2, 0.0f, 0.0f}}));
}

TEST_F(CharacterTest, AttributesPlayTheLists) {
    owner->known = {0, 4, 6};
    run("obj:SetAttrStr('cycle', '') obj:SetAttrStr('action', '4,6') obj:SetAttrFloat('ActionRandomTimeTo', 3.5)");
    EXPECT_EQ(owner->getCycleText(), "");
    EXPECT_EQ(owner->getActionText(), "4,6");
    EXPECT_EQ(owner->getActionRandomTimeTo(), 3.5f);
    owner->tick(0.0f);
    // Both clears come first because they run as soon as each attribute is set, while the plays
    // wait in the queue until the tick.
    EXPECT_EQ(owner->calls, (Calls{"imClearAllCycle 0.25", "imRemoveAllAction", "find 0", "imDoCycle 0 1 0.25",
                                   "find 4", "imDoAction 4 0.25 0.5", "find 6", "imDoAction 6 0.25 0.5"}));
    run("s = obj:GetAttrStr('action')");
    EXPECT_EQ(global<std::string>("s"), "4,6");
}

TEST_F(CharacterTest, ARequestFromADrainCallbackWaitsForTheNextUpdate) {
    RecordingCharacter c;
    int heard = 0;
    c.onEvent = [&](int32_t kind, int32_t id) {
        // Nothing is known to this character, so each drain fails 42 and fires kind 3, which
        // queues it again. If the drain also took new entries it would loop; the limit of 100
        // makes that a failed check instead of a hang.
        if (kind == 3 && ++heard < 100) c.doAction(id, 0.25f, 0.5f, false);
    };
    c.doAction(42, 0.25f, 0.5f, false);
    c.tick(0.0f);
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(c.pendingRequests().size(), 1u);
    c.tick(0.0f);
    EXPECT_EQ(heard, 2);
}

TEST_F(CharacterTest, LuaCallbacksStayWhileTheyReturnTrue) {
    ScopedLogCapture log;
    const size_t before = ICharacter::liveLuaCallbacks();
    // An id of -1 listens to any id, while 'four' listens to 4 only. The answers cover true,
    // false, nil and a raised error.
    run("calls = {}\n"
        "local function rec(name, answer) return function(id, t, d)\n"
        "  calls[#calls + 1] = name .. ':' .. id .. ':' .. t .. ':' .. d\n"
        "  if answer == 'error' then error('boom') end\n"
        "  return answer end end\n"
        "assert(ch:registActionEvent(1, -1, 'yes', rec('yes', true)))\n"
        "assert(ch:registActionEvent(1, -1, 'no', rec('no', false)))\n"
        "assert(ch:registActionEvent(1, -1, 'nil', rec('nil', nil)))\n"
        "assert(ch:registActionEvent(1, -1, 'err', rec('err', 'error')))\n"
        "assert(ch:registActionEvent(1, 4, 'four', rec('four', true)))\n"
        "n = 0 for _ in pairs(calls) do n = n + 1 end");
    EXPECT_EQ(owner->callbackCount(1), 5u);
    EXPECT_EQ(ICharacter::liveLuaCallbacks(), before + 5);
    // All five hear id 4, in the order they were registered, and three are then dropped. Id 5
    // reaches only 'yes', since 'four' filters it out but stays registered, and kind 0 has no
    // listeners. The times are exact binary fractions, so they print in Lua without rounding
    // digits.
    owner->fireActionEvent(1, 4, 0.5f, 2.0f);
    owner->fireActionEvent(1, 5, 0.25f, 2.0f);
    owner->fireActionEvent(0, 4, 0.0f, 2.0f);
    run("all = table.concat(calls, ' ')");
    EXPECT_EQ(global<std::string>("all"), "yes:4:0.5:2 no:4:0.5:2 nil:4:0.5:2 err:4:0.5:2 four:4:0.5:2 yes:5:0.25:2");
    // Three callbacks are dropped but only two log lines appear, so being dropped does not by
    // itself mean being logged.
    EXPECT_EQ(log.count("ActionEventCallbackLua::Invoke\r\n"), 2);
    EXPECT_EQ(owner->callbackCount(1), 2u);
    EXPECT_EQ(ICharacter::liveLuaCallbacks(), before + 2);
    // A name dropped by its answer registers anew.
    run("assert(ch:registActionEvent(1, -1, 'nil', function() return true end))");
    EXPECT_EQ(owner->callbackCount(1), 3u);
}

TEST_F(CharacterTest, ReRegisteringMovesOrReplaces) {
    // A name is unique across all kinds of one character. Registering it again under the same kind
    // replaces the function, and under another kind moves it, so there is never a second copy.
    run("calls = ''\n"
        "ch:registActionEvent(0, -1, 'a', function(id) calls = calls .. 'old' .. id return true end)\n"
        "ch:registActionEvent(0, -1, 'a', function(id) calls = calls .. 'new' .. id return true end)");
    EXPECT_EQ(owner->callbackCount(0), 1u);
    owner->fireActionEvent(0, 1, 0.0f, 1.0f);
    run("ch:registActionEvent(2, 8, 'a', function(id) calls = calls .. 'moved' .. id return true end)");
    EXPECT_EQ(owner->callbackCount(0), 0u);
    EXPECT_EQ(owner->callbackCount(2), 1u);
    owner->fireActionEvent(0, 1, 0.0f, 1.0f);
    // Id 1 does not pass the filter for 8, so only the next call adds to the string.
    owner->fireActionEvent(2, 1, 0.9f, 1.0f);
    owner->fireActionEvent(2, 8, 0.9f, 1.0f);
    EXPECT_EQ(global<std::string>("calls"), "new1moved8");
    const size_t live = ICharacter::liveLuaCallbacks();
    // Unknown names and a second removal are harmless: the live count falls by exactly one.
    run("ch:unregistActionEvent('never') ch:unregistActionEvent('a') ch:unregistActionEvent('a')");
    EXPECT_EQ(owner->callbackCount(2), 0u);
    EXPECT_EQ(ICharacter::liveLuaCallbacks(), live - 1);
}

TEST_F(CharacterTest, BadKindsAndLongNamesAreRefused) {
    const size_t live = ICharacter::liveLuaCallbacks();
    run("r7 = ch:registActionEvent(7, -1, 'x', function() return true end)\n"
        "rneg = ch:registActionEvent(-1, -1, 'x', function() return true end)\n"
        "rlong = ch:registActionEvent(0, -1, string.rep('n', 300), function() return true end)\n"
        "r240 = ch:registActionEvent(0, -1, string.rep('n', 240), function() return true end)");
    EXPECT_FALSE(global<bool>("r7"));
    EXPECT_FALSE(global<bool>("rneg"));
    EXPECT_FALSE(global<bool>("rlong"));
    EXPECT_TRUE(global<bool>("r240"));
    EXPECT_EQ(ICharacter::liveLuaCallbacks(), live + 1);
}

TEST_F(CharacterTest, CallbacksMayChangeTheSetsWhileFiring) {
    // The registration order is self, adder, victim, gone. During the first firing 'victim' is
    // removed before its turn and is skipped, and 'late' and 'fresh', added along the way, have to
    // wait for the next firing.
    run("calls = ''\n"
        "ch:registActionEvent(1, -1, 'self', function(id)\n"
        "  calls = calls .. 'self' ch:unregistActionEvent('self') return true end)\n"
        "ch:registActionEvent(1, -1, 'adder', function(id)\n"
        "  calls = calls .. 'adder'\n"
        "  ch:registActionEvent(1, -1, 'late', function() calls = calls .. 'late' return true end)\n"
        "  ch:unregistActionEvent('victim') return true end)\n"
        "ch:registActionEvent(1, -1, 'victim', function() calls = calls .. 'victim' return true end)\n"
        "ch:registActionEvent(1, -1, 'gone', function()\n"
        "  calls = calls .. 'gone' ch:unregistActionEvent('gone')\n"
        "  ch:registActionEvent(1, -1, 'fresh', function() calls = calls .. 'fresh' return true end) end)");
    const size_t live = ICharacter::liveLuaCallbacks();
    ScopedLogCapture log;
    owner->fireActionEvent(1, 1, 0.1f, 1.0f);
    // "gone" answered nil after unregistering itself: logged, and the slot
    // it freed (now "fresh"'s or "late"'s) is left alone.
    EXPECT_EQ(global<std::string>("calls"), "selfaddergone");
    EXPECT_EQ(log.count("ActionEventCallbackLua::Invoke\r\n"), 1);
    EXPECT_EQ(ICharacter::liveLuaCallbacks(), live - 1);  // -self -victim -gone +late +fresh
    run("calls = ''");
    // In this round 'adder' registers 'late' again under the same name. That replaces the entry,
    // so the count stays at three, and 'late' is still called in the same firing.
    owner->fireActionEvent(1, 1, 0.1f, 1.0f);
    EXPECT_EQ(global<std::string>("calls"), "adderlatefresh");
    EXPECT_EQ(owner->callbackCount(1), 3u);
}

TEST_F(CharacterTest, DestroyingACharacterFreesItsCallbacks) {
    const size_t live = ICharacter::liveLuaCallbacks();
    {
        auto other = make<RecordingCharacter>("RecordingCharacter", "other");
        luabind::globals(lua()->state())["oref"] = kernel::ObjectRef(other.get());
        // The global oref is cleared and collected so that it does not outlast the block.
        // Callbacks of two different kinds are registered to show that destruction frees every
        // set, not just the first.
        run("local o = AutorefObject2ICharacter(oref) oref = nil\n"
            "o:registActionEvent(0, -1, 'a', function() return true end)\n"
            "o:registActionEvent(3, -1, 'b', function() return true end)\n"
            "collectgarbage()");
        EXPECT_EQ(ICharacter::liveLuaCallbacks(), live + 2);
    }
    EXPECT_EQ(ICharacter::liveLuaCallbacks(), live);
    // Not an ICharacter: nil.
    run("nothing = AutorefObject2ICharacter(CreateObject('Group', 'plain')) == nil");
    EXPECT_TRUE(global<bool>("nothing"));
}

}  // namespace
}  // namespace ferro::test
