/*
 * Checks the MD5 class against published digests and around its block and padding limits. The md5
 * helper feeds a text through add in pieces of a chosen size and returns the digest from finish as
 * lower-case hex, so that the same text can be compared under different splits.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "kernel/util/Md5.h"

using vexel::kernel::Md5;

namespace {

std::string hex(const uint8_t digest[16]) {
    std::string out;
    // Two hex digits and the terminating zero.
    char byte[3];
    for (int i = 0; i < 16; ++i) {
        std::snprintf(byte, sizeof(byte), "%02x", digest[i]);
        out += byte;
    }
    return out;
}

std::string md5(const std::string& text, size_t piece) {
    Md5 md5;
    // The last piece is cut to what remains: 80 bytes in pieces of 63 are added as 63 and 17. An
    // empty text adds nothing, and finish must cope with that.
    for (size_t i = 0; i < text.size(); i += piece) md5.add(text.data() + i, std::min(piece, text.size() - i));
    uint8_t digest[16];
    md5.finish(digest);
    return hex(digest);
}

}  // namespace

// The test suite of RFC 1321, fed whole and in pieces that cross the 64-byte
// blocks at every offset pattern.
TEST(Md5, PublishedSuite) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [text, digest] : cases) {
        for (size_t piece : {size_t(1), size_t(7), size_t(63), size_t(64), size_t(1000)}) {
            EXPECT_EQ(md5(text, piece), digest) << '"' << text << "\" in pieces of " << piece;
        }
    }
}

// Padding takes one marker byte and eight length bytes. 55 + 9 = 64 just fills a block, while 56 +
// 9 = 65 needs a second one.
TEST(Md5, PaddingBoundaries) {
    // 55, 56 and 64 bytes put the length into the same block, the next block
    // and after a full block.
    EXPECT_EQ(md5(std::string(55, 'a'), 55), "ef1772b6dff9a122358552954ad0df65");
    EXPECT_EQ(md5(std::string(56, 'a'), 56), "3b0c8ac703f828b04c6c197006d17218");
    EXPECT_EQ(md5(std::string(64, 'a'), 64), "014842d480b571495a4a0363793f7367");
}

TEST(Md5, FinishClearsTheContextAndStartBegins) {
    Md5 md5;
    md5.add("abc", 3);
    uint8_t digest[16];
    md5.finish(digest);
    // The context was cleared by finish and has to be started again before more data is added.
    md5.start();
    md5.add("abc", 3);
    md5.finish(digest);
    EXPECT_EQ(hex(digest), "900150983cd24fb0d6963f7d28e17f72");
}
