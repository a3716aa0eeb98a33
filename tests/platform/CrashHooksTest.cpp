/*
 * Faults on purpose in child processes and checks the crash dump that the installed handler leaves
 * behind. A fault function runs in a child, the handler writes the dump to the path in a shared
 * global buffer and ends the process, and the parent then compares the exit code and searches the
 * dump's text. That path has to be filled in and the handler installed before the fault. The last
 * two tests need no child: they dump a hand-filled record and read the machine description in the
 * test process itself.
 */
#include "platform/CrashHooks.h"

#include <gtest/gtest.h>

#include <cstdio>
#pragma GCC diagnostic ignored "-Winfinite-recursion"
#include <cstdlib>
#include <string>

#include "platform/HostFiles.h"
#include "support/FreshChild.h"
#include "support/TestSupport.h"

namespace {

using ferro::test::TempDir;

// Where the child's handler writes its dump.
char gDumpPath[512];

// Ends the process instead of returning to the faulting code. The exit code tells the parent which
// call got here: 42 for a first fault, 43 for one raised while the handler was running.
void writeDumpAndExit(const platform::FaultRecord& record) {
    platform::writeCrashDump(gDumpPath, record, false);
    platform::exitProcessNow(record.nested ? 43 : 42);
}

__attribute__((noinline)) void faultReadLowAddress() {
    // Volatile keeps the compiler from dropping a read whose value goes unused.
    volatile int* target = reinterpret_cast<volatile int*>(0x18);
    (void)*target;
}

// cltd extends eax into edx, so the dividend edx:eax is exactly 1 and the zero in ecx is what
// makes idivl trap.
__attribute__((noinline)) void faultDivideByZero() {
    // Straight to the instruction: a division in C++ would be stopped by the
    // undefined-behaviour checks first.
    asm volatile("xorl %%ecx, %%ecx\n\tmovl $1, %%eax\n\tcltd\n\tidivl %%ecx" ::: "eax", "ecx", "edx");
}

__attribute__((noinline)) void faultIllegalInstruction() { asm volatile("ud2"); }

__attribute__((noinline)) int faultStackOverflow(int depth) {
    // Each call holds at least 1 KB of stack, so an 8 MB stack is used up in fewer than 8192
    // calls.
    volatile char pad[1024];
    pad[0] = static_cast<char>(depth);
    // Reading pad[0] after the call keeps this from being a tail call, which could otherwise run
    // as a loop without using more stack.
    return faultStackOverflow(depth + 1) + pad[0];
}

void faultInsideTheHandler(const platform::FaultRecord&) { faultReadLowAddress(); }

// Runs the fault in a fresh child with the handler installed; returns the
// dump.
std::string dumpOfChild(void (*fault)(), platform::FaultHandler handler, int expectedExit) {
    TempDir dir;
    const ferro::test::ChildResult result =
        ferro::test::runInFreshChild(dir.path().string(), [&](const std::string& folder) {
            std::snprintf(gDumpPath, sizeof gDumpPath, "%s/fault.dmp", folder.c_str());
            platform::setFaultHandler(handler);
            fault();
        });
    EXPECT_TRUE(result.exited) << "signal " << result.signal;
    EXPECT_EQ(result.exitCode, expectedExit);
    std::string dump;
    platform::readWholeFile(dir.path().string() + "/fault.dmp", &dump);
    return dump;
}

TEST(CrashHooksTest, SignalsBecomeRecordsWithTheirCodes) {
    // Signal 11 appears in two rows, so only the code and the access tell an overflow from a bad
    // read.
    const struct {
        const char* what;
        void (*fault)();
        const char* code;
        const char* signal;
        const char* access;
        const char* function;
    } cases[] = {
        {"low read", faultReadLowAddress, "code: 0xC0000005\n", "signal: 11 SIGSEGV\n", "access: read\n",
         "faultReadLowAddress()"},
        {"divide", faultDivideByZero, "code: 0xC0000094\n", "signal: 8 SIGFPE\n", "access: none\n",
         "faultDivideByZero()"},
        {"ud2", faultIllegalInstruction, "code: 0xC000001D\n", "signal: 4 SIGILL\n", "access: none\n",
         "faultIllegalInstruction()"},
        {"overflow", [] { faultStackOverflow(0); }, "code: 0xC00000FD\n", "signal: 11 SIGSEGV\n", "access: write\n",
         "faultStackOverflow(int)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dump = dumpOfChild(c.fault, writeDumpAndExit, 42);
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix check.
        ASSERT_EQ(dump.rfind("FERRO CRASH DUMP 1\n", 0), 0u);
        EXPECT_NE(dump.find(c.code), std::string::npos) << dump.substr(0, 300);
        EXPECT_NE(dump.find(c.signal), std::string::npos);
        EXPECT_NE(dump.find(c.access), std::string::npos) << dump.substr(0, 300);
        const size_t frames = dump.find("[frames]");
        ASSERT_NE(frames, std::string::npos);
        // The faulting function is the innermost frame.
        const size_t first = dump.find("#0 ", frames);
        ASSERT_NE(first, std::string::npos);
        // Cut to the one line of frame 0, so the name in an outer frame can't satisfy the check.
        EXPECT_NE(dump.substr(first, dump.find('\n', first) - first).find(c.function), std::string::npos)
            << dump.substr(frames, 600);
        EXPECT_NE(dump.find("[end]\n"), std::string::npos);
    }
}

TEST(CrashHooksTest, AFaultInsideTheHandlerGetsTheFirstRecordMarkedNested) {
    std::snprintf(gDumpPath, sizeof gDumpPath, "unused");
    static platform::FaultHandler step = nullptr;
    // First call faults again; the second (nested) call writes the dump.
    step = [](const platform::FaultRecord& record) {
        if (record.nested) writeDumpAndExit(record);
        faultInsideTheHandler(record);
    };
    // The ud2 enters the handler with nested unset, its low read enters it again with nested set,
    // and that call exits with 43.
    const std::string dump = dumpOfChild(faultIllegalInstruction, step, 43);
    EXPECT_NE(dump.find("code: 0xC000001D\n"), std::string::npos);  // the first fault, not the second
    EXPECT_NE(dump.find("#0 0x"), std::string::npos);
}

TEST(CrashHooksTest, DumpOfARecordWithoutFault) {
    TempDir dir;
    platform::FaultRecord record;
    record.code = platform::kFaultUncaughtException;
    std::snprintf(record.reason, sizeof record.reason, "out of cheese");
    // Captured in the test body itself, so the dump must list TestBody() among its frames.
    record.frameCount = platform::captureStack(record.frames, platform::kMaxFaultFrames);
    const std::string path = (dir.path() / "plain.dmp").string();
    ASSERT_TRUE(platform::writeCrashDump(path, record, false));
    std::string dump;
    ASSERT_TRUE(platform::readWholeFile(path, &dump));
    EXPECT_NE(dump.find("signal: 0 NONE\n"), std::string::npos);
    EXPECT_NE(dump.find("reason: out of cheese\n"), std::string::npos);
    EXPECT_NE(dump.find("[stack] base 0x0 words 0\n"), std::string::npos);
    EXPECT_NE(dump.find("CrashHooksTest_DumpOfARecordWithoutFault_Test::TestBody()"), std::string::npos);
    // The folder "no" was never created, so the file can't be opened and the call must report
    // failure.
    EXPECT_FALSE(platform::writeCrashDump((dir.path() / "no" / "x.dmp").string(), record, false));

    EXPECT_STREQ(platform::registerName(0), "rax");
    EXPECT_STREQ(platform::registerName(16), "rip");
    // Valid indexes stop one below the count.
    EXPECT_EQ(platform::registerName(platform::kFaultRegisterCount), nullptr);
}

TEST(CrashHooksTest, MachineDescriptionNamesSystemProcessorAndMemory) {
    const std::string text = platform::describeMachine();
    for (const char* key : {"Operating System: ", "Kernel: Linux", "Computer Name: ", "Processor: ", "MemTotal: "})
        EXPECT_NE(text.find(key), std::string::npos) << key << "\n" << text;
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
}

}  // namespace
