// Pack files against plain reads of the same bytes, at 1,000 and 10,000
// entries (0.5 to 4 KiB each, ten folders):
//  - PackRead: open, read and close one entry through the main tree (pack
//    mounted at "/pack"), cycling through all entries; the peer looks the
//    name up in a hash map and preads the bytes.
//  - PackMount: mount and unmount the pack; the peer reads the same
//    directory into a hash map of name -> (offset, sizes).
//  - PackLargeEntry: one 64 MiB plain entry read whole into a reused buffer;
//    the peer preads it.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/HostFiles.h"
#include "tests/vfs/ArchiveTestSupport.h"
#include "vfs/File.h"
#include "vfs/FileSystem.h"

namespace {

using vexel::kernel::kOpenRead;
using vexel::kernel::l3File;
using vexel::kernel::l3FileSystem;

// Entry sizes are made as 512 + (something below 3,584), so the largest is 4,095 bytes and a
// buffer of this size holds any small entry.
constexpr size_t kMaxEntry = 4096;
constexpr uint32_t kLargeEntry = 64u << 20;

// The folder the packs are written to, removed at exit.
struct Scratch {
    std::filesystem::path root;
    Scratch() {
        std::string pattern = platform::tempFolder() + "bench_pack_XXXXXX";
        // mkdtemp overwrites the XXXXXX in place, so the pattern has to be a writable string; root
        // is taken from it only afterwards.
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        root = pattern;
    }
    ~Scratch() { std::filesystem::remove_all(root); }
};

// Created on first use, so the folder exists only once a pack is about to be written.
const std::filesystem::path& scratch() {
    static Scratch s;
    return s.root;
}

// The fixed 16 bytes that follow each name in the directory block: offset at 0, stored size at 8,
// unpacked size at 12.
struct PeerEntry {
    int64_t offset;
    uint32_t stored;
    uint32_t unpacked;
};

// Copied with memcpy because names of varying length leave these fields at unaligned addresses;
// the value is taken in host byte order.
uint32_t u32(const char* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// The peer's whole mount: header, directory block, one hash-map entry per name.
std::unordered_map<std::string, PeerEntry> readDirectory(const std::string& path) {
    std::unordered_map<std::string, PeerEntry> map;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    char header[24];
    // Of the 24 header bytes only two fields are used: the directory's file offset at 8 and its
    // size in bytes at 16.
    if (fd < 0 || pread(fd, header, sizeof header, 0) != sizeof header) std::abort();
    int64_t offset;
    std::memcpy(&offset, header + 8, 8);
    const uint32_t size = u32(header + 16);
    std::vector<char> directory(size);
    if (pread(fd, directory.data(), size, offset) != static_cast<ssize_t>(size)) std::abort();
    ::close(fd);
    // Each record is a 4-byte length, the name, one skipped byte and 16 bytes of fields. A
    // 20-character name such as "/dir02/file00042.dat" therefore advances at by 4 + 20 + 1 + 16 =
    // 41.
    for (size_t at = 0; at + 4 <= directory.size();) {
        const uint32_t length = u32(&directory[at]);
        std::string name(&directory[at + 4], length);
        // Keys are folded to lower case, ASCII letters only. The names generated by Pack are lower
        // case already, so they match the keys unchanged.
        for (char& c : name)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        at += 4 + length + 1;
        PeerEntry e;
        std::memcpy(&e.offset, &directory[at], 8);
        e.stored = u32(&directory[at + 8]);
        e.unpacked = u32(&directory[at + 12]);
        at += 16;
        // emplace keeps the first record if two names are equal after folding.
        map.emplace(std::move(name), e);
    }
    return map;
}

// One pack file reached in two ways: through tree, where it is mounted, and through peer plus fd,
// which bypass the file system classes.
struct Pack {
    std::string hostPath;
    // Runs parallel to treePaths: index i is the same entry in both, here without the mount prefix
    // because these are the keys of peer.
    std::vector<std::string> names;  // "/dir03/file00042.dat"
    std::vector<std::string> treePaths;
    std::unordered_map<std::string, PeerEntry> peer;
    int fd = -1;
    l3FileSystem tree;

    explicit Pack(int entries) {
        std::vector<archivetest::PackEntry> list;
        const std::string bytes(kMaxEntry, 'p');
        for (int i = 0; i < entries; ++i) {
            char name[40];
            std::snprintf(name, sizeof name, "/dir%02d/file%05d.dat", i % 10, i);
            names.push_back(name);
            treePaths.push_back(std::string("/pack") + name);
            // Spreads the sizes without randomness, so every run packs the same data. For i = 42:
            // 42 * 193 = 8,106, modulo 3,584 is 938, giving 1,450 bytes.
            list.push_back({name, bytes.substr(0, 512 + static_cast<size_t>(i * 193) % (kMaxEntry - 512))});
        }
        char file[32];
        std::snprintf(file, sizeof file, "p%d.rvp", entries);
        hostPath = (scratch() / file).string();
        const std::string pack = archivetest::buildPack(1, list);
        // The stream is a temporary, flushed and closed at the end of this statement, before
        // readDirectory and the mount open the file.
        std::ofstream(hostPath, std::ios::binary).write(pack.data(), std::streamsize(pack.size()));
        peer = readDirectory(hostPath);
        fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
        tree.CreateDirectory("/pack");
        if (fd < 0 || !tree.MountVFS("/pack", vexel::kernel::kMountPack, hostPath.c_str())) std::abort();
    }
    ~Pack() { ::close(fd); }
};

// Builds each size once and keeps it. The library may call a benchmark function several times
// while settling on an iteration count, and the read and mount cases share the same pack.
Pack& pack(int entries) {
    static std::map<int, std::unique_ptr<Pack>> packs;
    auto& p = packs[entries];
    if (!p) p = std::make_unique<Pack>(entries);
    return *p;
}

void BM_PackRead_Ours(benchmark::State& state) {
    Pack& p = pack(static_cast<int>(state.range(0)));
    std::vector<char> buffer(kMaxEntry);
    size_t i = 0;
    int64_t bytes = 0;
    for (auto _ : state) {
        l3File* file = p.tree.Open(p.treePaths[i].c_str(), kOpenRead);
        if (file == nullptr) std::abort();
        // Counts what Read returns, so the byte rate reflects the data delivered.
        bytes += file->Read(buffer.data(), file->GetSize());
        p.tree.Close(file);
        i = (i + 1) % p.treePaths.size();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(bytes);
}

void BM_PackRead_Peer(benchmark::State& state) {
    Pack& p = pack(static_cast<int>(state.range(0)));
    std::vector<char> buffer(kMaxEntry);
    size_t i = 0;
    int64_t bytes = 0;
    for (auto _ : state) {
        const PeerEntry& e = p.peer.at(p.names[i]);
        // Fetches the stored bytes as they are, with no unpacking, through a descriptor that stays
        // open; the peer pays for a look-up and one pread per entry.
        bytes += pread(p.fd, buffer.data(), e.stored, e.offset);
        i = (i + 1) % p.names.size();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(bytes);
}

void BM_PackMount_Ours(benchmark::State& state) {
    Pack& p = pack(static_cast<int>(state.range(0)));
    // A tree of its own, so the repeated mounting leaves the one inside Pack alone.
    l3FileSystem tree;
    tree.CreateDirectory("/m");
    for (auto _ : state) {
        if (!tree.MountVFS("/m", vexel::kernel::kMountPack, p.hostPath.c_str())) std::abort();
        tree.UnmountVFS("/m");
    }
    // Items are directory entries, not mounts: 10 iterations at 1,000 entries count as 10,000.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_PackMount_Peer(benchmark::State& state) {
    Pack& p = pack(static_cast<int>(state.range(0)));
    // The map is a temporary, so its destruction is timed too, as the unmount is on the other
    // side.
    for (auto _ : state) benchmark::DoNotOptimize(readDirectory(p.hostPath).size());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

struct LargePack {
    std::string hostPath;
    int fd = -1;
    l3FileSystem tree;
    // Allocated and filled once, before any timing, and shared by both large-entry cases.
    std::vector<char> buffer = std::vector<char>(kLargeEntry);

    LargePack() {
        hostPath = (scratch() / "large.rvp").string();
        const std::string pack = archivetest::buildPack(1, {{"/big.bin", std::string(kLargeEntry, 'L')}});
        std::ofstream(hostPath, std::ios::binary).write(pack.data(), std::streamsize(pack.size()));
        fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
        tree.CreateDirectory("/pack");
        if (fd < 0 || !tree.MountVFS("/pack", vexel::kernel::kMountPack, hostPath.c_str())) std::abort();
    }
    ~LargePack() { ::close(fd); }
};

LargePack& largePack() {
    static LargePack p;
    return p;
}

void BM_PackLargeEntry_Ours(benchmark::State& state) {
    LargePack& p = largePack();
    for (auto _ : state) {
        l3File* file = p.tree.Open("/pack/big.bin", kOpenRead);
        if (file == nullptr || file->Read(p.buffer.data(), file->GetSize()) != static_cast<int32_t>(kLargeEntry))
            std::abort();
        p.tree.Close(file);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(kLargeEntry));
}

void BM_PackLargeEntry_Peer(benchmark::State& state) {
    LargePack& p = largePack();
    // Offset 24 is the first byte after the header, where the only entry's data begins; the
    // directory is not consulted, so this must follow the layout buildPack writes.
    for (auto _ : state)
        if (pread(p.fd, p.buffer.data(), kLargeEntry, 24) != static_cast<ssize_t>(kLargeEntry)) std::abort();
    state.SetBytesProcessed(state.iterations() * int64_t(kLargeEntry));
}

// Arg becomes state.range(0), the entry count handed to pack().
BENCHMARK(BM_PackRead_Ours)->Arg(1000)->Arg(10000);
BENCHMARK(BM_PackRead_Peer)->Arg(1000)->Arg(10000);
BENCHMARK(BM_PackMount_Ours)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackMount_Peer)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackLargeEntry_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackLargeEntry_Peer)->Unit(benchmark::kMillisecond);

}  // namespace
