#pragma once
// A PNG read with libpng itself, for comparing what the engine drew or
// wrote against pictures it did not decode.
#include <png.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace {

struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;
    const uint8_t* at(uint32_t x, uint32_t y) const { return &rgba[(size_t(y) * width + x) * 4]; }
};

// Decoded with libpng itself, not with the engine's codec that wrote it.
bool readPng(const std::filesystem::path& path, Picture& out) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGBA;
    out.width = image.width;
    out.height = image.height;
    out.rgba.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr) != 0;
}

// The colour of the PNG file at (x, y); -1s when the file does not read.
inline std::array<int, 3> pngColourAt(const std::filesystem::path& path, uint32_t x, uint32_t y) {
    Picture png;
    if (!readPng(path, png) || x >= png.width || y >= png.height) return {-1, -1, -1};
    const uint8_t* p = png.at(x, y);
    return {p[0], p[1], p[2]};
}

}  // namespace
