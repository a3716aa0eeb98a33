#pragma once
// The road at character select, played as a player at the window does:
// the create button, a name typed into the creation dialog, the first
// profession and OK (the client asks the select server for the role); then
// the delete button (the new role is the selected one), the confirmation
// typed into its field and OK (the client asks to delete it), which leaves
// the first role selected, ready for Enter. Each request is awaited at the test server's mark
// that follows its answer ("role-created", "role-deleted"). Where the
// controls stand comes from the client's dialogs (WorldProbe::widgets).
#include <chrono>
#include <functional>
#include <string>

#include "tools/launcher/Launcher.h"

namespace launcher {

// True once the server's mark came; false when it did not in the time.
using ServerMarkWait = std::function<bool(const std::string& label, std::chrono::seconds limit)>;

// Creates the role `name` and deletes it again; both outcomes are printed
// ("role created", "role deleted", or "not ..."). False when a control did
// not come or a mark was not reached.
bool createAndDeleteRole(Launcher& host, const ServerMarkWait& waitForMark, const std::string& name);

}  // namespace launcher
