#pragma once
// IBmpCodec: Windows bitmaps of uncompressed 24-bit pixels, read (short and
// long headers, both row orders) and written (long header, rows top-down).
#include <cstdint>

#include "basic/image/Image.h"
#include "basic/image/ImageCodec.h"

namespace vexel::basic {

class IBmpCodec : public IImageCodec {
public:
    int32_t GetType() override { return kCodecBmp; }
    bool BeginDecode(IRWops* source, ImageCodecInfo* info) override;
    bool Decode(IRWops* destination, ImageCodecInfo* info) override;
    void EndDecode(ImageCodecInfo* info) override;
    bool BeginEncode(IRWops* source, ImageCodecInfo* info) override;
    bool Encode(IRWops* destination, ImageCodecInfo* info) override;
    void EndEncode(ImageCodecInfo* info) override;
    bool CheckType(IRWops* source) override;

private:
    bool decoding_ = false;
    bool encoding_ = false;
    IRWops* source_ = nullptr;  // not owned; valid between BeginDecode and Decode
    uint32_t fileSize_ = 0;
    uint32_t reserved_ = 0;
    uint32_t offset_ = 0;
    uint32_t headerSize_ = 0;
    int32_t width_ = 0;
    int32_t height_ = 0;
    uint16_t planes_ = 0;
    uint16_t bitsPerPixel_ = 0;
    uint32_t compression_ = 0;
    uint32_t imageSize_ = 0;
    uint32_t xResolution_ = 0;
    uint32_t yResolution_ = 0;
    uint32_t coloursUsed_ = 0;
    uint32_t importantColours_ = 0;
    bool bottomUp_ = false;
    int64_t stride_ = 0;  // negative for bottom-up files
    uint32_t rowBytes_ = 0;
    int64_t firstRow_ = 0;
    utils::AutoRef<l3Image> image_;  // the pixels to write, as BGR888
};

}  // namespace vexel::basic
