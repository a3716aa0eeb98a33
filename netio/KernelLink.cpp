/*
 * Looks up configuration integers and draws 16-bit random values from one generator shared by the
 * whole process.
 */
#include "netio/KernelLink.h"

#include <chrono>
#include <mutex>
#include <random>

#include "kernel/runtime/CoreConfig.h"

namespace vexel::netio {

bool queryConfigInteger(const char* name, int32_t* value) {
    int32_t v = 0;
    if (name == nullptr || !kernel::l3Kernel_GetCoreConfig().queryIntegerVar(name, v)) return false;
    // A null value turns the call into a test for presence; on failure *value stays untouched.
    if (value) *value = v;
    return true;
}

uint16_t kernelRandom16() {
    static std::mutex lock;
    static std::minstd_rand generator(
        static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    // Drawing advances the shared generator state, so callers take turns.
    std::lock_guard<std::mutex> guard(lock);
    return static_cast<uint16_t>(generator() & 0xFFFF);
}

}  // namespace vexel::netio
