// The "#LE#" scrambler and chunk dumps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/luahost/LuaChunk.h"
#include "kernel/luahost/LuaManager.h"
#include "kernel/luahost/LuaScramble.h"

using namespace vexel::kernel;

// Checks the script scrambler, the growing write buffer and the chunk dump. Scrambling works in
// place and keeps the length, so each round trip is compared with an untouched copy of the same
// bytes. For the dump, dumpLuaChunk fills a ChunkWriteBuffer through its writer callback, and
// DoBuffer then runs the result.
TEST(LuaScramble, RoundTripKeepsLengthForEveryByteAndLength) {
    std::vector<uint8_t> all(3000);
    // The i / 256 term shifts each 256-byte block by one, so the data does not repeat with the
    // period of i * 7.
    for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<uint8_t>(i * 7 + i / 256);
    for (size_t length : {size_t(0), size_t(1), size_t(255), size_t(1024), size_t(1025), size_t(3000)}) {
        std::vector<uint8_t> bytes(all.begin(), all.begin() + static_cast<long>(length));
        scrambleScriptText(bytes.data(), bytes.size());
        // Length 0 has nothing to change and a very short text might map to itself, so only longer
        // ones must differ.
        if (length > 16) {
            EXPECT_NE(bytes, std::vector<uint8_t>(all.begin(), all.begin() + static_cast<long>(length)));
        }
        unscrambleScriptText(bytes.data(), bytes.size());
        EXPECT_EQ(bytes, std::vector<uint8_t>(all.begin(), all.begin() + static_cast<long>(length))) << length;
    }
}

// Files written by one build must read in every other: the table values are
// part of the format.
TEST(LuaScramble, GoldenBytes) {
    std::string text = "print('hi')\n";
    scrambleScriptText(text.data(), text.size());
    const std::vector<uint8_t> golden = {0xA1, 0xC9, 0xD2, 0x32, 0x95, 0x1A, 0x4E, 0x7B, 0x4E, 0xB0, 0x40, 0xC5};
    EXPECT_EQ(std::vector<uint8_t>(text.begin(), text.end()), golden);
    // Identical input bytes leave the position as the only cause of a differing output.
    std::vector<uint8_t> zeros(2048, 0);
    scrambleScriptText(zeros.data(), zeros.size());
    // The key stream repeats every 1024 bytes.
    EXPECT_TRUE(std::equal(zeros.begin(), zeros.begin() + 1024, zeros.begin() + 1024));
}

TEST(LuaScramble, MarkerNeedsFourBytes) {
    EXPECT_TRUE(isScrambledScript("#LE#", 4));
    EXPECT_TRUE(isScrambledScript("#LE#\x01\x02\x03\x04rest", 12));
    EXPECT_FALSE(isScrambledScript("#LE", 3));
    EXPECT_FALSE(isScrambledScript("#le#", 4));
    EXPECT_FALSE(isScrambledScript(nullptr, 8));
}

TEST(ChunkWriteBuffer, GrowsByTheFixedStep) {
    ChunkWriteBuffer buffer;
    std::vector<uint8_t> bytes(1500, 0xAB);
    buffer.append(bytes.data(), 10);
    EXPECT_EQ(buffer.capacity(), 1024);  // 2 * (10 & ~511) + 1024
    buffer.append(bytes.data(), 1500);
    // 10 + 1500 exceeds 1024, so the buffer grows by 2 * (1500 & ~511) + 1024 = 3072, to 4096.
    EXPECT_EQ(buffer.capacity(), 1024 + 2 * 1024 + 1024);
    EXPECT_EQ(buffer.length(), 1510);
    EXPECT_EQ(buffer.data()[1509], 0xAB);
}

TEST(DumpLuaChunk, WritesALoadableChunkOrNothing) {
    lua_State* L = l3Kernel_GetLuaManager()->state();
    const int top = lua_gettop(L);
    ChunkWriteBuffer buffer;
    const std::string text = "dumpedValue = 11 * 3";
    EXPECT_EQ(dumpLuaChunk(L, text.data(), text.size(), &ChunkWriteBuffer::writer, &buffer, 0), 0);
    ASSERT_GT(buffer.length(), 4);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data()), 4), "\x1bLua");
    // Runs the dumped bytes, which must set the global to 11 * 3 = 33 just as the source text
    // would.
    EXPECT_TRUE(l3Kernel_GetLuaManager()->DoBuffer(reinterpret_cast<const char*>(buffer.data()),
                                                   static_cast<size_t>(buffer.length()), "dumped"));
    lua_getglobal(L, "dumpedValue");
    EXPECT_EQ(lua_tonumber(L, -1), 33);
    lua_pop(L, 1);

    ChunkWriteBuffer none;
    const std::string bad = "this is not lua";
    // Text that does not parse returns 1 with nothing written, and the stack must still be back at
    // its first height.
    EXPECT_EQ(dumpLuaChunk(L, bad.data(), bad.size(), &ChunkWriteBuffer::writer, &none, 0), 1);
    EXPECT_EQ(none.length(), 0);
    EXPECT_EQ(lua_gettop(L), top);
}
