/*
 * Reads and changes process environment variables under one shared mutex, since getenv returns a
 * pointer that a later setenv may invalidate. Values are therefore copied out before the lock is
 * released. Names that are null, empty or contain '=' are refused before the lock is taken.
 */
#include "platform/Environment.h"

#include <cstdlib>
#include <cstring>

#include "platform/posix/EnvLock.h"
#include "platform/posix/Log.h"

namespace platform {

namespace detail {
std::mutex& environmentMutex() {
    // Deliberately not freed, so code running in static destructors can still lock it.
    static std::mutex* m = new std::mutex;
    return *m;
}
}  // namespace detail

namespace {
bool validName(const char* name) { return name && *name && !std::strchr(name, '='); }
}  // namespace

uint32_t getEnvironmentVariable(const char* name, char* buffer, uint32_t size) {
    if (!validName(name)) return 0;
    std::lock_guard<std::mutex> lock(detail::environmentMutex());
    const char* value = std::getenv(name);
    if (!value) return 0;
    size_t length = std::strlen(value);
    if (length >= 0xFFFFFFFFu) return 0;
    // The two results differ by the terminator: for "abc", a missing or short buffer returns 4,
    // the size needed, while a successful copy returns 3.
    if (!buffer || size < length + 1) return static_cast<uint32_t>(length + 1);
    std::memcpy(buffer, value, length + 1);
    return static_cast<uint32_t>(length);
}

bool setEnvironmentVariable(const char* name, const char* value) {
    if (!validName(name)) {
        detail::logLine("platform::setEnvironmentVariable", "bad variable name");
        return false;
    }
    std::lock_guard<std::mutex> lock(detail::environmentMutex());
    // A null value removes the variable; an empty string keeps it, set to nothing.
    int rc = value ? setenv(name, value, 1) : unsetenv(name);
    return rc == 0;
}

std::optional<std::string> environmentVariable(const char* name) {
    if (!validName(name)) return std::nullopt;
    std::lock_guard<std::mutex> lock(detail::environmentMutex());
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

}  // namespace platform
