#pragma once
// The process's peak resident memory, restartable: a case resets the peak,
// runs what must stay small and reads how far the peak rose, whatever
// earlier cases of the same process took. Linux only (no test framework).
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ferro::test {

// Starts the peak afresh at the present resident size; false when the
// kernel refuses.
inline bool resetPeakResident() {
    std::FILE* file = std::fopen("/proc/self/clear_refs", "w");
    if (file == nullptr) return false;
    const bool written = std::fputs("5", file) >= 0;
    return std::fclose(file) == 0 && written;
}

// VmHWM (peak) or VmRSS (now) of /proc/self/status in bytes; 0 when it
// cannot be read.
inline size_t residentBytes(const char* field) {
    std::FILE* file = std::fopen("/proc/self/status", "r");
    if (file == nullptr) return 0;
    char line[256];
    size_t kib = 0;
    const size_t length = std::strlen(field);
    while (std::fgets(line, sizeof line, file) != nullptr)
        if (std::strncmp(line, field, length) == 0 && line[length] == ':')
            kib = static_cast<size_t>(std::strtoull(line + length + 1, nullptr, 10));
    std::fclose(file);
    return kib * 1024;
}
inline size_t peakResidentBytes() { return residentBytes("VmHWM"); }
inline size_t currentResidentBytes() { return residentBytes("VmRSS"); }

}  // namespace ferro::test
