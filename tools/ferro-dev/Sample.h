#pragma once
// The tool's steps over a game folder, and the one-line-per-step log.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ferrodev {

struct Options {
    std::string dataFolder;
    std::string device = "gl";
    int frames = 0;  // 0: one frame headless, until the window closes with a display
    std::string screenshotFolder = "screenshots";
};

// The options every mode takes ("--data", "--device", "--frames",
// "--screenshots"): 1 when argv[i] is one of them (i then stands on its
// value), 0 when it is not, -1 after a message on stderr for a bad value.
int parseSharedOption(int argc, char** argv, int& i, Options& options);

// Runs steps, printing "[   12 ms] name: ok, detail" or "... FAILED, detail".
class StepLog {
public:
    StepLog();
    // The step fills detail (what it did, or what went wrong, naming the
    // file) and returns whether it succeeded.
    bool run(const char* name, const std::function<bool(std::string& detail)>& step);
    // A step that cannot run because an earlier one failed.
    void skip(const char* name, const char* because);
    // Prints the summary line; the process exit code.
    int summary() const;

private:
    uint64_t start_;
    int ok_ = 0;
    int failed_ = 0;
    int skipped_ = 0;
};

// Local time as "YYYYmmdd-HHMMSS", for screenshot names.
std::string timestamp();

// Saves RGBA pixels (rows top first, or bottom first) as folder/name
// through the engine's PNG encoder; detail says where, or what failed. The
// kernel must be up.
bool saveScreenshot(const std::vector<uint8_t>& rgba, int32_t width, int32_t height, bool bottomFirst,
                    const std::string& folder, const std::string& name, std::string& detail);

// The kernel, file table, scripts, images, sound, display, frame and
// screenshot steps.
void runSample(const Options& options, StepLog& log);

}  // namespace ferrodev
