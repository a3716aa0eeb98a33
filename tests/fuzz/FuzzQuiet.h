#pragma once
// Fuzz targets run with the logs quiet: a refused input writes one line per
// try, which would only slow a run down (about twice) and flood its output.
// Both ways out are closed: the platform's debug output and the kernel
// logger's appenders (console, debugger, log file).
#include "kernel/runtime/Logger.h"
#include "platform/DebugOutput.h"

namespace fuzzing {

inline void quietLogs() {
    static const bool quiet = [] {
        platform::setDebugOutputHook([](const char*, void*) {}, nullptr);
        vexel::kernel::l3Kernel_GetLogger().shutdown();
        return true;
    }();
    (void)quiet;
}

}  // namespace fuzzing
