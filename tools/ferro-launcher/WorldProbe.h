#pragma once
// The launcher's view into the running client's world, for a headless road
// that clicks characters: where a character stands on the screen and what
// the world has under the cursor. The client is the game library loaded
// with dlopen: the probe asks through the probe entries the library exports
// (game/app/LauncherProbe.h), which answer on the client's own thread,
// between two of its frames, and change nothing in the client (save by
// quitClient, the road's way out when the player's failed).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/DynamicLibrary.h"

namespace launcher {

// Takes the probe entries from the loaded game library; false with the
// first missing name in *missing.
bool bindProbe(platform::Library* library, std::string* missing);

// Which character: the user, another player or an NPC by database id, or
// the combatant of a running battle's slot (the slot in place of the id).
enum class ProbeKind : int32_t { User = 0, Player = 1, Npc = 2, Combatant = 3 };

struct ProbeAnswer {
    uint32_t frame = 0;        // the client's frame count when it answered
    bool inWorld = false;      // the world is the screen shown
    int32_t screen = 0;        // the client's screen state (2 login, 3 character select, 4 world)
    bool found = false;        // the character is there
    bool onScreen = false;     // its box centre lies inside the viewport, in front of the camera
    int32_t x = 0, y = 0;      // that centre in window pixels
    int32_t gridX = 0, gridY = 0;  // its cell
    bool moving = false;
    // What the world has under the cursor (the cursor as the client last saw it).
    bool mouseOverGui = false;
    int32_t hoveredKind = -1;  // ProbeKind of the character under the cursor, -1 none
    int32_t hoveredDbid = 0;
    bool inBattle = false;     // a battle runs (its scene is shown)
    // In a battle: its stage, the slot under the cursor (-1 none) and
    // whose command is awaited (-1 nobody's).
    int32_t battleStage = -1;
    int32_t hoveredSlot = -1;
    int32_t inputTurn = -1;
    bool userInputTurn = false;  // the user's own command is awaited
    // The user's last move is not reported yet (a stop or a last step
    // report still to go out).
    bool moveUnreported = false;
    // The render device's viewport.
    int32_t viewportWidth = 0, viewportHeight = 0;
    bool videoPlaying = false;  // a video plays (the login's opening video)
    // Floating texts shown (a round's damage numbers, experience, gold) and
    // the newest one's rectangle as drawn, in window pixels.
    int32_t floatingTexts = 0;
    int32_t floatX = 0, floatY = 0, floatWidth = 0, floatHeight = 0;
};

// A named control of a dialog the client holds: its rectangle on the
// screen (window pixels) and whether it is shown and enabled. The buttons
// of open message boxes, which have no names of their own, are reported as
// "msgbox.N.first" and "msgbox.N.second" (N the box's place among the open
// boxes, oldest first).
struct WidgetAnswer {
    std::string name;
    int32_t x = 0, y = 0, width = 0, height = 0;
    bool visible = false;
    bool enabled = false;
    bool captionCut = false;  // it shows less of its caption than it has
    std::string caption;      // code page 936, its first 63 bytes
    int32_t centreX() const { return x + width / 2; }
    int32_t centreY() const { return y + height / 2; }
};

// How long a question waits for the client's thread to take it. A frame
// takes at most a few seconds on a loaded machine with the sanitizers; a
// client that takes no question for this long is serving no frames.
constexpr uint32_t kProbeAnswerMs = 60000;

// Any number of probes may be attached at once; the library counts them.
class WorldProbe {
public:
    ~WorldProbe();
    // Attaches to the client's render window; false when it is no window
    // (or the library's probe is not bound).
    bool attach(uint32_t renderWindow);
    // Lets go of it (the window may be gone already).
    void detach();
    // Asks on the client's thread; nothing when the window is gone or the
    // client did not take the question within kProbeAnswerMs (one line
    // says so, naming the question).
    std::optional<ProbeAnswer> ask(ProbeKind kind, int32_t dbid) const;
    // The named controls of every dialog and the open message boxes' buttons,
    // asked on the client's thread; nothing as for ask.
    std::optional<std::vector<WidgetAnswer>> widgets() const;
    // Asks the client to quit on its own thread, as its own exit does (the
    // road's way out when the player's could not be taken); false as for
    // ask.
    bool quitClient() const;
    // Once a question went unanswered, every later one of any probe gives
    // nothing at once: a client that stopped serving its window would
    // otherwise keep each of the road's many questions waiting.
    static bool clientUnanswered();

private:
    bool attached_ = false;
    uint32_t window_ = 0;
};

std::string describe(const ProbeAnswer& answer);

// Closes the client's server connections once its run has ended, as the
// end of this process would: the test server then sees the client leave
// while the launcher still waits for it.
void closeClientConnections();

// A mouse message's position word (x low, y high).
uint32_t pointParam(int32_t x, int32_t y);

// Until the client has begun and ended `frames` more frames (entries posted
// before are taken at a frame's start); false when the probe stops
// answering or ten seconds pass.
bool waitFrames(const WorldProbe& probe, uint32_t frames);

}  // namespace launcher
