/*
 * Runs the debug output functions against a temporary settings folder and a fixed clock, and reads
 * back what reaches the log file or the captured debugger output. The fixture's start writes the
 * settings, attaches and zeroes the counters, after which a test sends messages and dumps.
 * prefixAt and linesAre check the line prefix, accepting any message number and any milliseconds.
 * Changed settings need a call that reads them again, such as DorlinkVersion, before they apply.
 */
#include "gateway/api/DebugTrace.h"
#include "gateway/api/Dorlink.h"
#include "platform/Clock.h"
#include "platform/DebugOutput.h"
#include "platform/Settings.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <future>
#include <set>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using dorlink::kClientSettingsKey;

// 10 days, 01:02:03 after the epoch.
int64_t fixedClock() { return 10 * 86400 + 3600 + 2 * 60 + 3; }

// The time zone, clock source, settings root and trace state belong to the whole process, so
// whatever SetUp and the tests change must be undone in TearDown.
class DebugTrace : public ::testing::Test {
protected:
    void SetUp() override {
        // The value is copied into a string at once, because setenv may invalidate the pointer
        // that getenv returned.
        const char* tz = std::getenv("TZ");
        if (tz) savedTz_ = tz, hadTz_ = true;
        // With local time equal to UTC, the fixed clock prints as 01:02:03 on any machine. tzset
        // makes the C library take up the new zone.
        setenv("TZ", "UTC0", 1);
        tzset();
        platform::setWallClockSource(&fixedClock);
        platform::setSettingsRoot(dir.path().string());
    }
    void TearDown() override {
        // Debug is switched off and read again while the settings still live in the temporary
        // folder. Resetting the root first would leave the trace state of this test active for the
        // next.
        platform::setSettingsRoot(dir.path().string());
        platform::writeSettingsDword(kClientSettingsKey, "Debug", 0);
        dorlink::readDebugSettings();
        platform::setSettingsRoot("");
        platform::setWallClockSource(nullptr);
        // hadTz_ tells a variable that was unset from one that was set but empty.
        if (hadTz_) setenv("TZ", savedTz_.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

    // Debug on, optionally into a file; attaches afresh with zeroed counters.
    void start(const std::string& file = "", uint32_t channel = 999) {
        // The settings come first because processAttach reads them. Attaching writes a message of
        // its own, so the counters are reset and the file is emptied afterwards; the first message
        // of a test is then number 1 in an empty log.
        platform::writeSettingsDword(kClientSettingsKey, "Debug", 1);
        platform::writeSettingsDword(kClientSettingsKey, "Channel", channel);
        platform::writeSettingsString(kClientSettingsKey, "DebugFile", file);
        dorlink::processAttach();
        dorlink::resetDebugCountersForTest();
        if (!file.empty()) fs::resize_file(file, 0);
    }

    std::string logPath(const std::string& name) const { return (dir.path() / name).string(); }

    ferro::test::TempDir dir;
    std::string savedTz_;
    bool hadTz_ = false;
};

// Length of the line prefix "(C#<n, width 5> 01:02:03.<ms>) " at `at`, or 0
// when there is none; the message number goes to `number`.
size_t prefixAt(const std::string& s, size_t at, unsigned long* number = nullptr) {
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    size_t i = at;
    // An offset equal to the length is allowed and gives 0, but compare throws beyond it. Callers
    // advance only over text they have matched.
    if (s.compare(i, 3, "(C#") != 0) return 0;
    i += 3;
    size_t digits = i;
    while (i < s.size() && isDigit(s[i])) ++i;
    if (i == digits) return 0;
    if (number) *number = std::stoul(s.substr(digits, i - digits));
    size_t fieldEnd = i;
    while (i < s.size() && s[i] == ' ') ++i;
    size_t width = fieldEnd - digits;
    // The number is left-aligned in five columns and followed by one space: "7" needs 4 + 1
    // spaces, "12345" and longer numbers just one.
    if (i - fieldEnd != (width >= 5 ? 0 : 5 - width) + 1) return 0;
    if (s.compare(i, 9, "01:02:03.") != 0) return 0;
    i += 9;
    for (int k = 0; k < 3; ++k, ++i)
        if (i >= s.size() || !isDigit(s[i])) return 0;
    if (s.compare(i, 2, ") ") != 0) return 0;
    return i + 2 - at;
}

// True when the text is exactly the lines given, each behind a prefix.
bool linesAre(const std::string& text, std::initializer_list<std::string> lines) {
    // Each entry brings its own line end. A message without one is followed directly by the next
    // prefix, so the text cannot simply be split at line feeds.
    size_t at = 0;
    for (const std::string& line : lines) {
        size_t n = prefixAt(text, at);
        if (n == 0 || text.compare(at + n, line.size(), line) != 0) return false;
        at += n + line.size();
    }
    // Text left over means more output than listed, which counts as a mismatch.
    return at == text.size();
}

TEST_F(DebugTrace, SettingsDefaultsAndLimits) {
    dorlink::readDebugSettings();
    dorlink::DebugSettings s = dorlink::debugSettings();
    EXPECT_FALSE(s.debug);
    EXPECT_EQ(s.file, "");
    EXPECT_EQ(s.fileSize, 1048576u);
    EXPECT_EQ(dorlink::readAutostartTimeout(), 30000u);
    EXPECT_TRUE(platform::settingsKeyExists(kClientSettingsKey));

    // Sizes below 4096 are raised to it, so 4095 becomes 4096, while 5000 is kept. The version
    // call in the loop is there for its side effect of reading the settings again.
    struct Case {
        uint32_t written;
        uint32_t expected;
    } sizes[] = {{100, 4096}, {0, 4096}, {4095, 4096}, {4096, 4096}, {5000, 5000}};
    for (const Case& c : sizes) {
        platform::writeSettingsDword(kClientSettingsKey, "DebugFileSize", c.written);
        EXPECT_EQ(DorlinkVersion(), 0x01000000u);
        EXPECT_EQ(dorlink::debugSettings().fileSize, c.expected) << c.written;
    }
    platform::writeSettingsDword(kClientSettingsKey, "AutostartTimeout", 500);
    EXPECT_EQ(dorlink::readAutostartTimeout(), 500u);

    // A missing "Channel" keeps the channel read before.
    platform::writeSettingsDword(kClientSettingsKey, "Channel", 42);
    // The first call takes up channel 42; the second, after the value is deleted, must not fall
    // back to a default.
    DorlinkDllGVersion();
    platform::deleteSettingsValue(kClientSettingsKey, "Channel");
    DorlinkDllGVersion();
    EXPECT_EQ(dorlink::debugSettings().channel, 42u);

    // A path beyond the 260-byte field falls back to the debugger output.
    platform::writeSettingsString(kClientSettingsKey, "DebugFile", std::string(260, 'x'));
    // 260 characters leave no room for a terminating zero in 260 bytes. The capture has to exist
    // before the call, since the complaint is issued while the settings are read.
    platform::DebugOutputCapture capture;
    DorlinkDllGVersion();
    EXPECT_EQ(dorlink::debugSettings().file, "");
    EXPECT_NE(capture.text().find("[DebugSettings::read]"), std::string::npos);
}

TEST_F(DebugTrace, AttachTruncatesTheLogAndTracesTheSocketStart) {
    std::string path = logPath("gw.txt");
    dir.write("gw.txt", "old content\r\n");
    platform::writeSettingsDword(kClientSettingsKey, "Debug", 1);
    platform::writeSettingsString(kClientSettingsKey, "DebugFile", path);
    // start() is not used here because it would remove the very line this test looks for.
    dorlink::resetDebugCountersForTest();
    dorlink::processAttach();
    EXPECT_TRUE(linesAre(dir.read("gw.txt"), {"WSAStartup: 0\r\n"})) << dir.read("gw.txt");

    // With the debug output off the log is still emptied at load.
    dir.write("gw.txt", "old content\r\n");
    platform::writeSettingsDword(kClientSettingsKey, "Debug", 0);
    dorlink::processAttach();
    EXPECT_EQ(dir.read("gw.txt"), "");
    dorlink::processDetach();
}

TEST_F(DebugTrace, LinesInTheFile) {
    std::string path = logPath("gw.txt");
    start(path);
    // A message is cut to 255 characters before its line end is converted. 254 characters plus a
    // line feed just fit and come out as 256 with "\r\n", while 300 are cut to 255. Only a line
    // feed at the end is converted, not one inside.
    struct Case {
        std::string message;
        std::string written;
    } cases[] = {
        {"no line feed", "no line feed"},
        {"with line feed\n", "with line feed\r\n"},
        {"inner\nfeed", "inner\nfeed"},
        {std::string(300, 'y'), std::string(255, 'y')},
        {std::string(254, 'z') + "\n", std::string(254, 'z') + "\r\n"},
        {"", ""},
    };
    std::string expected;
    for (const Case& c : cases) DorlinkDllGDebugOut(999, "%s", c.message.c_str());
    std::string all = dir.read("gw.txt");
    size_t at = 0;
    unsigned number = 1;
    for (const Case& c : cases) {
        unsigned long got = 0;
        size_t n = prefixAt(all, at, &got);
        ASSERT_NE(n, 0u) << all.substr(at, 40);
        // Numbers run on without gaps, and the empty message takes one too.
        EXPECT_EQ(got, number++);
        at += n;
        EXPECT_EQ(all.substr(at, c.written.size()), c.written);
        at += c.written.size();
    }
    EXPECT_EQ(at, all.size());
}

TEST_F(DebugTrace, LinesToTheDebuggerOutput) {
    start();
    // The debugger output keeps a plain "\n"; only the file gets "\r\n".
    platform::DebugOutputCapture capture;
    DorlinkDllGDebugOut(999, "value %u and %s\n", 7u, "text");
    DorlinkDllGDebugOut(999, "second");
    std::string text = capture.text();
    EXPECT_TRUE(linesAre(text, {"value 7 and text\n", "second"})) << text;
    EXPECT_EQ(text.substr(0, 9), "(C#1     ");
}

// Builds the expected dump: a space and two uppercase hex digits per byte. The mask makes byte 256
// print as 00, matching the cast that fills the test data.
std::string dumpBytes(size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        char hex[8];
        std::snprintf(hex, sizeof hex, " %02X", static_cast<unsigned>(i & 0xFF));
        out += hex;
    }
    return out;
}

TEST_F(DebugTrace, HexDumps) {
    std::vector<uint8_t> data(300);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
    // Up to 256 bytes are shown without a mark. From 257 on, 257 bytes are shown followed by "
    // ...", so 257 and 300 give the same line.
    struct Case {
        uint32_t size;
        std::string shown;
    } cases[] = {
        {0, ""},
        {3, dumpBytes(3)},
        {256, dumpBytes(256)},
        {257, dumpBytes(257) + " ..."},
        {300, dumpBytes(257) + " ..."},
    };
    start();
    for (const Case& c : cases) {
        platform::DebugOutputCapture capture;
        DorlinkDllGDebugOutData(999, data.data(), c.size);
        EXPECT_EQ(capture.text(), "\t\t" + c.shown + "\n") << c.size;
    }
    std::string path = logPath("dump.txt");
    start(path);
    std::string expected;
    for (const Case& c : cases) {
        DorlinkDllGDebugOutData(999, data.data(), c.size);
        expected += "\t\t" + c.shown + "\r\n";
    }
    // Dumps carry no prefix and do not count as messages.
    EXPECT_EQ(dir.read("dump.txt"), expected);
    // A null pointer with a nonzero size must still give a line, only without bytes.
    DorlinkDllGDebugOutData(999, nullptr, 5);
    EXPECT_EQ(dir.read("dump.txt"), expected + "\t\t\r\n");
}

TEST_F(DebugTrace, RotationNumbersFilesInTheSameFolder) {
    // The number goes in front of the extension. A dot in a folder name is no extension, so
    // "logs.d/gwlog" becomes "logs.d/gwlog_0". Each case expects to begin at 0 again after
    // start().
    struct Case {
        const char* name;
        const char* log;
        const char* first;
        const char* second;
    } cases[] = {
        {"extension", "gw.txt", "gw_0.txt", "gw_1.txt"},
        {"no extension", "gwlog", "gwlog_0", "gwlog_1"},
        {"dot in the folder only", "logs.d/gwlog", "logs.d/gwlog_0", "logs.d/gwlog_1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(dir.path() / "logs.d");
        std::string path = logPath(c.log);
        // 100 is raised to the minimum of 4096, so the 4096 bytes written below reach the limit
        // exactly and must already cause a rotation.
        platform::writeSettingsDword(kClientSettingsKey, "DebugFileSize", 100);
        start(path);
        // The target of the second rotation already exists and must be replaced. These files are
        // written after start(), which empties the log.
        dir.write(c.second, "stale target");
        dir.write(c.log, std::string(4096, 'a'));
        // The size is checked before writing: the full file moves away first, and this message
        // opens the new one.
        DorlinkDllGDebugOut(999, "one\n");
        EXPECT_EQ(dir.read(c.first), std::string(4096, 'a'));
        EXPECT_TRUE(linesAre(dir.read(c.log), {"one\r\n"}));
        dir.write(c.log, std::string(5000, 'b'));
        DorlinkDllGDebugOut(999, "two\n");
        EXPECT_EQ(dir.read(c.second), std::string(5000, 'b'));
        EXPECT_TRUE(linesAre(dir.read(c.log), {"two\r\n"}));
        // Below the limit nothing moves.
        DorlinkDllGDebugOut(999, "three\n");
        EXPECT_FALSE(fs::exists(dir.path() / (std::string(c.log) + "_2")));
    }
}

TEST_F(DebugTrace, SwitchingOffRestartsTheRotationNumbers) {
    std::string path = logPath("gw.txt");
    platform::writeSettingsDword(kClientSettingsKey, "DebugFileSize", 4096);
    start(path);
    dir.write("gw.txt", std::string(4096, 'a'));
    DorlinkDllGDebugOut(999, "x");
    ASSERT_EQ(dir.read("gw_0.txt"), std::string(4096, 'a'));
    platform::writeSettingsDword(kClientSettingsKey, "Debug", 0);
    // This call makes the switch-off take effect. Without it, the settings would go from on to on
    // unnoticed and the next rotation would use gw_1.txt.
    DorlinkVersion();
    DorlinkDllGDebugOut(999, "not written");
    platform::writeSettingsDword(kClientSettingsKey, "Debug", 1);
    DorlinkVersion();
    dir.write("gw.txt", std::string(4096, 'c'));
    DorlinkDllGDebugOut(999, "y");
    EXPECT_EQ(dir.read("gw_0.txt"), std::string(4096, 'c'));
    EXPECT_FALSE(fs::exists(dir.path() / "gw_1.txt"));
}

TEST_F(DebugTrace, ChannelFilter) {
    // With debug on, output passes when the configured channel is 999, when the message's channel
    // is 999, or when the two are equal. With debug off nothing passes, not even 999.
    struct Case {
        uint32_t debug;
        uint32_t configured;
        uint32_t channel;
        bool passes;
    } cases[] = {
        {1, 999, 999, true},       {1, 999, 0x01000005, true}, {1, 0x01000005, 0x01000005, true},
        {1, 0x01000005, 999, true}, {1, 0x01000005, 0x01000006, false}, {1, 0, 7, false},
        {1, 0, 0, true},           {0, 999, 999, false},       {0, 999, 5, false},
    };
    for (const Case& c : cases) {
        platform::writeSettingsDword(kClientSettingsKey, "Debug", c.debug);
        platform::writeSettingsDword(kClientSettingsKey, "Channel", c.configured);
        DorlinkVersion();
        platform::DebugOutputCapture capture;
        EXPECT_EQ(dorlink::debugChannelPasses(c.channel), c.passes) << c.configured << " " << c.channel;
        DorlinkDllGDebugOut(c.channel, "line");
        DorlinkDllGDebugOutData(c.channel, "ab", 2);
        EXPECT_EQ(!capture.text().empty(), c.passes);
    }
}

TEST_F(DebugTrace, StartAndEndKeepAMessageWithItsDump) {
    std::string path = logPath("gw.txt");
    start(path);
    // The thread number must stay a single digit, because the check below reads it as one
    // character and expects it as the low digit of the dumped byte.
    constexpr int kThreads = 4;
    constexpr int kLines = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            uint8_t byte = static_cast<uint8_t>(t);
            for (int i = 0; i < kLines; ++i) {
                // From Start to End other threads are kept out, while the calls of this thread go
                // through. Without the pair, another thread's line could land between a message
                // and its dump.
                DorlinkDllGDebugOutStart(999);
                DorlinkDllGDebugOut(999, "thread %d line %d\n", t, i);
                DorlinkDllGDebugOutData(999, &byte, 1);
                DorlinkDllGDebugOutEnd(999);
            }
        });
    }
    for (auto& th : threads) th.join();
    std::string all = dir.read("gw.txt");
    // Every message is followed at once by its own dump.
    std::set<unsigned long> counters;
    size_t at = 0;
    while (at < all.size()) {
        unsigned long number = 0;
        size_t n = prefixAt(all, at, &number);
        ASSERT_NE(n, 0u) << all.substr(at, 60);
        counters.insert(number);
        at += n;
        ASSERT_EQ(all.compare(at, 7, "thread "), 0);
        char thread = all[at + 7];
        size_t end = all.find("\r\n", at);
        ASSERT_NE(end, std::string::npos);
        at = end + 2;
        // A dump of one byte is 7 characters long: two tabs, a space, two hex digits and "\r\n".
        // The digit must match the thread of the message just before.
        ASSERT_EQ(all.substr(at, 7), std::string("\t\t 0") + thread + "\r\n");
        at += 7;
    }
    // 200 different numbers with 200 as the highest mean that none was skipped or given out twice.
    EXPECT_EQ(counters.size(), static_cast<size_t>(kThreads * kLines));
    EXPECT_EQ(*counters.rbegin(), static_cast<unsigned long>(kThreads * kLines));
}

// Passes its arguments on as a va_list and names no channel. The test below calls it with debug
// off, when output sent to a channel would be dropped.
void writeUnfiltered(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    DorlinkDllGDebugOutArg(format, arguments);
    va_end(arguments);
}

TEST_F(DebugTrace, EndReleasesOnlyWhatStartTook) {
    start();
    DorlinkDllGDebugOutEnd(999);  // nothing held: no effect
    DorlinkDllGDebugOutStart(999);
    // The settings change between Start and End; End must still release.
    platform::writeSettingsDword(kClientSettingsKey, "Debug", 0);
    DorlinkVersion();
    DorlinkDllGDebugOutEnd(999);
    // A second thread is needed, since the one that called Start could still write even if the
    // hold remained. The wait turns a missing release into a failure after 5 seconds, though the
    // future's destructor would then still block until the task ends.
    auto other = std::async(std::launch::async, [] {
        platform::DebugOutputCapture capture;
        writeUnfiltered("free %d", 1);
    });
    EXPECT_EQ(other.wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

}  // namespace
