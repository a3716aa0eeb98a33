#pragma once
// Crash capture: the kernel's exception class, the names of fault codes, the
// symbolic description of a fault, and the process's crash filter.
//
// "Exception pointers" here are the platform's fault record
// (platform::FaultRecord): the code, the faulting access, the registers and
// the stack of the fault. Faults reach crashFilter directly from the signal
// handler, which runs on the faulting thread's alternate stack; nothing is
// thrown across a signal frame.
#include <cstdint>
#include <exception>
#include <string>

#include "platform/CrashHooks.h"
#include "platform/Wait.h"

namespace vexel::kernel {

class Exception : public std::exception {
public:
    // pointers: the fault (may be null); the record is not copied and must
    // outlive the object.
    explicit Exception(const platform::FaultRecord* pointers);
    Exception(const Exception& other) = default;
    Exception& operator=(const Exception& other) = default;
    ~Exception() override = default;

    // "Excpetion at: <where>\r\n", then, with a fault, its name, access and
    // stack walk between the "Exception Begin/End" rules.
    virtual std::string getText();
    // 0 when capture is off; in dump-only mode 1 or 0 as the silent report
    // was written or not; otherwise the crash report dialog's result.
    virtual int report();

    const platform::FaultRecord* pointers() const { return pointers_; }
    void setWhere(const std::string& where) { where_ = where; }
    const std::string& where() const { return where_; }

    // The crash report dialog's state while it runs.
    platform::Handle dialog = platform::kNoHandle;
    platform::Handle commentEdit = platform::kNoHandle;
    platform::Handle sendButton = platform::kNoHandle;
    uint8_t sent = 0;

protected:
    const platform::FaultRecord* pointers_;
    std::string text_;
    std::string where_;
};

// A failed assertion: its source file and line open the text.
class ExceptionAssert : public Exception {
public:
    ExceptionAssert(const platform::FaultRecord* pointers, const std::string& file, int32_t line);
    std::string getText() override;

    const std::string& file() const { return file_; }
    int32_t line() const { return line_; }

private:
    std::string file_;
    int32_t line_;
};

// The name of an exception code ("<unkown exception>" for codes not in the
// table, spelled as the reports have always spelled it).
const char* exceptionName(uint32_t code);
// For an access violation with its two parameters: " read attempt to
// address 0x%8.8X " or " write attempt ..."; otherwise "".
std::string accessDetail(const platform::FaultRecord& record);
// The symbolic stack walk of the fault: one block of lines per frame.
std::string stackWalkText(const platform::FaultRecord& record);

// The process-wide switches, read from the core configuration by
// l3Kernel_InitCrashHandler ("SEH", "SEHDumpOnly", "SEHDumpMemory"); once on
// they stay on.
bool crashCaptureOn();
bool crashDumpOnly();
bool crashFullMemory();
// Tests only: back to a process in which capture was never switched on and
// no report was set up (switches off, no fault handler or pure-call hook, no
// report filter). A crash test's child forked from a test process that did
// either starts from here, as the game's process does.
void resetCrashCaptureForTesting();

// Built first by every thread entry: reads the switches and, when capture is
// on, logs "Enable Expception handler." and installs the crash filter, the
// pure-call handler and the calling thread's alternate signal stack.
class l3Kernel_InitCrashHandler {
public:
    l3Kernel_InitCrashHandler();
};

// Builds an Exception on the fault and throws it.
[[noreturn]] void translateException(const platform::FaultRecord* pointers);
// Logs "Pure virtual call detected!" and throws the unsigned 0xE0000002.
[[noreturn]] void pureCallHandler();
// For callers that find an invalid argument: logs the three lines and throws
// the unsigned 0xE0000003. The texts are UTF-16 and logged in code page 936.
[[noreturn]] void invalidParameterHandler(const char16_t* expression, const char16_t* function,
                                          const char16_t* file, uint32_t line);

// Logs the fault's text, reports it and ends the process with exit code -2
// (254 as the parent sees it). A fault inside the report writes the bare dump
// "<seconds>.dmp" in the current folder instead.
[[noreturn]] void crashFilter(const platform::FaultRecord* pointers);

// Exit code of a crashed process (its low 8 bits reach the parent).
constexpr uint32_t kCrashExitCode = 0xFFFFFFFE;

// The last resort when reporting fails: the crash dump alone, named
// "<seconds since 1970>.dmp" in the process's current folder; then the
// process ends with kCrashExitCode.
[[noreturn]] void writeBareDumpAndExit(const platform::FaultRecord* pointers);

}  // namespace vexel::kernel
