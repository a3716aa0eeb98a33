// mat44 products, inverses and vec4 transforms against GLM on the same data.
// GLM is only the yardstick; each pair of benchmarks runs the same number of
// operations over the same bytes (both store matrices column by column).
#include "kernel/math/BaseMatrix.h"

#include <benchmark/benchmark.h>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_inverse.hpp>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using vexel::math::mat44;
using vexel::math::vec4;

// Small enough that all arrays stay in the L1 cache: the arithmetic is timed,
// not the memory.
constexpr int kCount = 128;

static_assert(sizeof(glm::mat4) == sizeof(mat44) && sizeof(glm::vec4) == sizeof(vec4));

struct Data {
    std::vector<mat44> a, b, out;
    std::vector<vec4> v, vout;
    std::vector<glm::mat4> ga, gb, gout;
    std::vector<glm::vec4> gv, gvout;

    Data() : a(kCount), b(kCount), out(kCount), v(kCount), vout(kCount) {
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> d(-1.0f, 1.0f);
        for (int i = 0; i < kCount; ++i) {
            // Affine transforms, as the engine's scene graph holds them.
            a[i].MakeRotation(d(rng) * 3.0f, d(rng), d(rng), d(rng));
            a[i].postScale(1.0f + d(rng) * 0.5f, 1.0f + d(rng) * 0.5f, 1.0f + d(rng) * 0.5f);
            a[i].postTranslate(d(rng) * 100.0f, d(rng) * 100.0f, d(rng) * 100.0f);
            b[i].MakeRotation(d(rng) * 3.0f, d(rng), d(rng), d(rng));
            b[i].postTranslate(d(rng) * 10.0f, d(rng) * 10.0f, d(rng) * 10.0f);
            v[i] = vec4(d(rng) * 50.0f, d(rng) * 50.0f, d(rng) * 50.0f, 1.0f);
        }
        ga.resize(kCount), gb.resize(kCount), gout.resize(kCount), gv.resize(kCount), gvout.resize(kCount);
        std::memcpy(static_cast<void*>(ga.data()), a.data(), kCount * sizeof(mat44));
        std::memcpy(static_cast<void*>(gb.data()), b.data(), kCount * sizeof(mat44));
        std::memcpy(static_cast<void*>(gv.data()), v.data(), kCount * sizeof(vec4));
    }
};

Data& data() {
    static Data d;
    return d;
}

void BM_Multiply_Ours(benchmark::State& state) {
    Data& d = data();
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i) mat44::multiply44(d.out[i], d.a[i], d.b[i]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
void BM_Multiply_Glm(benchmark::State& state) {
    Data& d = data();
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i) d.gout[i] = d.ga[i] * d.gb[i];
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

// Out of place on both sides: read a[i], write out[i].
void BM_AffineInverse_Ours(benchmark::State& state) {
    Data& d = data();
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i) mat44::invert44(d.out[i], d.a[i]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
// GLM tests no singularity and writes every output, so the compiler
// vectorises this loop across matrices (four at a time). Ours writes out only
// when the matrix is invertible. Without masked stores (baseline x86-64), that
// conditional store could only go vector by writing every output back,
// singular ones included, which is the write invert44 promises not to make,
// so its loop stays one matrix at a time, as every engine caller runs it.
void BM_AffineInverse_Glm(benchmark::State& state) {
    Data& d = data();
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i) d.gout[i] = glm::affineInverse(d.ga[i]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
// The same work as ours: refuse a singular 3x3 part (squared determinant
// below 1e-25) and leave the output alone then.
void BM_AffineInverseChecked_Glm(benchmark::State& state) {
    Data& d = data();
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i) {
            const float det = glm::determinant(glm::mat3(d.ga[i]));
            if (det * det >= 1e-25f) d.gout[i] = glm::affineInverse(d.ga[i]);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
// One inverse at a time, as the engine's callers make them (one per camera,
// per transform node): each result is forced to memory before the next
// matrix is read, so the compiler cannot run the loop across matrices.
void BM_AffineInverseOne_Ours(benchmark::State& state) {
    Data& d = data();
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i) {
            mat44::invert44(d.out[i], d.a[i]);
            benchmark::DoNotOptimize(d.out[i]);
        }
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
void BM_AffineInverseOne_Glm(benchmark::State& state) {
    Data& d = data();
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i) {
            d.gout[i] = glm::affineInverse(d.ga[i]);
            benchmark::DoNotOptimize(d.gout[i]);
        }
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
// The form the engine's callers had before the out-of-place one: copy, then
// invert in place, keeping the result. Against plain GLM, as it was measured.
void BM_AffineInverseInPlace_Ours(benchmark::State& state) {
    Data& d = data();
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i) {
            d.out[i] = d.a[i];
            benchmark::DoNotOptimize(d.out[i].invert44());
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_FullInverse_Ours(benchmark::State& state) {
    Data& d = data();
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i) {
            d.out[i] = d.a[i];
            benchmark::DoNotOptimize(d.out[i].invertFull44());
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
void BM_FullInverse_Glm(benchmark::State& state) {
    Data& d = data();
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i) d.gout[i] = glm::inverse(d.ga[i]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

// One matrix, many vectors: the per-vertex case.
void BM_TransformVec4_Ours(benchmark::State& state) {
    Data& d = data();
    const mat44 m = d.a[0];
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i) d.vout[i] = m.transformVec4(d.v[i]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
void BM_TransformVec4_Glm(benchmark::State& state) {
    Data& d = data();
    const glm::mat4 m = d.ga[0];
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i) d.gvout[i] = m * d.gv[i];
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

// Five repetitions each, in random order (other jobs share the machine);
// the ratio table uses the medians.
#define MATH_BENCHMARK(fn) BENCHMARK(fn)->Repetitions(5)->ReportAggregatesOnly(true)
MATH_BENCHMARK(BM_Multiply_Ours);
MATH_BENCHMARK(BM_Multiply_Glm);
MATH_BENCHMARK(BM_AffineInverse_Ours);
MATH_BENCHMARK(BM_AffineInverse_Glm);
MATH_BENCHMARK(BM_AffineInverse_Ours)->Name("BM_AffineInverseChecked_Ours");
MATH_BENCHMARK(BM_AffineInverseChecked_Glm);
MATH_BENCHMARK(BM_AffineInverseOne_Ours);
MATH_BENCHMARK(BM_AffineInverseOne_Glm);
MATH_BENCHMARK(BM_AffineInverseInPlace_Ours);
MATH_BENCHMARK(BM_AffineInverse_Glm)->Name("BM_AffineInverseInPlace_Glm");
MATH_BENCHMARK(BM_FullInverse_Ours);
MATH_BENCHMARK(BM_FullInverse_Glm);
MATH_BENCHMARK(BM_TransformVec4_Ours);
MATH_BENCHMARK(BM_TransformVec4_Glm);

// Console output as usual, plus the time of each run kept for the table of
// ours/GLM ratios printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(OO_None) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (!median && run.run_type != Run::RT_Iteration) continue;
            std::string& kind = kinds_[run.run_name.function_name];
            if (median || kind.empty()) {
                times_[run.run_name.function_name] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
                kind = median ? "median" : "single";
            }
        }
    }

    // Real and CPU time: on a shared machine the thread is sometimes off the
    // CPU, which only the real time counts.
    void printRatios() const {
        std::printf("\n%-22s %12s %12s %14s %14s\n", "operation", "ours", "GLM", "ours/GLM time", "ours/GLM CPU");
        for (const auto& [name, ours] : times_) {
            const std::string suffix = "_Ours";
            if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
                continue;
            }
            const std::string stem = name.substr(0, name.size() - suffix.size());
            const auto glm = times_.find(stem + "_Glm");
            if (glm == times_.end() || glm->second.real <= 0.0 || glm->second.cpu <= 0.0) continue;
            std::printf("%-22s %12.1f %12.1f %14.2f %14.2f\n", stem.substr(3).c_str(), ours.real, glm->second.real,
                        ours.real / glm->second.real, ours.cpu / glm->second.cpu);
        }
    }

private:
    struct Times {
        double real = 0.0, cpu = 0.0;
    };
    std::map<std::string, Times> times_;
    std::map<std::string, std::string> kinds_;
};

}  // namespace

int main(int argc, char** argv) {
    // Random interleaving unless the caller says otherwise.
    std::vector<char*> args(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave.data());
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
