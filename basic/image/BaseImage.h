#pragma once
// BaseImage: a width, a height, a pixel format and one tightly packed block
// of pixels, rows top to bottom with no padding. Not locked: an image must
// not change while another thread reads it.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "basic/image/PixelFormat.h"

namespace vexel::basic {

// Images come from outside data: no side may exceed this, and no block may
// exceed kMaxImageBytes, so size arithmetic never overflows and a forged
// header cannot ask for an absurd allocation.
constexpr int32_t kMaxImageDimension = 16384;
constexpr size_t kMaxImageBytes = size_t(256) << 20;

// True when width x height pixels of bytesPerPixel bytes are within the
// limits above (both sides positive).
bool IsImageSizeAllowed(int64_t width, int64_t height, uint32_t bytesPerPixel);

class BaseImage {
public:
    BaseImage() = default;
    BaseImage(const BaseImage& other);
    BaseImage& operator=(const BaseImage& other);
    virtual ~BaseImage();

    void swap(BaseImage& other) noexcept;

    // Replaces the pixels with width x height pixels of the format, copied
    // from source or zero. Bad sizes or formats log and change nothing.
    bool Init(int32_t width, int32_t height, int32_t format, const void* source = nullptr);
    // Init without filling: the pixels start undefined, for a caller (the
    // decoder) that writes every byte next or empties the image again.
    bool InitForOverwrite(int32_t width, int32_t height, int32_t format);
    void Reset();

    int32_t GetWidth() const { return width_; }
    int32_t GetHeight() const { return height_; }
    int32_t GetFormat() const { return format_; }
    uint8_t* GetPixels() { return pixels_.get(); }
    const uint8_t* GetPixels() const { return pixels_.get(); }
    uint32_t GetPitch() const;
    // height x pitch.
    size_t GetDataSize() const;

    // Relabels the pixels without touching them.
    void SetFormat(int32_t format);
    // Converts every pixel to the format.
    void CastFormat(int32_t format);
    // Swaps rows top to bottom in place.
    void Flip();
    // colour: red, green, blue, alpha. right and bottom are inclusive; a
    // right of 0 (or past the image) means the last column, likewise bottom.
    virtual bool FillRect(const uint8_t colour[4], uint32_t left, uint32_t top, uint32_t right, uint32_t bottom);
    // Copies a rectangle of this image into destination at (dx, dy),
    // clipped to both images and converted when the formats differ. A w or h
    // of 0 means the whole width or height.
    void BlitTo(BaseImage* destination, int32_t sx, int32_t sy, int32_t w, int32_t h, int32_t dx, int32_t dy);

private:
    bool allocate(int32_t width, int32_t height, int32_t format, bool zero);

    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t format_ = PIXEL_FORMAT_NONE;
    std::unique_ptr<uint8_t[]> pixels_;
};

}  // namespace vexel::basic
