/*
 * Lets the image tests run against a started kernel and see what the code under test logged. The
 * fixture brings up the server and the media classes before a test and, after it, checks that
 * nothing created through the factory is still alive. A capture object collects log lines while it
 * exists, so a test counts the messages logged within that object's lifetime. The remaining
 * helpers turn fixture files or hand-built headers into byte vectors and pass them through the
 * decoder.
 */
#pragma once
// Shared helpers of the image tests: a fixture with the kernel server, the
// media classes registered and the log captured, and byte helpers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "basic/MediaClasses.h"
#include "basic/image/BaseImage.h"
#include "basic/image/Image.h"
#include "kernel/runtime/Logger.h"
#include "kernel/server/KernelApi.h"
#include "support/TestSupport.h"
#include "vfs/RWops.h"

namespace ferro::test {

using Bytes = std::vector<uint8_t>;

class LineCapture : public vexel::kernel::AppenderBase {
public:
    // Registration lasts exactly as long as the object, so the logger must still exist when the
    // destructor runs.
    LineCapture() { vexel::kernel::l3Kernel_GetLogger().addAppender(this, vexel::kernel::LOG_ALL, nullptr); }
    ~LineCapture() { vexel::kernel::l3Kernel_GetLogger().removeAppender(this); }
    bool open(const char*) override { return true; }
    bool close() override { return true; }
    void write(const char* line) override { lines.emplace_back(line); }
    int count(const std::string& text) const {
        int n = 0;
        for (const auto& line : lines)
            if (line.find(text) != std::string::npos) ++n;
        return n;
    }
    std::vector<std::string> lines;
};

class ImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        server = vexel::kernel::l3Kernel_GetServer();
        ASSERT_TRUE(server->isInitialized());
        vexel::basic::RegisterMediaClasses();
        log = std::make_unique<LineCapture>();
    }
    void TearDown() override {
        // The capture goes first because its destructor calls the logger, which must happen before
        // the kernel is finalized.
        log.reset();
        if (vexel::kernel::l3ObjectFactory* factory = server->getFactory()) {
            // An object still alive here means a test kept a reference. The count is taken before
            // destroyAll, which would hide the leak.
            EXPECT_EQ(factory->getLiveObjectCount(), 0u) << "a codec or image was not released";
            factory->destroyAll();
        }
        vexel::kernel::l3Kernel_Finalize();
    }

    vexel::kernel::l3KernelServer* server = nullptr;
    std::unique_ptr<LineCapture> log;
};

inline Bytes readFixture(const std::string& name) {
    std::ifstream in(dataPath("basic/data/" + name), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Decodes bytes with the codec of a kind into image; the result of the decode.
inline bool decode(const Bytes& bytes, int32_t kind, vexel::basic::BaseImage& image) {
    Bytes copy = bytes;
    vexel::kernel::IRWopsMem source(copy.data(), copy.size());
    return vexel::basic::DecodeImage(image, &source, kind);
}

inline Bytes pixelsOf(const vexel::basic::BaseImage& image) {
    const uint8_t* p = image.GetPixels();
    // An image without pixels gives an empty vector, so comparing it with expected bytes fails
    // instead of reading through null.
    return p ? Bytes(p, p + image.GetDataSize()) : Bytes();
}

inline void put16(Bytes& b, size_t at, uint16_t v) {
    // Writing past the end grows the buffer with zeros. Bytes go low first: 0x1234 is stored as
    // 0x34, 0x12.
    if (b.size() < at + 2) b.resize(at + 2);
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

inline void put32(Bytes& b, size_t at, uint32_t v) {
    if (b.size() < at + 4) b.resize(at + 4);
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A DDS header for a single level of the given pixel format.
inline Bytes ddsHeader(uint32_t width, uint32_t height, uint32_t pfFlags, const char* fourcc, uint32_t bits = 0,
                uint32_t r = 0, uint32_t g = 0, uint32_t b = 0, uint32_t a = 0) {
    // 128 bytes are the 4-byte magic plus the 124-byte header, whose own size goes at offset 4.
    Bytes h(128, 0);
    std::memcpy(h.data(), "DDS ", 4);
    put32(h, 4, 124);
    put32(h, 8, 0x1007);
    put32(h, 12, height);
    put32(h, 16, width);
    put32(h, 76, 32);
    put32(h, 80, pfFlags);
    // Four characters are copied without a terminator. A null fourcc leaves the field zero, for
    // formats described by the masks below.
    if (fourcc) std::memcpy(h.data() + 84, fourcc, 4);
    put32(h, 88, bits);
    put32(h, 92, r);
    put32(h, 96, g);
    put32(h, 100, b);
    put32(h, 104, a);
    put32(h, 108, 0x1000);
    return h;
}

// The pixel of the 7 x 5 picture the committed TIFF and PNG fixtures hold.
inline void pictureRGB(int x, int y, uint8_t out[3]) {
    // The largest values, at x = 6 and y = 4, are 216, 240 and 200, so no channel wraps in a byte.
    out[0] = static_cast<uint8_t>(x * 36);
    out[1] = static_cast<uint8_t>(y * 60);
    out[2] = static_cast<uint8_t>((x + y) * 20);
}

}  // namespace ferro::test
