#pragma once
// Names chosen against a fixed string hash: every name of a set has the same
// hash value, so a table hashed that way puts them all in one bucket or one
// probe run. What a hostile pack, zip, download list or string table can
// hold when the hash has no secret key. No test framework (the fuzz seeds'
// writer uses it too).
//
// Two fixed hashes are run backwards here, both as the file tree and the
// standard library computed them before names were hashed with a key:
// - the tree's folder index: h = length, then for each 8-byte word (ASCII
//   letters folded, the last word zero-padded) h = (h ^ word) * K, then
//   h ^= h >> 29; the index took (h ^ h >> 32) as 32 bits;
// - the standard library's string hash (64-bit): h = seed ^ length * K;
//   each 8-byte word w gives h = (h ^ m(w)) * K with m(w) = s(w * K) * K and
//   s(v) = v ^ v >> 47; then trailing bytes, then the same final mixing.
// Each step is a bijection of the state for a fixed word, so a word can be
// solved for that takes any state to one chosen state. A name is then
// [free bytes][solved word][fixed tail]: the free bytes count the names,
// the solved word brings every name to one state, and the tail and the
// length are shared. Solved words whose bytes a name may not hold are
// skipped (about one in thirteen is usable).
//
// Name bytes: lower-case letters and digits in the free part; in the solved
// word, printable ASCII other than upper-case letters and "/\:*?\"<>|&'%"
// and CP936 lead and trail bytes 0x81-0xFE, so the names pass every
// loader's name checks, sit in XML attributes as they are, and fold to
// themselves.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace chosen {

// The inverse of an odd number modulo 2^64 (Newton's iteration).
inline uint64_t inverse(uint64_t odd) {
    uint64_t x = odd;
    for (int i = 0; i < 6; ++i) x *= 2 - odd * x;
    return x;
}

inline uint64_t loadWord(std::string_view bytes, size_t at) {
    uint64_t word = 0;
    std::memcpy(&word, bytes.data() + at, std::min<size_t>(8, bytes.size() - at));
    return word;
}

inline bool usableSolvedByte(unsigned char c) {
    if (c >= 0x81 && c <= 0xfe) return true;
    if (c < 0x21 || c > 0x7e || (c >= 'A' && c <= 'Z')) return false;
    return std::string_view("/\\:*?\"<>|&'%").find(static_cast<char>(c)) == std::string_view::npos;
}

// The fixed hash of the tree's folder index, as it was.
struct TreeIndexHash {
    static constexpr uint64_t kMultiplier = 0x9e3779b97f4a7c15ull;
    static uint64_t fold(uint64_t word) {
        for (int i = 0; i < 8; ++i) {
            const auto c = static_cast<unsigned char>(word >> (8 * i));
            if (c >= 'A' && c <= 'Z') word += uint64_t{'a' - 'A'} << (8 * i);
        }
        return word;
    }
    static uint64_t start(size_t length) { return length; }
    static uint64_t step(uint64_t h, uint64_t word) {
        h = (h ^ fold(word)) * kMultiplier;
        return h ^ (h >> 29);
    }
    // The word that step takes from state `from` to state `to`.
    static uint64_t solve(uint64_t from, uint64_t to) {
        const uint64_t product = to ^ (to >> 29) ^ (to >> 58);
        return from ^ (product * inverse(kMultiplier));
    }
    static uint32_t hash(std::string_view name) {
        uint64_t h = start(name.size());
        for (size_t at = 0; at < name.size(); at += 8) h = step(h, loadWord(name, at));
        return static_cast<uint32_t>(h ^ (h >> 32));
    }
};

// The standard library's string hash (std::hash<std::string>), 64-bit.
struct StdStringHash {
    static constexpr uint64_t kMultiplier = (uint64_t{0xc6a4a793} << 32) + 0x5bd1e995;
    static constexpr uint64_t kSeed = 0xc70f6907;
    static uint64_t shiftMix(uint64_t v) { return v ^ (v >> 47); }
    static uint64_t start(size_t length) { return kSeed ^ (length * kMultiplier); }
    static uint64_t step(uint64_t h, uint64_t word) { return (h ^ (shiftMix(word * kMultiplier) * kMultiplier)) * kMultiplier; }
    static uint64_t solve(uint64_t from, uint64_t to) {
        const uint64_t mixed = (to * inverse(kMultiplier)) ^ from;
        return shiftMix(mixed * inverse(kMultiplier)) * inverse(kMultiplier);
    }
    static uint64_t hash(std::string_view text) {
        const size_t whole = text.size() & ~size_t{7};
        uint64_t h = start(text.size());
        for (size_t at = 0; at < whole; at += 8) h = step(h, loadWord(text, at));
        if (whole < text.size()) h = (h ^ loadWord(text, whole)) * kMultiplier;
        h = shiftMix(h) * kMultiplier;
        return shiftMix(h);
    }
};

// `count` names, each `prefix` + 8 free bytes (aligned to a word of the
// hashed text, `prefix` padded with '_' to it) + the solved word + "x.bn",
// whose hashed texts (`prefix` included) all share one state before the
// tail, hence one hash. The names are returned without `prefix`.
template <class Hash>
std::vector<std::string> namesSharingOneHash(size_t count, std::string_view prefix = {}) {
    std::string head(prefix);
    head.append((8 - head.size() % 8) % 8, '_');
    const std::string tail = "x.bn";
    const size_t length = head.size() + 16 + tail.size();
    // The shared state: a fixed value, any would do.
    constexpr uint64_t kTarget = 0x5eed5eed5eed5eedull;
    uint64_t startOfHead = Hash::start(length);
    for (size_t at = 0; at < head.size(); at += 8) startOfHead = Hash::step(startOfHead, loadWord(head, at));
    std::vector<std::string> names;
    for (uint64_t n = 0; names.size() < count; ++n) {
        char free[9];
        uint64_t digits = n;
        for (int i = 7; i >= 0; --i, digits /= 36) free[i] = "0123456789abcdefghijklmnopqrstuvwxyz"[digits % 36];
        const uint64_t afterFree = Hash::step(startOfHead, loadWord(std::string_view(free, 8), 0));
        const uint64_t solved = Hash::solve(afterFree, kTarget);
        bool usable = true;
        for (int i = 0; i < 8 && usable; ++i) usable = usableSolvedByte(static_cast<unsigned char>(solved >> (8 * i)));
        if (!usable) continue;
        std::string name = head + std::string(free, 8);
        for (int i = 0; i < 8; ++i) name += static_cast<char>(solved >> (8 * i));
        names.push_back(name.substr(prefix.size()) + tail);
    }
    return names;
}

}  // namespace chosen
