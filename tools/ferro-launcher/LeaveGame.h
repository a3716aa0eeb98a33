#pragma once
// How the launcher's road ends the game: as a player at the window does.
// Closing the window ends the client on the login and select screens; in
// the world it opens the system menu instead, whose exit button asks a
// question that the player answers with OK. Where the buttons stand comes
// from the client's dialogs (WorldProbe::widgets), not from their layouts.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "tools/launcher/Launcher.h"

namespace launcher {

// How long the client may take to end once the road has left.
constexpr std::chrono::seconds kClientEndLimit{120};

// Closes the game. In the world it then waits for the system menu, clicks
// its exit button, waits for the question and clicks its OK; each step is
// printed ("system menu opened", "exit asked", "exit confirmed"), and the
// client must then end within kClientEndLimit. False when a step did not
// come or the client did not end: it is then asked to quit on its own
// thread (the run ends normally, and the caller reports the failure); a
// client that does not answer or end either is given up on through
// abandon, which must not return.
bool leaveGame(Launcher& host, const std::function<void(const char* why)>& abandon);

// Goes back to character select as a player in the world does: the
// toolbar's system button opens the system menu, whose return button asks a
// question that the player answers with OK; the client then asks the game
// server and waits in its box for the hand-over to the select server. Each
// step is printed ("system menu opened from the toolbar", "return to select
// asked", "return to select confirmed", "select screen reached again").
// True once the test server's marks "back-asked" (the client's request) and
// "select-again" (the role list sent) came and the client shows character
// select; false when a control or a mark did not come.
bool backToSelect(Launcher& host,
                  const std::function<bool(const std::string& label, std::chrono::seconds limit)>& waitForMark);

// Whether the test server's output lines say its whole scenario was played.
bool scenarioDone(const std::vector<std::string>& serverLines);

}  // namespace launcher
