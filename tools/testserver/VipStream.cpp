/*
 * Builds the byte stream of VIP entries and renders bytes as escaped text that a scenario line can
 * carry as its tail.
 */
#include "tools/testserver/VipStream.h"

#include <cstdio>

namespace testserver {

uint32_t vipValueBytes(uint8_t type) {
    if (type > 36) return 0;
    if (type <= 1 || type == 36 || (type >= 9 && type <= 12)) return 4;
    return 8;
}

std::vector<uint8_t> writeVipStream(const std::vector<VipEntry>& entries) {
    std::vector<uint8_t> out;
    auto put = [&](uint32_t value) {
        // Low byte first: 0x0102 goes out as 02 01 00 00.
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(value >> (8 * i)));
    };
    for (const VipEntry& e : entries) {
        out.push_back(e.type);
        const uint32_t size = vipValueBytes(e.type);
        // With its type byte, an entry of type 0 takes 5 bytes and one of type 2 takes 9.
        if (size >= 4) put(e.first);
        if (size == 8) put(e.second);
    }
    return out;
}

std::string tailText(const std::vector<uint8_t>& bytes) {
    std::string out;
    char hex[8];
    for (uint8_t c : bytes) {
        std::snprintf(hex, sizeof hex, "\\x%02x", c);
        out += hex;
    }
    return out;
}

}  // namespace testserver
