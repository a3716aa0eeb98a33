// Field readers shared by the world's record handlers: little-endian
// values at a byte position of a received record.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "kernel/MPID.h"
#include "netio/Wire.h"

namespace game::records {

inline vexel::kernel::rvMPID readMpid(const uint8_t* at) {
    return vexel::kernel::rvMPID(vexel::netio::getLE32(at), vexel::netio::getLE32(at + 4));
}
inline int32_t readInt(const uint8_t* at) { return static_cast<int32_t>(vexel::netio::getLE32(at)); }
inline uint64_t readU64(const uint8_t* at) {
    return static_cast<uint64_t>(vexel::netio::getLE32(at)) | static_cast<uint64_t>(vexel::netio::getLE32(at + 4))
                                                                  << 32;
}
inline float readFloat(const uint8_t* at) {
    const uint32_t bits = vexel::netio::getLE32(at);
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// A zero-terminated text within its field (a full field ends there).
inline std::string readText(const uint8_t* at, size_t field) {
    const char* text = reinterpret_cast<const char*>(at);
    return std::string(text, strnlen(text, field));
}

}  // namespace game::records
