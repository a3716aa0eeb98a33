/*
 * Checks how a view reads a block of memory shared with a launcher: strings found by offset, and a
 * message array guarded by a lock word. Each test writes the header and contents straight into a
 * buffer and reads them back through the view. Both look at the same bytes, so a header changed
 * after the view was made takes effect on the next read. Offsets and counts are set to values at
 * and beyond the end, which the view has to refuse or cut.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "game/app/LauncherBlock.h"

namespace {

// A block in a buffer of exactly its size, so that a read past its end is
// an AddressSanitizer report.
struct Block {
    // aligned_alloc wants a size that is a multiple of the alignment, so block sizes here must be
    // multiples of 4. Its memory has to go back through free, hence the deleter.
    explicit Block(size_t size) : size(size), bytes(static_cast<uint8_t*>(std::aligned_alloc(4, size)), &std::free) {
        std::memset(bytes.get(), 0, size);
    }
    LauncherBlockHeader& header() { return *reinterpret_cast<LauncherBlockHeader*>(bytes.get()); }
    // Copies the closing zero too and checks no bounds: the caller must leave room for the length
    // plus one.
    void put(uint32_t offset, const char* text) { std::memcpy(bytes.get() + offset, text, std::strlen(text) + 1); }
    void putMessage(uint32_t offset, uint32_t index, LauncherMessage message) {
        std::memcpy(bytes.get() + offset + index * sizeof(LauncherMessage), &message, sizeof(message));
    }
    LauncherBlockView view() { return LauncherBlockView(bytes.get(), size); }

    size_t size;
    std::unique_ptr<uint8_t, decltype(&std::free)> bytes;
};

TEST(LauncherBlock, StringsMustEndInsideTheMapping) {
    Block block(64);
    block.header().window = 0x1234;
    block.header().configOffset = 44;
    block.put(44, "a=1;");
    // "a=1;" and its zero fill bytes 44 to 48, so the next string can start at 49. That one ends
    // at 55, which leaves 56 to 63 free for the unterminated run below.
    block.header().localDirOffset = 49;
    block.put(49, "/game/");
    block.header().sitesOffset = 64;  // at the end
    LauncherBlockView view = block.view();
    EXPECT_EQ(view.window(), 0x1234u);
    ASSERT_NE(view.configString(), nullptr);
    EXPECT_STREQ(view.configString(), "a=1;");
    ASSERT_NE(view.localFolder(), nullptr);
    EXPECT_STREQ(view.localFolder(), "/game/");
    EXPECT_EQ(view.downloadSites(), nullptr);
    // A string running to the end without its zero.
    std::memset(block.bytes.get() + 56, 'x', 8);
    block.header().sitesOffset = 56;
    EXPECT_EQ(view.downloadSites(), nullptr);
    block.header().sitesOffset = 0xFFFFFFFF;
    EXPECT_EQ(view.downloadSites(), nullptr);
    // One byte less than the 44 that lie before the first string.
    EXPECT_FALSE(LauncherBlockView(block.bytes.get(), 43).valid());
}

TEST(LauncherBlock, MessagesAreTakenOnceAndCutAtTheMappingsEnd) {
    Block block(44 + 3 * 12);
    block.header().messagesOffset = 44;
    block.putMessage(44, 0, {5, 0, 800 | 600 << 16});
    block.putMessage(44, 1, {0x100, 65, 1});
    block.putMessage(44, 2, {0x101, 65, 2});
    LauncherBlockView view = block.view();
    std::vector<LauncherMessage> taken;

    block.header().messageCount = 0;
    ASSERT_TRUE(view.takeMessages(taken));
    EXPECT_TRUE(taken.empty());
    // A count of zero must not even make the vector allocate.
    EXPECT_EQ(taken.capacity(), 0u);

    block.header().messageCount = 2;
    ASSERT_TRUE(view.takeMessages(taken));
    // The third entry lies in the array too, but the count of 2 leaves it out.
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].code, 5u);
    EXPECT_EQ(taken[0].lParam, 800u | 600u << 16);
    EXPECT_EQ(taken[1].wParam, 65u);
    EXPECT_EQ(block.header().messageCount, 0u);
    EXPECT_EQ(block.header().lock, 0u);

    // A corrupt count reads only the entries inside the block.
    for (const uint32_t count : {4u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        block.header().messageCount = count;
        ASSERT_TRUE(view.takeMessages(taken));
        // From offset 44 to the end at 80 there is room for 36 / 12 = 3 entries. Exactly 3 on
        // every pass also shows that the vector is refilled and not appended to.
        EXPECT_EQ(taken.size(), 3u) << count;
        EXPECT_EQ(block.header().messageCount, 0u);
    }
    // The array itself past the end.
    for (const uint32_t offset : {80u, 81u, 0xFFFFFFF0u}) {
        block.header().messagesOffset = offset;
        block.header().messageCount = 1;
        // Even with nothing readable the call succeeds, and it clears what the vector held before.
        ASSERT_TRUE(view.takeMessages(taken));
        EXPECT_TRUE(taken.empty()) << offset;
    }
}

TEST(LauncherBlock, AHeldLockLeavesTheEntriesForALaterCall) {
    Block block(44 + 12);
    block.header().messagesOffset = 44;
    block.header().messageCount = 1;
    block.putMessage(44, 0, {0x100, 13, 0});
    LauncherBlockView view = block.view();
    std::atomic_ref<uint32_t> lock = view.lockWord();
    // Plays the launcher holding the lock. The call below must then give up, leaving the count and
    // the lock word as they are.
    lock.store(1);
    std::vector<LauncherMessage> taken;
    EXPECT_FALSE(view.takeMessages(taken));
    EXPECT_TRUE(taken.empty());
    EXPECT_EQ(block.header().messageCount, 1u);
    EXPECT_EQ(lock.load(), 1u) << "the launcher's lock must stay its own";

    // Released meanwhile by the launcher's thread: taken within the tries.
    std::thread launcher([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        lock.store(0);
    });
    // One call tries for a limited time and may give up before the thread lets go, so it is
    // repeated until it succeeds.
    bool got = false;
    while (!got) got = view.takeMessages(taken);
    // Joined before the ASSERT, which could return early: destroying a thread that is still
    // joinable ends the program.
    launcher.join();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].wParam, 13u);
    EXPECT_EQ(lock.load(), 0u);
}

}  // namespace
