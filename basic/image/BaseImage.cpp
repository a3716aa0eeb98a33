/*
 * Holds, converts, fills and copies blocks of pixels whose size and format always change together
 * with the block when it is allocated. Init and InitForOverwrite both go through allocate, which
 * checks the request before it gives up the old block. Row arithmetic elsewhere rests on GetPitch,
 * which is derived from the width and the format rather than stored. CastFormat, FillRect and
 * BlitTo hand single pixels to ConvertPixel, while whole rows of one format are moved with memcpy.
 */
#include "basic/image/BaseImage.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "kernel/runtime/Log.h"

namespace vexel::basic {

using kernel::logInfo;

// The sides are bounded before they are multiplied, so the 64-bit product cannot wrap. A 16384 x
// 16384 image has 268435456 pixels: at 1 byte each it just meets the limit, at 3 bytes it is
// refused.
bool IsImageSizeAllowed(int64_t width, int64_t height, uint32_t bytesPerPixel) {
    if (width <= 0 || height <= 0 || width > kMaxImageDimension || height > kMaxImageDimension) return false;
    return static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * bytesPerPixel <= kMaxImageBytes;
}

// Deep copy: the new image gets its own block, and a source without pixels leaves pixels_ null.
BaseImage::BaseImage(const BaseImage& other)
    : width_(other.width_), height_(other.height_), format_(other.format_) {
    if (other.pixels_) {
        const size_t size = other.GetDataSize();
        pixels_ = std::make_unique_for_overwrite<uint8_t[]>(size);
        if (size) std::memcpy(pixels_.get(), other.pixels_.get(), size);
    }
}

// The copy is made before anything here changes, so an allocation that throws leaves this image as
// it was. The old block is freed with the temporary.
BaseImage& BaseImage::operator=(const BaseImage& other) {
    if (this != &other) {
        BaseImage copy(other);
        swap(copy);
    }
    return *this;
}

BaseImage::~BaseImage() = default;

// Exchanges block pointers and copies no pixels, so pointers from GetPixels stay valid but now
// belong to the other image.
void BaseImage::swap(BaseImage& other) noexcept {
    std::swap(width_, other.width_);
    std::swap(height_, other.height_);
    std::swap(format_, other.format_);
    std::swap(pixels_, other.pixels_);
}

// The source must hold GetDataSize() bytes of the new image, tightly packed. It must not point
// into this image's own pixels, because allocate frees them before the copy.
bool BaseImage::Init(int32_t width, int32_t height, int32_t format, const void* source) {
    if (!allocate(width, height, format, source == nullptr)) return false;
    if (source) std::memcpy(pixels_.get(), source, GetDataSize());
    return true;
}

bool BaseImage::InitForOverwrite(int32_t width, int32_t height, int32_t format) {
    return allocate(width, height, format, false);
}

bool BaseImage::allocate(int32_t width, int32_t height, int32_t format, bool zero) {
    const PixelFormatDesc* desc = GetPixelFormatDesc(format);
    // The descriptor is tested for null before its bitsPerPixel is read, so the order of these
    // conditions matters.
    if (width <= 0 || height <= 0 || !desc || !IsImageSizeAllowed(width, height, desc->bitsPerPixel / 8)) {
        logInfo("[BaseImage::Init] Bad arguments: %d, %d, %d.\n", width, height, format);
        return false;
    }
    // Dropping the old block first avoids holding two large blocks at once. If the allocation
    // below throws, the image is left empty and consistent, as the sides and format are set only
    // after it.
    Reset();
    const size_t size = static_cast<size_t>(width) * height * (desc->bitsPerPixel / 8);
    pixels_ = zero ? std::make_unique<uint8_t[]>(size) : std::make_unique_for_overwrite<uint8_t[]>(size);
    width_ = width;
    height_ = height;
    format_ = format;
    return true;
}

void BaseImage::Reset() {
    pixels_.reset();
    width_ = 0;
    height_ = 0;
    format_ = PIXEL_FORMAT_NONE;
}

// An image without a known format has a pitch of 0, which makes GetDataSize 0 as well.
uint32_t BaseImage::GetPitch() const {
    const PixelFormatDesc* desc = GetPixelFormatDesc(format_);
    return desc ? static_cast<uint32_t>(width_) * desc->bitsPerPixel / 8 : 0;
}

size_t BaseImage::GetDataSize() const { return static_cast<size_t>(height_) * GetPitch(); }

void BaseImage::SetFormat(int32_t format) {
    const PixelFormatDesc* to = GetPixelFormatDesc(format);
    const PixelFormatDesc* from = GetPixelFormatDesc(format_);
    if (!to || !from) return;
    if (to->bitsPerPixel != from->bitsPerPixel) logInfo("Warning: Cast format with different pixel size.\n");
    format_ = format;
}

// Pixels may grow or shrink, so the result goes to a new block that replaces the old one only when
// complete. Going from 3 to 4 bytes, 100 x 10 pixels turn from 3000 into 4000 bytes.
void BaseImage::CastFormat(int32_t format) {
    const PixelFormatDesc* to = GetPixelFormatDesc(format);
    const PixelFormatDesc* from = GetPixelFormatDesc(format_);
    if (format == format_ || !to || !from || !pixels_ || width_ == 0 || height_ == 0) return;
    const size_t count = static_cast<size_t>(width_) * height_;
    const uint32_t fromBytes = from->bitsPerPixel / 8;
    const uint32_t toBytes = to->bitsPerPixel / 8;
    // Every pixel of the new block is written below.
    auto block = std::make_unique_for_overwrite<uint8_t[]>(count * toBytes);
    const uint8_t* s = pixels_.get();
    uint8_t* d = block.get();
    for (size_t i = 0; i < count; ++i, s += fromBytes, d += toBytes) ConvertPixel(format_, format, s, d);
    pixels_ = std::move(block);
    format_ = format;
}

void BaseImage::Flip() {
    if (!pixels_) {
        logInfo("[l3Image::Flip] Image contains no data.\n");
        return;
    }
    const uint32_t pitch = GetPitch();
    std::vector<uint8_t> row(pitch);
    // Half the height is enough, since each step settles two rows. With 5 rows, 0 swaps with 4 and
    // 1 with 3, and row 2 stays.
    for (int32_t i = 0; i < height_ / 2; ++i) {
        uint8_t* a = pixels_.get() + static_cast<size_t>(i) * pitch;
        uint8_t* b = pixels_.get() + static_cast<size_t>(height_ - 1 - i) * pitch;
        std::memcpy(row.data(), a, pitch);
        std::memcpy(a, b, pitch);
        std::memcpy(b, row.data(), pitch);
    }
}

bool BaseImage::FillRect(const uint8_t colour[4], uint32_t left, uint32_t top, uint32_t right, uint32_t bottom) {
    const uint32_t bytes = GetBytesPerPixel(format_);
    if (!pixels_ || bytes == 0) return false;
    const uint32_t width = static_cast<uint32_t>(width_);
    const uint32_t height = static_cast<uint32_t>(height_);
    // In an image 100 wide, left 10 and right 0 become columns 10 to 99, a count of 90.
    if (right == 0 || right >= width) right = width - 1;
    if (bottom == 0 || bottom >= height) bottom = height - 1;
    // Equal edges count as empty here, so a fill covers at least two columns and two rows. This
    // test also rejects a left or top beyond the image, because right and bottom are already
    // clamped.
    if (left >= right || top >= bottom) return false;
    uint8_t pixel[4] = {};
    // The colour is converted once and repeated into one row, which is then copied to each line of
    // the rectangle.
    ConvertPixel(RGBA8888, format_, colour, pixel);
    const uint32_t count = right - left + 1;
    std::vector<uint8_t> row(static_cast<size_t>(count) * bytes);
    for (uint32_t i = 0; i < count; ++i) std::memcpy(row.data() + static_cast<size_t>(i) * bytes, pixel, bytes);
    const uint32_t pitch = GetPitch();
    for (uint32_t y = top; y <= bottom; ++y)
        std::memcpy(pixels_.get() + static_cast<size_t>(y) * pitch + static_cast<size_t>(left) * bytes, row.data(),
                    row.size());
    return true;
}

void BaseImage::BlitTo(BaseImage* destination, int32_t sx, int32_t sy, int32_t w, int32_t h, int32_t dx, int32_t dy) {
    if (!destination || w < 0 || h < 0) {
        logInfo("[l3Image::BlitTo] Invalid arguments: 0x%08X, %d, %d, %d, %d, %d, %d.\n", 0u, sx, sy, w, h, dx, dy);
        return;
    }
    if (!pixels_ || !destination->pixels_) {
        logInfo("[l3Image::BlitTo] Image contains no data.\n");
        return;
    }
    // 64-bit while clipping: the arguments are caller-chosen.
    int64_t x = sx, y = sy, cw = w ? w : width_, ch = h ? h : height_, tx = dx, ty = dy;
    // Cutting columns off the left of the source moves the target by the same amount, so the
    // remaining pixels land where they would have without clipping. With sx -5, w 20 and dx 0,
    // this gives x 0, width 15 and tx 5.
    if (x < 0) {
        tx -= x;
        cw += x;
        x = 0;
    }
    cw = std::min<int64_t>(cw, width_ - x);
    if (y < 0) {
        ty -= y;
        ch += y;
        y = 0;
    }
    ch = std::min<int64_t>(ch, height_ - y);
    // The mirror case: columns left of the destination are skipped in the source too. The sum x +
    // cw stays the same, so the earlier clip to the source width still holds.
    if (tx < 0) {
        cw += tx;
        x -= tx;
        tx = 0;
    }
    if (tx + cw > destination->width_) cw = destination->width_ - tx;
    if (ty < 0) {
        ch += ty;
        y -= ty;
        ty = 0;
    }
    if (ty + ch > destination->height_) ch = destination->height_ - ty;
    // The steps above may leave a negative extent when the rectangles miss an image altogether;
    // this one test catches them all.
    if (cw <= 0 || ch <= 0) return;

    // Source and target rows may overlap within one image, which memcpy does not allow, so the
    // pixels are read from a copy. The extents passed on are already clipped and positive, so none
    // is taken as 0 for the whole side.
    if (destination == this) {
        BaseImage copy(*this);
        copy.BlitTo(this, static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(cw),
                    static_cast<int32_t>(ch), static_cast<int32_t>(tx), static_cast<int32_t>(ty));
        return;
    }
    const uint32_t sb = GetBytesPerPixel(format_);
    const uint32_t db = GetBytesPerPixel(destination->format_);
    const uint32_t spitch = GetPitch();
    const uint32_t dpitch = destination->GetPitch();
    if (format_ == destination->format_) {
        for (int64_t i = 0; i < ch; ++i)
            std::memcpy(destination->pixels_.get() + (ty + i) * dpitch + tx * db, pixels_.get() + (y + i) * spitch + x * sb,
                        static_cast<size_t>(cw) * sb);
        return;
    }
    // The converted pixel passes through a 4-byte buffer, so a destination pixel must fit in it.
    if (db < 1 || db > 4) return;
    for (int64_t i = 0; i < ch; ++i) {
        const uint8_t* s = pixels_.get() + (y + i) * spitch + x * sb;
        uint8_t* d = destination->pixels_.get() + (ty + i) * dpitch + tx * db;
        for (int64_t j = 0; j < cw; ++j, s += sb, d += db) {
            uint8_t temp[4] = {};
            ConvertPixel(format_, destination->format_, s, temp);
            std::memcpy(d, temp, db);
        }
    }
}

}  // namespace vexel::basic
