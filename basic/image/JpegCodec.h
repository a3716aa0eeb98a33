#pragma once
// IJpegCodec: JPEG through libjpeg. Decodes grey (L8), colour (RGB888) and
// CMYK (four raw bytes labelled RGBA8888); encodes RGB888 with the library's
// default settings, converting other formats first.
//
// Library errors end in a longjmp back to the codec function that made the
// call; those functions hold only trivially destructible locals, so no C++
// destructor is skipped.
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

#include "basic/image/ImageCodec.h"

namespace vexel::basic {

class IJpegCodec : public IImageCodec {
public:
    IJpegCodec();
    ~IJpegCodec() override;
    int32_t GetType() override { return kCodecJpeg; }
    bool BeginDecode(IRWops* source, ImageCodecInfo* info) override;
    bool Decode(IRWops* destination, ImageCodecInfo* info) override;
    void EndDecode(ImageCodecInfo* info) override;
    bool BeginEncode(IRWops* source, ImageCodecInfo* info) override;
    bool Encode(IRWops* destination, ImageCodecInfo* info) override;
    void EndEncode(ImageCodecInfo* info) override;
    bool CheckType(IRWops* source) override;

    // The error manager: the library's standard one with output and exit
    // replaced; exit jumps to `jump`.
    struct ErrorManager {
        jpeg_error_mgr pub;
        jmp_buf jump;
    };
    // The memory source over a copy of the whole file.
    struct Source {
        jpeg_source_mgr pub;
        const uint8_t* data;
        size_t size;
    };
    // The destination: a 4096-byte buffer emptied into a stream.
    struct Destination {
        jpeg_destination_mgr pub;
        uint8_t buffer[4096];
        IRWops* stream;
        bool failed;  // a write to the stream came up short
    };

private:
    void destroyDecompressor();
    void destroyCompressor();

    bool decoding_ = false;
    bool encoding_ = false;
    bool decompressorMade_ = false;
    bool compressorMade_ = false;
    std::vector<uint8_t> file_;
    Source source_{};
    Destination destination_{};
    std::vector<uint8_t> rows_;           // the image to encode as RGB888 rows
    std::vector<JSAMPROW> rowPointers_;  // one per row of rows_
    jpeg_decompress_struct decompressor_{};
    jpeg_compress_struct compressor_{};
    ErrorManager error_{};
    jpeg_progress_mgr progress_{};  // bounds the scans of a progressive file
};

}  // namespace vexel::basic
