#pragma once
// The VIP effects' stream of the server's VIP message: per entry a type
// byte and the type's values, as many bytes as the protocol gives the type
// (4: one value, 8: two). The sizes are the protocol's, kept here apart
// from the client's own table.
#include <cstdint>
#include <string>
#include <vector>

namespace testserver {

struct VipEntry {
    uint8_t type = 0;
    uint32_t first = 0;
    uint32_t second = 0;
};

// The value bytes of a type 0 to 36; 0 for any other type.
uint32_t vipValueBytes(uint8_t type);
// The entries in order; an unknown type is written as its byte alone.
std::vector<uint8_t> writeVipStream(const std::vector<VipEntry>& entries);
// The bytes as a scenario tail ("\xNN" escapes).
std::string tailText(const std::vector<uint8_t>& bytes);

}  // namespace testserver
