// The client's entry: a handle text that names no block, and the guard that
// brings an exception or a fault back to the launcher.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "game/app/StartUp.h"
#include "kernel/crash/Dump.h"
#include "kernel/crash/Exception.h"
#include "kernel/runtime/Log.h"

namespace {

TEST(StartUpEntry, AHandleTextNamingNoMappingEndsAtOnce) {
    for (const char* text : {"", "not a number", "4294967295"}) {
        std::string copy = text;
        EXPECT_EQ(TargetEntry(0, 0, copy.data(), 0), 0) << '"' << text << '"';
    }
    EXPECT_FALSE(launcherBlock().valid());
    EXPECT_FALSE(clientRunning());
}

TEST(StartUpGuard, AnExceptionOrAFaultEndsTheRunAndReturns) {
    EXPECT_EQ(runGuarded([](const char*) { return 0x1FF; }, ""), 0xFF) << "the 8-bit result";
    EXPECT_EQ(runGuarded(
                  [](const char*) -> int {
                      vexel::kernel::logFatal("[StartUpGuard] a fatal line\r\n");
                  },
                  ""),
              0);

    // A fault: the crash report is written (here into the test's folder)
    // and the run comes back here; a second guarded run that faults comes
    // back the same way (the first fault's handling is over).
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        char folder[] = "/tmp/guard_test_XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        vexel::kernel::Dump::setReportFolder(folder);
        const int result = runGuarded(
            [](const char*) -> int {
                __builtin_trap();
            },
            "");
        vexel::kernel::Dump::setReportFolder("");
        vexel::kernel::resetCrashCaptureForTesting();
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(vexel::kernel::crashCaptureOn() == false);
        bool reported = false;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            reported = reported || entry.path().extension() == ".zip";
        }
        EXPECT_TRUE(reported) << "no crash report in " << folder;
        std::filesystem::remove_all(folder);
    }
}

}  // namespace
