// The game event queue and its pool, the game clock across a tick wrap, the
// version flags and the state/action table.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "game/data/GameClock.h"
#include "game/data/ServerEventMgr.h"
#include "kernel/LogCapture.h"
#include "kernel/runtime/CoreConfig.h"

namespace {

using ferro::test::ScopedLogCapture;

// Records every event it is handed; an optional action runs inside.
class Recorder : public ServerEventCallback {
public:
    // Copies the values it needs and does not keep the pointer, because the event's slot goes back
    // to the pool after the dispatch. The action runs after the copy, so it can't alter what was
    // recorded.
    void handle(tarrow::ServerEvent* event) override {
        seen.push_back({event->type, event->payload[0], event->payload[1]});
        if (inside) inside(event);
    }
    struct Seen {
        int32_t type, value1, value2;
        // Lets whole vectors of recorded events be compared at once, which checks the order as
        // well as the contents.
        friend bool operator==(const Seen&, const Seen&) = default;
    };
    std::vector<Seen> seen;
    std::function<void(tarrow::ServerEvent*)> inside;
};

TEST(ServerEventMgr, DispatchesOldestFirstAndWhatCallbacksPostInTheSameFrame) {
    ServerEventMgr manager;
    Recorder zero, one;
    manager.RegiestEvent(0, &zero);
    manager.RegiestEvent(1, &one);
    int posted = 0;
    one.inside = [&](tarrow::ServerEvent*) {
        // Type 1 is delivered twice in this test; the counter limits the follow-up event to the
        // first delivery.
        if (posted++ == 0) manager.postEvent(0, 9, 10);  // the queue lock is held and re-entered here
    };
    ASSERT_NE(manager.postEvent(1, 1, 2), nullptr);
    const int32_t pair[2] = {3, 4};
    ASSERT_NE(manager.postEventPair(0, pair), nullptr);
    tarrow::ServerEvent copy;
    copy.type = 1;
    copy.payload[0] = 5;
    copy.payload[1] = 6;
    // The recorder sees only the first two payload values. This late one shows that the copy takes
    // in the rest of the payload too.
    copy.payload[7] = 99;
    // An invented handle. The queued event must carry that of its own slot instead, or releasing
    // it would address the wrong one.
    copy.id = {12345, 999};
    tarrow::ServerEvent* queued = manager.postEventCopy(copy);
    ASSERT_NE(queued, nullptr);
    EXPECT_EQ(queued->payload[7], 99);
    EXPECT_NE(queued->id, copy.id);  // the new slot's handle
    EXPECT_EQ(manager.queuedCount(), 3u);

    manager.DispachEvent();
    EXPECT_EQ(manager.queuedCount(), 0u);
    EXPECT_EQ(one.seen, (std::vector<Recorder::Seen>{{1, 1, 2}, {1, 5, 6}}));
    // {9, 10} was posted during the dispatch and comes after {3, 4}, since new events join the end
    // of the queue. The same DispachEvent call still delivers it.
    EXPECT_EQ(zero.seen, (std::vector<Recorder::Seen>{{0, 3, 4}, {0, 9, 10}}));
    // Every event went back to the pool: the first block still serves.
    EXPECT_EQ(manager.pool().slotCount(), 64u);
}

TEST(ServerEventMgr, RegistrationsOutOfRangeOrTwiceAreRefused) {
    ServerEventMgr manager;
    Recorder first, second;
    ScopedLogCapture log;
    // Types run from 0 to 63, so 64 is the first one refused.
    manager.RegiestEvent(64, &first);
    manager.RegiestEvent(-1, &first);
    manager.RegiestEvent(0, &first);
    manager.RegiestEvent(0, &second);
    EXPECT_EQ(log.count("[ServerEventMgr:RegiestEvent] event(64) >= SERVEREVENT_COUNT(64)\r\n"), 1);
    EXPECT_EQ(log.count("[ServerEventMgr:RegiestEvent] event(0) regist more than once\r\n"), 1);
    // The types 64 and -1 and the second registration of type 0 give one error each.
    EXPECT_EQ(log.count("<Error>"), 3);
    manager.postEvent(0, 1, 1);
    manager.postEvent(5, 1, 1);   // nobody handles 5
    // Posting does not check the type. An event without a handler is queued like the others, then
    // logged and dropped at the dispatch, which leaves the queue empty.
    manager.postEvent(64, 1, 1);  // nor a type beyond the table
    manager.DispachEvent();
    // The first registration stays in place when a second one is refused.
    EXPECT_EQ(first.seen.size(), 1u);
    EXPECT_TRUE(second.seen.empty());
    EXPECT_EQ(log.count("[ ServerEventMgr::DispachEvent]dispatch unreg eventtype 5\r\n"), 1);
    EXPECT_EQ(log.count("[ ServerEventMgr::DispachEvent]dispatch unreg eventtype 64\r\n"), 1);
    EXPECT_EQ(manager.queuedCount(), 0u);
}

TEST(ServerEventMgr, PoolGrowsByBlocksAndStaleHandlesChangeNothing) {
    ServerEventMgr manager;
    std::vector<tarrow::ServerEvent*> events;
    // Nothing is dispatched here, so the 64 events fill the first block. The 65th makes the pool
    // add another 64 slots.
    for (int i = 0; i < 64; ++i) events.push_back(manager.postEvent(7, i, 0));
    EXPECT_EQ(manager.pool().slotCount(), 64u);
    events.push_back(manager.postEvent(7, 64, 0));
    EXPECT_EQ(manager.pool().slotCount(), 128u);

    // Keys: unique, never with a low byte of 0.
    std::set<uint32_t> keys;
    // There are only 255 low bytes other than 0, so 400 unique keys must also differ in their
    // higher bits.
    for (int i = 0; i < 400; ++i) {
        vexel::kernel::rvMPID id;
        ASSERT_NE(manager.pool().alloc(id), nullptr);
        EXPECT_NE(id.Key & 0xFF, 0u) << id.Key;
        keys.insert(id.Key);
        manager.pool().release(id);
    }
    EXPECT_EQ(keys.size(), 400u);

    // A released slot is handed out again under a new key; the old handle
    // released a second time leaves the new event alone.
    const vexel::kernel::rvMPID old = events[0]->id;
    // The handle was copied beforehand, because the slot's own id must not be relied on once it is
    // released.
    manager.pool().release(old);
    vexel::kernel::rvMPID fresh;
    tarrow::ServerEvent* reused = manager.pool().alloc(fresh);
    // The slot released last is handed out first, although 63 others are free at this point. The
    // checks that follow need the same slot under two different keys.
    ASSERT_EQ(fresh.Index, old.Index);
    EXPECT_NE(fresh.Key, old.Key);
    manager.pool().release(old);
    // The old handle has the right index but an outdated key, so its second release is ignored and
    // the new event can still be found.
    EXPECT_EQ(manager.pool().get(fresh), reused);
    manager.pool().release(fresh);
    ScopedLogCapture log;
    // The pool has 128 slots, so index 128 is the first beyond the end. It is logged and nothing
    // is released.
    manager.pool().release({1, 128});
    EXPECT_EQ(log.count("::release]mpid._Index >=_nMaxCount\r\n"), 1);
}

// Stands in for the system tick, so the test can move time forward itself and place it just before
// the wrap.
uint32_t g_tick = 0;
uint32_t fakeTick() { return g_tick; }

TEST(GameClock, CountsOnAcrossATickWrap) {
    GameClock clock;
    clock.setTickSource(fakeTick);
    g_tick = 0xFFFFFC00u;  // 1024 ms before the wrap
    EXPECT_FALSE(clock.isSet());
    // Before the first set, both readings are 0 whatever the tick says.
    EXPECT_EQ(clock.getSeconds(), 0u);
    EXPECT_EQ(clock.getOnlineSeconds(), 0u);
    clock.set(1000);
    EXPECT_TRUE(clock.isSet());
    EXPECT_EQ(clock.getSeconds(), 1000u);
    g_tick += 2500;  // wraps past 2^32
    ASSERT_LT(g_tick, 0xFFFFFC00u);
    // 1024 ms lead up to the wrap and 1476 ms follow it. The tick is now smaller than at the
    // start, but the 32-bit difference is still 2500 ms, which counts as two full seconds.
    EXPECT_EQ(clock.getSeconds(), 1002u);
    EXPECT_EQ(clock.getOnlineSeconds(), 2u);
    // A second login sets it again.
    clock.set(50);
    g_tick += 999;
    // The second set also starts a new tick base. Had the 500 ms left over from before been
    // carried along, 500 + 999 = 1499 ms would already give 51.
    EXPECT_EQ(clock.getSeconds(), 50u);
}

TEST(CVerFlag, AnswersOnlyOnceInitialisedAndInRange) {
    CVerFlag flags;
    ScopedLogCapture log;
    // Before initialisation each flag reads as off, and the query is logged.
    EXPECT_FALSE(flags.IsFlagOn(0));
    EXPECT_EQ(log.count("[CVerFlag::IsFlagOn] not inited yet.\r\n"), 1);
    flags.setFlags(0xFFFFFFFFu);
    // setFlags also counts as initialising. Bit 31 is the highest index, and 32 is logged and
    // answered with false.
    EXPECT_TRUE(flags.IsFlagOn(31));
    EXPECT_FALSE(flags.IsFlagOn(32));
    EXPECT_EQ(log.count("[CVerFlag::IsFlagOn]nFlagIndex = 32.\r\n"), 1);
    EXPECT_FALSE(flags.IsFlagOn(-1));

    const char kEmpty[] = "<config/>";
    // The size leaves out the terminating zero, which is not part of the XML text.
    vexel::kernel::CoreConfig config(vexel::kernel::CoreConfig::StreamBytes{kEmpty, sizeof(kEmpty) - 1});
    config.setIntegerVar("VERFLAG_AVAILABLE_JOB3", 0);
    config.setIntegerVar("VERFLAG_AVAILABLE_JOB5", 1);
    config.setIntegerVar("VERFLAG_MAILITEM", -4);
    CVerFlag fromConfig;
    fromConfig.init(config);
    EXPECT_TRUE(fromConfig.isInited());
    // Each variable decides one bit, and any value other than 0 sets it, so -4 does as well. The
    // JOB3 variable is 0 and its bit stays clear.
    EXPECT_EQ(fromConfig.getFlags(), 0b110u);
    EXPECT_FALSE(fromConfig.IsFlagOn(VERFLAG_AVAILABLE_JOB3));
    EXPECT_TRUE(fromConfig.IsFlagOn(VERFLAG_MAILITEM));
}

TEST(StateActionTable, MatchesTheTableOfActionsAndStates) {
    // Rows are actions 0..25, columns states 0..10.
    const int32_t expected[26][11] = {
        {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0},  {0, 1, 1, 1, 0, 0, 0, 0, 0, 1, 1},
        {0, 2, 2, 0, 0, 0, 0, 0, 0, 1, 1},  {0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0},  {0, 3, 1, 3, 0, 0, 0, 0, 0, 1, 1},
        {0, 0, 3, 3, 0, 0, 0, 0, 0, 1, 1},  {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0},  {0, 4, 0, 0, 4, 0, 0, 0, 0, 0, 0},
        {0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0},  {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0},  {0, 6, 6, 6, 0, 0, 0, 0, 0, 1, 1},
        {0, 0, 0, 0, 0, 0, 6, 0, 0, 0, 0},  {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0},  {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0},
        {0, 9, 0, 0, 0, 0, 0, 0, 0, 9, 0},  {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0},  {0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0},
        {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0},  {0, 1, 2, 3, 0, 5, 6, 6, 0, 9, 10}, {0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 10},
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},  {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},  {0, 6, 6, 6, 0, 6, 0, 0, 6, 0, 0},
        {0, 6, 6, 6, 0, 6, 0, 0, 6, 0, 0},  {0, 6, 6, 6, 6, 6, 0, 0, 6, 6, 6},
    };
    const StateActionTable& table = StateActionTable::getInstance();
    for (int action = 0; action < 26; ++action) {
        for (int state = 0; state < 11; ++state) {
            // The table above is indexed by action and then state, while isAllowed takes the state
            // first. The answer is a number, not just yes or no: row 0, for example, returns the
            // state itself.
            EXPECT_EQ(table.isAllowed(5, state, action), expected[action][state]) << action << "," << state;
            // With 4 as the first argument every pair gives 0, including those that are allowed
            // with 5.
            EXPECT_EQ(table.isAllowed(4, state, action), 0);
        }
    }
    EXPECT_EQ(table.isAllowed(5, 1, 20), 10);
    EXPECT_EQ(table.isAllowed(5, 10, 21), 1);
    // State 11 and, below, action 26 lie one past the table's edges. They answer 0 and do not read
    // beyond it.
    EXPECT_EQ(table.isAllowed(5, 11, 0), 0);
    EXPECT_EQ(table.isAllowed(5, 0, 26), 0);
}

}  // namespace
