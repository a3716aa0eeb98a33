/*
 * Checks how the launcher's semicolon-separated text becomes settings: splitting into pairs,
 * trimming, packing a dotted version into 32 bits, and applying the known keys. The first three
 * are plain input and output checks. The last one writes process-wide settings, the client folder
 * and the stored pairs, and depends on XDG_DATA_HOME, so its case saves the old values first and
 * puts them back at the end.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "game/app/LauncherConfig.h"
#include "support/TestSupport.h"

namespace {

using Map = std::map<std::string, std::string>;

TEST(LauncherConfig, ParsesTheLaunchersStringForms) {
    struct Case {
        const char* text;
        Map expected;
    };
    // A semicolon ends a value even inside a URL list, so download_urls keeps just its first
    // address. The first equals sign splits the pair and later ones belong to the value. A
    // repeated key keeps its last value, an empty key or value is stored, and text without an
    // equals sign is dropped.
    const Case cases[] = {
        {"  local_dir =  /home/a b/game/  ;", {{"local_dir", "/home/a b/game/"}}},
        {";;;a=1;b=2", {{"a", "1"}, {"b", "2"}}},
        {"a=1;trailing text", {{"a", "1"}}},
        {"download_urls=http://x/;http://y/", {{"download_urls", "http://x/"}}},
        {"key = value with = sign", {{"key", "value with = sign"}}},
        {"a=1;a=2", {{"a", "2"}}},
        {"a=\t1\t", {{"a", "\t1\t"}}},
        {"a=;=b", {{"a", ""}, {"", "b"}}},
        {"", {}},
        {";;;", {}},
        {"no pair at all", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The stale entry shows that parsing replaces the map's content instead of adding to it.
        Map parsed{{"stale", "x"}};
        parseLauncherConfig(c.text, parsed);
        EXPECT_EQ(parsed, c.expected);
    }
    Map parsed{{"stale", "x"}};
    parseLauncherConfig(nullptr, parsed);
    EXPECT_TRUE(parsed.empty());
}

TEST(LauncherConfig, TrimsBlanksOnly) {
    const std::pair<std::string, std::string> cases[] = {
        {"  a b  ", "a b"}, {"", ""}, {"   ", ""}, {"\tx ", "\tx"}, {"x", "x"}};
    for (const auto& [in, out] : cases) {
        std::string text = in;
        TrimSpaces(text);
        EXPECT_EQ(text, out) << '"' << in << '"';
    }
}

TEST(LauncherConfig, ClientVersionIsFourBytesMostSignificantFirst) {
    EXPECT_EQ(parseClientVersion("1.2.3.4"), 0x01020304u);
    // 255, 0, 16 and 1 become the bytes FF, 00, 10 and 01. A lone 7 fills the top byte and leaves
    // the rest zero.
    EXPECT_EQ(parseClientVersion("255.0.16.1"), 0xFF001001u);
    EXPECT_EQ(parseClientVersion("7"), 0x07000000u);
    EXPECT_EQ(parseClientVersion("x"), 0u);
}

TEST(LauncherConfig, ApplyTakesTheRecognisedKeys) {
    const LauncherServerSettings saved = launcherServerSettings();
    const std::string savedFolder = clientLocalFolder();
    // The per-user folder goes into the test's own folder.
    ferro::test::TempDir home;
    // The text is copied because setenv may invalidate this pointer; afterwards the pointer only
    // tells an unset variable from an empty one.
    const char* oldData = std::getenv("XDG_DATA_HOME");
    const std::string savedData = oldData != nullptr ? oldData : "";
    setenv("XDG_DATA_HOME", home.path().c_str(), 1);
    LauncherConfig_Parse(" game_server_ip = 10.1.2.3 ;game_server_port=7001;game_server_version=1.2.3.4;"
                         "token=secret");
    EXPECT_EQ(launcherServerSettings().host, "10.1.2.3");
    EXPECT_EQ(launcherServerSettings().port, 7001);
    EXPECT_EQ(launcherServerSettings().clientVersion, 0x01020304u);
    ASSERT_NE(LauncherConfig_Get("token"), nullptr);
    EXPECT_STREQ(LauncherConfig_Get("token"), "secret");
    EXPECT_EQ(LauncherConfig_Get("absent"), nullptr);
    // Without local_dir the per-user folder stands in, and is made.
    EXPECT_EQ(clientLocalFolder(), home.path().string() + "\\Halvane\\Kelvarin\\");
    EXPECT_TRUE(std::filesystem::is_directory(home.path() / "Halvane" / "Kelvarin"));

    // A local_dir that can be made is taken as it is.
    const std::string local = (home.path() / "game").string() + "/";
    LauncherConfig_Parse(("local_dir = " + local).c_str());
    EXPECT_EQ(clientLocalFolder(), local);
    EXPECT_TRUE(std::filesystem::is_directory(local));

    if (oldData != nullptr) {
        setenv("XDG_DATA_HOME", savedData.c_str(), 1);
    } else {
        unsetenv("XDG_DATA_HOME");
    }
    launcherServerSettings() = saved;
    clientLocalFolder() = savedFolder;
    launcherConfig().clear();
}

}  // namespace
