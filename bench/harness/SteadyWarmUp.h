#pragma once
// Warm-up until a frame's time has settled, for the steady-frame cases of
// the text and GUI benchmarks. A fixed number of warm frames leaves the
// first case of a process slower than the same case later (the driver's
// arrays still being faulted in, caches and the clock speed still coming
// up), so a ratio then depends on the order the cases run in. Each case
// instead draws batches of frames until two batches in a row take within
// kSettled of each other, before every measurement; with that, declaration
// order and random interleaving give the same ratios.
#include <algorithm>
#include <chrono>
#include <cmath>

namespace benchsupport {

// Draws at least minFrames frames, then batches of kBatch frames until two
// consecutive batches differ by at most kSettled of the slower, or until
// kMaxWarmUp has passed.
template <class Frame>
void warmUntilSteady(Frame&& frame, int minFrames) {
    constexpr int kBatch = 10;
    constexpr double kSettled = 0.03;
    constexpr auto kMaxWarmUp = std::chrono::seconds(3);
    using Clock = std::chrono::steady_clock;
    for (int i = 0; i < minFrames; ++i) frame();
    const Clock::time_point start = Clock::now();
    double previous = -1.0;
    while (Clock::now() - start < kMaxWarmUp) {
        const Clock::time_point begin = Clock::now();
        for (int i = 0; i < kBatch; ++i) frame();
        const double took = std::chrono::duration<double>(Clock::now() - begin).count();
        if (previous > 0.0 && std::abs(took - previous) <= kSettled * std::max(took, previous)) return;
        previous = took;
    }
}

}  // namespace benchsupport
