#pragma once
// Where scripts may mount host folders and archives from. Scripts reach the
// client from the download sites, so both script languages (Lua "MountFS",
// the engine built-ins "_mountphysic" and "_mountzip") pass every host
// target through allowScriptMount first: only targets inside the game
// folder are mounted, and nothing reaches the rest of the host.
#include <string>

namespace vexel::kernel {

// The host folder scripts may mount from: the game folder (the kernel's
// working folder) until set; an empty text restores that.
void setScriptMountRoot(const std::string& folder);
std::string getScriptMountRoot();

// True when the host path lies inside the mount root, judged the way the
// mount will find it (separators "\" or "/", letters in any case, symbolic
// links followed). Otherwise logs "[label] refused target <target>: not
// inside the game folder." and gives false.
bool allowScriptMount(const char* label, const char* target);

}  // namespace vexel::kernel
