// Engine script text from outside: scanner, parser and compiler on arbitrary
// bytes, then a run of whatever compiled, loops included. A few natives and
// a bound variable give the compiler calls and names to resolve. The run is
// bounded by a budget of loop iterations, not by refusing loops.
#include "tests/fuzz/FuzzQuiet.h"

#include <cstdint>
#include <string>

#include "script/ScriptNodes.h"
#include "script/ScriptTask.h"
#include "script/expressions/Operators.h"

namespace {

// Wraps like the script's own int arithmetic: scripts pass it any int.
int32_t twice(int32_t v) { return vexel::kernel::script_ops::mul(v, 2); }

constexpr int32_t kIterationsPerRun = 20000;
int32_t g_iterationsLeft = 0;

bool stillWithinBudget() { return --g_iterationsLeft >= 0; }

struct Setup {
    Setup() {
        fuzzing::quietLogs();
        vexel::kernel::ScriptLibrary::instance().registerFunction(vexel::kernel::makeFunctionCaller("twice", &twice));
        vexel::kernel::ExpLoop::setIterationGuard(&stillWithinBudget);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vexel::kernel;
    static Setup setup;
    ScriptTask task;
    NodeRef<ExpLValue<int32_t>> r(new ExpLValue<int32_t>());
    task.BindVariable("r", r.get());
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (task.LoadScript(text.c_str(), text.size())) {
        g_iterationsLeft = kIterationsPerRun;
        task.run();
    }
    return 0;
}
