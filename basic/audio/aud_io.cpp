#include "basic/audio/aud_io.h"

#include <cstdlib>
#include <cstring>

#include "kernel/runtime/Log.h"
#include "kernel/util/StreamBuffer.h"

namespace vexel::basic {

namespace {

// Every message names the reader by its source file.
constexpr const char* kSource = "basic/audio/aud_io.cpp";

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// The bytes from the position to the end; a position past the end (which a
// stream never has) counts as the end.
struct Cursor {
    const uint8_t* bytes;
    uint32_t size;
    uint32_t position;

    uint32_t left() const { return position < size ? size - position : 0; }
    const uint8_t* here() const { return bytes + position; }
    // Moves forward by at most the bytes left.
    void skip(uint64_t count) { position += static_cast<uint32_t>(count < left() ? count : left()); }
};

}  // namespace

bool LoadWAV(kernel::StreamBuffer* stream, int32_t* format, void** data, uint32_t* size, int32_t* frequency) {
    if (stream == nullptr || format == nullptr || data == nullptr || size == nullptr || frequency == nullptr) {
        kernel::logInfo("l3Error[%s-LoadWAV]: Invalid params.\r\n", kSource);
        return false;
    }
    *format = kSampleMono16;
    *data = nullptr;
    *size = 0;
    *frequency = 22050;

    Cursor in{reinterpret_cast<const uint8_t*>(stream->data), stream->data ? stream->size : 0, stream->position};
    // Ends every path: the stream's position follows what was read.
    auto fail = [&](const char* why) {
        std::free(*data);
        *data = nullptr;
        *size = 0;
        stream->position = in.position < in.size ? in.position : in.size;
        kernel::logInfo("l3Error[%s-LoadWAV]: %s\r\n", kSource, why);
        return false;
    };

    if (in.left() < 12) return fail("File too short for a RIFF header.");
    // The identifiers are not checked: a sound is recognised by its chunks.
    const uint32_t riffSize = le32(in.here() + 4);
    in.skip(12);
    // Signed and 64-bit, so that a RIFF size below 4 ends the walk instead of
    // wrapping to a huge count.
    int64_t remaining = static_cast<int64_t>((static_cast<uint64_t>(riffSize) + 1) & ~uint64_t{1}) - 4;

    int32_t lastTag = -1;  // format tag of the last "fmt " chunk; -1 before one
    while (remaining > 0 && in.left() >= 8) {
        const uint8_t* header = in.here();
        const uint32_t chunkSize = le32(header + 4);
        in.skip(8);
        const uint64_t padded = (static_cast<uint64_t>(chunkSize) + 1) & ~uint64_t{1};
        const uint32_t chunkStart = in.position;

        if (std::memcmp(header, "fmt ", 4) == 0) {
            if (chunkSize < 16) return fail("\"fmt \" chunk shorter than 16 bytes.");
            if (chunkSize > in.left()) return fail("\"fmt \" chunk runs past the end of the file.");
            const uint8_t* fmt = in.here();
            lastTag = le16(fmt);
            if (lastTag == 1) {
                const uint16_t channels = le16(fmt + 2);
                const uint32_t samplesPerSecond = le32(fmt + 4);
                const uint16_t bits = le16(fmt + 14);
                if (channels == 0) return fail("PCM format with 0 channels.");
                if (bits != 8 && bits != 16) return fail("PCM samples are neither 8 nor 16 bits.");
                if (samplesPerSecond == 0 || samplesPerSecond > 0x7FFFFFFF)
                    return fail("PCM format with an unusable sample rate.");
                if (channels == 1)
                    *format = bits == 8 ? kSampleMono8 : kSampleMono16;
                else
                    *format = bits == 8 ? kSampleStereo8 : kSampleStereo16;
                *frequency = static_cast<int32_t>(samplesPerSecond);
            }
            in.skip(chunkSize);
        } else if (std::memcmp(header, "data", 4) == 0) {
            if (chunkSize > in.left()) return fail("\"data\" chunk runs past the end of the file.");
            if (lastTag == 1) {
                // The 31 zero bytes after the samples let mixers that read a
                // little ahead stay inside the block.
                void* block = std::malloc(static_cast<size_t>(chunkSize) + 31);
                if (block == nullptr) return fail("Out of memory for the samples.");
                std::memcpy(block, in.here(), chunkSize);
                std::memset(static_cast<uint8_t*>(block) + chunkSize, 0, 31);
                std::free(*data);  // a second "data" chunk replaces the first
                *data = block;
                *size = chunkSize;
            }
            // Samples of no format or of a compressed one are stepped over,
            // so that the chunk headers after them are read where they are.
            in.skip(chunkSize);
        } else {
            // "smpl" (loop points) and anything else: not used. A chunk that
            // claims more than the file holds ends the walk at the end.
            in.skip(chunkSize);
        }
        if (in.position - chunkStart == chunkSize && (chunkSize & 1) != 0) in.skip(1);
        remaining -= static_cast<int64_t>(padded) + 8;
    }

    stream->position = in.position;
    if (*data == nullptr) {
        kernel::logInfo("l3Info[%s-LoadWAV]: No PCM \"data\" chunk after a PCM \"fmt \" chunk.\r\n", kSource);
    }
    return true;
}

}  // namespace vexel::basic
