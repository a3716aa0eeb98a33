#pragma once
// The input of the binary model readers and the primitive codecs of the
// model files. Every value is little-endian on disk: integers are 32-bit
// signed, floats IEEE single precision, strings a 32-bit length L (text
// length plus 1) followed by the text and one zero byte.
//
// A source reads from a standard input stream or from a memory image. Both
// know how many bytes are left, so a reader can refuse counts that the rest of
// the input cannot hold before it sizes anything by them.
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>

class SkDataSource {
public:
    virtual ~SkDataSource() = default;

    // Whether the source has an input at all; says nothing about earlier reads.
    virtual bool ok() const = 0;
    // Records this kind of source's failure as the last error.
    virtual void setError() const = 0;
    // Each read is true when all of its bytes were obtained.
    virtual bool readBytes(void* buffer, int32_t length) = 0;
    virtual bool readFloat(float& value) = 0;
    virtual bool readInteger(int32_t& value) = 0;
    virtual bool readString(std::string& text) = 0;
    // Bytes left to read, or -1 when the source cannot tell.
    virtual int64_t remaining() const { return -1; }
};

// Reads a caller's stream, opened in binary mode and closed by its owner.
class SkStreamSource : public SkDataSource {
public:
    explicit SkStreamSource(std::istream* input) : input_(input) {}

    bool ok() const override { return input_ != nullptr; }
    // Error 2.
    void setError() const override;
    bool readBytes(void* buffer, int32_t length) override;
    bool readFloat(float& value) override;
    bool readInteger(int32_t& value) override;
    bool readString(std::string& text) override;
    // -1 for a stream that cannot seek; 0 once a read has failed.
    int64_t remaining() const override;

private:
    std::istream* input_;  // not owned
    mutable int64_t end_ = -2;  // end offset, -2 until asked, -1 when unknown
};

// Reads a memory image of a whole file. Reads never go past the given size:
// a truncated or damaged image fails a read instead.
class SkBufferSource : public SkDataSource {
public:
    SkBufferSource(const void* buffer, size_t size) : buffer_(static_cast<const uint8_t*>(buffer)), size_(size) {}

    bool ok() const override { return buffer_ != nullptr; }
    // Error 19.
    void setError() const override;
    bool readBytes(void* buffer, int32_t length) override;
    bool readFloat(float& value) override;
    bool readInteger(int32_t& value) override;
    // Advances past the whole field (4 + L bytes).
    bool readString(std::string& text) override;
    int64_t remaining() const override { return buffer_ ? static_cast<int64_t>(size_ - offset_) : 0; }
    size_t offset() const { return offset_; }

private:
    const uint8_t* buffer_;  // not owned
    size_t size_;
    size_t offset_ = 0;
};

// The primitive readers and writers; static only.
class SkPlatform {
public:
    SkPlatform() = delete;

    // Stream readers: true when the stream is neither failed nor bad after
    // the read. readString fails for a negative L or a stream that ends
    // within the L bytes; it allocates only as the bytes arrive.
    static bool readBytes(std::istream& input, void* buffer, int32_t length);
    static bool readFloat(std::istream& input, float& value);
    static bool readInteger(std::istream& input, int32_t& value);
    static bool readString(std::istream& input, std::string& text);

    // Memory readers over `available` bytes at `input` (null fails). The
    // string reader sets `consumed` to 4 + L. A string takes the bytes before
    // the first zero byte, or all L bytes when there is none.
    static bool readBytes(const uint8_t* input, size_t available, void* buffer, int32_t length);
    static bool readFloat(const uint8_t* input, size_t available, float& value);
    static bool readInteger(const uint8_t* input, size_t available, int32_t& value);
    static bool readString(const uint8_t* input, size_t available, std::string& text, size_t& consumed);

    // Stream writers: true when the stream is neither failed nor bad after
    // the write.
    static bool writeBytes(std::ostream& output, const void* buffer, int32_t length);
    static bool writeFloat(std::ostream& output, float value);
    static bool writeInteger(std::ostream& output, int32_t value);
    // Writes length + 1, the text and one zero byte.
    static bool writeString(std::ostream& output, const std::string& text);

    // Little-endian decoding of four bytes.
    static int32_t decodeInteger(const uint8_t* bytes);
    static float decodeFloat(const uint8_t* bytes);
    static void encodeInteger(int32_t value, uint8_t* bytes);
    static void encodeFloat(float value, uint8_t* bytes);
};
