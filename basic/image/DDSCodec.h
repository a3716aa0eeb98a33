#pragma once
// IDDSCodec: single-level 2D DirectDraw Surface files. Decodes DXT1, DXT3,
// DXT5, 32-bit BGRA, 24-bit BGR, 16-bit 565 and 1555 into BGRA8888; writes
// BGRA8888 and RGB888 uncompressed and L8 as DXT1.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "basic/image/ImageCodec.h"

namespace vexel::basic {

// A bounded reader over a block in memory.
struct MemoryCursor {
    const uint8_t* base = nullptr;
    size_t position = 0;
    size_t size = 0;

    // The next n bytes, advancing; null (position at the end) when fewer
    // than n remain.
    const uint8_t* take(size_t n) {
        if (n > size - position) {
            position = size;
            return nullptr;
        }
        const uint8_t* p = base + position;
        position += n;
        return p;
    }
};

class IDDSCodec : public IImageCodec {
public:
    int32_t GetType() override { return kCodecDds; }
    bool BeginDecode(IRWops* source, ImageCodecInfo* info) override;
    bool Decode(IRWops* destination, ImageCodecInfo* info) override;
    void EndDecode(ImageCodecInfo* info) override;
    bool BeginEncode(IRWops* source, ImageCodecInfo* info) override;
    bool Encode(IRWops* destination, ImageCodecInfo* info) override;
    void EndEncode(ImageCodecInfo* info) override;
    bool CheckType(IRWops* source) override;

    // Parses a whole file: the header, and that the level's bytes are there
    // (kept as a view into the cursor's block for Decode).
    bool ParseFile(MemoryCursor& cursor);
    // Decodes (width + 3) / 4 x (height + 3) / 4 blocks of a four-character
    // code "DXT1", "DXT3" or "DXT5" into width x height BGRA8888 pixels.
    static void DecodeDXT(const char* fourCC, const uint8_t* blocks, uint32_t width, uint32_t height, uint8_t* out);
    // DXT1 of an L8 image: 8 bytes per 4 x 4 block, whole blocks only.
    static std::vector<uint8_t> CompressDXT1(const uint8_t* luminance, uint32_t width, uint32_t height);

private:
    // Reads a 128-byte header: size, layout, a single level within the
    // limits. False for anything the codec does not take.
    bool parseHeader(const uint8_t* header);
    // False when the destination took fewer bytes than the file has.
    bool WriteFile(IRWops* destination);

    uint8_t header_[128] = {};
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    std::vector<uint8_t> pixels_;  // the source pixels of an encode
    IRWops* source_ = nullptr;        // the file being decoded (not owned)
    const uint8_t* level_ = nullptr;  // the pixel data ParseFile found
    int32_t layout_ = 0;
    int32_t encodeFormat_ = 0;
};

}  // namespace vexel::basic
