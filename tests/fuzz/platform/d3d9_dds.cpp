// DDS files from outside (game data): the layer's reader checks the header
// and that every level lies inside the data; level 0 of a block format is
// then decoded as the layer does without S3TC.
#include <cstdint>
#include <vector>

#include "platform/D3D9.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x7FFFFFFF) return 0;
    platform::D3DXIMAGE_INFO info{};
    if (platform::D3DXGetImageInfoFromFileInMemory(data, uint32_t(size), &info) < 0) return 0;
    const uint32_t w = (info.Width + 3) & ~3u, h = (info.Height + 3) & ~3u;
    const uint32_t level = platform::D3D9LevelBytes(info.Format, info.Width, info.Height);
    // The reader promised level 0 lies after the 128-byte header.
    if (level == 0 || level > size - 128 || uint64_t(w) * h > (1u << 24)) return 0;
    std::vector<uint8_t> pixels(size_t(w) * h * 4);
    platform::D3DXDecodeDXT(info.Format, pixels.data(), int32_t(w * 4), data + 128,
                            int32_t(platform::D3D9RowBytes(info.Format, info.Width)), int32_t(info.Width & ~3u),
                            int32_t(info.Height & ~3u));
    return 0;
}
