#include "netio/KernelLink.h"

#include <chrono>
#include <mutex>
#include <random>

namespace vexel::netio {

bool queryConfigInteger(const char*, int32_t*) {
    // No configuration store is linked in yet: every integer is absent.
    return false;
}

uint16_t kernelRandom16() {
    static std::mutex lock;
    static std::minstd_rand generator(
        static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::lock_guard<std::mutex> guard(lock);
    return static_cast<uint16_t>(generator() & 0xFFFF);
}

}  // namespace vexel::netio
