#pragma once
// MsgSignal: the transport's message semaphore (initial count 0, maximum 1):
// released after every queued message or event, so a consumer can sleep
// until there is something to read. Wait results keep the Win32 numbers.
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace vexel::netio {

constexpr uint32_t kSignalObject0 = 0x00000000u;   // signalled (and taken)
constexpr uint32_t kSignalTimeout = 0x00000102u;   // time-out passed first
constexpr uint32_t kSignalFailed = 0xFFFFFFFFu;    // closed, or closed while waiting
constexpr uint32_t kSignalInfinite = 0xFFFFFFFFu;  // wait without time-out

class MsgSignal {
public:
    MsgSignal(int32_t initialCount, int32_t maximumCount);
    MsgSignal(const MsgSignal&) = delete;
    MsgSignal& operator=(const MsgSignal&) = delete;

    // Adds one; fails (no effect) past the maximum or once closed.
    bool release();
    // Takes one, waiting up to timeoutMs.
    uint32_t wait(uint32_t timeoutMs);
    // Wakes every waiter with kSignalFailed; later waits fail at once.
    void close();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int32_t count_;
    int32_t maximum_;
    bool closed_ = false;
};

}  // namespace vexel::netio
