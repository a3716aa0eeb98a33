#pragma once
// Bounded little-endian field readers and writers of the model formats, over
// a memory stream or an open file, so that one parser serves both sources.
// Internal to the model classes. Every read is all or nothing: a source with
// fewer bytes left than asked gives false and the caller stops.
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/scene/skins/SkinFiles.h"
#include "kernel/math/BaseMatrix.h"
#include "kernel/util/StreamBuffer.h"
#include "vfs/File.h"

namespace vexel::engine::modelio {

class BufferSource {
public:
    explicit BufferSource(kernel::StreamBuffer* stream) : stream_(stream) {}
    uint64_t left() const { return stream_->position <= stream_->size ? stream_->size - stream_->position : 0; }
    bool bytes(void* out, uint64_t n) {
        if (n > left()) return false;
        if (n != 0) std::memcpy(out, stream_->data + stream_->position, static_cast<size_t>(n));
        stream_->position += static_cast<uint32_t>(n);
        return true;
    }
    bool string(std::string& text) { return readStringFromBuffer(text, stream_); }
    bool skinRef(SkinRef& ref) { return ref.read(stream_); }
    kernel::StreamBuffer* stream() const { return stream_; }

private:
    kernel::StreamBuffer* stream_;
};

class FileSource {
public:
    explicit FileSource(kernel::l3File* file) : file_(file) {}
    uint64_t left() const {
        const int32_t size = file_->GetSize(), position = file_->Tell();
        return size > position && position >= 0 ? static_cast<uint64_t>(size - position) : 0;
    }
    bool bytes(void* out, uint64_t n) {
        if (n > left()) return false;
        return n == 0 || file_->Read(out, static_cast<int32_t>(n)) == static_cast<int32_t>(n);
    }
    bool string(std::string& text) { return readStringFromFile(text, file_); }
    bool skinRef(SkinRef& ref) { return ref.read(file_); }

private:
    kernel::l3File* file_;
};

template <class Source>
bool readU16(Source& source, uint16_t& value) {
    uint8_t b[2];
    if (!source.bytes(b, 2)) return false;
    value = static_cast<uint16_t>(b[0] | b[1] << 8);
    return true;
}

template <class Source>
bool readU32(Source& source, uint32_t& value) {
    uint8_t b[4];
    if (!source.bytes(b, 4)) return false;
    value = b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
    return true;
}

template <class Source>
bool readF32(Source& source, float& value) {
    uint32_t bits = 0;
    if (!readU32(source, bits)) return false;
    std::memcpy(&value, &bits, 4);
    return true;
}

template <class Source>
bool readVec3(Source& source, math::vec3& v) {
    return readF32(source, v.m[0]) && readF32(source, v.m[1]) && readF32(source, v.m[2]);
}

// A u32 count whose elements take at least minBytes each must fit in the
// bytes left; checked before anything is sized by it.
template <class Source>
bool readCount(Source& source, uint32_t& count, uint64_t minBytes) {
    if (!readU32(source, count)) return false;
    return minBytes == 0 || static_cast<uint64_t>(count) <= source.left() / minBytes;
}

// Lists of plain little-endian values (floats, vectors of floats, u16) are
// copied whole: the host is little-endian and the element types have no
// padding, so the file bytes are the values.
static_assert(std::endian::native == std::endian::little, "model files are read in host byte order");
static_assert(sizeof(math::vec3) == 12 && sizeof(math::vec2) == 8, "vectors are packed floats");

// A u32 count, then that many elements of T copied whole; the count is
// checked against the bytes left before the list is sized.
template <class Source, class T>
bool readPackedList(Source& source, std::vector<T>& list) {
    static_assert(std::is_trivially_copyable_v<T>);
    uint32_t count = 0;
    if (!readU32(source, count)) return false;
    if (static_cast<uint64_t>(count) > source.left() / sizeof(T)) return false;
    list.resize(count);
    return source.bytes(list.data(), static_cast<uint64_t>(count) * sizeof(T));
}

// Writes collect into one buffer, handed to the file in one call.
class Writer {
public:
    void u8(uint8_t v) { out_.push_back(static_cast<char>(v)); }
    void u16(uint16_t v) {
        u8(static_cast<uint8_t>(v));
        u8(static_cast<uint8_t>(v >> 8));
    }
    void u32(uint32_t v) {
        for (int i = 0; i < 4; ++i) u8(static_cast<uint8_t>(v >> (8 * i)));
    }
    void f32(float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        u32(bits);
    }
    void vec3(const math::vec3& v) {
        f32(v.m[0]);
        f32(v.m[1]);
        f32(v.m[2]);
    }
    void raw(const void* data, size_t n) { out_.append(static_cast<const char*>(data), n); }
    // Length n, then for n > 0 the text and a NUL; text beyond 65,535 bytes
    // is cut to fit the length field.
    void string(const std::string& text) {
        const size_t n = text.size() < 0xFFFF ? text.size() : 0xFFFF;
        u16(static_cast<uint16_t>(n));
        if (n == 0) return;
        raw(text.data(), n);
        u8(0);
    }
    void skinRef(const SkinRef& ref) {
        string(ref.name);
        u32(static_cast<uint32_t>(ref.names.size()));
        for (const std::string& name : ref.names) string(name);
    }
    const std::string& bytes() const { return out_; }
    // The whole buffer to the file; false on a short write.
    bool flush(kernel::l3File* file) {
        if (out_.empty()) return true;
        const bool ok = file->Write(out_.data(), static_cast<int32_t>(out_.size())) == static_cast<int32_t>(out_.size());
        out_.clear();
        return ok;
    }

private:
    std::string out_;
};

}  // namespace vexel::engine::modelio
