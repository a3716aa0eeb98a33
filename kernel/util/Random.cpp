/*
 * Forwards each draw to one function-local static generator, so all callers of randomInt advance
 * the same sequence.
 */
#include "kernel/util/Random.h"

#include "kernel/runtime/Time.h"

namespace vexel::kernel {

namespace {

LcgRandom& sharedRandom() {
    static LcgRandom random(static_cast<uint32_t>(l3Kernel_GetTime()), 0xFFFF);
    return random;
}

}  // namespace

uint32_t randomInt(uint32_t n) { return sharedRandom().next(n); }

}  // namespace vexel::kernel
