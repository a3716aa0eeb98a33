// The network client's receive path: 20,000 scrambled messages of 20 to 200
// bytes queued on one connection, drained by one poll through the handler
// family into the consumer the game has for them: each is a script buffer's
// removal (951) for a player the world's consumer looks up among the
// players in view and, nobody being in view, passes over. Beside it a plain
// loop that copies the same bytes and applies the same table lookups. Info
// lines are dropped by the appenders' masks, and in a second pair also
// written to a file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "bench/harness/GameBench.h"
#include "game/app/MyView.h"
#include "game/net/ClientNetIO.h"
#include "game/net/NetScramble.h"
#include "game/world/Game.h"
#include "kernel/objects/ObjectFactory.h"
#include "kernel/runtime/Logger.h"
#include "kernel/server/KernelApi.h"
#include "netio/MsgQueue.h"
#include "netio/NetioClasses.h"
#include "platform/DebugOutput.h"
#include "platform/Socket.h"

namespace {

constexpr int kMessages = 20000;
constexpr uint16_t kId = 951;

struct Wire {
    std::vector<std::vector<uint8_t>> payloads;  // seed + scrambled record, as queued
    Wire() {
        std::mt19937 rng(97);
        uint8_t inverse[256];
        const auto& tables = game::net::gameScrambleTables();
        game::net::invertSubst(tables.recvSubst, inverse);
        for (int i = 0; i < kMessages; ++i) {
            std::vector<uint8_t> record(20 + rng() % 181);
            for (auto& b : record) b = static_cast<uint8_t>(rng());
            record[0] = kId & 0xFF;
            record[1] = kId >> 8;
            const uint16_t s = game::net::markSeed(static_cast<uint16_t>(rng()));
            std::vector<uint8_t> p(record.size() + 2);
            p[0] = static_cast<uint8_t>(s);
            p[1] = static_cast<uint8_t>(s >> 8);
            game::net::scrambleBytes(inverse, tables.recvKey, s, static_cast<uint32_t>(i), 0, record.data(),
                                     p.data() + 2, static_cast<uint32_t>(record.size()));
            payloads.push_back(std::move(p));
        }
    }
};

const Wire& wire() {
    static const Wire w;
    return w;
}

void quietInfo(bool toFile) {
    using namespace vexel::kernel;
    LOGGER& log = l3Kernel_GetLogger();
    log.setAppenderMask(&GetConsoleAppender(), LOG_ALL & ~LOG_INFO);
    log.setAppenderMask(&GetOutputDebugAppender(), LOG_ALL & ~LOG_INFO);
    log.setAppenderMask(&GetMDebugAppender(), LOG_ALL & ~LOG_INFO);
    if (toFile) {
        log.addAppender(&GetFileAppender(), LOG_ALL, "/tmp/bench_game_netclient.log");
        log.setAppenderMask(&GetFileAppender(), LOG_ALL);
    } else {
        log.setAppenderMask(&GetFileAppender(), LOG_ALL & ~LOG_INFO);
    }
}

void runOurs(benchmark::State& state, bool toFile) {
    platform::setDebugOutputHook([](const char*, void*) {}, nullptr);
    quietInfo(toFile);
    vexel::kernel::l3ObjectFactory::install(vexel::kernel::l3Kernel_GetServer()->getFactory());
    vexel::netio::registerNetioClasses();
    // The world the records reach, with nobody in view.
    CGame* world = theView().GetGame();
    if (!world->m_mapPlayers.empty() || world->GetUser() != nullptr) return state.SkipWithError("someone is in view");
    CClientNetIO_M client;
    const game_bench::Loopback ends = game_bench::connectLoopbackGame(client, true);
    vexel::netio::NetInfo* record = client.GetConnection();
    vexel::netio::tsMemoryQueueEx* queue = client.transport()->getMsgQueue();
    const auto& w = wire();
    for (auto _ : state) {
        state.PauseTiming();
        record->_nRecvSeq = 0;
        {
            vexel::netio::tsMemoryQueueEx::Batch batch(*queue);
            for (const auto& p : w.payloads) batch.add(p.data(), static_cast<uint32_t>(p.size()), record->_id, 0);
        }
        state.ResumeTiming();
        client.Poll();
    }
    if (record->_nRecvSeq != kMessages) state.SkipWithError("not every message was unscrambled");
    state.SetItemsProcessed(state.iterations() * kMessages);
    platform::socketClose(ends.peer);
    platform::socketClose(ends.listener);
}

void runPlain(benchmark::State& state) {
    const auto& w = wire();
    const auto& tables = game::net::gameScrambleTables();
    std::vector<uint8_t> buffer(16384);
    for (auto _ : state) {
        uint64_t consumed = 0;
        uint32_t c = 0;
        for (const auto& p : w.payloads) {
            std::memcpy(buffer.data(), p.data(), p.size());
            const uint16_t s = static_cast<uint16_t>(buffer[0] | buffer[1] << 8);
            const uint32_t n = static_cast<uint32_t>(p.size() - 2);
            game::net::unscrambleBytes(tables.recvSubst, tables.recvKey, s, c++, 0, buffer.data() + 2, buffer.data(), n);
            consumed += buffer[2];
        }
        benchmark::DoNotOptimize(consumed);
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
}

void BM_DrainScrambled_Ours(benchmark::State& state) { runOurs(state, false); }
void BM_DrainScrambled_Plain(benchmark::State& state) { runPlain(state); }
void BM_DrainScrambledInfoToFile_Ours(benchmark::State& state) { runOurs(state, true); }
void BM_DrainScrambledInfoToFile_Plain(benchmark::State& state) { runPlain(state); }

BENCHMARK(BM_DrainScrambled_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrainScrambled_Plain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrainScrambledInfoToFile_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrainScrambledInfoToFile_Plain)->Unit(benchmark::kMillisecond);

}  // namespace
