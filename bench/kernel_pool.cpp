// Pooled records against plain heap records, and a signal emit: the costs a
// frame pays per network event or window message.
#include <benchmark/benchmark.h>

#include <memory>

#include "kernel/util/MemoryPool.h"
#include "kernel/util/Signaler.h"

namespace {

// Times batches of 16 records through allocation, access and release, in a pool with either lock
// policy and on the heap, then times a signal emit with 14 handlers connected. The record is 64
// bytes with 4-byte ints: 12 of fields and 52 of payload.
struct Event {
    int type = 0;
    int data1 = 0;
    int data2 = 0;
    char payload[52] = {};
};

template <class Lock>
void BM_PoolAllocGetRelease(benchmark::State& state) {
    // Lives outside the loop, so its construction is not timed and released records can be used
    // again by later iterations.
    vexel::kernel::CMemoryPool<Event, 1, 64, Lock> pool;
    vexel::kernel::rvMPID ids[16];
    for (auto _ : state) {
        // All 16 are live together before any is released, so a batch is more than one slot handed
        // back and forth.
        for (auto& id : ids) pool.alloc(id)->type = 1;
        for (auto& id : ids) benchmark::DoNotOptimize(pool.get(id));
        for (auto& id : ids) pool.release(id);
    }
    state.SetItemsProcessed(state.iterations() * 16);
}
BENCHMARK(BM_PoolAllocGetRelease<vexel::kernel::LockNull>);
BENCHMARK(BM_PoolAllocGetRelease<vexel::kernel::LockCS>);

void BM_HeapNewDelete(benchmark::State& state) {
    std::unique_ptr<Event> records[16];
    for (auto _ : state) {
        for (auto& r : records) {
            r = std::make_unique<Event>();
            r->type = 1;
        }
        for (auto& r : records) benchmark::DoNotOptimize(r.get());
        for (auto& r : records) r.reset();
    }
    state.SetItemsProcessed(state.iterations() * 16);
}
BENCHMARK(BM_HeapNewDelete);

int32_t countCalls(vexel::kernel::Signaler*, void* argument, void*, uint32_t) {
    // The counter arrives through emit's argument, not through connect, which passed null.
    ++*static_cast<int*>(argument);
    return 1;
}

void BM_SignalerEmit(benchmark::State& state) {
    vexel::kernel::Signaler hub;
    const char* names[] = {"char", "keydown", "keyup", "buttondown", "buttonup", "mousemove", "mousewheel",
                           "expose", "resize", "active", "close", "destroy", "idle", "pre_trans_msg"};
    // The emitted name is connected last, after 13 others.
    for (const char* name : names) hub.connect(name, countCalls, nullptr, 0);
    int calls = 0;
    for (auto _ : state) benchmark::DoNotOptimize(hub.emit("pre_trans_msg", &calls));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SignalerEmit);

}  // namespace
