#include <gtest/gtest.h>

#include <map>
#include <string>

#include "game/app/LauncherConfig.h"

namespace {

using Map = std::map<std::string, std::string>;

TEST(LauncherConfig, ParsesTheLaunchersStringForms) {
    struct Case {
        const char* text;
        Map expected;
    };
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
    EXPECT_EQ(parseClientVersion("255.0.16.1"), 0xFF001001u);
    EXPECT_EQ(parseClientVersion("7"), 0x07000000u);
    EXPECT_EQ(parseClientVersion("x"), 0u);
}

TEST(LauncherConfig, ApplyTakesTheRecognisedKeys) {
    const LauncherServerSettings saved = launcherServerSettings();
    const std::string savedFolder = clientLocalFolder();
    LauncherConfig_Parse(" game_server_ip = 10.1.2.3 ;game_server_port=7001;game_server_version=1.2.3.4;"
                         "token=secret");
    EXPECT_EQ(launcherServerSettings().host, "10.1.2.3");
    EXPECT_EQ(launcherServerSettings().port, 7001);
    EXPECT_EQ(launcherServerSettings().clientVersion, 0x01020304u);
    ASSERT_NE(LauncherConfig_Get("token"), nullptr);
    EXPECT_STREQ(LauncherConfig_Get("token"), "secret");
    EXPECT_EQ(LauncherConfig_Get("absent"), nullptr);
    // Without local_dir the per-user folder stands in.
    EXPECT_NE(clientLocalFolder().find("Halvane"), std::string::npos);
    launcherServerSettings() = saved;
    clientLocalFolder() = savedFolder;
    launcherConfig().clear();
}

}  // namespace
