/*
 * Checks how a codec kind is picked: from a file name, from the bytes themselves, or from the type
 * in an encode record. Images are then written to a file object in memory and read back, and
 * loaded as resources, both step by step and through a loader. RegistryFile collects what an
 * encoder writes, and FakeFiles serves streams from a map while it is installed globally. Log
 * lines pile up within a test, so an expected count depends on when the list was last cleared. The
 * destination that decoders write into is tested apart from the rest.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "ImageTestSupport.h"
#include "basic/image/ImageCodec.h"
#include "glrender/material/TextureScript.h"
#include "kernel/objects/ScriptInterface.h"
#include "kernel/server/ResourceFiles.h"
#include "vfs/File.h"
#include "vfs/FileStream.h"
#include "vfs/LoadJobQueue.h"
#include "vfs/ResLoader.h"

using namespace vexel::basic;
using namespace ferro::test;
using vexel::utils::AutoRef;

namespace {

// The kind comes from the text after the last dot of the last path part, whatever its case:
// "k.b.png" gives 1, but "/x.dds/y" gives 5, since its dot belongs to a directory. The kinds are
// written as plain numbers, so renumbering the constants fails here.
TEST(ImageCodecKinds, ByExtensionAndPath) {
    const struct {
        const char* path;
        int32_t kind;
    } cases[] = {{"a.JPEG", 0}, {"b.Jpe", 0}, {"c.jpg", 0},  {"d.png", 1},        {"e.bmp", 2},
                 {"f.gif", 3},  {"g.tiff", 4}, {"h.TIF", 4}, {"i.DDS", 6},        {"j.tga", 5},
                 {"noext", 5},  {"/x.dds/y", 5}, {"k.b.png", 1}, {"/dir.v2/pic.Gif", 3}};
    for (const auto& c : cases) EXPECT_EQ(GetTypeFromFileName(c.path), c.kind) << c.path;
    EXPECT_EQ(GetTypeFromExtension(nullptr), kCodecAny);
    EXPECT_EQ(l3Image::GetTypeFromFileName("z.png"), kCodecPng);
}

class ImageRegistryTest : public ImageTest {};

TEST_F(ImageRegistryTest, EveryClassIsRegisteredAndMadeByName) {
    for (const char* name :
         {"l3Image", "IJpegCodec", "IPNGCodec", "IBmpCodec", "IGifCodec", "ITiffCodec", "IAnyCodec", "IDDSCodec"}) {
        EXPECT_EQ(vexel::kernel::l3Kernel_IsClassRegistered(name), 1) << name;
        AutoRef<vexel::kernel::l3Object> object(vexel::kernel::l3Kernel_CreateObject(name));
        ASSERT_TRUE(object) << name;
        EXPECT_STREQ(object->getClassName(), name);
    }
    // The kinds run from 0 to 6 without a gap, and a codec must report the number it was created
    // from.
    for (int32_t kind = 0; kind <= 6; ++kind) {
        AutoRef<IImageCodec> codec(CreateImageCodec(kind));
        ASSERT_TRUE(codec) << kind;
        EXPECT_EQ(codec->GetType(), kind);
    }
    // Registering the image classes also tells texture scripts the kinds of
    // their face files.
    EXPECT_EQ(vexel::glrender::TextureFileTypeOf("faces/a.DDS"), kCodecDds);
    EXPECT_EQ(vexel::glrender::TextureFileTypeOf("b.jpg"), kCodecJpeg);
    EXPECT_EQ(vexel::glrender::TextureFileTypeOf("c.tga"), kCodecAny);
    // "width" and "height" are read-only attributes of l3Image.
    EXPECT_TRUE(vexel::kernel::l3Kernel_IsAttributeReadOnly("l3Image", "width"));
    EXPECT_TRUE(vexel::kernel::l3Kernel_IsAttributeReadOnly("l3Image", "height"));
    // The two types are compared with each other, so this holds whatever number stands for the
    // type.
    EXPECT_EQ(vexel::kernel::l3Kernel_GetAttributeType("l3Image", "width"),
              vexel::kernel::l3Kernel_GetAttributeType("l3Image", "height"));
}

TEST_F(ImageRegistryTest, ProbingDecodesByContent) {
    BaseImage image;
    const Bytes png = readFixture("grey8.png");
    Bytes copy = png;
    vexel::kernel::IRWopsMem source(copy.data(), copy.size());
    IAnyCodec codec;
    ImageCodecInfo info;
    ASSERT_TRUE(codec.BeginDecode(&source, &info));
    // The record comes back with the kind that the probing found.
    EXPECT_EQ(info.type, kCodecPng);
    EXPECT_FALSE(codec.BeginDecode(&source, &info));  // a second begin without end
    EXPECT_EQ(log->count("[IAnyCodec::BeginDecode] Last decoding process not terminated."), 1);
    codec.EndDecode(&info);
    codec.EndDecode(&info);
    // One line after two calls: the first end closed the decode quietly, so the refused second
    // begin had left it open.
    EXPECT_EQ(log->count("[IAnyCodec::EndDecode] BeginDecode not successfully called."), 1);

    // A bitmap is offered to the JPEG and PNG codecs first; the JPEG
    // library's own complaint reaches the log.
    Bytes bmp(54, 0);
    // The smallest bitmap that decodes: 14 + 40 bytes of headers, so the pixels start at 54, then
    // a size of 1 x 1 at 24 bits.
    bmp[0] = 'B';
    bmp[1] = 'M';
    put32(bmp, 10, 54);
    put32(bmp, 14, 40);
    put32(bmp, 18, 1);
    put32(bmp, 22, 1);
    put16(bmp, 28, 24);
    // One pixel takes 3 bytes, and the fourth pads the row to a multiple of 4; the padding must
    // not show up in the decoded pixels.
    bmp.insert(bmp.end(), {5, 6, 7, 0});
    log->lines.clear();
    ASSERT_TRUE(decode(bmp, kCodecAny, image));
    EXPECT_EQ(pixelsOf(image), (Bytes{5, 6, 7}));
    EXPECT_GE(log->count("[IJpegCodec] "), 1);

    // DDS and TIFF are never probed.
    EXPECT_FALSE(decode(readFixture("rgb_lzw.tif"), kCodecAny, image));
    Bytes dds(128, 0);
    std::memcpy(dds.data(), "DDS ", 4);
    EXPECT_FALSE(decode(dds, kCodecAny, image));
}

TEST_F(ImageRegistryTest, AnyCodecEncodesByRecordType) {
    IAnyCodec codec;
    ImageCodecInfo info;
    info.width = info.height = 1;
    info.format = L8;
    info.size = 1;
    Bytes pixel = {9};
    vexel::kernel::IRWopsMem source(pixel.data(), pixel.size());
    // GIF is passed on to its own codec, which does the refusing, while DDS below is turned away
    // by the probing codec itself; the prefixes of the two log lines show which one spoke.
    info.type = kCodecGif;
    EXPECT_FALSE(codec.BeginEncode(&source, &info));
    EXPECT_EQ(log->count("[IGifCodec::BeginEncode] Not implemented."), 1);
    info.type = kCodecDds;
    EXPECT_FALSE(codec.BeginEncode(&source, &info));
    EXPECT_EQ(log->count("[IAnyCodec::BeginEncode] Invalid image format requested."), 1);
    // The same codec and record serve again: a refused begin needs no EndEncode and does not block
    // the next one.
    info.type = kCodecPng;
    ASSERT_TRUE(codec.BeginEncode(&source, &info));
    // BeginEncode has replaced the raw size of 1 byte with the size of the encoded file, so the
    // output block can be made only now.
    Bytes out(info.size);
    vexel::kernel::IRWopsMem destination(out.data(), out.size());
    EXPECT_TRUE(codec.Encode(&destination, &info));
    codec.EndEncode(&info);
    BaseImage image;
    ASSERT_TRUE(decode(out, kCodecPng, image));
    EXPECT_EQ(pixelsOf(image), Bytes{9});
}

// An l3File over a growing buffer.
class RegistryFile : public vexel::kernel::l3File {
public:
    // The path is what WriteToFile picks the encoder by; nothing is opened under it.
    explicit RegistryFile(const char* path) : l3File(nullptr) { SetPath(path); }
    int32_t Write(const void* data, int32_t length) override {
        bytes.insert(bytes.end(), static_cast<const char*>(data), static_cast<const char*>(data) + length);
        return length;
    }
    int32_t Tell() override { return static_cast<int32_t>(bytes.size()); }
    // Reports success without moving, and Write appends whatever was sought, so this serves only
    // encoders that write from front to back.
    bool Seek(int32_t, int32_t) override { return true; }
    Bytes bytes;
};

TEST_F(ImageRegistryTest, WriteToFileChoosesTheEncoderByExtension) {
    AutoRef<l3Image> image(vexel::kernel::l3Kernel_CreateObject("l3Image"));
    ASSERT_TRUE(image);
    RegistryFile early("a.png");
    EXPECT_FALSE(image->WriteToFile(&early));
    EXPECT_EQ(log->count("[l3Image::WriteToFile] Image contains no data."), 1);
    EXPECT_FALSE(image->WriteToFile(nullptr));
    EXPECT_EQ(log->count("[l3Image::WriteToFile] Invalid arguments: 0x00000000."), 1);

    const Bytes rgb = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
    ASSERT_TRUE(image->Init(2, 2, RGB888, rgb.data()));
    // GIF can be decoded but not written; the other two names give no kind that has an encoder.
    // The three refusals are counted together below.
    for (const char* path : {"x.gif", "x.tga", "noext"}) {
        RegistryFile file(path);
        EXPECT_FALSE(image->WriteToFile(&file)) << path;
    }
    EXPECT_EQ(log->count("[l3Image::WriteToFile] Unsupported image file format."), 3);

    // The format is the one the file decodes to, not the one written: the RGB888 source comes back
    // as BGR888 from a bitmap and as BGRA8888 from a DDS.
    const struct {
        const char* path;
        int32_t kind;
        int32_t format;
    } cases[] = {{"out/a.PNG", kCodecPng, RGB888}, {"a.bmp", kCodecBmp, BGR888}, {"a.dds", kCodecDds, BGRA8888},
                 {"a.jpg", kCodecJpeg, RGB888}};
    for (const auto& c : cases) {
        RegistryFile file(c.path);
        ASSERT_TRUE(image->WriteToFile(&file)) << c.path;
        BaseImage back;
        ASSERT_TRUE(decode(file.bytes, c.kind, back)) << c.path;
        EXPECT_EQ(back.GetFormat(), c.format) << c.path;
        // JPEG is lossy, so its pixels cannot be compared exactly.
        if (c.kind == kCodecJpeg) continue;
        // Casting back undoes the channel order and drops any alpha, so the twelve source bytes
        // must return unchanged.
        back.CastFormat(RGB888);
        EXPECT_EQ(pixelsOf(back), rgb) << c.path;
    }
}

// The decode destination counts only bytes really written from the start:
// a codec cannot seek over bytes it never wrote, read them, or take more
// than the block holds.
TEST(PixelSinkTest, FilledCountsOnlyBytesWrittenFromTheStart) {
    uint8_t block[8] = {};
    PixelSink sink(block, sizeof block);
    EXPECT_EQ(sink.Seek(4, 0), -1);  // nothing written yet
    EXPECT_EQ(sink.Seek(0, 2), -1);
    const uint8_t bytes[3] = {1, 2, 3};
    EXPECT_EQ(sink.Write(bytes, 1, 3), 3u);
    EXPECT_EQ(sink.Filled(), 3u);
    // Seek returns the new position.
    EXPECT_EQ(sink.Seek(1, 0), 1);
    uint8_t back[4] = {};
    // Four bytes are asked for, but with 3 filled and the position at 1 there are 2 to give.
    EXPECT_EQ(sink.Read(back, 1, 4), 2u);  // only the written bytes
    EXPECT_EQ(back[0], 2);
    EXPECT_EQ(sink.Seek(1, 0), 1);
    EXPECT_EQ(sink.Write(bytes, 1, 1), 1u);  // rewriting inside does not grow it
    EXPECT_EQ(sink.Filled(), 3u);
    EXPECT_EQ(sink.Seek(0, 2), -1);
    // The end of the filled part is the furthest position allowed, and writing goes on from there.
    EXPECT_EQ(sink.Seek(3, 0), 3);
    // With 8 - 3 = 5 bytes left, 6 are refused as a whole, and the position stays put: the next
    // call still starts at block + 3.
    EXPECT_EQ(sink.Take(6), nullptr);  // more than is left
    uint8_t* rest = sink.Take(5);
    ASSERT_EQ(rest, block + 3);
    // Bytes handed out by Take count as filled at once, before the caller has put anything in
    // them.
    EXPECT_EQ(sink.Filled(), 8u);
    EXPECT_EQ(sink.Write(bytes, 1, 1), 0u);  // full
    EXPECT_TRUE(sink.IsEOF());
}

// Streams made in memory, handed to resources as the file tree would.
class FakeFiles : public vexel::kernel::ResourceFiles {
public:
    // Looks the full path up in the map and gives null when it is absent. The caller owns the
    // stream until it hands it to closeStream.
    vexel::kernel::FileStream* openStream(const char* path, uint32_t, bool, int32_t) override {
        auto it = files.find(path);
        if (it == files.end()) return nullptr;
        auto* stream = new vexel::kernel::FileStream(nullptr);
        // The name is the part after the last slash; a failed decode is logged under it, as in
        // image<broken.png>.
        const std::string name = std::strrchr(path, '/') ? std::strrchr(path, '/') + 1 : path;
        stream->setName(name.c_str());
        stream->setVirtualDir("/data/");
        // The array is zeroed and one byte longer than the contents, so a zero follows them; the
        // size passed on leaves that byte out.
        auto bytes = std::make_unique<char[]>(it->second.size() + 1);
        std::memcpy(bytes.get(), it->second.data(), it->second.size());
        stream->setContents(std::move(bytes), static_cast<uint32_t>(it->second.size()));
        return stream;
    }
    void closeStream(vexel::kernel::FileStream* stream) override { delete stream; }
    bool isStreamComplete(vexel::kernel::FileStream*) override { return true; }
    const char* streamName(vexel::kernel::FileStream* s) override { return s->getName(); }
    const char* streamRealDir(vexel::kernel::FileStream*) override { return "/host/"; }
    const char* streamVirtualDir(vexel::kernel::FileStream* s) override { return s->getVirtualDir(); }

    std::map<std::string, Bytes> files;
};

TEST_F(ImageRegistryTest, ResourceReadDecodesTheStream) {
    FakeFiles files;
    // The setting is global, so the earlier value is kept and put back at the end.
    vexel::kernel::ResourceFiles* previous = vexel::kernel::getResourceFiles();
    vexel::kernel::setResourceFiles(&files);
    files.files["/data/pic.png"] = readFixture("grey8.png");
    // The same PNG under an unknown extension is logged and then decoded by its content; under no
    // extension at all it is refused.
    files.files["/data/pic.dat"] = readFixture("grey8.png");
    files.files["/data/noext"] = readFixture("grey8.png");
    Bytes broken = readFixture("grey8.png");
    // A PNG has 8 bytes of signature and a first chunk of 25, so 30 bytes end inside that chunk.
    broken.resize(30);
    files.files["/data/broken.png"] = broken;

    const struct {
        const char* path;
        bool read;
        int32_t width;
        const char* line;
    } cases[] = {
        {"/data/pic.png", true, 3, nullptr},
        {"/data/pic.dat", true, 3, "[l3Image::loadFromSource], image type /data/pic.dat(dat) unknown."},
        {"/data/noext", false, 0, "[l3Image::loadFromSource], unkown imagetype /data/noext."},
        // A file that does not decode fails the read step: an empty image.
        {"/data/broken.png", false, 0, "[l3Image::Init] Couldn't decode image<broken.png>, type = 1."},
    };
    for (const auto& c : cases) {
        // Cleared for each case, so that a count of 1 belongs to this path alone.
        log->lines.clear();
        AutoRef<l3Image> image(vexel::kernel::l3Kernel_CreateObject("l3Image"));
        image->setPath(c.path);
        EXPECT_TRUE(image->canLoadInBackground());
        ASSERT_TRUE(image->open()) << c.path;
        EXPECT_EQ(image->read(), c.read) << c.path;
        // Finishing succeeds even after a failed read, and lets go of the stream either way.
        EXPECT_TRUE(image->finish());
        EXPECT_EQ(image->getStream(), nullptr);
        EXPECT_EQ(image->GetWidth(), c.width) << c.path;
        if (c.line) {
            EXPECT_EQ(log->count(c.line), 1) << c.line;
        }
    }

    // Through the resource loader, at once and on a loading thread: a file
    // that does not decode is a failed load its users can see.
    {
        vexel::kernel::LoadJobQueue queue{1, 0};
        // Declared after the queue whose address it takes, so it is destroyed first.
        vexel::kernel::ResLoader loader{&queue};
        const struct {
            const char* path;
            bool synchronous;
            bool good;
        } loads[] = {{"/data/pic.png", true, true},
                     {"/data/broken.png", true, false},
                     {"/data/queued.png", false, true},
                     {"/data/queued_broken.png", false, false}};
        // Fresh names keep the queued loads from being answered by resources already loaded under
        // the earlier ones.
        files.files["/data/queued.png"] = files.files["/data/pic.png"];
        files.files["/data/queued_broken.png"] = broken;
        for (const auto& l : loads) {
            AutoRef<l3Image> image(loader.load("l3Image", nullptr, l.path, true, 0, l.synchronous));
            ASSERT_FALSE(image.isNull()) << l.path;
            EXPECT_EQ(image->waitLoaded(5000), l.good) << l.path;
            EXPECT_EQ(image->isLoadFailed(), !l.good) << l.path;
            EXPECT_EQ(image->GetWidth(), l.good ? 3 : 0) << l.path;
        }
        loader.shutdown();
        // Released named resources wait in the cache; their streams close
        // while these files are still installed.
        vexel::kernel::l3Resource_clearCache();
    }
    vexel::kernel::setResourceFiles(previous);
}

}  // namespace
