#pragma once
// Library-internal helpers around gateway parameter blocks.
#include "gateway/api/Dorlink.h"

#include <cstddef>
#include <string>

namespace dorlink {

// LoadGP with the number of bytes the caller can vouch for: refuses (0, block
// empty, one trace line) a block whose sizes do not fit in `available` bytes
// or contradict each other.
uint32_t loadGPBounded(GP* block, const void* input, size_t available);

// The dialogs' password form: byte i rotated left within its 8 bits by
// (i mod 7) + 1 to store it, right by the same amount to show it. It is an
// obfuscation of the stored form only, not protection.
std::string scramblePassword(const std::string& plain);
std::string unscramblePassword(const std::string& stored);

}  // namespace dorlink
