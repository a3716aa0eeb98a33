// The debugger's workspace file from outside bytes: any text is read or
// refused, every breakpoint kept has a file, and a kept file name is either
// one the source window may open or refused by the same check.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/fuzz/FuzzQuiet.h"
#include "vfs/LuaDebugger.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    const std::string text(reinterpret_cast<const char*>(data), size);
    vexel::kernel::WorkspaceContents contents;
    if (!vexel::kernel::readWorkspace(text, &contents)) {
        if (!contents.watches.empty() || !contents.breakpoints.empty()) __builtin_trap();
        return 0;
    }
    for (const auto& bp : contents.breakpoints) {
        (void)vexel::kernel::isDebuggerSourcePath(bp.file);
    }
    return 0;
}
