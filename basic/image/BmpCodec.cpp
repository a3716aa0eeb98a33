/*
 * Translates between BMP streams and tightly packed rows of 24-bit pixels. Decoding runs
 * BeginDecode, Decode, EndDecode: the first checks the headers and works out where the top row
 * lies and how far apart rows are, and the second seeks from row to row with those values.
 * Encoding runs BeginEncode, Encode, EndEncode: the first reads all source pixels and converts
 * them, and the second writes header and rows. Both directions share the header fields, so a Begin
 * call is refused until the End call of the previous run has been made.
 */
#include "basic/image/BmpCodec.h"

#include <cstring>
#include <vector>

#include "kernel/runtime/Log.h"
#include "kernel/server/KernelApi.h"

namespace vexel::basic {

using kernel::logInfo;

namespace {

// Assembles the value from bytes, lowest first, so the result does not depend on the byte order of
// the machine. A short read returns false and leaves the output untouched.
bool read16(IRWops* s, uint16_t* v) {
    uint8_t b[2];
    if (s->Read(b, 1, 2) != 2) return false;
    *v = static_cast<uint16_t>(b[0] | b[1] << 8);
    return true;
}

// The top byte is made unsigned before its shift, because a value of 0x80 or more shifted by 24
// would not fit a signed int.
bool read32(IRWops* s, uint32_t* v) {
    uint8_t b[4];
    if (s->Read(b, 1, 4) != 4) return false;
    *v = b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24;
    return true;
}

bool write16(IRWops* d, uint16_t v) {
    const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    return d->Write(b, 1, 2) == 2;
}

// Counterpart of read32: the lowest byte goes out first, so 54 is written as 36 00 00 00 in hex.
bool write32(IRWops* d, uint32_t v) {
    const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                          static_cast<uint8_t>(v >> 24)};
    return d->Write(b, 1, 4) == 4;
}

}  // namespace

// Rewinds the source to its start and leaves it just after the bytes read, so the caller's
// position is lost.
bool IBmpCodec::CheckType(IRWops* source) {
    if (!source) return false;
    char sig[2] = {};
    source->Seek(0, 0);
    return source->Read(sig, 1, 2) == 2 && sig[0] == 'B' && sig[1] == 'M';
}

// The header fields are overwritten as they are read, but decoding_, source_ and info are set only
// after every check. A failed call therefore needs no EndDecode before the next attempt.
bool IBmpCodec::BeginDecode(IRWops* source, ImageCodecInfo* info) {
    if (!source || !info) {
        logInfo("[IBmpCodec::BeginDecode] Invalid arguments: 0x%8X, 0x%8X.\n", source ? 1u : 0u, info ? 1u : 0u);
        return false;
    }
    if (decoding_ || encoding_) {
        logInfo("[IBmpCodec::BeginDecode] Last decoding/encoding process not finished.\n");
        return false;
    }
    char sig[2] = {};
    source->Seek(0, 0);
    if (source->Read(sig, 1, 2) != 2 || sig[0] != 'B' || sig[1] != 'M') {
        logInfo("[IBmpCodec::BeginDecode] Not a bmp file.\n");
        return false;
    }
    bool ok = read32(source, &fileSize_) && read32(source, &reserved_) && read32(source, &offset_) &&
              read32(source, &headerSize_);
    // The short header does not carry these fields, so values from an earlier file must not
    // survive into the checks below.
    compression_ = imageSize_ = xResolution_ = yResolution_ = coloursUsed_ = importantColours_ = 0;
    // The 12-byte header stores its sides as unsigned 16-bit numbers, so its height cannot be
    // negative and its rows are taken as bottom-up.
    if (ok && headerSize_ == 12) {
        uint16_t w = 0, h = 0;
        ok = read16(source, &w) && read16(source, &h) && read16(source, &planes_) && read16(source, &bitsPerPixel_);
        width_ = w;
        height_ = h;
    } else if (ok) {
        uint32_t w = 0, h = 0;
        ok = read32(source, &w) && read32(source, &h) && read16(source, &planes_) && read16(source, &bitsPerPixel_) &&
             read32(source, &compression_) && read32(source, &imageSize_) && read32(source, &xResolution_) &&
             read32(source, &yResolution_) && read32(source, &coloursUsed_) && read32(source, &importantColours_);
        // The sides are signed in the long header; the cast brings back a negative height, which
        // marks rows stored top-down.
        width_ = static_cast<int32_t>(w);
        height_ = static_cast<int32_t>(h);
    }
    if (!ok) {
        logInfo("[IBmpCodec::BeginDecode] Invalid bmp file.\n");
        return false;
    }
    // The sign has to be read before the height is made positive in the next step.
    bottomUp_ = height_ >= 0;
    // INT32_MIN has no positive counterpart; it fails the size check below.
    if (height_ < 0 && height_ != INT32_MIN) height_ = -height_;
    if (bitsPerPixel_ != 24) {
        logInfo("[IBmpCodec::BeginDecode] Unsupported pixel format.\n");
        return false;
    }
    // Pixels must follow the header directly, at 26 for the 12-byte header and 54 for the 40-byte
    // one. The sum is done in 64 bits so that a huge header size cannot wrap round to a matching
    // offset.
    if (compression_ != 0 || static_cast<uint64_t>(offset_) != static_cast<uint64_t>(headerSize_) + 14) {
        logInfo("[IBmpCodec::BeginCodec] Unsupported BMP file format.\n");
        return false;
    }
    // Must come before the arithmetic below: it makes both sides positive and keeps 3 * width *
    // height within 256 MB, which fits the int used for info->size.
    if (!IsImageSizeAllowed(width_, height_, 3)) {
        logInfo("[IBmpCodec::BeginDecode] Invalid bmp file.\n");
        return false;
    }
    rowBytes_ = static_cast<uint32_t>(width_) * 3;
    // Rounds the row up to a multiple of 4 bytes: 5 pixels take 15 bytes and are stored in 16.
    stride_ = (static_cast<int64_t>(width_) * 3 + 3) & ~int64_t(3);
    // Every row must be in the file before the caller allocates the image:
    // a header alone must not buy an image of the size it claims. The last
    // row stored needs no padding after it.
    const int64_t fileBytes = source->Seek(0, 2);
    // For 5 x 4 pixels this asks for 3 * 16 + 15 = 63 bytes after the offset.
    if (fileBytes < 0 || fileBytes - static_cast<int64_t>(offset_) <
                             static_cast<int64_t>(height_ - 1) * stride_ + static_cast<int64_t>(rowBytes_)) {
        logInfo("[IBmpCodec::BeginDecode] Invalid bmp file.\n");
        return false;
    }
    firstRow_ = offset_;
    // A bottom-up file stores the top row last, so reading starts there and steps backwards. With
    // 5 x 4 pixels at offset 54 the rows are read from 102, 86, 70 and 54.
    if (bottomUp_) {
        firstRow_ = offset_ + static_cast<int64_t>(height_ - 1) * stride_;
        stride_ = -stride_;
    }
    info->type = kCodecBmp;
    info->width = width_;
    info->height = height_;
    info->format = BGR888;
    info->size = static_cast<uint32_t>(3 * width_ * height_);
    source_ = source;
    decoding_ = true;
    return true;
}

// Works only from the positions BeginDecode stored and changes no member, so the codec stays in
// decoding state until EndDecode, on failure too. Commit is reached only when all rows have been
// read.
bool IBmpCodec::Decode(IRWops* destination, ImageCodecInfo*) {
    if (!destination) {
        logInfo("[IBmpCodec::Decode] Invalid arguments: 0x%08X.\n", 0u);
        return false;
    }
    if (!decoding_) {
        logInfo("[IBmpCodec::Decode] BeginDecode() not successfully called.\n");
        return false;
    }
    // Rows go straight into the output; only their padding is skipped.
    DecodeOutput out(destination, static_cast<size_t>(rowBytes_) * height_);
    if (!out.data()) {
        logInfo("[IBmpCodec::Decode] IO error.\n");
        return false;
    }
    for (int32_t i = 0; i < height_; ++i) {
        const int64_t at = firstRow_ + static_cast<int64_t>(i) * stride_;
        // The position is checked as well as the byte count, because a seek that stops elsewhere
        // could still be followed by a full read of the wrong bytes.
        if (source_->Seek(at, 0) != at ||
            source_->Read(out.data() + static_cast<size_t>(i) * rowBytes_, 1, rowBytes_) != rowBytes_) {
            logInfo("[IBmpCodec::Decode] IO error.\n");
            return false;
        }
    }
    if (!out.Commit()) {
        logInfo("[IBmpCodec::Decode] IO error.\n");
        return false;
    }
    return true;
}

// Forgets the borrowed source and lets the next Begin call through.
void IBmpCodec::EndDecode(ImageCodecInfo*) {
    decoding_ = false;
    source_ = nullptr;
}

// The source is raw pixels in info->format without row padding, read from its current position,
// not from the start.
bool IBmpCodec::BeginEncode(IRWops* source, ImageCodecInfo* info) {
    const uint32_t bytes = info ? GetBytesPerPixel(info->format) : 0;
    if (!source || !info || info->width == 0 || info->height == 0 || !GetPixelFormatDesc(info->format)) {
        logInfo("[IBmpCodec::BeginEncode] Invalid arguments: 0x%08X, 0x%08X.\n", source ? 1u : 0u, info ? 1u : 0u);
        return false;
    }
    if (decoding_ || encoding_) {
        logInfo("[IBmpCodec::BeginEncode] Last decode/encode process not finished.\n");
        return false;
    }
    // Counts 4 bytes per pixel whatever the format, so an image of 8192 x 8192 is just accepted
    // even if its own pixels are smaller.
    if (bytes == 0 || !IsImageSizeAllowed(info->width, info->height, 4)) {
        logInfo("[IBmpCodec::BeginEncode] Invalid arguments: 0x%08X, 0x%08X.\n", 1u, 1u);
        return false;
    }
    std::vector<uint8_t> pixels(static_cast<size_t>(info->width) * info->height * bytes);
    if (source->Read(pixels.data(), 1, pixels.size()) != pixels.size()) {
        logInfo("[IBmpCodec::BeginEncode] Error reading source.\n");
        return false;
    }
    utils::AutoRef<l3Image> image(kernel::l3Kernel_CreateObject("l3Image"));
    if (!image || !image->Init(info->width, info->height, info->format, pixels.data())) return false;
    // Encode writes rows of rowBytes_ straight from this image, which is right only once its
    // pixels are 3 bytes each.
    image->CastFormat(BGR888);
    image_ = image;
    width_ = info->width;
    height_ = info->height;
    rowBytes_ = static_cast<uint32_t>(width_) * 3;
    stride_ = (rowBytes_ + 3) & ~3u;
    // The pixels start after the 14-byte file header and the 40-byte info header. For 5 x 4 pixels
    // the file size below is 54 + 4 * 16 = 118.
    offset_ = 54;
    headerSize_ = 40;
    fileSize_ = static_cast<uint32_t>(54 + height_ * stride_);
    reserved_ = 0;
    planes_ = 1;
    bitsPerPixel_ = 24;
    compression_ = imageSize_ = xResolution_ = yResolution_ = coloursUsed_ = importantColours_ = 0;
    encoding_ = true;
    return true;
}

// Once past the two argument checks, each way out releases image_, so a second Encode needs a new
// BeginEncode. The encoding_ flag stays set until EndEncode.
bool IBmpCodec::Encode(IRWops* destination, ImageCodecInfo*) {
    if (!destination) {
        logInfo("[IBmpCodec::Encode] Invalid arguments: 0x%08X.\n", 0u);
        return false;
    }
    if (!encoding_ || !image_) {
        logInfo("[IBmpCodec::Encode] BeginEncode() not successfully called.\n");
        return false;
    }
    // The order of the writes is the file layout, and the chain stops at the first one that fails.
    // The height is written negated to mark the rows as top-down, which lets the loop below write
    // them in memory order.
    const bool header = destination->Write("BM", 1, 2) == 2 && write32(destination, fileSize_) &&
                        write32(destination, reserved_) && write32(destination, offset_) &&
                        write32(destination, headerSize_) && write32(destination, static_cast<uint32_t>(width_)) &&
                        write32(destination, static_cast<uint32_t>(-height_)) && write16(destination, planes_) &&
                        write16(destination, bitsPerPixel_) && write32(destination, compression_) &&
                        write32(destination, imageSize_) && write32(destination, xResolution_) &&
                        write32(destination, yResolution_) && write32(destination, coloursUsed_) &&
                        write32(destination, importantColours_);
    if (!header) {
        logInfo("[IBmpCodec::BeginEncode] IO error.\n");
        image_ = nullptr;
        return false;
    }
    static const uint8_t kPad[3] = {0, 0, 0};
    // Between 0 and 3 bytes, so kPad is long enough: 5 pixels need 1, while 4 pixels fill 12 bytes
    // and the padding write is skipped.
    const size_t pad = static_cast<size_t>(stride_) - rowBytes_;
    const uint8_t* pixels = image_->GetPixels();
    for (int32_t i = 0; i < height_; ++i) {
        if (destination->Write(pixels + static_cast<size_t>(i) * rowBytes_, 1, rowBytes_) != rowBytes_ ||
            (pad && destination->Write(kPad, 1, pad) != pad)) {
            image_ = nullptr;
            logInfo("[IBmpCodec::Encode] IO error.\n");
            return false;
        }
    }
    image_ = nullptr;
    return true;
}

// Needed after a failed Encode as well, since both Begin methods refuse while the flag is set.
void IBmpCodec::EndEncode(ImageCodecInfo*) { encoding_ = false; }

}  // namespace vexel::basic
