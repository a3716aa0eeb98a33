#pragma once
// Starts the kernel once with the media classes (image codecs) registered
// and its debug output silenced, for benchmarks that decode through them.
#include "basic/MediaClasses.h"
#include "kernel/server/KernelApi.h"
#include "platform/DebugOutput.h"

inline void startMediaKernel() {
    static const bool ready = [] {
        platform::setDebugOutputHook([](const char*, void*) {}, nullptr);
        vexel::kernel::l3Kernel_GetServer();
        vexel::basic::RegisterMediaClasses();
        return true;
    }();
    (void)ready;
}
