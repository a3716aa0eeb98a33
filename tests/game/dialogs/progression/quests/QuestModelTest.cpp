// The quest manager's two stores on their own: the sorted task list with
// its bisection, and the completed-task bit set.
#include "game/dialogs/progression/quests/QuestModel.h"

#include <gtest/gtest.h>

#include <vector>

#include "kernel/LogCapture.h"

namespace ferro::test {
namespace {

// Every field other than id and time is zero, so a changed time is enough to tell a replaced
// record from a kept one.
TaskData taskOf(uint16_t id, int32_t time = 0) {
    TaskData t{};
    t.id = id;
    t.time = time;
    return t;
}

// Reads the records by index, so comparing the result checks order and content together.
std::vector<uint16_t> ids(const CompositorArray& array) {
    std::vector<uint16_t> out;
    for (int32_t i = 0; i < array.count(); ++i) out.push_back(uint16_t(array.getMemberPtr(i)->id));
    return out;
}

TEST(QuestModel, TheTaskListStaysSortedAndHoldsTwentyTasks) {
    CompositorArray list;
    for (uint16_t id : {9, 3, 5}) list.addMember(taskOf(id), false);
    EXPECT_EQ(ids(list), (std::vector<uint16_t>{3, 5, 9}));
    // The return value is the index where the record lands: 7 goes after 3 and 5, hence 2.
    EXPECT_EQ(list.addMember(taskOf(7), false), 2);
    EXPECT_EQ(ids(list), (std::vector<uint16_t>{3, 5, 7, 9}));
    // The same id again replaces the record in place, unless it is kept.
    EXPECT_EQ(list.addMember(taskOf(5, 77), false), 1);
    EXPECT_EQ(int32_t(list.getMemberPtr(1)->time), 77);
    EXPECT_EQ(list.addMember(taskOf(5, 88), true), -1);
    EXPECT_EQ(int32_t(list.getMemberPtr(1)->time), 77);
    EXPECT_EQ(list.count(), 4);
    // Ids compare unsigned: 65535 goes last, 0 first.
    EXPECT_EQ(list.addMember(taskOf(65535), false), 4);
    EXPECT_EQ(list.addMember(taskOf(0), false), 0);
    // Inserting 0 at the front moved every later record up by one, so 65535 went from index 4 to
    // 5.
    EXPECT_EQ(list.findMember(65535), 5);
    EXPECT_EQ(list.findMember(4), -1);
    // Six records are present, so ids 100 to 113 fill the other fourteen slots, between 9 and
    // 65535. The ASSERT also ends the loop on a failed add, which would otherwise leave the count
    // below kSize.
    for (uint16_t id = 100; list.count() < CompositorArray::kSize; ++id) ASSERT_GE(list.addMember(taskOf(id), false), 0);
    EXPECT_EQ(list.addMember(taskOf(8), false), -1) << "a 21st task";
    EXPECT_EQ(list.count(), 20);
    EXPECT_EQ(list.addMember(taskOf(7, 5), false), 3) << "a known id still replaces when full";
    // Deleting moves the later records down and zeroes the freed slot.
    EXPECT_TRUE(list.delMember(7));
    EXPECT_FALSE(list.delMember(7));
    EXPECT_EQ(list.count(), 19);
    EXPECT_EQ(list.findMember(9), 3);
    // Index 19 was valid while the list held twenty; with nineteen it lies just past the end.
    EXPECT_EQ(list.getMemberPtr(19), nullptr);
    EXPECT_EQ(list.getMemberPtr(-1), nullptr);
}

TEST(QuestModel, InitArrayCutsAtTwentyAndEmptiesOnNone) {
    std::vector<TaskData> tasks;
    for (uint16_t id = 1; id <= 25; ++id) tasks.push_back(taskOf(id));
    CompositorArray list;
    {
        ScopedLogCapture log;
        list.initArray(tasks.data(), 25);
        EXPECT_EQ(log.count("[CompositorArray::initArray]nMemberNum:25 > Size"), 1);
    }
    EXPECT_EQ(list.count(), 20);
    EXPECT_EQ(int32_t(list.getMemberPtr(19)->id), 20);
    list.initArray(tasks.data(), 0);
    EXPECT_EQ(list.count(), 0);
    // Refilled first, so that the negative count has something to empty.
    list.initArray(tasks.data(), 3);
    list.initArray(tasks.data(), -4);
    EXPECT_EQ(list.count(), 0);
}

TEST(QuestModel, CompletedBitsCoverIdsUpTo3871) {
    // The word is id / 32 and the bit id % 32: 3871 = 120 * 32 + 31, the top bit of word 120.
    const struct {
        uint16_t id;
        uint32_t word;
        uint32_t bits;
    } cases[] = {{0, 0, 1u}, {31, 0, 1u << 31}, {32, 1, 1u}, {3871, 120, 1u << 31}};
    for (const auto& c : cases) {
        CompletedTaskSet set;
        EXPECT_FALSE(set.has(c.id));
        EXPECT_TRUE(set.add(c.id)) << c.id;
        EXPECT_TRUE(set.has(c.id)) << c.id;
        EXPECT_EQ(set.word(c.word), c.bits) << c.id;
        EXPECT_TRUE(set.remove(c.id));
        EXPECT_EQ(set.word(c.word), 0u);
    }
    CompletedTaskSet set;
    for (uint16_t id : {3872, 4000, 65535}) {
        EXPECT_FALSE(set.add(id)) << id;
        EXPECT_FALSE(set.has(id)) << id;
        EXPECT_FALSE(set.remove(id)) << id;
    }
    // The refused ids must not have touched any word either.
    for (uint32_t w = 0; w < CompletedTaskSet::kWords; ++w) EXPECT_EQ(set.word(w), 0u);
}

TEST(QuestModel, AssignTakesOnlyTheWordsGiven) {
    std::vector<uint8_t> bytes(CompletedTaskSet::kWords * 4, 0xFF);
    CompletedTaskSet set;
    set.assign(bytes.data(), 121);
    EXPECT_TRUE(set.has(3871));
    // The set is still full from the call before, so a clear bit 32 proves that assign wipes old
    // words.
    set.assign(bytes.data(), 1);
    EXPECT_TRUE(set.has(31));
    EXPECT_FALSE(set.has(32)) << "the words past the record are zero";
    // The buffer holds only kWords words, so this call relies on assign capping the count.
    set.assign(bytes.data(), 200);
    EXPECT_TRUE(set.has(3871));
}

}  // namespace
}  // namespace ferro::test
