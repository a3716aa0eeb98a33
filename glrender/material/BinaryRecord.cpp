/*
 * Moves integers, floats, strings and key curves between a byte stream or file and memory, and
 * manages the copies behind owned C-string fields. On the reading side the larger items are built
 * from bytes() and skip(), which do the bounds check and advance the stream's position. On the
 * writing side everything ends in the writer's own bytes(), which records a short write in ok_. An
 * item's layout is spelled out separately in its read, skip and write methods, so a change to one
 * must be made in the others too.
 */
#include "glrender/material/BinaryRecord.h"

#include <algorithm>

#include "vfs/File.h"

namespace vexel::glrender {

bool RecordReader::bytes(void* out, uint32_t count, const char* what) {
    if (!ok_) return false;
    if (count > remaining()) return fail(what);
    // A reader may be built on null data when the size is 0, and memcpy must not be given a null
    // pointer even for zero bytes.
    if (count != 0) std::memcpy(out, stream_->data + stream_->position, count);
    stream_->position += count;
    return true;
}

bool RecordReader::skip(uint32_t count, const char* what) {
    if (!ok_) return false;
    if (count > remaining()) return fail(what);
    stream_->position += count;
    return true;
}

bool RecordReader::u32(uint32_t& out, const char* what) {
    uint8_t b[4];
    if (!bytes(b, 4, what)) return false;
    // The bytes 01 02 00 00 give 513 on any host. Each byte is widened before the shift, because a
    // top byte of 0x80 or more shifted as int would reach the sign bit.
    out = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
          static_cast<uint32_t>(b[3]) << 24;
    return true;
}

bool RecordReader::i32(int32_t& out, const char* what) {
    uint32_t v;
    if (!u32(v, what)) return false;
    out = static_cast<int32_t>(v);
    return true;
}

bool RecordReader::f32(float& out, const char* what) {
    uint32_t v;
    if (!u32(v, what)) return false;
    std::memcpy(&out, &v, 4);
    return true;
}

bool RecordReader::boolean(bool& out, const char* what) {
    uint8_t b;
    if (!bytes(&b, 1, what)) return false;
    out = b != 0;
    return true;
}

bool RecordReader::string(bool& present, std::unique_ptr<char[]>& text, const char* what) {
    present = false;
    bool flag;
    if (!boolean(flag, what)) return false;
    if (!flag) return true;
    int32_t length;
    if (!i32(length, what)) return false;
    // The length counts the terminator, so an empty string has length 1. Checking before the
    // allocation means a corrupt length cannot ask for more memory than the stream has bytes.
    if (length < 1 || static_cast<uint32_t>(length) > remaining()) return fail(what);
    text.reset(new char[static_cast<size_t>(length)]);
    bytes(text.get(), static_cast<uint32_t>(length), what);
    // The last stored byte is overwritten, not appended to: three bytes "abc" without a terminator
    // come back as "ab".
    text[static_cast<size_t>(length) - 1] = '\0';
    present = true;
    return true;
}

bool RecordReader::skipString(const char* what) {
    bool flag;
    if (!boolean(flag, what)) return false;
    if (!flag) return true;
    int32_t length;
    if (!i32(length, what)) return false;
    // A negative length would turn into a huge unsigned count in the cast below; the upper bound
    // is left to skip().
    if (length < 1) return fail(what);
    return skip(static_cast<uint32_t>(length), what);
}

bool RecordReader::curve(math::DynamicValue<float>& curve, const char* what) {
    int32_t interp, repeat, count;
    if (!i32(interp, what) || !i32(repeat, what) || !i32(count, what)) return false;
    // The product is taken in 64 bits: a count of 536870912 times 8 is 2^32, which would wrap to 0
    // in 32 bits and pass the check. Nothing is assigned before this point, so a rejected header
    // leaves the curve as it was.
    if (count < 0 || static_cast<uint64_t>(count) * 8 > remaining()) return fail(what);
    curve._nInterpType = interp;
    curve._nRepeatMode = repeat;
    curve.ClearKey();
    for (int32_t i = 0; i < count; ++i) {
        int32_t time = 0;
        float value = 0.0f;
        i32(time, what);
        f32(value, what);
        curve.InsertKey(time, value);
    }
    return ok_;
}

bool RecordReader::skipCurve(const char* what) {
    int32_t count;
    // The 8 bytes are the interpolation and repeat mode.
    if (!skip(8, what) || !i32(count, what)) return false;
    if (count < 0 || static_cast<uint64_t>(count) * 8 > remaining()) return fail(what);
    return skip(static_cast<uint32_t>(count) * 8, what);
}

void RecordWriter::bytes(const void* data, uint32_t count) {
    if (!ok_ || count == 0) return;
    if (file_->Write(data, static_cast<int32_t>(count)) != static_cast<int32_t>(count)) ok_ = false;
}

void RecordWriter::u32(uint32_t value) {
    const uint8_t b[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                          static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    bytes(b, 4);
}

void RecordWriter::f32(float value) {
    uint32_t v;
    std::memcpy(&v, &value, 4);
    u32(v);
}

void RecordWriter::string(const char* text) {
    boolean(text != nullptr);
    if (text == nullptr) return;
    // The terminator is counted and written, as the reader expects: "ab" becomes a presence byte,
    // the length 3 and three bytes, 8 in all.
    const uint32_t length = static_cast<uint32_t>(std::strlen(text)) + 1;
    u32(length);
    bytes(text, length);
}

void RecordWriter::curve(const math::DynamicValue<float>& curve) {
    i32(curve._nInterpType);
    i32(curve._nRepeatMode);
    i32(curve.GetKeyCount());
    for (const auto& key : KeysInInsertionOrder(curve)) {
        i32(key.time);
        f32(key.value);
    }
}

std::vector<math::DynamicValue<float>::Key> KeysInInsertionOrder(const math::DynamicValue<float>& curve) {
    std::vector<math::DynamicValue<float>::Key> keys(curve.keys());
    // Each round reverses one run of neighbouring keys with equal times. Times 0, 5, 5, 9 with
    // values a, b, c, d come out as a, c, b, d.
    for (size_t start = 0; start < keys.size();) {
        size_t end = start + 1;
        while (end < keys.size() && keys[end].time == keys[start].time) ++end;
        std::reverse(keys.begin() + static_cast<std::ptrdiff_t>(start), keys.begin() + static_cast<std::ptrdiff_t>(end));
        start = end;
    }
    return keys;
}

char* DuplicateText(const char* text) {
    if (text == nullptr) return nullptr;
    const size_t length = std::strlen(text) + 1;
    char* copy = new char[length];
    std::memcpy(copy, text, length);
    return copy;
}

void ReplaceText(char*& field, const char* text) {
    if (text == field) return;
    // The copy is made before the old buffer is freed, so text may point into the middle of the
    // field's own string.
    char* copy = DuplicateText(text);
    delete[] field;
    field = copy;
}

}  // namespace vexel::glrender
