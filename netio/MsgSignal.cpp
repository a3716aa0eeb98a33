/*
 * Builds a counting semaphore from a mutex and a condition variable: release adds a unit, wait
 * takes one, and close ends both for good, since nothing here resets closed_.
 */
#include "netio/MsgSignal.h"

#include <chrono>

namespace vexel::netio {

MsgSignal::MsgSignal(int32_t initialCount, int32_t maximumCount) : count_(initialCount), maximum_(maximumCount) {}

bool MsgSignal::release() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_ || count_ >= maximum_) return false;
        ++count_;
    }
    changed_.notify_one();
    return true;
}

uint32_t MsgSignal::wait(uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    auto ready = [this] { return closed_ || count_ > 0; };
    if (timeoutMs == kSignalInfinite) {
        changed_.wait(lock, ready);
    } else if (!changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready)) {
        return kSignalTimeout;
    }
    // Tested before the count, so units still left are not handed out once the signal is closed.
    if (closed_) return kSignalFailed;
    --count_;
    return kSignalObject0;
}

void MsgSignal::close() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
    }
    changed_.notify_all();
}

}  // namespace vexel::netio
