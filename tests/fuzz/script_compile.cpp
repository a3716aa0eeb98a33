// Engine script text from outside: scanner, parser and compiler on arbitrary
// bytes, then a run of whatever compiled. A few natives and a bound
// variable give the compiler calls and names to resolve.
#include <cstdint>
#include <string>

#include "script/ScriptNodes.h"
#include "script/ScriptTask.h"

namespace {

int32_t twice(int32_t v) { return v * 2; }

struct Natives {
    Natives() { vexel::kernel::ScriptLibrary::instance().registerFunction(vexel::kernel::makeFunctionCaller("twice", &twice)); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vexel::kernel;
    static Natives natives;
    ScriptTask task;
    NodeRef<ExpLValue<int32_t>> r(new ExpLValue<int32_t>());
    task.BindVariable("r", r.get());
    const std::string text(reinterpret_cast<const char*>(data), size);
    // Only scripts without loops are run, so a run always ends.
    if (task.LoadScript(text.c_str(), text.size()) && text.find("while") == std::string::npos &&
        text.find("for") == std::string::npos && text.find("do") == std::string::npos)
        task.run();
    return 0;
}
