/*
 * Checks the settings store, which keeps DWORD and string values in files below a root folder,
 * under keys written as separated paths. The root is process-wide state: the fixture points it at
 * a temporary folder before each of its tests, while the root and thread tests set it themselves.
 * Most cases write through the public calls and read back; the others inspect the folder, add
 * damaged lines to a value file or capture the log. Because of the shared root, these tests cannot
 * run side by side in one process.
 */
#include "platform/Settings.h"

#include "platform/DebugOutput.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

namespace {

// Its components contain spaces, a comma and a dot, so tests using it also cover such characters
// in key names.
constexpr const char* kKey = "Software\\Quillon Co., Ltd\\Ridozev Ezerez\\Clients";

// GoogleTest builds a new fixture object for each test, so each starts with its own folder.
// TearDown runs before dir is destroyed, so the root is switched away while the folder object
// still exists.
class Settings : public ::testing::Test {
protected:
    void SetUp() override { platform::setSettingsRoot(dir.path().string()); }
    void TearDown() override { platform::setSettingsRoot(""); }
    ferro::test::TempDir dir;
};

TEST_F(Settings, MissingKeyAndValuesReadAsAbsent) {
    EXPECT_FALSE(platform::settingsKeyExists(kKey));
    EXPECT_FALSE(platform::readSettingsDword(kKey, "Debug").has_value());
    EXPECT_FALSE(platform::readSettingsString(kKey, "DebugFile").has_value());
    // The failed reads above must not have created the key. Once created, it exists without
    // values, so reading one still gives nothing and deleting one reports false.
    EXPECT_TRUE(platform::createSettingsKey(kKey));
    EXPECT_TRUE(platform::settingsKeyExists(kKey));
    EXPECT_FALSE(platform::readSettingsDword(kKey, "Debug").has_value());
    EXPECT_FALSE(platform::deleteSettingsValue(kKey, "Debug"));
}

TEST_F(Settings, ValuesRoundTripAndKeepTheirKind) {
    // dword selects which field counts: number for a DWORD, text for a string. The odd text is
    // given its length, 13, and holds line breaks, '%' and '=', which must not be mistaken for
    // file syntax.
    struct Case {
        const char* name;
        bool dword;
        uint32_t number;
        std::string text;
    } cases[] = {
        {"Debug", true, 1, ""},
        {"DebugFileSize", true, 0xFFFFFFFFu, ""},
        {"Zero", true, 0, ""},
        {"DebugFile", false, 0, "C:\\logs\\gw 1.txt"},
        {"Empty", false, 0, ""},
        {"Odd bytes", false, 0, std::string("a%b\r\n\tc=d \x7f\xb0\xa1", 13)},
        {"", false, 0, "default value"},
    };
    for (const Case& c : cases) {
        if (c.dword)
            ASSERT_TRUE(platform::writeSettingsDword(kKey, c.name, c.number)) << c.name;
        else
            ASSERT_TRUE(platform::writeSettingsString(kKey, c.name, c.text)) << c.name;
    }
    // Reading starts only after all the writes, so a write that damages an earlier value is
    // caught. Each value must also be absent when read as the other kind, with no conversion
    // between them.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.dword) {
            EXPECT_EQ(platform::readSettingsDword(kKey, c.name), c.number);
            EXPECT_FALSE(platform::readSettingsString(kKey, c.name).has_value());
        } else {
            EXPECT_EQ(platform::readSettingsString(kKey, c.name), c.text);
            EXPECT_FALSE(platform::readSettingsDword(kKey, c.name).has_value());
        }
    }
}

TEST_F(Settings, NamesMatchCaseInsensitivelyAndReplaceAcrossKinds) {
    ASSERT_TRUE(platform::writeSettingsDword("Software\\A\\B", "Channel", 7));
    // Key and value names ignore case, and '/' separates components just as '\' does.
    EXPECT_EQ(platform::readSettingsDword("SOFTWARE/a/b", "CHANNEL"), 7u);
    // One name holds one value whatever its kind, so writing the string removes the DWORD 7 and
    // does not sit beside it.
    ASSERT_TRUE(platform::writeSettingsString("software\\a\\b", "channel", "x"));
    EXPECT_FALSE(platform::readSettingsDword("Software\\A\\B", "Channel").has_value());
    EXPECT_EQ(platform::readSettingsString("Software\\A\\B", "Channel"), "x");
    EXPECT_TRUE(platform::deleteSettingsValue("Software\\A\\B", "CHANNEL"));
    EXPECT_FALSE(platform::readSettingsString("Software\\A\\B", "Channel").has_value());
}

TEST_F(Settings, PersistAcrossRootChangesAndParentChildKeysStaySeparate) {
    ASSERT_TRUE(platform::writeSettingsDword("Software\\Parent", "V", 1));
    // The same value name in a key and its child must not collide: the parent keeps 1 and the
    // child 2.
    ASSERT_TRUE(platform::writeSettingsDword("Software\\Parent\\Child", "V", 2));
    // Switching the root away and back re-reads everything from disk.
    ferro::test::TempDir other;
    platform::setSettingsRoot(other.path().string());
    EXPECT_FALSE(platform::readSettingsDword("Software\\Parent", "V").has_value());
    platform::setSettingsRoot(dir.path().string());
    EXPECT_EQ(platform::readSettingsDword("Software\\Parent", "V"), 1u);
    EXPECT_EQ(platform::readSettingsDword("Software\\Parent\\Child", "V"), 2u);
}

TEST_F(Settings, KeysThatCouldLeaveTheFolderAreRefused) {
    const char* bad[] = {"", "\\", "Software\\..\\x", "..", "Software\\.", "a\\\\b", "a\\b\\", "a\nb"};
    for (const char* key : bad) {
        SCOPED_TRACE(key);
        // A new capture for each key means the log message must come from the calls for that key,
        // not from an earlier one.
        platform::DebugOutputCapture capture;
        EXPECT_FALSE(platform::isValidSettingsKey(key));
        EXPECT_FALSE(platform::writeSettingsDword(key, "V", 1));
        EXPECT_FALSE(platform::readSettingsDword(key, "V").has_value());
        EXPECT_NE(capture.text().find("[Settings::"), std::string::npos);
    }
    // Components that look like paths stay inside the root as escaped names.
    ASSERT_TRUE(platform::writeSettingsDword("Software\\...\\#values\\%2e%2e", "V", 3));
    EXPECT_EQ(platform::readSettingsDword("Software\\...\\#values\\%2e%2e", "V"), 3u);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().string().rfind(dir.path().string(), 0), 0u);
    // One top-level entry shows that the refused keys left nothing in the folder beside the
    // accepted key's tree.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST_F(Settings, DamagedLinesAreReportedSkippedAndKept) {
    ASSERT_TRUE(platform::writeSettingsDword(kKey, "Debug", 1));
    std::filesystem::path file;
    // Only one key has been written, so there is a single "#values" file to find.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path()))
        if (entry.path().filename() == "#values") file = entry.path();
    ASSERT_FALSE(file.empty());
    {
        // Append mode keeps the valid Debug line. The enclosing block closes the stream, so the
        // added lines are on disk before the next read.
        std::ofstream out(file, std::ios::app | std::ios::binary);
        out << "D =Channel =99999999999\nS =x\nQ =a =b\nD =Bad =%zz\ngarbage\n";
    }
    platform::DebugOutputCapture capture;
    EXPECT_EQ(platform::readSettingsDword(kKey, "Debug"), 1u);
    // 99999999999 is above 4294967295, the largest uint32_t, so the value must read as absent and
    // not as a wrapped number.
    EXPECT_FALSE(platform::readSettingsDword(kKey, "Channel").has_value());
    EXPECT_NE(capture.text().find("is not a value"), std::string::npos);
    ASSERT_TRUE(platform::writeSettingsDword(kKey, "Channel", 999));
    EXPECT_EQ(platform::readSettingsDword(kKey, "Channel"), 999u);
    std::ifstream in(file, std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), {});
    // The write of Channel must carry over lines it could not parse, so "garbage" is still in the
    // file.
    EXPECT_NE(all.find("garbage"), std::string::npos);
}

}  // namespace

namespace {

// Only the resolved path is compared, so these folders need not exist. The suite has its own name
// because GoogleTest does not allow TEST and TEST_F in one suite.
TEST(SettingsRoot, OverrideThenEnvironmentThenXdg) {
    struct Saved {
        const char* name;
        std::string value;
        bool had;
    } saved[] = {{"FERRO_SETTINGS_DIR", "", false}, {"XDG_CONFIG_HOME", "", false}};
    // The value is copied because the pointer from getenv may become invalid after setenv. The had
    // flag tells an unset variable from one set to nothing, so the loop at the end can restore
    // either state.
    for (Saved& s : saved)
        if (const char* v = std::getenv(s.name)) s.value = v, s.had = true;

    setenv("FERRO_SETTINGS_DIR", "/tmp/from-env", 1);
    setenv("XDG_CONFIG_HOME", "/tmp/xdg", 1);
    platform::setSettingsRoot("/tmp/explicit");
    EXPECT_EQ(platform::settingsRoot(), "/tmp/explicit");
    platform::setSettingsRoot("");
    EXPECT_EQ(platform::settingsRoot(), "/tmp/from-env");
    unsetenv("FERRO_SETTINGS_DIR");
    EXPECT_EQ(platform::settingsRoot(), "/tmp/xdg/ferro/settings");

    for (const Saved& s : saved) {
        if (s.had) setenv(s.name, s.value.c_str(), 1);
        else unsetenv(s.name);
    }
}

TEST(SettingsThreads, ConcurrentWritersToOneKeyLoseNothing) {
    ferro::test::TempDir dir;
    platform::setSettingsRoot(dir.path().string());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value since the loop changes it while threads run. Each thread writes
        // its own names with values t * 100 + i, so v2_7 holds 207. An update lost between writers
        // shows up as a missing name.
        threads.emplace_back([t] {
            for (int i = 0; i < 20; ++i)
                platform::writeSettingsDword(kKey, "v" + std::to_string(t) + "_" + std::to_string(i),
                                             static_cast<uint32_t>(t * 100 + i));
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 20; ++i)
            EXPECT_EQ(platform::readSettingsDword(kKey, "v" + std::to_string(t) + "_" + std::to_string(i)),
                      static_cast<uint32_t>(t * 100 + i));
    // No fixture resets the root here, so the test does it itself, after the last read.
    platform::setSettingsRoot("");
}

}  // namespace
