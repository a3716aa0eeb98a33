/*
 * Formats one error line, tagged with where it came from, and hands it to the debug output.
 */
#include "platform/posix/Log.h"

#include <cstdio>

#include "platform/DebugOutput.h"

namespace platform::detail {

void logLine(const char* where, const char* format, ...) {
    char text[1024];
    int used = std::snprintf(text, sizeof text, "[%s] ", where);
    if (used < 0 || static_cast<size_t>(used) >= sizeof text) used = 0;
    va_list args;
    va_start(args, format);
    // Two bytes are held back, so even a cut message leaves room for "\r\n" and the terminator.
    std::vsnprintf(text + used, sizeof text - static_cast<size_t>(used) - 2, format, args);
    va_end(args);
    size_t len = 0;
    while (text[len] != '\0') ++len;
    text[len] = '\r';
    text[len + 1] = '\n';
    text[len + 2] = '\0';
    debugOutput(text);
}

}  // namespace platform::detail
