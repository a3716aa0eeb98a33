/*
 * Checks the GP parameter block through its life: initialising, setting, copying, saving to bytes,
 * loading back and comparing, and then the password scrambling. Most cases build a block with
 * SetGP inside a wrapper that clears it at scope end, while plain GP values are used where
 * ownership of the buffers is itself the subject. The byte tables fix the stored layout: three
 * little-endian 32-bit fields (total size, type, data length), then the data, then a
 * zero-terminated string. Save and load are tested against those tables as well as against each
 * other, so a matching error in both would still show.
 */
#include "gateway/api/Dorlink.h"
#include "gateway/api/GatewayParameters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A block that releases its buffers when the test ends.
struct Block : GP {
    Block() { InitGP(this); }
    ~Block() { ClearGP(this); }
    // A member-wise copy would hold the same data and string pointers, and both destructors would
    // then release them.
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
};

// Sizes the buffer with GetSizeOfGP before SaveGP writes into it, so the two must agree on the
// byte count.
std::vector<uint8_t> save(const GP& block) {
    std::vector<uint8_t> out(GetSizeOfGP(&block));
    EXPECT_EQ(SaveGP(&block, out.data()), out.size());
    return out;
}

TEST(GatewayParameters, InitClearAndSetFields) {
    GP raw;
    // Filling the block with a non-zero pattern first proves that the zeros checked below come
    // from InitGP.
    std::memset(&raw, 0xAB, sizeof raw);
    EXPECT_EQ(InitGP(&raw), &raw);
    EXPECT_EQ(raw.type, 0u);
    EXPECT_EQ(raw.length, 0u);
    EXPECT_EQ(raw.data, nullptr);
    EXPECT_EQ(raw.string, nullptr);

    Block b;
    const uint8_t bytes[] = {1, 2, 3};
    SetGP(&b, 4, 3, bytes, "pw");
    EXPECT_EQ(b.type, 4u);
    ASSERT_EQ(b.length, 3u);
    EXPECT_NE(b.data, bytes);
    EXPECT_EQ(std::memcmp(b.data, bytes, 3), 0);
    EXPECT_STREQ(b.string, "pw");
    // Setting from the block's own buffers must not read freed memory.
    SetGP(&b, 4, b.length, b.data, b.string);
    EXPECT_EQ(std::memcmp(b.data, bytes, 3), 0);
    EXPECT_STREQ(b.string, "pw");
    SetGP(&b, 1, 0, nullptr, nullptr);
    EXPECT_EQ(b.type, 1u);
    EXPECT_EQ(b.data, nullptr);
    EXPECT_EQ(b.string, nullptr);
    // The destructor clears this block again, so ClearGP has to leave it in a state that can be
    // cleared twice.
    EXPECT_EQ(ClearGP(&b), &b);
    EXPECT_EQ(b.type, 0u);
}

TEST(GatewayParameters, CopiesOwnOrShareBuffers) {
    Block source;
    const uint8_t bytes[] = {9, 8};
    SetGP(&source, 4, 2, bytes, "secret");
    Block copy;
    // Gives the destination buffers of its own, so that CopyGP has to replace existing contents.
    SetGP(&copy, 1, 1, bytes, "old");
    CopyGP(&copy, &source);
    EXPECT_EQ(copy.type, 4u);
    EXPECT_NE(copy.data, source.data);
    EXPECT_NE(copy.string, source.string);
    EXPECT_STREQ(copy.string, "secret");
    EXPECT_EQ(EqualGP(&copy, &source), 1);

    // A plain GP, because it only borrows the buffers that source releases; clearing both would
    // release them twice.
    GP shared;
    InitGP(&shared);
    CopyGPDirect(&shared, &source);
    EXPECT_EQ(shared.data, source.data);
    EXPECT_EQ(shared.string, source.string);

    GP direct;
    InitGP(&direct);
    // SetGPDirect stores this pointer without copying, and ClearGP later releases it, so it comes
    // from the library's own allocator.
    auto* data = static_cast<uint8_t*>(DorlinkDllGNew(1));
    SetGPDirect(&direct, 4, 1, data, nullptr);
    EXPECT_EQ(direct.data, data);
    ClearGP(&direct);
}

TEST(GatewayParameters, SerialisedFormMatchesHandWrittenBytes) {
    struct Case {
        const char* name;
        uint32_t type;
        std::vector<uint8_t> data;
        const char* string;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"local without string", 4, {}, nullptr, {13, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"empty string", 4, {}, "", {13, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"six bytes and two characters",
         0x01020304,
         {1, 2, 3, 4, 5, 6},
         "ab",
         {21, 0, 0, 0, 4, 3, 2, 1, 6, 0, 0, 0, 1, 2, 3, 4, 5, 6, 'a', 'b', 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Block b;
        SetGP(&b, c.type, static_cast<uint32_t>(c.data.size()), c.data.data(), c.string);
        // The size is 12 header bytes plus the data, the string and its terminator: the last case
        // gives 12 + 6 + 2 + 1 = 21.
        EXPECT_EQ(GetSizeOfGP(&b), c.bytes.size());
        EXPECT_EQ(save(b), c.bytes);
        Block loaded;
        EXPECT_EQ(LoadGP(&loaded, c.bytes.data()), c.bytes.size());
        EXPECT_EQ(loaded.type, c.type);
        // Stops here on a mismatch, since the memcmp below reads as many bytes as the case
        // expects.
        ASSERT_EQ(loaded.length, c.data.size());
        if (!c.data.empty()) EXPECT_EQ(std::memcmp(loaded.data, c.data.data(), c.data.size()), 0);
        else EXPECT_EQ(loaded.data, nullptr);
        // Loading always yields a string, empty when none was stored.
        ASSERT_NE(loaded.string, nullptr);
        EXPECT_STREQ(loaded.string, c.string ? c.string : "");
        EXPECT_EQ(save(loaded), c.bytes);
    }
}

TEST(GatewayParameters, LoadRefusesContradictorySizes) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"total below the header", {12, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"data past the total", {13, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0, 7}},
        {"huge data length", {14, 0, 0, 0, 4, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0}},
        {"string without terminator", {15, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 'a', 'b', 'c'}},
    };
    // The smallest valid total is 13. One data byte needs 14 but the second case claims 13. In the
    // third, 12 + 0xFFFFFFFF + 1 wraps to 12 in 32 bits, so a plain 32-bit sum would seem to fit
    // within 14.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Block b;
        // Starts from a filled block to show that a refused load empties it and does not leave the
        // earlier contents.
        SetGP(&b, 4, 0, nullptr, "kept?");
        EXPECT_EQ(LoadGP(&b, c.bytes.data()), 0u);
        EXPECT_EQ(b.type, 0u);
        EXPECT_EQ(b.string, nullptr);
    }
    // The bounded form also refuses a total larger than the bytes at hand.
    std::vector<uint8_t> claimsMore = {100, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0};
    Block b;
    EXPECT_EQ(dorlink::loadGPBounded(&b, claimsMore.data(), claimsMore.size()), 0u);
    // Five bytes hold the total but not the whole 12-byte header.
    EXPECT_EQ(dorlink::loadGPBounded(&b, claimsMore.data(), 5), 0u);
    EXPECT_EQ(LoadGP(&b, nullptr), 0u);
}

TEST(GatewayParameters, EqualityTable) {
    struct Side {
        uint32_t type;
        std::vector<uint8_t> data;
        const char* string;
    };
    struct Case {
        const char* name;
        Side a, b;
        int equal;
    } cases[] = {
        {"identical local", {4, {}, "pw"}, {4, {}, "pw"}, 1},
        {"missing string is empty", {4, {}, nullptr}, {4, {}, ""}, 1},
        {"data bytes not compared", {4, {1, 2}, nullptr}, {4, {3, 4}, nullptr}, 1},
        {"data lengths differ", {4, {1}, nullptr}, {4, {1, 2}, nullptr}, 0},
        {"strings differ", {4, {}, "a"}, {4, {}, "b"}, 0},
        {"types differ", {4, {}, nullptr}, {0, {}, nullptr}, 0},
        {"identical but not local", {1, {}, "x"}, {1, {}, "x"}, 0},
        {"both empty blocks", {0, {}, nullptr}, {0, {}, nullptr}, 0},
    };
    // Equality needs type 4 on both sides, equal data lengths and equal strings, so a block of
    // another type does not even equal an identical one. Each pair is compared both ways round to
    // show that order does not matter.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Block a, b;
        SetGP(&a, c.a.type, static_cast<uint32_t>(c.a.data.size()), c.a.data.data(), c.a.string);
        SetGP(&b, c.b.type, static_cast<uint32_t>(c.b.data.size()), c.b.data.data(), c.b.string);
        EXPECT_EQ(EqualGP(&a, &b), c.equal);
        EXPECT_EQ(EqualGP(&b, &a), c.equal);
    }
    Block saved;
    SetGP(&saved, 4, 0, nullptr, nullptr);
    std::vector<uint8_t> bytes = save(saved);
    Block loaded;
    LoadGP(&loaded, bytes.data());
    // The loaded block holds an empty string where the saved one holds null, and they must still
    // compare equal.
    EXPECT_EQ(EqualGP(&loaded, &saved), 1);
}

TEST(GatewayParameters, PasswordScrambling) {
    std::string stored = dorlink::scramblePassword("abc");
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(static_cast<uint8_t>(stored[0]), 0xC2);  // 'a' 0x61 rotated left by 1
    EXPECT_EQ(static_cast<uint8_t>(stored[1]), 0x89);  // 'b' 0x62 rotated left by 2
    EXPECT_EQ(static_cast<uint8_t>(stored[2]), 0x1B);  // 'c' 0x63 rotated left by 3
    // The eighth character is rotated by 1 again.
    std::string eight = dorlink::scramblePassword("aaaaaaaa");
    // The rotation is index % 7 + 1, so index 7 gives 1 and index 6 gives 7; a rotation by 8 would
    // leave the byte unchanged.
    EXPECT_EQ(static_cast<uint8_t>(eight[7]), 0xC2);
    EXPECT_EQ(static_cast<uint8_t>(eight[6]), 0xB0);  // by 7
    // Includes bytes above 0x7F, which are negative where char is signed and would rotate wrongly
    // if sign-extended.
    for (const char* text : {"", "abc", "a longer password with \xb0\xa1 bytes", "\x01\xff\x80"})
        EXPECT_EQ(dorlink::unscramblePassword(dorlink::scramblePassword(text)), text);
}

}  // namespace

namespace {

TEST(GatewayParameters, InconsistentInputsStaySafe) {
    // A length without data behind it is carried as no data.
    Block fromNull;
    SetGP(&fromNull, 4, 5, nullptr, "pw");
    EXPECT_EQ(fromNull.length, 0u);
    // 12 header bytes, no data, "pw" and its terminator make 15; counting the claimed five bytes
    // would give 20.
    EXPECT_EQ(GetSizeOfGP(&fromNull), 15u);

    GP direct;
    InitGP(&direct);
    // Here too the length has no data behind it, and the size of 13 shows that none of the five
    // bytes is counted or read when saving.
    SetGPDirect(&direct, 4, 5, nullptr, nullptr);
    std::vector<uint8_t> bytes(GetSizeOfGP(&direct));
    ASSERT_EQ(bytes.size(), 13u);
    EXPECT_EQ(SaveGP(&direct, bytes.data()), 13u);
    Block loaded;
    EXPECT_EQ(LoadGP(&loaded, bytes.data()), 13u);
    EXPECT_EQ(loaded.length, 0u);

    // Copying a block onto itself keeps its buffers alive.
    Block self;
    const uint8_t data[] = {1, 2};
    SetGP(&self, 4, 2, data, "x");
    // Releasing the destination before reading the source would destroy the only copy here.
    CopyGP(&self, &self);
    ASSERT_NE(self.data, nullptr);
    EXPECT_EQ(self.data[1], 2);
    EXPECT_STREQ(self.string, "x");

    EXPECT_EQ(InitGP(nullptr), nullptr);
    EXPECT_EQ(ClearGP(nullptr), nullptr);
    EXPECT_EQ(GetSizeOfGP(nullptr), 0u);
    EXPECT_EQ(EqualGP(nullptr, &self), 0);
    // Has no result to check; the case passes if deleting null returns normally.
    DorlinkDllGDelete(nullptr);
}

}  // namespace
