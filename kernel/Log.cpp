#include "kernel/Log.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/Clock.h"
#include "platform/DebugOutput.h"

namespace vexel::kernel {

namespace {

// Builds one line and hands it to the debugger output. The message is
// formatted once into a string sized for it, so '%' in the result (paths,
// script errors) reaches the sink unchanged.
void writeLine(const char* prefix, const char* format, va_list args) {
    if (format == nullptr) return;
    const platform::CalendarTime now = platform::localTime(platform::wallTimeSeconds());
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%02d%02d-%02d%02d%02d ", now.month, now.day, now.hour,
                  now.minute, now.second);

    std::string line(prefix);
    line += stamp;
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length > 0) {
        const size_t start = line.size();
        line.resize(start + static_cast<size_t>(length) + 1);
        std::vsnprintf(line.data() + start, static_cast<size_t>(length) + 1, format, args);
        line.resize(start + static_cast<size_t>(length));
    }
    platform::debugOutput(line.c_str());
}

}  // namespace

#define VEXEL_LOG_ENTRY(name, prefix)      \
    void name(const char* format, ...) {   \
        va_list args;                      \
        va_start(args, format);            \
        writeLine(prefix, format, args);   \
        va_end(args);                      \
    }

VEXEL_LOG_ENTRY(logInfo, "<Info> ")
VEXEL_LOG_ENTRY(logInfo2, "<Info> ")
VEXEL_LOG_ENTRY(logWarning, "<Warning> ")
VEXEL_LOG_ENTRY(logError, "<Error> ")

#undef VEXEL_LOG_ENTRY

void logFatal(const char* format, ...) {
    va_list args;
    va_start(args, format);
    writeLine("<Fatal> ", format, args);
    va_end(args);
    throw 0;
}

}  // namespace vexel::kernel
