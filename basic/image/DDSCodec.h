#pragma once
// IDDSCodec: single-level 2D DirectDraw Surface files. Decodes DXT1, DXT3,
// DXT5, 32-bit BGRA, 24-bit BGR, 16-bit 565 and 1555 into BGRA8888; writes
// BGRA8888 and RGB888 uncompressed and L8 as DXT1.
#include <cstddef>
#include <cstdint>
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

    // Parses a whole file; on success the pixels hold width x height BGRA.
    bool ParseFile(MemoryCursor& cursor);
    // DXT1 of an L8 image: 8 bytes per 4 x 4 block, whole blocks only.
    static std::vector<uint8_t> CompressDXT1(const uint8_t* luminance, uint32_t width, uint32_t height);

private:
    void WriteFile(IRWops* destination);

    uint8_t header_[128] = {};
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    std::vector<uint8_t> pixels_;
    int32_t encodeFormat_ = 0;
};

}  // namespace vexel::basic
