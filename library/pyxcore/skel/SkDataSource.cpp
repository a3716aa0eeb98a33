/*
 * Turns little-endian bytes into integers, floats and strings and back, over streams and over
 * memory. The SkPlatform functions do the converting and hold no state; the two source classes
 * test ok() first and then call them. A stream source leaves the position to the stream, while a
 * buffer source moves offset_ only after a read has succeeded. So a failed stream read leaves the
 * stream failed and later reads fail too, but after a failed buffer read the offset still points
 * at the same field.
 */
#include "library/pyxcore/skel/SkDataSource.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <istream>
#include <ostream>

#include "library/pyxcore/skel/SkError.h"

namespace {

bool streamGood(const std::ios& s) { return !s.fail() && !s.bad(); }

// Strings are read in pieces so that a huge length field in a short file
// costs no more memory than the bytes that are really there.
constexpr size_t kStringChunk = 64 * 1024;

}  // namespace

int32_t SkPlatform::decodeInteger(const uint8_t* b) {
    // Built from shifts, so the result does not depend on the host's byte order: 01 02 00 00 gives
    // 1 + 2 * 256 = 513.
    const uint32_t u = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
                       (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
    return static_cast<int32_t>(u);
}

// Keeps the bit pattern and converts no number: bytes 00 00 80 3F form 0x3F800000, which is 1.0f.
float SkPlatform::decodeFloat(const uint8_t* b) { return std::bit_cast<float>(static_cast<uint32_t>(decodeInteger(b))); }

void SkPlatform::encodeInteger(int32_t value, uint8_t* b) {
    // Going through unsigned keeps the bits of a negative value, so -2 is written as FE FF FF FF
    // and decodes to -2 again.
    const uint32_t u = static_cast<uint32_t>(value);
    b[0] = static_cast<uint8_t>(u);
    b[1] = static_cast<uint8_t>(u >> 8);
    b[2] = static_cast<uint8_t>(u >> 16);
    b[3] = static_cast<uint8_t>(u >> 24);
}

void SkPlatform::encodeFloat(float value, uint8_t* b) { encodeInteger(std::bit_cast<int32_t>(value), b); }

bool SkPlatform::readBytes(std::istream& input, void* buffer, int32_t length) {
    if (length < 0 || (!buffer && length > 0)) return false;
    // A read that comes up short sets the fail bit, so the stream state alone tells whether all
    // bytes arrived. Reading exactly up to the last byte still counts as success.
    input.read(static_cast<char*>(buffer), length);
    return streamGood(input);
}

bool SkPlatform::readFloat(std::istream& input, float& value) {
    uint8_t b[4];
    if (!readBytes(input, b, 4)) return false;
    value = decodeFloat(b);
    return true;
}

bool SkPlatform::readInteger(std::istream& input, int32_t& value) {
    uint8_t b[4];
    if (!readBytes(input, b, 4)) return false;
    value = decodeInteger(b);
    return true;
}

// The caller's text changes only on success, because the bytes are gathered in a local string
// first.
bool SkPlatform::readString(std::istream& input, std::string& text) {
    int32_t length = 0;
    if (!readInteger(input, length) || length < 0) return false;
    std::string bytes;
    size_t left = static_cast<size_t>(length);
    while (left > 0) {
        // A length of 100000 is read as 65536 and then 34464 bytes; if the stream ends in the
        // first piece, the second is never allocated.
        const size_t piece = std::min(left, kStringChunk);
        const size_t old = bytes.size();
        bytes.resize(old + piece);
        input.read(bytes.data() + old, static_cast<std::streamsize>(piece));
        if (!streamGood(input)) return false;
        left -= piece;
    }
    text.assign(bytes.c_str());  // up to the first zero byte
    return true;
}

bool SkPlatform::readBytes(const uint8_t* input, size_t available, void* buffer, int32_t length) {
    if (!input || length < 0 || (!buffer && length > 0)) return false;
    // The cast is sound only because negative lengths were refused above; -1 would otherwise
    // become a huge size.
    if (static_cast<size_t>(length) > available) return false;
    if (length > 0) std::memcpy(buffer, input, static_cast<size_t>(length));
    return true;
}

bool SkPlatform::readFloat(const uint8_t* input, size_t available, float& value) {
    if (!input || available < 4) return false;
    value = decodeFloat(input);
    return true;
}

bool SkPlatform::readInteger(const uint8_t* input, size_t available, int32_t& value) {
    if (!input || available < 4) return false;
    value = decodeInteger(input);
    return true;
}

bool SkPlatform::readString(const uint8_t* input, size_t available, std::string& text, size_t& consumed) {
    int32_t length = 0;
    if (!readInteger(input, available, length) || length < 0) return false;
    // The integer read succeeded, so available is at least 4 and the subtraction cannot wrap.
    if (static_cast<size_t>(length) > available - 4) return false;
    const char* bytes = reinterpret_cast<const char*>(input + 4);
    const void* zero = std::memchr(bytes, 0, static_cast<size_t>(length));
    const size_t textLength = zero ? static_cast<size_t>(static_cast<const char*>(zero) - bytes) : static_cast<size_t>(length);
    text.assign(bytes, textLength);
    // Counts the whole field even when the text stops early: with L = 6 and the bytes "ab", zero,
    // "xyz", the text is "ab" but consumed is 10, so the next read starts at the next field.
    consumed = 4 + static_cast<size_t>(length);
    return true;
}

bool SkPlatform::writeBytes(std::ostream& output, const void* buffer, int32_t length) {
    if (length < 0 || (!buffer && length > 0)) return false;
    output.write(static_cast<const char*>(buffer), length);
    return streamGood(output);
}

bool SkPlatform::writeFloat(std::ostream& output, float value) {
    uint8_t b[4];
    encodeFloat(value, b);
    return writeBytes(output, b, 4);
}

bool SkPlatform::writeInteger(std::ostream& output, int32_t value) {
    uint8_t b[4];
    encodeInteger(value, b);
    return writeBytes(output, b, 4);
}

bool SkPlatform::writeString(std::ostream& output, const std::string& text) {
    // The stored length includes the zero byte, so a text of INT32_MAX bytes would overflow it. A
    // text with a zero byte inside is written whole, but readString returns only the part before
    // that byte.
    if (text.size() >= static_cast<size_t>(INT32_MAX)) return false;
    const int32_t length = static_cast<int32_t>(text.size()) + 1;
    if (!writeInteger(output, length)) return false;
    return writeBytes(output, text.c_str(), length);  // the text and its zero byte
}

void SkStreamSource::setError() const { SK_ERROR(SkLastError::ERR_BAD_HANDLE); }

bool SkStreamSource::readBytes(void* buffer, int32_t length) {
    return ok() && SkPlatform::readBytes(*input_, buffer, length);
}
bool SkStreamSource::readFloat(float& value) { return ok() && SkPlatform::readFloat(*input_, value); }
bool SkStreamSource::readInteger(int32_t& value) { return ok() && SkPlatform::readInteger(*input_, value); }
bool SkStreamSource::readString(std::string& text) { return ok() && SkPlatform::readString(*input_, text); }

int64_t SkStreamSource::remaining() const {
    if (!input_ || !streamGood(*input_)) return 0;
    const std::streampos pos = input_->tellg();
    if (pos == std::streampos(-1)) return -1;
    // The end is measured once and cached, so later calls cost one tellg. A stream that grows
    // afterwards keeps the old end.
    if (end_ == -2) {
        input_->seekg(0, std::ios::end);
        const std::streampos end = input_->tellg();
        // A failed seek sets the fail bit, and seekg does nothing on a failed stream; the state
        // must be cleared before going back to the old position.
        input_->clear();
        input_->seekg(pos);
        end_ = end == std::streampos(-1) ? -1 : static_cast<int64_t>(end);
    }
    if (end_ < 0) return -1;
    return std::max<int64_t>(0, end_ - static_cast<int64_t>(pos));
}

void SkBufferSource::setError() const { SK_ERROR(SkLastError::ERR_NULL_BUFFER); }

bool SkBufferSource::readBytes(void* buffer, int32_t length) {
    // The offset never passes size_, so the difference is the exact number of bytes left and
    // cannot wrap.
    if (!ok() || !SkPlatform::readBytes(buffer_ + offset_, size_ - offset_, buffer, length)) return false;
    offset_ += static_cast<size_t>(length);
    return true;
}

bool SkBufferSource::readFloat(float& value) {
    if (!ok() || !SkPlatform::readFloat(buffer_ + offset_, size_ - offset_, value)) return false;
    offset_ += 4;
    return true;
}

bool SkBufferSource::readInteger(int32_t& value) {
    if (!ok() || !SkPlatform::readInteger(buffer_ + offset_, size_ - offset_, value)) return false;
    offset_ += 4;
    return true;
}

bool SkBufferSource::readString(std::string& text) {
    size_t consumed = 0;
    if (!ok() || !SkPlatform::readString(buffer_ + offset_, size_ - offset_, text, consumed)) return false;
    offset_ += consumed;
    return true;
}
