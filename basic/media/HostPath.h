#pragma once
// The host path behind a virtual path, for handing files to the media back
// end. Internal to the music and video players.
#include <string>

namespace vexel::engine {

// The tree maps the whole path at once: the current folder of the process
// and of the tree stay as they are (the music thread would race the main
// thread otherwise). Empty when no host file stands behind the path.
std::string mappedHostPath(const char* path);

}  // namespace vexel::engine
