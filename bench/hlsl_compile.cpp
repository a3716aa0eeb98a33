// HLSL programs compiled through the Direct3D-9-shaped layer, whose compiler
// runs in a contained worker process, against the same libraries called in
// this process (glslang's HLSL front end to SPIR-V, SPIRV-Cross to GLSL
// 1.20), per program compiled.
//   Compile: a skinning vertex program and a textured pixel program, each
//     compile answered by the running worker.
//   CompileRefused: a pixel program the front end refuses with an error.
//   CompileFaulted: a pixel program the front end crashes on (ours only):
//     each compile forks a fresh worker, whose end is the program's error.
//   LevelAfterPause/N: a level's N programs compiled after the worker ended
//     idle (the pause not timed), so the first of them starts a new worker,
//     in a process holding a few hundred MB; its peer LevelWarm/N, the same
//     programs compiled by the running worker in the same process. Goal:
//     at most 1.2 times the peer.
//   LimitCount: the count of a compiled program against its profile's
//     limits (the worker's refusal of programs past them), alone on the
//     two programs' SPIR-V (Ours), against our whole compile of the same
//     two programs (Compile): the count must stay a small part of it.
// Times are wall times: the work is done in the worker process.
#define ENABLE_HLSL 1
#include <benchmark/benchmark.h>
#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>
#include <spirv_cross/spirv_cross_c.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/D3D9.h"
#include "platform/mesa/ShaderLimits.h"

namespace {

struct Program {
    const char* source;
    const char* profile;
    const char* entry;
};

const Program kPrograms[] = {
    {R"(float4 mPalette[231];
float4x4 mViewProj;
struct VOut { float4 pos : POSITION; float4 col : COLOR0; float2 uv : TEXCOORD0; };
float3 moved(float3 p, int k) {
    float4 a = mPalette[k * 3];
    float4 b = mPalette[k * 3 + 1];
    float4 c = mPalette[k * 3 + 2];
    return p.x * a.xyz + p.y * float3(a.w, b.x, b.y) + p.z * float3(b.z, b.w, c.x) + c.yzw;
}
VOut VSMain(float3 pos : POSITION, float3 w : BLENDWEIGHT, float4 idx : BLENDINDICES, float2 uv : TEXCOORD0) {
    VOut o;
    float3 s = moved(pos, (int)idx.x) * w.x + moved(pos, (int)idx.y) * w.y + moved(pos, (int)idx.z) * w.z +
               moved(pos, (int)idx.w) * (1.0 - w.x - w.y - w.z);
    o.pos = mul(float4(s, 1.0), mViewProj);
    o.col = float4(1.0, 1.0, 1.0, 1.0);
    o.uv = uv;
    return o;
}
)",
     "vs_2_0", "VSMain"},
    {R"(sampler2D diffuse : register(s0);
float4 tint;
float4 fog;
float4 PSMain(float4 col : COLOR0, float2 uv : TEXCOORD0) : COLOR {
    float4 c = tex2D(diffuse, uv) * col * tint;
    return float4(lerp(c.rgb, fog.rgb, fog.a), c.a);
}
)",
     "ps_2_0", "PSMain"},
};

const Program kRefused = {"float4 PSMain() : COLOR { return undefinedName; }", "ps_2_0", "PSMain"};
const Program kFaulted = {"float d(float[", "ps_2_0", "PSMain"};

bool compileOurs(const Program& p) {
    platform::ID3DXBuffer *code = nullptr, *errors = nullptr;
    platform::ID3DXConstantTable* table = nullptr;
    const platform::HRESULT hr = platform::D3DXCompileShader(p.source, uint32_t(std::strlen(p.source)), nullptr, nullptr,
                                                   p.entry, p.profile, 0, &code, &errors, &table);
    if (code) code->Release();
    if (errors) errors->Release();
    if (table) table->Release();
    return hr >= 0;
}

// The front end called here: the program's SPIR-V.
bool spirvOf(const Program& p, std::vector<uint32_t>& spirv) {
    const bool pixel = std::strncmp(p.profile, "ps_", 3) == 0;
    const EShLanguage stage = pixel ? EShLangFragment : EShLangVertex;
    const auto messages = EShMessages(EShMsgReadHlsl | EShMsgHlslDX9Compatible | EShMsgSpvRules);
    glslang::TShader unit(stage);
    unit.setStrings(&p.source, 1);
    unit.setEntryPoint(p.entry);
    unit.setSourceEntryPoint(p.entry);
    unit.setEnvInput(glslang::EShSourceHlsl, stage, glslang::EShClientOpenGL, 100);
    unit.setEnvClient(glslang::EShClientOpenGL, glslang::EShTargetOpenGL_450);
    unit.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
    unit.setEnvTargetHlslFunctionality1();
    unit.setAutoMapLocations(true);
    unit.setAutoMapBindings(true);
    if (!unit.parse(GetDefaultResources(), 100, false, messages)) return false;
    glslang::TProgram program;
    program.addShader(&unit);
    if (!program.link(messages) || !program.mapIO()) return false;
    glslang::GlslangToSpv(*program.getIntermediate(stage), spirv);
    return true;
}

// The libraries called here: front end, SPIR-V, GLSL 1.20 out.
bool compilePeer(const Program& p) {
    std::vector<uint32_t> spirv;
    if (!spirvOf(p, spirv)) return false;
    spvc_context context = nullptr;
    spvc_context_create(&context);
    spvc_parsed_ir ir = nullptr;
    spvc_compiler compiler = nullptr;
    spvc_compiler_options options = nullptr;
    const char* glsl = nullptr;
    const bool ok =
        spvc_context_parse_spirv(context, spirv.data(), spirv.size(), &ir) == SPVC_SUCCESS &&
        spvc_context_create_compiler(context, SPVC_BACKEND_GLSL, ir, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP, &compiler) ==
            SPVC_SUCCESS &&
        spvc_compiler_create_compiler_options(compiler, &options) == SPVC_SUCCESS &&
        spvc_compiler_options_set_uint(options, SPVC_COMPILER_OPTION_GLSL_VERSION, 120) == SPVC_SUCCESS &&
        spvc_compiler_install_compiler_options(compiler, options) == SPVC_SUCCESS &&
        spvc_compiler_compile(compiler, &glsl) == SPVC_SUCCESS;
    benchmark::DoNotOptimize(glsl);
    spvc_context_destroy(context);
    return ok;
}

void warmPeer() {
    static const bool warm = [] {
        glslang::InitializeProcess();
        for (const Program& p : kPrograms) compilePeer(p);
        return true;
    }();
    (void)warm;
}

void BM_Compile_Ours(benchmark::State& state) {
    for (const Program& p : kPrograms) {
        if (!compileOurs(p)) {
            state.SkipWithError("a program did not compile");
            return;
        }
    }
    for (auto _ : state)
        for (const Program& p : kPrograms) benchmark::DoNotOptimize(compileOurs(p));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(std::size(kPrograms)));
}
BENCHMARK(BM_Compile_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Compile_Peer(benchmark::State& state) {
    warmPeer();
    for (auto _ : state)
        for (const Program& p : kPrograms) benchmark::DoNotOptimize(compilePeer(p));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(std::size(kPrograms)));
}
BENCHMARK(BM_Compile_Peer)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LimitCount_Ours(benchmark::State& state) {
    warmPeer();
    std::vector<std::vector<uint32_t>> spirv(std::size(kPrograms));
    for (size_t i = 0; i < std::size(kPrograms); ++i) {
        if (!spirvOf(kPrograms[i], spirv[i])) {
            state.SkipWithError("a program did not compile");
            return;
        }
    }
    for (auto _ : state)
        for (size_t i = 0; i < std::size(kPrograms); ++i) {
            const std::string beyond = platform::spirvBeyondLimits(
                spirv[i].data(), spirv[i].size(), *platform::hlslProfileLimits(kPrograms[i].profile));
            if (!beyond.empty()) state.SkipWithError(beyond.c_str());
            benchmark::DoNotOptimize(beyond);
        }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(std::size(kPrograms)));
}
BENCHMARK(BM_LimitCount_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LimitCount_Compile(benchmark::State& state) { BM_Compile_Ours(state); }
BENCHMARK(BM_LimitCount_Compile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CompileRefused_Ours(benchmark::State& state) {
    compileOurs(kPrograms[0]);
    for (auto _ : state) benchmark::DoNotOptimize(compileOurs(kRefused));
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_CompileRefused_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CompileRefused_Peer(benchmark::State& state) {
    warmPeer();
    for (auto _ : state) benchmark::DoNotOptimize(compilePeer(kRefused));
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_CompileRefused_Peer)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CompileFaulted_Ours(benchmark::State& state) {
    compileOurs(kPrograms[0]);
    for (auto _ : state) benchmark::DoNotOptimize(compileOurs(kFaulted));
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_CompileFaulted_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();

// The process as a client in a level is: a few hundred MB of its own,
// touched.
void holdLevelMemory() {
    static std::vector<char>* const held = [] {
        auto* block = new std::vector<char>(size_t(320) << 20);
        for (size_t i = 0; i < block->size(); i += 4096) (*block)[i] = char(i >> 12);
        return block;
    }();
    benchmark::DoNotOptimize(held->data());
}

bool compileLevel(int64_t programs) {
    bool all = true;
    for (int64_t i = 0; i < programs; ++i) all = compileOurs(kPrograms[i % int64_t(std::size(kPrograms))]) && all;
    return all;
}

void BM_LevelAfterPause_Ours(benchmark::State& state) {
    holdLevelMemory();
    compileOurs(kPrograms[0]);
    for (auto _ : state) {
        // Longer than the shader worker's idle end (2 s).
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        state.ResumeTiming();
        if (!compileLevel(state.range(0))) {
            state.SkipWithError("a program did not compile");
            return;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_LevelAfterPause_Ours)->Arg(16)->Arg(64)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LevelWarm_Peer(benchmark::State& state) {
    holdLevelMemory();
    compileOurs(kPrograms[0]);
    for (auto _ : state) {
        if (!compileLevel(state.range(0))) {
            state.SkipWithError("a program did not compile");
            return;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_LevelWarm_Peer)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
