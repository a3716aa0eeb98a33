#include "netio/MsgQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/DebugOutput.h"

namespace vexel::netio {
namespace {

struct Record {
    uint32_t word;
    kernel::rvMPID id;
    std::string payload;
};

std::string bytes(size_t n, int seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + seed) & 0xFF);
    return s;
}

void put(tsMemoryQueueEx& q, const Record& r, uint8_t flag = 0) {
    EXPECT_EQ(q.write(r.payload.data(), r.word, r.id, flag), r.word & kPackSizeMask);
}

Record take(tsMemoryQueueEx& q, uint32_t destinationSize = 20000) {
    Record r{};
    std::vector<char> buffer(destinationSize + 1, '\x5A');
    const uint32_t word = q.read(&r.word, buffer.data(), destinationSize, &r.id);
    EXPECT_EQ(word, r.word);
    r.payload.assign(buffer.data(), word & kPackSizeMask);
    return r;
}

TEST(MsgQueueTest, RecordHeaderKeepsBit31AndReplacesBit30ByTheFlag) {
    tsMemoryQueueEx q(256);
    const std::string p = bytes(5, 1);
    put(q, {0x40000000u | 0x80000000u | 5u, {7, 9}, p}, 0);
    put(q, {5u, {1, 2}, p}, 1);
    const Record a = take(q);
    EXPECT_EQ(a.word, 0x80000000u | 5u);
    EXPECT_EQ(a.id, (kernel::rvMPID{7, 9}));
    EXPECT_EQ(a.payload, p);
    const Record b = take(q);
    EXPECT_EQ(b.word, 0x40000000u | 5u);
    EXPECT_TRUE(q.empty());
}

TEST(MsgQueueTest, EmptyReadYieldsZeroAndLeavesTheDestination) {
    tsMemoryQueueEx q(64);
    char destination[4] = {'a', 'b', 'c', 'd'};
    uint32_t word = 77;
    kernel::rvMPID id{3, 4};
    EXPECT_EQ(q.read(&word, destination, sizeof destination, &id), 0u);
    EXPECT_EQ(word, 0u);
    EXPECT_EQ(std::string(destination, 4), "abcd");
}

TEST(MsgQueueTest, RecordEndingAtTheBufferEndThenOneFromTheStart) {
    // 64-byte ring: a 52-byte record (12 + 40) leaves 12 bytes before the end;
    // after reading it, a 12 + 0 record ends exactly at the end, and the next
    // one starts at offset 0.
    tsMemoryQueueEx q(64);
    put(q, {40, {1, 1}, bytes(40, 1)});
    EXPECT_EQ(take(q).payload, bytes(40, 1));
    put(q, {0, {2, 2}, ""});
    put(q, {10, {3, 3}, bytes(10, 3)});
    EXPECT_EQ(q.capacity(), 64u);
    EXPECT_EQ(take(q).id, (kernel::rvMPID{2, 2}));
    const Record r = take(q);
    EXPECT_EQ(r.id, (kernel::rvMPID{3, 3}));
    EXPECT_EQ(r.payload, bytes(10, 3));
}

TEST(MsgQueueTest, GrowthWhileWrappedKeepsOrder) {
    platform::DebugOutputCapture log;
    tsMemoryQueueEx q(64);
    put(q, {30, {1, 0}, bytes(30, 1)});
    EXPECT_EQ(take(q).payload, bytes(30, 1));
    put(q, {30, {2, 0}, bytes(30, 2)});  // wraps around the end
    put(q, {100, {3, 0}, bytes(100, 3)});  // needs more than free: grows while wrapped
    EXPECT_GE(q.capacity(), 128u);
    EXPECT_NE(log.text().find("[tsMemoryQueueEx::grow]"), std::string::npos);
    EXPECT_EQ(take(q).payload, bytes(30, 2));
    EXPECT_EQ(take(q).payload, bytes(100, 3));
    EXPECT_TRUE(q.empty());
}

TEST(MsgQueueTest, OversizeRecordIsSkippedAndTheNextOneRead) {
    platform::DebugOutputCapture log;
    tsMemoryQueueEx q(1024);
    put(q, {100, {1, 0}, bytes(100, 1)});
    put(q, {10, {2, 0}, bytes(10, 2)});
    EXPECT_EQ(take(q, 50).word, 0u);
    EXPECT_NE(log.text().find("nOutBufSize(50) < header._SizeComplete._nPackSize(100)"), std::string::npos);
    EXPECT_NE(log.text().find("This msg will be ignored."), std::string::npos);
    EXPECT_EQ(take(q, 50).payload, bytes(10, 2));
}

TEST(MsgQueueTest, MatchesADequeUnderRandomTraffic) {
    platform::DebugOutputCapture quiet;  // growth lines
    std::mt19937 rng(12345);
    tsMemoryQueueEx q(128);
    std::deque<Record> model;
    uint32_t serial = 0;
    for (int step = 0; step < 5000; ++step) {
        if (rng() % 3 != 0 || model.empty()) {
            const uint32_t n = rng() % 300;
            Record r{n, {++serial, serial * 3}, bytes(n, static_cast<int>(serial))};
            put(q, r, static_cast<uint8_t>(serial & 1));
            r.word = n | ((serial & 1) ? kSystemEventBit : 0u);
            model.push_back(r);
        } else {
            const Record got = take(q, 300);
            ASSERT_EQ(got.word, model.front().word) << "step " << step;
            ASSERT_EQ(got.id, model.front().id);
            ASSERT_EQ(got.payload, model.front().payload);
            model.pop_front();
        }
        ASSERT_LT(q.freeBytes(), q.capacity() + 1);
    }
    while (!model.empty()) {
        ASSERT_EQ(take(q, 300).payload, model.front().payload);
        model.pop_front();
    }
    EXPECT_TRUE(q.empty());
}

// The drain hands out the same records as read() in the same order: records
// written after a take wait for the next take, an oversize one is logged and
// skipped (and said so) without ending the block, and the ring's room comes
// back at once.
TEST(MsgQueueTest, DrainMatchesADequeUnderRandomTraffic) {
    platform::DebugOutputCapture log;
    std::mt19937 rng(777);
    tsMemoryQueueEx q(128);
    tsMemoryQueueEx::Drain drain(q);
    std::deque<Record> model, drained;
    uint32_t serial = 0;
    int skipped = 0;
    std::vector<char> buffer(301);
    for (int step = 0; step < 5000; ++step) {
        const uint32_t choice = rng() % 4;
        if (choice < 2) {
            const uint32_t n = 1 + rng() % 320;  // above 300 is too long for the reader
            Record r{n, {++serial, serial * 3}, bytes(n, static_cast<int>(serial))};
            put(q, r, static_cast<uint8_t>(serial & 1));
            r.word = n | ((serial & 1) ? kSystemEventBit : 0u);
            model.push_back(r);
        } else if (choice == 2 && !drain.more()) {
            EXPECT_EQ(drain.take(), !model.empty());
            drained.insert(drained.end(), model.begin(), model.end());
            model.clear();
            EXPECT_TRUE(q.empty());
            EXPECT_EQ(q.freeBytes(), q.capacity());
        } else if (drain.more()) {
            Record got{};
            const uint32_t word = drain.next(&got.word, buffer.data(), 300, &got.id);
            const Record expected = drained.front();
            drained.pop_front();
            if ((expected.word & kPackSizeMask) > 300) {
                ASSERT_EQ(word, 0u) << "step " << step;
                ASSERT_TRUE(drain.skipped()) << "step " << step;
                ++skipped;
                continue;
            }
            ASSERT_EQ(word, expected.word) << "step " << step;
            ASSERT_FALSE(drain.skipped()) << "step " << step;
            ASSERT_EQ(got.word, expected.word);
            ASSERT_EQ(got.id, expected.id);
            ASSERT_EQ(std::string(buffer.data(), word & kPackSizeMask), expected.payload);
        }
    }
    EXPECT_GT(skipped, 0);
    EXPECT_NE(log.text().find("This msg will be ignored."), std::string::npos);
    while (drain.more()) drain.next(nullptr, buffer.data(), 300, nullptr);
    EXPECT_EQ(drain.take(), !model.empty());
    // Taking again before they are handed out drops none of them.
    EXPECT_EQ(drain.take(), !model.empty());
    size_t left = 0;
    while (drain.more()) left += drain.next(nullptr, buffer.data(), 300, nullptr) != 0 ? 1 : 0;
    EXPECT_EQ(left, static_cast<size_t>(std::count_if(model.begin(), model.end(), [](const Record& r) {
                  return (r.word & kPackSizeMask) <= 300;
              })));
    EXPECT_FALSE(drain.take());
}

// A reader that keeps its block from drain to drain (the client's poll) gets
// each drain's own records only: a small drain after a large one hands out
// none of the large one's bytes left in the block.
TEST(MsgQueueTest, DrainsSharingAKeptBlockHandOutOnlyTheirOwnRecords) {
    tsMemoryQueueEx q(128);
    tsMemoryQueueEx::DrainBlock kept;
    std::vector<char> buffer(2000);
    const std::vector<std::vector<Record>> rounds = {
        {{900, {1, 1}, bytes(900, 1)}, {700, {2, 2}, bytes(700, 2)}, {500, {3, 3}, bytes(500, 3)}},
        {{4, {4, 4}, bytes(4, 4)}},
        {},
        {{30, {5, 5}, bytes(30, 5)}, {1, {6, 6}, bytes(1, 6)}},
    };
    for (size_t round = 0; round < rounds.size(); ++round) {
        for (const Record& r : rounds[round]) put(q, r);
        tsMemoryQueueEx::Drain drain(q, kept);
        std::vector<Record> got;
        while (drain.more() || drain.take()) {
            Record r{};
            const uint32_t word = drain.next(&r.word, buffer.data(), 2000, &r.id);
            ASSERT_NE(word, 0u) << "round " << round;
            r.payload.assign(buffer.data(), word & kPackSizeMask);
            got.push_back(r);
        }
        ASSERT_EQ(got.size(), rounds[round].size()) << "round " << round;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].word, rounds[round][i].word) << "round " << round;
            EXPECT_EQ(got[i].id, rounds[round][i].id);
            EXPECT_EQ(got[i].payload, rounds[round][i].payload);
        }
        EXPECT_TRUE(q.empty());
    }
}

// A handler that drains again while the drain that called it is under way
// (the client's poll re-entered from a message handler): the inner drain
// hands out first what the outer one took and had not handed out yet, then
// what came since, and the outer one finds nothing left. Every record comes
// out once, whole, in the order it was written, at any depth.
TEST(MsgQueueTest, ANestedDrainHandsOutTheOuterDrainsRestFirst) {
    tsMemoryQueueEx q(128);
    tsMemoryQueueEx::DrainBlock kept;
    std::vector<char> buffer(2000);
    // The records written while record `after` is handled, before the
    // handler drains again. The later ones are shorter than the first
    // take, so a block taken anew over it would leave its bytes behind.
    struct Nest {
        uint32_t after;
        std::vector<Record> written;
    };
    const std::vector<Record> first = {
        {900, {1, 1}, bytes(900, 1)}, {700, {2, 2}, bytes(700, 2)}, {500, {3, 3}, bytes(500, 3)}};
    const std::vector<Nest> nests = {
        {1, {{4, {4, 4}, bytes(4, 4)}, {30, {5, 5}, bytes(30, 5)}}},
        {4, {{60, {6, 6}, bytes(60, 6)}}},
    };
    std::vector<Record> expected = first;
    for (const Nest& n : nests) expected.insert(expected.end(), n.written.begin(), n.written.end());
    for (const Record& r : first) put(q, r);
    std::vector<Record> got;
    std::function<void()> drainAll = [&] {
        tsMemoryQueueEx::Drain drain(q, kept);
        while (drain.more() || drain.take()) {
            Record r{};
            const uint32_t word = drain.next(&r.word, buffer.data(), 2000, &r.id);
            ASSERT_NE(word, 0u) << "after " << got.size() << " records";
            r.payload.assign(buffer.data(), word & kPackSizeMask);
            got.push_back(r);
            ASSERT_LE(got.size(), expected.size());
            for (const Nest& n : nests) {
                if (n.after != r.id.Key) continue;
                for (const Record& w : n.written) put(q, w);
                drainAll();
                if (::testing::Test::HasFatalFailure()) return;
            }
        }
    };
    drainAll();
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].word, expected[i].word) << "record " << i;
        EXPECT_EQ(got[i].id, expected[i].id) << "record " << i;
        EXPECT_EQ(got[i].payload, expected[i].payload) << "record " << i;
    }
    EXPECT_TRUE(q.empty());
}

// A taken block whose record runs past the bytes taken (its header cut
// short, or a length longer than what follows it) is never read past: the
// whole records before it come out, one Error line names the place, the
// rest of the block is dropped, and the next take starts afresh.
TEST(MsgQueueTest, ARecordRunningPastTheTakenBytesEndsTheDrain) {
    struct Case {
        const char* name;
        std::vector<Record> whole;  // written as records first
        std::vector<uint8_t> stray;  // then these bytes as they are
    };
    std::vector<uint8_t> longHeader(12 + 100, 0x33);
    longHeader[0] = 0xB8;  // 3000 payload bytes claimed, 100 follow
    longHeader[1] = 0x0B;
    longHeader[2] = longHeader[3] = 0;
    const Case cases[] = {
        {"a header cut short", {{10, {1, 1}, bytes(10, 1)}}, {5, 0, 0, 0, 1}},
        {"a length past the end", {{10, {1, 1}, bytes(10, 1)}, {20, {2, 2}, bytes(20, 2)}}, longHeader},
        {"the first record too long", {}, longHeader},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::DebugOutputCapture log;
        tsMemoryQueueEx q(64);
        for (const Record& r : c.whole) put(q, r);
        q.lock();
        q._write(c.stray.data(), static_cast<uint32_t>(c.stray.size()));
        q.unlock();
        tsMemoryQueueEx::Drain drain(q);
        std::vector<char> buffer(4000);
        ASSERT_TRUE(drain.take());
        for (const Record& r : c.whole) {
            Record got{};
            ASSERT_EQ(drain.next(&got.word, buffer.data(), 4000, &got.id), r.word);
            EXPECT_EQ(std::string(buffer.data(), r.word), r.payload);
        }
        uint32_t word = 1;
        EXPECT_EQ(drain.next(&word, buffer.data(), 4000, nullptr), 0u);
        EXPECT_EQ(word, 0u);
        EXPECT_FALSE(drain.more());
        const std::string text = log.text();
        const size_t line = text.find("[tsMemoryQueueEx::Drain::next]");
        EXPECT_NE(line, std::string::npos) << text;
        EXPECT_EQ(text.find("[tsMemoryQueueEx::Drain::next]", line + 1), std::string::npos) << text;
        // The ring was emptied by the take: a record written now comes whole.
        const Record after{7, {9, 9}, bytes(7, 9)};
        put(q, after);
        ASSERT_TRUE(drain.take());
        Record got{};
        EXPECT_EQ(drain.next(&got.word, buffer.data(), 4000, &got.id), after.word);
        EXPECT_EQ(got.id, after.id);
        EXPECT_EQ(std::string(buffer.data(), after.word), after.payload);
        EXPECT_FALSE(drain.more());
    }
}

}  // namespace
}  // namespace vexel::netio
