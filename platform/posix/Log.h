#pragma once
// One-line error reports of the platform layer, in the system's
// "[Class::method] text\r\n" shape, written to the debug-output sink.
#include <cstdarg>

namespace platform::detail {

// printf-style; the "\r\n" is appended here.
void logLine(const char* where, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace platform::detail
