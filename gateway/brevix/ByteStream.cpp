/*
 * Turns numbers and texts into bytes and back, with BrevixSwap converting between the host's order
 * and the stream's. The writer appends to a growing vector; the reader walks over memory it does
 * not own, which must outlive it. Reads pass through take or repeat its bounds check, so callers
 * may read several fields and test ok() once.
 */
#include "gateway/brevix/ByteStream.h"

#include <cstring>

namespace brevix {

void ByteWriter::number(const void* v, size_t size) {
    // Eight bytes is the widest number, so size must not exceed that.
    uint8_t bytes[8];
    std::memcpy(bytes, v, size);
    BrevixSwap(order_, bytes, static_cast<uint32_t>(size));
    bytes_.insert(bytes_.end(), bytes, bytes + size);
}

void ByteWriter::f32(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    u32(bits);
}

void ByteWriter::f64(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    u64(bits);
}

void ByteWriter::text(std::string_view t) {
    if (t.size() > 0xFFFF) t = t.substr(0, 0xFFFF);
    u16(static_cast<uint16_t>(t.size()));
    raw(t.data(), t.size());
}

void ByteWriter::raw(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    if (size) bytes_.insert(bytes_.end(), p, p + size);
}

// The four bytes must already have been written: this overwrites and does not extend.
void ByteWriter::patchU32(size_t offset, uint32_t v) {
    uint8_t bytes[4];
    std::memcpy(bytes, &v, sizeof bytes);
    BrevixSwap(order_, bytes, 4);
    std::memcpy(bytes_.data() + offset, bytes, 4);
}

bool ByteReader::take(void* out, size_t size) {
    // Subtracting cannot wrap because pos_ never passes size_, whereas pos_ + size could overflow.
    if (!ok_ || size > size_ - pos_) {
        ok_ = false;
        std::memset(out, 0, size);
        return false;
    }
    std::memcpy(out, data_ + pos_, size);
    pos_ += size;
    return true;
}

uint8_t ByteReader::u8() {
    uint8_t v;
    take(&v, 1);
    return v;
}

uint16_t ByteReader::u16() {
    uint16_t v;
    if (take(&v, sizeof v)) BrevixSwap(order_, &v, sizeof v);
    return v;
}

uint32_t ByteReader::u32() {
    uint32_t v;
    if (take(&v, sizeof v)) BrevixSwap(order_, &v, sizeof v);
    return v;
}

uint64_t ByteReader::u64() {
    uint64_t v;
    if (take(&v, sizeof v)) BrevixSwap(order_, &v, sizeof v);
    return v;
}

float ByteReader::f32() {
    uint32_t bits = u32();
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

double ByteReader::f64() {
    uint64_t bits = u64();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

std::string ByteReader::text() {
    uint16_t length = u16();
    // A failed length read gives 0, which would pass the size test alone, hence the check of ok_.
    if (!ok_ || length > size_ - pos_) {
        ok_ = false;
        return {};
    }
    std::string t(reinterpret_cast<const char*>(data_ + pos_), length);
    pos_ += length;
    return t;
}

bool ByteReader::raw(void* out, size_t size) { return take(out, size); }

ByteReader ByteReader::sub(size_t size) {
    if (!ok_ || size > size_ - pos_) {
        ok_ = false;
        ByteReader empty(nullptr, 0, order_);
        empty.fail();
        return empty;
    }
    // The inner reader shares the bytes but keeps its own failure state, so its later failure does
    // not mark this one.
    ByteReader inner(data_ + pos_, size, order_);
    pos_ += size;
    return inner;
}

}  // namespace brevix
