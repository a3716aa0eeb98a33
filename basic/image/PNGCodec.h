#pragma once
// IPNGCodec: PNG through libpng. Decodes 8-bit grey, grey-alpha, RGB, RGBA
// and palette images (palettes expanded, transparency chunks expanded to
// alpha) and 16-bit grey (L16, big-endian samples); encodes 8-bit RGB, RGBA,
// grey, grey-alpha and 16-bit grey, converting other formats to RGBA8888.
// BeginEncode produces the whole file in memory; Encode only writes it.
//
// Library errors longjmp back to the codec function that made the call;
// those functions hold only trivially destructible locals.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <png.h>

#include "basic/image/ImageCodec.h"

namespace vexel::basic {

class IPNGCodec : public IImageCodec {
public:
    ~IPNGCodec() override;
    int32_t GetType() override { return kCodecPng; }
    bool BeginDecode(IRWops* source, ImageCodecInfo* info) override;
    bool Decode(IRWops* destination, ImageCodecInfo* info) override;
    void EndDecode(ImageCodecInfo* info) override;
    bool BeginEncode(IRWops* source, ImageCodecInfo* info) override;
    bool Encode(IRWops* destination, ImageCodecInfo* info) override;
    void EndEncode(ImageCodecInfo* info) override;
    bool CheckType(IRWops* source) override;

    // The encoded block grows in whole 4096-byte steps.
    size_t GetEncodedCapacity() const { return capacity_; }
    size_t GetEncodedLength() const { return length_; }
    void Append(const uint8_t* data, size_t count);

private:
    void destroyRead();

    png_structp png_ = nullptr;
    png_infop pngInfo_ = nullptr;
    bool reading_ = false;  // png_ is a read structure
    std::vector<png_bytep> rowPointers_;
    std::unique_ptr<uint8_t[]> encoded_;
    size_t capacity_ = 0;
    size_t length_ = 0;
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t channels_ = 0;
    int32_t bitDepth_ = 0;
    bool decoding_ = false;
    bool encoding_ = false;
};

}  // namespace vexel::basic
