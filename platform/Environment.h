#pragma once
// Process environment variables with the Win32 size conventions. All calls
// are serialised with each other (and with setTimeZone in Clock.h).
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// Copies the value and its terminator into buffer and returns the length
// without the terminator. When size is too small, returns the size needed
// including the terminator and leaves buffer untouched. 0 when missing.
uint32_t getEnvironmentVariable(const char* name, char* buffer, uint32_t size);

// Sets the variable; a null value deletes it. False for a bad name (empty or
// containing '=').
bool setEnvironmentVariable(const char* name, const char* value);

// The value, or nothing when the variable is not set.
std::optional<std::string> environmentVariable(const char* name);

}  // namespace platform
