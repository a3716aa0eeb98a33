#pragma once
// The layout of a DDS file image as the OpenGL texture uploads it: the
// pixel format row, the size and every mip level's place in the data, all
// checked against the bytes there are. DDS files come from outside (skins,
// downloads): nothing here reads past size, whatever the header says.
#include <cstdint>
#include <vector>

namespace vexel::glrender {

struct DDSLayout {
    enum Result { kOk, kBadHeader, kUnsupportedFormat };
    struct Level {
        uint32_t width = 0, height = 0;
        uint32_t offset = 0;  // from the start of the data
        uint32_t size = 0;    // bytes
    };
    bool compressed = false;
    uint32_t bytesPerUnit = 0;  // per 4x4 block, or per pixel
    uint32_t internalFormat = 0;
    uint32_t format = 0, type = 0;  // of uncompressed rows
    uint32_t width = 0, height = 0;
    std::vector<Level> levels;
};

// Reads the header at data (size bytes): the magic "DDS ", a 124-byte
// header with the caps and pixel-format flags, a pixel format of the
// supported ones, sides between 1 and maxSide and at most 32 levels, each
// level within the data.
DDSLayout::Result ParseDDSLayout(const void* data, uint32_t size, uint32_t maxSide, DDSLayout& out);

}  // namespace vexel::glrender
