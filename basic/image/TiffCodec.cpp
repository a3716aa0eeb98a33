#include "basic/image/TiffCodec.h"

#include <cstring>
#include <vector>

#include <tiffio.h>

#include "basic/image/BaseImage.h"
#include "kernel/Log.h"

namespace vexel::basic {

using kernel::logInfo;

namespace {

IRWops* streamOf(thandle_t handle) { return static_cast<IRWops*>(handle); }

tmsize_t readProc(thandle_t handle, void* buffer, tmsize_t size) {
    if (size <= 0) return 0;
    return static_cast<tmsize_t>(streamOf(handle)->Read(buffer, 1, static_cast<size_t>(size)));
}

tmsize_t writeProc(thandle_t, void*, tmsize_t) { return -1; }

toff_t seekProc(thandle_t handle, toff_t offset, int whence) {
    const int64_t at = streamOf(handle)->Seek(static_cast<int64_t>(offset), whence);
    return at < 0 ? static_cast<toff_t>(-1) : static_cast<toff_t>(at);
}

int closeProc(thandle_t) { return 0; }

toff_t sizeProc(thandle_t handle) {
    IRWops* s = streamOf(handle);
    const int64_t here = s->Tell();
    const int64_t size = s->Seek(0, 2);
    s->Seek(here, 0);
    return size < 0 ? 0 : static_cast<toff_t>(size);
}

int mapProc(thandle_t, void**, toff_t*) { return 0; }
void unmapProc(thandle_t, void*, toff_t) {}

}  // namespace

ITiffCodec::~ITiffCodec() {
    if (tiff_) TIFFClose(tiff_);
}

bool ITiffCodec::BeginDecode(IRWops* source, ImageCodecInfo* info) {
    if (decoding_) {
        logInfo("[ITiffCodec::BeginDecode] Last decoding/encoding process not terminated.\n");
        return false;
    }
    if (!source || !info) {
        logInfo("[ITiffCodec::BeginDecode] Invalid arguments: 0x%08X, 0x%08X.\n", source ? 1u : 0u, info ? 1u : 0u);
        return false;
    }
    tiff_ = TIFFClientOpen("image", "r", source, readProc, writeProc, seekProc, closeProc, sizeProc, mapProc,
                           unmapProc);
    if (!tiff_) {
        logInfo("[ITiffCodec::BeginDecode] Error reading image.\n");
        return false;
    }
    const int result = TIFFSetDirectory(tiff_, 0);
    if (result != 1) {
        logInfo("[ITiffCodec::BeginDecode] Invalid TIFF image index: %d.\n", result);
        TIFFClose(tiff_);
        tiff_ = nullptr;
        return false;
    }
    width_ = height_ = 0;
    TIFFGetField(tiff_, TIFFTAG_IMAGEWIDTH, &width_);
    TIFFGetField(tiff_, TIFFTAG_IMAGELENGTH, &height_);
    if (!IsImageSizeAllowed(width_, height_, 4)) {
        logInfo("[ITiffCodec::BeginDecode] Error reading image.\n");
        TIFFClose(tiff_);
        tiff_ = nullptr;
        return false;
    }
    format_ = RGBA8888;
    info->type = kCodecTiff;
    info->width = static_cast<int32_t>(width_);
    info->height = static_cast<int32_t>(height_);
    info->format = RGBA8888;
    info->size = width_ * height_ * 4;
    info->extra = nullptr;
    decoding_ = true;
    return true;
}

bool ITiffCodec::Decode(IRWops* destination, ImageCodecInfo* info) {
    if (!destination) {
        logInfo("[ITiffCodec::Decode] Invalid arguments: 0x%08X, 0x%08X.\n", 0u, info ? 1u : 0u);
        return false;
    }
    if (!decoding_) {
        logInfo("[ITiffCodec::Decode] BeginDecode() not successfully called.\n");
        return false;
    }
    std::vector<uint32_t> raster(static_cast<size_t>(width_) * height_);
    if (!TIFFReadRGBAImage(tiff_, width_, height_, raster.data(), 0)) {
        logInfo("[ITiffCodec::Decode] Error reading TIFF image.\n");
        return false;
    }
    // The library fills rows bottom-up; each value is ABGR, so on a
    // little-endian machine the bytes are R, G, B, A.
    std::vector<uint8_t> bytes(raster.size() * 4);
    for (uint32_t i = 0; i < height_; ++i) {
        const uint32_t* row = raster.data() + static_cast<size_t>(height_ - 1 - i) * width_;
        uint8_t* out = bytes.data() + static_cast<size_t>(i) * width_ * 4;
        for (uint32_t j = 0; j < width_; ++j) {
            const uint32_t v = row[j];
            out[4 * j] = static_cast<uint8_t>(TIFFGetR(v));
            out[4 * j + 1] = static_cast<uint8_t>(TIFFGetG(v));
            out[4 * j + 2] = static_cast<uint8_t>(TIFFGetB(v));
            out[4 * j + 3] = static_cast<uint8_t>(TIFFGetA(v));
        }
    }
    if (destination->Write(bytes.data(), 1, bytes.size()) != bytes.size()) {
        logInfo("[ITiffCodec::Decode] IO error.\n");
        return false;
    }
    return true;
}

void ITiffCodec::EndDecode(ImageCodecInfo*) {
    if (!decoding_) return;
    TIFFClose(tiff_);
    tiff_ = nullptr;
    decoding_ = false;
}

bool ITiffCodec::CheckType(IRWops* source) {
    if (!source) return false;
    char head[2] = {};
    if (source->Read(head, 1, 2) != 2) return false;
    return (head[0] == 'I' && head[1] == 'I') || (head[0] == 'M' && head[1] == 'M');
}

}  // namespace vexel::basic
