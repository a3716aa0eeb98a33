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

// Closes the client's server connections once its run has ended, as the
// end of this process would: the test server then sees the client leave
// while the launcher still waits for it.
void closeClientConnections();

// Whether the test server's output lines say its whole scenario was played.
bool scenarioDone(const std::vector<std::string>& serverLines);

}  // namespace launcher
