#pragma once
// Little-endian readers and writers of the material binary forms.
//
// RecordReader reads from a StreamBuffer and never trusts it: every length
// and count is checked against the bytes left, a string is NUL-terminated
// whatever the stream holds, and after the first failure every further call
// fails, so callers may chain reads and test ok() once. The failed item's
// name is kept for the one log line the caller writes.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "kernel/util/StreamBuffer.h"
#include "script/DynamicValue.h"

namespace vexel::kernel {
class l3File;
}

namespace vexel::glrender {

class RecordReader {
public:
    explicit RecordReader(kernel::StreamBuffer* stream) : stream_(stream), ok_(stream != nullptr && (stream->data != nullptr || stream->size == 0)) {}

    bool ok() const { return ok_; }
    const char* failure() const { return failure_ != nullptr ? failure_ : "stream"; }
    uint32_t remaining() const { return ok_ ? stream_->size - stream_->position : 0; }
    // The stream read, for readers of nested records that take it whole.
    kernel::StreamBuffer* stream() const { return stream_; }

    bool bytes(void* out, uint32_t count, const char* what);
    bool skip(uint32_t count, const char* what);
    bool u32(uint32_t& out, const char* what);
    bool i32(int32_t& out, const char* what);
    bool f32(float& out, const char* what);
    bool boolean(bool& out, const char* what);
    // A string item: a presence byte, then (when set) an int32 length n
    // (1 <= n <= bytes left) and n bytes. present tells whether one was
    // stored; text holds it, always NUL-terminated.
    bool string(bool& present, std::unique_ptr<char[]>& text, const char* what);
    bool skipString(const char* what);
    // A curve item: interpolation, repeat mode, key count k, k (time, value)
    // pairs; k is bounded by the bytes left.
    bool curve(math::DynamicValue<float>& curve, const char* what);
    bool skipCurve(const char* what);

private:
    bool fail(const char* what) {
        if (ok_) failure_ = what;
        ok_ = false;
        return false;
    }

    kernel::StreamBuffer* stream_;
    bool ok_;
    const char* failure_ = nullptr;
};

// Little-endian output to a kernel file; ok() is false once a write came
// short.
class RecordWriter {
public:
    explicit RecordWriter(kernel::l3File* file) : file_(file), ok_(file != nullptr) {}

    bool ok() const { return ok_; }
    void bytes(const void* data, uint32_t count);
    void u32(uint32_t value);
    void i32(int32_t value) { u32(static_cast<uint32_t>(value)); }
    void f32(float value);
    void boolean(bool value) {
        const uint8_t byte = value ? 1 : 0;
        bytes(&byte, 1);
    }
    void string(const char* text);
    void curve(const math::DynamicValue<float>& curve);

private:
    kernel::l3File* file_;
    bool ok_;
};

// The keys of a curve in the order that, inserted one by one with
// InsertKey, rebuilds the curve as it is: keys of one time are kept newest
// first, so each run of equal times goes out from its last key to its first.
std::vector<math::DynamicValue<float>::Key> KeysInInsertionOrder(const math::DynamicValue<float>& curve);

// A heap copy of text (null for null), as the owned C-string fields keep it.
char* DuplicateText(const char* text);
// Replaces an owned C-string field; handing it its own pointer keeps it.
void ReplaceText(char*& field, const char* text);

}  // namespace vexel::glrender
