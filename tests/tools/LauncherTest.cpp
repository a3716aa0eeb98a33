// The client started by ferro-launcher on the sample download site, headless:
// what the launcher window received, the files start-up made, and the
// screenshot the client saved when the launcher pressed Print Screen,
// decoded with libjpeg itself.
#include <gtest/gtest.h>

#include <cstdio>
#include <jpeglib.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "PngPicture.h"
#include "support/Peers.h"
#include "support/TestSupport.h"
#include "tools/ferro-launcher/AllowedLines.h"
#include "tools/ferro-launcher/GameNamesCheck.h"

namespace fs = std::filesystem;

namespace {

struct LauncherRun {
    int exitCode = -1;
    std::string output;
    std::vector<std::string> report;
    fs::path game;  // the client's local folder
};

class Launcher : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ferro::test::NginxServer::installed()) << "nginx is installed by scripts/install-deps.sh";
        char pattern[] = "/tmp/launcher_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        work_ = pattern;
        // nginx runs unprivileged and keeps its files below it.
        ferro::test::openToPeers(work_, false);
    }
    void TearDown() override {
        std::error_code ignored;
        if (!work_.empty()) fs::remove_all(work_, ignored);
    }

    // ferro-launcher headless with the arguments; its local folder and
    // report stay in the test's folder, its error output comes with its
    // output. Each of unset is taken out of its environment, as DISPLAY is.
    LauncherRun launch(const std::vector<std::string>& arguments, const std::vector<std::string>& unset = {}) {
        LauncherRun run;
        const fs::path report = work_ / "report.txt";
        std::vector<std::string> argv = {ferro::test::findProgram("sh"), "-c", "exec \"$@\" 2>&1", "sh",
                                         ferro::test::findProgram("env"), "-u", "DISPLAY"};
        for (const std::string& name : unset) argv.insert(argv.end(), {"-u", name});
        argv.insert(argv.end(),
                    {FERRO_LAUNCHER_PATH, "--work", (work_ / "w").string(), "--report", report.string()});
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        // A bound for a client that hangs, not a pace: a headless run plays
        // the whole road, its battle included, in a minute on an idle
        // machine and in several on a loaded one.
        run.exitCode = ferro::test::runProgram(argv, &run.output, std::chrono::minutes(10));
        std::ifstream in(report);
        for (std::string line; std::getline(in, line);) run.report.push_back(line);
        run.game = work_ / "w" / "game";
        return run;
    }
    fs::path shots() const { return work_ / "shots"; }
    std::string logText(const LauncherRun& run) const {
        std::string text;
        for (const auto& entry : fs::directory_iterator(run.game / "system" / "log")) {
            std::ifstream in(entry.path());
            std::stringstream all;
            all << in.rdbuf();
            text += all.str();
        }
        return text;
    }

    fs::path work_;
};

// How often the piece stands in the text.
int timesIn(const std::string& text, const std::string& piece) {
    int times = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++times;
    return times;
}

struct Jpeg {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
    const uint8_t* at(uint32_t x, uint32_t y) const { return &rgb[(size_t(y) * width + x) * 3]; }
};

bool decodeJpeg(const fs::path& path, Jpeg& out) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    const bool header = jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK;
    if (header) {
        info.out_color_space = JCS_RGB;
        jpeg_start_decompress(&info);
        out.width = info.output_width;
        out.height = info.output_height;
        out.rgb.resize(size_t(out.width) * out.height * 3);
        while (info.output_scanline < info.output_height) {
            JSAMPROW row = &out.rgb[size_t(info.output_scanline) * out.width * 3];
            jpeg_read_scanlines(&info, &row, 1);
        }
        jpeg_finish_decompress(&info);
    }
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    return header;
}

TEST_F(Launcher, StartsTheClientOnTheSampleSiteAndSavesItsScreenshot) {
    const LauncherRun run = launch({"--screenshots", shots().string()});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // Status reports first (byte count = text length, no zero), then the
    // render window's 4-byte handle, then ready; the client's own cursor
    // from the icon table then asks the host to hide its cursor, at start
    // and again as the login and select screens set their default cursor
    // on the road the launcher plays, before anything captures it.
    // In the world the road's right drags ask the host to capture and
    // release the cursor, and the cursors of what lies under it hide the
    // host's cursor again (the road test checks those).
    ASSERT_GE(run.report.size(), 7u);
    EXPECT_EQ(std::vector<std::string>(run.report.begin(), run.report.begin() + 6),
              (std::vector<std::string>{"copydata 2 12 Mounting vfs", "copydata 0 4", "copydata 1 0", "message 1526",
                                        "message 1526", "message 1526"}));
    for (size_t i = 6; i + 1 < run.report.size(); ++i) {
        EXPECT_TRUE(run.report[i] == "message 1524" || run.report[i] == "message 1525" ||
                    run.report[i] == "message 1526")
            << run.report[i];
    }
    EXPECT_EQ(run.report.back(), "render window at ready 800x600");
    EXPECT_NE(run.output.find("testserver: mark game-handshake"), std::string::npos)
        << "the road reaches the game server";

    // The remote store downloaded the pre-loaded folders into the local
    // folder, and the log file is named after the start time.
    for (const char* file : {"config/engine.xml", "config/guistyle.xml", "script/client/entry.lua",
                             "skin/shader/sample_colour.shader"}) {
        EXPECT_TRUE(fs::exists(run.game / file)) << file;
    }
    std::vector<std::string> logs;
    for (const auto& entry : fs::directory_iterator(run.game / "system" / "log")) {
        logs.push_back(entry.path().filename().string());
    }
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_TRUE(std::regex_match(logs[0], std::regex(R"(\d{8}-\d{4}\.log)"))) << logs[0];
    const std::string log = logText(run);
    EXPECT_NE(log.find("/script/client/entry.lua"), std::string::npos) << "the start script ran";
    EXPECT_NE(log.find("client quit..........."), std::string::npos) << "the launcher closed the game";
    // The start script found every game name it relies on, and the
    // launcher said so.
    EXPECT_NE(log.find("[GameCheck] game names: complete"), std::string::npos);
    EXPECT_NE(run.output.find("game names complete"), std::string::npos) << run.output;

    // The camera's background, 0.8 grey, in the corners; the select
    // screen's role list (its layout's rectangle) covers its part, and the
    // login dialog is gone from its place: the picture was taken once the
    // client showed the select screen, not when the server had only sent
    // the roles.
    Jpeg picture;
    ASSERT_TRUE(decodeJpeg(shots() / "ferro-launcher.jpg", picture));
    ASSERT_EQ(picture.width, 800u);
    ASSERT_EQ(picture.height, 600u);
    for (const auto& [x, y] : {std::pair{0u, 0u}, {799u, 0u}, {0u, 599u}, {799u, 599u}}) {
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(picture.at(x, y)[c], 204, 3) << x << "," << y << " channel " << c;
    }
    auto centreOfLayout = [](const char* name) {
        std::ifstream in(fs::path(FERRO_SAMPLE_SITE) / "gui" / name);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::smatch rect;
        EXPECT_TRUE(std::regex_search(text, rect, std::regex(R"re(<rect value="(\d+),(\d+),(\d+),(\d+)")re"))) << name;
        if (rect.empty()) return std::pair{0u, 0u};
        return std::pair{uint32_t(std::stoul(rect[1]) + std::stoul(rect[3]) / 2),
                         uint32_t(std::stoul(rect[2]) + std::stoul(rect[4]) / 2)};
    };
    auto onBackground = [&](const Jpeg& shot, std::pair<uint32_t, uint32_t> at) {
        int differs = 0;
        for (int c = 0; c < 3; ++c) differs += std::abs(int(shot.at(at.first, at.second)[c]) - 204) > 12 ? 1 : 0;
        return differs == 0;
    };
    EXPECT_FALSE(onBackground(picture, centreOfLayout("select_operate.xml"))) << "the role list is drawn";
    EXPECT_TRUE(onBackground(picture, centreOfLayout("login.xml"))) << "the login dialog is gone";
    // The login screen's picture, taken before the login went out: the
    // login dialog where its layout puts it, no role list yet.
    Jpeg login;
    ASSERT_TRUE(decodeJpeg(shots() / "ferro-launcher-login.jpg", login));
    ASSERT_EQ(login.width, 800u);
    ASSERT_EQ(login.height, 600u);
    EXPECT_FALSE(onBackground(login, centreOfLayout("login.xml"))) << "the login dialog is drawn";
    EXPECT_TRUE(onBackground(login, centreOfLayout("select_operate.xml"))) << "no role list yet";
    const size_t loginShot = run.output.find("ferro-launcher-login.jpg from");
    ASSERT_NE(loginShot, std::string::npos) << run.output;
    EXPECT_LT(loginShot, run.output.find("testserver: mark login-handshake"));
}

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Largest channel difference between a picture's pixel and a colour.
int colourDistance(const uint8_t* pixel, const std::array<int, 3>& colour) {
    int most = 0;
    for (int c = 0; c < 3; ++c) most = std::max(most, std::abs(int(pixel[c]) - colour[c]));
    return most;
}

// Where the launcher's probe saw the user in a picture it took ("<what>:
// user found at X,Y ..., on screen"), when the camera rested around it.
std::optional<std::pair<uint32_t, uint32_t>> userInPicture(const std::string& output, const std::string& what) {
    std::smatch found;
    const std::regex line(what + R"(: user found at (\d+),(\d+) \(cell \d+,\d+\), on screen)");
    if (!std::regex_search(output, found, line)) return std::nullopt;
    if (output.find(what + " picture steady") == std::string::npos) return std::nullopt;
    return std::pair{uint32_t(std::stoul(found[1])), uint32_t(std::stoul(found[2]))};
}

// A sample look is one colour: its texture's (the player's look 1 is the
// hero, the grey wolf's the wolf).
std::array<int, 3> lookColour(const char* look) {
    Picture texture;
    EXPECT_TRUE(readPng(fs::path(FERRO_SAMPLE_SITE) / "char" / look / ("char_" + std::string(look) + ".png"), texture));
    if (texture.rgba.empty()) return {0, 0, 0};
    return {texture.at(0, 0)[0], texture.at(0, 0)[1], texture.at(0, 0)[2]};
}
std::array<int, 3> heroColour() { return lookColour("hero"); }

// Where the launcher's probe saw a battle's combatant when it took the
// battle's picture ("battle: slot S found at X,Y ..., on screen").
std::optional<std::pair<uint32_t, uint32_t>> combatantInPicture(const std::string& output, int slot) {
    std::smatch found;
    const std::regex line("battle: slot " + std::to_string(slot) +
                          R"( found at (\d+),(\d+) \(cell -?\d+,-?\d+\), on screen)");
    if (!std::regex_search(output, found, line)) return std::nullopt;
    return std::pair{uint32_t(std::stoul(found[1])), uint32_t(std::stoul(found[2]))};
}

// The nearest a pixel of the 5 x 5 square around (x, y) comes to a colour.
int nearestAround(const Jpeg& picture, uint32_t x, uint32_t y, const std::array<int, 3>& colour) {
    int nearest = 255;
    for (uint32_t py = y - 2; py <= y + 2; ++py)
        for (uint32_t px = x - 2; px <= x + 2; ++px)
            if (px < picture.width && py < picture.height)
                nearest = std::min(nearest, colourDistance(picture.at(px, py), colour));
    return nearest;
}

TEST_F(Launcher, TheRoadEndsInTheTownAndItsPictureShowsTheTownsGroundAndFog) {
    const LauncherRun run = launch({"--screenshots", shots().string()});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // The client loaded the level, and the server marked the notice that
    // the map was loaded. Their order cannot be read from this output: the
    // client's log lines go out in blocks once a frame, so a line logged
    // before a send may come after the server's mark of it.
    const size_t loaded = run.output.find("[CGame::LoadLevel], load .3sg end.");
    const size_t noticed = run.output.find("testserver: mark world-entered");
    ASSERT_NE(loaded, std::string::npos) << run.output;
    ASSERT_NE(noticed, std::string::npos) << run.output;
    EXPECT_NE(run.output.find("world entered"), std::string::npos);
    // At character select the player created a role and deleted it again:
    // the server expected each request from the client before its answer.
    size_t selected = 0;
    for (const char* step : {"testserver: mark select-roles", "testserver: mark role-created", "role created",
                             "testserver: mark role-deleted", "role deleted", "testserver: mark world-entered"}) {
        selected = run.output.find(step, selected);
        ASSERT_NE(selected, std::string::npos) << step << "\n" << run.output;
    }
    // The player's keys opened the chat line, typed it and sent it.
    EXPECT_NE(run.output.find("chat line sent"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("map chat line sent"), std::string::npos) << run.output;
    // The rest of the road played after the entry: gathering, a fight and
    // a trade in the town.
    const size_t traded = run.output.find("testserver: mark trade-ended");
    EXPECT_NE(traded, std::string::npos);
    EXPECT_GT(traded, noticed);
    EXPECT_EQ(run.output.find("[CGame::LoadLevle]"), std::string::npos) << "the town's level row is there";
    // In the town the player pressed F1 (the face action of the speed bar's
    // first slot), turned the camera with right drags until the ferryman
    // stood in view, clicked him (the user walked up to him and contacted
    // him; the server ended the conversation), then pressed Alt+T and
    // clicked Bo: each request as the server expected it, in this order,
    // and the whole scenario played.
    size_t from = noticed;
    // Then two wolves set on the user: the battle was announced and its
    // scene built after the delay (the scene-ready request came); the
    // launcher clicked the first wolf when the user's command was awaited
    // (the attack on it came) and took the battle's picture while the
    // round was played back; the round-shown request came and the battle
    // was left; back in the world the user said a line.
    // The ferryman greeted first; a second click on him opened his shop,
    // which the server's can-move reply closed, and a third one, which its
    // error reply 174 closed; then a click on the iron vein beside the road
    // started the user's gathering (the server marked the request) and,
    // with its wait bar shown and pictured, Escape at the window cancelled
    // it (the client's stop came), and a second click gathered until the
    // bar was full (the request for the next round came) and the server
    // stopped it; after the trade the client's keep-alive
    // came and Bo's duel request, which the player accepted with a click in
    // its box; the server filled the user's bag, the player clicked its
    // first stack with Shift held and sent the link it put into the chat
    // line, then clicked Bo's name in the chat log with Shift held (the
    // request for his details came), and gave Bo that stack (its cell, the inventory's give button, a click on Bo,
    // the give dialog's OK with the whole stack), then pressed F3 and clicked
    // Bo (the heal the server had put into the speed bar's third slot went
    // out on him); the battle ran three rounds (the last two on the default
    // attack when the clock ran out) and the server's error reply added a
    // battle line; back in the world a teleport placed the user anew, the
    // server dropped the connection and the client, connecting again by
    // itself, was put back with a re-entry. Then
    // the player went back to character select through the toolbar's
    // system menu (the client's request 36, the server's hand-over 40 and
    // the select server's role list), took Ann into the town again, and
    // left there.
    for (const char* mark : {"testserver: mark ferryman-spoke", "testserver: mark user-spoke",
                             "testserver: mark user-spoke-map", "testserver: mark face-action",
                             "testserver: mark ferryman-contacted", "testserver: mark ferryman-left",
                             "testserver: mark shop-opened", "shop closed on the can-move reply",
                             "testserver: mark shop-refused", "shop closed on the error reply 174",
                             "testserver: mark gathering-started", "gathering started\n",
                             "ferro-launcher-gathering.jpg from", "testserver: mark gathering-cancelled",
                             "gathering cancelled with Escape", "testserver: mark gathering-again",
                             "testserver: mark gathering-finished", "testserver: mark gathering-stopped",
                             "gathering finished\n",
                             "testserver: mark trade-asked", "testserver: mark trade-ended",
                             "testserver: mark keep-alive", "testserver: mark duel-asked", "duel question shown",
                             "testserver: mark duel-answered", "testserver: mark bag-filled",
                             "testserver: mark item-linked", "item link sent", "testserver: mark name-asked",
                             "Bo's details asked", "give dialog offers an item x 3", "testserver: mark item-given",
                             "testserver: mark bo-healed", "heal on Bo asked",
                             "testserver: mark battle-started",
                             "user's command asked for", "testserver: mark battle-command",
                             "ferro-launcher-battle.jpg from", "testserver: mark round-shown",
                             "testserver: mark round-2-shown", "testserver: mark round-3-shown",
                             "testserver: mark battle-line", "testserver: mark battle-left", "world back: user found",
                             "testserver: mark world-back", "testserver: mark teleported",
                             "testserver: mark reentered", "world entered again after the lost connection",
                             "system menu opened from the toolbar", "return to select asked",
                             "testserver: mark back-asked", "testserver: mark select-again",
                             "select screen reached again", "testserver: mark world-again", "world entered again",
                             "system menu opened", "exit asked", "exit confirmed", "testserver: mark game-left",
                             "testserver: done"}) {
        const size_t at = run.output.find(mark, from);
        ASSERT_NE(at, std::string::npos) << mark << "\n" << run.output;
        from = at;
    }
    // The client ends the contact as it closes the shop on 174, so the
    // server's mark of it may come before or after the launcher saw the shop
    // close; it still comes between the refusal and the trade.
    const size_t refused = run.output.find("testserver: mark shop-refused");
    const size_t shopLeft = run.output.find("testserver: mark shop-left", refused);
    ASSERT_NE(shopLeft, std::string::npos) << run.output;
    EXPECT_LT(shopLeft, run.output.find("testserver: mark trade-asked")) << run.output;
    EXPECT_NE(run.output.find("test server ended with 0"), std::string::npos);
    // Back in the world the user stands on the cell the battle named, her
    // every move reported.
    EXPECT_TRUE(std::regex_search(run.output, std::regex(R"(world back: user found at -?\d+,-?\d+ \(cell 47,62\), [^\n]*; under)")))
        << run.output;
    EXPECT_EQ(run.output.find("a move unreported"), std::string::npos) << run.output;
    // Each drag took the cursor once past 10 pixels and gave it back on the
    // release: captures and releases alternate in the launcher window.
    std::vector<std::string> drags;
    for (const std::string& line : run.report) {
        if (line == "message 1524" || line == "message 1525") drags.push_back(line);
    }
    ASSERT_GE(drags.size(), 2u);
    for (size_t i = 0; i < drags.size(); ++i) EXPECT_EQ(drags[i], i % 2 == 0 ? "message 1524" : "message 1525") << i;
    EXPECT_EQ(drags.size() % 2, 0u);
    // Closing the window in the world opened the system menu; the launcher
    // found its exit button where the layout puts it in the 800 x 600
    // window (the window, 160 x 300, centred: its left top at 320,150; the
    // exit button, 140 x 28, at 10,218 in it), clicked it, then the OK of
    // the question (the only open box, 280 x 115 centred on the screen: its
    // left top at 260,243; the OK, 60 x 25, at 50 from its left and 40
    // above its bottom), and the client quit.
    EXPECT_NE(run.output.find("exit button: system.button.exit at 330,368 140x28\n"), std::string::npos)
        << run.output;
    // The return to character select before: the toolbar's system button
    // (48 x 32 at 250,4 in the toolbar, whose 340 x 40 window stands at the
    // right edge, 4 above the bottom: 460,556), the menu's return button
    // (140 x 28 at 10,150)
    // and the same question box. After the return the world showed its
    // box waiting for the server; it was gone again in the world, so the
    // exit's question was the only open box once more.
    EXPECT_NE(run.output.find("toolbar's system button: maintoolbar.button.system at 710,560 48x32\n"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("return button: system.button.returntoselectplay at 330,300 140x28\n"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("return's OK: msgbox.0.first at 310,318 60x25\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("question's OK: msgbox.0.first at 310,318 60x25\n"), std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("leaving through the system menu failed"), std::string::npos);
    // The server's lines come through a reader thread of their own: the
    // client's end is only ordered after the launcher's own clicks.
    const size_t ended = run.output.find("client ended with 0");
    ASSERT_NE(ended, std::string::npos) << run.output;
    EXPECT_GT(ended, run.output.find("exit confirmed"));
    EXPECT_NE(logText(run).find("client quit..........."), std::string::npos);
    // The console has each line of the client and of the server once, and
    // no image of the road went to a reader of another format first.
    EXPECT_EQ(timesIn(run.output, "client quit..........."), 1) << run.output;
    std::istringstream lines(run.output);
    int serverThreadLines = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("testserver: ", 0) != 0 || line.find("SelectThread<") == std::string::npos) continue;
        ++serverThreadLines;
        EXPECT_EQ(timesIn(run.output, line + "\n"), 1) << line;
    }
    EXPECT_GT(serverThreadLines, 0) << run.output;
    EXPECT_EQ(run.output.find("[IJpegCodec]"), std::string::npos) << run.output;

    // The town's inputs: the ground's image is one colour; the fog colour
    // is in the level configuration.
    Picture ground;
    ASSERT_TRUE(readPng(fs::path(FERRO_SAMPLE_SITE) / "level/town/ground.png", ground));
    const std::array<int, 3> groundColour = {ground.at(0, 0)[0], ground.at(0, 0)[1], ground.at(0, 0)[2]};
    std::smatch fog;
    const std::string scene = readText(fs::path(FERRO_SAMPLE_SITE) / "level/town/town.3sg");
    const std::regex fogElement(R"re(<fog near="(\d+)" far="\d+" color="\(([\d.]+),([\d.]+),([\d.]+)\)")re");
    ASSERT_TRUE(std::regex_search(scene, fog, fogElement));
    const std::array<int, 3> fogColour = {int(std::lround(std::stof(fog[2]) * 255)),
                                          int(std::lround(std::stof(fog[3]) * 255)),
                                          int(std::lround(std::stof(fog[4]) * 255))};
    ASSERT_GT(std::stof(fog[1]), 10.0f) << "the ground below the player lies nearer than the fog's start";

    Jpeg picture;
    ASSERT_TRUE(decodeJpeg(shots() / "ferro-launcher-world.jpg", picture));
    ASSERT_EQ(picture.width, 800u);
    ASSERT_EQ(picture.height, 600u);
    // The user is drawn: at the centre of her box, as the probe projected
    // it, the picture has her look's colour, not the ground's.
    const std::array<int, 3> hero = heroColour();
    const auto user = userInPicture(run.output, "world");
    ASSERT_TRUE(user) << run.output;
    EXPECT_LE(nearestAround(picture, user->first, user->second, hero), 24) << user->first << "," << user->second;
    EXPECT_GT(colourDistance(picture.at(user->first, user->second), groundColour), 60);

    // The camera looks down on the player from a few units away: the lower
    // part of the frame is ground nearer than the fog's start, its own
    // colour. The chat log stands at the left under the portrait, the chat
    // bar along the bottom's left, the speed bar the middle of the bottom from y 494 to 540, the toolbar and
    // the experience bar the bottom edge from y 556. The characters
    // are drawn too, and Bo walks east while the picture is taken: one of
    // these points may show him.
    int onGround = 0;
    for (const auto& [x, y] : {std::pair{400u, 560u}, {760u, 420u}, {700u, 450u}, {560u, 250u}}) {
        onGround += colourDistance(picture.at(x, y), groundColour) <= 4 ? 1 : 0;
    }
    EXPECT_GE(onGround, 3);

    // The battle's picture: both wolves stand in the arena in their look's
    // colour, where the world's picture showed something else. The arena
    // has its own ground: where the world's picture showed the town's
    // ground, below and beside the speed bar, the battle's shows the
    // arena's sand (the chat log on the left keeps through the battle the
    // shown state it had).
    Jpeg battle;
    ASSERT_TRUE(decodeJpeg(shots() / "ferro-launcher-battle.jpg", battle));
    ASSERT_EQ(battle.width, 800u);
    ASSERT_EQ(battle.height, 600u);
    const std::array<int, 3> wolf = lookColour("wolf");
    Picture sand;
    ASSERT_TRUE(readPng(fs::path(FERRO_SAMPLE_SITE) / "level/battle/arena_ground.png", sand));
    const std::array<int, 3> sandColour = {sand.at(0, 0)[0], sand.at(0, 0)[1], sand.at(0, 0)[2]};
    // The picture was taken while the first round played: the wolf the
    // user hit (15) is drawn, in whatever light the hit gives it; the other
    // stands in its look's colour.
    for (int slot : {15, 16}) {
        const auto at = combatantInPicture(run.output, slot);
        ASSERT_TRUE(at) << slot << "\n" << run.output;
        EXPECT_GT(colourDistance(picture.at(at->first, at->second), wolf), 60) << slot << ": the world's picture";
        if (slot == 16)
            EXPECT_LE(nearestAround(battle, at->first, at->second, wolf), 24)
                << slot << " at " << at->first << "," << at->second;
        else
            EXPECT_GT(colourDistance(battle.at(at->first, at->second), sandColour), 60) << slot << " is drawn";
    }
    // The round's damage number floats where the client placed it, in the
    // colour the sample's effect table gives the damage code the test
    // server's round uses (16): a glyph's stroke has the colour itself.
    std::smatch number;
    ASSERT_TRUE(std::regex_search(run.output, number,
                                  std::regex(R"(battle: damage number at (\d+),(\d+) (\d+)x(\d+)\n)")))
        << run.output;
    std::smatch effect;
    const std::string effects = readText(fs::path(FERRO_SAMPLE_SITE) / "config/magiceffect.xml");
    ASSERT_TRUE(
        std::regex_search(effects, effect, std::regex(R"re(<effect func="16" [^>]*color="0x([0-9A-Fa-f]{6})")re")));
    const uint32_t rgb = uint32_t(std::stoul(effect[1], nullptr, 16));
    const std::array<int, 3> damageColour = {int(rgb >> 16), int((rgb >> 8) & 0xFF), int(rgb & 0xFF)};
    // The box as the probe saw it, widened by the number's rise (150 pixels
    // a second) over the time the picture may come after the probe's
    // answer (up to most of a second on a loaded machine with the
    // sanitizers; the buff bar above draws nothing over it), without the
    // columns where the user (a red look too) may stand beside the wolf.
    // JPEG blurs a thin stroke's colour: within 40 of it.
    std::smatch fighter;
    ASSERT_TRUE(std::regex_search(run.output, fighter, std::regex(R"(battle: user found at (\d+),\d+ )")))
        << run.output;
    const int userX = std::stoi(fighter[1]);
    const uint32_t left = std::stoul(number[1]), top = std::stoul(number[2]);
    const uint32_t right = left + std::stoul(number[3]), bottom = top + std::stoul(number[4]);
    int strokes = 0;
    for (uint32_t y = top >= 120 ? top - 120 : 0; y < bottom && y < battle.height; ++y)
        for (uint32_t x = left; x < right && x < battle.width; ++x)
            if (std::abs(int(x) - userX) > 12) strokes += colourDistance(battle.at(x, y), damageColour) <= 40 ? 1 : 0;
    EXPECT_GE(strokes, 8) << "the number at " << left << "," << top;
    for (const auto& [x, y] : {std::pair{400u, 560u}, {760u, 520u}}) {
        EXPECT_LE(colourDistance(battle.at(x, y), sandColour), 12) << x << "," << y;
        EXPECT_GT(colourDistance(picture.at(x, y), sandColour), 12) << x << "," << y << ": the world's picture";
    }

    // Up each column clear of the small map (top right) the ground reaches
    // past the fog's end before the sky (the camera's background) begins:
    // just below that edge the ground is the fog's colour. (Clear of the
    // captions too: the screenshot's hint runs centred across the top; the
    // portrait stands at the left below the edge.)
    for (uint32_t x : {60u, 740u, 776u}) {
        uint32_t edge = 0;
        while (edge + 1 < picture.height && colourDistance(picture.at(x, edge), {204, 204, 204}) <= 12) ++edge;
        ASSERT_GT(edge, 0u) << "sky above the ground in column " << x;
        int nearest = 255;
        for (uint32_t y = edge + 2; y <= edge + 8 && y < picture.height; ++y)
            nearest = std::min(nearest, colourDistance(picture.at(x, y), fogColour));
        EXPECT_LE(nearest, 5) << "column " << x << ", edge at row " << edge;
    }
}

// The road's login and select steps, up to the world's entry, with `tail`
// in place of the rest; the road's own battle announcement is "$battle" in
// the tail.
std::string roadEntryThen(const std::string& tail) {
    std::ifstream in(fs::path(FERRO_SCENARIOS) / "road.scn");
    std::string text, battle;
    bool entered = false;
    for (std::string line; std::getline(in, line);) {
        if (!entered) text += line + "\n";
        if (line == "mark world-entered") entered = true;
        if (line.rfind("send game BATTLE_INFO ", 0) == 0) battle = line;
    }
    EXPECT_TRUE(entered && !battle.empty()) << "road.scn has no world entry or battle";
    std::string rest = tail;
    const size_t at = rest.find("$battle");
    if (at != std::string::npos) rest.replace(at, 7, battle);
    return text + rest;
}

TEST_F(Launcher, ExitStillAsksAfterABattleTheServerEndedBeforeItsFirstRound) {
    // The server announces the battle, the client says its scene is ready,
    // and the server ends it at once, before any round. Once the world is
    // back the launcher closes the window and clicks the system menu's Exit
    // and the question's OK, as a player does.
    const fs::path scenario = work_ / "early-end.scn";
    std::ofstream(scenario) << roadEntryThen("$battle\n"
                                             "expect game SCENE_READY\n"
                                             "mark battle-started\n"
                                             "send game LEAVE_BATTLE winner=1 type=0 penalty=0\n"
                                             "mark battle-left\n"
                                             "expect game CLOSED\n"
                                             "mark game-left\n");
    ASSERT_FALSE(HasFailure());
    const LauncherRun run = launch({"--screenshots", shots().string(), "--scenario", scenario.string(),
                                    "--leave-at", "battle-left"});
    EXPECT_NE(run.output.find("mark battle-left came\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("world shown again\n"), std::string::npos) << run.output;
    // The same menu and question as at the end of the whole road.
    EXPECT_NE(run.output.find("exit button: system.button.exit at 330,368 140x28\n"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("question's OK: msgbox.0.first at 310,318 60x25\n"), std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("leaving through the system menu failed"), std::string::npos) << run.output;
    EXPECT_NE(logText(run).find("client quit..........."), std::string::npos);
    EXPECT_EQ(run.exitCode, 0) << run.output;
}

TEST_F(Launcher, WithoutASiteTheClientStillStartsAndSaysWhy) {
    const LauncherRun run = launch({"--no-site", "--screenshots", shots().string()});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.report,
              (std::vector<std::string>{
                  "copydata 2 12 Mounting vfs",
                  "copydata 2 69 Mounting vfs failed, please make sure your network to internet is OK.",
                  "copydata 0 4", "copydata 1 0", "render window at ready 800x600"}));
    EXPECT_FALSE(fs::exists(run.game / "config" / "engine.xml")) << "nothing was pre-loaded";
}

TEST_F(Launcher, AResizeEntryResizesTheRenderWindowWhileTheLauncherHoldsTheLock) {
    // The launcher queues the resize and the keys under the block's lock and
    // holds it for 1.5 s: the client's frames go on meanwhile (its once-a-
    // second statistics line comes out while the lock is held), the entries
    // are all still waiting when the lock goes, and later frames take them.
    const LauncherRun run = launch({"--width", "640", "--height", "480", "--resize", "800x600", "--hold-lock", "1500",
                                  "--screenshots", shots().string()});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const size_t held = run.output.find("lock held\n");
    ASSERT_NE(held, std::string::npos) << run.output;
    const size_t released = run.output.find("lock released with 3 entries waiting\n", held);
    ASSERT_NE(released, std::string::npos) << run.output;
    const size_t frames = run.output.find("FPS= ", held);
    EXPECT_LT(frames, released) << "no frame statistics while the lock was held: " << run.output;
    Jpeg picture;
    ASSERT_TRUE(decodeJpeg(shots() / "ferro-launcher.jpg", picture));
    EXPECT_EQ(picture.width, 800u);
    EXPECT_EQ(picture.height, 600u);
}

TEST_F(Launcher, ALauncherWindowWithoutWidthOrHeightGetsATenPixelRenderWindow) {
    for (const auto& [width, height, expected] :
         {std::tuple{"0", "300", "10x300"}, std::tuple{"500", "0", "500x10"}}) {
        const LauncherRun run = launch({"--width", width, "--height", height, "--close"});
        ASSERT_EQ(run.exitCode, 0) << run.output;
        ASSERT_FALSE(run.report.empty());
        EXPECT_EQ(run.report.back(), std::string("render window at ready ") + expected);
    }
}

TEST_F(Launcher, ScreenshotsTakeTheFirstFreeNumber) {
    const fs::path folder = work_ / "w" / "game" / "screenshot";
    fs::create_directories(folder);
    for (const char* name : {"screenshot0000.jpg", "screenshot0001.jpg", "screenshot0002.jpg"}) {
        std::ofstream(folder / name) << "taken";
    }
    const LauncherRun run = launch({"--screenshots", shots().string()});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("from screenshot0003.jpg"), std::string::npos) << run.output;
    // The folder the client makes at each picture was there already: no
    // fault, and nothing said about it.
    EXPECT_EQ(run.output.find("[platform::createFolder]"), std::string::npos) << run.output;
    Jpeg picture;
    EXPECT_TRUE(decodeJpeg(folder / "screenshot0003.jpg", picture));
    std::ifstream first(folder / "screenshot0000.jpg");
    std::string kept;
    std::getline(first, kept);
    EXPECT_EQ(kept, "taken");
}

TEST_F(Launcher, TheClientEndsAtOnceWhenTheLauncherWindowIsGone) {
    const LauncherRun run = launch({"--destroy-host"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output.find("client ended"), std::string::npos) << "no return to the launcher";
    const std::string log = logText(run);
    EXPECT_NE(log.find("/script/client/entry.lua"), std::string::npos) << "the start script ran";
    EXPECT_EQ(log.find("client quit"), std::string::npos) << "no shutdown order ran";
}

TEST_F(Launcher, TwoProbesAttachedAtOnceAreBothServedAndTheWindowsCloseStillEndsTheClient) {
    // Both probes stay attached while the window is closed on the login
    // screen: the client quits as it does without them.
    const LauncherRun run = launch({"--no-site", "--probes", "2"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    for (const char* line : {"probe 1: screen 2, viewport 800x600\n", "probe 2: screen 2, viewport 800x600\n",
                             "probes: 2 attached, 2 answered\n",
                             "client ended on the window's close with the probes attached\n", "client ended with 0\n"})
        EXPECT_NE(run.output.find(line), std::string::npos) << line << run.output;
    EXPECT_NE(logText(run).find("client quit"), std::string::npos) << "the client quit as from its own close";
}

TEST_F(Launcher, ABlockHandleThatNamesNoMappingEndsTheRunWithAnErrorLine) {
    // A number no descriptor has, a descriptor that is no shared memory (the
    // client's standard input), and no number at all.
    for (const auto& [text, why] : {std::pair{"987654321", "no mapping has handle 987654321"},
                                    std::pair{"0", "no mapping has handle 0"},
                                    std::pair{"12ab", "not a handle: \"12ab\""}}) {
        const LauncherRun run = launch({"--no-site", "--close", "--handle-text", text});
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_NE(run.output.find(std::string("[platform::openFileMappingByText] ") + why), std::string::npos)
            << text << "\n" << run.output;
        EXPECT_NE(run.output.find("map view of ipc file failed."), std::string::npos) << text << "\n" << run.output;
        EXPECT_NE(run.output.find("ferro-launcher: Error: the client ended before it was ready (result 0"),
                  std::string::npos)
            << text << "\n" << run.output;
        EXPECT_EQ(run.report, std::vector<std::string>{"render window at ready none"}) << "nothing came to the window";
    }
}

// The client's start-up as the launcher sets it up headless, with no sound
// output chosen by whoever started it: the audio device opens (OpenAL's
// null output) and the kernel configuration in the game folder gives the
// client its message queue, so neither start-up failure is logged.
TEST_F(Launcher, HeadlessTheClientStartsWithItsSoundAndItsConfiguration) {
    const LauncherRun run = launch({"--no-site", "--close"}, {"ALSOFT_DRIVERS"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::string log = logText(run);
    EXPECT_NE(log.find("[AudioDevice_al::initialize]: Using device"), std::string::npos) << log;
    for (const char* failure : {"init audio failed.", "IAudioDevice initalize failed", "Create snd source failed",
                                "MsgBuf error"})
        EXPECT_EQ(log.find(failure), std::string::npos) << failure;
    EXPECT_TRUE(fs::exists(run.game / "coreconfig.xml"));
    // The game folder has no folder for the log the kernel opens first (the
    // start-up moves the log into its own folder): that is said by nothing.
    EXPECT_EQ(run.output.find((run.game / "log").string() + "/"), std::string::npos) << run.output;
}

// A road the launcher cannot finish ends the run with 1 and the Error line
// that says why: the server's scenario ends before the select screen, so
// the step the launcher awaits there never comes; the server finds the
// client's login other than its scenario says and fails.
TEST_F(Launcher, ARoadThatCannotBeFinishedEndsTheRunWithItsErrorLine) {
    const char* const handshake = "expect login CONNECTED\nexpect login LOGIN_HANDSHAKE account=\"hero\"\n";
    for (const auto& [scenario, why] : {
             std::pair{std::string(handshake) + "mark login-handshake\n",
                       std::string("road steps not reached (the test server's marks): select-roles\n")},
             std::pair{std::string("expect login CONNECTED\nexpect login LOGIN_HANDSHAKE account=\"zed\"\n"),
                       std::string("the test server ended with status 1: FAIL ")},
         }) {
        const fs::path file = work_ / "cut.scn";
        std::ofstream(file) << scenario;
        const LauncherRun run = launch({"--scenario", file.string(), "--screenshots", shots().string()});
        EXPECT_EQ(run.exitCode, 1) << scenario << run.output;
        EXPECT_NE(run.output.find("ferro-launcher: Error: " + why), std::string::npos) << scenario << run.output;
    }
}

// A server killed while the client waits for its answer ends the run with 1
// and the Error line of the signal. The test kills it once its mark shows
// that the client's login arrived.
TEST_F(Launcher, AKilledServerEndsTheRunWithItsErrorLine) {
    const fs::path file = work_ / "waits.scn";
    std::ofstream(file) << "expect login CONNECTED\nexpect login LOGIN_HANDSHAKE account=\"hero\"\n"
                           "mark login-handshake\nexpect select CONNECTED\n";
    const fs::path output = work_ / "output.txt";
    ferro::test::ChildProcess launcher;
    ferro::test::ChildProcess::Options options;
    options.output = output;
    options.dropRoot = false;
    ASSERT_TRUE(launcher.start({ferro::test::findProgram("env"), "-u", "DISPLAY", FERRO_LAUNCHER_PATH, "--work",
                                (work_ / "w").string(), "--scenario", file.string(), "--screenshots",
                                shots().string()},
                               options));
    // The launcher prints each server line as it comes; the server's
    // process is named on the line of its login address.
    const std::regex started(R"(test server login \S+, process (\d+)\n)");
    pid_t server = 0;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (std::chrono::steady_clock::now() < giveUp && launcher.running()) {
        const std::string text = readText(output);
        std::smatch found;
        if (text.find("testserver: mark login-handshake\n") != std::string::npos &&
            std::regex_search(text, found, started)) {
            server = static_cast<pid_t>(std::stol(found[1]));
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_GT(server, 0) << readText(output);
    ASSERT_EQ(kill(server, SIGKILL), 0);
    int status = 0;
    ASSERT_TRUE(launcher.wait(std::chrono::minutes(5), &status)) << readText(output);
    const std::string text = readText(output);
    ASSERT_TRUE(WIFEXITED(status)) << text;
    EXPECT_EQ(WEXITSTATUS(status), 1) << text;
    EXPECT_NE(text.find("ferro-launcher: Error: the test server ended with a signal\n"), std::string::npos) << text;
    EXPECT_NE(text.find("ferro-launcher: Error: road steps not reached (the test server's marks): select-roles\n"),
              std::string::npos)
        << text;
}

// The allowed list of a road's Error and Warning lines: an entry allows
// every line that contains its text; other Error, Warning and Fatal lines of
// the client and FAIL lines of the server are unlisted, each message once;
// an entry without its reason is refused with its place.
TEST(LauncherAllowedLines, OnlyListedErrorLinesPass) {
    launcher::AllowedLines allowed;
    std::string error;
    ASSERT_TRUE(allowed.parse("# why\n\n[Sound] no sound 7 | sample content (issue 1)\r\nA | B | the last bar\n",
                              "list.txt", &error))
        << error;
    EXPECT_EQ(allowed.entries().size(), 2u);
    const std::string log =
        "<Info> 1216-101010 [Sound] no sound 7\r\n"
        "<Error> 1216-101010 [Sound] no sound 7\r\n"
        "<Error> 1216-101011 [Level] no root item in /a.xml\r\n"
        "<Error> 1216-101012 [Level] no root item in /a.xml\r\n"
        "<Warning> 1216-101013 A | B here\r\n"
        "<Warning> 1216-101013 A | C here\r\n"
        "<Fatal> 1216-101014 out of memory\r\n"
        "<Info> 1216-101015 init audio failed.\r\n"
        "<Info> 1216-101015 [SoundDB::loadRes]Create failed, open /sound/sound.xml failed\r\n"
        "<Info> 1216-101015 [SoundDB::loadRes] 12 sounds\r\n"
        "FAIL road.scn:41: expected MOVE_STEPS, got an event\n"
        "mark FAIL-safe\n";
    EXPECT_EQ(allowed.unlisted(log),
              (std::vector<std::string>{"<Error> 1216-101011 [Level] no root item in /a.xml",
                                        "<Warning> 1216-101013 A | C here", "<Fatal> 1216-101014 out of memory",
                                        "<Info> 1216-101015 init audio failed.",
                                        "<Info> 1216-101015 [SoundDB::loadRes]Create failed, open /sound/sound.xml failed",
                                        "FAIL road.scn:41: expected MOVE_STEPS, got an event"}));
    for (const auto& [text, place] : {std::pair{"x | \n", "list.txt:1"}, std::pair{"# c\nno reason\n", "list.txt:2"},
                                      std::pair{" | reason only\n", "list.txt:1"}}) {
        EXPECT_FALSE(allowed.parse(text, "list.txt", &error)) << text;
        EXPECT_EQ(error.rfind(place, 0), 0u) << error;
    }
    // The repository's list reads.
    EXPECT_TRUE(allowed.load(FERRO_ALLOWED_LINES, &error)) << error;
    EXPECT_FALSE(allowed.load(std::string(FERRO_ALLOWED_LINES) + ".missing", &error));
    EXPECT_NE(error.find(".missing cannot be read"), std::string::npos) << error;
}

// The launcher's reading of the start script's names line: only the
// complete line passes; a missing line or missing names fail the run with
// the reason.
TEST(LauncherGameNames, OnlyACompleteNamesLinePasses) {
    for (const auto& [log, problem] : std::vector<std::pair<std::string, std::string>>{
             {"a\r\n[GameCheck] game names: complete\r\nb\r\n", ""},
             {"[GameCheck] game names: complete", ""},
             {"<Info> 1214-173236 [GameCheck] game names: complete \r\n", ""},
             {"[GameCheck] game names: missing GetGame SendChat\r\n", "missing GetGame SendChat"},
             {"[GameCheck] game names: completed\n", "completed"},
             {"[ClientCheck] client classes: complete\r\n", "the start script wrote no game names line"},
             {"", "the start script wrote no game names line"},
         })
        EXPECT_EQ(launcher::gameNamesProblem(log), problem) << log;
}

// The library exports its entry points, the talk tool's entry, the
// material description classes and the development launcher's probe, and
// nothing else of the client.
TEST(ClientLibrary, ExportsItsEntryPointsAndNothingElse) {
    std::string symbols;
    const std::string nm = ferro::test::findProgram("nm");
    ASSERT_FALSE(nm.empty()) << "nm (binutils) is installed by scripts/install-deps.sh";
    ASSERT_EQ(ferro::test::runProgram({nm, "-D", "--defined-only", FERRO_LIBRARY_PATH}, &symbols), 0);
    for (const char* entry : {"TargetEntry", "_OptimizeTalk@16", "FerroProbeAttach", "FerroProbeDetach",
                              "FerroProbeAsk", "FerroProbeWidgets", "FerroProbeQuit", "FerroProbeCloseConnections"})
        EXPECT_TRUE(std::regex_search(symbols, std::regex(std::string(R"(\bT )") + entry + "\n"))) << entry;
    EXPECT_TRUE(std::regex_search(symbols, std::regex(R"(\bT _ZN5vexel8glrender14ShaderPassDesc)")));
    // Everything else defined is one of the material classes' members,
    // tables or type names.
    const std::regex allowed(
        R"((TargetEntry|_OptimizeTalk@16|FerroProbe\w+|_Z(N|TVN|TIN|TSN)K?5vexel8glrender(14ShaderPassDesc|11TextureUnit|8Material|12ShaderOpInfo|13DynamicVector)\w*))");
    std::istringstream lines(symbols);
    for (std::string line; std::getline(lines, line);) {
        const size_t space = line.rfind(' ');
        if (line.empty() || space == std::string::npos) continue;
        std::string name = line.substr(space + 1);
        const size_t version = name.find("@@");
        if (version != std::string::npos) name.resize(version);
        EXPECT_TRUE(std::regex_match(name, allowed)) << "exported: " << line;
    }
}

}  // namespace
