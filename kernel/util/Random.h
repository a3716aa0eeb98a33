#pragma once
// The kernel's shared random generator: the generator itself and the one
// instance native code and scripts draw from ("Rand" in bindings/RandomLua.h).
#include <cstdint>

namespace vexel::kernel {

// Linear congruential generator: seed = seed * 134775813 + 1 (mod 2^32); a
// draw below n is the high word of n * seed. Deterministic for a seed.
class LcgRandom {
public:
    explicit LcgRandom(uint32_t seed = 0, uint32_t defaultBound = 0xFFFF) : seed_(seed), bound_(defaultBound) {}

    void setSeed(uint32_t seed) { seed_ = seed; }
    uint32_t getSeed() const { return seed_; }
    void setDefaultBound(uint32_t bound) { bound_ = bound; }

    // 0..n-1; n = 0 draws below the default bound.
    uint32_t next(uint32_t n) {
        if (n == 0) n = bound_;
        seed_ = seed_ * 134775813u + 1u;
        return static_cast<uint32_t>((static_cast<uint64_t>(n) * seed_) >> 32);
    }

private:
    uint32_t seed_;
    uint32_t bound_;
};

// A draw of the shared generator: 0..n-1, 0..65534 for n = 0. Seeded from
// the kernel clock on the first call. Main thread only.
uint32_t randomInt(uint32_t n);

}  // namespace vexel::kernel
