#pragma once
// Writing text results by the size-query convention shared by every file
// system (see VFS.h). Internal to the file systems.
#include <cstdint>
#include <cstring>
#include <string_view>

namespace vexel::kernel {

// No buffer: the size needed (zero included). Size 0: 0, nothing written.
// Otherwise the text (cut to size - 1 bytes) and a zero, and 0.
inline uint32_t writeTextOut(std::string_view text, char* buffer, uint32_t size) {
    if (buffer == nullptr) return static_cast<uint32_t>(text.size() + 1);
    if (size == 0) return 0;
    const size_t n = text.size() < size ? text.size() : size - 1;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return 0;
}

// ASCII letters folded, every other byte (CP936 lead and trail bytes too)
// compared as is.
inline char foldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

inline bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (foldAscii(a[i]) != foldAscii(b[i])) return false;
    return true;
}

inline bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equalsNoCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace vexel::kernel
