// Message digests against the published test vectors, piecewise input, the
// padding boundaries and the error texts.
#include "vfs/FileDigest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// These 56 characters are 448 bits. With the one marker byte and the 8-byte length field of a
// 64-byte block they need 65 bytes, so padding spills into a second block.
const std::string kM448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
// The counterpart for the 128-byte blocks of SHA-384 and SHA-512: 112 characters plus one marker
// byte and a 16-byte length field make 129, again one byte too many for a single block.
const std::string kM896 =
    "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu";

// One algorithm: its name for failure messages, a factory giving a fresh object, and the digest
// size in bytes, which the caller must know because FinalDigest takes only a buffer.
struct Maker {
    const char* name;
    std::unique_ptr<IMessageDigest> (*make)();
    int length;
};

std::unique_ptr<IMessageDigest> ripemd128() { return std::make_unique<CRIPEMD>(0); }
std::unique_ptr<IMessageDigest> ripemd160() { return std::make_unique<CRIPEMD>(1); }
std::unique_ptr<IMessageDigest> sha1() { return std::make_unique<CSHA>(0); }
std::unique_ptr<IMessageDigest> sha256() { return std::make_unique<CSHA>(1); }
std::unique_ptr<IMessageDigest> sha384() { return std::make_unique<CSHA>(2); }
std::unique_ptr<IMessageDigest> sha512() { return std::make_unique<CSHA>(3); }

// Vector::maker is a position in this table, so a new entry belongs at the end. Inserted in the
// middle, it would pair the later digests with the wrong algorithm.
const Maker kMakers[] = {{"RIPEMD-128", ripemd128, 16}, {"RIPEMD-160", ripemd160, 20}, {"SHA-1", sha1, 20},
                         {"SHA-256", sha256, 32},       {"SHA-384", sha384, 48},       {"SHA-512", sha512, 64}};

// Writes the high half of each byte first and in lower case, the form the expected digests have:
// byte 0xCD becomes "cd".
std::string hex(const unsigned char* bytes, int length) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < length; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 15];
    }
    return out;
}

// Feeds the message and returns the digest as hex text. A piece of 0 means one call; otherwise the
// loop cuts the message up, and the last piece may be shorter: 112 bytes in pieces of 63 go in as
// 63 and 49. The object can be used again afterwards, since FinalDigest resets it.
std::string digestOf(IMessageDigest& d, int length, const std::string& message, size_t piece = 0) {
    if (piece == 0) {
        d.AddData(message.data(), static_cast<int32_t>(message.size()));
    } else {
        // For an empty message the loop below never runs, so this zero-length call is the only
        // input. It has to count as added data, or FinalDigest would throw.
        d.AddData(message.data(), 0);
        for (size_t at = 0; at < message.size(); at += piece)
            d.AddData(message.data() + at, static_cast<int32_t>(std::min(piece, message.size() - at)));
    }
    // Large enough for the longest digest, SHA-512; only the first length bytes are read back.
    unsigned char out[64];
    d.FinalDigest(out);
    return hex(out, length);
}

struct Vector {
    int maker;  // index into kMakers
    const std::string* message;
    const char* digest;
};

const std::string kEmpty;
const std::string kAbc = "abc";
// A million bytes fill exactly 15625 blocks of 64, so the padding takes a block of its own. With
// 128-byte blocks, 64 bytes are left over.
const std::string kMillion(1000000, 'a');

const Vector kVectors[] = {
    {0, &kEmpty, "cdf26213a150dc3ecb610f18f6b38b46"},
    {0, &kAbc, "c14a12199c66e4ba84636b0f69144c77"},
    {0, &kM448, "a1aa0689d0fafa2ddc22e88b49133a06"},
    {0, &kMillion, "4a7f5723f954eba1216c9d8f6320431f"},
    {1, &kEmpty, "9c1185a5c5e9fc54612808977ee8f548b2258d31"},
    {1, &kAbc, "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"},
    {1, &kM448, "12a053384a9c0c88e405a06c27dcf49ada62eb2b"},
    {1, &kMillion, "52783243c1697bdbe16d37f97f68f08325dc1528"},
    {2, &kEmpty, "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    {2, &kAbc, "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {2, &kM448, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    {2, &kMillion, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    {3, &kEmpty, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {3, &kAbc, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {3, &kM448, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {3, &kMillion, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    {4, &kEmpty,
     "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fbd51ad2f14898b95b"},
    {4, &kAbc,
     "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
    {4, &kM896,
     "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746039"},
    {4, &kMillion,
     "9d0e1809716474cb086e834e310a4a1ced149e9c00f248527972cec5704c2a5b07b8b3dc38ecc4ebae97ddd87f3d8985"},
    {5, &kEmpty,
     "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a"
     "81a538327af927da3e"},
    {5, &kAbc,
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce8"
     "0e2a9ac94fa54ca49f"},
    {5, &kM896,
     "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd"
     "26545e96e55b874be909"},
    {5, &kMillion,
     "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973ebde0ff244877ea60a4cb0432ce577c31beb009c5c2c49aa"
     "2e4eadb217ad8cc09b"},
};

TEST(FileDigest, PublishedVectorsInOneCallAndInPieces) {
    for (const Vector& v : kVectors) {
        const Maker& m = kMakers[v.maker];
        SCOPED_TRACE(std::string(m.name) + " of " + std::to_string(v.message->size()) + " bytes");
        auto d = m.make();
        EXPECT_EQ(digestOf(*d, m.length, *v.message), v.digest);
        // A piece of 1 would turn the million-byte message into a million AddData calls, so long
        // messages are checked in one call only.
        if (v.message->size() > 10000) continue;
        // The sizes 63, 64 and 65 sit around a 64-byte block, so a piece ends just short of,
        // exactly on and just past its boundary.
        for (size_t piece : {1, 63, 64, 65}) {
            SCOPED_TRACE(piece);
            EXPECT_EQ(digestOf(*d, m.length, *v.message, piece), v.digest);  // same object, reset by the digest
        }
    }
}

TEST(FileDigest, PaddingBoundariesAgreeWithPiecewiseInput) {
    // Messages around the length-field boundary of each block size: one call
    // against byte-by-byte.
    for (const Maker& m : kMakers) {
        // With 64-byte blocks, 55 + 1 + 8 fills one block exactly and 56 starts another. With
        // 128-byte blocks, 111 + 1 + 16 fills one and 112 starts another.
        for (size_t n : {55, 56, 57, 63, 64, 111, 112, 113, 127, 128}) {
            SCOPED_TRACE(std::string(m.name) + " " + std::to_string(n));
            std::string message(n, 'q');
            auto whole = m.make();
            auto bytes = m.make();
            // Only the two ways of feeding are compared here; an error common to both would have
            // to show in the published vectors.
            EXPECT_EQ(digestOf(*whole, m.length, message), digestOf(*bytes, m.length, message, 1));
        }
    }
}

TEST(FileDigest, ErrorsCarryTheirTexts) {
    struct Case {
        std::function<void()> call;
        const char* text;
    };
    // The texts are compared whole, including the class, the method and the refused number, so any
    // rewording of a message has to be repeated here.
    const Case cases[] = {
        {[] { CRIPEMD d(2); }, "FileDigest ERROR: in CRIPEMD() Constructor, Illegal Method 2!"},
        {[] { CSHA d(4); }, "FileDigest ERROR: in CSHA() Constructor, Illegal Method 4!"},
        {[] { CSHA d(-1); }, "FileDigest ERROR: in CSHA() Constructor, Illegal Method -1!"},
        {[] {
             CRIPEMD d(0);
             d.AddData("x", -1);
         },
         "FileDigest ERROR: in CRIPEMD::AddData(), Data Length should be >= 0!"},
        {[] {
             CSHA d(1);
             d.AddData("x", -1);
         },
         "FileDigest ERROR: in CSHA::AddData(), Data Length should be >= 0!"},
        {[] {
             CRIPEMD d(1);
             unsigned char out[20];
             d.FinalDigest(out);
         },
         "FileDigest ERROR: in CRIPEMD::FinalDigest(), No data Added before call!"},
        {[] {
             CSHA d(3);
             unsigned char out[64];
             d.AddData("abc", 3);
             d.FinalDigest(out);
             d.FinalDigest(out);  // the first digest reset the object
         },
         "FileDigest ERROR: in CSHA::FinalDigest(), No data Added before call!"},
    };
    for (const Case& c : cases) {
        try {
            c.call();
            // Reached only when the call did not throw. The failure is not fatal, so the remaining
            // cases still run.
            ADD_FAILURE() << "no error for " << c.text;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.text);
        }
    }
}

TEST(FileDigest, RefusedAddDataKeepsTheMessage) {
    CSHA d(0);
    d.AddData("ab", 2);
    // The refused call must leave the collected "ab" as it was: the digest checked at the end is
    // SHA-1 of "abc", the same as in the vector table.
    EXPECT_THROW(d.AddData("zz", -5), std::runtime_error);
    d.AddData("c", 1);
    unsigned char out[20];
    d.FinalDigest(out);
    EXPECT_EQ(hex(out, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

}  // namespace
