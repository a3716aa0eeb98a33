// The forum's table, password, form and page scanners without a page, and
// the browser without a display.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "game/dialogs/social/web/DlgBBSFrame.h"
#include "game/dialogs/social/web/WebBrowser.h"
#include "platform/DebugOutput.h"
#include "platform/Text.h"
#include "support/Peers.h"
#include "vfs/FileDigest.h"

namespace {

using game::web::BbsConfig;
using game::web::BbsConfigResult;
using game::web::parseBbsConfig;

// The source literals are UTF-8 while the forum works in code page 936, so 张 becomes the two bytes
// D5 C5 that the form case below expects.
std::string cp936(const char* utf8) {
    return platform::convertText(utf8, platform::CodePage::Utf8, platform::CodePage::Cp936).value();
}

// Writes two upper-case digits per byte, high half first, so a 16-byte digest gives 32 characters.
// The case of the digits matters, because the passwords are compared as text.
std::string hexOf(const unsigned char* bytes, size_t size) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < size; ++i) out += {hex[bytes[i] >> 4], hex[bytes[i] & 0xF]};
    return out;
}

TEST(ForumPassword, TheDigestsMatchThePublishedVectorsAndThePasswordTakesAllTwentyBytes) {
    // One object serves several messages in a row without a reset call. The "abc" vector only
    // comes out right if FinalDigest leaves the object ready for a fresh message.
    CRIPEMD ripemd(CRIPEMD::kRipemd128);
    unsigned char digest[16];
    ripemd.AddData("", 0);
    ripemd.FinalDigest(digest);
    EXPECT_EQ(hexOf(digest, 16), "CDF26213A150DC3ECB610F18F6B38B46");
    ripemd.AddData("abc", 3);
    ripemd.FinalDigest(digest);
    EXPECT_EQ(hexOf(digest, 16), "C14A12199C66E4BA84636B0F69144C77");

    // Worked by hand: (1000 | 0x2A5D) ^ 0x71C3 = 0x2BFD ^ 0x71C3 = 23102, whose SHA-1 digest
    // is then digested whole.
    const std::string text = std::to_string((1000 | 0x2A5D) ^ 0x71C3);
    EXPECT_EQ(text, "23102");
    CSHA sha(CSHA::kSha1);
    unsigned char shaDigest[20];
    sha.AddData(text.data(), int32_t(text.size()));
    sha.FinalDigest(shaDigest);
    ripemd.AddData(shaDigest, 20);
    ripemd.FinalDigest(digest);
    // The password is the hex text of RIPEMD-128 over the 20 raw SHA-1 bytes, and SHA-1 itself
    // runs over the decimal text of the mixed id.
    EXPECT_EQ(game::web::forumPassword(1000, BbsConfig::kOrMask, BbsConfig::kXorMask), hexOf(digest, 16));

    // A digest whose first byte is zero is still digested whole: search a
    // small id whose SHA-1 digest starts with zero and compare against the
    // digest of nothing.
    ripemd.AddData("", 0);
    // The digest of no input is what a string-length measurement would produce for a SHA-1 digest
    // beginning with a zero byte, so it serves as the value that must not appear.
    ripemd.FinalDigest(digest);
    const std::string ofNothing = hexOf(digest, 16);
    for (int32_t id = 0; id < 5000; ++id) {
        const std::string mixed = std::to_string((id | 0x2A5D) ^ 0x71C3);
        sha.AddData(mixed.data(), int32_t(mixed.size()));
        sha.FinalDigest(shaDigest);
        if (shaDigest[0] != 0) continue;
        EXPECT_NE(game::web::forumPassword(id, BbsConfig::kOrMask, BbsConfig::kXorMask), ofNothing) << id;
        break;
    }
    // Negative ids and other masks give other, well-formed passwords.
    const std::string negative = game::web::forumPassword(-1, 1, 2);
    // By the same formula (-1 | 1) ^ 2 is -3 and (-1 | 1) ^ 3 is -4. The minus sign is part of the
    // digested text, and the two texts differ, so the passwords must too.
    EXPECT_EQ(negative.size(), 32u);
    EXPECT_EQ(negative.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_NE(negative, game::web::forumPassword(-1, 1, 3));
}

TEST(ForumForm, ValuesAreEncodedAsAFormSendsThem) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"Bob", "Bob"},
        {"a&b=c", "a%26b%3Dc"},
        {"password=x", "password%3Dx"},
        {"a b+c", "a+b%2Bc"},
        {"*-._~!", "*-._%7E%21"},
        {cp936("张三"), "%D5%C5%C8%FD"},
        {std::string("\0\xff", 2), "%00%FF"},
    };
    // Letters and the signs * - . _ pass unchanged, a space becomes a plus, and other bytes become
    // a percent sign with two upper-case digits. The encoder goes byte by byte, so a two-byte
    // character gives two escapes and an embedded zero byte does not end the value.
    for (const auto& c : cases) EXPECT_EQ(game::web::formEncode(c.in), c.out) << c.in;
    // The name contains & and =, which must leave as %26 and %3D; unescaped, the name would add a
    // password field of its own. The password fills two fields, and the space in the form hash
    // becomes a plus.
    EXPECT_EQ(game::web::registerForm("a&password=1", "P", "m@x", "h h"),
              "username=a%26password%3D1&password=P&password2=P&email=m%40x&gendernew=1&year=&month=&day="
              "&locationnew=&site=&oicq=&icq=&yahoo=&msn=&bio=&styleidnew=&tppnew=0&pppnew=0&timeformatnew=12"
              "&cstatus=&dateformatnew=yyyy-mm-dd&showemail=1&newsletter=1&timeoffsetnew=8&avatar=&sig="
              "&regsubmit=ture&formhash=h+h");
}

TEST(ForumTable, AddressMarkersAndSettingsAreRead) {
    const std::string head = "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n";
    BbsConfig config;
    // Empty text, a bare XML declaration and text that is not XML give the same answer, so a
    // caller has one failure to handle.
    EXPECT_EQ(parseBbsConfig("", config), BbsConfigResult::kNoRoot);
    EXPECT_EQ(parseBbsConfig(head, config), BbsConfigResult::kNoRoot);
    EXPECT_EQ(parseBbsConfig("not xml", config), BbsConfigResult::kNoRoot);

    const struct {
        std::string url, expected;
    } addresses[] = {
        {"http://127.0.0.1/forum", "http://127.0.0.1/forum/"},
        {"http://127.0.0.1/forum/", "http://127.0.0.1/forum/"},
        {"/", "/"},
        {"", ""},
    };
    // A slash is added only where a non-empty address lacks one, since page names are appended to
    // it directly. The same config is reused, so the empty address also shows that the "/" of the
    // round before is replaced.
    for (const auto& a : addresses) {
        ASSERT_EQ(parseBbsConfig(head + "<root><bbsconfig><bbsurl url=\"" + a.url + "\"/></bbsconfig></root>", config),
                  BbsConfigResult::kRead);
        EXPECT_EQ(config.url, a.expected) << a.url;
    }

    ASSERT_EQ(parseBbsConfig(head + "<root><bbsconfig><bbsurl/><exitTag text=\"" + cp936("退出") +
                                 "\"/><userErrorTag text=\"" + cp936("错误") + "\"/></bbsconfig></root>",
                             config),
              BbsConfigResult::kRead);
    // The element is there without its url attribute, which reads as an empty address and not as a
    // failure.
    EXPECT_EQ(config.url, "");
    EXPECT_EQ(config.exitTag, u"退出");
    EXPECT_EQ(config.userErrorTag, u"错误");
    EXPECT_EQ(config.orMask, BbsConfig::kOrMask);
    EXPECT_EQ(config.xorMask, BbsConfig::kXorMask);
    EXPECT_EQ(config.email, BbsConfig::kEmail);

    // A root without "bbsconfig" reads as empty.
    ASSERT_EQ(parseBbsConfig(head + "<root><other/></root>", config), BbsConfigResult::kRead);
    // The tags still held 退出 and 错误 from the table before, so this also proves that each read
    // starts from a clean config.
    EXPECT_TRUE(config.url.empty() && config.exitTag.empty() && config.userErrorTag.empty());

    // The settings: decimal or hexadecimal masks; a bad one keeps its
    // default and is named.
    std::string problem;
    ASSERT_EQ(parseBbsConfig(head + "<root><bbsconfig ormask=\"0x00FF\" xormask=\"65535\" email=\"f@x.org\"/></root>",
                             config, &problem),
              BbsConfigResult::kRead);
    // The 0x prefix selects hexadecimal, and 65535 is read as decimal: 0xFFFF, the largest value a
    // 16-bit mask can hold.
    EXPECT_EQ(config.orMask, 0x00FF);
    EXPECT_EQ(config.xorMask, 0xFFFF);
    EXPECT_EQ(config.email, "f@x.org");
    EXPECT_TRUE(problem.empty());
    // These are one past the 16-bit range, a negative number, no digits, an empty value, and
    // digits with a letter after them. The table is still read in each case.
    for (const char* bad : {"65536", "-1", "x", "", "12z"}) {
        problem.clear();
        ASSERT_EQ(parseBbsConfig(head + "<root><bbsconfig ormask=\"" + bad + "\"/></root>", config, &problem),
                  BbsConfigResult::kRead);
        // The first round starts with the 0x00FF read above, so the default has to be put back and
        // not merely left alone.
        EXPECT_EQ(config.orMask, BbsConfig::kOrMask) << bad;
        EXPECT_NE(problem.find("ormask"), std::string::npos) << bad;
    }
}

TEST(ForumPage, TheScannersFindTheLoggedInNameTheFormHashAndElements) {
    const struct {
        std::u16string html;
        bool found;
        std::u16string name;
    } spans[] = {
        {u"<cite><a href=\"x\">Bob</a></cite>", true, u"Bob"},
        {u"<CITE><A href=x>Bob</A></CITE>", true, u"Bob"},
        {u"<cite><a>张三</a>", true, u"张三"},
        {u"<cite> <a>Bob</a>", false, u""},
        {u"<cite><a href=\"x\"", false, u""},
        {u"<cite><a>Bob", false, u""},
        {u"", false, u""},
    };
    // Tag names match in either case and attributes of the link are skipped, but the link must
    // follow the cite tag directly: one space between them is a miss. The name has to be closed by
    // its own end tag, while the closing cite tag is not needed.
    for (const auto& s : spans) {
        // The old value makes sure that a miss clears the name, so a caller cannot mistake an
        // earlier player for the current one.
        std::u16string name = u"old";
        EXPECT_EQ(CWebBrowser::loggedInName(s.html, name), s.found);
        EXPECT_EQ(name, s.name);
    }

    std::u16string hash;
    // The hash runs from after "formhash=" to the next double quote.
    EXPECT_TRUE(CWebBrowser::formHashOf(u"<a href=\"m.php?formhash=ab12\">", hash));
    EXPECT_EQ(hash, u"ab12");
    // A quote straight after the marker is a hash that was found and is empty, which differs from
    // the two misses below: no closing quote, and no full marker.
    EXPECT_TRUE(CWebBrowser::formHashOf(u"formhash=\"", hash));
    EXPECT_EQ(hash, u"");
    EXPECT_FALSE(CWebBrowser::formHashOf(u"formhash=ab12", hash));
    EXPECT_FALSE(CWebBrowser::formHashOf(u"hash=ab\"", hash));
    EXPECT_TRUE(CWebBrowser::formHashOf(u"formhash=" + std::u16string(100, u'x') + u"\"", hash));
    // A hash of 100 characters is cut to the limit and still counts as found.
    EXPECT_EQ(hash.size(), CWebBrowser::kMaxFormHash);

    const std::vector<platform::WebElement> page = {
        {"DIV", "avataonline", "", u"", u""},
        {"SPAN", "", "top", u"", u""},
        {"SPAN", "AvataOnline", "", u"", u""},
        {"SPAN", "avataonline", "me", u"", u""},
    };
    // The arguments are tag, class and id, compared without regard to case, and a null class or id
    // accepts any value. The answer is the index of the first match: the DIV at 0 has the class
    // but the wrong tag, so the SPAN at 2 is found.
    EXPECT_EQ(CWebBrowser::findElement(page, "span", "avataonline", nullptr), 2);
    EXPECT_EQ(CWebBrowser::findElement(page, "SPAN", nullptr, nullptr), 1);
    EXPECT_EQ(CWebBrowser::findElement(page, "span", nullptr, "ME"), 3);
    EXPECT_EQ(CWebBrowser::findElement(page, "span", "", nullptr), -1);  // an empty class never matches
    EXPECT_EQ(CWebBrowser::findElement(page, "p", nullptr, nullptr), -1);
}

// Without a display the page cannot start: one log line, Init answers
// false and the browser does nothing. Run in a child process without
// DISPLAY, since a display this process opened stays open, and without the
// run's sharding, which could filter the one case out.
TEST(ForumNoDisplay, TheBrowserCannotStartWithoutADisplay) {
    // The variable tells the two roles apart: without it this process starts itself again and
    // judges the child's output, and with it the checks below run.
    if (std::getenv("FERRO_FORUM_NO_DISPLAY_CHILD") == nullptr) {
        std::string out;
        // The program's own path is resolved here, before env starts, because in the env process
        // /proc/self/exe would name env.
        const std::vector<std::string> command = {
            "/usr/bin/env", "-u", "DISPLAY", "-u", "GTEST_TOTAL_SHARDS", "-u", "GTEST_SHARD_INDEX", "-u",
            "GTEST_SHARD_STATUS_FILE", "FERRO_FORUM_NO_DISPLAY_CHILD=1",
            std::filesystem::read_symlink("/proc/self/exe").string(),
            "--gtest_filter=ForumNoDisplay.TheBrowserCannotStartWithoutADisplay"};
        const int status = ferro::test::runProgram(command, &out);
        EXPECT_EQ(status, 0) << out;
        // A filter that matches no case also ends with status 0, so the output has to show that
        // one test really passed.
        EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
        return;
    }
    ASSERT_EQ(std::getenv("DISPLAY"), nullptr);
    // The capture has to exist before Init, whose single line is compared whole below.
    platform::DebugOutputCapture log;
    CWebBrowser browser(nullptr);
    EXPECT_EQ(browser._vRect[0], 1);
    EXPECT_FALSE(browser.Init(vexel::math::ivec4(0, 0, 100, 100)));
    EXPECT_EQ(log.text(), "[platform::WebView::create] no display: the web view cannot start\r\n");
    EXPECT_EQ(browser.view(), nullptr);
    // After the failed Init there is no view, so each call from here on must do nothing or give an
    // empty answer. GetBody gives an empty string and not null.
    browser.Show(true);
    browser.Navigate("http://127.0.0.1:1/");
    browser.PostData("a=b", "http://127.0.0.1:1/");
    EXPECT_FALSE(browser.IsShow());
    EXPECT_STREQ(browser.GetBody(), "");
    EXPECT_FALSE(browser.isLoggedIn(u"Bob"));
    EXPECT_FALSE(browser.clickText(u"x"));
    EXPECT_EQ(browser.hostWindow(), 0u);
}

}  // namespace
