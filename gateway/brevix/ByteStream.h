#pragma once
// Reading and writing the saved forms of descriptions and tables: numbers in
// the byte order a flag names, texts as a u16 length and their bytes. The
// reader never reads past its end; after the first failure it stays failed
// and yields zeros.
#include "gateway/brevix/BrevixUtil.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brevix {

class ByteWriter {
public:
    explicit ByteWriter(uint32_t byteOrder) : order_(byteOrder) {}
    void u8(uint8_t v) { bytes_.push_back(v); }
    void u16(uint16_t v) { number(&v, sizeof v); }
    void u32(uint32_t v) { number(&v, sizeof v); }
    void u64(uint64_t v) { number(&v, sizeof v); }
    void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
    void f32(float v);
    void f64(double v);
    // Texts longer than 65535 bytes are cut to that length.
    void text(std::string_view t);
    void raw(const void* data, size_t size);
    // Overwrites a u32 written earlier at `offset`.
    void patchU32(size_t offset, uint32_t v);
    size_t size() const { return bytes_.size(); }
    uint32_t order() const { return order_; }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    void number(const void* v, size_t size);
    uint32_t order_;
    std::vector<uint8_t> bytes_;
};

class ByteReader {
public:
    ByteReader(const void* data, size_t size, uint32_t byteOrder)
        : data_(static_cast<const uint8_t*>(data)), size_(data ? size : 0), order_(byteOrder) {}
    uint8_t u8();
    uint16_t u16();
    uint32_t u32();
    uint64_t u64();
    int32_t i32() { return static_cast<int32_t>(u32()); }
    float f32();
    double f64();
    std::string text();
    bool raw(void* out, size_t size);
    // A reader over the next `size` bytes, which this reader skips.
    ByteReader sub(size_t size);
    void fail() { ok_ = false; }
    bool ok() const { return ok_; }
    size_t position() const { return pos_; }
    size_t remaining() const { return ok_ ? size_ - pos_ : 0; }
    uint32_t order() const { return order_; }

private:
    bool take(void* out, size_t size);
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    uint32_t order_;
    bool ok_ = true;
};

}  // namespace brevix
