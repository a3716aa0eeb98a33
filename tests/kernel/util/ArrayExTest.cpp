/*
 * Checks a growable array, its capacity policy and its allocator, mainly at their limits. Access
 * by index is what makes the array grow: the policy is asked for the next capacity until the index
 * fits, the allocator resizes the block, and the slots up to the index are filled with the default
 * value. Growth warnings and fatal errors are read back from captured debug output, and a fatal
 * error also shows as a thrown int.
 */
#include "kernel/util/ArrayEx.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/DebugOutput.h"

namespace vexel::kernel {
namespace {

// Builds the exact text of a growth warning, line ending included. The address of the array is
// part of it, so a line from another array does not match.
std::string growWarning(const void* array, int from, int to) {
    char line[160];
    std::snprintf(line, sizeof line, "[ArrayEx::grow]<%p>start grow ArrayEx %d to %d.\r\n", array, from, to);
    return line;
}

size_t countOf(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST(RvDoubleSize, NextCapacity) {
    struct Case {
        unsigned from;
        unsigned to;
    };
    // Zero gives the starting capacity and other values double. From 0x80000000 on the doubled
    // value no longer fits 32 bits, and 0 reports that there is no next capacity.
    const Case cases[] = {
        {0, 768}, {1, 2}, {768, 1536}, {0x7FFFFFFFu, 0xFFFFFFFEu}, {0x80000000u, 0}, {0xFFFFFFFFu, 0},
    };
    for (const Case& c : cases) EXPECT_EQ((rvDoubleSize<768, unsigned>::next(c.from)), c.to) << c.from;
}

// Element accesses in order, with the capacity and count they leave and the
// growth warnings (old capacity -> new) they log.
TEST(ArrayEx, GrowthByElementAccess) {
    struct Case {
        std::vector<unsigned> indices;
        unsigned capacity;
        unsigned count;
        std::vector<std::pair<int, int>> warnings;
    };
    // Index 3071 after index 0 passes through 1536 on the way to 3072, but that is one growth with
    // one warning. The first allocation from empty logs none, and going back to a lower index
    // leaves the count alone.
    const Case cases[] = {
        {{5}, 768, 6, {}},
        {{767}, 768, 768, {}},
        {{0, 799}, 1536, 800, {{768, 1536}}},
        {{0, 3071}, 3072, 3072, {{768, 3072}}},
        {{0, 1535, 1536}, 3072, 1537, {{768, 1536}, {1536, 3072}}},
        {{100, 3}, 768, 101, {}},
    };
    for (const Case& c : cases) {
        platform::DebugOutputCapture log;
        ArrayEx<void*, rvDoubleSize<768, unsigned>, Allocator<void*, unsigned>> array;
        // The read itself extends the array, and a slot reached for the first time must hold null.
        for (unsigned i : c.indices) EXPECT_EQ(array[i], nullptr);
        EXPECT_EQ(array.capacity(), c.capacity);
        EXPECT_EQ(array.count(), c.count);
        for (unsigned i = 0; i < array.count(); ++i) ASSERT_EQ(array.data()[i], nullptr) << i;
        EXPECT_EQ(countOf(log.text(), "<Warning> "), c.warnings.size()) << log.text();
        for (const auto& [from, to] : c.warnings) {
            EXPECT_NE(log.text().find(growWarning(&array, from, to)), std::string::npos) << log.text();
        }
    }
}

TEST(ArrayEx, KeepsValuesAndFillsGaps) {
    // The constructor argument is the fill value for slots that are skipped, here 0, 1 and 3.
    ArrayEx<int> array(-1);
    array[2] = 5;
    array[4] = 9;
    EXPECT_EQ(array.count(), 5u);
    const int expected[] = {-1, -1, 5, -1, 9};
    for (unsigned i = 0; i < 5; ++i) EXPECT_EQ(array.data()[i], expected[i]) << i;

    // Growth keeps what was written; access below the count fills nothing.
    array[2000] = 1;
    EXPECT_EQ(array.capacity(), 3072u);
    for (unsigned i = 0; i < 5; ++i) EXPECT_EQ(array.data()[i], expected[i]) << i;
    EXPECT_EQ(array.data()[1999], -1);
    EXPECT_EQ(array[4], 9);
    EXPECT_EQ(array.count(), 2001u);
    EXPECT_EQ(array.userWord(), 0u);
}

TEST(ArrayEx, ClearFreesAndStartsOver) {
    platform::DebugOutputCapture log;
    ArrayEx<int> array;
    array[800] = 1;  // 0 -> 768 -> 1536 in one growth from empty: no warning
    EXPECT_EQ(array.capacity(), 1536u);
    // Passes the capacity of 1536 and logs the single warning counted at the end. After clear the
    // array grows from empty again, which adds none.
    array[1600] = 1;
    array.clear();
    EXPECT_EQ(array.count(), 0u);
    EXPECT_EQ(array.capacity(), 0u);
    EXPECT_EQ(array.data(), nullptr);
    array[0] = 3;
    EXPECT_EQ(array.capacity(), 768u);
    EXPECT_EQ(countOf(log.text(), "<Warning> "), 1u) << log.text();
}

TEST(ArrayEx, UnreachableSizesAreFatal) {
    {
        // The policy cannot go past 2^31 elements.
        platform::DebugOutputCapture log;
        ArrayEx<char, rvDoubleSize<0x80000000u, unsigned>> array;
        // The policy goes from 0 to 2^31, one short of the request, and its next step is 0. The
        // array must give up there and stay without a block.
        EXPECT_THROW(array.grow(0x80000001u), int);
        EXPECT_EQ(array.data(), nullptr);
        char line[160];
        std::snprintf(line, sizeof line, "[ArrayEx::grow]<%p> can not alloc memory, the size too larget.\r\n",
                      static_cast<const void*>(&array));
        EXPECT_NE(log.text().find(std::string("<Fatal> ")), std::string::npos);
        EXPECT_NE(log.text().find(line), std::string::npos) << log.text();
    }
    {
        // The allocator refuses 2^30 elements and more before touching memory.
        platform::DebugOutputCapture log;
        ArrayEx<char, rvDoubleSize<(1u << 30), unsigned>> array;
        // One element is asked for, but the first capacity is already 2^30, so the refusal comes
        // from the allocator and not from the policy.
        EXPECT_THROW(array[0], int);
        EXPECT_EQ(array.capacity(), 0u);
        EXPECT_NE(log.text().find("[Allocator::grow] can not allocate memory, size = 1073741824.\r\n"),
                  std::string::npos)
            << log.text();
    }
    {
        // The last index would need a count that does not fit the size type.
        platform::DebugOutputCapture log;
        ArrayEx<char> array;
        // The count needed is the index plus one, which wraps to 0 in 32 bits. Unnoticed, it would
        // look as if no growth were needed.
        EXPECT_THROW(array[0xFFFFFFFFu], int);
        EXPECT_EQ(array.count(), 0u);
    }
}

TEST(Allocator, RecordsTheSizeOfEachBlock) {
    using Ints = Allocator<int, unsigned>;
    // The recorded size is in bytes: 3 ints of 4 bytes give 12, and 1000 give 4000. Growing from
    // null allocates, and growing a block keeps its contents.
    int* block = Ints::grow(nullptr, 3);
    EXPECT_EQ(Ints::blockSize(block), 12u);
    for (int i = 0; i < 3; ++i) block[i] = i + 10;
    block = Ints::grow(block, 1000);
    EXPECT_EQ(Ints::blockSize(block), 4000u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(block[i], i + 10);
    EXPECT_EQ(Ints::blockSize(nullptr), 0u);
    Ints::release(block);
    Ints::release(nullptr);
}

}  // namespace
}  // namespace vexel::kernel
