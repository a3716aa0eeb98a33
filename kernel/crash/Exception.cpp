/*
 * Turns a fault into log text and a crash report. Building l3Kernel_InitCrashHandler reads the
 * switches and installs onFault, which passes a fault to the bare dump, to dumpFilter or to
 * crashFilter. crashFilter wraps the record in an Exception, logs its text and calls report(),
 * which chooses between the silent files and the dialog. The three switch bytes are shared by the
 * whole process, and capture has to be on before report() does anything. writeBareDumpAndExit is
 * the way out when reporting itself fails.
 */
#include "kernel/crash/Exception.h"

#include <cinttypes>
#include <cstdio>
#include <ctime>

#include "kernel/crash/Dump.h"
#include "kernel/runtime/CoreConfig.h"
#include "kernel/runtime/Log.h"
#include "platform/HostFiles.h"
#include "platform/Text.h"

namespace vexel::kernel {

namespace {

// Set by the first l3Kernel_InitCrashHandler that finds them on.
uint8_t gCaptureOn = 0;
// Has an effect only together with gCaptureOn, because report() tests capture first.
uint8_t gDumpOnly = 0;
uint8_t gFullMemory = 0;

struct CodeName {
    uint32_t code;
    const char* name;
};
// The codes are distinct, so their order does not affect the lookup. The names go into the report
// text exactly as spelled here, including the trailing space of the first one.
constexpr CodeName kCodeNames[] = {
    {0x40010005, "DBG CONTROL C "},
    {0x80000002, "DATATYPE MISALIGNMENT"},
    {0x80000003, "BREAKPOINT"},
    {0x80000004, "SINGLE STEP"},
    {0xC0000005, "ACCESS VIOLATION"},
    {0xC0000006, "IN PAGE ERROR"},
    {0xC000001D, "ILLEGAL INSTRUCTION"},
    {0xC0000025, "NONCONTINUABLE EXCEPTION"},
    {0xC0000026, "INVALID DISPOSITION"},
    {0xC000008C, "ARRAY BOUNDS EXCEEDED"},
    {0xC000008D, "FLT DENORMAL OPERAND"},
    {0xC000008E, "FLT DIVIDE BY ZERO"},
    {0xC000008F, "FLT INEXACT RESULT"},
    {0xC0000090, "FLT INVALID OPERATION"},
    {0xC0000091, "FLT OVERFLOW"},
    {0xC0000092, "FLT STACK CHECK"},
    {0xC0000093, "FLT UNDERFLOW"},
    {0xC0000094, "INT DIVIDE BY ZERO"},
    {0xC0000095, "INT OVERFLOW"},
    {0xC0000096, "PRIV INSTRUCTION"},
    {0xC00000FD, "STACK OVERFLOW"},
    {0xE0000000, "Assert"},
    {0xE0000001, "LUA ERROR"},
};

// A variable that cannot be read counts as off, as does 0; any other number, even a negative one,
// is on.
bool switchOn(const char* name) {
    int32_t value = 0;
    return l3Kernel_GetCoreConfig().queryIntegerVar(name, value) && value != 0;
}

// Null gives an empty text, and so does a failed conversion, so the result can go straight to a
// %s.
std::string utf16ToLog(const char16_t* text) {
    if (!text) return "";
    std::u16string_view view(text);
    return platform::fromUtf16(view, platform::CodePage::Cp936, platform::Unmappable::Replace).value_or("");
}

// The platform's fault handler: a fault inside a report gets the bare dump;
// once a report is set up its filter takes the faults; before that the
// crash filter does.
void onFault(const platform::FaultRecord& record) {
    // Tested first, since both filters below would run the reporting code again that has just
    // faulted. The call does not return, so the rest sees only faults that are not nested.
    if (record.nested) writeBareDumpAndExit(&record);
    if (Dump::filterInstalled()) {
        // Handled: the process ends quietly with the fault's code, as a
        // handled crash does; otherwise the fault's default action follows.
        if (dumpFilter(&record) == 1) platform::exitProcessNow(record.code);
        return;
    }
    crashFilter(&record);
}

}  // namespace

// The result is a string literal in every case, never null, so callers may keep it and append it
// unchecked.
const char* exceptionName(uint32_t code) {
    for (const auto& entry : kCodeNames)
        if (entry.code == code) return entry.name;
    return "<unkown exception>";
}

std::string accessDetail(const platform::FaultRecord& record) {
    // Only operation 0 (read) and 1 (write) have a wording. Parameters {1, 0x10} give " write
    // attempt to address 0x00000010 "; eight is the least number of digits, so a longer address is
    // printed in full.
    if (record.code != platform::kFaultAccessViolation || record.parameterCount != 2 || record.parameters[0] > 1)
        return "";
    char text[96];
    std::snprintf(text, sizeof text, record.parameters[0] == 0 ? " read attempt to address 0x%8.8" PRIX64 " "
                                                                 : " write attempt to address 0x%8.8" PRIX64 " ",
                  record.parameters[1]);
    return text;
}

std::string stackWalkText(const platform::FaultRecord& record) {
    std::string text;
    // Reused for each line; snprintf cuts a long symbol name or path to fit instead of writing
    // past the end.
    char line[2048];
    // Bounded by the frame limit as well as by the count, so a count that is too large cannot lead
    // the walk past the limit.
    for (size_t n = 0; n < record.frameCount && n < platform::kMaxFaultFrames; ++n) {
        std::snprintf(line, sizeof line, "\n %zu\n", n);
        text += line;
        const uintptr_t pc = record.frames[n];
        // A zero pc ends the walk: its number and this note are written, and later frames are left
        // out.
        if (pc == 0) {
            text += "   (-nosymbols- PC == 0)\n";
            break;
        }
        // A return address points behind its call, not at it, so symbolize is told which kind of
        // address this is.
        const platform::SymbolInfo symbol = platform::symbolize(pc, platform::isReturnAddress(record, n));
        if (symbol.found) {
            // The plain name is preferred; without one the mangled name is printed under "Sig:".
            // The displacement carries its sign, as in "+16 bytes".
            if (!symbol.name.empty())
                std::snprintf(line, sizeof line, "     %s %+" PRId64 " bytes\n", symbol.name.c_str(), symbol.displacement);
            else
                std::snprintf(line, sizeof line, "     Sig:  %s %+" PRId64 " bytes\n", symbol.mangled.c_str(),
                              symbol.displacement);
            text += line;
            std::snprintf(line, sizeof line, "     Decl: %s\n", symbol.declaration.c_str());
            text += line;
        } else {
            text += "   SymGetSymFromAddr(): Error\n";
        }
        // Looked at separately from the symbol, so a frame without a symbol can still name its
        // module.
        if (symbol.moduleFound) {
            const size_t slash = symbol.modulePath.find_last_of('/');
            const std::string name = slash == std::string::npos ? symbol.modulePath : symbol.modulePath.substr(slash + 1);
            std::snprintf(line, sizeof line, "     Mod:  %s, base: %08" PRIx64 "h\n", name.c_str(), symbol.moduleBase);
            text += line;
            if (!symbol.found) {
                std::snprintf(line, sizeof line, ":     Offset: 0x%8.8" PRIxPTR "\n", pc);
                text += line;
                std::snprintf(line, sizeof line, ":     Sym:  type: %s, file: %s\n", "-nosymbols-",
                              symbol.modulePath.c_str());
                text += line;
            }
        } else {
            text += "SymGetModuleInfo): GetLastError = 0\n";
        }
    }
    return text;
}

// ------------------------------------------------------------- Exception

Exception::Exception(const platform::FaultRecord* pointers) : pointers_(pointers) {}

std::string Exception::getText() {
    // The text is built afresh on each call, so repeated calls do not pile up and a changed where_
    // is picked up.
    text_ = "Excpetion at: " + where_ + "\r\n";
    if (pointers_) {
        text_ += "\r\nException Begin ===================================================\r\n";
        text_ += exceptionName(pointers_->code);
        text_ += " ";
        text_ += accessDetail(*pointers_);
        if (pointers_->reason[0]) {
            text_ += "(";
            text_ += pointers_->reason;
            text_ += ")";
        }
        text_ += stackWalkText(*pointers_);
        text_ += "\r\nException End   ===================================================\r\n";
    }
    return text_;
}

int Exception::report() {
    if (!gCaptureOn) return 0;
    if (gDumpOnly) {
        // Has to come before saveFiles, which packs the file list and uses the version text that
        // this sets up.
        setUpCrashReport();
        return Dump::saveFiles(pointers_) ? 1 : 0;
    }
    return static_cast<int>(runCrashReportDialog(*this));
}

ExceptionAssert::ExceptionAssert(const platform::FaultRecord* pointers, const std::string& file, int32_t line)
    : Exception(pointers), file_(file), line_(line) {}

std::string ExceptionAssert::getText() {
    char head[512];
    std::snprintf(head, sizeof head, "Assert at (%s)(line: %d)\r\n", file_.c_str(), line_);
    // The base call overwrites text_ with its own part, so the joined text can be stored only
    // afterwards.
    std::string text = head + Exception::getText();
    text_ = text;
    return text;
}

// ------------------------------------------------------------- handlers

bool crashCaptureOn() { return gCaptureOn != 0; }
bool crashDumpOnly() { return gDumpOnly != 0; }
bool crashFullMemory() { return gFullMemory != 0; }

void resetCrashCaptureForTesting() {
    // The constructor below only ever sets these bytes, so they have to be cleared here by hand.
    gCaptureOn = 0;
    gDumpOnly = 0;
    gFullMemory = 0;
    Dump::forgetFilterForTesting();
    platform::setFaultHandler(nullptr);
    platform::setPureCallHook(nullptr);
}

l3Kernel_InitCrashHandler::l3Kernel_InitCrashHandler() {
    if (switchOn("SEH")) gCaptureOn = 1;
    if (switchOn("SEHDumpOnly")) gDumpOnly = 1;
    if (switchOn("SEHDumpMemory")) gFullMemory = 1;
    // Tests the shared byte, not this thread's reading of "SEH": once one thread has turned
    // capture on, later ones install the handlers too.
    if (!gCaptureOn) return;
    logInfo("Enable Expception handler.\r\n");
    platform::setFaultHandler(onFault);
    platform::setPureCallHook(pureCallHandler);
}

// The thrown object carries just the pointer, so the record must still exist where it is caught.
void translateException(const platform::FaultRecord* pointers) { throw Exception(pointers); }

void pureCallHandler() {
    logError("Pure virtual call detected!\n");
    // A plain unsigned, so a handler for std::exception does not catch it; the catch (...) in
    // crashFilter does.
    throw 0xE0000002u;
}

void invalidParameterHandler(const char16_t* expression, const char16_t* function, const char16_t* file,
                             uint32_t line) {
    logError("Invalid parameter detected!\r\n");
    // The converted strings are temporaries that live to the end of the statement, which keeps
    // each c_str() valid during the call.
    logError("Function %s File: %s Line: %d\r\n", utf16ToLog(function).c_str(), utf16ToLog(file).c_str(),
             static_cast<int>(line));
    logError("Expression %s \r\n", utf16ToLog(expression).c_str());
    throw 0xE0000003u;
}

void crashFilter(const platform::FaultRecord* pointers) {
    try {
        Exception exception(pointers);
        // Logged before the report, so the text is not lost if reporting fails. It is passed
        // through "%s" because symbol names may contain percent signs.
        logError("%s", exception.getText().c_str());
        exception.report();
    } catch (...) {
        // Reached by C++ exceptions only; a second fault comes in through onFault as a nested
        // record.
        writeBareDumpAndExit(pointers);
    }
    platform::exitProcessNow(kCrashExitCode);
}

void writeBareDumpAndExit(const platform::FaultRecord* pointers) {
    char name[32];
    // At 1700000000 seconds the name is "1700000000.dmp"; ten digits at most, so 32 bytes suffice.
    std::snprintf(name, sizeof name, "%u.dmp", static_cast<uint32_t>(std::time(nullptr)));
    Dump::intialize((platform::currentDirectory() + "/" + name).c_str(), pointers);
    platform::exitProcessNow(kCrashExitCode);
}

}  // namespace vexel::kernel
