// Small host files read through the main tree (a host folder mounted at
// "/game") against the same files read with open/fstat/read/close. 10,000
// files of 0.5 to 4 KiB in 100 folders; each iteration reads one whole file,
// cycling through all of them, so the page cache serves both sides alike.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/HostFiles.h"
#include "vfs/File.h"
#include "vfs/FileSystem.h"

namespace {

using vexel::kernel::kOpenRead;
using vexel::kernel::l3File;
using vexel::kernel::l3FileSystem;

constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 100;
constexpr size_t kMaxFile = 4096;

struct HostTree {
    std::filesystem::path root;
    std::vector<std::string> treePaths;     // "/game/d07/f0712.dat"
    std::vector<std::string> foldedPaths;   // the same with other letter case
    std::vector<std::string> hostPaths;     // absolute host paths
    l3FileSystem tree;

    HostTree() {
        std::string pattern = platform::tempFolder() + "bench_vfs_XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        root = pattern;
        std::string bytes(kMaxFile, 'x');
        for (int d = 0; d < kFolders; ++d) {
            char folder[16];
            std::snprintf(folder, sizeof folder, "d%02d", d);
            std::filesystem::create_directory(root / folder);
            for (int f = 0; f < kFilesPerFolder; ++f) {
                char name[32];
                std::snprintf(name, sizeof name, "f%04d.dat", d * kFilesPerFolder + f);
                const size_t size = 512 + (static_cast<size_t>(d * 37 + f * 101) % (kMaxFile - 512));
                std::ofstream(root / folder / name, std::ios::binary).write(bytes.data(), std::streamsize(size));
                treePaths.push_back(std::string("/game/") + folder + "/" + name);
                std::string folded = treePaths.back();
                for (char& c : folded)
                    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
                foldedPaths.push_back("/game" + folded.substr(5));
                hostPaths.push_back((root / folder / name).string());
            }
        }
        tree.CreateDirectory("/game");
        if (!tree.MountVFS("/game", vexel::kernel::kMountHostFolder, root.c_str())) std::abort();
    }
    ~HostTree() {
        tree.UnmountVFS("/game");
        std::filesystem::remove_all(root);
    }
};

HostTree& hostTree() {
    static HostTree tree;
    return tree;
}

int64_t readThroughTree(l3FileSystem& tree, const std::string& path, char* buffer) {
    l3File* file = tree.Open(path.c_str(), kOpenRead);
    if (file == nullptr) std::abort();
    const int32_t size = file->GetSize();
    const int32_t got = file->Read(buffer, size);
    tree.Close(file);
    return got;
}

// One whole file per iteration through the tree, cycling through the paths.
void readAllThroughTree(benchmark::State& state, const std::vector<std::string>& paths) {
    HostTree& h = hostTree();
    std::vector<char> buffer(kMaxFile);
    size_t i = 0;
    int64_t bytes = 0;
    for (auto _ : state) {
        bytes += readThroughTree(h.tree, paths[i], buffer.data());
        i = (i + 1) % paths.size();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(bytes);
}

void BM_HostRead_Ours(benchmark::State& state) { readAllThroughTree(state, hostTree().treePaths); }

void BM_HostRead_Peer(benchmark::State& state) {
    HostTree& h = hostTree();
    std::vector<char> buffer(kMaxFile);
    size_t i = 0;
    int64_t bytes = 0;
    for (auto _ : state) {
        const int fd = ::open(h.hostPaths[i].c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (fd < 0 || fstat(fd, &st) != 0) std::abort();
        bytes += ::read(fd, buffer.data(), static_cast<size_t>(st.st_size));
        ::close(fd);
        i = (i + 1) % h.hostPaths.size();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(bytes);
}

// Names given in other letter case than on the disk: the tree must find
// them; the peer still opens the exact names.
void BM_HostReadOtherCase_Ours(benchmark::State& state) { readAllThroughTree(state, hostTree().foldedPaths); }

void BM_HostReadOtherCase_Peer(benchmark::State& state) { BM_HostRead_Peer(state); }

BENCHMARK(BM_HostRead_Ours);
BENCHMARK(BM_HostRead_Peer);
BENCHMARK(BM_HostReadOtherCase_Ours);
BENCHMARK(BM_HostReadOtherCase_Peer);

}  // namespace
