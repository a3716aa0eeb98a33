#pragma once
// rvMPID: the kernel's 64-bit identifier of players, objects, connections and
// pooled records: two unsigned 32-bit words, Key (the low word) and Index
// (the high word). {0, 0} names nothing.
#include <cstddef>
#include <cstdint>

namespace vexel::kernel {

struct rvMPID {
    uint32_t Key = 0;
    uint32_t Index = 0;

    constexpr rvMPID() = default;
    constexpr rvMPID(uint32_t key, uint32_t index) : Key(key), Index(index) {}

    // The identifier as one number: Index * 2^32 + Key.
    uint64_t value() const { return (static_cast<uint64_t>(Index) << 32) | Key; }

    friend bool operator==(const rvMPID& a, const rvMPID& b) { return a.Key == b.Key && a.Index == b.Index; }
    friend bool operator!=(const rvMPID& a, const rvMPID& b) { return !(a == b); }
    // Ordered maps keyed by identifiers order them as unsigned 64-bit numbers:
    // by Index first, then by Key.
    friend bool operator<(const rvMPID& a, const rvMPID& b) { return a.value() < b.value(); }
};

static_assert(sizeof(rvMPID) == 8, "rvMPID is two 32-bit words");
static_assert(offsetof(rvMPID, Key) == 0 && offsetof(rvMPID, Index) == 4, "Key is the first word");

}  // namespace vexel::kernel
