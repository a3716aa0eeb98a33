// The mail records: the title list and letter readers against the sample
// generator's fixtures (limits, cut messages, long records), the exact
// request bytes, the byte limits cut at character boundaries, the sender
// comparisons and the postage arithmetic.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "game/dialogs/social/mail/MailRecords.h"
#include "platform/HostFiles.h"

namespace ferro::test {
namespace {

using namespace game::mail;

std::vector<uint8_t> fixtureBytes(const char* name) {
    std::string bytes;
    const std::filesystem::path path = std::filesystem::path(FERRO_SAMPLE_FOLDER) / "fixtures/mail" / name;
    EXPECT_TRUE(platform::readWholeFile(path.string(), &bytes)) << name;
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

TEST(MailRecords, TitleListsAtAndPastTheirLimits) {
    struct Case {
        const char* file;
        ReadEnd end;
        size_t letters;
    } cases[] = {
        {"titles_50.bin", ReadEnd::Whole, 50},
        {"titles_51.bin", ReadEnd::Refused, 0},
        {"titles_name21.bin", ReadEnd::Refused, 2},  // the letters before the long name stay
        {"titles_cut.bin", ReadEnd::Cut, 2},        // a letter cut short keeps the ones before
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::vector<uint8_t> bytes = fixtureBytes(c.file);
        TitleList list;
        uint32_t used = 99;
        EXPECT_EQ(readTitleList(bytes.data(), uint32_t(bytes.size()), list, used), c.end);
        EXPECT_EQ(list.letters.size(), c.letters);
        if (c.end == ReadEnd::Whole) {
            EXPECT_EQ(used, bytes.size());
        }
        if (c.end == ReadEnd::Refused) {
            EXPECT_EQ(used, 0u);
        }
    }
    const std::vector<uint8_t> bytes = fixtureBytes("titles_50.bin");
    TitleList list;
    uint32_t used = 0;
    readTitleList(bytes.data(), uint32_t(bytes.size()), list, used);
    EXPECT_EQ(list.letters[3].id, 103u);
    EXPECT_STREQ(list.letters[3].sender, "P3");
    EXPECT_STREQ(list.letters[3].title, "T3");
    EXPECT_EQ(list.letters[3].time, 1003u);
    EXPECT_EQ(list.letters[3].unread, 1);
    EXPECT_EQ(list.letters[3].seconds, 86400);
    // Shorter than the head: nothing read.
    EXPECT_EQ(readTitleList(bytes.data(), 4, list, used), ReadEnd::Short);
}

TEST(MailRecords, LetterContentsAtAndPastTheirLimits) {
    struct Case {
        const char* file;
        ReadEnd end;
        size_t textBytes;
        size_t attachments;
    } cases[] = {
        {"content_text499.bin", ReadEnd::Whole, 499, 0},
        {"content_text500.bin", ReadEnd::Refused, 0, 0},
        {"content_attach12.bin", ReadEnd::Whole, 2, 12},
        {"content_attach13.bin", ReadEnd::Refused, 2, 0},
        {"content_record121.bin", ReadEnd::Whole, 2, 1},
        {"content_cut.bin", ReadEnd::Cut, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::vector<uint8_t> bytes = fixtureBytes(c.file);
        MailContent mail;
        uint32_t used = 0;
        EXPECT_EQ(readMailContent(bytes.data(), uint32_t(bytes.size()), mail, used), c.end);
        EXPECT_EQ(mail.text.size(), c.textBytes);
        EXPECT_EQ(mail.attachments.size(), c.attachments);
        if (c.end != ReadEnd::Refused) {
            EXPECT_EQ(mail.id, 7u);
        }
    }
    // The 121-byte record keeps its first 120 bytes; the reader still
    // steps over all 121.
    const std::vector<uint8_t> bytes = fixtureBytes("content_record121.bin");
    MailContent mail;
    uint32_t used = 0;
    readMailContent(bytes.data(), uint32_t(bytes.size()), mail, used);
    ASSERT_EQ(mail.attachments.size(), 1u);
    EXPECT_EQ(mail.attachments[0].recordLength, 121);
    ASSERT_EQ(mail.attachments[0].record.size(), 120u);
    EXPECT_EQ(mail.attachments[0].record[119], 119);
    EXPECT_EQ(used, bytes.size());
    // A text whose length runs past the message is not copied.
    std::vector<uint8_t> cutText = fixtureBytes("content_text499.bin");
    cutText.resize(13 + 100);
    EXPECT_EQ(readMailContent(cutText.data(), uint32_t(cutText.size()), mail, used), ReadEnd::Cut);
    EXPECT_TRUE(mail.text.empty());
}

TEST(MailRequests, ExactBytes) {
    const uint64_t id = 0x0000000200000001ull;
    const std::vector<uint8_t> letter = {1, 0, 0, 0, 2, 0, 0, 0};
    auto head = [](uint16_t request, size_t zeros) {
        std::vector<uint8_t> out = {uint8_t(request), uint8_t(request >> 8)};
        out.insert(out.end(), zeros, 0);
        return out;
    };
    auto join = [](std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    EXPECT_EQ(titleListRequest(), head(677, 0));
    EXPECT_EQ(contextRequest(id), join(head(679, 6), letter));
    EXPECT_EQ(deleteRequest(id), join(head(681, 6), letter));
    EXPECT_EQ(returnRequest(id), join(head(682, 6), letter));
    std::vector<uint8_t> take = join(join(head(680, 6), letter), {3, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(takeRequest(id, 3), take);
    EXPECT_EQ(oldMailRequest(162, 9), (std::vector<uint8_t>{162, 0, 9, 0, 0, 0}));

    // 678: 19 + L + T + C + k bytes; the title is cut to 29 bytes.
    const std::string title30(30, 't');
    const std::vector<uint8_t> sent = sendRequest("Bo", title30.c_str(), "hi", 5, 0, 1320, {0, 1, 102});
    ASSERT_EQ(sent.size(), 19u + 2 + 29 + 2 + 3);
    EXPECT_EQ(sent[2], 2);
    EXPECT_EQ(sent[5], 29);
    EXPECT_EQ(sent[35], 2);
    EXPECT_EQ(sent[36], 0);
    EXPECT_EQ(sent[39], 5);
    EXPECT_EQ(sent[47], uint8_t(1320 & 0xFF));
    EXPECT_EQ(sent[48], uint8_t(1320 >> 8));
    EXPECT_EQ(sent[51], 3);
    EXPECT_EQ((std::vector<uint8_t>(sent.end() - 3, sent.end())), (std::vector<uint8_t>{0, 1, 102}));

    // 683: 72 bytes, the recipient cut to 19 bytes and the title to 29.
    const std::string name20(20, 'n');
    const std::vector<uint8_t> forward = forwardRequest(id, name20.c_str(), title30.c_str());
    ASSERT_EQ(forward.size(), 72u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(forward.data() + 16)), std::string(19, 'n'));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(forward.data() + 37)), std::string(29, 't'));
    EXPECT_EQ((std::vector<uint8_t>(forward.begin() + 8, forward.begin() + 16)), letter);
    EXPECT_EQ((std::vector<uint8_t>(forward.begin() + 67, forward.end())), (std::vector<uint8_t>(5, 0)));
}

TEST(MailText, CutsAtCharacterBoundariesAndFoldsOnlyAscii) {
    // 14 two-byte characters and a letter: 29 bytes keep 14 characters
    // and no half of one.
    std::string text;
    for (int i = 0; i < 15; ++i) text += "\xd6\xd0";
    EXPECT_EQ(cutText(text.c_str(), 29).size(), 28u);
    EXPECT_EQ(cutText(("a" + text).c_str(), 29).size(), 29u);
    EXPECT_TRUE(isGmSender("gm"));
    EXPECT_TRUE(isGmSender("Gm"));
    EXPECT_FALSE(isGmSender("gmx"));
    EXPECT_TRUE(isSystemSender("\xcf\xb5\xcd\xb3\xd3\xca\xbc\xfe"));
    EXPECT_FALSE(isSystemSender("\xcf\xb5\xcd\xb3\xd3\xca\xbc"));
    // Trail bytes in the letter range are not folded: these two names
    // differ only by case in a trail byte.
    EXPECT_FALSE(equalsAsciiFold("\xb0\x41", "\xb0\x61"));
    EXPECT_TRUE(equalsAsciiFold("ANN", "ann"));
}

TEST(MailPostage, FeeTable) {
    struct Case {
        int64_t value, rate, count, fee;
    } cases[] = {
        {40, 10, 5, 20},        // a stack of 5 of value 40
        {3, 10, 1, 10},         // below 10 becomes 10
        {0, 10, 7, 10},         // no value
        {100, 10, 0, 10},       // a count of 0 counts as 1
        {4000000, 100, 255, 1020000000},  // no 32-bit overflow
    };
    for (const Case& c : cases) EXPECT_EQ(itemFee(c.value, c.rate, c.count), c.fee) << c.value;
    EXPECT_EQ(petFee(12, 100), 1200);
}

}  // namespace
}  // namespace ferro::test
