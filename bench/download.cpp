// 256 MiB from a local nginx (started here, on loopback, serving a temp
// folder), from one site and from two sites at once: our HttpDownload
// against curl fetching the same bytes in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/HostFiles.h"
#include "support/Peers.h"
#include "vfs/http/ConnectionPool.h"
#include "vfs/http/HttpDownload.h"

namespace {

namespace fs = std::filesystem;

// This is 2^28, or 268,435,456 bytes, so it fits the 32-bit counters here. It is also a whole
// number of 1 MiB blocks and even, which the write loop and the split into halves rely on.
constexpr uint32_t kSize = 256u << 20;
// Whole seconds. The served file gets this modification time and the stamp in ours() carries the
// same number, so change it in one place only.
constexpr int64_t kFileTime = 1700000000;

// The served file, two nginx sites over it, and a folder for the copies;
// made once for the whole run and removed at its end.
struct Sites {
    fs::path root;
    ferro::test::NginxServer a, b;
    std::string error;

    Sites() {
        std::random_device rd;
        root = fs::temp_directory_path() / ("ferro-bench-download-" + std::to_string(rd()));
        fs::create_directories(root / "www");
        fs::create_directories(root / "out");
        ferro::test::openToPeers(root, false);
        ferro::test::openToPeers(root / "www", false);
        {
            // The inner scope closes the stream before the permissions and time are set, as a late
            // flush would give the file a new modification time.
            std::ofstream out(root / "www" / "big.bin", std::ios::binary);
            std::vector<char> block(1 << 20);
            // The fixed seed makes the served bytes the same in each run.
            std::mt19937 random(7);
            for (uint32_t done = 0; done < kSize; done += static_cast<uint32_t>(block.size())) {
                for (char& c : block) c = static_cast<char>(random());
                out.write(block.data(), static_cast<std::streamsize>(block.size()));
            }
        }
        fs::permissions(root / "www" / "big.bin", fs::perms::owner_read | fs::perms::owner_write |
                                                     fs::perms::group_read | fs::perms::others_read);
        // The call takes nanoseconds; 1.7e9 seconds times 1e9 is 1.7e18, which still fits in 64
        // signed bits.
        platform::setModificationTime((root / "www" / "big.bin").string(), kFileTime * 1000000000LL);
        // The second server starts only if the first did, so a message from the first is not
        // overwritten.
        if (a.start(root / "www", root / "a", &error)) b.start(root / "www", root / "b", &error);
    }
    // Both servers stop before the folder they serve is removed. The error_code form reports a
    // failed removal without throwing out of the destructor.
    ~Sites() {
        a.stop();
        b.stop();
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    bool ready() const { return a.port() != 0 && b.port() != 0; }
    std::string output() const { return (root / "out" / "big.bin").string(); }
};

// The first call writes the file and starts the servers. checkReady makes that call ahead of the
// timed loops, so the setup is not measured.
Sites& sites() {
    static Sites s;
    return s;
}

bool checkReady(benchmark::State& state) {
    if (sites().ready()) return true;
    state.SkipWithError(("no nginx: " + sites().error).c_str());
    return false;
}

// Runs untimed before each download, so no pass starts with an earlier copy in place. A missing
// file is no error here.
void removeOutput() {
    std::error_code ec;
    fs::remove(sites().output(), ec);
    fs::remove(sites().output() + ".temp", ec);
}

void ours(benchmark::State& state, int siteCount) {
    if (!checkReady(state)) return;
    std::string list = sites().a.base();
    if (siteCount == 2) list += ";" + sites().b.base();
    addDownloadSite(list.c_str());
    // One thread per site mirrors the peer, which runs one curl process per site.
    setThreadsPerSite(1);
    const vexel::kernel::RemoteFileStamp stamp{static_cast<uint32_t>(kFileTime), 0, kSize};
    for (auto _ : state) {
        state.PauseTiming();
        removeOutput();
        state.ResumeTiming();
        if (!HttpDownloadFile("/big.bin", sites().output().c_str(), &stamp)) {
            // SkipWithError does not leave the loop by itself, hence the break; the shutdown and
            // cleanup below still run.
            state.SkipWithError("download failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSize);
    ConnectionPool::instance().shutdown();
    removeOutput();
}

// curl fetches the same bytes: the whole file from one site, or one half
// from each site by two curl processes at once.
void peer(benchmark::State& state, int siteCount) {
    if (!checkReady(state)) return;
    const std::string curl = ferro::test::findProgram("curl");
    if (curl.empty()) {
        state.SkipWithError("curl is not installed");
        return;
    }
    // With half at 134,217,728, the first range is 0-134217727 and the second starts at 134217728.
    // HTTP ranges include their last byte, hence the minus one.
    const uint32_t half = kSize / 2;
    for (auto _ : state) {
        state.PauseTiming();
        removeOutput();
        std::error_code ec;
        fs::remove(sites().output() + ".2", ec);
        state.ResumeTiming();
        std::vector<std::unique_ptr<ferro::test::ChildProcess>> runs;
        std::vector<std::vector<std::string>> commands;
        if (siteCount == 1) {
            // With -f curl exits with an error on an HTTP failure, so an error page is not counted
            // as a download.
            commands.push_back({curl, "-s", "-f", "-o", sites().output(), sites().a.base() + "/big.bin"});
        } else {
            commands.push_back({curl, "-s", "-f", "-r", "0-" + std::to_string(half - 1), "-o", sites().output(),
                                sites().a.base() + "/big.bin"});
            // The second half stays in its own file; the halves are not joined, so no joining is
            // timed.
            commands.push_back({curl, "-s", "-f", "-r", std::to_string(half) + "-", "-o", sites().output() + ".2",
                                sites().b.base() + "/big.bin"});
        }
        bool ok = true;
        // All processes are started before the first wait, so the two halves transfer at the same
        // time.
        for (const auto& command : commands) {
            runs.push_back(std::make_unique<ferro::test::ChildProcess>());
            ferro::test::ChildProcess::Options options;
            options.dropRoot = false;
            ok &= runs.back()->start(command, options);
        }
        for (auto& run : runs) {
            int status = -1;
            // The &= does not short-circuit, so each process is waited for even after another has
            // failed.
            ok &= run->wait(std::chrono::minutes(5), &status) && status == 0;
        }
        if (!ok) {
            state.SkipWithError("curl failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSize);
    removeOutput();
    std::error_code ec;
    fs::remove(sites().output() + ".2", ec);
}

void BM_Download256MiB_OneSite_Ours(benchmark::State& state) { ours(state, 1); }
void BM_Download256MiB_OneSite_Peer(benchmark::State& state) { peer(state, 1); }
void BM_Download256MiB_TwoSites_Ours(benchmark::State& state) { ours(state, 2); }
void BM_Download256MiB_TwoSites_Peer(benchmark::State& state) { peer(state, 2); }

// Wall time is needed because curl works in child processes, whose CPU time this thread's clock
// misses. The five fixed passes move 1.25 GiB per case.
BENCHMARK(BM_Download256MiB_OneSite_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Download256MiB_OneSite_Peer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Download256MiB_TwoSites_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Download256MiB_TwoSites_Peer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
