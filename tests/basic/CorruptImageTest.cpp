#include <gtest/gtest.h>

#include "ImageTestSupport.h"

using namespace vexel::basic;
using namespace ferro::test;

namespace {

class CorruptImageTest : public ImageTest {};

// Every fixture cut at many lengths and with damaged bytes, through its own
// codec and through probing: each decode either succeeds with a whole image
// or fails with an empty one, and never reads or writes out of bounds.
TEST_F(CorruptImageTest, CutAndDamagedFixturesFailCleanly) {
    const struct {
        const char* name;
        int32_t kind;
    } fixtures[] = {{"grey8.png", kCodecPng},   {"rgba.png", kCodecPng},       {"rgb_interlaced.png", kCodecPng},
                    {"colour.jpg", kCodecJpeg}, {"cmyk.jpg", kCodecJpeg},      {"gradient.gif", kCodecGif},
                    {"rgb_lzw.tif", kCodecTiff}, {"palette.tif", kCodecTiff}, {"rgb_none.tif", kCodecTiff}};
    for (const auto& f : fixtures) {
        const Bytes file = readFixture(f.name);
        ASSERT_FALSE(file.empty()) << f.name;
        const size_t step = file.size() / 23 + 1;
        for (size_t length = 0; length < file.size(); length += step) {
            for (int32_t kind : {f.kind, int32_t(kCodecAny)}) {
                BaseImage image;
                const bool ok = decode(Bytes(file.begin(), file.begin() + static_cast<long>(length)), kind, image);
                if (ok) {
                    EXPECT_EQ(image.GetDataSize(),
                              size_t(image.GetWidth()) * image.GetHeight() * GetBytesPerPixel(image.GetFormat()));
                } else {
                    EXPECT_EQ(image.GetPixels(), nullptr) << f.name << " cut at " << length;
                }
            }
        }
        uint32_t seed = 7;
        for (int round = 0; round < 24; ++round) {
            Bytes damaged = file;
            for (int k = 0; k < 3; ++k) {
                seed = seed * 1103515245 + 12345;
                damaged[(seed >> 8) % damaged.size()] ^= static_cast<uint8_t>(seed >> 24 | 1);
            }
            BaseImage image;
            if (!decode(damaged, f.kind, image)) {
                EXPECT_EQ(image.GetPixels(), nullptr);
            }
        }
    }
}

}  // namespace
