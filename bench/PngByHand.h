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
