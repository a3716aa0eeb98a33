#pragma once
// Runs ferro-dev as a user does (a child process without a display, in a
// folder of the caller's) and reads the PNGs it saves with libpng itself,
// not with the engine's codec that wrote them.
#include <array>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "PngPicture.h"

namespace {

namespace fs = std::filesystem;

struct ToolRun {
    int exitCode = -1;
    std::string output;
};

// Runs the tool headless with the arguments, in the folder, and keeps what
// it printed.
ToolRun runTool(const fs::path& folder, const std::string& arguments) {
    const std::string command = "cd '" + folder.string() + "' && env -u DISPLAY '" + FERRO_DEV_PATH + "' " + arguments +
                                " 2>&1";
    ToolRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    std::array<char, 4096> block;
    for (size_t n; (n = std::fread(block.data(), 1, block.size(), pipe)) > 0;) run.output.append(block.data(), n);
    const int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace
