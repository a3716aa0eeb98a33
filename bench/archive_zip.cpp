// Zip archives: reading every file of an archive of 1,000 and 10,000 small
// files, and one 64 MiB entry, through the zip file system against Info-ZIP's
// `unzip -p` (a whole run: directory and every file) and against minizip
// used directly. The archives are made once per run by the `zip` tool in the
// temporary folder, 100 files per folder.
#include <benchmark/benchmark.h>
#include <minizip/unzip.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/DebugOutput.h"
#include "vfs/File.h"
#include "vfs/ZipFS.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using vexel::kernel::l3File;
using vexel::kernel::l3ZipFS;

struct Archive {
    std::string path;
    std::vector<std::string> files;  // tree paths, archive order
    size_t bytes = 0;                // uncompressed total
};

// Exit status of a program run without a shell, its output to /dev/null.
int runQuiet(const std::vector<std::string>& args, const char* workdir = nullptr) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (workdir != nullptr) posix_spawn_file_actions_addchdir_np(&actions, workdir);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Made once and never destroyed, so the clean-up at exit can still use it.
const fs::path& benchFolder() {
    static const fs::path* folder = [] {
        auto* p = new fs::path(fs::temp_directory_path() / ("bench-zip-" + std::to_string(std::random_device()())));
        fs::create_directories(*p);
        return p;
    }();
    return *folder;
}

struct Cleanup {
    ~Cleanup() {
        std::error_code ignored;
        fs::remove_all(benchFolder(), ignored);
    }
} cleanup;

// Text-like bytes (compress about 3:1, as scripts and configuration do).
std::string textBytes(size_t size, uint32_t seed) {
    static const char* words[] = {"vertex ", "shader ", "texture ", "<node ", "name=\"", "value ", "0.25 ", "\r\n",
                                  "skin ", "bone ", "frame ", "=\"1\" ", "/> ", "material ", "alpha ", "layer "};
    std::mt19937 random(seed);
    std::string out;
    out.reserve(size + 16);
    while (out.size() < size) out += words[random() % 16];
    out.resize(size);
    return out;
}

// count files of 500-3,000 bytes, 100 per folder, or all in the top folder.
const Archive& smallFiles(int count, bool flat = false) {
    static std::map<std::pair<int, bool>, Archive> made;
    auto found = made.find({count, flat});
    if (found != made.end()) return found->second;
    Archive archive;
    const std::string stem = (flat ? "flat" : "files") + std::to_string(count);
    const fs::path source = benchFolder() / ("src-" + stem);
    std::mt19937 random(static_cast<uint32_t>(count));
    for (int i = 0; i < count; ++i) {
        char name[64];
        if (flat)
            std::snprintf(name, sizeof name, "file%05d.txt", i);
        else
            std::snprintf(name, sizeof name, "d%03d/file%05d.txt", i / 100, i);
        fs::create_directories(source / fs::path(name).parent_path());
        const std::string bytes = textBytes(500 + random() % 2500, static_cast<uint32_t>(i));
        std::ofstream(source / name, std::ios::binary) << bytes;
        archive.files.push_back(std::string("/") + name);
        archive.bytes += bytes.size();
    }
    archive.path = (benchFolder() / (stem + ".zip")).string();
    if (runQuiet({"zip", "-q", "-r", "-D", archive.path, "."}, source.c_str()) != 0) {
        std::fprintf(stderr, "zip failed\n");
        std::exit(1);
    }
    fs::remove_all(source);
    return made.emplace(std::make_pair(count, flat), std::move(archive)).first->second;
}

constexpr size_t kLarge = 64u << 20;

const Archive& largeEntry() {
    static const Archive archive = [] {
        Archive a;
        const fs::path source = benchFolder() / "large";
        fs::create_directories(source);
        std::ofstream(source / "large.bin", std::ios::binary) << textBytes(kLarge, 64);
        a.path = (benchFolder() / "large.zip").string();
        if (runQuiet({"zip", "-q", a.path, "large.bin"}, source.c_str()) != 0) std::exit(1);
        fs::remove_all(source);
        a.files = {"/large.bin"};
        a.bytes = kLarge;
        return a;
    }();
    return archive;
}

void quiet() {
    static const bool once = (platform::setDebugOutputHook([](const char*, void*) {}, nullptr), true);
    (void)once;
}

// Opens, reads whole and closes each file of a mounted archive.
size_t readEach(l3ZipFS& zip, const Archive& archive, std::vector<char>& buffer) {
    size_t total = 0;
    for (const std::string& path : archive.files) {
        l3File* file = zip.Open(path.c_str(), vexel::kernel::kOpenRead);
        if (file == nullptr) std::abort();
        const int32_t size = zip.GetSize(file);
        if (buffer.size() < static_cast<size_t>(size)) buffer.resize(static_cast<size_t>(size));
        total += static_cast<size_t>(zip.Read(file, buffer.data(), size));
        zip.Close(file);
    }
    return total;
}

// The same through minizip directly: every entry in archive order.
size_t minizipEach(unzFile zip, std::vector<char>& buffer) {
    size_t total = 0;
    for (int r = unzGoToFirstFile(zip); r == UNZ_OK; r = unzGoToNextFile(zip)) {
        unz_file_info64 info;
        unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0);
        if (info.uncompressed_size == 0) continue;  // folders
        if (buffer.size() < info.uncompressed_size) buffer.resize(info.uncompressed_size);
        if (unzOpenCurrentFile(zip) != UNZ_OK) std::abort();
        total += static_cast<size_t>(unzReadCurrentFile(zip, buffer.data(), static_cast<unsigned>(info.uncompressed_size)));
        if (unzCloseCurrentFile(zip) != UNZ_OK) std::abort();
    }
    return total;
}

void counters(benchmark::State& state, const Archive& archive) {
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * archive.files.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * archive.bytes));
}

// The whole job: mount the archive and read every file.
void BM_ZipReadAll_Ours(benchmark::State& state) {
    quiet();
    const Archive& archive = smallFiles(static_cast<int>(state.range(0)));
    std::vector<char> buffer;
    for (auto _ : state) {
        l3ZipFS zip(archive.path.c_str());
        benchmark::DoNotOptimize(readEach(zip, archive, buffer));
    }
    counters(state, archive);
}
BENCHMARK(BM_ZipReadAll_Ours)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ZipReadAll_Peer(benchmark::State& state) {
    const Archive& archive = smallFiles(static_cast<int>(state.range(0)));
    for (auto _ : state)
        if (runQuiet({"unzip", "-p", "-qq", archive.path}) != 0) state.SkipWithError("unzip failed");
    counters(state, archive);
}
BENCHMARK(BM_ZipReadAll_Peer)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same with every file in one folder: the tree's look-up of a name in a
// large folder is part of each open.
void BM_ZipReadAllFlat_Ours(benchmark::State& state) {
    quiet();
    const Archive& archive = smallFiles(static_cast<int>(state.range(0)), true);
    std::vector<char> buffer;
    for (auto _ : state) {
        l3ZipFS zip(archive.path.c_str());
        benchmark::DoNotOptimize(readEach(zip, archive, buffer));
    }
    counters(state, archive);
}
BENCHMARK(BM_ZipReadAllFlat_Ours)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ZipReadAllFlat_Peer(benchmark::State& state) {
    const Archive& archive = smallFiles(static_cast<int>(state.range(0)), true);
    for (auto _ : state)
        if (runQuiet({"unzip", "-p", "-qq", archive.path}) != 0) state.SkipWithError("unzip failed");
    counters(state, archive);
}
BENCHMARK(BM_ZipReadAllFlat_Peer)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Per file once the archive is open: by name through the mount against
// minizip walking the entries in order.
void BM_ZipReadEach_Ours(benchmark::State& state) {
    quiet();
    const Archive& archive = smallFiles(static_cast<int>(state.range(0)));
    l3ZipFS zip(archive.path.c_str());
    std::vector<char> buffer;
    for (auto _ : state) benchmark::DoNotOptimize(readEach(zip, archive, buffer));
    counters(state, archive);
}
BENCHMARK(BM_ZipReadEach_Ours)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_ZipReadEach_Peer(benchmark::State& state) {
    const Archive& archive = smallFiles(static_cast<int>(state.range(0)));
    unzFile zip = unzOpen64(archive.path.c_str());
    std::vector<char> buffer;
    for (auto _ : state) benchmark::DoNotOptimize(minizipEach(zip, buffer));
    unzClose(zip);
    counters(state, archive);
}
BENCHMARK(BM_ZipReadEach_Peer)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// One 64 MiB entry, opened, read whole and closed.
void BM_ZipLargeEntry_Ours(benchmark::State& state) {
    quiet();
    const Archive& archive = largeEntry();
    l3ZipFS zip(archive.path.c_str());
    std::vector<char> buffer(kLarge);
    for (auto _ : state) benchmark::DoNotOptimize(readEach(zip, archive, buffer));
    counters(state, archive);
}
BENCHMARK(BM_ZipLargeEntry_Ours)->Unit(benchmark::kMillisecond);

void BM_ZipLargeEntry_Peer(benchmark::State& state) {
    const Archive& archive = largeEntry();
    unzFile zip = unzOpen64(archive.path.c_str());
    std::vector<char> buffer(kLarge);
    for (auto _ : state) benchmark::DoNotOptimize(minizipEach(zip, buffer));
    unzClose(zip);
    counters(state, archive);
}
BENCHMARK(BM_ZipLargeEntry_Peer)->Unit(benchmark::kMillisecond);

}  // namespace
