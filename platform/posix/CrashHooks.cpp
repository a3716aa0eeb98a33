/*
 * Catches fatal signals and uncaught C++ exceptions on x86-64 Linux, turns each into a FaultRecord
 * and hands it to the installed handler; it also symbolises addresses, writes a text dump and
 * describes the machine. setFaultHandler installs onSignal and onTerminate, which both fill a
 * local record and pass it to dispatch, where gHandlingThread lets one thread at a time report
 * through gRecord. Frames are captured as bare addresses, and symbolize names them later through
 * dladdr or symbol tables cached under gSymbolLock. Alternate signal stacks are per thread, so a
 * thread needs its own installThreadSignalStack call before a stack overflow on it can be
 * reported.
 */
#include "platform/CrashHooks.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <typeinfo>

#include "platform/HostFiles.h"
#include "platform/posix/Log.h"

namespace platform {

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr size_t kSignalStackBytes = 1 << 20;  // the handler logs, symbolises and zips on it
constexpr uint64_t kPageErrorWrite = 2;       // page-fault error code: the access was a write
constexpr uint64_t kPageErrorFetch = 16;      // ... an instruction fetch

std::atomic<FaultHandler> gHandler{nullptr};
std::atomic<PureCallHook> gPureCall{nullptr};
// This, gInstalled and gPreviousActions are touched only under the lock in setFaultHandler, so
// they need not be atomic. The signal path reads none of them.
std::terminate_handler gPreviousTerminate = nullptr;
bool gInstalled = false;
// Entry i holds the earlier action of kSignals[i], so saving and restoring must walk both arrays
// with the same index.
struct sigaction gPreviousActions[std::size(kSignals)];

// One fault is reported at a time: the record of the fault being handled and
// the thread that handles it (0: none). A second fault on that thread is a
// fault inside the handler; a fault on another thread waits, since the first
// report ends the process.
FaultRecord gRecord;
std::atomic<long> gHandlingThread{0};

long threadId() { return static_cast<long>(::syscall(SYS_gettid)); }

const char* signalName(int signal) {
    switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "NONE";
    }
}

// The signal's si_code picks the finer code where the signal alone is ambiguous: SIGBUS with
// BUS_ADRALN is a misalignment, with another code an in-page error. A SIGSEGV starts as an access
// violation here, and onSignal may turn it into a stack overflow once it has the registers.
uint32_t codeOf(int signal, int signalCode) {
    switch (signal) {
    case SIGSEGV: return kFaultAccessViolation;
    case SIGBUS: return signalCode == BUS_ADRALN ? kFaultMisalignment : kFaultInPageError;
    case SIGILL:
        return signalCode == ILL_PRVOPC || signalCode == ILL_PRVREG ? kFaultPrivilegedInstruction
                                                                    : kFaultIllegalInstruction;
    case SIGFPE:
        switch (signalCode) {
        case FPE_INTDIV: return kFaultIntDivideByZero;
        case FPE_INTOVF: return kFaultIntOverflow;
        case FPE_FLTDIV: return 0xC000008E;
        case FPE_FLTOVF: return 0xC0000091;
        case FPE_FLTUND: return 0xC0000093;
        case FPE_FLTRES: return 0xC000008F;
        case FPE_FLTSUB: return 0xC000008C;
        default: return 0xC0000090;  // invalid operation
        }
    case SIGABRT: return kFaultAbort;
    default: return 0;
    }
}

void fillRegisters(FaultRecord& record, const ucontext_t& context) {
    // The position in this table is the register's index in the record. registerName lists its
    // names in the same order, and faultStackPointer and faultInstructionPointer rely on REG_RSP
    // being entry 7 and REG_RIP entry 16, so all four must change together.
    static constexpr int kOrder[kFaultRegisterCount] = {
        REG_RAX, REG_RBX, REG_RCX, REG_RDX, REG_RSI, REG_RDI, REG_RBP, REG_RSP, REG_R8,
        REG_R9,  REG_R10, REG_R11, REG_R12, REG_R13, REG_R14, REG_R15, REG_RIP, REG_EFL};
    for (size_t i = 0; i < kFaultRegisterCount; ++i)
        record.registers[i] = static_cast<uint64_t>(context.uc_mcontext.gregs[kOrder[i]]);
    record.hasContext = true;
}

// The walk from inside the handler starts with the handler's own frames; the
// fault's frames begin at the faulting instruction.
void fillFrames(FaultRecord& record, uintptr_t faultingPc) {
    // The 16 spare slots take the handler's own frames, which are cut off below, so that a deep
    // stack can still fill kMaxFaultFrames.
    void* raw[kMaxFaultFrames + 16];
    const int count = ::backtrace(raw, static_cast<int>(std::size(raw)));
    int first = -1;
    // A faultingPc of 0 means no register context: the search is skipped, first stays -1 and the
    // record ends up with no frames.
    for (int i = 0; i < count && faultingPc != 0; ++i)
        if (reinterpret_cast<uintptr_t>(raw[i]) == faultingPc) {
            first = i;
            break;
        }
    record.frameCount = 0;
    if (first < 0) {
        // The unwinder could not cross the signal frame: the faulting
        // instruction alone is known for certain.
        if (faultingPc != 0) record.frames[record.frameCount++] = faultingPc;
        return;
    }
    for (int i = first; i < count && record.frameCount < kMaxFaultFrames; ++i)
        record.frames[record.frameCount++] = reinterpret_cast<uintptr_t>(raw[i]);
}

// Claims gHandlingThread for the calling thread, runs the handler on the shared record and
// releases the claim when the handler returns. With no handler set it does nothing but claim and
// release, and the caller goes on to end the process.
void dispatch(FaultRecord& record) {
    const long self = threadId();
    long expected = 0;
    // On failure the exchange writes the current owner into expected, which is how the next test
    // tells a nested fault from one on another thread.
    if (!gHandlingThread.compare_exchange_strong(expected, self)) {
        if (expected == self) {
            // The handler is called again with the first fault's record, now marked nested; the
            // record of the second fault is dropped. writeCrashDump reads the mark and leaves out
            // symbol look-up.
            gRecord.nested = true;
            if (FaultHandler handler = gHandler.load()) handler(gRecord);
            return;
        }
        // pause returns whenever a signal handler has run, hence the loop. It never looks at
        // gHandlingThread again, so a thread parked here stays parked even if the owner releases
        // the claim.
        for (;;) ::pause();  // the other thread's report ends the process
    }
    // The copy goes into static storage before the handler runs, so that a nested call of dispatch
    // can still reach the original record.
    gRecord = record;
    if (FaultHandler handler = gHandler.load()) handler(gRecord);
    gHandlingThread.store(0);
}

// Entered on the thread's alternate stack if it has one. The record is built from the saved
// registers of the interrupted code, not from those of this handler, so its frames and addresses
// describe the fault itself.
void onSignal(int signal, siginfo_t* info, void* rawContext) {
    // Whatever happens next, a repeat of this signal must end the process
    // instead of re-entering a handler that faults.
    FaultRecord record;
    record.signal = signal;
    record.signalCode = info ? info->si_code : 0;
    record.code = codeOf(signal, record.signalCode);
    const auto* context = static_cast<const ucontext_t*>(rawContext);
    if (context) fillRegisters(record, *context);
    const uint64_t pc = record.hasContext ? faultInstructionPointer(record) : 0;
    // A positive si_code means the kernel raised the signal. Codes of zero or below come from
    // calls such as kill or tgkill, where si_addr holds no fault address, so the instruction
    // pointer is recorded instead.
    const bool fromKernel = info && info->si_code > 0;
    record.address = (signal != SIGABRT && fromKernel) ? reinterpret_cast<uint64_t>(info->si_addr) : pc;
    if (signal == SIGSEGV && record.hasContext) {
        const uint64_t error = static_cast<uint64_t>(context->uc_mcontext.gregs[REG_ERR]);
        const uint64_t sp = faultStackPointer(record);
        // A fault just below the stack pointer is the stack running into its
        // guard page.
        if (record.address + 65536 >= sp && record.address <= sp + 4096) record.code = kFaultStackOverflow;
        record.parameterCount = 2;
        // The fetch bit is tested first and gives 8, then the write bit gives 1, and a read gives
        // 0. An error code of 6 has the write bit set and yields 1; 20 has the fetch bit and
        // yields 8; 4 has neither and yields 0.
        record.parameters[0] = (error & kPageErrorFetch) ? 8 : (error & kPageErrorWrite) ? 1 : 0;
        record.parameters[1] = record.address;
    }
    fillFrames(record, static_cast<uintptr_t>(pc));
    dispatch(record);
    // Back to the default action: returning re-runs the faulting instruction
    // (or abort raises again) and the process ends with the signal.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
}

// Runs as the terminate handler, so there is no signal context: getcontext records the registers
// of this function, not those of the throw. The frames also start here and lead back to whatever
// called terminate.
void onTerminate() {
    FaultRecord record;
    record.code = kFaultUncaughtException;
    ucontext_t context;
    if (::getcontext(&context) == 0) fillRegisters(record, context);
    record.address = record.hasContext ? faultInstructionPointer(record) : 0;
    record.frameCount = captureStack(record.frames, kMaxFaultFrames, 0);
    // The exception's type is unknown here, so it is thrown again and sorted by the catch clauses.
    // snprintf cuts a long text to the size of the reason buffer and still terminates it.
    if (std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            std::snprintf(record.reason, sizeof record.reason, "%s", e.what());
        } catch (unsigned int value) {
            // Integers get clauses of their own because the last clause could give only the type,
            // not the value. An unsigned 42 is recorded as "unsigned int 0x0000002A", a plain int
            // 42 as "int 42".
            std::snprintf(record.reason, sizeof record.reason, "unsigned int 0x%08X", value);
        } catch (int value) {
            std::snprintf(record.reason, sizeof record.reason, "int %d", value);
        } catch (...) {
            const std::type_info* type = abi::__cxa_current_exception_type();
            std::snprintf(record.reason, sizeof record.reason, "%s", type ? type->name() : "unknown exception");
        }
    } else {
        std::snprintf(record.reason, sizeof record.reason, "std::terminate without an exception");
    }
    // dispatch gives up its claim on return, so an abort with onSignal still in place would be
    // reported as a fresh fault. That is why SIGABRT goes back to its default action first.
    dispatch(record);
    // The report is done (or there is none): abort without a second report.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(SIGABRT, &fallback, nullptr);
    std::abort();
}

// The calling thread's alternate stack, unmapped when the thread ends.
struct SignalStack {
    void* memory = nullptr;
    // The stack is switched off before it is unmapped, or the kernel could deliver a later signal
    // onto memory that is gone. It is left alone if other code has since registered a different
    // stack for this thread.
    ~SignalStack() {
        if (!memory) return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        stack_t current{};
        ::sigaltstack(nullptr, &current);
        if (current.ss_sp == memory) ::sigaltstack(&off, nullptr);
        ::munmap(memory, kSignalStackBytes);
    }
};
thread_local SignalStack tSignalStack;

}  // namespace

// Returns null for an index past the last register.
const char* registerName(size_t index) {
    static constexpr const char* kNames[kFaultRegisterCount] = {
        "rax", "rbx", "rcx", "rdx", "rsi", "rdi", "rbp", "rsp", "r8",
        "r9",  "r10", "r11", "r12", "r13", "r14", "r15", "rip", "eflags"};
    return index < kFaultRegisterCount ? kNames[index] : nullptr;
}

// The indexes are positions in the kOrder table of fillRegisters. The values mean something only
// when the record's hasContext is set.
uint64_t faultStackPointer(const FaultRecord& record) { return record.registers[7]; }
uint64_t faultInstructionPointer(const FaultRecord& record) { return record.registers[16]; }

// Gives the calling thread a stack for its signal handlers, since after a stack overflow the
// normal one has no room for them. Calling it again is cheap: the memory is mapped once per
// thread, and it is registered anew only if another stack has taken its place.
void installThreadSignalStack() {
    stack_t current{};
    if (tSignalStack.memory) {
        if (::sigaltstack(nullptr, &current) == 0 && current.ss_sp == tSignalStack.memory) return;
    } else {
        void* memory = ::mmap(nullptr, kSignalStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) {
            detail::logLine("platform::installThreadSignalStack", "mmap failed (errno %d)", errno);
            return;
        }
        // Set only after mmap succeeds, so a failed call leaves it null and the next call tries
        // again.
        tSignalStack.memory = memory;
    }
    stack_t stack{};
    stack.ss_sp = tSignalStack.memory;
    stack.ss_size = kSignalStackBytes;
    if (::sigaltstack(&stack, nullptr) != 0)
        detail::logLine("platform::installThreadSignalStack", "sigaltstack failed (errno %d)", errno);
}

// A first non-null handler installs the signal actions and the terminate handler; a later one only
// swaps the pointer; null puts back what was there before. The lock serialises callers, while the
// signal path reads the atomic gHandler without it.
void setFaultHandler(FaultHandler handler) {
    static std::mutex installLock;
    std::lock_guard<std::mutex> guard(installLock);
    // Stored before the signal actions are installed, so that a fault arriving in between already
    // finds its handler.
    gHandler.store(handler);
    if (handler && !gInstalled) {
        // The unwinder is loaded on its first use; do that now, not inside
        // a signal handler.
        void* warm[2];
        ::backtrace(warm, 2);
        struct sigaction action {};
        action.sa_sigaction = onSignal;
        // Without SA_NODEFER a signal stays blocked while its own handler runs, so the same fault
        // repeated inside it ends the process. The mask is left empty, so another of the fault
        // signals can still get in and takes the nested branch of dispatch.
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        for (size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &action, &gPreviousActions[i]);
        gPreviousTerminate = std::set_terminate(onTerminate);
        gInstalled = true;
    } else if (!handler && gInstalled) {
        for (size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &gPreviousActions[i], nullptr);
        std::set_terminate(gPreviousTerminate);
        gInstalled = false;
    }
    // Done on each call with a handler, even when the signals are already set up, because the
    // stack belongs to the calling thread and not to the process.
    if (handler) installThreadSignalStack();
}

// Releases the claim made in dispatch for a handler that leaves without returning there; otherwise
// the next fault on this thread would count as nested and other threads would wait for good. The
// exchange changes nothing if another thread holds the claim.
void leaveFaultHandler() {
    long self = threadId();
    gHandlingThread.compare_exchange_strong(self, 0);
}

void setPureCallHook(PureCallHook hook) { gPureCall.store(hook); }

// _exit runs no atexit handlers or static destructors and flushes no streams. Only the low eight
// bits reach the parent, so 0x103 ends as 3 and 0x100 as 0.
void exitProcessNow(uint32_t code) { ::_exit(static_cast<int>(code & 0xFF)); }

// Fills frames with return addresses, innermost first, after dropping its own frame and skip more.
// Returns how many were written, which is 0 for a null buffer or no capacity.
size_t captureStack(uintptr_t* frames, size_t capacity, size_t skip) {
    if (!frames || capacity == 0) return 0;
    void* raw[kMaxFaultFrames + 32];
    // The extra one is this function's own frame. With capacity 10 and skip 2 it asks for 13
    // addresses, drops the first 3 and copies 10. The size of raw caps the request, so a large
    // skip can leave fewer frames than the capacity allows.
    const size_t want = std::min(std::size(raw), capacity + skip + 1);
    const int count = ::backtrace(raw, static_cast<int>(want));
    size_t out = 0;
    for (size_t i = skip + 1; i < static_cast<size_t>(std::max(count, 0)) && out < capacity; ++i)
        frames[out++] = reinterpret_cast<uintptr_t>(raw[i]);
    return out;
}

// --------------------------------------------------------------- modules

namespace {

// Input and result of one dl_iterate_phdr walk. If all is set, each module is appended to it;
// otherwise the walk looks for the module that holds address, and module and bias count only when
// found is true.
struct ModuleSearch {
    uintptr_t address = 0;
    bool found = false;
    ModuleInfo module;
    uint64_t bias = 0;
    std::vector<ModuleInfo>* all = nullptr;
};

// Called by dl_iterate_phdr for each loaded object. Returning 0 goes on to the next one, a
// non-zero value ends the walk.
int visitModule(dl_phdr_info* info, size_t, void* data) {
    auto* search = static_cast<ModuleSearch*>(data);
    uint64_t low = UINT64_MAX, high = 0;
    // Tested per segment rather than against the whole range from low to high, so an address in a
    // gap between two segments is not credited to this module.
    bool contains = false;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const auto& header = info->dlpi_phdr[i];
        if (header.p_type != PT_LOAD) continue;
        // Segment addresses in the file are relative to the load bias. A bias of 0x7F0000000000
        // with p_vaddr 0x1000 and p_memsz 0x500 covers 0x7F0000001000 up to, but not including,
        // 0x7F0000001500.
        const uint64_t start = info->dlpi_addr + header.p_vaddr;
        const uint64_t end = start + header.p_memsz;
        low = std::min(low, start);
        high = std::max(high, end);
        if (search->address >= start && search->address < end) contains = true;
    }
    // Still at its starting value, low shows that the object has no loadable segment, so there is
    // no range to report.
    if (low == UINT64_MAX) return 0;
    ModuleInfo module;
    // The loader gives the main program an empty name, so its path is looked up separately.
    module.path = (info->dlpi_name && info->dlpi_name[0]) ? info->dlpi_name : executablePath();
    const size_t slash = module.path.find_last_of('/');
    module.name = slash == std::string::npos ? module.path : module.path.substr(slash + 1);
    module.base = low;
    module.size = high - low;
    if (search->all) {
        search->all->push_back(std::move(module));
        return 0;
    }
    if (contains) {
        search->found = true;
        search->module = std::move(module);
        // The bias turns a run-time address into a file-relative one, while module.base is the
        // lowest mapped address. They differ when the first segment does not start at 0: a program
        // linked at 0x400000 has bias 0 and base 0x400000.
        search->bias = info->dlpi_addr;
        return 1;
    }
    return 0;
}

// The function symbols of one module file, sorted by address (file-relative
// values; the load bias is added by the caller).
struct SymbolTable {
    struct Entry {
        uint64_t start;
        uint64_t size;
        std::string name;
    };
    std::vector<Entry> entries;
};

// Reads the full symbol table (or, in a stripped file, the dynamic one). The
// file is the process's own module, but it is still read defensively: every
// offset is checked against the file size.
std::unique_ptr<SymbolTable> loadSymbolTable(const std::string& path) {
    // A file that cannot be opened, mapped or parsed gives an empty table, never null, so callers
    // need no separate error path.
    auto table = std::make_unique<SymbolTable>();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return table;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_size < static_cast<off_t>(sizeof(Elf64_Ehdr))) {
        ::close(fd);
        return table;
    }
    const size_t fileSize = static_cast<size_t>(info.st_size);
    void* mapped = ::mmap(nullptr, fileSize, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (mapped == MAP_FAILED) return table;
    const auto* bytes = static_cast<const uint8_t*>(mapped);
    // Comparing against fileSize - offset avoids the overflow that offset + length could have, and
    // the first test keeps that subtraction from wrapping. With a size of 1000, offset 900 and
    // length 200 fail because only 100 bytes remain.
    auto inside = [&](uint64_t offset, uint64_t length) { return offset <= fileSize && length <= fileSize - offset; };
    Elf64_Ehdr header;
    std::memcpy(&header, bytes, sizeof header);
    const bool elf64 = std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 && header.e_ident[EI_CLASS] == ELFCLASS64 &&
                       header.e_shentsize == sizeof(Elf64_Shdr) &&
                       inside(header.e_shoff, uint64_t{header.e_shnum} * sizeof(Elf64_Shdr));
    if (elf64) {
        // Copies the header out, since the file does not promise an aligned offset. The index must
        // be below e_shnum, the range checked when elf64 was set; that is why sh_link is tested
        // before it is used.
        auto section = [&](size_t index) {
            Elf64_Shdr s;
            std::memcpy(&s, bytes + header.e_shoff + index * sizeof(Elf64_Shdr), sizeof s);
            return s;
        };
        // The dynamic table is read only when the full one gave no entries, so the two are never
        // mixed.
        for (uint32_t wanted : {uint32_t{SHT_SYMTAB}, uint32_t{SHT_DYNSYM}}) {
            for (size_t i = 0; i < header.e_shnum && table->entries.empty(); ++i) {
                const Elf64_Shdr symbols = section(i);
                if (symbols.sh_type != wanted || symbols.sh_link >= header.e_shnum) continue;
                const Elf64_Shdr strings = section(symbols.sh_link);
                if (!inside(symbols.sh_offset, symbols.sh_size) || !inside(strings.sh_offset, strings.sh_size)) continue;
                const size_t count = symbols.sh_size / sizeof(Elf64_Sym);
                for (size_t k = 0; k < count; ++k) {
                    Elf64_Sym symbol;
                    std::memcpy(&symbol, bytes + symbols.sh_offset + k * sizeof(Elf64_Sym), sizeof symbol);
                    // Keeps functions defined in this module. Undefined symbols are imports from
                    // elsewhere, and a name offset outside the string table cannot be read.
                    if (ELF64_ST_TYPE(symbol.st_info) != STT_FUNC || symbol.st_shndx == SHN_UNDEF ||
                        symbol.st_value == 0 || symbol.st_name >= strings.sh_size)
                        continue;
                    const char* name = reinterpret_cast<const char*>(bytes + strings.sh_offset + symbol.st_name);
                    // Limits the search for the terminating null to the rest of the string table,
                    // so an unterminated last name cannot run past it.
                    const size_t room = strings.sh_size - symbol.st_name;
                    table->entries.push_back({symbol.st_value, symbol.st_size, std::string(name, strnlen(name, room))});
                }
            }
            if (!table->entries.empty()) break;
        }
    }
    ::munmap(mapped, fileSize);
    // findSymbol does a binary search on start and depends on this order.
    std::sort(table->entries.begin(), table->entries.end(),
              [](const SymbolTable::Entry& a, const SymbolTable::Entry& b) { return a.start < b.start; });
    return table;
}

std::mutex gSymbolLock;
std::map<std::string, std::unique_ptr<SymbolTable>>* gSymbolTables = nullptr;  // never freed: used at crash time

// The caller must hold gSymbolLock, which guards the map and its first creation. The returned
// pointer stays valid after the lock is released, because a table is neither changed nor removed
// once loaded.
const SymbolTable::Entry* findSymbol(const std::string& path, uint64_t fileAddress) {
    if (!gSymbolTables) gSymbolTables = new std::map<std::string, std::unique_ptr<SymbolTable>>;
    auto& slot = (*gSymbolTables)[path];
    // A module without usable symbols is remembered as an empty table, so its file is not read
    // again for each frame.
    if (!slot) slot = loadSymbolTable(path);
    const auto& entries = slot->entries;
    // Finds the first symbol that starts beyond the address; the one before it is the candidate.
    // Given f at 0x1000 with size 0x40 and g at 0x1100, address 0x1020 belongs to f, 0x1050 lies
    // past the end of f and gives null, and 0x0FFF comes before both and gives null.
    auto it = std::upper_bound(entries.begin(), entries.end(), fileAddress,
                               [](uint64_t value, const SymbolTable::Entry& e) { return value < e.start; });
    if (it == entries.begin()) return nullptr;
    --it;
    // Sized symbols must cover the address; a zero-sized one is taken as
    // running to the next symbol.
    if (it->size != 0 && fileAddress >= it->start + it->size) return nullptr;
    return &*it;
}

std::string demangle(const std::string& raw) {
    int status = 0;
    // The result is allocated with malloc and must be freed here. A name that does not demangle,
    // such as main, is returned unchanged.
    char* text = abi::__cxa_demangle(raw.c_str(), nullptr, nullptr, &status);
    if (status != 0 || !text) return raw;
    std::string result(text);
    std::free(text);
    return result;
}

// "ns::f(int) const" -> "ns::f": the name without its last parameter list.
std::string withoutParameters(const std::string& declaration) {
    const size_t close = declaration.rfind(')');
    if (close == std::string::npos) return declaration;
    int depth = 0;
    // Walks back from the last ')' to its matching '(', counting depth so that parentheses inside
    // the list are passed over: "ns::f(void (*)(int)) const" becomes "ns::f". A match at position
    // 0, as in "(anonymous namespace)::x", is no parameter list, and the text is kept whole.
    for (size_t i = close + 1; i-- > 0;) {
        if (declaration[i] == ')') ++depth;
        else if (declaration[i] == '(' && --depth == 0) return i == 0 ? declaration : declaration.substr(0, i);
    }
    return declaration;
}

}  // namespace

std::vector<ModuleInfo> listModules() {
    std::vector<ModuleInfo> modules;
    ModuleSearch search;
    search.all = &modules;
    ::dl_iterate_phdr(visitModule, &search);
    return modules;
}

namespace {

// Asks dladdr first, which knows only dynamic symbols, and falls back to the module file's own
// table for the rest. fromExports tells the two apart. The module fields are filled even when no
// symbol is found.
SymbolInfo lookUpSymbol(uintptr_t address) {
    SymbolInfo result;
    ModuleSearch search;
    search.address = address;
    ::dl_iterate_phdr(visitModule, &search);
    if (search.found) {
        result.moduleFound = true;
        result.modulePath = search.module.path;
        result.moduleBase = search.module.base;
    }
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(address), &info) != 0 && info.dli_sname && info.dli_saddr) {
        result.found = true;
        result.fromExports = true;
        result.mangled = info.dli_sname;
        result.displacement = static_cast<int64_t>(address - reinterpret_cast<uintptr_t>(info.dli_saddr));
    } else if (search.found) {
        std::lock_guard<std::mutex> guard(gSymbolLock);
        // Table entries are file-relative, so the load bias is taken off both for the search and
        // for the displacement.
        if (const auto* entry = findSymbol(search.module.path, address - search.bias)) {
            result.found = true;
            result.mangled = entry->name;
            result.displacement = static_cast<int64_t>(address - search.bias - entry->start);
        }
    }
    if (result.found) {
        result.declaration = demangle(result.mangled);
        result.name = withoutParameters(result.declaration);
    }
    return result;
}

}  // namespace

// A return address points behind its call, and if the call is the function's last instruction it
// already lies in the next function. So the byte before is looked up and the displacement
// corrected: with f at 0x1000 and size 0x40, return address 0x1040 is searched as 0x103F and
// reported as f+0x40.
SymbolInfo symbolize(uintptr_t address, bool returnAddress) {
    const bool back = returnAddress && address > 0;
    SymbolInfo result = lookUpSymbol(address - (back ? 1 : 0));
    if (back && result.found) ++result.displacement;
    return result;
}

// ----------------------------------------------------------------- dumps

namespace {

void appendf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void appendf(std::string& out, const char* format, ...) {
    char line[1024];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // vsnprintf returns the length the full text would have had, so it is capped to what the
    // buffer holds: of a 2000-character text, 1023 characters are appended.
    if (n > 0) out.append(line, std::min(static_cast<size_t>(n), sizeof line - 1));
}

// The end of the readable mapping that holds the address, 0 when none does.
uint64_t readableEnd(uint64_t address) {
    std::string maps;
    if (!readWholeFile("/proc/self/maps", &maps)) return 0;
    size_t pos = 0;
    while (pos < maps.size()) {
        const size_t end = maps.find('\n', pos);
        const std::string line = maps.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? maps.size() : end + 1;
        unsigned long long low = 0, high = 0;
        char perms[5] = {};
        // For "7ffc1000-7ffc3000 rw-p" the address 0x7ffc2000 yields 0x7ffc3000; the upper bound
        // is exclusive. Mappings do not overlap, so the first one that holds the address decides,
        // and an unreadable one gives 0.
        if (std::sscanf(line.c_str(), "%llx-%llx %4s", &low, &high, perms) != 3) continue;
        if (address >= low && address < high) return perms[0] == 'r' ? high : 0;
    }
    return 0;
}

// Stack words lie between the frames' redzones, which the address sanitizer
// would report; this copy reads them as plain memory.
__attribute__((no_sanitize_address)) uint64_t readWord(uint64_t address) {
    return *reinterpret_cast<const volatile uint64_t*>(address);
}

}  // namespace

// Builds the whole dump in memory and writes it out at the end. Sections without data keep their
// heading, so a record without context still has [registers] and a [stack] of 0 words. Returns
// true only if all bytes were written and the file closed without error.
bool writeCrashDump(const std::string& path, const FaultRecord& record, bool fullMemory) {
    std::string out;
    out.reserve(64 * 1024);
    out += "FERRO CRASH DUMP 1\n";
    appendf(out, "time: %lld\n", static_cast<long long>(std::time(nullptr)));
    appendf(out, "process: %d\nthread: %ld\n", static_cast<int>(::getpid()), threadId());
    out += "[exception]\n";
    appendf(out, "code: 0x%08X\n", record.code);
    appendf(out, "signal: %d %s\n", record.signal, signalName(record.signal));
    appendf(out, "signal code: %d\n", record.signalCode);
    appendf(out, "address: 0x%016llX\n", static_cast<unsigned long long>(record.address));
    const char* access = "none";
    if (record.parameterCount == 2)
        access = record.parameters[0] == 1 ? "write" : record.parameters[0] == 0 ? "read" : "none";
    appendf(out, "access: %s\n", access);
    appendf(out, "parameters: %u", record.parameterCount);
    for (uint32_t i = 0; i < record.parameterCount && i < 2; ++i)
        appendf(out, " 0x%llX", static_cast<unsigned long long>(record.parameters[i]));
    out += "\n";
    if (record.reason[0]) appendf(out, "reason: %.*s\n", static_cast<int>(kMaxFaultReason), record.reason);
    out += "[registers]\n";
    if (record.hasContext)
        for (size_t i = 0; i < kFaultRegisterCount; ++i)
            appendf(out, "%s: 0x%016llX\n", registerName(i), static_cast<unsigned long long>(record.registers[i]));
    // Rounded down to a multiple of 8 to read whole aligned words: 0x7FFC2F1C becomes 0x7FFC2F18.
    const uint64_t sp = record.hasContext ? faultStackPointer(record) & ~uint64_t{7} : 0;
    const uint64_t limit = sp ? readableEnd(sp) : 0;
    // That is 128 KiB of stack for a full dump and 2 KiB otherwise.
    const uint64_t maxWords = fullMemory ? 16384 : 256;
    // Stops at the end of the mapping, since reading beyond it would fault inside the handler.
    // With sp 0x7FFC2F00 and limit 0x7FFC3000, 0x100 bytes are left, which is 32 words. A limit of
    // 0 gives none.
    const uint64_t words = limit > sp ? std::min(maxWords, (limit - sp) / 8) : 0;
    appendf(out, "[stack] base 0x%llX words %llu\n", static_cast<unsigned long long>(sp),
            static_cast<unsigned long long>(words));
    for (uint64_t i = 0; i < words; ++i)
        appendf(out, "0x%016llX: 0x%016llX\n", static_cast<unsigned long long>(sp + i * 8),
                static_cast<unsigned long long>(readWord(sp + i * 8)));
    // A nested fault may have come from symbol look-up: the bare dump does
    // without names.
    appendf(out, "[frames] %zu\n", record.frameCount);
    for (size_t i = 0; i < record.frameCount && i < kMaxFaultFrames; ++i) {
        const uintptr_t pc = record.frames[i];
        if (record.nested) {
            appendf(out, "#%zu 0x%016llX ?+0x0 ?\n", i, static_cast<unsigned long long>(pc));
            continue;
        }
        const SymbolInfo symbol = symbolize(pc, isReturnAddress(record, i));
        const char* module = symbol.moduleFound ? symbol.modulePath.c_str() : "?";
        // With a known module the offset counts from its base, which stays meaningful when the
        // module is loaded elsewhere in another run. Otherwise the raw address follows the "?".
        appendf(out, "#%zu 0x%016llX %s+0x%llX ", i, static_cast<unsigned long long>(pc), module,
                static_cast<unsigned long long>(symbol.moduleFound ? pc - symbol.moduleBase : pc));
        if (symbol.found)
            appendf(out, "%s+0x%llX\n", symbol.declaration.c_str(), static_cast<unsigned long long>(symbol.displacement));
        else
            out += "?\n";
    }
    const std::vector<ModuleInfo> modules = listModules();
    appendf(out, "[modules] %zu\n", modules.size());
    for (const auto& m : modules)
        appendf(out, "0x%016llX 0x%llX %s\n", static_cast<unsigned long long>(m.base),
                static_cast<unsigned long long>(m.size), m.path.c_str());
    out += "[end]\n";

    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    size_t written = 0;
    while (written < out.size()) {
        const ssize_t n = ::write(fd, out.data() + written, out.size() - written);
        // write may be interrupted or take only part of the data, so the loop resumes at the first
        // unwritten byte. Another error, or a result of 0, leaves written short and makes the
        // function return false.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<size_t>(n);
    }
    const bool closed = ::close(fd) == 0;
    return written == out.size() && closed;
}

// Collects the description from system files and uname. A source that cannot be read drops its
// lines, except the operating system line, which then says "unknown".
std::string describeMachine() {
    std::string out;
    std::string text;
    std::string release = "unknown";
    if (readWholeFile("/etc/os-release", &text)) {
        const size_t at = text.find("PRETTY_NAME=");
        if (at != std::string::npos) {
            // 12 is the length of "PRETTY_NAME=". The value runs to the end of the line, and its
            // quotes are removed only if both are there.
            size_t start = at + 12;
            size_t end = text.find('\n', start);
            release = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (release.size() >= 2 && release.front() == '"' && release.back() == '"')
                release = release.substr(1, release.size() - 2);
        }
    }
    appendf(out, "Operating System: %s\r\n", release.c_str());
    struct utsname names {};
    if (::uname(&names) == 0) {
        appendf(out, "Kernel: %s %s %s\r\n", names.sysname, names.release, names.version);
        appendf(out, "Machine: %s\r\n", names.machine);
        appendf(out, "Computer Name: %s\r\n", names.nodename);
    }
    if (readWholeFile("/proc/cpuinfo", &text)) {
        std::string model = "unknown";
        int count = 0;
        size_t pos = 0;
        while (pos < text.size()) {
            size_t end = text.find('\n', pos);
            if (end == std::string::npos) end = text.size();
            const std::string line = text.substr(pos, end - pos);
            pos = end + 1;
            // rfind with position 0 tests for a prefix only. There is one "processor" line per
            // logical processor, so counting them gives the total, while the model is taken from
            // the first that names one.
            if (line.rfind("processor", 0) == 0) ++count;
            if (line.rfind("model name", 0) == 0 && model == "unknown") {
                const size_t colon = line.find(':');
                if (colon != std::string::npos) model = line.substr(line.find_first_not_of(' ', colon + 1));
            }
        }
        appendf(out, "Processor: %s, %d logical processors\r\n", model.c_str(), count);
    }
    if (readWholeFile("/proc/meminfo", &text)) {
        for (const char* key : {"MemTotal:", "MemAvailable:", "SwapTotal:", "SwapFree:"}) {
            const size_t at = text.find(key);
            if (at == std::string::npos) continue;
            unsigned long long kb = 0;
            // The file gives kilobytes, so 16384000 is printed as 16000 MB, rounded down. The
            // printed label is the key without its colon.
            if (std::sscanf(text.c_str() + at + std::strlen(key), "%llu", &kb) == 1)
                appendf(out, "%.*s: %llu MB\r\n", static_cast<int>(std::strlen(key) - 1), key, kb / 1024);
        }
    }
    return out;
}

}  // namespace platform

// A pure virtual call lands here instead of in the C++ runtime. The hook may
// throw: the call's caller then sees an exception. Without one, the call
// ends the process as the runtime's own version does, through terminate.
extern "C" void __cxa_pure_virtual() {
    // A hook that returns does not save the call: the message and terminate still follow, and with
    // a fault handler installed that leads to onTerminate.
    if (platform::PureCallHook hook = platform::gPureCall.load()) hook();
    static const char kMessage[] = "pure virtual method called\n";
    // Written straight to standard error without stdio; the length leaves out the string's
    // terminating null.
    [[maybe_unused]] ssize_t written = ::write(2, kMessage, sizeof kMessage - 1);
    std::terminate();
}
