#pragma once
// The peer side of the PNG benchmarks: a PNG in memory decoded with libpng
// called by hand, as a program without the engine's codecs would.
#include <png.h>

#include <cstdint>
#include <cstring>
#include <vector>

// libpng's write callback for encoding into a std::vector<uint8_t>.
inline void appendPngToVector(png_structp png, png_bytep data, size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Rows of `channels` bytes per pixel (1 grey, 3 RGB, 4 RGBA), top first,
// encoded as an 8-bit PNG.
inline std::vector<uint8_t> encodePngByHand(uint32_t width, uint32_t height, int channels, const uint8_t* pixels) {
    std::vector<uint8_t> out;
    const int type = channels == 1 ? PNG_COLOR_TYPE_GRAY : channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGBA;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, appendPngToVector, nullptr);
    png_set_IHDR(png, info, width, height, 8, type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (uint32_t y = 0; y < height; ++y)
        png_write_row(png, const_cast<png_bytep>(pixels + static_cast<size_t>(y) * width * static_cast<size_t>(channels)));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

struct PngReader {
    const uint8_t* data;
    size_t left;
};

inline void readPngFromMemory(png_structp png, png_bytep out, size_t length) {
    auto* reader = static_cast<PngReader*>(png_get_io_ptr(png));
    if (length > reader->left) png_error(png, "short");
    std::memcpy(out, reader->data, length);
    reader->data += length;
    reader->left -= length;
}

// Every row of the image into pixels (resized), in the file's own layout.
inline void decodePngByHand(const uint8_t* data, size_t size, std::vector<uint8_t>& pixels) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    PngReader reader{data, size};
    png_set_read_fn(png, &reader, readPngFromMemory);
    png_read_info(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    const uint32_t height = png_get_image_height(png, info);
    pixels.resize(rowBytes * height);
    std::vector<png_bytep> rows(height);
    for (uint32_t y = 0; y < height; ++y) rows[y] = pixels.data() + rowBytes * y;
    png_read_image(png, rows.data());
    png_read_end(png, info);
    png_destroy_read_struct(&png, &info, nullptr);
}
