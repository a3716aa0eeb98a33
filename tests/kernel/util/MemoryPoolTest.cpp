/*
 * Tests a pool that hands out records by handle, where a handle pairs a slot index with a key.
 * alloc takes the slot on top of the free stack, adds a block when none is free, and gives the
 * slot a new key; get and release compare that key, so a handle kept past its release finds
 * nothing. Static counters in PoolRecord show when records are constructed and destroyed. The lock
 * policy is a template argument, and only the threaded test shares its pool.
 */
#include "kernel/util/MemoryPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/DebugOutput.h"

// Records live outside any namespace so that log lines name them plainly.
struct PoolRecord {
    // Shared by all records of the program, so the fixture sets both counters to zero before each
    // test.
    static inline int constructed = 0;
    static inline int destroyed = 0;
    PoolRecord() { ++constructed; }
    ~PoolRecord() { ++destroyed; }
    int value = 0;
    uint64_t stamp = 0;
};

struct PoolPlain {
    int a;
    double b;
};

namespace vexel::kernel {
namespace {

using Pool64 = CMemoryPool<PoolRecord, 1, 64, LockNull>;

class MemoryPoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        PoolRecord::constructed = 0;
        PoolRecord::destroyed = 0;
    }
};

TEST_F(MemoryPoolTest, SlotsComeFromTheTopOfEachNewBlock) {
    Pool64 pool;
    EXPECT_EQ(pool.slotCount(), 0u);
    rvMPID id;
    std::vector<uint32_t> order;
    for (int i = 0; i < 66; ++i) {
        ASSERT_NE(pool.alloc(id), nullptr);
        order.push_back(id.Index);
    }
    // The first block has slots 0 to 63 and gives them out from 63 down to 0. The 65th alloc adds
    // slots 64 to 127 and starts at 127.
    EXPECT_EQ(order[0], 63u);
    EXPECT_EQ(order[1], 62u);
    EXPECT_EQ(order[63], 0u);
    EXPECT_EQ(order[64], 127u);  // second block
    EXPECT_EQ(order[65], 126u);
    EXPECT_EQ(pool.slotCount(), 128u);
}

TEST_F(MemoryPoolTest, ReleasedSlotIsTakenFirstWithANewKey) {
    Pool64 pool;
    rvMPID first;
    PoolRecord* record = pool.alloc(first);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(first.Index, 63u);
    EXPECT_EQ(first.Key, 1u);
    record->value = 42;
    // The slot goes back on top of the free stack and is the next one taken. The memory is the
    // same, so only the new key tells the two handles apart.
    pool.release(first);
    EXPECT_EQ(PoolRecord::destroyed, 1);

    rvMPID second;
    PoolRecord* again = pool.alloc(second);
    EXPECT_EQ(second.Index, 63u);
    EXPECT_EQ(second.Key, 2u);
    EXPECT_EQ(again, record);
    EXPECT_EQ(again->value, 0);  // constructed afresh
    EXPECT_EQ(pool.get(first), nullptr);
    EXPECT_EQ(pool.get(second), again);
}

TEST_F(MemoryPoolTest, SerialSkipsKeysWithLowByteZero) {
    CMemoryPool<PoolPlain, 1, 8, LockNull> pool;
    rvMPID id;
    std::vector<uint32_t> keys;
    for (int i = 0; i < 600; ++i) {
        pool.alloc(id);
        keys.push_back(id.Key);
        pool.release(id);
    }
    // Keys start at 1, so entry 254 holds 255. The next would be 256, whose low byte is zero, and
    // 257 is used instead; in the same way 512 is passed over for 513.
    EXPECT_EQ(keys[254], 255u);
    EXPECT_EQ(keys[255], 257u);
    EXPECT_EQ(keys[509], 511u);
    EXPECT_EQ(keys[510], 513u);
    for (uint32_t key : keys) EXPECT_NE(key & 0xFFu, 0u) << key;
    EXPECT_EQ(pool.slotCount(), 8u);  // one slot reused throughout
}

// get and release with handles in every state: live, stale, reused, key 0,
// index out of range.
TEST_F(MemoryPoolTest, HandlesAreCheckedOnEveryUse) {
    Pool64 pool;
    rvMPID live, stale, reused;
    PoolRecord* liveRecord = pool.alloc(live);
    pool.alloc(stale);
    pool.release(stale);
    PoolRecord* reusedRecord = pool.alloc(reused);  // takes stale's slot
    ASSERT_EQ(reused.Index, stale.Index);

    struct Case {
        const char* what;
        rvMPID id;
        PoolRecord* expected;
        const char* logged;  // part of the Error line, or null for none
    };
    // Handles are written as key, then index. The live records took slots 63 and 62, so slot 5 is
    // free, and with 64 slots index 64 is the first one out of range. Stale or free handles are
    // refused silently; only a bad index is logged.
    const Case cases[] = {
        {"live", live, liveRecord, nullptr},
        {"reused slot", reused, reusedRecord, nullptr},
        {"stale key", stale, nullptr, nullptr},
        {"key 0", rvMPID{0, live.Index}, nullptr, nullptr},
        {"free slot", rvMPID{1, 5}, nullptr, nullptr},
        {"index at count", rvMPID{live.Key, 64}, nullptr, "<Error> "},
        {"index far out", rvMPID{1, 0xFFFFFFFFu}, nullptr, "<Error> "},
    };
    for (const Case& c : cases) {
        platform::DebugOutputCapture log;
        EXPECT_EQ(pool.get(c.id), c.expected) << c.what;
        if (c.logged != nullptr) {
            EXPECT_NE(log.text().find(c.logged), std::string::npos) << c.what;
            EXPECT_NE(log.text().find("[CMemoryPool<PoolRecord>::operate[]]mpid._Index >=_nMaxCount\r\n"),
                      std::string::npos)
                << log.text();
        } else {
            EXPECT_EQ(log.text(), "") << c.what;
        }
    }

    // Releasing with the bad handles changes nothing; only the out-of-range
    // ones are logged.
    const int destroyedBefore = PoolRecord::destroyed;
    for (const Case& c : cases) {
        // The two good handles are skipped, because releasing them would end the records that are
        // checked afterwards.
        if (c.expected != nullptr) continue;
        platform::DebugOutputCapture log;
        pool.release(c.id);
        if (c.logged != nullptr) {
            EXPECT_NE(log.text().find("[CMemoryPool<PoolRecord>::release]mpid._Index >=_nMaxCount\r\n"),
                      std::string::npos)
                << log.text();
        } else {
            EXPECT_EQ(log.text(), "") << c.what;
        }
    }
    EXPECT_EQ(PoolRecord::destroyed, destroyedBefore);
    EXPECT_EQ(pool.get(live), liveRecord);
    EXPECT_EQ(pool.get(reused), reusedRecord);
}

TEST_F(MemoryPoolTest, DoubleReleaseFreesTheSlotOnce) {
    Pool64 pool;
    rvMPID id;
    pool.alloc(id);
    pool.release(id);
    pool.release(id);
    EXPECT_EQ(PoolRecord::destroyed, 1);
    rvMPID a, b;
    pool.alloc(a);
    // Had the second release pushed the slot again, both allocs would return the same index and
    // two owners would share one record.
    pool.alloc(b);
    EXPECT_NE(a.Index, b.Index);  // the slot was not on the free stack twice
}

TEST_F(MemoryPoolTest, DestructorFreesBlocksWithoutRunningRecords) {
    {
        CMemoryPool<PoolRecord, 1, 4, LockCS> pool;
        rvMPID id;
        // Six records need two blocks of 4, and id ends up holding the last handle. Its release is
        // the one destructor run that is counted; the other five records are dropped with their
        // blocks, so owners must release records whose destructors matter.
        for (int i = 0; i < 6; ++i) pool.alloc(id);
        pool.release(id);
    }
    EXPECT_EQ(PoolRecord::constructed, 6);
    EXPECT_EQ(PoolRecord::destroyed, 1);
}

TEST_F(MemoryPoolTest, ReserveGrowsByWholeBlocks) {
    CMemoryPool<PoolPlain, 1, 64, LockNull> pool;
    // 130 slots need three blocks of 64, hence 192. The newest block lies on top of the free
    // stack, so the first handle is 191, and reserving less than the pool already has changes
    // nothing.
    pool.reserve(130);
    EXPECT_EQ(pool.slotCount(), 192u);
    rvMPID id;
    pool.alloc(id);
    EXPECT_EQ(id.Index, 191u);
    pool.reserve(10);
    EXPECT_EQ(pool.slotCount(), 192u);

    // With one slot per block, every alloc without a free slot adds a block.
    CMemoryPool<PoolPlain, 1, 1, LockCS> single;
    single.alloc(id);
    EXPECT_EQ(id.Index, 0u);
    single.alloc(id);
    EXPECT_EQ(id.Index, 1u);
    EXPECT_EQ(single.slotCount(), 2u);
}

TEST_F(MemoryPoolTest, SharedPoolKeepsHandlesApartAcrossThreads) {
    CMemoryPool<PoolPlain, 1, 64, LockCS> pool;
    std::atomic<int> failures{0};
    // Each thread writes its number into its records and reads it back through the handles.
    // Another number or a null would mean that two threads were given the same slot or that a key
    // was lost.
    auto work = [&](int thread) {
        std::vector<rvMPID> mine;
        for (int round = 0; round < 300; ++round) {
            for (int i = 0; i < 8; ++i) {
                rvMPID id;
                PoolPlain* record = pool.alloc(id);
                record->a = thread;
                record->b = round;
                mine.push_back(id);
            }
            for (const rvMPID& id : mine) {
                PoolPlain* record = pool.get(id);
                if (record == nullptr || record->a != thread) ++failures;
            }
            for (const rvMPID& id : mine) pool.release(id);
            mine.clear();
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) threads.emplace_back(work, t);
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    // Four threads hold at most 8 records each, and 32 fit into the first block. A second block
    // would mean that released slots were not reused.
    EXPECT_LE(pool.slotCount(), 64u);  // at most 32 records were ever live
}

TEST(RvMPID, OrdersByIndexThenKey) {
    const rvMPID sorted[] = {{0, 0}, {5, 0}, {0xFFFFFFFFu, 0}, {0, 1}, {1, 1}, {0, 0xFFFFFFFFu}, {7, 0xFFFFFFFFu}};
    std::map<rvMPID, int> byId;
    // Inserted backwards, so the ascending positions read below come from the comparison alone.
    for (int i = 6; i >= 0; --i) byId[sorted[i]] = i;
    int expected = 0;
    for (const auto& [id, position] : byId) EXPECT_EQ(position, expected++);
    // The index fills the upper 32 bits and the key the lower ones, which gives the same order as
    // comparing the index first.
    EXPECT_EQ((rvMPID{5, 1}.value()), 0x100000005ull);
    EXPECT_EQ((rvMPID{5, 1}), (rvMPID{5, 1}));
    EXPECT_NE((rvMPID{5, 1}), (rvMPID{1, 5}));
}

}  // namespace
}  // namespace vexel::kernel
