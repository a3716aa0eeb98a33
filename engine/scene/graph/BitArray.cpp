#include "engine/scene/graph/BitArray.h"

#include <cstring>

namespace vexel::engine {

void BitArray::resize(int32_t bitCount, const uint8_t* source) {
    bytes_.reset();
    bitCount_ = 0;
    byteCount_ = 0;
    if (bitCount <= 0) return;
    // In 64 bits: a count near the top of the range must not wrap.
    const int32_t byteCount = static_cast<int32_t>((int64_t(bitCount) + 7) / 8);
    bytes_ = std::make_unique<uint8_t[]>(static_cast<size_t>(byteCount));
    if (source)
        std::memcpy(bytes_.get(), source, static_cast<size_t>(byteCount));
    else
        std::memset(bytes_.get(), 0xFF, static_cast<size_t>(byteCount));
    bitCount_ = bitCount;
    byteCount_ = byteCount;
}

}  // namespace vexel::engine
