// ferro-launcher: the game launcher for development. Makes a fresh local
// game folder, serves the sample download site with nginx, creates the
// shared block and the host window, loads the game library libFerrowyn.so
// with dlopen and calls its exported TargetEntry, as the game's own launcher
// does; what the road asks of the running game goes through the library's
// exported probe (WorldProbe.h), the test server and the window.
// With a display the game is played in its window until it is closed;
// headless (or with --screenshots) the launcher plays the road: it types the
// login and presses Print Screen there, presses it again at character
// select, enters the world with the first role and presses it there too,
// copying the pictures out (ferro-launcher-login.jpg, ferro-launcher.jpg,
// ferro-launcher-world.jpg); it plays the town (a chat line, F1, right drags
// of the camera, a click on the ferryman, the user's gathering at the iron
// vein beside him, cancelled with Escape and then gathered to its end, with
// the picture ferro-launcher-gathering.jpg of its wait bar, Alt+T and a
// click on Bo, Bo's
// duel request accepted in its box, a stack of the bag given to him; where a
// character stands on the screen
// comes from the world probe, WorldProbe.h), then the battle the server starts (a click on a wolf for the user's
// command; the picture ferro-launcher-battle.jpg is taken while the round's
// damage number floats over it). Once the world is back and a line said in
// it went out and the client has come back by itself from a dropped
// connection, the road goes back to character select through the toolbar's
// system menu, takes the first role into the town again and closes the
// game: in the world the window's close opens the system menu, and the road
// leaves through its exit button and the question's OK (LeaveGame.h).
//
//   ferro-launcher [--site DIR] [--no-site] [--screenshots DIR] [--width N] [--height N]
//                  [--destroy-host] [--close] [--report FILE] [--work DIR] [--resize WxH] [--hold-lock MS]
//                  [--library PATH] [--handle-text TEXT] [--allowed FILE] [--probes N]
//                  [--scenario FILE] [--leave-at MARK]
//
// (One dialog of the game by its layout name: ferro-dev game-dialog NAME.)
//
// Exit code: the client's result (0 after a normal close) or 1 when the
// launcher could not load or start it, the client ended before it was
// ready, a headless run did not get its screenshot, a step of the road was
// not reached, the test server ended with a failure or before its scenario
// was done, an Error or Warning line of the client or the server is not on
// the allowed list (allowed-lines.txt), or a run on a site with the login
// screen found no "game names: complete" line of the start script in the
// client's log; each says why in an "ferro-launcher: Error:" line; 2 for bad
// arguments.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/DynamicLibrary.h"
#include "platform/Input.h"
#include "platform/Window.h"
#include "support/Peers.h"
#include "tools/launcher/Launcher.h"
#include "tools/ferro-launcher/AllowedLines.h"
#include "tools/ferro-launcher/BattleView.h"
#include "tools/ferro-launcher/ClientFolder.h"
#include "tools/ferro-launcher/CutCaptions.h"
#include "tools/ferro-launcher/EntryHud.h"
#include "tools/ferro-launcher/GameNamesCheck.h"
#include "tools/ferro-launcher/GameWindow.h"
#include "tools/ferro-launcher/Gathering.h"
#include "tools/ferro-launcher/LeaveGame.h"
#include "tools/ferro-launcher/NpcShop.h"
#include "tools/ferro-launcher/SelectRoad.h"
#include "tools/ferro-launcher/SpeedBarTarget.h"
#include "tools/ferro-launcher/TownRequests.h"
#include "tools/ferro-launcher/WorldProbe.h"

namespace fs = std::filesystem;

namespace {

struct Options {
    std::string site = FERRO_SAMPLE_SITE;
    bool noSite = false;
    std::string screenshots;
    int32_t width = 800;
    int32_t height = 600;
    bool destroyHost = false;
    bool closeWhenReady = false;
    std::string report;
    std::string work;
    uint32_t resize = 0;      // code-5 lParam: width | height << 16; 0 none
    int32_t holdLockMs = 0;   // the launcher queues under the lock and holds it this long
    std::string library = FERROWYN_LIBRARY;
    std::string handleText;   // given to the client in place of the block's (a launcher's mistake)
    std::string allowed = FERRO_ALLOWED_LINES;
    int32_t probes = 0;       // world probes attached at once before the window is closed
    std::string scenario = FERRO_ROAD_SCENARIO;  // what the test server plays
    std::string leaveAt;      // once in the world, leave at this server mark instead of playing the town
};

void usage() {
    std::fprintf(stderr,
                 "usage: ferro-launcher [--site DIR] [--no-site] [--screenshots DIR] [--width N] [--height N]\n"
                 "                      [--destroy-host] [--close] [--report FILE] [--work DIR] [--resize WxH]\n"
                 "                      [--hold-lock MS]\n"
                 "  --site DIR         download site to serve (default: the sample game's)\n"
                 "  --no-site          give the client a download site that does not answer\n"
                 "  --screenshots DIR  play the road, pressing Print Screen at the login, at\n"
                 "                     character select, in the town, at the gathering's wait\n"
                 "                     bar and in the battle (once the client is ready when\n"
                 "                     there is no road), copy the pictures here, then close\n"
                 "                     the game (the default headless)\n"
                 "  --width/--height N the host window's client area (default 800 x 600)\n"
                 "  --destroy-host     destroy the host window once the client is ready\n"
                 "  --close            close the game once it is ready (no screenshot)\n"
                 "  --report FILE      write what the host window received\n"
                 "  --work DIR         keep the local folder (DIR/game/) and nginx's files here\n"
                 "  --resize WxH       once ready, ask the client to resize its window first\n"
                 "  --hold-lock MS     queue the keys under the block's lock and hold it this long\n"
                 "  --library PATH     the game library (default: the build's libFerrowyn.so)\n"
                 "  --handle-text TEXT hand the client this text in place of the block's handle\n"
                 "  --allowed FILE     the Error and Warning lines a run may show (default:\n"
                 "                     allowed-lines.txt beside the launcher's sources)\n"
                 "  --probes N         once ready, attach N world probes at once, ask each, and\n"
                 "                     close the window while they are attached\n"
                 "  --scenario FILE    the test server plays this scenario in place of the road's;\n"
                 "                     its login and select steps must be the road's\n"
                 "  --leave-at MARK    once the world is entered, wait for the server's mark MARK\n"
                 "                     and leave through the system menu (no town, no battle)\n");
}

bool parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        if (arg == "--site" && (v = value())) {
            options.site = v;
        } else if (arg == "--no-site") {
            options.noSite = true;
        } else if (arg == "--screenshots" && (v = value())) {
            options.screenshots = v;
        } else if ((arg == "--width" || arg == "--height") && (v = value())) {
            char* end = nullptr;
            const long n = std::strtol(v, &end, 10);
            if (*end != '\0' || n < 0 || n > 8192) return false;
            (arg == "--width" ? options.width : options.height) = static_cast<int32_t>(n);
        } else if (arg == "--close") {
            options.closeWhenReady = true;
        } else if (arg == "--destroy-host") {
            options.destroyHost = true;
        } else if (arg == "--resize" && (v = value())) {
            unsigned width = 0, height = 0;
            if (std::sscanf(v, "%ux%u", &width, &height) != 2 || width > 0xFFFF || height > 0xFFFF) return false;
            options.resize = width | height << 16;
        } else if (arg == "--hold-lock" && (v = value())) {
            options.holdLockMs = std::atoi(v);
        } else if (arg == "--work" && (v = value())) {
            options.work = v;
        } else if (arg == "--library" && (v = value())) {
            options.library = v;
        } else if (arg == "--handle-text" && (v = value())) {
            options.handleText = v;
        } else if (arg == "--allowed" && (v = value())) {
            options.allowed = v;
        } else if (arg == "--probes" && (v = value())) {
            options.probes = std::atoi(v);
            if (options.probes < 1 || options.probes > 16) return false;
        } else if (arg == "--report" && (v = value())) {
            options.report = v;
        } else if (arg == "--scenario" && (v = value())) {
            options.scenario = v;
        } else if (arg == "--leave-at" && (v = value())) {
            options.leaveAt = v;
        } else {
            return false;
        }
    }
    return true;
}

bool endsLikeJpeg(const fs::path& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in || in.tellg() < 4) return false;
    in.seekg(-2, std::ios::end);
    char end[2] = {0, 0};
    in.read(end, 2);
    return in && static_cast<uint8_t>(end[0]) == 0xFF && static_cast<uint8_t>(end[1]) == 0xD9;
}

void writeReport(const std::string& path, const launcher::Launcher& host) {
    std::ofstream out(path);
    for (const launcher::CopyData& entry : host.copyData()) {
        out << "copydata " << entry.code << ' ' << entry.byteCount;
        if (entry.code == 2) out << ' ' << std::string(entry.bytes.begin(), entry.bytes.end());
        out << '\n';
    }
    for (uint32_t message : host.hostMessages()) out << "message " << message << '\n';
}

// The render window's client area as the client left it, for the report.
std::string renderWindowSize(const launcher::Launcher& host) {
    platform::Rect client;
    if (host.renderWindow() == 0 || !platform::getClientRect(host.renderWindow(), client)) return "none";
    return std::to_string(client.width()) + "x" + std::to_string(client.height());
}

using MarkWait = std::function<bool(const std::string&, std::chrono::seconds)>;
using launcher::pointParam;

bool received(const launcher::Launcher& host, uint32_t message) {
    const std::vector<uint32_t> all = host.hostMessages();
    return std::find(all.begin(), all.end(), message) != all.end();
}

// The user once the camera has come to rest: on the same pixel, on screen,
// over five probes two frames apart; nothing when it never rests.
std::optional<launcher::ProbeAnswer> restingUser(const launcher::WorldProbe& probe) {
    std::optional<launcher::ProbeAnswer> user;
    int32_t steady = 0;
    // Bounded in time as well: a client whose frames stall would otherwise
    // keep each probe waiting for its frames.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    for (int i = 0; i < 400 && steady < 5 && std::chrono::steady_clock::now() < giveUp; ++i) {
        waitFrames(probe, 2);
        const auto now = probe.ask(launcher::ProbeKind::User, 0);
        steady = now && user && now->onScreen && now->x == user->x && now->y == user->y ? steady + 1 : 0;
        user = now;
    }
    if (steady < 5) return std::nullopt;
    return user;
}

// Takes a picture while the camera rests and prints where the user stands
// in it ("<what>: user found at X,Y ...", then "<what> picture steady"
// when the user had not moved after it).
bool shootResting(const launcher::WorldProbe& probe, const char* what,
                  const std::function<bool(const char*)>& shootAs, const char* name) {
    const auto user = restingUser(probe);
    if (user) std::printf("%s: user %s\n", what, launcher::describe(*user).c_str());
    const bool pictured = shootAs(name);
    const auto after = probe.ask(launcher::ProbeKind::User, 0);
    const bool steady = pictured && user && after && after->x == user->x && after->y == user->y;
    std::printf("%s picture %s\n", what, steady ? "steady" : "not steady");
    return pictured;
}

// The world part of the road after the chat line, played as a player at
// the window would, each step awaited at the test server's mark: F1 uses
// the speed bar's first slot; a right drag turns the camera; a click on the
// ferryman walks the user up to him and contacts him; a click on the iron
// vein starts a gathering that Escape cancels (Gathering.h); Alt+T and a
// click on Bo ask Bo to trade; after the gift F3 and a click on Bo use the
// speed bar's heal on him. Where a character stands on the screen comes
// from the world probe.
// battlePictured is set once the battle's picture is saved.
void playWorldRoad(launcher::Launcher& host, const MarkWait& waitForMark,
                   const std::function<bool(const char*)>& shootAs, const std::function<void(const char*)>& say,
                   bool& battlePictured, std::vector<std::string>& problems, launcher::CutCaptions& cutCaptions) {
    using launcher::ProbeKind;
    launcher::WorldProbe probe;
    if (!probe.attach(host.renderWindow())) {
        std::printf("world probe not attached\n");
        return;
    }
    auto waitFrames = [&](uint32_t frames) { return launcher::waitFrames(probe, frames); };
    auto key = [&](uint32_t virtualKey) {
        host.post(platform::WM_KEYDOWN, virtualKey, 0);
        host.post(platform::WM_KEYUP, virtualKey, 0);
    };
    // The cursor onto the character until the world has it under the cursor
    // (the world's cursor ray is the one of the frame before the move).
    auto pointAt = [&](ProbeKind kind, int32_t dbid) -> std::optional<launcher::ProbeAnswer> {
        for (int attempt = 0; attempt < 5; ++attempt) {
            const auto seen = probe.ask(kind, dbid);
            if (!seen || !seen->found) return std::nullopt;
            std::printf("probe %s\n", launcher::describe(*seen).c_str());
            if (!seen->onScreen) return std::nullopt;
            host.post(platform::WM_MOUSEMOVE, 0, pointParam(seen->x + 2, seen->y));
            waitFrames(2);
            host.post(platform::WM_MOUSEMOVE, 0, pointParam(seen->x, seen->y));
            waitFrames(2);
            const auto hovered = probe.ask(kind, dbid);
            if (hovered && kind == ProbeKind::Combatant && hovered->hoveredSlot == dbid) return seen;
            if (hovered && hovered->hoveredKind == static_cast<int32_t>(kind) && hovered->hoveredDbid == dbid)
                return seen;
        }
        return std::nullopt;
    };
    auto click = [&](int32_t x, int32_t y) {
        host.post(platform::WM_LBUTTONDOWN, platform::MK_LBUTTON, pointParam(x, y));
        host.post(platform::WM_LBUTTONUP, 0, pointParam(x, y));
    };

    // F1: the face action in the speed bar's first slot.
    key(platform::VK_F1);
    std::printf("face action %s\n", waitForMark("face-action", std::chrono::seconds(30)) ? "asked" : "not asked");

    // Whether the character stands clear of the chat log (left), the
    // small map (upper right) and the speed bar (bottom), and beside the
    // user, who would stand in front of it.
    auto inView = [&](ProbeKind kind, int32_t dbid) {
        const auto seen = probe.ask(kind, dbid);
        const auto user = probe.ask(ProbeKind::User, 0);
        return seen && user && seen->found && seen->onScreen && seen->x >= 380 && seen->x < 780 && seen->y >= 200 &&
               seen->y < 540 && std::abs(seen->x - user->x) >= 100;
    };
    // A right drag over the ground turns the camera until the character
    // is in view: past 10 pixels the world takes the cursor (the launcher
    // window is asked to capture it), and the release gives it back.
    // Dragging left turns the view to the right, 0.005 radians a pixel: one
    // sweep across the window turns it by more than half a round, a second
    // one by more than a whole round. The drag goes on until the world took
    // the cursor.
    auto dragUntilInView = [&](ProbeKind kind, int32_t dbid) {
        bool seen = false;
        for (int sweep = 0; sweep < 2 && !seen; ++sweep) {
            int32_t x = 780;
            const int32_t y = 200;
            host.post(platform::WM_MOUSEMOVE, 0, pointParam(x, y));
            waitFrames(2);
            host.post(platform::WM_RBUTTONDOWN, platform::MK_RBUTTON, pointParam(x, y));
            waitFrames(2);
            for (; x > 20; x -= 15) {
                seen = inView(kind, dbid);
                if (seen && received(host, 1524)) break;
                host.post(platform::WM_MOUSEMOVE, platform::MK_RBUTTON, pointParam(x - 15, y));
                waitFrames(2);
            }
            host.post(platform::WM_RBUTTONUP, 0, pointParam(x, y));
            waitFrames(2);
        }
        std::printf("right drag: capture %s, release %s\n", received(host, 1524) ? "asked" : "not asked",
                    received(host, 1525) ? "asked" : "not asked");
        return seen;
    };

    // The ferryman: a click walks the user up to him, then contacts him.
    dragUntilInView(ProbeKind::Npc, 3001);
    if (const auto ferryman = pointAt(ProbeKind::Npc, 3001)) {
        click(ferryman->x, ferryman->y);
        std::printf("ferryman %s\n",
                    waitForMark("ferryman-contacted", std::chrono::seconds(30)) ? "contacted" : "not contacted");
    } else {
        std::printf("ferryman not under the cursor\n");
    }
    // The server ends the conversation; the client tells it the contact is over.
    std::printf("ferryman's contact %s\n",
                waitForMark("ferryman-left", std::chrono::seconds(30)) ? "closed" : "not closed");
    // A second click on him opens his shop, which the server's replies
    // close (NpcShop.h).
    const auto contactFerryman = [&] {
        const auto ferryman = pointAt(ProbeKind::Npc, 3001);
        if (ferryman) click(ferryman->x, ferryman->y);
        return ferryman.has_value();
    };
    // What a dialog shows a player is read where it shows (CutCaptions.h).
    const auto shown = [&](const char* where) { cutCaptions.look(host.renderWindow(), where); };
    const std::string shop = launcher::playShopReplies(host, waitForMark, contactFerryman, say, shown);
    if (!shop.empty()) problems.push_back(shop);

    // The user's own gathering at the iron vein beside the road: started
    // with a click, cancelled with Escape, then gathered to the end
    // (Gathering.h).
    const auto clickVein = [&] {
        // It stands beside the user, clear of the chat log, the small map
        // and the speed bar, unless the camera turned away.
        // The server's mark says the vein was sent, not that the client
        // has it yet.
        auto seen = probe.ask(ProbeKind::Npc, launcher::kIronVein);
        for (int i = 0; i < 300 && seen && !seen->found; ++i) {
            waitFrames(1);
            seen = probe.ask(ProbeKind::Npc, launcher::kIronVein);
        }
        if (seen) std::printf("iron vein %s\n", launcher::describe(*seen).c_str());
        if (!seen || !seen->found || !seen->onScreen || seen->x < 200 || seen->x >= 780 || seen->y < 150 ||
            seen->y >= 540)
            dragUntilInView(ProbeKind::Npc, launcher::kIronVein);
        const auto vein = pointAt(ProbeKind::Npc, launcher::kIronVein);
        if (vein) click(vein->x, vein->y);
        return vein.has_value();
    };
    const std::string gathering = launcher::playGathering(host, waitForMark, clickVein, shootAs);
    if (!gathering.empty()) problems.push_back(gathering);

    // Alt+T, then a click on Bo: the trade request (a right button would
    // cancel the operation: Bo is brought into view first).
    if (!inView(ProbeKind::Player, 21)) dragUntilInView(ProbeKind::Player, 21);
    host.post(platform::WM_KEYDOWN, platform::VK_MENU, 0);
    key('T');
    host.post(platform::WM_KEYUP, platform::VK_MENU, 0);
    waitFrames(2);
    if (const auto bo = pointAt(ProbeKind::Player, 21)) {
        click(bo->x, bo->y);
        std::printf("trade %s\n", waitForMark("trade-asked", std::chrono::seconds(30)) ? "asked" : "not asked");
    } else {
        std::printf("Bo not under the cursor\n");
    }
    // Bo asks for a duel once the trade is over: the player accepts it in
    // its question box.
    launcher::acceptDuel(host, waitForMark);
    // The player links the stack in the first cell of the bag into the
    // chat line and asks for Bo's details through his name in the log.
    launcher::linkItemAndAskForBo(host, waitForMark);
    // The player gives Bo the stack in the first cell of the bag.
    launcher::giveFirstItem(host, waitForMark, [&] {
        const auto bo = pointAt(ProbeKind::Player, 21);
        if (bo) click(bo->x, bo->y);
        return bo.has_value();
    }, shown);
    // The player presses F3 and clicks Bo: the heal of the speed bar's
    // third slot, used on him.
    launcher::healBoFromSpeedBar(host, waitForMark, [&] {
        const auto bo = pointAt(ProbeKind::Player, 21);
        if (bo) click(bo->x, bo->y);
        return bo.has_value();
    });

    // After the trade two wolves set on the user: the server announces the
    // battle, whose scene comes one second later, and asks for the round's
    // commands. The user's walk was over and reported before that (the
    // server expected its last steps before the ferryman's contact).
    const bool started = waitForMark("battle-started", std::chrono::seconds(60));
    std::printf("battle %s\n", started ? "started" : "not started");
    if (!started) {
        probe.detach();
        return;
    }
    // Until the condition holds for the user, for at most 120 s.
    auto awaited = [&](const std::function<bool(const launcher::ProbeAnswer&)>& condition) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (std::chrono::steady_clock::now() < giveUp) {
            const auto now = probe.ask(ProbeKind::User, 0);
            if (!now) return false;
            if (condition(*now)) return true;
            waitFrames(2);
        }
        return false;
    };
    const bool asked = awaited([](const launcher::ProbeAnswer& a) { return a.inBattle && a.userInputTurn; });
    std::printf("user's command %s\n", asked ? "asked for" : "not asked for");
    // The user attacks the first wolf once the battle's camera rests: the
    // cursor on it, a click.
    restingUser(probe);
    bool commanded = false;
    if (const auto wolf = pointAt(ProbeKind::Combatant, 15)) {
        click(wolf->x, wolf->y);
        commanded = waitForMark("battle-command", std::chrono::seconds(30));
        std::printf("command %s\n", commanded ? "sent" : "not sent");
    } else {
        std::printf("wolf not under the cursor\n");
    }
    // The battle's picture while the round's damage number floats over the
    // wolf the user hit, with where the user, the wolves (slots 15 and 16)
    // and the number stand in it.
    if (commanded) {
        std::optional<launcher::ProbeAnswer> shown;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Asked again at once: each answer comes between two of the
        // client's frames, so the number is seen in the frame it appeared
        // in, before it rises far.
        while (!shown && std::chrono::steady_clock::now() < giveUp) {
            const auto now = probe.ask(ProbeKind::User, 0);
            if (!now || !now->inBattle) break;
            if (now->floatingTexts > 0) shown = now;
        }
        if (shown) {
            std::printf("battle: user %s\n", launcher::describe(*shown).c_str());
            std::vector<std::optional<launcher::ProbeAnswer>> wolves;
            for (int32_t slot : {15, 16}) {
                wolves.push_back(probe.ask(ProbeKind::Combatant, slot));
                if (wolves.back())
                    std::printf("battle: slot %d %s\n", slot, launcher::describe(*wolves.back()).c_str());
            }
            std::printf("battle: damage number at %d,%d %dx%d\n", shown->floatX, shown->floatY, shown->floatWidth,
                        shown->floatHeight);
            // The picture is taken at the start of the client's next frame:
            // what moves has moved by at most one frame's step since.
            battlePictured = shootAs("ferro-launcher-battle.jpg");
            // The fight in the picture's lower third is not under the chat log.
            if (const auto controls = probe.widgets()) {
                const std::string covered = launcher::chatLogOverBattle(*controls, shown->viewportHeight);
                if (!covered.empty()) problems.push_back(covered);
            } else {
                problems.push_back("the client did not answer for its controls at the battle's picture");
            }
        } else {
            std::printf("no damage number shown\n");
        }
    }
    // The server's round is played back and the battle left.
    std::printf("round %s\n", waitForMark("round-shown", std::chrono::seconds(60)) ? "shown" : "not shown");
    std::printf("battle %s\n", waitForMark("battle-left", std::chrono::seconds(30)) ? "left" : "not left");
    // The ending's pause is over: the world's screen again.
    const bool back = awaited([](const launcher::ProbeAnswer& a) { return a.inWorld && !a.inBattle; });
    if (const auto user = probe.ask(ProbeKind::User, 0); back && user)
        std::printf("world back: user %s%s\n", launcher::describe(*user).c_str(),
                    user->moveUnreported ? ", a move unreported" : "");
    else
        std::printf("world not back\n");
    probe.detach();
    if (!back) return;
    // A line in the world tells the server the user is back.
    say("gg");
    std::printf("line after the battle %s\n",
                waitForMark("world-back", std::chrono::seconds(30)) ? "sent" : "not sent");
}

}  // namespace

int main(int argc, char** argv) {
    // Every line goes out as it is written: the launcher's own lines, the
    // client's log and the relayed server lines share this output, and a
    // reader (the launcher's tests) judges what happened first by their
    // order. A line the launcher printed before it clicked must come before
    // the server's mark for that click, however the output is piped.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    Options options;
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        usage();
        return 0;
    }
    if (!parse(argc, argv, options)) {
        usage();
        return 2;
    }
    // The game library, as the game's launcher loads it.
    platform::Library* library = platform::openLibrary(options.library);
    if (library == nullptr) {
        std::fprintf(stderr, "ferro-launcher: Error: cannot load the game library %s\n", options.library.c_str());
        return 1;
    }
    const auto entry = reinterpret_cast<launcher::EntryFunction>(platform::librarySymbol(library, "TargetEntry"));
    std::string missing;
    if (entry == nullptr || !launcher::bindProbe(library, &missing)) {
        std::fprintf(stderr, "ferro-launcher: Error: the game library %s exports no %s\n", options.library.c_str(),
                     entry == nullptr ? "TargetEntry" : missing.c_str());
        return 1;
    }
    launcher::AllowedLines allowed;
    {
        std::string error;
        if (!allowed.load(options.allowed, &error)) {
            std::fprintf(stderr, "ferro-launcher: Error: %s\n", error.c_str());
            return 1;
        }
    }
    const bool headless = std::getenv("DISPLAY") == nullptr || *std::getenv("DISPLAY") == '\0';
    if (headless && options.screenshots.empty() && !options.destroyHost && !options.closeWhenReady &&
        options.probes == 0) {
        options.screenshots = "screenshots";
    }
    // The client runs in its game folder (ClientFolder.h): the launcher's
    // own paths are taken from where it started.
    for (std::string* path : {&options.site, &options.screenshots, &options.report, &options.work, &options.allowed,
                              &options.scenario})
        *path = launcher::absolutePath(*path);
    if (headless) launcher::chooseSilentSound();

    std::string made = options.work;
    if (made.empty()) {
        made = (fs::temp_directory_path() / "ferro-launcher-XXXXXX").string();
        if (mkdtemp(made.data()) == nullptr) {
            std::fprintf(stderr, "ferro-launcher: cannot make a local folder\n");
            return 1;
        }
    }
    const fs::path work(made);
    const std::string local = (work / "game").string() + "/";
    fs::create_directories(local);
    {
        std::string error;
        if (!launcher::writeClientConfiguration(local, &error) || !launcher::enterClientFolder(local, &error)) {
            std::fprintf(stderr, "ferro-launcher: Error: %s\n", error.c_str());
            return 1;
        }
    }

    ferro::test::NginxServer nginx;
    std::string sites = "http://127.0.0.1:9/";  // discard port: nothing answers
    if (!options.noSite) {
        std::string error;
        ferro::test::openToPeers(work, true);
        if (!nginx.start(options.site, work / "nginx", &error)) {
            std::fprintf(stderr, "ferro-launcher: nginx: %s\n", error.c_str());
            return 1;
        }
        sites = nginx.base() + "/";
    }
    std::printf("local folder %s, download site %s\n", local.c_str(), sites.c_str());

    // The protocol test server plays the road scenario as a child process;
    // the client's login server is its login port.
    // Its expects wait while the client starts and the player types.
    // Its error output comes with its marks: a failure it reports there is
    // one of the run's error lines.
    const std::string serverCommand = std::string("exec '") + FERRO_TESTSERVER + "' --expect-timeout 60000 '" +
                                      options.scenario + "' 2>&1";
    FILE* testServer = popen(serverCommand.c_str(), "r");
    std::string loginAddress;
    pid_t serverPid = 0;
    if (testServer != nullptr) {
        char line[256];
        while (loginAddress.empty() && std::fgets(line, sizeof line, testServer) != nullptr) {
            std::string text(line);
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
            if (text.rfind("login ", 0) == 0) loginAddress = text.substr(6);
            if (text.rfind("pid ", 0) == 0) serverPid = static_cast<pid_t>(std::atoi(text.c_str() + 4));
        }
    }
    if (loginAddress.find(':') == std::string::npos) {
        std::fprintf(stderr, "ferro-launcher: the test server did not start\n");
        if (testServer != nullptr) pclose(testServer);
        return 1;
    }
    std::printf("test server login %s, process %d\n", loginAddress.c_str(), static_cast<int>(serverPid));
    std::fflush(stdout);
    // Its marks and differences go on to this output; the driver waits for
    // some of them.
    std::mutex serverLinesLock;
    std::condition_variable serverLineCame;
    std::vector<std::string> serverLines;
    bool serverEnded = false;
    std::thread serverOutput([&] {
        char line[512];
        while (std::fgets(line, sizeof line, testServer) != nullptr) {
            std::printf("testserver: %s", line);
            // Each line as it comes: whoever watches the run sees the road's
            // marks while it plays.
            std::fflush(stdout);
            std::lock_guard<std::mutex> lock(serverLinesLock);
            serverLines.emplace_back(line);
            serverLineCame.notify_all();
        }
        std::lock_guard<std::mutex> lock(serverLinesLock);
        serverEnded = true;
        serverLineCame.notify_all();
    });
    // The marks of the road that did not come, in the order they were awaited.
    std::vector<std::string> missedMarks;
    // True once the server printed the mark; false when it ended or failed
    // first, or the time ran out (the mark is then one of the missed).
    auto waitForMark = [&](const std::string& label, std::chrono::seconds limit) {
        std::unique_lock<std::mutex> lock(serverLinesLock);
        bool seen = false;
        serverLineCame.wait_for(lock, limit, [&] {
            for (const std::string& l : serverLines) {
                if (l.rfind("mark " + label, 0) == 0) seen = true;
            }
            bool failed = false;
            for (const std::string& l : serverLines) failed = failed || l.rfind("FAIL", 0) == 0;
            return seen || failed || serverEnded;
        });
        if (!seen) missedMarks.push_back(label);
        return seen;
    };
    const size_t colon = loginAddress.find(':');

    launcher::Settings settings;
    settings.localFolder = local;
    settings.downloadSites = sites;
    settings.configuration = "local_dir=" + local + ";download_urls=" + sites + ";game_server_version=1.0.0.0" +
                             ";game_server_ip=" + loginAddress.substr(0, colon) +
                             ";game_server_port=" + loginAddress.substr(colon + 1);
    settings.width = options.width;
    settings.height = options.height;
    launcher::Launcher host;
    std::string error;
    if (!options.handleText.empty()) host.setHandleText(options.handleText);
    if (!host.create(settings, &error)) {
        std::fprintf(stderr, "ferro-launcher: %s\n", error.c_str());
        if (serverPid > 0) kill(serverPid, SIGTERM);  // no client will come
        serverOutput.join();
        pclose(testServer);
        return 1;
    }

    // The last way out of a road whose client neither took the player's
    // exit nor quit when asked: main waits inside the client's run, so the
    // process ends here, with 1, once the test server and nginx are stopped.
    const auto abandon = [&](const char* why) {
        std::printf("ferro-launcher: %s; the client is given up on\n", why);
        std::fflush(stdout);
        if (serverPid > 0) kill(serverPid, SIGTERM);
        nginx.stop();
        if (options.work.empty()) {
            std::error_code ignored;
            fs::remove_all(work, ignored);
        }
        std::fflush(nullptr);
        _exit(1);
    };

    // The driver of a headless run: waits for the client, then acts through
    // message entries as a player at the host window would.
    bool shot = false;
    bool left = true;  // false when the road could not leave through the system menu
    bool roadPlayed = false;  // the road's login was typed
    launcher::CutCaptions cutCaptions;  // seen at the road's pictures
    std::vector<std::string> roadProblems;  // what the client did wrong on the road, each said why
    std::string renderSize = "none";
    std::thread driver([&] {
        if (!host.waitReady(std::chrono::seconds(120))) return;
        if (options.destroyHost) {
            host.destroyHostWindow();
            return;
        }
        renderSize = renderWindowSize(host);
        if (!headless) launcher::showGameWindow(host);
        if (options.probes > 0) {
            // Every probe attached at once is served, and the window's close
            // still ends the client while they are attached.
            std::vector<std::unique_ptr<launcher::WorldProbe>> probes;
            int32_t attached = 0, answered = 0;
            for (int32_t i = 1; i <= options.probes; ++i) {
                probes.push_back(std::make_unique<launcher::WorldProbe>());
                if (!probes.back()->attach(host.renderWindow())) continue;
                ++attached;
                if (const auto seen = probes.back()->ask(launcher::ProbeKind::User, 0)) {
                    ++answered;
                    std::printf("probe %d: screen %d, viewport %dx%d\n", i, seen->screen, seen->viewportWidth,
                                seen->viewportHeight);
                }
            }
            std::printf("probes: %d attached, %d answered\n", attached, answered);
            std::fflush(stdout);
            host.post(platform::WM_CLOSE, 0, 0);
            const bool ended = host.waitEnded(launcher::kClientEndLimit);
            std::printf("client %s on the window's close with the probes attached\n", ended ? "ended" : "did not end");
            std::fflush(stdout);
            if (!ended) abandon("the client did not end on the window's close with its probes attached");
            return;
        }
        if (options.closeWhenReady) {
            host.post(platform::WM_CLOSE, 0, 0);
            return;
        }
        if (options.screenshots.empty()) return;
        const fs::path folder = fs::path(local) / "screenshot";
        std::error_code failed;
        // Posts the entries (Print Screen among them), under the block's lock
        // held for holdLockMs when that is not 0, and copies the picture the
        // client saves into the screenshot folder as copyName.
        auto shoot = [&](const std::vector<std::array<uint32_t, 3>>& entries, int32_t holdLockMs,
                         const char* copyName) {
            std::vector<fs::path> before;
            for (const auto& entry : fs::directory_iterator(folder, failed)) before.push_back(entry.path());
            if (holdLockMs > 0) {
                // The client's frames go on while the entries wait behind the
                // lock: its statistics line comes out between the two lines.
                const uint32_t waiting =
                    host.postHoldingLock(entries, std::chrono::milliseconds(holdLockMs), [] {
                        std::printf("lock held\n");
                        std::fflush(stdout);
                    });
                std::printf("lock released with %u entries waiting\n", waiting);
                std::fflush(stdout);
            } else {
                for (const auto& entry : entries) host.post(entry[0], entry[1], entry[2]);
            }
            // The first picture that was not there before.
            auto newPicture = [&]() -> fs::path {
                for (const auto& entry : fs::directory_iterator(folder, failed)) {
                    if (std::find(before.begin(), before.end(), entry.path()) == before.end()) return entry.path();
                }
                return {};
            };
            fs::path picture;
            // The client writes the file on its own thread: it is whole once
            // it ends with the JPEG end marker.
            bool whole = false;
            // A bound for a client that hangs: a loaded machine with the
            // sanitizers takes many seconds to encode a picture.
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            while (!whole && std::chrono::steady_clock::now() < giveUp) {
                picture = newPicture();
                whole = !picture.empty() && endsLikeJpeg(picture);
                if (!whole) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            fs::create_directories(options.screenshots, failed);
            const fs::path copy = fs::path(options.screenshots) / copyName;
            const bool saved = whole && fs::copy_file(picture, copy, fs::copy_options::overwrite_existing, failed);
            std::printf("screenshot %s from %s\n", saved ? copy.c_str() : "not saved", picture.filename().c_str());
            // What the picture shows a player: no caption cut to fit.
            cutCaptions.look(host.renderWindow(), copyName);
            return saved;
        };
        // The road: with the login layout downloaded, the player types the
        // account and the password at the login screen (its picture is
        // taken, ferro-launcher-login.jpg) and presses Enter; once the
        // select server's roles are in, the picture is taken of the select
        // screen (ferro-launcher.jpg; without a road the first picture is
        // taken once the client is ready) and Enter takes the first role
        // into the world, where a third picture is taken and the player says
        // a line through the chat bar.
        const bool road = fs::exists(fs::path(local) / "gui" / "login.xml");
        auto type = [&](const char* text) {
            for (const char* c = text; *c != '\0'; ++c) host.post(platform::WM_CHAR, static_cast<uint8_t>(*c), 0);
        };
        const std::array<uint32_t, 3> pressPrint = {platform::WM_KEYDOWN, platform::VK_SNAPSHOT, 0};
        const std::array<uint32_t, 3> releasePrint = {platform::WM_KEYUP, platform::VK_SNAPSHOT, 0};
        bool atSelect = false;
        bool loginShot = true;
        if (road) {
            roadPlayed = true;
            // The login screen opens with its video: the player skips it
            // with Escape before typing (keys go to the video while it plays).
            {
                launcher::WorldProbe probe;
                const bool probed = probe.attach(host.renderWindow());
                auto playing = [&] {
                    const auto now = probed ? probe.ask(launcher::ProbeKind::User, 0) : std::nullopt;
                    return now && now->videoPlaying;
                };
                if (playing()) {
                    host.post(platform::WM_KEYDOWN, platform::VK_ESCAPE, 0);
                    host.post(platform::WM_KEYUP, platform::VK_ESCAPE, 0);
                    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                    while (playing() && std::chrono::steady_clock::now() < giveUp) waitFrames(probe, 1);
                    std::printf("opening video %s\n", playing() ? "not skipped" : "skipped");
                }
            }
            type("hero");
            host.post(platform::WM_KEYDOWN, platform::VK_TAB, 0);
            host.post(platform::WM_KEYUP, platform::VK_TAB, 0);
            type("abc");
            // The login screen's picture, the account and the hidden
            // password typed (the keys are taken before Print Screen).
            loginShot = shoot({pressPrint, releasePrint}, 0, "ferro-launcher-login.jpg");
            host.post(platform::WM_CHAR, platform::VK_RETURN, 0);
            // At character select the player creates a role and deletes
            // it again (SelectRoad.h), then the first role is selected.
            atSelect = waitForMark("select-roles", std::chrono::seconds(60)) &&
                       launcher::awaitScreen(host, launcher::kSelectScreen, std::chrono::seconds(60)) &&
                       launcher::createAndDeleteRole(host, waitForMark, "Cid");
            std::printf("select screen %s\n", atSelect ? "reached" : "not reached");
        }
        std::vector<std::array<uint32_t, 3>> entries;
        if (options.resize != 0) entries.push_back({5, 0, options.resize});
        entries.push_back(pressPrint);
        entries.push_back(releasePrint);
        shot = shoot(entries, options.holdLockMs, "ferro-launcher.jpg") && loginShot;
        if (atSelect) {
            host.post(platform::WM_CHAR, platform::VK_RETURN, 0);
            std::printf("game server %s\n",
                        waitForMark("game-handshake", std::chrono::seconds(60)) ? "reached" : "not reached");
            // The game server's login reply puts the role into the world; the
            // server marks it once the map-loaded notice came back.
            const bool inWorld = waitForMark("world-entered", std::chrono::seconds(60));
            std::printf("world %s\n", inWorld ? "entered" : "not entered");
            if (inWorld) {
                // Where the user stands in the picture comes from the world probe.
                launcher::WorldProbe probe;
                const bool probed = probe.attach(host.renderWindow());
                const auto shootAs = [&](const char* name) { return shoot({pressPrint, releasePrint}, 0, name); };
                shot = (probed ? shootResting(probe, "world", shootAs, "ferro-launcher-world.jpg")
                               : shootAs("ferro-launcher-world.jpg")) &&
                       shot;
                // The road's login reply gives the user 60 HP and 20 MP.
                if (probed) {
                    const std::string hud = launcher::entryHudProblem(probe, 60, 20);
                    if (!hud.empty()) roadProblems.push_back("the portrait after world entry: " + hud);
                    // Bo and Cy came right behind the login reply, in its
                    // burst: the client had them before its map-loaded notice.
                    for (const int32_t dbid : {21, 22}) {
                        const auto seen = probe.ask(launcher::ProbeKind::Player, dbid);
                        if (!seen || !seen->found)
                            roadProblems.push_back("player " + std::to_string(dbid) +
                                                   " of the login reply's burst is not in view at world entry");
                    }
                }
                probe.detach();
            }
            if (inWorld && !options.leaveAt.empty()) {
                // What the scenario does in the world happens without the
                // player; the road leaves once it is over.
                const bool came = waitForMark(options.leaveAt, std::chrono::seconds(60));
                std::printf("mark %s %s\n", options.leaveAt.c_str(), came ? "came" : "did not come");
                // A battle the scenario started is over once the world's
                // screen is shown again without it.
                launcher::WorldProbe probe;
                if (came && probe.attach(host.renderWindow())) {
                    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
                    std::optional<launcher::ProbeAnswer> now;
                    while ((now = probe.ask(launcher::ProbeKind::User, 0)) && (now->inBattle || !now->inWorld) &&
                           std::chrono::steady_clock::now() < giveUp)
                        waitFrames(probe, 1);
                    std::printf("world %s\n", now && now->inWorld && !now->inBattle ? "shown again" : "not shown again");
                }
            } else if (inWorld) {
                // The player says "hi": a letter's key opens the chat line,
                // the characters go into it and Enter sends it.
                host.post(platform::WM_KEYDOWN, 'H', 0);
                host.post(platform::WM_KEYUP, 'H', 0);
                type("hi");
                host.post(platform::WM_CHAR, platform::VK_RETURN, 0);
                std::printf("chat line %s\n",
                            waitForMark("user-spoke", std::chrono::seconds(30)) ? "sent" : "not sent");
                // A line for the whole map, once the client's 400 ms between
                // two lines have passed.
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                host.post(platform::WM_KEYDOWN, 'A', 0);
                host.post(platform::WM_KEYUP, 'A', 0);
                type("/a hello");
                host.post(platform::WM_CHAR, platform::VK_RETURN, 0);
                std::printf("map chat line %s\n",
                            waitForMark("user-spoke-map", std::chrono::seconds(30)) ? "sent" : "not sent");
                // A line said through the chat bar: a letter's key opens
                // it, the rest is typed and Enter sends it.
                const auto say = [&](const char* line) {
                    host.post(platform::WM_KEYDOWN, static_cast<uint8_t>(std::toupper(line[0])), 0);
                    host.post(platform::WM_KEYUP, static_cast<uint8_t>(std::toupper(line[0])), 0);
                    type(line);
                    host.post(platform::WM_CHAR, platform::VK_RETURN, 0);
                };
                bool battlePictured = false;
                const auto shootAs = [&](const char* name) { return shoot({pressPrint, releasePrint}, 0, name); };
                playWorldRoad(host, waitForMark, shootAs, say, battlePictured, roadProblems, cutCaptions);
                shot = shot && battlePictured;
                // After the teleport the player goes back to character
                // select through the system menu, and Enter takes the
                // first role into the town once more.
                // The server then drops the connection: the client connects
                // again by itself and is put back into the town.
                const bool reentered = waitForMark("teleported", std::chrono::seconds(30)) &&
                                       waitForMark("reentered", std::chrono::seconds(60)) &&
                                       launcher::awaitScreen(host, launcher::kWorldScreen, std::chrono::seconds(60));
                std::printf("world %s\n", reentered ? "entered again after the lost connection"
                                                     : "not entered again after the lost connection");
                if (reentered && launcher::backToSelect(host, waitForMark)) {
                    host.post(platform::WM_CHAR, platform::VK_RETURN, 0);
                    const bool again = waitForMark("world-again", std::chrono::seconds(60)) &&
                                       launcher::awaitScreen(host, launcher::kWorldScreen, std::chrono::seconds(60));
                    std::printf("world %s\n", again ? "entered again" : "not entered again");
                }
            }
        }
        // In the world the window's close opens the system menu: the road
        // leaves through its exit button.
        left = launcher::leaveGame(host, abandon);
    });
    const int result = host.run(entry);
    driver.join();
    launcher::closeClientConnections();
    std::printf("\nclient ended with %d\n", result);
    if (!options.report.empty()) {
        writeReport(options.report, host);
        std::ofstream(options.report, std::ios::app) << "render window at ready " << renderSize << '\n';
    }
    nginx.stop();
    // The server ends when its scenario has run or an expected record did
    // not come in time; a server still waiting for a client that has ended
    // is stopped. One that said its scenario is done is only still on its
    // way out (the last step can be the client's leaving): it is waited for.
    {
        std::unique_lock<std::mutex> lock(serverLinesLock);
        const bool ended = serverLineCame.wait_for(lock, std::chrono::seconds(2), [&] { return serverEnded; }) ||
                           (launcher::scenarioDone(serverLines) &&
                            serverLineCame.wait_for(lock, std::chrono::seconds(60), [&] { return serverEnded; }));
        if (!ended && serverPid > 0) kill(serverPid, SIGTERM);
    }
    serverOutput.join();
    const int serverStatus = pclose(testServer);
    const int serverResult = WIFEXITED(serverStatus) ? WEXITSTATUS(serverStatus) : -1;
    std::printf("test server ended with %d\n", serverResult);
    // What went wrong, each said in an Error line; the run fails with 1 when
    // anything did.
    bool failed = false;
    auto fail = [&](const std::string& why) {
        std::fprintf(stderr, "ferro-launcher: Error: %s\n", why.c_str());
        failed = true;
    };
    if (!host.isReady())
        fail("the client ended before it was ready (result " + std::to_string(result) +
             "; its lines above say why)");
    if (roadPlayed) {
        std::string missed;
        for (const std::string& label : missedMarks) missed += (missed.empty() ? "" : ", ") + label;
        if (!missed.empty()) fail("road steps not reached (the test server's marks): " + missed);
        if (serverResult != 0) {
            std::string why;
            for (const std::string& line : serverLines)
                if (line.rfind("FAIL", 0) == 0) why = ": " + line.substr(0, line.find_last_not_of("\r\n") + 1);
            fail("the test server ended with " +
                 (serverResult < 0 ? std::string("a signal") : "status " + std::to_string(serverResult)) + why);
        }
        if (!launcher::scenarioDone(serverLines)) fail("the test server's road scenario was not played to its end");
        std::string cut;
        for (const std::string& caption : cutCaptions.found()) cut += (cut.empty() ? "" : ", ") + caption;
        if (!cut.empty()) fail("captions of shown dialogs are cut to fit: " + cut);
        for (const std::string& problem : roadProblems) fail(problem);
        // Every Error and Warning line of the client and the server must be
        // on the allowed list.
        std::string serverText;
        for (const std::string& line : serverLines) serverText += line;
        std::vector<std::string> unlisted = allowed.unlisted(launcher::gameLogText(local));
        for (const std::string& line : allowed.unlisted(serverText)) unlisted.push_back("testserver: " + line);
        for (const std::string& line : unlisted) std::fprintf(stderr, "ferro-launcher: unlisted line: %s\n", line.c_str());
        if (!unlisted.empty())
            fail(std::to_string(unlisted.size()) + " Error or Warning lines are not on the allowed list " +
                 options.allowed);
    }
    // A run that downloaded the login screen ran the site's start script:
    // its check of the game's Lua names must have found them all.
    bool namesComplete = true;
    if (fs::exists(fs::path(local) / "gui" / "login.xml") && !options.destroyHost) {
        const std::string problem = launcher::gameNamesProblem(launcher::gameLogText(local));
        namesComplete = problem.empty();
        if (namesComplete)
            std::printf("game names complete\n");
        else
            std::fprintf(stderr, "ferro-launcher: game names check failed: %s\n", problem.c_str());
    }
    if (options.work.empty()) {
        std::error_code ignored;
        fs::remove_all(work, ignored);
    }
    if (!options.screenshots.empty() && !shot)
        fail("a screenshot of the road was not saved (the lines above say which)");
    if (!namesComplete) failed = true;
    if (!left) fail("the road could not leave the game as a player does");
    return failed ? 1 : result;
}
