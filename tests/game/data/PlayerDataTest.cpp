// The 319-byte player record read from a byte image the test builds at the
// record's documented offsets.
#include "game/data/PlayerData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Builds a raw image with known values at fixed offsets, copies it over the struct and reads each
// field back, so a field that moves, changes width or changes signedness shows up as a wrong
// value. The second half goes the other way, from struct to bytes.
TEST(PlayerData, NamedFieldsSitAtTheirOffsetsAndOtherBytesStay) {
    uint8_t image[319];
    // Neighbouring bytes always differ here because each step adds 7 modulo 256, so a field read
    // one byte off picks up a wrong value instead of a matching zero.
    for (size_t i = 0; i < sizeof(image); ++i) image[i] = static_cast<uint8_t>(i * 7 + 1);  // unnamed bytes
    // Stores the low byte first, so 0xFFFE at offset 29 becomes FE at 29 and FF at 30. The later
    // memcpy into integer fields relies on the host using the same order.
    auto put = [&image](size_t at, uint64_t value, int size) {
        for (int i = 0; i < size; ++i) image[at + i] = static_cast<uint8_t>(value >> (8 * i));
    };
    // The extra byte copies the terminator: the 20-character name at 6 fills 6 to 25 and its zero
    // lands on 26, right before the field at 27.
    auto text = [&image](size_t at, const std::string& s) { std::memcpy(image + at, s.c_str(), s.size() + 1); };
    put(0, 0x81020304, 4);
    text(6, "TwentyCharacterName!");
    put(27, 1, 1);
    put(28, 5, 1);
    put(29, 0xFFFE, 2);  // level -2: signed
    put(31, 12, 2);
    put(33, 0x11223344, 4);
    put(37, 0x7FFFFFFF, 4);
    put(41, 0x80000000, 4);
    put(46, 0xAB, 1);
    put(47, 0xCAFEBABE, 4);
    text(51, "seven");
    text(72, "eight");
    put(93, 31000, 4);
    put(97, 1, 4);
    put(101, 909, 4);
    put(128, 0xFFFFFF9C, 4);  // -100
    put(136, 10, 2);
    put(138, 11, 2);
    put(140, 12, 2);
    put(142, 13, 2);
    put(144, 500, 4);
    put(148, 600, 4);
    put(152, 70, 2);
    for (int i = 0; i < 7; ++i) put(157 + i, 0x50 + i, 1);
    put(164, 1, 1);
    put(166, 0xBEEF, 2);
    put(221, 0x10000000, 4);
    put(225, 0x24, 4);
    put(249, 3, 4);
    put(277, 2, 1);
    put(278, 255, 1);
    put(279, 0x0102030405060708ull, 8);
    put(288, 4242, 4);
    put(292, 7, 1);
    put(293, 1, 1);
    put(294, 0xFFFFFFFF00000001ull, 8);  // signed, unaligned
    put(302, 2, 1);

    tarrow::PlayerData d;
    // This copy and the one back out together need the struct to be exactly 319 bytes; a larger
    // one would read past the image here.
    std::memcpy(&d, image, sizeof(d));
    EXPECT_EQ(d.nDBID, static_cast<int32_t>(0x81020304));
    EXPECT_STREQ(d.sName, "TwentyCharacterName!");
    EXPECT_EQ(d.cSex, 1);
    EXPECT_EQ(d.cJob, 5);
    EXPECT_EQ(d.Level, -2);
    EXPECT_EQ(d.wAddPoint, 12);
    EXPECT_EQ(d.dwExp, 0x11223344);
    EXPECT_EQ(d.dwGold, 0x7FFFFFFF);
    EXPECT_EQ(d.dwDeposit, INT32_MIN);
    EXPECT_EQ(d.playerByte, 0xAB);
    EXPECT_EQ(d.property54, 0xCAFEBABEu);
    EXPECT_STREQ(d.text55, "seven");
    EXPECT_STREQ(d.text56, "eight");
    EXPECT_EQ(d.timeLockEnd, 31000u);
    EXPECT_EQ(d.timeLockHold, 1u);
    EXPECT_EQ(d.nGuildDBID, 909u);
    EXPECT_EQ(d.nReputation, -100);
    EXPECT_EQ(d.wStr, 10);
    EXPECT_EQ(d.wVit, 11);
    EXPECT_EQ(d.wAgi, 12);
    EXPECT_EQ(d.wInt, 13);
    EXPECT_EQ(d.nHP, 500);
    EXPECT_EQ(d.nMP, 600);
    EXPECT_EQ(d.wSta, 70);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(d.look[i], 0x50 + i);
    EXPECT_EQ(d.equipSet, 1);
    EXPECT_EQ(d.MapID, 0xBEEF);
    EXPECT_EQ(d.switchWord1, 0x10000000u);
    EXPECT_EQ(d.switchWord2, 0x24u);
    EXPECT_EQ(d.nAccountLV, 3u);
    EXPECT_EQ(d.displayMode, 2);
    EXPECT_EQ(d.cTitle, 255);
    // The lowest byte of the number was stored first, so the array starts with 08 and ends with
    // 01.
    EXPECT_EQ(d.titles[0], 0x08);
    EXPECT_EQ(d.titles[7], 0x01);
    EXPECT_EQ(d.nTheme_ID, 4242);
    EXPECT_EQ(d.nTheme_Hard, 7);
    EXPECT_EQ(d.bFatigue, 1);
    EXPECT_EQ(d.fatigueStart, static_cast<int64_t>(0xFFFFFFFF00000001ull));
    EXPECT_EQ(d.nRebirthTime, 2);

    // Writing a field touches its own bytes only; the record goes back out
    // byte for byte.
    d.fatigueStart = -5;
    d.Level = 10;
    uint8_t out[319];
    std::memcpy(out, &d, sizeof(out));
    // The same two edits go into the image, so the comparison covers all 319 bytes, including the
    // filler no field names.
    put(294, static_cast<uint64_t>(int64_t{-5}), 8);
    put(29, 10, 2);
    EXPECT_EQ(0, std::memcmp(out, image, sizeof(out)));
}

}  // namespace
