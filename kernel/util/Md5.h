#pragma once
// MD5 message digests as published in RFC 1321.
#include <cstddef>
#include <cstdint>

namespace vexel::kernel {

class Md5 {
public:
    Md5() { start(); }
    // Begins a new digest.
    void start();
    void add(const void* data, size_t length);
    // Writes the 16 digest bytes and clears the context (start again before
    // reusing it).
    void finish(uint8_t digest[16]);

private:
    void transform(const uint8_t block[64]);

    uint32_t state_[4];
    uint64_t bitCount_;
    uint8_t buffer_[64];
};

}  // namespace vexel::kernel
