#pragma once
// ITiffCodec: TIFF read through libtiff (client procedures over the source
// stream), delivered top-down as RGBA8888 with alpha as the file stores it.
// TIFF is never written.
#include <cstdint>

#include "basic/image/ImageCodec.h"

struct tiff;

namespace vexel::basic {

class ITiffCodec : public IImageCodec {
public:
    ~ITiffCodec() override;
    int32_t GetType() override { return kCodecTiff; }
    bool BeginDecode(IRWops* source, ImageCodecInfo* info) override;
    bool Decode(IRWops* destination, ImageCodecInfo* info) override;
    void EndDecode(ImageCodecInfo* info) override;
    bool BeginEncode(IRWops*, ImageCodecInfo*) override { return false; }
    bool Encode(IRWops*, ImageCodecInfo*) override { return false; }
    void EndEncode(ImageCodecInfo*) override {}
    bool CheckType(IRWops* source) override;

private:
    enum class Direct { Done, NotApplicable, Failed };
    // Reads an RGB, grey or palette image as stored into RGBA8888;
    // NotApplicable, for the general reader to take over, for any other
    // layout; Failed when the file's data cannot be read.
    Direct readDirect(uint8_t* out);

    bool decoding_ = false;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    int32_t format_ = 0;
    struct tiff* tiff_ = nullptr;
};

}  // namespace vexel::basic
