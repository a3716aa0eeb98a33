#pragma once
// Test helper for crash tests: the crashing code runs in a child process,
// never in the test process. The child turns crash capture on (dump-only
// reports into a folder) and logs into a file that the report then carries.
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "kernel/crash/Dump.h"
#include "kernel/crash/Exception.h"
#include "kernel/runtime/CoreConfig.h"
#include "kernel/runtime/Logger.h"
#include "support/FreshChild.h"

namespace ferro::test {

// An exception leaving body ends the child through std::terminate (it must
// not unwind into the test framework's frames, which the child shares).
inline void runChildBody(const std::function<void()>& body) noexcept { body(); }

// The body in a fresh start of the test program (see runInFreshChild), with
// the caller's folder.
inline ChildResult crashInFreshChild(const std::string& folder, const std::function<void(const std::string&)>& body) {
    return ferro::test::runInFreshChild(folder, [&body](const std::string& given) {
        runChildBody([&] { body(given); });
    });
}

// Capture on in dump-only mode, reports into folder, the log in
// folder/crash.log.
inline void enableDumpOnlyCapture(const std::string& folder) {
    using namespace vexel::kernel;
    Dump::setReportFolder(folder);
    LOGGER& logger = l3Kernel_GetLogger();
    logger.removeAppender(&GetFileAppender());
    logger.addAppender(&GetFileAppender(), LOG_ALL, (folder + "/crash.log").c_str());
    l3Kernel_GetCoreConfig().setIntegerVar("SEH", 1);
    l3Kernel_GetCoreConfig().setIntegerVar("SEHDumpOnly", 1);
    l3Kernel_InitCrashHandler handler;
}

}  // namespace ferro::test
