// Engine scripts against the same programs in Lua 5.1, in one process and
// one run: integer loops, an iterative fibonacci with a function call per
// round, vec3/mat44 arithmetic and array sums, each compiled once and run
// per iteration; and compiling the four programs.
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <cstdio>
#include <memory>
#include <string>

#include "kernel/server/KernelServer.h"
#include "script/ScriptNodes.h"
#include "script/ScriptTask.h"
#include "script/lib/BuiltinLibrary.h"

namespace {

using namespace vexel::kernel;

// The result leaves through the bound variable r, because main returns nothing; the Lua twin
// returns its sum instead.
const char* const kIntLoopScript =
    "void main() { int s = 0; for (int i = 0; i < 100000; i++) { s = s + i; } r = s; }";
// Lua's for bound is inclusive, so 0 to 99999 makes the same 100,000 rounds as i < 100000.
const char* const kIntLoopLua =
    "return function() local s = 0 for i = 0, 99999 do s = s + i end return s end";

// fib keeps a = F(i) and b = F(i + 1): for n = 3 the pair goes (0,1), (1,1), (1,2), (2,3) and a =
// 2 is returned. At n = 40, a ends at 102,334,155 and b at 165,580,141, so both still fit a 32-bit
// int.
const char* const kFibScript =
    "int fib(int n) { int a = 0; int b = 1; for (int i = 0; i < n; i++) { int t = a + b; a = b; b = t; } return a; }\n"
    "void main() { int s = 0; for (int k = 0; k < 2000; k++) { s = s + fib(40); } r = s; }";
const char* const kFibLua =
    "local function fib(n) local a, b = 0, 1 for i = 0, n - 1 do local t = a + b a = b b = t end return a end\n"
    "return function() local s = 0 for k = 0, 1999 do s = s + fib(40) end return s end";

// v = v * m (points as rows) and an accumulated scaled sum; m = m * m once
// per 100 rounds.
const char* const kVecMatScript =
    "void main() { mat44 m = _mat44_rotation(0.01, 0.0, 0.0, 1.0); vec3 v = [1.0, 2.0, 3.0];"
    " vec3 acc = [0.0, 0.0, 0.0];"
    " for (int i = 0; i < 10000; i++) { v = m >> v; acc = acc + v * 0.5; if (i % 100 == 0) { m = m * m; } }"
    " f = acc[0] + acc[1] + acc[2]; }";
// Matrices are flat 16-element tables, row after row, with translation in elements 13 to 15 and w
// taken as 1. transform, scale and add each return a new table, three per round, so allocation and
// garbage collection are part of the measured time. The squaring happens after the round's
// transform, at i = 0, 100, ... 9900: 100 times per run.
const char* const kVecMatLua =
    "local cos, sin = math.cos, math.sin\n"
    "local function rotation(a) local c, s = cos(a), sin(a)\n"
    "  return {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1} end\n"
    "local function transform(v, m)\n"
    "  local x, y, z = v[1], v[2], v[3]\n"
    "  return {x * m[1] + y * m[5] + z * m[9] + m[13], x * m[2] + y * m[6] + z * m[10] + m[14],\n"
    "          x * m[3] + y * m[7] + z * m[11] + m[15]} end\n"
    "local function mul(a, b) local r = {}\n"
    "  for row = 0, 3 do for col = 1, 4 do local s = 0\n"
    "    for k = 1, 4 do s = s + a[row * 4 + k] * b[(k - 1) * 4 + col] end r[row * 4 + col] = s end end\n"
    "  return r end\n"
    "local function add(a, b) return {a[1] + b[1], a[2] + b[2], a[3] + b[3]} end\n"
    "local function scale(a, k) return {a[1] * k, a[2] * k, a[3] * k} end\n"
    "return function() local m = rotation(0.01) local v = {1, 2, 3} local acc = {0, 0, 0}\n"
    "  for i = 0, 9999 do v = transform(v, m) acc = add(acc, scale(v, 0.5))\n"
    "    if i % 100 == 0 then m = mul(m, m) end end\n"
    "  return acc[1] + acc[2] + acc[3] end";

const char* const kArraySumScript =
    "void main() { float a[]; resizearray(a, 1000); for (int i = 0; i < 1000; i++) { a[i] = i * 0.5; }"
    " float s = 0.0; for (int k = 0; k < 100; k++) { for (int j = 0; j < 1000; j++) { s += a[j]; } } f = s; }";
// Tables start at 1 here, so a[i + 1] holds i * 0.5 and the inner loop runs from 1 to 1000. One
// pass adds 249,750 and the hundred passes 24,975,000. Building the array belongs to each run, as
// in the engine script.
const char* const kArraySumLua =
    "return function() local a = {} for i = 0, 999 do a[i + 1] = i * 0.5 end\n"
    "  local s = 0 for k = 0, 99 do for j = 1, 1000 do s = s + a[j] end end return s end";

// One compiled engine script with the variables "r", "f", "s" bound.
struct EngineProgram {
    // The static initialiser runs once per process, at the first construction, and therefore
    // before any LoadScript. Variables are bound ahead of loading so that r and f are there for
    // the script text to refer to.
    explicit EngineProgram(const char* text) {
        // The built-ins register themselves with the kernel only when their
        // library is linked in whole; a benchmark names them.
        static const bool kernel = (l3Kernel_Initialize(), registerScriptLibrary(), true);
        (void)kernel;
        task.BindVariable("r", r.get());
        task.BindVariable("f", f.get());
        task.BindVariable("s", s.get());
        ok = task.LoadScript(text);
    }
    // Declared before task, so the task is destroyed first and these references are released after
    // it.
    NodeRef<ExpLValue<int32_t>> r{new ExpLValue<int32_t>()};
    NodeRef<ExpLValue<float>> f{new ExpLValue<float>()};
    NodeRef<ExpLValue<std::string>> s{new ExpLValue<std::string>()};
    ScriptTask task;
    bool ok = false;
};

// A Lua state holding the function a chunk returns, in the registry.
struct LuaProgram {
    explicit LuaProgram(const char* text) : L(luaL_newstate()) {
        luaL_openlibs(L);
        // The chunk is compiled, then called once to get the function it returns. A failing step
        // leaves its error message on the stack in place of the function.
        ok = luaL_loadstring(L, text) == 0 && lua_pcall(L, 0, 1, 0) == 0 && lua_isfunction(L, -1);
        // luaL_ref pops the top value whether or not loading succeeded, so the stack is empty
        // again; ref is used only when ok is true.
        ref = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    // Closing the state frees the registry too, so ref needs no separate release.
    ~LuaProgram() { lua_close(L); }
    // Pushes the stored function, replaces it by its one result and pops that, leaving the stack
    // level however often it is called. lua_call is unprotected, so the program must not raise an
    // error.
    double run() {
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        lua_call(L, 0, 1);
        const double result = lua_tonumber(L, -1);
        lua_pop(L, 1);
        return result;
    }
    lua_State* L;
    int ref = LUA_NOREF;
    bool ok = false;
};

// Compilation stays outside the timed loop. Both r and f are read after each run because a script
// writes one or the other.
void runEngine(benchmark::State& state, const char* text) {
    EngineProgram program(text);
    if (!program.ok) {
        state.SkipWithError("the engine script does not compile");
        return;
    }
    for (auto _ : state) {
        program.task.run();
        benchmark::DoNotOptimize(*program.r->getStorage());
        benchmark::DoNotOptimize(*program.f->getStorage());
    }
}

void runLua(benchmark::State& state, const char* text) {
    LuaProgram program(text);
    if (!program.ok) {
        state.SkipWithError("the Lua program does not load");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(program.run());
}

void BM_IntLoop_Ours(benchmark::State& state) { runEngine(state, kIntLoopScript); }
void BM_IntLoop_Peer(benchmark::State& state) { runLua(state, kIntLoopLua); }
void BM_Fibonacci_Ours(benchmark::State& state) { runEngine(state, kFibScript); }
void BM_Fibonacci_Peer(benchmark::State& state) { runLua(state, kFibLua); }
void BM_VecMat_Ours(benchmark::State& state) { runEngine(state, kVecMatScript); }
void BM_VecMat_Peer(benchmark::State& state) { runLua(state, kVecMatLua); }
void BM_ArraySum_Ours(benchmark::State& state) { runEngine(state, kArraySumScript); }
void BM_ArraySum_Peer(benchmark::State& state) { runLua(state, kArraySumLua); }

void BM_Compile_Ours(benchmark::State& state) {
    // Takes the one-time kernel and library set-up out of the measurement.
    EngineProgram warm(kIntLoopScript);
    const char* const texts[] = {kIntLoopScript, kFibScript, kVecMatScript, kArraySumScript};
    for (auto _ : state) {
        for (const char* text : texts) {
            // Each compile also builds and destroys a task with its three bound variables; one
            // iteration covers all four scripts.
            EngineProgram program(text);
            benchmark::DoNotOptimize(program.ok);
        }
    }
}

void BM_Compile_Peer(benchmark::State& state) {
    const char* const texts[] = {kIntLoopLua, kFibLua, kVecMatLua, kArraySumLua};
    lua_State* L = luaL_newstate();
    for (auto _ : state) {
        for (const char* text : texts) {
            // Only compiles: the chunk is never called, so this state needs no standard libraries.
            benchmark::DoNotOptimize(luaL_loadstring(L, text));
            // Drops the compiled chunk, or the error message, so the stack does not grow over the
            // iterations.
            lua_settop(L, 0);
        }
    }
    lua_close(L);
}

BENCHMARK(BM_IntLoop_Ours);
BENCHMARK(BM_IntLoop_Peer);
BENCHMARK(BM_Fibonacci_Ours);
BENCHMARK(BM_Fibonacci_Peer);
BENCHMARK(BM_VecMat_Ours);
BENCHMARK(BM_VecMat_Peer);
BENCHMARK(BM_ArraySum_Ours);
BENCHMARK(BM_ArraySum_Peer);
BENCHMARK(BM_Compile_Ours);
BENCHMARK(BM_Compile_Peer);

}  // namespace
