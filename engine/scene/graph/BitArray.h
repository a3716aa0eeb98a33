#pragma once
// A bit set stored most significant bit first: bit i is bytes[i / 8] under
// the mask 0x80 >> (i % 8), the layout the terrain's visible-set files use,
// so a file's bytes can be taken over as they are.
#include <cstdint>
#include <memory>

namespace vexel::engine {

class BitArray {
public:
    BitArray() = default;
    BitArray(const BitArray&) = delete;
    BitArray& operator=(const BitArray&) = delete;

    // Replaces the storage with bitCount bits ((bitCount + 7) / 8 bytes),
    // copied from source, or all set (every byte 0xFF) without one. A
    // negative count leaves the array empty.
    void resize(int32_t bitCount, const uint8_t* source = nullptr);
    // 1 when bit i is set; 0 when clear or outside the array.
    int32_t test(int32_t i) const {
        if (i < 0 || i >= bitCount_) return 0;
        return (bytes_[i >> 3] & (0x80u >> (i & 7))) ? 1 : 0;
    }

    int32_t getBitCount() const { return bitCount_; }
    int32_t getByteCount() const { return byteCount_; }
    uint8_t* getBytes() { return bytes_.get(); }
    const uint8_t* getBytes() const { return bytes_.get(); }

private:
    int32_t bitCount_ = 0;
    std::unique_ptr<uint8_t[]> bytes_;
    int32_t byteCount_ = 0;
};

}  // namespace vexel::engine
