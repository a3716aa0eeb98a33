/*
 * Checks crash capture on two levels. Some tests stay in the test process and call the naming,
 * description, symbol and handler functions directly, partly with fault records filled in by hand.
 * The others crash for real through crashInFreshChild: the body turns capture on and faults, the
 * child leaves a zip archive in a temporary folder, and the parent checks the exit code before it
 * reads the archive back with reportOf. The crashing functions' names are part of the text
 * expected in the dumps, so renaming one means changing the tests that search for it.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include "CrashChild.h"
#include "kernel/LogCapture.h"
#include "support/TestSupport.h"
#include "ZipReader.h"
#include "kernel/crash/Dump.h"
#include "kernel/crash/Exception.h"
#include "platform/CrashHooks.h"
#include "platform/Dialog.h"
#include "platform/HostFiles.h"

namespace {

using namespace vexel::kernel;
using ferro::test::TempDir;

// Kept out of line so that the stack walk has them as frames of their own.
__attribute__((noinline)) void crashTestWriteToAddress10() {
    // Address 0x10 lies in the first page, which is not mapped, so the store faults; volatile
    // keeps the compiler from dropping it. Tests look for this very address in the dump, written
    // as 0x0000000000000010.
    volatile int* target = reinterpret_cast<volatile int*>(0x10);
    *target = 1;
}

__attribute__((noinline)) void crashTestAbort() { std::abort(); }

__attribute__((noinline)) void crashTestThrowUncaught() { throw std::runtime_error("nobody catches this"); }

struct PureBase;
__attribute__((noinline)) void callPureThrough(PureBase* object);
// Produces a real pure virtual call. While this constructor runs, the object's dynamic type is
// still PureBase, so run() has no body to go to. The call takes the detour through a function that
// is not inlined, because a call to run() written here could be bound directly to the undefined
// PureBase::run and fail at link time.
struct PureBase {
    PureBase() { callPureThrough(this); }
    virtual ~PureBase() = default;
    virtual void run() = 0;
};
// PureBase is abstract and cannot be created by itself. This override only makes the object
// constructible; it is not reached, as the call happens before the PureDerived part exists.
struct PureDerived : PureBase {
    void run() override {}
};
void callPureThrough(PureBase* object) { object->run(); }

// The one report archive in the folder, read back.
std::map<std::string, std::string> reportOf(const std::filesystem::path& folder, std::string* name = nullptr) {
    // Directory order is unspecified, so the result is only definite while the folder holds a
    // single archive. Without one the map is empty and name stays untouched.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string file = entry.path().filename().string();
        if (entry.path().extension() == ".zip") {
            if (name) *name = file;
            return ferro::test::readZip(entry.path().string());
        }
    }
    return {};
}

TEST(CrashCaptureTest, ExceptionNamesByCode) {
    // The names are compared whole, so the trailing space after "DBG CONTROL C" counts. The
    // uncaught-exception code has no name of its own and gets the same text as the arbitrary
    // 0x12345678.
    const struct {
        uint32_t code;
        const char* name;
    } cases[] = {
        {0x40010005, "DBG CONTROL C "},         {0x80000002, "DATATYPE MISALIGNMENT"},
        {0xC0000005, "ACCESS VIOLATION"},       {0xC000001D, "ILLEGAL INSTRUCTION"},
        {0xC0000094, "INT DIVIDE BY ZERO"},     {0xC00000FD, "STACK OVERFLOW"},
        {0xE0000000, "Assert"},                 {0xE0000001, "LUA ERROR"},
        {0x12345678, "<unkown exception>"},     {platform::kFaultUncaughtException, "<unkown exception>"},
    };
    for (const auto& c : cases) EXPECT_STREQ(exceptionName(c.code), c.name) << std::hex << c.code;
}

// The first parameter tells the kind of access, 1 for a write and 0 for a read, and the second
// holds the address. Text is expected when the code is an access violation, both parameters are
// present and the kind is one of these two; the last three checks each break one condition.
TEST(CrashCaptureTest, AccessDetailOnlyForReadOrWriteViolations) {
    platform::FaultRecord record;
    record.code = platform::kFaultAccessViolation;
    record.parameterCount = 2;
    record.parameters[0] = 1;
    record.parameters[1] = 0x10;
    EXPECT_EQ(accessDetail(record), " write attempt to address 0x00000010 ");
    record.parameters[0] = 0;
    // A small address is padded to eight hex digits, as 0x00000010 above; this one needs twelve
    // and must come out uncut.
    record.parameters[1] = 0x7FFF12345678;
    EXPECT_EQ(accessDetail(record), " read attempt to address 0x7FFF12345678 ");
    record.parameters[0] = 8;  // an instruction fetch
    EXPECT_EQ(accessDetail(record), "");
    // Back to a write, so that the missing second parameter is the only reason left for the empty
    // text.
    record.parameters[0] = 1;
    record.parameterCount = 1;
    EXPECT_EQ(accessDetail(record), "");
    record.parameterCount = 2;
    // The parameters again describe a complete write here; only the fault code differs.
    record.code = platform::kFaultInPageError;
    EXPECT_EQ(accessDetail(record), "");
}

TEST(CrashCaptureTest, TextNamesTheFaultAndWalksItsStack) {
    platform::FaultRecord record;
    record.code = platform::kFaultAccessViolation;
    record.parameterCount = 2;
    record.parameters[0] = 1;
    record.parameters[1] = 0x10;
    // The fault is invented but the frames are real: they are taken from this running test, which
    // is why its own TestBody must turn up in the text.
    record.frameCount = platform::captureStack(record.frames, platform::kMaxFaultFrames);
    Exception exception(&record);
    exception.setWhere("CGame::update");
    const std::string text = exception.getText();
    // rfind with start position 0 can only match at the very beginning, so a result of 0 means
    // "starts with". The same idiom is used for dump headers and archive names.
    EXPECT_EQ(text.rfind("Excpetion at: CGame::update\r\n", 0), 0u);
    EXPECT_NE(text.find("\r\nException Begin " + std::string(51, '=') + "\r\n"), std::string::npos);
    EXPECT_NE(text.find("ACCESS VIOLATION  write attempt to address 0x00000010 "), std::string::npos);
    // gtest builds this class name from the suite and test names, so renaming the test breaks the
    // match.
    EXPECT_NE(text.find("CrashCaptureTest_TextNamesTheFaultAndWalksItsStack_Test::TestBody"), std::string::npos) << text;
    EXPECT_NE(text.find("     Mod:  test_kernel, base: "), std::string::npos);
    EXPECT_NE(text.find("\r\nException End   " + std::string(51, '=') + "\r\n"), std::string::npos);

    // Without a record the fault block is left out and only the line with the empty place remains.
    // ExceptionAssert puts its own line in front of that same text.
    EXPECT_EQ(Exception(nullptr).getText(), "Excpetion at: \r\n");
    ExceptionAssert failed(nullptr, "Game.cpp", 42);
    EXPECT_EQ(failed.getText(), "Assert at (Game.cpp)(line: 42)\r\nExcpetion at: \r\n");
}

TEST(CrashCaptureTest, SymbolsAndModulesOfThisProcess) {
    // One byte past the entry point: the lookup must find the function that contains an address,
    // not just one that starts there, and report the distance as displacement 1.
    const platform::SymbolInfo symbol = platform::symbolize(reinterpret_cast<uintptr_t>(&crashTestAbort) + 1);
    ASSERT_TRUE(symbol.found);
    EXPECT_EQ(symbol.name, "(anonymous namespace)::crashTestAbort");
    EXPECT_EQ(symbol.declaration, "(anonymous namespace)::crashTestAbort()");
    EXPECT_EQ(symbol.displacement, 1);

    const auto modules = platform::listModules();
    ASSERT_FALSE(modules.empty());
    EXPECT_EQ(modules.front().path, platform::executablePath());
    EXPECT_EQ(modules.front().name, "test_kernel");
    // The program itself is expected first in the list, so a function of this file must lie in its
    // half-open range from base to base + size.
    const uintptr_t here = reinterpret_cast<uintptr_t>(&crashTestAbort);
    EXPECT_GE(here, modules.front().base);
    EXPECT_LT(here, modules.front().base + modules.front().size);
}

TEST(CrashCaptureTest, PureCallAndInvalidParameterHandlersLogAndThrowTheirCodes) {
    ferro::test::ScopedLogCapture log;
    // A catch clause makes no integer conversions, so a handler that threw a plain int would slip
    // past it and fail the test. ADD_FAILURE is reached only if the handler returns normally.
    try {
        pureCallHandler();
        ADD_FAILURE() << "no throw";
    } catch (unsigned int code) {
        EXPECT_EQ(code, 0xE0000002u);
    }
    EXPECT_EQ(log.count("Pure virtual call detected!\n"), 1);
    try {
        invalidParameterHandler(u"index < size", u"ArrayEx::at", u"ArrayEx\u4F60.h", 120);
        ADD_FAILURE() << "no throw";
    } catch (unsigned int code) {
        EXPECT_EQ(code, 0xE0000003u);
    }
    EXPECT_EQ(log.count("Invalid parameter detected!\r\n"), 1);
    // The log holds code page 936 bytes, where U+4F60 is C4 E3. The hex escape ends at the dot
    // only because a dot is no hex digit; a digit or a letter from a to f there would be swallowed
    // into it.
    EXPECT_EQ(log.count("Function ArrayEx::at File: ArrayEx\xC4\xE3.h Line: 120\r\n"), 1);
    EXPECT_EQ(log.count("Expression index < size \r\n"), 1);
}

TEST(CrashCaptureTest, CaptureOffInstallsAndLogsNothing) {
    ferro::test::ScopedLogCapture log;
    // The setting comes before the handler is built, as in the other tests. The zero count below
    // has meaning because the segfault test expects the same text in its log with capture on; if
    // that text changes, change both.
    l3Kernel_GetCoreConfig().setIntegerVar("SEH", 0);
    l3Kernel_InitCrashHandler handler;
    EXPECT_FALSE(crashCaptureOn());
    EXPECT_EQ(log.count("Enable Expception handler."), 0);
    EXPECT_EQ(Exception(nullptr).report(), 0);
}

TEST(CrashCaptureTest, SegfaultInChildLeavesADumpWithAddressAndStack) {
    TempDir dir;
    const auto result = ferro::test::crashInFreshChild(dir.path().string(), [&](const std::string& folder) {
        // The handler object inside this helper is gone again when it returns, so the crash on the
        // next line also shows that capture outlives the object that installed it.
        ferro::test::enableDumpOnlyCapture(folder);
        crashTestWriteToAddress10();
    });
    // An exit code exists only if the child ended by itself; a child killed by its signal stops
    // the test here.
    ASSERT_TRUE(result.exited) << "signal " << result.signal;
    // The parent sees the low eight bits of the status: -2 is 0xFFFFFFFE, whose last byte 0xFE is
    // 254.
    EXPECT_EQ(result.exitCode, 254);  // -2

    std::string name;
    const auto report = reportOf(dir.path(), &name);
    EXPECT_EQ(name.rfind("Ver0000-", 0), 0u) << name;
    EXPECT_NE(name.find("-test_kernel.zip"), std::string::npos) << name;
    const std::string* dump = ferro::test::findEntry(report, "-test_kernel.dmp");
    ASSERT_NE(dump, nullptr);
    EXPECT_EQ(dump->rfind("FERRO CRASH DUMP 1\n", 0), 0u);
    EXPECT_NE(dump->find("code: 0xC0000005\n"), std::string::npos);
    EXPECT_NE(dump->find("signal: 11 SIGSEGV\n"), std::string::npos);
    EXPECT_NE(dump->find("address: 0x0000000000000010\n"), std::string::npos);
    EXPECT_NE(dump->find("access: write\n"), std::string::npos);
    EXPECT_NE(dump->find("rip: 0x"), std::string::npos);
    // The searches below start at this position, so a function name that appears earlier in the
    // dump does not count as a stack frame.
    const size_t frames = dump->find("[frames]");
    ASSERT_NE(frames, std::string::npos);
    EXPECT_NE(dump->find("#0 ", frames), std::string::npos);
    EXPECT_NE(dump->find("crashTestWriteToAddress10()", frames), std::string::npos) << *dump;
    // If "[modules]" is missing, the inner find gives npos, and a search starting there finds
    // nothing, so this one check covers the heading as well as the path.
    EXPECT_NE(dump->find(platform::executablePath(), dump->find("[modules]")), std::string::npos);
    EXPECT_NE(dump->find("[end]\n"), std::string::npos);

    // The log went into the report too, with the readable description.
    const std::string* log = ferro::test::findEntry(report, "-crash.log");
    ASSERT_NE(log, nullptr);
    EXPECT_NE(log->find("Enable Expception handler."), std::string::npos);
    EXPECT_NE(log->find("ACCESS VIOLATION  write attempt to address 0x00000010 "), std::string::npos);
    EXPECT_NE(log->find("crashTestWriteToAddress10"), std::string::npos);
    EXPECT_NE(ferro::test::findEntry(report, "-env.txt"), nullptr);
    // Only the archive is left of the report's pieces.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / name.substr(0, name.size() - 4).append(".dmp")));
}

TEST(CrashCaptureTest, AReportThatCannotAskTheUserIsWrittenAnyway) {
    // Capture on without dump-only, and no dialog can be shown: the report
    // must not be lost.
    TempDir dir;
    const auto result = ferro::test::crashInFreshChild(dir.path().string(), [&](const std::string& folder) {
        Dump::setReportFolder(folder);
        l3Kernel_GetCoreConfig().setIntegerVar("SEH", 1);
        l3Kernel_GetCoreConfig().setIntegerVar("SEHDumpOnly", 0);
        // The in-memory backend shows nothing on a screen, and this child sets no modal driver
        // that could press a button.
        platform::dialog::selectDialogBackend(platform::dialog::DialogBackend::InMemory);  // even with a display
        l3Kernel_InitCrashHandler handler;
        crashTestWriteToAddress10();
    });
    ASSERT_TRUE(result.exited) << "signal " << result.signal;
    EXPECT_EQ(result.exitCode, 254);
    const auto report = reportOf(dir.path());
    const std::string* dump = ferro::test::findEntry(report, ".dmp");
    ASSERT_NE(dump, nullptr);
    EXPECT_NE(dump->find("access: write\n"), std::string::npos);
}

TEST(CrashCaptureTest, AFaultOnAThreadWithItsOwnHandlerIsReported) {
    TempDir dir;
    const auto result = ferro::test::crashInFreshChild(dir.path().string(), [&](const std::string& folder) {
        ferro::test::enableDumpOnlyCapture(folder);
        std::thread worker([] {
            l3Kernel_InitCrashHandler handler;  // every thread entry builds one
            crashTestWriteToAddress10();
        });
        // The worker faults, so this join does not return: the process ends from the worker's
        // crash, and the parent still expects 254.
        worker.join();
    });
    ASSERT_TRUE(result.exited) << "signal " << result.signal;
    EXPECT_EQ(result.exitCode, 254);
    const auto report = reportOf(dir.path());
    const std::string* dump = ferro::test::findEntry(report, ".dmp");
    ASSERT_NE(dump, nullptr);
    EXPECT_NE(dump->find("address: 0x0000000000000010\n"), std::string::npos);
    EXPECT_NE(dump->find("crashTestWriteToAddress10()"), std::string::npos);
}

TEST(CrashCaptureTest, ThreadsWithSignalStacksEndCleanly) {
    // Each thread's alternate stack is released when the thread ends, after
    // the runtime's own clean-up of the thread has seen it.
    // AddressSanitizer checks the release; the threads check that a stack of
    // at least 1 MiB is in place and that a second install keeps the first.
    auto installedStack = [] {
        // With a null first argument sigaltstack changes nothing and only reports the calling
        // thread's stack, so the lambda must run on the thread it asks about. Null comes back both
        // for no stack and for one below 1 << 20 = 1048576 bytes.
        stack_t current{};
        sigaltstack(nullptr, &current);
        return (current.ss_flags & SS_DISABLE) == 0 && current.ss_size >= (1u << 20) ? current.ss_sp : nullptr;
    };
    for (int round = 0; round < 8; ++round) {
        void* first = nullptr;
        void* second = nullptr;
        void* other = nullptr;
        std::thread a([&] {
            platform::installThreadSignalStack();
            first = installedStack();
            platform::installThreadSignalStack();  // once per thread
            second = installedStack();
        });
        // The second thread's stack is checked only for being there. Comparing it with the first
        // would be wrong, since that thread may already have ended and its memory may be handed
        // out again.
        std::thread b([&] {
            platform::installThreadSignalStack();
            other = installedStack();
        });
        // Both joins come before the first ASSERT, which returns from the test on failure:
        // destroying a thread that is still joinable would terminate the whole program.
        a.join();
        b.join();
        ASSERT_NE(first, nullptr) << round;
        EXPECT_EQ(second, first) << round;
        ASSERT_NE(other, nullptr) << round;
    }
}

// An abort touches no memory address, so the dump carries a code of its own and "access: none".
TEST(CrashCaptureTest, AbortInChildIsReported) {
    TempDir dir;
    const auto result = ferro::test::crashInFreshChild(dir.path().string(), [&](const std::string& folder) {
        ferro::test::enableDumpOnlyCapture(folder);
        crashTestAbort();
    });
    ASSERT_TRUE(result.exited) << "signal " << result.signal;
    EXPECT_EQ(result.exitCode, 254);
    const auto report = reportOf(dir.path());
    const std::string* dump = ferro::test::findEntry(report, ".dmp");
    ASSERT_NE(dump, nullptr);
    EXPECT_NE(dump->find("code: 0x40000015\n"), std::string::npos);
    EXPECT_NE(dump->find("signal: 6 SIGABRT\n"), std::string::npos);
    EXPECT_NE(dump->find("access: none\n"), std::string::npos);
    EXPECT_NE(dump->find("crashTestAbort()"), std::string::npos) << *dump;
}

// Both cases end as an uncaught C++ exception and share one code; the reason line tells them
// apart. A std::exception gives its what() text, while the unsigned int thrown for the pure call
// has none and appears as type and value. A null logged field skips the log check.
TEST(CrashCaptureTest, UncaughtExceptionAndPureCallReachTheReport) {
    const struct {
        const char* what;
        void (*crash)();
        const char* reason;
        const char* logged;
    } cases[] = {
        {"uncaught", crashTestThrowUncaught, "reason: nobody catches this\n", nullptr},
        {"pure call", [] { PureDerived object; }, "reason: unsigned int 0xE0000002\n", "Pure virtual call detected!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const auto result = ferro::test::crashInFreshChild(dir.path().string(), [&](const std::string& folder) {
            ferro::test::enableDumpOnlyCapture(folder);
            // The exception reaches the noexcept runChildBody, which turns it into std::terminate,
            // and the report is written from there.
            c.crash();
        });
        ASSERT_TRUE(result.exited) << "signal " << result.signal;
        EXPECT_EQ(result.exitCode, 254);
        const auto report = reportOf(dir.path());
        const std::string* dump = ferro::test::findEntry(report, ".dmp");
        ASSERT_NE(dump, nullptr);
        EXPECT_NE(dump->find("code: 0xE06D7363\n"), std::string::npos);
        EXPECT_NE(dump->find(c.reason), std::string::npos) << *dump;
        if (c.logged) {
            const std::string* log = ferro::test::findEntry(report, "-crash.log");
            ASSERT_NE(log, nullptr);
            EXPECT_NE(log->find(c.logged), std::string::npos);
        }
    }
}

}  // namespace
