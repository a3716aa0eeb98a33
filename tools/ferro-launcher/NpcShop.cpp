/*
 * Opens the ferryman's shop twice and checks that each of the server's two replies closes it. A
 * round goes from the contact to the shop's title showing, a chat line, the reply's mark, the
 * title gone and the mark of the contact's end. Problems are gathered instead of returned at once,
 * so a shop that stays open in the first round does not keep the second from being played.
 */
#include "tools/ferro-launcher/NpcShop.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/Input.h"
#include "platform/Window.h"
#include "tools/ferro-launcher/Controls.h"
#include "tools/ferro-launcher/WorldProbe.h"

namespace launcher {

namespace {

// The shop's title, shown while the shop is.
constexpr const char kShopTitle[] = "npctrade.statictext.title";


}  // namespace

std::string playShopReplies(Launcher& host, const ServerMarkWait& waitForMark, const std::function<bool()>& contact,
                            const std::function<void(const char*)>& say,
                            const std::function<void(const char*)>& shown) {
    WorldProbe probe;
    if (!probe.attach(host.renderWindow())) return "the world probe did not attach for the shop";
    std::string problem;
    auto note = [&](const std::string& what) { problem += (problem.empty() ? "" : "; ") + what; };
    struct Round {
        const char* opened;   // the mark of the goods sent
        const char* closing;  // the mark of the reply sent
        const char* left;     // the mark of the contact's end
        const char* reply;
        const char* line;     // said while the shop is open (never the same twice)
    };
    // Set one second back, so the first line is said without a wait: its earliest moment, 500 ms
    // after this, has already passed.
    auto lastLine = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    // In the first round one mark serves as both the reply and the contact's end; in the second
    // they are two marks, awaited in turn.
    for (const Round& round : {Round{"shop-opened", "shop-moved", "shop-moved", "the can-move reply", "shop"},
                               Round{"shop-opened-again", "shop-refused", "shop-left", "the error reply 174", "again"}}) {
        const bool clicked = contact();
        // The title must show before the line is said, or its absence later would prove nothing
        // about the reply.
        const bool opened = clicked && waitForMark(round.opened, std::chrono::seconds(30)) && awaitShown(probe, kShopTitle, true);
        std::printf("ferryman's shop %s\n", opened ? "opened" : "not opened");
        if (!opened) {
            note(std::string("the ferryman's shop did not open before ") + round.reply);
            break;
        }
        shown("the ferryman's shop");
        // The client refuses a line within 400 ms of the one before.
        std::this_thread::sleep_until(lastLine + std::chrono::milliseconds(500));
        say(round.line);
        lastLine = std::chrono::steady_clock::now();
        const bool replied = waitForMark(round.closing, std::chrono::seconds(30));
        const bool closed = replied && awaitShown(probe, kShopTitle, false);
        std::printf("shop %s on %s\n", closed ? "closed" : "not closed", round.reply);
        // Not a reason to stop: the problem is noted, Escape closes the shop, and the contact's
        // end is still awaited below.
        if (!closed) {
            note(std::string("the NPC shop stayed open on ") + round.reply);
            host.post(platform::WM_KEYDOWN, platform::VK_ESCAPE, 0);
            host.post(platform::WM_KEYUP, platform::VK_ESCAPE, 0);
        }
        // The next contact needs this one to be over, so the rounds stop here. A shop that also
        // stayed open leaves two notes, joined by "; ".
        if (!waitForMark(round.left, std::chrono::seconds(30))) {
            note(std::string("the contact did not end after ") + round.reply);
            break;
        }
    }
    probe.detach();
    return problem;
}

}  // namespace launcher
