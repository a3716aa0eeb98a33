#pragma once
// Shared between the host path and host file implementations.
#include <time.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform::detail {

// Forget the cached listing of a folder / of the folder holding a path,
// after a change made through this layer.
void forgetFolder(const std::string& folder);
void forgetParentOf(const std::string& resolvedPath);
// resolvePath for a full path (fullPath's form) known not to exist as spelled.
std::string resolveMissing(const std::string& full);

// Writes all bytes, retrying short writes and interruptions.
bool writeAll(int fd, const void* data, size_t size);

inline timespec toTimespec(int64_t ns) {
    timespec t{};
    t.tv_sec = static_cast<time_t>(ns / 1000000000ll);
    t.tv_nsec = static_cast<long>(ns % 1000000000ll);
    if (t.tv_nsec < 0) {
        t.tv_nsec += 1000000000l;
        t.tv_sec -= 1;
    }
    return t;
}

}  // namespace platform::detail
