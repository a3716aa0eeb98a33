// Replays fuzz targets' kept inputs without libFuzzer: fuzz_replay <target>
// <inputs...> sends every file named, or found in a folder named, through
// that target's entry once. A fault aborts under the sanitizers, so ctest
// reports the input that brought it back. An empty corpus is itself a
// failure: a target without kept inputs would pass while checking nothing.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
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

}  // namespace

int main(int argc, char** argv) {
    const Target* target = nullptr;
    for (const Target& known : kTargets)
        if (argc > 1 && std::strcmp(argv[1], known.name) == 0) target = &known;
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
    if (files.empty()) {
        std::fprintf(stderr, "no inputs to replay\n");
        return 2;
    }
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", file.string().c_str());
            return 2;
        }
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::fprintf(stderr, "replaying %s (%zu bytes)\n", file.string().c_str(), bytes.size());
        // A copy of exactly the input, as libFuzzer hands it over, so that a
        // read past its end is caught.
        std::vector<uint8_t> input(bytes.begin(), bytes.end());
        target->entry(input.empty() ? nullptr : input.data(), input.size());
    }
    std::fprintf(stderr, "%zu inputs replayed\n", files.size());
    return 0;
}
