#pragma once
// Hashing for tables keyed by names and texts that come from outside: file
// names in packs, zips and download lists, string-table keys, names in
// scene files. A fixed string hash can be run backwards, so a file can hold
// any number of names that share one hash value, and a table of n of them
// then costs n^2 to fill and n per lookup.
//
// The hash is SipHash-2-4 under the process's key (HashKey.h): a keyed
// function made for exactly this, fast on short inputs, whose collisions
// cannot be found without the key. Within one process the same text always
// hashes the same.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vexel::kernel {

// The keyed hash of the bytes.
uint64_t keyedNameHash(std::string_view text) noexcept;
// The keyed hash of the name with ASCII letters folded to lower case (every
// other byte, CP936 included, as it is): names that compare equal without
// regard to ASCII case hash the same.
uint64_t keyedFoldedNameHash(std::string_view name) noexcept;

// A hash functor for the standard unordered containers keyed by text
// (std::string or std::string_view); transparent, so a map of strings is
// searched with a string_view without a copy (with std::equal_to<>).
struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const noexcept { return static_cast<size_t>(keyedNameHash(text)); }
};

// The most keys one bucket of a standard unordered container holds: a
// lookup's cost, what the chosen-name tests check after a load.
template <class Map>
size_t longestBucket(const Map& map) {
    size_t longest = 0;
    for (size_t b = 0; b < map.bucket_count(); ++b) longest = std::max(longest, map.bucket_size(b));
    return longest;
}

}  // namespace vexel::kernel
