/*
 * Checks that copies of a luaBuffer share one block, released once when the last holder goes, and
 * that Resize enlarges owned memory but leaves a read-only view unchanged. The release is seen
 * through captured log lines, so the capture is opened before the buffers and outlives them in an
 * outer scope.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "kernel/LogCapture.h"
#include "kernel/bindings/LuaBuffer.h"

using vexel::kernel::luaBuffer;

TEST(LuaBuffer, CopiesShareTheBlockAndTheLastOneFreesIt) {
    ferro::test::ScopedLogCapture log;
    {
        luaBuffer a(4);
        std::memcpy(a.GetData(), "abcd", 4);
        luaBuffer b(a);
        luaBuffer c;
        c = b;
        c = c;  // self-assignment keeps the block
        EXPECT_EQ(c.GetData(), a.GetData());
        EXPECT_EQ(c.Size(), 4u);
        // Dropping a's share leaves b and c holding the block, so no release line may appear yet.
        a = luaBuffer();
        EXPECT_EQ(a.Size(), 0u);
        EXPECT_EQ(std::memcmp(b.GetData(), "abcd", 4), 0);
        EXPECT_EQ(log.count("Release ref = 0"), 0);
    }
    EXPECT_EQ(log.count("Release ref = 0"), 1);
}

TEST(LuaBuffer, ResizeGrowsOnlyAndRefusesForeignBytes) {
    luaBuffer empty;
    empty.Resize(8);
    EXPECT_EQ(empty.Size(), 8u);
    EXPECT_FALSE(empty.IsReadOnly());
    std::memcpy(empty.GetData(), "12345678", 8);
    empty.Resize(4);
    EXPECT_EQ(empty.Size(), 8u);
    empty.Resize(12);
    EXPECT_EQ(std::memcmp(empty.GetData(), "12345678\0\0\0\0", 12), 0);

    const char message[] = "net";
    luaBuffer view(message, 3);
    EXPECT_TRUE(view.IsReadOnly());
    ferro::test::ScopedLogCapture log;
    view.Resize(10);
    EXPECT_EQ(view.Size(), 3u);
    EXPECT_EQ(view.GetData(), reinterpret_cast<const uint8_t*>(message));
    EXPECT_EQ(log.count("[luaBuffer::Resize] resize a readonly buffer.\r\n"), 1);
}
