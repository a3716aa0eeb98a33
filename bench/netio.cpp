// Transport hot paths: a message through the queue, a dispatch by id, and
// 64-byte frames cut from a full read, in memory and over loopback, each
// beside a plain framer doing the same work.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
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

// A stream of 64-byte frames filling one full read (16388 bytes).
std::vector<uint8_t> frameStream64() {
    std::vector<uint8_t> stream;
    while (stream.size() + 68 <= kMaxReadSize) {
        const uint8_t header[4] = {64, 0, 0, 0};
        stream.insert(stream.end(), header, header + 4);
        stream.insert(stream.end(), 64, 7);
    }
    return stream;
}
constexpr size_t kFramesPerStream = kMaxReadSize / 68;

// The peer: what a program without the transport would do with the same
// bytes. Cuts frames from a receive buffer, keeps each (length word and
// payload) in a FIFO byte buffer, and hands them out one by one. One thread,
// no lock, no signal.
class PlainFramer {
public:
    PlainFramer() : fifo_(1 << 20) {}
    uint8_t* fillPointer() { return buffer_ + fill_; }
    size_t room() const { return sizeof buffer_ - fill_; }
    // n bytes arrived at the fill pointer: keep every whole frame.
    void cut(size_t n) {
        fill_ += n;
        size_t start = 0;
        while (fill_ - start >= 4) {
            uint32_t word;
            std::memcpy(&word, buffer_ + start, 4);
            const uint32_t size = (word & kPackSizeMask) + 4;
            if (fill_ - start < size) break;
            std::memcpy(fifo_.data() + tail_, buffer_ + start, size);
            tail_ += size;
            start += size;
        }
        std::memmove(buffer_, buffer_ + start, fill_ - start);
        fill_ -= start;
    }
    // The oldest frame's payload into out; its length, 0 when none is left.
    uint32_t take(uint8_t* out) {
        if (head_ == tail_) {
            head_ = tail_ = 0;
            return 0;
        }
        uint32_t word;
        std::memcpy(&word, fifo_.data() + head_, 4);
        const uint32_t length = word & kPackSizeMask;
        std::memcpy(out, fifo_.data() + head_ + 4, length);
        head_ += 4 + length;
        return length;
    }

private:
    uint8_t buffer_[kRecvBufferSize];
    size_t fill_ = 0;
    std::vector<uint8_t> fifo_;
    size_t head_ = 0;
    size_t tail_ = 0;
};

// One read of 16388 bytes holding 64-byte frames, cut and queued, then
// taken from the queue.
void BM_Frames64_Ours(benchmark::State& state) {
    NetTCPNBlock transport;
    transport.createMsgQueue(1000, 1 << 22);
    vexel::kernel::rvMPID id;
    transport._createNetInfo(id, platform::socketTcp());
    NetInfo* record = transport.getNetInfo(id);
    const std::vector<uint8_t> stream = frameStream64();
    uint8_t out[16384];
    uint32_t word = 0;
    // Taken as the consumers take them: a drained block at a time.
    tsMemoryQueueEx::Drain drain(*transport.getMsgQueue());
    for (auto _ : state) {
        std::memcpy(record->fillPointer(), stream.data(), stream.size());
        NetTCP::combineLogicMessage(&transport, record, static_cast<uint32_t>(stream.size()));
        while (drain.more() || drain.take()) drain.next(&word, out, sizeof out, &id);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(stream.size()));
}
BENCHMARK(BM_Frames64_Ours);

void BM_Frames64_Peer(benchmark::State& state) {
    auto framer = std::make_unique<PlainFramer>();
    const std::vector<uint8_t> stream = frameStream64();
    uint8_t out[16384];
    for (auto _ : state) {
        std::memcpy(framer->fillPointer(), stream.data(), stream.size());
        framer->cut(stream.size());
        while (framer->take(out) != 0) {
        }
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(stream.size()));
}
BENCHMARK(BM_Frames64_Peer);

// Loopback: each iteration sends one stream of 64-byte frames from a
// non-blocking socket of this thread and receives until all its frames were
// handed out, interleaving the two so that a full socket buffer never
// stalls. Ours receives through the non-blocking model and its queue, the
// peer with a plain recv and PlainFramer.
struct LoopbackPair {
    platform::SocketHandle listener = platform::kInvalidSocket;
    platform::SocketHandle sender = platform::kInvalidSocket;
    uint16_t port = 0;
    LoopbackPair() {
        listener = platform::socketTcp();
        platform::socketBind(listener, 0x7F000001u, 0);
        platform::socketListen(listener, 4);
        platform::socketLocalAddress(listener, nullptr, &port);
    }
    void accept() {
        if (platform::socketPoll(listener, platform::kPollRead, 5000000) > 0) sender = platform::socketAccept(listener);
        platform::socketSetNonBlocking(sender, true);
    }
    ~LoopbackPair() {
        if (sender != platform::kInvalidSocket) platform::socketClose(sender);
        platform::socketClose(listener);
    }
    // Sends what the socket takes of stream from offset on; the new offset.
    size_t push(const std::vector<uint8_t>& stream, size_t offset) {
        if (offset == stream.size()) return offset;
        const platform::ConstBuffer piece{stream.data() + offset, stream.size() - offset};
        const int64_t n = platform::socketSend(sender, &piece, 1);
        return n > 0 ? offset + static_cast<size_t>(n) : offset;
    }
};

// Each round sends one stream and calls receive (which returns the frames
// it handed out) until all of the stream's frames came out.
template <class Receive>
void loopbackRounds(benchmark::State& state, LoopbackPair& pair, Receive receive) {
    const std::vector<uint8_t> stream = frameStream64();
    for (auto _ : state) {
        size_t sent = 0;
        size_t frames = 0;
        while (frames < kFramesPerStream) {
            sent = pair.push(stream, sent);
            frames += receive();
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(stream.size()));
}

void BM_Loopback64_Ours(benchmark::State& state) {
    LoopbackPair pair;
    NetTCPNBlock transport;
    transport.createMsgQueue(1000, 1 << 22);
    vexel::kernel::rvMPID id;
    transport.connect(id, "127.0.0.1", pair.port);
    pair.accept();
    uint8_t out[16384];
    uint32_t word = 0;
    vexel::kernel::rvMPID from;
    // Until the connect event: the connection is then established.
    for (int i = 0; i < 100000 && transport.getMsgQueue()->read(&word, out, sizeof out, &from) == 0; ++i) {
        transport.receive(id);
    }
    tsMemoryQueueEx::Drain drain(*transport.getMsgQueue());
    loopbackRounds(state, pair, [&] {
        size_t frames = 0;
        if (!transport.receive(id)) state.SkipWithError("connection lost");
        while (drain.more() || drain.take())
            if (drain.next(&word, out, sizeof out, &from) != 0) ++frames;
        return frames;
    });
}
BENCHMARK(BM_Loopback64_Ours);

void BM_Loopback64_Peer(benchmark::State& state) {
    LoopbackPair pair;
    const platform::SocketHandle receiver = platform::socketTcp();
    platform::socketConnect(receiver, 0x7F000001u, pair.port);
    pair.accept();
    auto framer = std::make_unique<PlainFramer>();
    uint8_t out[16384];
    loopbackRounds(state, pair, [&] {
        size_t frames = 0;
        const int64_t n = platform::socketReceive(receiver, framer->fillPointer(),
                                                  std::min<size_t>(framer->room(), kMaxReadSize), true);
        if (n > 0) framer->cut(static_cast<size_t>(n));
        while (framer->take(out) != 0) ++frames;
        return frames;
    });
    platform::socketClose(receiver);
}
BENCHMARK(BM_Loopback64_Peer);

}  // namespace
