#pragma once
// Small records shared by skin files and the engine's model files: the text
// with a 16-bit length prefix and the skin reference (a name and a list of
// names). Readers take outside bytes: every length is checked against the
// bytes left and a short record answers false, leaving the target as it was.
#include <cstdint>
#include <string>
#include <vector>

namespace vexel::kernel {
class l3File;
struct StreamBuffer;
}  // namespace vexel::kernel

namespace vexel::engine {

// Length n (u16, little-endian), then only for n > 0 the n bytes and a NUL.
bool writeString(const std::string& text, kernel::l3File* stream);
// A length of 0 leaves text unchanged. False on a short record.
bool readStringFromFile(std::string& text, kernel::l3File* stream);
bool readStringFromBuffer(std::string& text, kernel::StreamBuffer* stream);

struct SkinRef {
    std::string name;
    std::vector<std::string> names;

    bool write(kernel::l3File* stream) const;
    // A count larger than the bytes left can hold (two bytes a name) fails
    // before anything is allocated.
    bool read(kernel::l3File* stream);
    bool read(kernel::StreamBuffer* stream);
};

// Bounded little-endian reads of a memory stream: false, position kept,
// when fewer bytes are left.
bool readU32(kernel::StreamBuffer* stream, uint32_t& value);
bool readU8(kernel::StreamBuffer* stream, uint8_t& value);
// A u32 byte count, then that many bytes taken as text (the stored NUL stays
// part of it); the count is bounded by the bytes left.
bool readCountedText(kernel::StreamBuffer* stream, std::string& text);
bool skipCountedText(kernel::StreamBuffer* stream);

}  // namespace vexel::engine
