#include "kernel/luahost/LuaScramble.h"

#include <array>
#include <cstring>

namespace vexel::kernel {

namespace {

// The tables are constant data of the format, computed at compile time from
// fixed seeds: a shuffled permutation of 0..255, its inverse, and a key
// stream of 1024 bytes. Changing any constant here makes every scrambled
// file unreadable; the tests pin the output.
constexpr uint32_t nextState(uint32_t state) { return state * 1664525u + 1013904223u; }

struct ScrambleTables {
    std::array<uint8_t, 256> encode{};
    std::array<uint8_t, 256> decode{};
    std::array<uint8_t, 1024> key{};
};

constexpr ScrambleTables makeTables() {
    ScrambleTables t;
    for (int i = 0; i < 256; ++i) t.encode[i] = static_cast<uint8_t>(i);
    uint32_t state = 0x4C45234Cu;
    for (int i = 255; i > 0; --i) {
        state = nextState(state);
        const int j = static_cast<int>((state >> 16) % static_cast<uint32_t>(i + 1));
        const uint8_t v = t.encode[i];
        t.encode[i] = t.encode[j];
        t.encode[j] = v;
    }
    for (int i = 0; i < 256; ++i) t.decode[t.encode[i]] = static_cast<uint8_t>(i);
    state = 0x1F3D5B79u;
    for (int i = 0; i < 1024; ++i) {
        state = nextState(state);
        t.key[i] = static_cast<uint8_t>(state >> 24);
    }
    return t;
}

constexpr ScrambleTables kTables = makeTables();

constexpr bool isInversePair(const ScrambleTables& t) {
    for (int i = 0; i < 256; ++i) {
        if (t.decode[t.encode[i]] != i) return false;
    }
    return true;
}
static_assert(isInversePair(kTables), "the decoding table must invert the encoding table");

// The offsets and the key start are part of the format and are 0.
constexpr unsigned kSubstitutionOffset = 0;
constexpr size_t kKeyStart = 0;

void xorStep(uint8_t* bytes, size_t length) {
    for (size_t i = 0; i < length; ++i) bytes[i] ^= kTables.key[(i + kKeyStart) % kTables.key.size()];
}

}  // namespace

bool isScrambledScript(const void* data, size_t length) {
    return data != nullptr && length >= sizeof(kScrambledMarker) &&
           std::memcmp(data, kScrambledMarker, sizeof(kScrambledMarker)) == 0;
}

void scrambleScriptText(void* data, size_t length) {
    if (data == nullptr) return;
    auto* bytes = static_cast<uint8_t*>(data);
    xorStep(bytes, length);
    for (size_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<uint8_t>(kTables.encode[bytes[i]] - kSubstitutionOffset);
    }
}

void unscrambleScriptText(void* data, size_t length) {
    if (data == nullptr) return;
    auto* bytes = static_cast<uint8_t*>(data);
    for (size_t i = 0; i < length; ++i) {
        bytes[i] = kTables.decode[static_cast<uint8_t>(bytes[i] + kSubstitutionOffset)];
    }
    xorStep(bytes, length);
}

}  // namespace vexel::kernel
