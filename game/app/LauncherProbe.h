#pragma once
// What libFerrowyn.so tells a development launcher about the running game,
// for a road that plays it headless: where a character stands on the
// screen, what lies under the cursor, the named controls of the open
// dialogs, and a quit as the game's own exit asks it. Plain C entries with
// records of fixed layout, so a launcher that loads the library with dlopen
// calls them without sharing anything else of the client. Each question is
// answered on the client's own thread between two frames (a sent message to
// its render window, whose procedure the probe takes over while at least
// one probe is attached) and changes nothing in the game.
#include <cstdint>

// Which character: the user, another player or an NPC by database id, or
// the combatant of a running battle's slot (the slot in place of the id).
enum FerroProbeKind : int32_t { kFerroProbeUser = 0, kFerroProbePlayer = 1, kFerroProbeNpc = 2, kFerroProbeCombatant = 3 };

// The answer to FerroProbeAsk; flags are 0 or 1.
struct FerroProbeAnswer {
    uint32_t frame;          // the client's frame count when it answered
    int32_t screen;          // the screen state (2 login, 3 character select, 4 world)
    int32_t inWorld;         // the world is the screen shown
    int32_t found;           // the character is there
    int32_t onScreen;        // its box centre lies inside the viewport, in front of the camera
    int32_t x, y;            // that centre in window pixels
    int32_t gridX, gridY;    // its cell
    int32_t moving;
    int32_t mouseOverGui;    // the cursor, as the client last saw it, is over a control
    int32_t hoveredKind;     // FerroProbeKind of the character under the cursor, -1 none
    int32_t hoveredDbid;
    int32_t inBattle;        // a battle runs
    int32_t battleStage;     // in a battle: its stage, the slot under the cursor (-1 none) and
    int32_t hoveredSlot;     // whose command is awaited (-1 nobody's)
    int32_t inputTurn;
    int32_t userInputTurn;   // the user's own command is awaited
    int32_t moveUnreported;  // the user's last move is not reported to the server yet
    int32_t viewportWidth;   // the render device's viewport
    int32_t viewportHeight;
    int32_t videoPlaying;    // a video plays (the login's opening video)
    int32_t floatingTexts;   // floating texts shown (damage numbers, experience, gold)
    int32_t floatX, floatY;  // the newest one's rectangle as drawn, in window pixels
    int32_t floatWidth, floatHeight;
};
static_assert(sizeof(FerroProbeAnswer) == 108, "the probe's answer keeps its layout");

// A named control of a dialog the client holds, in window pixels. The
// buttons of open message boxes, which have no names of their own, are
// "msgbox.N.first" and "msgbox.N.second" (N the box's place among the open
// boxes, oldest first). The links of a log follow it as
// "<log>.link.<link key>" (oldest line first). Longer names are cut to 95
// bytes. captionCut is 1
// when the control shows less of its caption than it has (cut to fit its
// rectangle, "..." or the caption's first characters; never for an edit
// box, whose text scrolls and wraps). caption is the
// control's caption in code page 936, cut to 63 bytes.
struct FerroProbeWidget {
    char name[96];
    int32_t x, y, width, height;
    int32_t visible, enabled;
    int32_t captionCut;
    char caption[64];
};
static_assert(sizeof(FerroProbeWidget) == 188, "the probe's control record keeps its layout");

#define FERRO_PROBE_EXPORT extern "C" __attribute__((visibility("default")))

// Attaches a probe to the client's render window; 1 when attached, 0 when
// the client has no render window yet. Probes are counted: any number may be
// attached at once, and the window's own procedure comes back when the last
// one is detached.
FERRO_PROBE_EXPORT int32_t FerroProbeAttach(void);
// Detaches one probe (nothing when none is attached).
FERRO_PROBE_EXPORT void FerroProbeDetach(void);
// Asks where a character stands; 1 with *answer filled, 0 when no probe is
// attached, the window is gone or the client did not take the question
// within timeoutMs.
FERRO_PROBE_EXPORT int32_t FerroProbeAsk(int32_t kind, int32_t id, FerroProbeAnswer* answer, uint32_t timeoutMs);
// The named controls of every dialog and the open message boxes' buttons:
// the number of records there are (at most capacity written), -1 as for
// FerroProbeAsk.
FERRO_PROBE_EXPORT int32_t FerroProbeWidgets(FerroProbeWidget* widgets, int32_t capacity, uint32_t timeoutMs);
// Asks the client to quit on its own thread, as its exit does; 1 when it
// took the request, 0 as for FerroProbeAsk.
FERRO_PROBE_EXPORT int32_t FerroProbeQuit(uint32_t timeoutMs);
// Closes the client's server connections once its run has ended, as the
// end of the process would (the server sees the client leave at once).
FERRO_PROBE_EXPORT void FerroProbeCloseConnections(void);
