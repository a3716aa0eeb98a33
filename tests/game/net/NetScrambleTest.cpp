// The protocol's scrambling: what the client scrambles the server library
// unscrambles and the other way round, for random tables, keys, sequences
// and records; the seed's mark bits; table files.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "game/net/NetScramble.h"
#include "platform/DebugOutput.h"

namespace {

using namespace game::net;

// Both substitution tables start as the identity and are then shuffled, so each stays a
// permutation of the 256 byte values; without that invertSubst would have no inverse to build. The
// key is random bytes, and the receive key is copied from the send key because one key stream
// serves both directions.
ScrambleTables randomTables(std::mt19937& rng) {
    ScrambleTables t{};
    for (int i = 0; i < 256; ++i) t.sendSubst[i] = t.recvSubst[i] = static_cast<uint8_t>(i);
    std::shuffle(t.sendSubst, t.sendSubst + 256, rng);
    std::shuffle(t.recvSubst, t.recvSubst + 256, rng);
    for (auto& b : t.sendKey) b = static_cast<uint8_t>(rng());
    std::memcpy(t.recvKey, t.sendKey, sizeof t.recvKey);
    return t;
}

TEST(NetScramble, BothDirectionsRoundTripWithTheInverseTables) {
    // The fixed seed draws the same numbers on each run, so the round printed by a failing check
    // can be reached again.
    std::mt19937 rng(20261213);
    for (int round = 0; round < 200; ++round) {
        const ScrambleTables t = randomTables(rng);
        uint8_t inverseSend[256], inverseRecv[256];
        invertSubst(t.sendSubst, inverseSend);
        invertSubst(t.recvSubst, inverseRecv);
        // Lengths run from 2 to 301 bytes, so a record is never empty and data() always points at
        // real bytes.
        std::vector<uint8_t> record(2 + rng() % 300);
        for (auto& b : record) b = static_cast<uint8_t>(rng());
        // The seed is used as drawn, without markSeed: the round trip has to hold for any 16-bit
        // value, marked or not.
        const uint16_t s = static_cast<uint16_t>(rng());
        const uint32_t c = rng();  // sequences and keys wrap in the formulas
        const uint32_t k = rng();
        const uint32_t n = static_cast<uint32_t>(record.size());
        std::vector<uint8_t> wire(n), back(n);

        // Client to server: the client's S, the server's inverse of S.
        scrambleBytes(t.sendSubst, t.sendKey, s, c, k, record.data(), wire.data(), n);
        unscrambleBytes(inverseSend, t.sendKey, s, c, k, wire.data(), back.data(), n);
        ASSERT_EQ(back, record) << "round " << round;
        // A different sequence does not give the record back.
        if (n >= 8) {
            // One step in c moves the subtracted sum by 3 and the key index by 4. A single byte
            // can still come out right by chance, about once in 256, so short records are left
            // out; eight or more bytes all matching is practically impossible.
            unscrambleBytes(inverseSend, t.sendKey, s, c + 1, k, wire.data(), back.data(), n);
            EXPECT_NE(back, record) << "round " << round;
        }

        // Server to client: the server scrambles with the inverse of S', the
        // client unscrambles with S'.
        scrambleBytes(inverseRecv, t.recvKey, s, c, k, record.data(), wire.data(), n);
        unscrambleBytes(t.recvSubst, t.recvKey, s, c, k, wire.data(), back.data(), n);
        ASSERT_EQ(back, record) << "round " << round;
    }
}

TEST(NetScramble, TheWireBytesFollowTheFormula) {
    // One byte worked by hand: S[b] - (3c + 3s + k), then XOR K[(j + 3s + 4c + k) mod 1024].
    ScrambleTables t{};
    // For j = 0 the sum 3c + 3s + k is 6 + 24579 + 5 = 24590, which is 14 modulo 256. S[0x10] is
    // 239, and 239 - 14 = 225 (0xE1). The key index is 24592 mod 1024 = 16, its key byte 16 * 7 =
    // 112 (0x70), and 0xE1 XOR 0x70 gives 0x91 on the wire.
    for (int i = 0; i < 256; ++i) t.sendSubst[i] = static_cast<uint8_t>(255 - i);
    for (int i = 0; i < 1024; ++i) t.sendKey[i] = static_cast<uint8_t>(i * 7);
    const uint8_t in[2] = {0x10, 0x20};
    uint8_t out[2];
    const uint16_t s = 0x2001;
    const uint32_t c = 2, k = 5;
    scrambleBytes(t.sendSubst, t.sendKey, s, c, k, in, out, 2);
    for (uint32_t j = 0; j < 2; ++j) {
        const uint8_t step1 = static_cast<uint8_t>((255 - in[j]) - (3 * c + 3 * s + k));
        const uint8_t expected = step1 ^ static_cast<uint8_t>(((j + 3 * s + 4 * c + k) % 1024) * 7);
        EXPECT_EQ(out[j], expected) << j;
    }
}

TEST(NetScramble, SeedsGetTheirMarkBit) {
    struct Case {
        uint16_t drawn, seed;
    } cases[] = {
        {0, 0x2001},       // 0 becomes 1, odd: bit 13
        {1, 0x2001},       {2, 0x0202},  // even: bit 9
        {0x0200, 0x0200},  // already marked: unchanged
        {0x2000, 0x2000},  {0x2201, 0x2201}, {0xFFFF, 0xFFFF},
        {0x1034, 0x1234}, {0x1035, 0x3035},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(markSeed(c.drawn), c.seed) << std::hex << c.drawn;
        EXPECT_TRUE(seedIsKeyed(markSeed(c.drawn)));
    }
    EXPECT_FALSE(seedIsKeyed(0x0001));
    // Every bit is set except 9 and 13, so no other bit may count as a mark.
    EXPECT_FALSE(seedIsKeyed(0xDDFF & ~0x2200));
}

TEST(NetScramble, TableFilesAreCheckedBeforeTheyReplaceTheBuiltInSet) {
    // The layout is 256 bytes of S, 256 bytes of S' and 1024 key bytes, 1536 in all. The key is
    // stored once and parsing fills both sendKey and recvKey from it.
    std::vector<uint8_t> file(kScrambleTableFileSize);
    for (int i = 0; i < 256; ++i) {
        // XOR with a constant and 255 - i both map the 256 values one to one, so the two tables
        // pass the permutation check.
        file[i] = static_cast<uint8_t>(i ^ 0x5A);
        file[256 + i] = static_cast<uint8_t>(255 - i);
    }
    // The period of 251 keeps the key from repeating every 256 bytes. Byte 300 is 49, while an
    // index cut to 8 bits would read byte 44 and find 44.
    for (int i = 0; i < 1024; ++i) file[512 + i] = static_cast<uint8_t>(i % 251);
    ScrambleTables t{};
    ASSERT_TRUE(parseScrambleTables(file.data(), file.size(), t));
    EXPECT_EQ(t.sendSubst[3], 3 ^ 0x5A);
    EXPECT_EQ(t.recvSubst[3], 252);
    EXPECT_EQ(t.sendKey[300], 300 % 251);
    EXPECT_EQ(t.recvKey[1000], 1000 % 251);

    platform::DebugOutputCapture log;
    // A copy of the built-in set serves as the output of the refused parses; comparing it whole
    // afterwards shows that neither wrote a part of its tables before refusing.
    ScrambleTables untouched = builtInScrambleTables();
    EXPECT_FALSE(parseScrambleTables(file.data(), file.size() - 1, untouched));
    // S' began 255, 254; now 254 occurs twice and 255 is missing.
    file[256] = file[257];  // S' no longer a permutation
    EXPECT_FALSE(parseScrambleTables(file.data(), file.size(), untouched));
    EXPECT_EQ(std::memcmp(&untouched, &builtInScrambleTables(), sizeof untouched), 0);
    EXPECT_FALSE(loadScrambleTables("/nonexistent/tables.bin", untouched));
    EXPECT_NE(log.text().find("[NetScramble::parseScrambleTables] a table file holds 1536 bytes, not 1535."),
              std::string::npos)
        << log.text();
    EXPECT_NE(log.text().find("not a permutation"), std::string::npos);
}

TEST(NetScramble, TheBuiltInSetIsTheGameOwnAndWellFormed) {
    const ScrambleTables& t = builtInScrambleTables();
    // One row of flags for each table: 256 entries without a repeat must cover all 256 values, so
    // finding no duplicate is enough to prove a permutation.
    bool seen[2][256] = {};
    for (int i = 0; i < 256; ++i) {
        EXPECT_FALSE(seen[0][t.sendSubst[i]]);
        EXPECT_FALSE(seen[1][t.recvSubst[i]]);
        seen[0][t.sendSubst[i]] = seen[1][t.recvSubst[i]] = true;
    }
    EXPECT_EQ(std::memcmp(t.sendKey, t.recvKey, sizeof t.sendKey), 0) << "one key stream for both directions";
    EXPECT_NE(std::memcmp(&t, &vexel::netio::ScrambleTables::defaults(), sizeof t), 0)
        << "separate from the log link's tables";
}

}  // namespace
