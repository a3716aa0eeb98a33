// One frame of 10,000 small textured, lit quads on the OpenGL path (Mesa,
// headless): each quad gets its own world matrix and is drawn through the
// device and its shader pass (Ours), against a minimal plain-GL loop that
// sets the same state once and per quad only loads the matrix and draws
// (Peer), from a buffer object like the device's arrays. Both keep lighting
// on for the frame and end it with glFinish. Mesa rasterises on the calling
// thread (LP_NUM_THREADS=0), so the process CPU time per frame holds all the
// work, undisturbed by how busy the machine's other cores are; the ratio is
// the engine's cost per frame over the bare driver's.
#include <benchmark/benchmark.h>

#include "bench/harness/RenderQuads.h"

namespace {

using namespace render_bench;

QuadDisplay& display() {
    static QuadDisplay d(false);
    return d;
}

void BM_Frame10kQuads_Ours(benchmark::State& state) { EngineQuadFrames(state, display(), "no OpenGL display"); }
void BM_Frame10kQuads_Peer(benchmark::State& state) { PeerQuadFrames(state, display(), "no OpenGL display"); }

BENCHMARK(BM_Frame10kQuads_Ours)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_Frame10kQuads_Peer)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace
