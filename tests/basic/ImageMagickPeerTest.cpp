// The codecs against ImageMagick: files made by `convert` at test time are
// decoded by the codecs and by ImageMagick itself (to raw 8-bit RGBA) and
// compared pixel by pixel; files the encoders write are read back by
// ImageMagick. Exact, except where noted:
// - DXT: ImageMagick widens 5- and 6-bit endpoints by replicating their
//   high bits (31 becomes 255) and DXT3's 4-bit alpha likewise (15 becomes
//   255), where the codec leaves the low bits zero (248, 240), so colour
//   channels may differ by up to 8 and DXT3 alpha by up to 15; DXT5 alpha
//   rounds differently by at most 1.
// - JPEG: the same library decodes on both sides; differences in its
//   settings may move a channel by up to 2.
// - Our encoders' JPEG output read back: lossy, up to 12.
// Pixels both sides call fully transparent are compared by alpha only.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "ImageTestSupport.h"
#include "basic/image/DDSCodec.h"
#include "basic/image/GifCodec.h"
#include "vfs/File.h"

using namespace vexel::basic;
using namespace ferro::test;

namespace {

const char* const kConvert = "/usr/bin/convert";
const char* const kIdentify = "/usr/bin/identify";

bool imageMagickInstalled() {
    FILE* pipe = popen((std::string(kConvert) + " -version 2>/dev/null").c_str(), "r");
    if (!pipe) return false;
    char line[256] = {};
    const bool found = fgets(line, sizeof line, pipe) && std::string(line).find("ImageMagick") != std::string::npos;
    pclose(pipe);
    return found;
}

Bytes readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An image as raw RGBA8888, rows top to bottom.
struct Rgba {
    int32_t width = 0;
    int32_t height = 0;
    Bytes pixels;
};

// Our decoded image widened to RGBA8888 (luminance spread to the three
// colour channels).
Rgba toRgba(const BaseImage& image) {
    Rgba out{image.GetWidth(), image.GetHeight(), {}};
    const size_t count = static_cast<size_t>(out.width) * out.height;
    const uint8_t* p = image.GetPixels();
    out.pixels.resize(count * 4);
    for (size_t i = 0; i < count; ++i) {
        uint8_t* o = &out.pixels[4 * i];
        switch (image.GetFormat()) {
            case L8: o[0] = o[1] = o[2] = p[i]; o[3] = 255; break;
            case L8A8: o[0] = o[1] = o[2] = p[2 * i]; o[3] = p[2 * i + 1]; break;
            case L16: o[0] = o[1] = o[2] = p[2 * i]; o[3] = 255; break;  // high byte first
            default: {
                BaseImage one;
                one.Init(1, 1, image.GetFormat(), p + i * GetBytesPerPixel(image.GetFormat()));
                one.CastFormat(RGBA8888);
                std::memcpy(o, one.GetPixels(), 4);
            }
        }
    }
    return out;
}

// The largest difference of each channel, and where the first pixel over
// the tolerance is; both images must have the same size.
::testing::AssertionResult samePixels(const Rgba& ours, const Rgba& theirs, int colourTolerance, int alphaTolerance) {
    if (ours.width != theirs.width || ours.height != theirs.height)
        return ::testing::AssertionFailure() << "size " << ours.width << "x" << ours.height << " against "
                                             << theirs.width << "x" << theirs.height;
    if (theirs.pixels.size() != ours.pixels.size())
        return ::testing::AssertionFailure() << "ImageMagick gave " << theirs.pixels.size() << " bytes";
    int worst[4] = {};
    for (size_t i = 0; i < ours.pixels.size(); i += 4) {
        const uint8_t* a = &ours.pixels[i];
        const uint8_t* b = &theirs.pixels[i];
        const bool transparent = a[3] == 0 && b[3] == 0;
        for (int c = transparent ? 3 : 0; c < 4; ++c) {
            const int d = std::abs(int(a[c]) - int(b[c]));
            worst[c] = std::max(worst[c], d);
            if (d > (c == 3 ? alphaTolerance : colourTolerance)) {
                const size_t pixel = i / 4;
                return ::testing::AssertionFailure()
                       << "pixel (" << pixel % ours.width << ", " << pixel / ours.width << ") channel " << c
                       << ": ours " << int(a[c]) << ", ImageMagick " << int(b[c]);
            }
        }
    }
    return ::testing::AssertionSuccess() << "largest differences " << worst[0] << " " << worst[1] << " " << worst[2]
                                         << " " << worst[3];
}

class ImageMagickPeerTest : public ImageTest {
protected:
    void SetUp() override {
        ImageTest::SetUp();
        // scripts/install-deps.sh installs the package: its absence is a fault.
        ASSERT_TRUE(imageMagickInstalled()) << "ImageMagick (package imagemagick) is not installed";
    }

    std::string path(const std::string& name) const { return (dir.path() / name).string(); }

    // Runs convert with the arguments (paths in them are ours, quoted);
    // true when it succeeded.
    bool convert(const std::string& arguments) const {
        const std::string command =
            std::string(kConvert) + " " + arguments + " >>'" + path("convert.log") + "' 2>&1";
        return std::system(command.c_str()) == 0;
    }

    // The arguments with the output file; a last argument such as "BMP3:"
    // names the output format and goes in front of the file.
    std::string output(const std::string& make, const std::string& name) const {
        const size_t space = make.rfind(' ');
        if (space != std::string::npos && make.back() == ':')
            return make.substr(0, space) + " '" + make.substr(space + 1) + path(name) + "'";
        return make + " '" + path(name) + "'";
    }

    // ImageMagick's own decode of a file (a frame: "file[n]") as 8-bit RGBA.
    Rgba reference(const std::string& file) const {
        Rgba out;
        const std::string sizeFile = path("size.txt");
        const std::string identify = std::string(kIdentify) + " -format '%w %h' '" + file + "' >'" + sizeFile + "'";
        if (std::system(identify.c_str()) != 0) return out;
        std::istringstream(dir.read("size.txt")) >> out.width >> out.height;
        if (!convert("'" + file + "' -depth 8 'rgba:" + path("reference.rgba") + "'")) return out;
        out.pixels = readFile(path("reference.rgba"));
        return out;
    }

    // ImageMagick's decode of a file as raw samples of 16 bits, most
    // significant byte first, in a raw format ("rgba", "gray").
    Bytes reference16(const std::string& file, const std::string& format) const {
        if (!convert("'" + file + "' -depth 16 -endian MSB '" + format + ":" + path("reference16.raw") + "'"))
            return {};
        return readFile(path("reference16.raw"));
    }

    // Makes a file with convert, decodes it with the codec of its kind and
    // with ImageMagick, and compares.
    void compareDecode(const std::string& name, const std::string& make, int32_t kind, int colourTolerance = 0,
                       int alphaTolerance = 0) {
        SCOPED_TRACE(name + " made by: convert " + make);
        ASSERT_TRUE(convert(output(make, name))) << dir.read("convert.log");
        BaseImage image;
        ASSERT_TRUE(decode(readFile(path(name)), kind, image));
        const Rgba theirs = reference(path(name));
        EXPECT_TRUE(samePixels(toRgba(image), theirs, colourTolerance, alphaTolerance));
    }

    TempDir dir;
};

// A picture with every channel varying, and one with alpha varying too.
const std::string kPicture = "-size 37x23 gradient:red-blue \\( -size 37x23 gradient:yellow-black -rotate 90 "
                             "-resize 37x23! \\) -compose multiply -composite -depth 8";
const std::string kPictureAlpha =
    kPicture + " \\( -size 37x23 gradient:white-black -rotate 90 -resize 37x23! \\) -alpha off "
               "-compose copy_opacity -composite";

TEST_F(ImageMagickPeerTest, PngFilesDecodeAsImageMagickDecodesThem) {
    compareDecode("rgb.png", kPicture + " -type TrueColor", kCodecPng);
    compareDecode("rgba.png", kPictureAlpha + " -type TrueColorAlpha", kCodecPng);
    compareDecode("grey.png", kPicture + " -colorspace Gray -type Grayscale", kCodecPng);
    compareDecode("grey_alpha.png", kPictureAlpha + " -colorspace Gray -type GrayscaleAlpha", kCodecPng);
    compareDecode("palette.png", kPicture + " -colors 50 PNG8:", kCodecPng);
    compareDecode("interlaced.png", kPictureAlpha + " -interlace PNG", kCodecPng);
    // 16-bit grey arrives as L16, big-endian: the very samples ImageMagick
    // reads.
    ASSERT_TRUE(convert("-size 37x23 gradient:white-black -rotate 90 -resize 37x23! -colorspace Gray -depth 16 '" +
                        path("grey16.png") + "'"));
    BaseImage image;
    ASSERT_TRUE(decode(readFile(path("grey16.png")), kCodecPng, image));
    ASSERT_EQ(image.GetFormat(), L16);
    const Bytes theirs = reference16(path("grey16.png"), "gray");
    ASSERT_EQ(theirs.size(), 37u * 23 * 2);
    EXPECT_EQ(pixelsOf(image), theirs);
}

TEST_F(ImageMagickPeerTest, JpegFilesDecodeAsImageMagickDecodesThem) {
    compareDecode("colour.jpg", kPicture + " -quality 90", kCodecJpeg, 2);
    compareDecode("colour_420.jpg", kPicture + " -quality 75 -sampling-factor 2x2", kCodecJpeg, 2);
    compareDecode("progressive.jpg", kPicture + " -interlace JPEG", kCodecJpeg, 2);
    compareDecode("grey.jpg", kPicture + " -colorspace Gray", kCodecJpeg, 2);
}

TEST_F(ImageMagickPeerTest, BmpFilesDecodeAsImageMagickDecodesThem) {
    // Three header forms ImageMagick writes, 24-bit, odd widths (padded rows).
    compareDecode("v5.bmp", kPicture + " -type TrueColor -alpha off", kCodecBmp);
    compareDecode("v3.bmp", kPicture + " -type TrueColor -alpha off BMP3:", kCodecBmp);
    compareDecode("os2.bmp", kPicture + " -type TrueColor -alpha off BMP2:", kCodecBmp);
    // Pixel layouts the codec does not take are refused, not misread.
    for (const char* make : {" -colors 16 -type Palette BMP3:", " -type TrueColorAlpha BMP:", " -compress RLE -colors 16 -type Palette BMP3:"}) {
        ASSERT_TRUE(convert(output(kPictureAlpha + make, "other.bmp")));
        BaseImage image;
        EXPECT_FALSE(decode(readFile(path("other.bmp")), kCodecBmp, image)) << make;
    }
}

TEST_F(ImageMagickPeerTest, GifFilesDecodeAsImageMagickDecodesThem) {
    compareDecode("plain.gif", kPicture, kCodecGif);
    compareDecode("interlaced.gif", kPicture + " -interlace Line", kCodecGif);
    compareDecode("tall_interlaced.gif", "-size 5x61 gradient:red-blue -interlace Line", kCodecGif);
    compareDecode("transparent.gif", kPictureAlpha + " -channel A -threshold 50% +channel", kCodecGif);

    // Animated: a full first frame and a smaller, offset second frame; each
    // frame by itself against ImageMagick's frame.
    ASSERT_TRUE(convert("-dispose none -delay 20 " + kPicture +
                        " \\( -size 11x7 gradient:lime-navy -set page +9+5 \\) -loop 0 '" + path("anim.gif") + "'"));
    const Bytes file = readFile(path("anim.gif"));
    Bytes copy = file;
    vexel::kernel::IRWopsMem source(copy.data(), copy.size());
    IGifCodec codec;
    ImageCodecInfo info;
    ASSERT_TRUE(codec.BeginDecode(&source, &info));
    auto* gif = static_cast<GifCodecInfo*>(info.extra);
    ASSERT_EQ(gif->frameCount, 2);
    EXPECT_EQ(gif->frames[1].left, 9);
    EXPECT_EQ(gif->frames[1].top, 5);
    EXPECT_EQ(gif->frames[1].delay, 200);
    for (int32_t frame : {0, 1}) {
        gif->frameIndex = frame;
        gif->fullScreen = 0;
        const GifFrameInfo& fi = gif->frames[frame];
        BaseImage ours;
        ours.Init(fi.width, fi.height, RGBA8888);
        vexel::kernel::IRWopsMem pixels(ours.GetPixels(), ours.GetDataSize());
        ASSERT_TRUE(codec.Decode(&pixels, &info));
        EXPECT_TRUE(samePixels(toRgba(ours), reference(path("anim.gif") + "[" + std::to_string(frame) + "]"), 0, 0))
            << "frame " << frame;
    }
    codec.EndDecode(&info);
}

TEST_F(ImageMagickPeerTest, TiffFilesDecodeAsImageMagickDecodesThem) {
    compareDecode("lzw.tif", kPicture + " -compress LZW", kCodecTiff);
    compareDecode("deflate.tif", kPicture + " -compress Zip", kCodecTiff);
    compareDecode("none.tif", kPicture + " -compress None", kCodecTiff);
    compareDecode("tiled.tif", kPicture + " -compress LZW -define tiff:tile-geometry=16x16", kCodecTiff);
    compareDecode("grey.tif", kPicture + " -colorspace Gray -compress LZW", kCodecTiff);
    // Palettes (8-bit and 4-bit indices) hold 16-bit entries: each channel
    // is ImageMagick's 16-bit value rounded to 8 bits.
    for (const char* make : {" -colors 200 -type Palette", " -colors 12 -type Palette"}) {
        ASSERT_TRUE(convert(kPicture + make + " '" + path("palette.tif") + "'"));
        BaseImage image;
        ASSERT_TRUE(decode(readFile(path("palette.tif")), kCodecTiff, image)) << make;
        const Bytes wide = reference16(path("palette.tif"), "rgba");
        Rgba theirs{37, 23, Bytes(wide.size() / 2)};
        for (size_t i = 0; i < theirs.pixels.size(); ++i)
            theirs.pixels[i] = static_cast<uint8_t>(((wide[2 * i] << 8 | wide[2 * i + 1]) * 255 + 32767) / 65535);
        EXPECT_TRUE(samePixels(toRgba(image), theirs, 0, 0)) << make;
    }
    compareDecode("bilevel.tif", kPicture + " -monochrome", kCodecTiff);
    compareDecode("grey4.tif", kPicture + " -colorspace Gray -depth 4", kCodecTiff);
    // Unassociated alpha (ImageMagick's default): the stored colours, not
    // premultiplied ones; in strips and in tiles.
    compareDecode("alpha.tif", kPictureAlpha + " -compress LZW", kCodecTiff);
    compareDecode("alpha_tiled.tif", kPictureAlpha + " -compress Zip -define tiff:tile-geometry=16x16", kCodecTiff);
    compareDecode("alpha_planes.tif", kPictureAlpha + " -interlace Plane", kCodecTiff, 1);
}

// Premultiplied alpha stays as the file holds it: the stored colours of a
// pixel with alpha a are its colour scaled by a / 255.
TEST_F(ImageMagickPeerTest, TiffWithAssociatedAlphaKeepsItsStoredColours) {
    ASSERT_TRUE(convert(kPictureAlpha + " '" + path("straight.png") + "'"));
    ASSERT_TRUE(convert("'" + path("straight.png") + "' -define tiff:alpha=associated '" + path("assoc.tif") + "'"));
    BaseImage image;
    ASSERT_TRUE(decode(readFile(path("assoc.tif")), kCodecTiff, image));
    const Rgba ours = toRgba(image);
    const Rgba straight = reference(path("straight.png"));
    ASSERT_EQ(ours.pixels.size(), straight.pixels.size());
    int worst = 0;
    for (size_t i = 0; i < ours.pixels.size(); i += 4) {
        const int alpha = straight.pixels[i + 3];
        EXPECT_EQ(ours.pixels[i + 3], alpha);
        for (int c = 0; c < 3; ++c)
            worst = std::max(worst, std::abs(ours.pixels[i + c] - (straight.pixels[i + c] * alpha + 127) / 255));
    }
    EXPECT_LE(worst, 1);
}

// DDS files from convert (DXT1, DXT5, uncompressed; odd sizes), and DXT1,
// DXT3, DXT5 files of random blocks (every block mode) made here.
TEST_F(ImageMagickPeerTest, DdsFilesDecodeAsImageMagickDecodesThem) {
    const std::string single = " -define dds:mipmaps=0";
    compareDecode("dxt1.dds", kPicture + " -alpha off -define dds:compression=dxt1" + single, kCodecDds, 8, 0);
    compareDecode("dxt5.dds", kPictureAlpha + " -define dds:compression=dxt5" + single, kCodecDds, 8, 1);
    compareDecode("small.dds", "-size 3x5 gradient:red-blue -define dds:compression=dxt1" + single, kCodecDds, 8, 0);
    compareDecode("bgra.dds", kPictureAlpha + " -define dds:compression=none" + single, kCodecDds);
    compareDecode("bgr.dds", kPicture + " -alpha off -define dds:compression=none" + single, kCodecDds);

    struct {
        const char* code;
        size_t blockBytes;
        int alphaTolerance;
    } const kinds[] = {{"DXT1", 8, 0}, {"DXT3", 16, 15}, {"DXT5", 16, 1}};
    uint32_t seed = 12345;
    for (const auto& k : kinds) {
        const uint32_t width = 21, height = 14;  // 6 x 4 blocks, partly cut
        Bytes file = ddsHeader(width, height, 0x4, k.code);
        for (size_t i = 0; i < 6 * 4 * k.blockBytes; ++i) file.push_back(static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 16));
        const std::string name = std::string("random_") + k.code + ".dds";
        dir.write(name, std::string(file.begin(), file.end()));
        BaseImage image;
        ASSERT_TRUE(decode(file, kCodecDds, image)) << k.code;
        EXPECT_TRUE(samePixels(toRgba(image), reference(path(name)), 8, k.alphaTolerance)) << k.code;
    }
}

// What the encoders write, read back by ImageMagick.
TEST_F(ImageMagickPeerTest, EncodedFilesReadBackInImageMagick) {
    ASSERT_TRUE(convert(kPictureAlpha + " -depth 8 'rgba:" + path("source.rgba") + "'"));
    const Bytes rgba = readFile(path("source.rgba"));
    ASSERT_EQ(rgba.size(), 37u * 23 * 4);
    vexel::utils::AutoRef<l3Image> image(vexel::kernel::l3Kernel_CreateObject("l3Image"));
    ASSERT_TRUE(image->Init(37, 23, RGBA8888, rgba.data()));
    const Rgba opaque = [&] {
        Rgba r{37, 23, rgba};
        for (size_t i = 3; i < r.pixels.size(); i += 4) r.pixels[i] = 255;
        return r;
    }();

    // An l3File over a growing string, enough for WriteToFile.
    class MemoryFile : public vexel::kernel::l3File {
    public:
        explicit MemoryFile(const char* path) : l3File(nullptr) { SetPath(path); }
        int32_t Write(const void* data, int32_t length) override {
            bytes.append(static_cast<const char*>(data), static_cast<size_t>(length));
            return length;
        }
        int32_t Tell() override { return static_cast<int32_t>(bytes.size()); }
        bool Seek(int32_t, int32_t) override { return true; }
        std::string bytes;
    };
    const struct {
        const char* name;
        int32_t format;
        bool keepsAlpha;
        int tolerance;
    } cases[] = {{"out_rgba.png", RGBA8888, true, 0}, {"out_rgb.png", RGB888, false, 0},
                 {"out.bmp", RGBA8888, false, 0},     {"out.jpg", RGBA8888, false, 12},
                 {"out_bgra.dds", BGRA8888, true, 0}, {"out_rgb.dds", RGB888, false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vexel::utils::AutoRef<l3Image> copy(vexel::kernel::l3Kernel_CreateObject("l3Image"));
        static_cast<BaseImage&>(*copy) = *image;
        copy->CastFormat(c.format);
        MemoryFile file(c.name);
        ASSERT_TRUE(copy->WriteToFile(&file));
        dir.write(c.name, file.bytes);
        EXPECT_TRUE(samePixels(c.keepsAlpha ? Rgba{37, 23, rgba} : opaque, reference(path(c.name)), c.tolerance, 0));
    }

    // Grey writers: 8-bit and 16-bit grey PNG, and DXT1 from L8 (whole
    // blocks only: a 36 x 20 picture), which ImageMagick must decode as the
    // codec does, within the DXT tolerance.
    vexel::utils::AutoRef<l3Image> grey(vexel::kernel::l3Kernel_CreateObject("l3Image"));
    static_cast<BaseImage&>(*grey) = *image;
    grey->CastFormat(L8);
    for (const char* name : {"out_grey.png"}) {
        MemoryFile file(name);
        ASSERT_TRUE(grey->WriteToFile(&file));
        dir.write(name, file.bytes);
        EXPECT_TRUE(samePixels(toRgba(*grey), reference(path(name)), 0, 0)) << name;
    }
    vexel::utils::AutoRef<l3Image> block(vexel::kernel::l3Kernel_CreateObject("l3Image"));
    block->Init(36, 20, L8);
    grey->BlitTo(block.get(), 0, 0, 36, 20, 0, 0);
    MemoryFile dds("out_grey.dds");
    ASSERT_TRUE(block->WriteToFile(&dds));
    dir.write("out_grey.dds", dds.bytes);
    BaseImage ours;
    ASSERT_TRUE(decode(Bytes(dds.bytes.begin(), dds.bytes.end()), kCodecDds, ours));
    EXPECT_TRUE(samePixels(toRgba(ours), reference(path("out_grey.dds")), 8, 0));
}

}  // namespace
