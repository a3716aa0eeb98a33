#pragma once
// `ferro-dev view` and `ferro-dev dialog`: a scene file (the sample world by
// default) or a dialog layout loaded by the engine through the game folder's
// file tree, drawn by the view's own frame steps and saved as a PNG.
#include <string>

#include "Sample.h"

namespace ferrodev {

struct ViewOptions : Options {
    std::string scene;            // tree path ("/world/world.3sg") or host file
    std::string layout;           // dialog mode: the layout file
    bool cameraGiven = false;
    float camera[5] = {70.0f, 12.0f, 124.0f, -8.0f, -18.0f};  // x, y, z, yaw, pitch (degrees)
    std::string configFolder = "/world/config";  // tree folder of engine.xml and guistyle.xml
    bool showLog = false;         // print the engine's last log lines at the end
    std::string shotName;         // file name of the PNG; empty: one with the time in it
};

// Parses "view ..." or "dialog ..." arguments (argv[1] is the mode); false
// with a message on stderr for bad ones.
bool parseViewArguments(int argc, char** argv, ViewOptions& options);

// Runs the viewer; the process exit code (0 ok, 1 a file is missing or
// damaged, or the display does not open).
int runView(const ViewOptions& options);

}  // namespace ferrodev
