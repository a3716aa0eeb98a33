#pragma once
// Crash hooks: faults of the process (signals, std::terminate, pure virtual
// calls) reach one process-wide handler with a record of the fault; stack
// walks with symbols, the module list, the machine description and the
// crash dump file.
//
// Crash dump format (text, one "key: value" or table row a line, "\n" ends):
//   FERRO CRASH DUMP 1
//   time: <seconds since 1970 UTC>
//   process: <pid>
//   thread: <system thread id>
//   [exception]
//   code: 0x<8 hex digits>          the Win32-numbered code (see FaultRecord)
//   signal: <number> <name>          0 NONE for a fault without a signal
//   signal code: <si_code>
//   address: 0x<16 hex digits>       the address the fault was about
//   access: read | write | none      read/write only for memory access faults
//                                    (access violations, stack overflows)
//   parameters: <n> [0x<hex> ...]    as an exception record's information
//   reason: <text>                   only when the fault carries a text
//   [registers]                      one "<name>: 0x<16 hex>" a line (x86_64)
//   [stack] base 0x<hex> words <n>   then "0x<address>: 0x<word>" rows from
//                                    the stack pointer upward; unreadable
//                                    words end the table early
//   [frames] <n>                     "#<i> 0x<pc> <module>+0x<offset>
//                                    <symbol>+0x<offset>" rows ("?" when
//                                    there is no symbol), innermost first
//   [modules] <n>                    "0x<base> 0x<size> <path>" rows
//   [end]
// A dump without the "[end]" line was cut short by a fault while writing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Exception codes in their Win32 numbering, which the crash texts name.
constexpr uint32_t kFaultAccessViolation = 0xC0000005;
constexpr uint32_t kFaultInPageError = 0xC0000006;
constexpr uint32_t kFaultMisalignment = 0x80000002;
constexpr uint32_t kFaultBreakpoint = 0x80000003;
constexpr uint32_t kFaultSingleStep = 0x80000004;
constexpr uint32_t kFaultIllegalInstruction = 0xC000001D;
constexpr uint32_t kFaultPrivilegedInstruction = 0xC0000096;
constexpr uint32_t kFaultIntDivideByZero = 0xC0000094;
constexpr uint32_t kFaultIntOverflow = 0xC0000095;
constexpr uint32_t kFaultStackOverflow = 0xC00000FD;
constexpr uint32_t kFaultAbort = 0x40000015;          // abort(), fatal application exit
constexpr uint32_t kFaultUncaughtException = 0xE06D7363;  // std::terminate

constexpr size_t kMaxFaultFrames = 64;
constexpr size_t kMaxFaultReason = 256;

// A fault as the handler sees it. Plain data; filled without allocating.
struct FaultRecord {
    uint32_t code = 0;         // Win32-numbered exception code
    int signal = 0;            // 0 for faults that are not signals (terminate)
    int signalCode = 0;        // si_code
    uint64_t address = 0;      // fault address (si_addr), else the instruction
    // Like an exception record's information: for access violations two
    // parameters, 0 read / 1 write and the address; otherwise none.
    uint32_t parameterCount = 0;
    uint64_t parameters[2] = {0, 0};
    bool hasContext = false;   // registers below are valid
    uint64_t registers[18] = {};  // in the order of registerName()
    // Return addresses, innermost (the faulting instruction) first.
    uintptr_t frames[kMaxFaultFrames] = {};
    size_t frameCount = 0;
    char reason[kMaxFaultReason] = {};  // what() of an uncaught exception, or empty
    // True when this call reports a fault that happened while the handler was
    // already running for an earlier fault on this thread: the record is
    // then that earlier fault's record.
    bool nested = false;
};
constexpr size_t kFaultRegisterCount = 18;
// "rax", ..., "r15", "rip", "eflags"; null beyond the count.
const char* registerName(size_t index);
// The stack pointer and instruction pointer of a record with context.
uint64_t faultStackPointer(const FaultRecord& record);
uint64_t faultInstructionPointer(const FaultRecord& record);

// The process-wide fault handler; runs on the faulting thread (for signals on
// the thread's alternate stack, with that signal blocked). When it returns,
// the default action of the fault follows (the process ends). It may log,
// allocate and write files, which is not safe after every fault (a fault in
// the allocator, a lock the faulting code held): a fault inside the handler
// calls it once more with the first record marked nested, where it should
// only write the dump and end the process.
using FaultHandler = void (*)(const FaultRecord& record);

// Installs the handler for SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT and
// the std::terminate handler (replacing an earlier handler), and an
// alternate signal stack for the calling thread. Null uninstalls and
// restores the earlier actions. Thread-safe.
void setFaultHandler(FaultHandler handler);
// A handler that does not return (it jumps back to a point set before the
// fault) calls this first: the fault counts as handled, so the next fault on
// this thread is reported as a first one and not as one inside the handler.
void leaveFaultHandler();
// An alternate signal stack for the calling thread (once per thread; freed
// when the thread ends). Threads that may fault call this first.
void installThreadSignalStack();
// Called by a pure virtual call; it may throw
// (the call then unwinds into its caller). Without one (or when it
// returns) the process ends through std::terminate.
using PureCallHook = void (*)();
void setPureCallHook(PureCallHook hook);

// Ends the process at once with the exit code (its low 8 bits reach the
// parent), without running exit handlers.
[[noreturn]] void exitProcessNow(uint32_t code);

// --- Stack walks and symbols ---------------------------------------------

// Return addresses of the calling thread, innermost first, skipping this
// call itself and `skip` further frames.
size_t captureStack(uintptr_t* frames, size_t capacity, size_t skip = 0);

struct ModuleInfo {
    std::string path;  // the image file (the executable's own path for it)
    std::string name;  // the file name part
    uint64_t base = 0; // lowest mapped address
    uint64_t size = 0; // bytes from base to the end of the highest segment
};
// Every module mapped in the process, the executable first.
std::vector<ModuleInfo> listModules();

struct SymbolInfo {
    bool found = false;        // a symbol covers the address
    std::string mangled;       // raw name
    std::string declaration;   // demangled (the raw name when it is not mangled)
    std::string name;          // declaration without its parameter list
    int64_t displacement = 0;  // address - symbol start
    bool moduleFound = false;
    std::string modulePath;
    uint64_t moduleBase = 0;
    bool fromExports = false;  // taken from the dynamic symbols, not the full table
};
// Symbols come from the dynamic exports and, failing that, from the full
// symbol table of the module's file (so hidden and static functions are
// named too). A return address is looked up one byte back, inside the call
// (after a call that never returns it may already be the next function);
// the displacement is still that of the address. Thread-safe.
SymbolInfo symbolize(uintptr_t address, bool returnAddress = false);
// Frame i of a record is a return address unless it is the faulting
// instruction of a signal.
inline bool isReturnAddress(const FaultRecord& record, size_t index) { return index > 0 || record.signal == 0; }

// Writes the dump file (format above); fullMemory widens the stack copy from
// 256 words to 16384. False when the file cannot be written.
bool writeCrashDump(const std::string& path, const FaultRecord& record, bool fullMemory);

// The machine description: operating system release, kernel, computer name,
// processor, memory figures. Text lines ending in "\r\n".
std::string describeMachine();

}  // namespace platform
