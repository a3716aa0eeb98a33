// Transport hot paths: a message through the queue, a dispatch by id, and
// cutting a full read into frames.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "netio/Dispatcher.h"
#include "netio/MsgQueue.h"
#include "netio/NetTCPNBlock.h"
#include "platform/DebugOutput.h"

using namespace vexel::netio;

namespace {

struct Counter : rvNMsgProcedurer {
    uint64_t calls = 0;
    bool OnMessage(NetInfo*, const uint8_t*, uint32_t*) override {
        ++calls;
        return true;
    }
};

void BM_QueueWriteRead64(benchmark::State& state) {
    tsMemoryQueueEx queue(1 << 20);
    uint8_t payload[64] = {1, 2};
    uint8_t out[16384];
    uint32_t word = 0;
    vexel::kernel::rvMPID id{1, 2};
    for (auto _ : state) {
        queue.write(payload, sizeof payload, id, 0);
        benchmark::DoNotOptimize(queue.read(&word, out, sizeof out, &id));
    }
}
BENCHMARK(BM_QueueWriteRead64);

void BM_Dispatch(benchmark::State& state) {
    static Counter handler;
    rvNMsgDispatcher::registerProcedurer(300, &handler);
    uint8_t message[16] = {300 & 0xFF, 300 >> 8};
    uint32_t size = sizeof message;
    for (auto _ : state) benchmark::DoNotOptimize(rvNMsgDispatcher::process(nullptr, message, &size));
}
BENCHMARK(BM_Dispatch);

// One read of 16388 bytes holding 64-byte frames, cut and queued.
void BM_CutFullRead(benchmark::State& state) {
    NetTCPNBlock transport;
    transport.createMsgQueue(1000, 1 << 22);
    vexel::kernel::rvMPID id;
    transport._createNetInfo(id, platform::socketTcp());
    NetInfo* record = transport.getNetInfo(id);
    std::vector<uint8_t> stream;
    while (stream.size() + 68 <= kMaxReadSize) {
        const uint8_t header[4] = {64, 0, 0, 0};
        stream.insert(stream.end(), header, header + 4);
        stream.insert(stream.end(), 64, 7);
    }
    uint8_t out[16384];
    uint32_t word = 0;
    for (auto _ : state) {
        std::memcpy(record->fillPointer(), stream.data(), stream.size());
        NetTCP::combineLogicMessage(&transport, record, static_cast<uint32_t>(stream.size()));
        while (transport.getMsgQueue()->read(&word, out, sizeof out, &id) != 0) {
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(stream.size()));
}
BENCHMARK(BM_CutFullRead);

}  // namespace
