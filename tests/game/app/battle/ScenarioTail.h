#pragma once
// Bytes written as the test server's scenario text wants a record's tail:
// every byte as a "\xNN" escape.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace ferro::test {

inline std::string scenarioTail(const uint8_t* bytes, size_t count) {
    std::string out;
    char hex[8];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(hex, sizeof hex, "\\x%02x", bytes[i]);
        out += hex;
    }
    return out;
}

inline std::string scenarioTail(const std::string& bytes) {
    return scenarioTail(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

inline std::string scenarioTail(const std::vector<uint8_t>& bytes, size_t from = 0) {
    return from < bytes.size() ? scenarioTail(bytes.data() + from, bytes.size() - from) : std::string();
}

}  // namespace ferro::test
