/*
 * Reads and writes small length-prefixed records, either through a VFS file or from a memory
 * stream whose position moves as bytes are taken. Numbers are split and joined byte by byte in
 * little-endian order, so the format doesn't depend on the host. SkinRef builds on the string
 * helpers: its name, a u32 count, then that many names. Its readers fill local copies and move
 * them into the members only after the last name has been read.
 */
#include "engine/scene/skins/SkinFiles.h"

#include <cstring>

#include "kernel/runtime/Log.h"
#include "kernel/util/StreamBuffer.h"
#include "vfs/File.h"

namespace vexel::engine {

namespace {

// A position beyond size counts as nothing left; plain subtraction would wrap to a huge unsigned
// number and let the read through.
uint32_t bytesLeft(const kernel::StreamBuffer* stream) {
    return stream->position <= stream->size ? stream->size - stream->position : 0;
}

// Moves the position only when the copy succeeds, so a caller whose first take fails has nothing
// to rewind.
bool take(kernel::StreamBuffer* stream, void* out, uint32_t count) {
    if (count == 0) return true;
    if (stream == nullptr || stream->data == nullptr || bytesLeft(stream) < count) return false;
    std::memcpy(out, stream->data + stream->position, count);
    stream->position += count;
    return true;
}

}  // namespace

bool readU32(kernel::StreamBuffer* stream, uint32_t& value) {
    uint8_t b[4];
    if (!take(stream, b, 4)) return false;
    value = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
            static_cast<uint32_t>(b[3]) << 24;
    return true;
}

bool readU8(kernel::StreamBuffer* stream, uint8_t& value) { return take(stream, &value, 1); }

bool readCountedText(kernel::StreamBuffer* stream, std::string& text) {
    // Saved up front because readU32 has already moved past the four count bytes by the time the
    // count proves too large.
    const uint32_t start = stream ? stream->position : 0;
    uint32_t count = 0;
    if (!readU32(stream, count)) return false;
    if (count > bytesLeft(stream)) {
        stream->position = start;
        return false;
    }
    text.assign(stream->data + stream->position, count);
    stream->position += count;
    return true;
}

bool skipCountedText(kernel::StreamBuffer* stream) {
    std::string ignored;
    return readCountedText(stream, ignored);
}

bool writeString(const std::string& text, kernel::l3File* stream) {
    // The length has to fit the 16-bit prefix, so 65535 bytes is the longest text accepted.
    if (stream == nullptr || text.size() > 0xFFFF) return false;
    const uint16_t n = static_cast<uint16_t>(text.size());
    const uint8_t head[2] = {static_cast<uint8_t>(n & 0xFF), static_cast<uint8_t>(n >> 8)};
    if (stream->Write(head, 2) != 2) return false;
    if (n == 0) return true;
    // c_str() has a NUL after the text, so n + 1 bytes are there to write: "abc" goes out as 03 00
    // 61 62 63 00.
    return stream->Write(text.c_str(), n + 1) == n + 1;
}

bool readStringFromFile(std::string& text, kernel::l3File* stream) {
    if (stream == nullptr) return false;
    uint8_t head[2];
    if (stream->Read(head, 2) != 2) return false;
    const uint32_t n = head[0] | static_cast<uint32_t>(head[1]) << 8;
    if (n == 0) return true;
    // The string keeps its own terminator behind these n + 1 bytes, so c_str() below stays bounded
    // even if the last byte read isn't NUL.
    std::string buffer(n + 1, '\0');
    if (stream->Read(buffer.data(), static_cast<int32_t>(n + 1)) != static_cast<int32_t>(n + 1)) return false;
    text.assign(buffer.c_str());
    return true;
}

bool readStringFromBuffer(std::string& text, kernel::StreamBuffer* stream) {
    const uint32_t start = stream ? stream->position : 0;
    uint8_t head[2];
    if (!take(stream, head, 2)) return false;
    const uint32_t n = head[0] | static_cast<uint32_t>(head[1]) << 8;
    if (n == 0) return true;
    if (bytesLeft(stream) < n + 1) {
        stream->position = start;
        return false;
    }
    // Text up to the first NUL, as the writer's terminator marks it.
    const char* bytes = stream->data + stream->position;
    text.assign(bytes, strnlen(bytes, n));
    stream->position += n + 1;
    return true;
}

bool SkinRef::write(kernel::l3File* stream) const {
    if (stream == nullptr) {
        kernel::logInfo("You must appoint a VFS file to write.\r\n");
        return false;
    }
    if (!writeString(name, stream)) return false;
    const uint32_t count = static_cast<uint32_t>(names.size());
    const uint8_t b[4] = {static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8),
                          static_cast<uint8_t>(count >> 16), static_cast<uint8_t>(count >> 24)};
    if (stream->Write(b, 4) != 4) return false;
    for (const std::string& entry : names)
        if (!writeString(entry, stream)) return false;
    return true;
}

bool SkinRef::read(kernel::l3File* stream) {
    if (stream == nullptr) {
        kernel::logInfo("You must appoint a VFS file to load.\r\n");
        return false;
    }
    // Seeded with the current name, since a stored length of 0 leaves the text untouched and the
    // result is moved back into name.
    std::string readName = name;
    if (!readStringFromFile(readName, stream)) return false;
    uint8_t b[4];
    if (stream->Read(b, 4) != 4) return false;
    const uint32_t count = b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
    const int32_t size = stream->GetSize(), position = stream->Tell();
    // An empty name still takes its 2-byte length, so with 10 bytes left a count of 6 is refused.
    if (size < position || count > static_cast<uint32_t>(size - position) / 2) return false;
    std::vector<std::string> readNames(count);
    for (std::string& entry : readNames)
        if (!readStringFromFile(entry, stream)) return false;
    name = std::move(readName);
    names = std::move(readNames);
    return true;
}

bool SkinRef::read(kernel::StreamBuffer* stream) {
    if (stream == nullptr) {
        kernel::logInfo("You must appoint a VFS file to load.\r\n");
        return false;
    }
    const uint32_t start = stream->position;
    std::string readName = name;
    uint32_t count = 0;
    if (!readStringFromBuffer(readName, stream) || !readU32(stream, count) || count > bytesLeft(stream) / 2) {
        stream->position = start;
        return false;
    }
    std::vector<std::string> readNames(count);
    for (std::string& entry : readNames) {
        // Entries start out empty, so a zero length gives an empty name. Failure rewinds to the
        // start of the whole record, not of this entry.
        if (!readStringFromBuffer(entry, stream)) {
            stream->position = start;
            return false;
        }
    }
    name = std::move(readName);
    names = std::move(readNames);
    return true;
}

}  // namespace vexel::engine
