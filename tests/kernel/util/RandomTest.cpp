/*
 * Replays the generator's 32-bit recurrence beside it and compares each scaled draw, then checks
 * that draws stay below a range of bounds.
 */
#include <gtest/gtest.h>

#include "kernel/util/Random.h"

using namespace vexel::kernel;

TEST(LcgRandom, SequenceFromAKnownSeed) {
    LcgRandom random(1);
    // seed 1 -> 134775814 -> ...; each draw is the high word of n * seed.
    uint32_t seed = 1;
    for (int i = 0; i < 5; ++i) {
        seed = seed * 134775813u + 1u;
        // The product needs 64 bits: 1000 * 134775814 shifted right by 32 gives 31 for the first
        // draw.
        EXPECT_EQ(random.next(1000), static_cast<uint32_t>((uint64_t{1000} * seed) >> 32));
    }
    LcgRandom fixed(12345);
    EXPECT_EQ(fixed.next(100), 38u);
    EXPECT_EQ(fixed.next(100), 28u);
    EXPECT_EQ(fixed.next(0), 5225u);  // the default bound 0xFFFF
}

TEST(LcgRandom, DrawsStayBelowTheBound) {
    LcgRandom random(99);
    for (uint32_t n : {1u, 2u, 7u, 65535u, 0xFFFFFFFFu}) {
        for (int i = 0; i < 200; ++i) EXPECT_LT(random.next(n), n);
    }
    for (int i = 0; i < 200; ++i) EXPECT_LT(random.next(0), 0xFFFFu);
}
