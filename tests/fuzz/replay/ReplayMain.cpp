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
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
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

const Target* targetNamed(const char* name) {
    for (const Target& known : kTargets)
        if (std::strcmp(name, known.name) == 0) return &known;
    return nullptr;
}

// Sends every file through the target's entry; 0, or 2 when there is none
// or one cannot be read.
int replay(const Target& target, const std::vector<std::filesystem::path>& files) {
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
        target.entry(input.empty() ? nullptr : input.data(), input.size());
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
        int result = 0;
        for (int i = 3; i < argc; ++i) {
            const int one = replay(*targetNamed(argv[i]), inputsOf(std::filesystem::path(argv[2]) / argv[i]));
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
    return replay(*target, files);
}
