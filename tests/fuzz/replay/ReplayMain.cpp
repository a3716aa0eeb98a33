// Replays fuzz targets' kept inputs without libFuzzer: fuzz_replay <target>
// <inputs...> sends every file named, or found in a folder named, through
// that target's entry once. fuzz_replay --corpus <folder> <target>... does
// the same for several targets in one process, each with the inputs in
// <folder>/<target>: starting the program under the sanitizers costs more
// than replaying most corpora, and the targets must hold in one process as
// the game's readers do. A fault aborts under the sanitizers, so ctest
// reports the input that brought it back (the last "replaying" line). An
// empty corpus is itself a failure: a target without kept inputs would pass
// while checking nothing.
//
// Each input also has a time limit: a reader that turns quadratic (or never
// ends) on a kept input fails the replay instead of passing slowly. The
// limit is on the processor time the process spends, so a loaded machine
// does not make an input fail; a wall-clock limit, far longer, catches an
// input that waits for something that never comes.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Each target's entry, renamed after the target when it was compiled.
#define FERRO_FUZZ_TARGET(name) extern "C" int ferroFuzzEntry_##name(const uint8_t* data, size_t size);
#include "FuzzTargets.inc"
#undef FERRO_FUZZ_TARGET

namespace {

struct Target {
    const char* name;
    int (*entry)(const uint8_t* data, size_t size);
};

const Target kTargets[] = {
#define FERRO_FUZZ_TARGET(name) {#name, &ferroFuzzEntry_##name},
#include "FuzzTargets.inc"
#undef FERRO_FUZZ_TARGET
};

std::vector<std::filesystem::path> inputsOf(const std::filesystem::path& where) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    if (std::filesystem::is_directory(where, error)) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(where, error))
            if (entry.is_regular_file()) files.push_back(entry.path());
    } else if (std::filesystem::is_regular_file(where, error)) {
        files.push_back(where);
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Ends the process when the input it watches runs past its limits: several
// seconds of processor time under the sanitizers (the slowest kept input
// takes about a second and a half), or a minute of wall time.
class InputWatch {
public:
    static constexpr double kCpuSeconds = 5.0;
    static constexpr std::chrono::seconds kWallTime{60};

    InputWatch() : thread_([this] { watch(); }) {}
    ~InputWatch() {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    void start(const char* target, const std::string& input) {
        std::lock_guard<std::mutex> hold(mutex_);
        target_ = target;
        input_ = input;
        cpuStart_ = std::clock();
        wallStart_ = std::chrono::steady_clock::now();
        watching_ = true;
    }
    // The processor seconds of the input just replayed.
    double stop() {
        std::lock_guard<std::mutex> hold(mutex_);
        watching_ = false;
        return cpuSeconds();
    }

private:
    double cpuSeconds() const { return static_cast<double>(std::clock() - cpuStart_) / CLOCKS_PER_SEC; }

    void watch() {
        std::unique_lock<std::mutex> hold(mutex_);
        while (!stopping_) {
            // Processor time has no deadline to wait for: it is looked at a
            // few times a second.
            wake_.wait_for(hold, std::chrono::milliseconds(250));
            if (!watching_) continue;
            const double cpu = cpuSeconds();
            const auto wall = std::chrono::steady_clock::now() - wallStart_;
            if (cpu <= kCpuSeconds && wall <= kWallTime) continue;
            std::fprintf(stderr, "%s: input %s ran past its limit (%.1f s of processor time, %.1f s in all; "
                         "the limits are %.0f s and %lld s)\n",
                         target_, input_.c_str(), cpu, std::chrono::duration<double>(wall).count(), kCpuSeconds,
                         static_cast<long long>(kWallTime.count()));
            std::fflush(stderr);
            std::_Exit(3);
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool watching_ = false;
    const char* target_ = "";
    std::string input_;
    std::clock_t cpuStart_ = 0;
    std::chrono::steady_clock::time_point wallStart_;
    std::thread thread_;  // last: it starts once the rest is made
};

const Target* targetNamed(const char* name) {
    for (const Target& known : kTargets)
        if (std::strcmp(name, known.name) == 0) return &known;
    return nullptr;
}

// Sends every file through the target's entry; 0, or 2 when there is none
// or one cannot be read. An input past its time limit ends the process.
int replay(const Target& target, const std::vector<std::filesystem::path>& files, InputWatch& watch) {
    if (files.empty()) {
        std::fprintf(stderr, "%s: no inputs to replay\n", target.name);
        return 2;
    }
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary | std::ios::ate);
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", file.string().c_str());
            return 2;
        }
        // A buffer of exactly the input, as libFuzzer hands it over, so that
        // a read past its end is caught.
        std::vector<uint8_t> input(static_cast<size_t>(std::max<std::streamoff>(in.tellg(), 0)));
        in.seekg(0);
        if (!in.read(reinterpret_cast<char*>(input.data()), static_cast<std::streamsize>(input.size()))) {
            std::fprintf(stderr, "cannot read %s\n", file.string().c_str());
            return 2;
        }
        std::fprintf(stderr, "replaying %s %s (%zu bytes)\n", target.name, file.string().c_str(), input.size());
        watch.start(target.name, file.string());
        target.entry(input.empty() ? nullptr : input.data(), input.size());
        const double seconds = watch.stop();
        if (seconds > InputWatch::kCpuSeconds) {
            std::fprintf(stderr, "%s: input %s took %.1f s of processor time, past the limit of %.0f s\n",
                         target.name, file.string().c_str(), seconds, InputWatch::kCpuSeconds);
            return 3;
        }
    }
    std::fprintf(stderr, "%s: %zu inputs replayed\n", target.name, files.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--corpus") == 0) {
        if (argc < 4) {
            std::fprintf(stderr, "usage: %s --corpus <folder> <target>...\n", argv[0]);
            return 2;
        }
        // Every target named is checked before any runs, so a misspelt one
        // fails at once instead of after the others.
        for (int i = 3; i < argc; ++i) {
            if (targetNamed(argv[i]) == nullptr) {
                std::fprintf(stderr, "no fuzz target named '%s'\n", argv[i]);
                return 2;
            }
        }
        InputWatch watch;
        int result = 0;
        for (int i = 3; i < argc; ++i) {
            const int one = replay(*targetNamed(argv[i]), inputsOf(std::filesystem::path(argv[2]) / argv[i]), watch);
            if (one != 0) result = one;
        }
        return result;
    }
    const Target* target = argc > 1 ? targetNamed(argv[1]) : nullptr;
    if (target == nullptr) {
        std::fprintf(stderr, "usage: %s <target> <inputs...>; no fuzz target named '%s'\n", argv[0],
                     argc > 1 ? argv[1] : "");
        return 2;
    }
    std::vector<std::filesystem::path> files;
    for (int i = 2; i < argc; ++i) {
        std::vector<std::filesystem::path> found = inputsOf(argv[i]);
        files.insert(files.end(), found.begin(), found.end());
    }
    InputWatch watch;
    return replay(*target, files, watch);
}
