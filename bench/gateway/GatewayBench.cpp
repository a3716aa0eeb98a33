// Round trips and a 1 MiB transfer through the gateway transport against a
// small echo server in a second process, beside the same exchanges done
// with four plain futex words in a shared block (the peer). The second
// process is this program again, told its role through the environment.
//
// The host's view: BM_ApiRoundTrip_Ours makes the same small round trips
// through the exported functions (a connection with both transports, a
// service request and the read of its reply) against the fake gateway
// server the gateway tests start, a program of its own with a thread per
// client. Its peer, BM_ApiRoundTrip_FutexPeer, is the futex round trip of
// BM_RoundTrip_Peer measured again right after it, so that both see the
// same load. The goal is read against that peer: a round trip through the
// exported functions takes at most 1.4 times the futex round trip (on a
// quiet machine the peer makes about 28,000 a second, so 1.4 times is
// 20,000 a second; a number of round trips a second alone moves with
// the machine's load by a factor of two).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "gateway/api/Connections.h"
#include "gateway/api/DebugTrace.h"
#include "gateway/api/Dorlink.h"
#include "gateway/transport/BlockProtocol.h"
#include "gateway/transport/DrvGateway.h"
#include "platform/HostFiles.h"
#include "platform/Process.h"
#include "platform/Settings.h"
#include "platform/SharedMemory.h"

using namespace dorlink;

namespace {

constexpr const char* kRoleVariable = "FERRO_BENCH_GATEWAY_ROLE";
constexpr const char* kBaseName = "BenchGateway";
constexpr size_t kSmall = 16;
constexpr size_t kLarge = 1u << 20;

// A request of at most kSmall bytes is echoed; a longer one is answered
// with its length (4 bytes).
std::vector<uint8_t> answer(const std::vector<uint8_t>& request) {
    if (request.size() <= kSmall) return request;
    const uint32_t n = static_cast<uint32_t>(request.size());
    return {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16),
            static_cast<uint8_t>(n >> 24)};
}

// ---------------------------------------------------------------- ours

// The server side of the handshake and block protocol for one client.
[[noreturn]] void runEchoServer() {
    using platform::Handle;
    const std::string n = kBaseName;
    Handle mutex = platform::createNamedMutex(n + kMutexAccess, false);
    Handle page = platform::createFileMapping(n, kHandshakePageSize);
    auto* pageView = static_cast<char*>(platform::mapView(page, kHandshakePageSize));
    Handle start = platform::createNamedEvent(n + kAccessStart, false, false);
    Handle answerEvent = platform::createNamedEvent(n + kAccessServerData, false, false);
    Handle end = platform::createNamedEvent(n + kAccessEnd, false, false);
    Handle ready = platform::createNamedEvent(n + "_BENCH_READY", true, true);
    if (!mutex || !pageView || !start || !answerEvent || !end || !ready) std::_Exit(1);
    while (platform::waitForObject(start, 1000) != platform::kWaitObject0) {
    }
    const std::string m = n + "_Client";
    Handle mapping = platform::createFileMapping(m, kClientMappingSize);
    auto* view = static_cast<uint8_t*>(platform::mapView(mapping, kClientMappingSize));
    const char* suffixes[] = {kClientData, kClientDataReady, kServerData, kServerDataReady, kCloseServer, kCloseClient};
    Handle events[6];
    for (int i = 0; i < 6; ++i) events[i] = platform::createNamedEvent(m + suffixes[i], false, false);
    std::snprintf(pageView, kHandshakePageSize, "%s", m.c_str());
    platform::setNamedEvent(answerEvent);
    platform::waitForObject(end, 5000);
    std::vector<uint8_t> request;
    for (;;) {
        if (platform::waitForObject(events[0], 1000) != platform::kWaitObject0) continue;
        if (platform::waitForObject(events[4], 0) == platform::kWaitObject0) std::_Exit(0);  // the client closed
        const BlockHeader h = readBlockHeader(view);
        if (!blockHeaderValid(h)) std::_Exit(1);
        request.insert(request.end(), view + kBlockHeaderSize, view + kBlockHeaderSize + h.length);
        platform::setNamedEvent(events[1]);
        if (h.flags & kBlockMoreFollows) continue;
        const std::vector<uint8_t> reply = answer(request);
        request.clear();
        BlockHeader out;
        out.channel = h.channel;
        out.functionId = h.functionId;
        out.length = static_cast<uint32_t>(reply.size());
        writeBlockHeader(view + kAreaSize, out);
        std::memcpy(view + kAreaSize + kBlockHeaderSize, reply.data(), reply.size());
        platform::setNamedEvent(events[2]);
        while (platform::waitForObject(events[3], 1000) != platform::kWaitObject0) {
        }
    }
}

// ---------------------------------------------------------------- peer

// Four futex words standing for the four data events, and the two areas.
struct PeerBlock {
    std::atomic<uint32_t> clientData;
    std::atomic<uint32_t> clientReady;
    std::atomic<uint32_t> serverData;
    std::atomic<uint32_t> serverReady;
    uint32_t length;  // of the block in the area written last
    uint32_t more;    // more blocks of the message follow
    uint8_t area[2][kAreaSize];
};

std::string peerFileName() { return "/ferro-bench-gateway-peer-" + std::to_string(getuid()); }

PeerBlock* mapPeerBlock(bool create) {
    const int fd = shm_open(peerFileName().c_str(), O_RDWR | (create ? O_CREAT | O_TRUNC : 0), 0600);
    if (fd < 0) return nullptr;
    if (create && ftruncate(fd, sizeof(PeerBlock)) != 0) {
        close(fd);
        return nullptr;
    }
    void* p = mmap(nullptr, sizeof(PeerBlock), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    return p == MAP_FAILED ? nullptr : static_cast<PeerBlock*>(p);
}

void signalWord(std::atomic<uint32_t>& word) {
    word.fetch_add(1, std::memory_order_release);
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE, 1, nullptr, nullptr, 0);
}

// Waits until the word moves past seen; returns its new value.
uint32_t waitWord(std::atomic<uint32_t>& word, uint32_t seen) {
    for (;;) {
        const uint32_t now = word.load(std::memory_order_acquire);
        if (now != seen) return now;
        syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT, seen, nullptr, nullptr, 0);
    }
}

[[noreturn]] void runPeerServer() {
    PeerBlock* b = mapPeerBlock(false);
    if (!b) std::_Exit(1);
    std::vector<uint8_t> request;
    uint32_t seenData = b->clientData.load();
    uint32_t seenReady = b->serverReady.load();
    signalWord(b->clientReady);  // up and running
    for (;;) {
        seenData = waitWord(b->clientData, seenData);
        request.insert(request.end(), b->area[0], b->area[0] + b->length);
        const bool more = b->more != 0;
        signalWord(b->clientReady);
        if (more) continue;
        const std::vector<uint8_t> reply = answer(request);
        request.clear();
        std::memcpy(b->area[1], reply.data(), reply.size());
        b->length = static_cast<uint32_t>(reply.size());
        b->more = 0;
        signalWord(b->serverData);
        seenReady = waitWord(b->serverReady, seenReady);
    }
}

// Chooses the role before anything else runs: the second process never
// reaches the benchmarks.
struct RoleSwitch {
    RoleSwitch() {
        const char* role = std::getenv(kRoleVariable);
        if (!role) {
            // Named objects of this run in a name space of their own.
            setenv("FERRO_OBJECT_NAMESPACE", ("bench-gateway-" + std::to_string(getpid())).c_str(), 1);
            return;
        }
        prctl(PR_SET_PDEATHSIG, SIGKILL);  // ends with the benchmark
        if (std::strcmp(role, "echo") == 0) runEchoServer();
        if (std::strcmp(role, "peer") == 0) runPeerServer();
        std::_Exit(1);
    }
    // After every setup has gone (they are made later, so they end first):
    // the registry and the mappings of this run's name space, whichever
    // cases ran.
    ~RoleSwitch() {
        const std::string prefix = "ferro-objects-" + std::to_string(getuid()) + "-" +
                                   std::getenv("FERRO_OBJECT_NAMESPACE");
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", ec)) {
            const std::string name = entry.path().filename().string();
            if (name == prefix || name.rfind(prefix + "-", 0) == 0) shm_unlink(("/" + name).c_str());
        }
    }
} g_roleSwitch;

// The second process, killed when the benchmark program ends.
class Server {
public:
    explicit Server(const char* role) {
        setenv(kRoleVariable, role, 1);
        handle_ = platform::startProcess(platform::executablePath(), {}, &pid_);
        unsetenv(kRoleVariable);
    }
    ~Server() {
        if (!handle_) return;
        kill(static_cast<pid_t>(pid_), SIGKILL);
        platform::waitForObject(handle_, 10000);
        platform::closeHandle(handle_);
    }
    bool started() const { return handle_ != platform::kNoHandle; }
    pid_t pid() const { return static_cast<pid_t>(pid_); }

private:
    platform::Handle handle_ = platform::kNoHandle;
    uint32_t pid_ = 0;
};

// The transport connected to the echo server, made once for all cases.
struct OursSetup {
    std::unique_ptr<Server> server;
    std::unique_ptr<DrvGatewaySharedMem> transport;
    bool ok = false;
    OursSetup() {
        server = std::make_unique<Server>("echo");
        if (!server->started()) return;
        // The server's objects exist once it has made its ready event.
        for (int i = 0; i < 500; ++i) {
            platform::Handle ready = platform::openNamedEvent(std::string(kBaseName) + "_BENCH_READY");
            if (ready) {
                platform::closeHandle(ready);
                break;
            }
            usleep(10000);
        }
        transport = std::make_unique<DrvGatewaySharedMem>(1);
        ConnectParameters parameters;
        parameters.baseName = kBaseName;
        ok = transport->Connect(&parameters) == 1;
    }
    ~OursSetup() {
        if (transport) transport->Disconnect();
        transport.reset();
        server.reset();
    }
};

OursSetup& ours() {
    static OursSetup s;
    return s;
}

struct PeerSetup {
    PeerBlock* block = mapPeerBlock(true);
    std::unique_ptr<Server> server;
    uint32_t seenReady = 0;
    uint32_t seenData = 0;
    bool ok = false;
    PeerSetup() {
        if (!block) return;
        server = std::make_unique<Server>("peer");
        if (!server->started()) return;
        seenReady = waitWord(block->clientReady, 0);
        ok = true;
    }
    ~PeerSetup() {
        server.reset();
        if (block) munmap(block, sizeof(PeerBlock));
        shm_unlink(peerFileName().c_str());
    }
    // Sends request in blocks and takes the whole reply.
    void exchange(const uint8_t* data, size_t size, std::vector<uint8_t>* reply) {
        size_t sent = 0;
        do {
            const size_t length = std::min(size - sent, kMaxBlockPayload);
            std::memcpy(block->area[0], data + sent, length);
            block->length = static_cast<uint32_t>(length);
            block->more = sent + length < size ? 1 : 0;
            signalWord(block->clientData);
            seenReady = waitWord(block->clientReady, seenReady);
            sent += length;
        } while (sent < size);
        seenData = waitWord(block->serverData, seenData);
        reply->assign(block->area[1], block->area[1] + block->length);
        signalWord(block->serverReady);
    }
};

PeerSetup& peer() {
    static PeerSetup s;
    return s;
}

// What the client process and the server process have spent so far: CPU
// time of all their threads and the context switches of all their threads.
struct Cost {
    double cpuSeconds = 0;
    double switches = 0;
};

double cpuSecondsOf(pid_t pid) {
    clockid_t clock = CLOCK_PROCESS_CPUTIME_ID;
    if (pid != 0 && clock_getcpuclockid(pid, &clock) != 0) return 0;
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double switchesOf(pid_t pid) {
    const std::string tasks = pid == 0 ? "/proc/self/task" : "/proc/" + std::to_string(pid) + "/task";
    double total = 0;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
        std::ifstream in(task.path() / "status");
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                total += std::stod(line.substr(line.find(':') + 1));
    }
    return total;
}

Cost costOf(pid_t server) {
    Cost c;
    c.cpuSeconds = cpuSecondsOf(0) + (server > 0 ? cpuSecondsOf(server) : 0);
    c.switches = switchesOf(0) + (server > 0 ? switchesOf(server) : 0);
    return c;
}

// Round trips of a request of size bytes; exchange sends it and takes the
// reply, false when that failed. Besides the rate it reports what one round
// trip costs both processes together: CPU microseconds and context switches.
template <class Exchange>
void roundTrips(benchmark::State& state, bool ready, pid_t server, size_t size, Exchange exchange) {
    if (!ready) {
        state.SkipWithError("the second process could not be reached");
        return;
    }
    const std::vector<uint8_t> request(size, 0x5A);
    std::vector<uint8_t> reply;
    const Cost before = costOf(server);
    for (auto _ : state) {
        if (!exchange(request, &reply)) {
            state.SkipWithError("request failed");
            break;
        }
    }
    const Cost after = costOf(server);
    const double n = state.iterations() ? static_cast<double>(state.iterations()) : 1.0;
    state.counters["round_trips/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                         benchmark::Counter::kIsRate);
    state.counters["cpu_us/rt"] = (after.cpuSeconds - before.cpuSeconds) * 1e6 / n;
    state.counters["switches/rt"] = (after.switches - before.switches) / n;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

void roundTripsOurs(benchmark::State& state, size_t size) {
    OursSetup& s = ours();
    roundTrips(state, s.ok, s.server ? s.server->pid() : 0, size,
               [&](const std::vector<uint8_t>& request, std::vector<uint8_t>* reply) {
        return s.transport->Request(7, 0, request.data(), static_cast<uint32_t>(request.size()), reply);
    });
}

void roundTripsPeer(benchmark::State& state, size_t size) {
    PeerSetup& s = peer();
    roundTrips(state, s.ok, s.server ? s.server->pid() : 0, size,
               [&](const std::vector<uint8_t>& request, std::vector<uint8_t>* reply) {
        s.exchange(request.data(), request.size(), reply);
        return true;
    });
}

void BM_RoundTrip_Ours(benchmark::State& state) { roundTripsOurs(state, kSmall); }
void BM_RoundTrip_Peer(benchmark::State& state) { roundTripsPeer(state, kSmall); }
void BM_Transfer1MiB_Ours(benchmark::State& state) { roundTripsOurs(state, kLarge); }
void BM_Transfer1MiB_Peer(benchmark::State& state) { roundTripsPeer(state, kLarge); }
// What the receiver pays per block to see whether the server is still
// there: a look at the server's close event by name (what opening it,
// polling it and closing it again would find).
void BM_ServerCheck(benchmark::State& state) {
    if (!ours().ok) {
        state.SkipWithError("the echo server could not be reached");
        return;
    }
    const std::string name = std::string(kBaseName) + "_Client" + kCloseClient;
    int hint = -1;
    for (auto _ : state) benchmark::DoNotOptimize(platform::lookAtNamedEvent(name, &hint));
}
BENCHMARK(BM_ServerCheck);

BENCHMARK(BM_RoundTrip_Ours)->UseRealTime();
BENCHMARK(BM_RoundTrip_Peer)->UseRealTime();
BENCHMARK(BM_Transfer1MiB_Ours)->UseRealTime();
BENCHMARK(BM_Transfer1MiB_Peer)->UseRealTime();

// ---------------------------------------------------------------- host's view

// The fake gateway server of the gateway tests, started as the gateway the
// library connects to, with the settings store in a folder of this run.
// $FERRO_BENCH_GATEWAY_SERVER names another build of that server, so that
// two builds of this benchmark can be compared each with its own.
const char* fakeGatewayPath() {
    const char* path = std::getenv("FERRO_BENCH_GATEWAY_SERVER");
    return path && *path ? path : FAKE_GATEWAY_PATH;
}

struct ApiSetup {
    std::string settings;
    platform::Handle server = platform::kNoHandle;
    uint32_t pid = 0;
    int32_t connection = -1;
    bool ok = false;
    ApiSetup() {
        char folder[] = "/tmp/ferro-bench-gateway-XXXXXX";
        if (!mkdtemp(folder)) return;
        settings = folder;
        platform::setSettingsRoot(settings);
        platform::writeSettingsDword(kClientSettingsKey, "AutostartTimeout", 5000);
        platform::writeSettingsString(kClientSettingsKey, kGatewayProgramSetting, fakeGatewayPath());
        setenv("FAKE_GATEWAY_LIFETIME", "36000", 1);  // ends with this program, not after 30 s
        server = platform::startProcess(fakeGatewayPath(), {"/noinfo"}, &pid);
        unsetenv("FAKE_GATEWAY_LIFETIME");
        if (!server) return;
        for (int i = 0; i < 500; ++i) {
            platform::Handle ready = platform::openNamedEvent(kGatewayEventName);
            if (ready) {
                platform::closeHandle(ready);
                break;
            }
            usleep(10000);
        }
        connection = DorlinkGConnectGateway(kGatewayTypeLocal, 0, 0, nullptr);
        ok = connection >= 0;
    }
    ~ApiSetup() {
        if (connection >= 0) DorlinkGDisconnectGateway(connection);
        if (server) {
            kill(static_cast<pid_t>(pid), SIGKILL);
            platform::waitForObject(server, 10000);
            platform::closeHandle(server);
        }
        platform::setSettingsRoot("");
        std::error_code ec;
        if (!settings.empty()) std::filesystem::remove_all(settings, ec);
    }
};

ApiSetup& api() {
    static ApiSetup s;
    return s;
}

// The fake server's echo service.
constexpr uint32_t kEchoService = 5004;

void BM_ApiRoundTrip_Ours(benchmark::State& state) {
    ApiSetup& s = api();
    roundTrips(state, s.ok, static_cast<pid_t>(s.pid), kSmall, [&](const std::vector<uint8_t>& request, std::vector<uint8_t>* reply) {
        const uint32_t size =
            DorlinkGSendService(s.connection, kEchoService, request.data(), static_cast<uint32_t>(request.size()));
        if (size != request.size()) return false;
        reply->resize(size);
        return DorlinkGReadService(s.connection, reply->data(), size) == size;
    });
}
BENCHMARK(BM_ApiRoundTrip_Ours)->UseRealTime();
BENCHMARK(BM_RoundTrip_Peer)->Name("BM_ApiRoundTrip_FutexPeer")->UseRealTime();

}  // namespace
