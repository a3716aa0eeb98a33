/*
 * Scrambles payload bytes with a substitution, a subtracted offset and an XOR key stream, and
 * undoes it in the reverse order. The tables are chosen once, on first request, from a configured
 * file that passes the checks or from a set grown from a fixed seed. Sender and receiver recover
 * the same bytes only with matching tables and equal s, c and k.
 */
#include "game/net/NetScramble.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "kernel/runtime/CoreConfig.h"
#include "kernel/runtime/Log.h"

namespace game::net {

namespace {

// The protocol's own set, drawn once from a fixed seed so that every build
// and every peer holds the same bytes; it differs from the log link's. One
// key stream serves both directions.
ScrambleTables makeBuiltIn() {
    ScrambleTables t = ScrambleTables::fromSeed(0x6A17C0DEu);
    std::memcpy(t.recvKey, t.sendKey, sizeof t.recvKey);
    return t;
}

bool isPermutation(const uint8_t* s) {
    bool seen[256] = {};
    // With 256 entries and 256 possible values, no repeat means that every value occurs, so
    // finding no duplicate is proof enough.
    for (int i = 0; i < 256; ++i) {
        if (seen[s[i]]) return false;
        seen[s[i]] = true;
    }
    return true;
}

ScrambleTables configured() {
    std::string path;
    if (vexel::kernel::l3Kernel_GetCoreConfig().queryStringVar(kScrambleTableSetting, path) && !path.empty()) {
        ScrambleTables t{};
        if (loadScrambleTables(path, t)) return t;
    }
    return builtInScrambleTables();
}

}  // namespace

const ScrambleTables& builtInScrambleTables() {
    static const ScrambleTables tables = makeBuiltIn();
    return tables;
}

bool parseScrambleTables(const uint8_t* bytes, size_t size, ScrambleTables& out) {
    if (bytes == nullptr || size != kScrambleTableFileSize) {
        vexel::kernel::logError("[NetScramble::parseScrambleTables] a table file holds %u bytes, not %u.\r\n",
                                static_cast<unsigned>(kScrambleTableFileSize), static_cast<unsigned>(size));
        return false;
    }
    if (!isPermutation(bytes) || !isPermutation(bytes + 256)) {
        vexel::kernel::logError("[NetScramble::parseScrambleTables] a substitution is not a permutation.\r\n");
        return false;
    }
    std::memcpy(out.sendSubst, bytes, 256);
    std::memcpy(out.recvSubst, bytes + 256, 256);
    std::memcpy(out.sendKey, bytes + 512, 1024);
    std::memcpy(out.recvKey, bytes + 512, 1024);
    return true;
}

bool loadScrambleTables(const std::string& path, ScrambleTables& out) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        vexel::kernel::logError("[NetScramble::loadScrambleTables] %s cannot be read; the built-in tables stay.\r\n",
                                path.c_str());
        return false;
    }
    // The spare byte exposes a file that is too long: it reads as 1537 bytes and fails the size
    // check in parseScrambleTables, as a short read does.
    std::vector<uint8_t> bytes(kScrambleTableFileSize + 1);
    const size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return parseScrambleTables(bytes.data(), got, out);
}

// Asked for every message sent and received: after the first call this is
// the static's guard check alone, no lock.
const ScrambleTables& gameScrambleTables() {
    static const ScrambleTables tables = configured();
    return tables;
}

void invertSubst(const uint8_t in[256], uint8_t out[256]) {
    // For example in[5] = 9 gives out[9] = 5. The input must be a permutation, or some entries of
    // out stay unwritten, and the two arrays must not overlap.
    for (int i = 0; i < 256; ++i) out[in[i]] = static_cast<uint8_t>(i);
}

uint16_t markSeed(uint16_t r) {
    uint16_t s = r == 0 ? 1 : r;
    // The added bit leaves the parity alone: 0 becomes 1 and then 0x2001, while 4 becomes 0x0204.
    if (!seedIsKeyed(s)) s |= (s & 1) ? kSeedMarkOdd : kSeedMarkEven;
    return s;
}

void scrambleBytes(const uint8_t subst[256], const uint8_t key[1024], uint16_t s, uint32_t c, uint32_t k,
                   const uint8_t* in, uint8_t* out, uint32_t n) {
    // Unsigned wrap does no harm, since 256 and 1024 both divide 2^32. With s = 512, c = 1, k = 0
    // the shift is 1539, which is 3 in a byte, and the key starts at 1540 mod 1024 = 516.
    const uint32_t shift = 3 * c + 3 * s + k;
    const uint32_t keyBase = 3 * s + 4 * c + k;
    for (uint32_t j = 0; j < n; ++j) {
        const uint8_t b = static_cast<uint8_t>(subst[in[j]] - shift);
        out[j] = b ^ key[(j + keyBase) % 1024];
    }
}

void unscrambleBytes(const uint8_t subst[256], const uint8_t key[1024], uint16_t s, uint32_t c, uint32_t k,
                     const uint8_t* in, uint8_t* out, uint32_t n) {
    const uint32_t shift = 3 * c + 3 * s + k;
    const uint32_t keyBase = 3 * s + 4 * c + k;
    for (uint32_t j = 0; j < n; ++j) {
        // The XOR must come off before the shift is added back, the reverse of scrambleBytes.
        const uint8_t b = in[j] ^ key[(j + keyBase) % 1024];
        out[j] = subst[(b + shift) % 256];
    }
}

}  // namespace game::net
