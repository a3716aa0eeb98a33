#pragma once
// The kernel's log entries. Each takes a printf-style format and writes one
// line: the level prefix ("<Info> ", "<Warning> ", "<Error> ", "<Fatal> "),
// the local time as MMDD-hhmmss, a blank and the message. No line end is
// added: by convention messages begin with "[Class::method]" and end with
// "\r\n". Any thread may log.

#if defined(__GNUC__)
#define VEXEL_PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define VEXEL_PRINTF_FORMAT(fmt, args)
#endif

namespace vexel::kernel {

void logInfo(const char* format, ...) VEXEL_PRINTF_FORMAT(1, 2);
// Same effect as logInfo; both names are in use.
void logInfo2(const char* format, ...) VEXEL_PRINTF_FORMAT(1, 2);
void logWarning(const char* format, ...) VEXEL_PRINTF_FORMAT(1, 2);
void logError(const char* format, ...) VEXEL_PRINTF_FORMAT(1, 2);
// Writes the line, then throws the int 0: fatal conditions end the current
// operation by exception, and nothing in the kernel catches it.
[[noreturn]] void logFatal(const char* format, ...) VEXEL_PRINTF_FORMAT(1, 2);

}  // namespace vexel::kernel
