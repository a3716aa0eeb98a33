// OpenGL textures on Mesa: DDS files made by ImageMagick uploaded and read
// back, damaged DDS data refused, sub-rectangle updates, allocation flags,
// sampling parameters, the bind cache, render targets, pixel buffers, and
// shader passes binding the textures of their texture maps.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "GLDeviceTestSupport.h"
#include "glrender/device/DeviceCaps.h"
#include "glrender/gl/IGLShaderPass.h"
#include "glrender/gl/IGLTexture.h"
#include "glrender/material/TextureScript.h"
#include "glrender/texture/ITexMap.h"
#include "glrender/texture/TexMapGroup.h"
#include "glrender/texture/TexMaps.h"
#include "glrender/window/GLExtensions.h"
#include "basic/MediaClasses.h"
#include "support/Peers.h"
#include "vfs/KernelFiles.h"
#include "vfs/RWops.h"
#include "vfs/VFS.h"
#include "support/TestSupport.h"

using namespace vexel::glrender;
using ferro::test::GLDeviceTest;
using ferro::test::kSize;

namespace {

std::vector<uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class GLTextureTest : public GLDeviceTest {
protected:
    // A DDS file made by ImageMagick from the arguments (an image
    // description and -define options) in the temp folder.
    std::vector<uint8_t> makeDDS(const std::vector<std::string>& args, const std::string& file) {
        const std::string convert = ferro::test::findProgram("convert");
        EXPECT_FALSE(convert.empty()) << "ImageMagick's convert is not installed";
        std::vector<std::string> argv{convert};
        argv.insert(argv.end(), args.begin(), args.end());
        const std::filesystem::path out = temp.path() / file;
        argv.push_back(out.string());
        EXPECT_EQ(ferro::test::runProgram(argv), 0) << file;
        return readFile(out);
    }
    IGLTexture* glTexture(ITexture* texture) { return dynamic_cast<IGLTexture*>(texture); }
    std::vector<uint8_t> texels(ITexture* texture, int32_t level, size_t count) {
        std::vector<uint8_t> out(count * 4, 0);
        EXPECT_TRUE(texture->GetTexImage(0, out.data(), level));
        return out;
    }
    static GLint level(ITexture* texture, GLenum what, int32_t lvl = 0) {
        GLint v = 0;
        glBindTexture(GL_TEXTURE_2D, dynamic_cast<IGLTexture*>(texture)->GetTextureId());
        glGetTexLevelParameteriv(GL_TEXTURE_2D, lvl, what, &v);
        return v;
    }

    ferro::test::TempDir temp;
};

// Half red, half blue in 4x4 blocks: exact in every DXT format.
const std::vector<std::string> kTwoColours = {"-size", "8x8", "xc:red", "(", "-size", "4x8", "xc:blue", ")",
                                              "-composite"};

TEST_F(GLTextureTest, DDSFilesFromImageMagickUploadAndReadBack) {
    struct Case {
        const char* compression;
        bool alpha;
        GLint internal;
    };
    const Case cases[] = {{"dxt1", false, 0x83F1}, {"dxt3", true, 0x83F2}, {"dxt5", true, 0x83F3},
                          {"none", true, 0x8058}, {"none", false, 0}};
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.compression) + (c.alpha ? " alpha" : ""));
        std::vector<std::string> args = kTwoColours;
        args.insert(args.end(), {"-alpha", c.alpha ? "on" : "off", "-define",
                                 std::string("dds:compression=") + c.compression, "-define", "dds:mipmaps=0"});
        const std::vector<uint8_t> dds = makeDDS(args, "case" + std::to_string(index) + ".dds");
        ASSERT_GT(dds.size(), 128u);
        const std::string name = "dds" + std::to_string(index++);
        ITexture* texture = device->CreateTextureFromDDS(name.c_str(), dds.data(), uint32_t(dds.size()));
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->GetWidth(), 8u);
        EXPECT_EQ(texture->GetHeight(), 8u);
        EXPECT_EQ(device->LookupTexture(name.c_str()), texture);
        GLint internal = c.internal;
        if (std::memcmp(&dds[84], "DXT", 3) == 0) internal = 0x83F1 + (dds[87] == '1' ? 0 : dds[87] == '3' ? 1 : 2);
        if (internal) {
            EXPECT_EQ(level(texture, GL_TEXTURE_INTERNAL_FORMAT), internal);
        }
        // GetTexImage needs the 1D/2D flag: a DDS texture reads back through GL.
        std::vector<uint8_t> out(8 * 8 * 4, 0);
        glBindTexture(GL_TEXTURE_2D, glTexture(texture)->GetTextureId());
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
        const uint8_t* left = &out[(3 * 8 + 1) * 4];
        const uint8_t* right = &out[(3 * 8 + 6) * 4];
        EXPECT_EQ(std::vector<int>(left, left + 4), (std::vector<int>{0, 0, 255, 255}));
        EXPECT_EQ(std::vector<int>(right, right + 4), (std::vector<int>{255, 0, 0, 255}));
        device->FreeTexture(texture);
        EXPECT_EQ(device->LookupTexture(name.c_str()), nullptr);
    }
}

TEST_F(GLTextureTest, DDSMipmapLevelsFollowTheBlockFormula) {
    // 8x2 DXT1 with every level: 8x2, 4x1, 2x1, 1x1, each one 4x4 block row.
    std::vector<uint8_t> dds = makeDDS({"-size", "8x2", "xc:lime", "-define", "dds:compression=dxt1", "-define",
                                        "dds:mipmaps=3"},
                                       "levels.dds");
    ASSERT_GE(dds.size(), 128u);
    uint32_t levels = 0;
    std::memcpy(&levels, &dds[28], 4);
    ASSERT_GE(levels, 3u);
    // 16 bytes (two blocks) for 8x2, then 8 for every smaller level.
    EXPECT_EQ(dds.size(), 128u + 16u + 8u * (levels - 1));
    ITexture* texture = device->CreateTextureFromDDS("levels", dds.data(), uint32_t(dds.size()));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(level(texture, GL_TEXTURE_WIDTH, 1), 4);
    EXPECT_EQ(level(texture, GL_TEXTURE_HEIGHT, 1), 1);
    GLint maxLevel = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, 0x813D, &maxLevel);
    EXPECT_EQ(maxLevel, GLint(levels - 1));
    EXPECT_EQ(texture->GetFlags() & TEXFLAG_NOMIPMAP, 0u);

    // The same file cut short: every level is checked before anything is sent.
    ferro::test::RenderLogCapture log;
    EXPECT_EQ(device->CreateTextureFromDDS("cut", dds.data(), uint32_t(dds.size() - 1)), nullptr);
    EXPECT_EQ(device->CreateTextureFromDDS("header", dds.data(), 100), nullptr);
    std::vector<uint8_t> huge = dds;
    const uint32_t big = 0x40000000u;
    std::memcpy(&huge[16], &big, 4);
    EXPECT_EQ(device->CreateTextureFromDDS("huge", huge.data(), uint32_t(huge.size())), nullptr);
    EXPECT_EQ(log.count("LoadTexutre(cut) Unknown dds format\r\n"), 1);
    EXPECT_EQ(log.count("LoadTexutre(header) Unknown dds format\r\n"), 1);
    EXPECT_EQ(log.count("LoadTexutre(huge) Unknown dds format\r\n"), 1);
    EXPECT_EQ(device->LookupTexture("cut"), nullptr);

    // "DXT2" has no RGB flag to fall back on.
    std::vector<uint8_t> dxt2 = dds;
    std::memcpy(&dxt2[84], "DXT2", 4);
    EXPECT_EQ(device->CreateTextureFromDDS("dxt2", dxt2.data(), uint32_t(dxt2.size())), nullptr);
    EXPECT_EQ(log.count("LoadTexture(dxt2) format not support yet.\r\n"), 1);
}

TEST_F(GLTextureTest, DXTTexturesWhoseSidesAreNotMultiplesOfFourUpload) {
    // 61x37 takes 16x10 blocks; a size counted from the sides alone is
    // short, and the driver refuses the upload.
    for (const char* compression : {"dxt1", "dxt5"}) {
        SCOPED_TRACE(compression);
        const std::vector<uint8_t> dds =
            makeDDS({"-size", "61x37", "xc:blue", "-alpha", "on", "-define",
                     std::string("dds:compression=") + compression, "-define", "dds:mipmaps=0"},
                    std::string("odd-") + compression + ".dds");
        const size_t block = std::string(compression) == "dxt1" ? 8 : 16;
        ASSERT_EQ(dds.size(), 128u + 16u * 10u * block);
        const std::string name = std::string("odd-") + compression;
        ITexture* texture = device->CreateTextureFromDDS(name.c_str(), dds.data(), uint32_t(dds.size()));
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        std::vector<uint8_t> out(61 * 37 * 4, 0);
        glBindTexture(GL_TEXTURE_2D, glTexture(texture)->GetTextureId());
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
        for (size_t at : {size_t(0), size_t(36 * 61 + 60), size_t(20 * 61 + 30)}) {
            EXPECT_EQ(std::vector<int>(&out[at * 4], &out[at * 4] + 4), (std::vector<int>{0, 0, 255, 255})) << at;
        }
        device->FreeTexture(texture);
    }
}

// 16-bit DDS rows are built by hand: ImageMagick writes only 24 and 32 bits.
std::vector<uint8_t> ddsHeader16(uint32_t w, uint32_t h, bool alpha) {
    std::vector<uint8_t> d(128, 0);
    auto put = [&d](size_t at, uint32_t v) { std::memcpy(&d[at], &v, 4); };
    std::memcpy(&d[0], "DDS ", 4);
    put(4, 124);
    put(8, 0x1007);
    put(12, h);
    put(16, w);
    put(76, 32);
    put(80, alpha ? 0x41 : 0x40);
    put(88, 16);
    put(92, alpha ? 0x7C00 : 0xF800);
    put(96, alpha ? 0x3E0 : 0x7E0);
    put(100, 0x1F);
    put(104, alpha ? 0x8000 : 0);
    return d;
}

TEST_F(GLTextureTest, SixteenBitDDSRowsReadAsTheirMasksSay) {
    struct Case {
        bool alpha;
        uint16_t texel;
        std::vector<int> rgba;
    };
    const Case cases[] = {{true, 0x7C00, {255, 0, 0, 0}},       // red, alpha bit clear
                          {true, 0x801F, {0, 0, 255, 255}},     // blue, alpha set
                          {false, 0xF800, {255, 0, 0, 255}},    // 565 red
                          {false, 0x07E0, {0, 255, 0, 255}}};   // 565 green
    int index = 0;
    for (const Case& c : cases) {
        std::vector<uint8_t> dds = ddsHeader16(4, 4, c.alpha);
        for (int i = 0; i < 16; ++i) {
            dds.push_back(uint8_t(c.texel & 0xFF));
            dds.push_back(uint8_t(c.texel >> 8));
        }
        const std::string name = "sixteen" + std::to_string(index++);
        ITexture* texture = device->CreateTextureFromDDS(name.c_str(), dds.data(), uint32_t(dds.size()));
        ASSERT_NE(texture, nullptr) << name;
        std::vector<uint8_t> out(16 * 4, 0);
        glBindTexture(GL_TEXTURE_2D, glTexture(texture)->GetTextureId());
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
        EXPECT_EQ(std::vector<int>(out.begin() + 20, out.begin() + 24), c.rgba) << name;
        GLint swap = 1;
        glGetIntegerv(GL_UNPACK_SWAP_BYTES, &swap);
        EXPECT_EQ(swap, 0);
    }
}

TEST_F(GLTextureTest, SubRectangleUpdateChangesOnlyItsTexels) {
    std::vector<uint8_t> grey(8 * 8 * 4, 100);
    ITexture* texture = device->AllocateTexture("sub", grey.data(), 8, 8, 0, 0, TEXFLAG_NOMIPMAP);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetFlags() & (TEXFLAG_TEX2D | TEXFLAG_NOMIPMAP), TEXFLAG_TEX2D | TEXFLAG_NOMIPMAP);
    const uint8_t patch[2 * 3 * 4] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
    ASSERT_TRUE(texture->UpdateTexImage(patch, 5, 4, 0, 2, 3, 0, 0));
    const std::vector<uint8_t> out = texels(texture, 0, 64);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            const uint8_t* p = &out[size_t(y * 8 + x) * 4];
            if (x >= 5 && x < 7 && y >= 4 && y < 7) {
                EXPECT_EQ(p[0], patch[((y - 4) * 2 + (x - 5)) * 4]) << x << "," << y;
            } else {
                EXPECT_EQ(p[0], 100) << x << "," << y;
            }
        }
    }
    ferro::test::RenderLogCapture log;
    EXPECT_FALSE(texture->UpdateTexImage(patch, 7, 4, 0, 2, 3, 0, 0));  // one column past the edge
    EXPECT_FALSE(texture->UpdateTexImage(patch, 0, 0, 0, 2, 3, 0, 2));  // not an image format
    EXPECT_EQ(log.count("[IGLTexture::UpdateTexImage] Invalid rectangle: 7, 4, 2, 3.\n"), 1);
    EXPECT_EQ(log.count("[IGLTexture::UpdateTexImage] Invalid source format: 2.\n"), 1);
    EXPECT_FALSE(texture->UpdateTexImage(texture, 0, 0, 0, 1, 1, 0, 1));
    EXPECT_EQ(log.count("IGLTexture::UpdateTexImage,Sub-Updating is not implement\n"), 1);
    EXPECT_FALSE(texture->GetTexImage(7, nullptr, 0));
    EXPECT_EQ(log.count("[IGLTexture::GetTexImage] Invalid pixel format: 7.\n"), 1);
}

TEST_F(GLTextureTest, ColouredUpdateFromAnotherTexture) {
    std::vector<uint8_t> zero(8 * 8 * 4, 0);
    std::vector<uint8_t> grey(4 * 4 * 4, 0x80);
    ITexture* target = device->AllocateTexture("coloured", zero.data(), 8, 8, 0, 0, TEXFLAG_NOMIPMAP);
    ITexture* source = device->AllocateTexture("tint", grey.data(), 4, 4, 0, 0, TEXFLAG_NOMIPMAP);
    ASSERT_TRUE(target && source);
    const float half[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    // Without kept pixels the source has nothing to offer.
    EXPECT_FALSE(target->UpdateTexImageColor(source, 0, 2, 2, 4, 4, 0, 0, half, false));
    glTexture(source)->KeepPixels(grey.data(), 4, 4, 0);
    ASSERT_TRUE(target->UpdateTexImageColor(source, 0, 2, 2, 4, 4, 0, 0, half, false));
    const std::vector<uint8_t> out = texels(target, 0, 64);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            const bool inside = x >= 2 && x < 6 && y >= 2 && y < 6;
            EXPECT_EQ(out[size_t(y * 8 + x) * 4], inside ? 0x40 : 0) << x << "," << y;
        }
    }
    // A rectangle past the edge copies nothing.
    EXPECT_FALSE(target->UpdateTexImageColor(source, 0, 6, 6, 4, 4, 0, 0, half, false));
    // Only 2D textures take part.
    ITexture* line = device->AllocateTexture("line", zero.data(), 8, 1, 0, 0, TEXFLAG_TEX1D | TEXFLAG_NOMIPMAP);
    ASSERT_NE(line, nullptr);
    ferro::test::RenderLogCapture log;
    EXPECT_FALSE(line->UpdateTexImageColor(source, 0, 0, 0, 4, 1, 0, 0, half, false));
    EXPECT_EQ(log.count("IGLTexture::UpdateTexImageColor, the textures' target are not GL_TEXTURE_2D\n"), 1);
}

// The kept pixels are level 0 only: a copy from source level 1 takes them
// reduced, so the four quarters of a 4 x 4 source land as four texels.
TEST_F(GLTextureTest, CopiesFromSourceLevelOneTakeTheReducedKeptImage) {
    const uint8_t quarter[4] = {0x20, 0x40, 0x60, 0x80};
    std::vector<uint8_t> pixels(4 * 4 * 4, 0xFF);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            for (int c = 0; c < 3; ++c) pixels[size_t(y * 4 + x) * 4 + size_t(c)] = quarter[(y / 2) * 2 + x / 2];
    std::vector<uint8_t> zero(8 * 8 * 4, 0);
    ITexture* target = device->AllocateTexture("target", zero.data(), 8, 8, 0, 0, TEXFLAG_NOMIPMAP);
    ITexture* source = device->AllocateTexture("quarters", pixels.data(), 4, 4, 0, 0, TEXFLAG_NOMIPMAP);
    ASSERT_TRUE(target && source);
    glTexture(source)->KeepPixels(pixels.data(), 4, 4, 0);
    ASSERT_TRUE(target->UpdateTexImage(source, 1, 2, 2, 2, 2, 0, 0));
    const float half[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    ASSERT_TRUE(target->UpdateTexImageColor(source, 1, 5, 5, 2, 2, 0, 0, half, false));
    // The full-size image does not fit a rectangle of level 1's size.
    EXPECT_FALSE(target->UpdateTexImage(source, 1, 0, 0, 4, 4, 0, 0));
    const std::vector<uint8_t> out = texels(target, 0, 64);
    for (int i = 0; i < 4; ++i) {
        const int dx = i % 2, dy = i / 2;
        EXPECT_EQ(out[size_t((2 + dy) * 8 + 2 + dx) * 4], quarter[i]) << i;
        EXPECT_EQ(out[size_t((5 + dy) * 8 + 5 + dx) * 4], quarter[i] / 2) << i;
    }
    EXPECT_EQ(out[size_t(1 * 8 + 1) * 4], 0);
}

TEST_F(GLTextureTest, AllocationFlagsAndSizes) {
    ferro::test::RenderLogCapture log;
    std::vector<uint8_t> pixels(16 * 16 * 4, 0);
    struct Case {
        const char* name;
        int32_t w, h;
        uint32_t flags;
        bool withPixels;
        bool made;
    };
    const Case cases[] = {
        {"plain", 4, 8, 0, true, true},
        {"odd", 3, 5, 0, true, false},
        {"two kinds", 4, 4, TEXFLAG_TEX1D | TEXFLAG_TEX2D, true, false},
        {"normal cube", 4, 4, TEXFLAG_NORMALMAP | TEXFLAG_CUBEMAP, false, false},
        {"empty 2d", 16, 16, 0, false, true},
        {"one d", 8, 1, TEXFLAG_TEX1D, true, true},
        {"cube", 0, 0, TEXFLAG_CUBEMAP, false, true},
        {"normal", 8, 8, TEXFLAG_NORMALMAP, true, true},
    };
    for (const Case& c : cases) {
        ITexture* texture =
            device->AllocateTexture(c.name, c.withPixels ? pixels.data() : nullptr, c.w, c.h, 1, 0, c.flags);
        EXPECT_EQ(texture != nullptr, c.made) << c.name;
    }
    EXPECT_EQ(log.count("[IGLTextureManager::InternalAllocTexture] Invalid arguments: 3, 5, 1, 0, 0x"), 1);
    EXPECT_EQ(log.count("[IGLTextureManager::AllocateTexture] Invalid arguments: 0x"), 2);
    // The empty 2D texture was given a full-size image.
    ITexture* empty = device->LookupTexture("empty 2d");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(level(empty, GL_TEXTURE_WIDTH), 16);
    EXPECT_EQ(device->AllocateTexture("plain", nullptr, 1, 1, 1, 0, 0), device->LookupTexture("plain"));
    EXPECT_EQ(log.count("[IGLTextureManager::AllocateTexture] Texture(plain) already allocated.\n"), 1);
    EXPECT_EQ(device->AllocateTexture(nullptr, nullptr, 2, 2, 1, 0, 0) != nullptr, true);  // a generated name
    ITexture* cube = device->LookupTexture("cube");
    ASSERT_NE(cube, nullptr);
    cube->ActivateFace(6);
    EXPECT_EQ(glTexture(cube)->GetFaceTarget(), 0u);
    EXPECT_EQ(log.count("[IGLTexture::GetFaceTarget] Invalid face: 6.\n"), 1);
    cube->ActivateFace(0);
    EXPECT_FALSE(cube->GetTexImage(0, pixels.data(), 0));
    EXPECT_EQ(log.count("[IGLTexture::GetTexImage] Not 1D or 2D texture.\n"), 1);
    EXPECT_FALSE(cube->CopyTexImage(0, 0, 0, 16, 8));
    EXPECT_EQ(log.count("[IGLTexture::CopyTexImage] Invalid width and height for cubemap: 16, 8.\n"), 1);
}

TEST_F(GLTextureTest, SamplingParametersAndTheBindCache) {
    std::vector<uint8_t> pixels(4 * 4 * 4, 0);
    ITexture* texture = device->AllocateTexture("sampled", pixels.data(), 4, 4, 1, 0, 0);
    ASSERT_NE(texture, nullptr);
    device->ActivateTextureLayer(0);
    device->BindTexture(texture);
    EXPECT_EQ(device->GetBoundTexture(0), texture);
    auto param = [](GLenum name) {
        GLint v = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, name, &v);
        return v;
    };
    device->SetTextureFilter(texture, 0, FILTER_LINEAR_MIPMAP_NEAREST, false);
    device->SetTextureFilter(texture, 1, FILTER_NEAREST_MIPMAP_LINEAR, false);
    EXPECT_EQ(param(GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_NEAREST);
    EXPECT_EQ(param(GL_TEXTURE_MAG_FILTER), GL_NEAREST);
    device->SetTextureWrapping(texture, 0, WRAP_CLAMPTOEDGE, false);
    device->SetTextureWrapping(texture, 1, WRAP_MIRROREDREPEAT, false);
    EXPECT_EQ(param(GL_TEXTURE_WRAP_S), 0x812F);
    EXPECT_EQ(param(GL_TEXTURE_WRAP_T), 0x8370);
    ferro::test::RenderLogCapture log;
    device->SetTextureFilter(texture, 0, 6, false);
    device->SetTextureFilter(texture, 2, 0, false);
    device->SetTextureWrapping(texture, 3, 0, false);
    EXPECT_EQ(param(GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_NEAREST);
    EXPECT_EQ(log.count("[IGLTextureManager::SetTextureFilter] Invalid arguments:"), 2);
    EXPECT_EQ(log.count("[IGLTextureManager::SetTextureWrapping] Invalid arguments:"), 1);
    if (glHasExtension(GLExt::EXT_texture_filter_anisotropic)) {
        device->EnableAnisotropicFilter(texture, true, false);
        GLfloat a = 0;
        glGetTexParameterfv(GL_TEXTURE_2D, 0x84FE, &a);
        EXPECT_EQ(a, GetDeviceCaps().maxAnisotropy);
    }
    // Bound behind the manager's back: the next bind restores the texture.
    glBindTexture(GL_TEXTURE_2D, 0);
    device->BindTexture(texture);
    EXPECT_EQ(GLuint(integer(0x8069)), glTexture(texture)->GetTextureId());
    device->ActivateTextureLayer(8);
    EXPECT_EQ(device->GetActiveTextureLayer(), 0);
    EXPECT_EQ(log.count("[IGLTextureManager::ActivateTextureLayer] Invalid arguments: 8.\n"), 1);
    device->FreeTexture(texture);
    EXPECT_EQ(device->GetBoundTexture(0), nullptr);
    device->FreeTexture(texture);
    EXPECT_EQ(log.count("[IGLTextureManager::FreeTexture] Invalid texture: 0x"), 1);
}

TEST_F(GLTextureTest, RenderTargetsCopyTheFrameAtTheEnd) {
    identityTransforms();
    ITexture* plain = device->AllocateTexture("plain target", nullptr, 16, 16, 1, 0, TEXFLAG_NOMIPMAP);
    ITexture* target = device->AllocateTexture("target", nullptr, 16, 16, 1, 0, TEXFLAG_NOMIPMAP | TEXFLAG_RENDERTARGET);
    ASSERT_NE(target, nullptr);
    ferro::test::RenderLogCapture log;
    EXPECT_FALSE(device->SetRenderTarget(plain));
    EXPECT_EQ(log.count("[IGLDevice::SetRenderTarget] Texture was not created with RENDERTARGET flag.\n"), 1);
    ASSERT_TRUE(device->SetRenderTarget(target));
    EXPECT_EQ(device->GetRenderTarget(), target);
    device->SetClearColor(0.0f, 1.0f, 0.0f, 1.0f);
    device->Clear(true, false, false);
    ASSERT_TRUE(device->SetRenderTarget(nullptr));
    EXPECT_EQ(device->GetRenderTarget(), nullptr);
    const std::vector<uint8_t> out = texels(target, 0, 256);
    EXPECT_EQ(std::vector<int>(out.begin() + 40, out.begin() + 44), (std::vector<int>{0, 255, 0, 255}));
}

TEST_F(GLTextureTest, PixelBuffersFailCleanly) {
    ITexture* object = dynamic_cast<ITexture*>(server->getFactory()->createObject("Pbuffer"));
    auto* pbuffer = dynamic_cast<Pbuffer*>(object);
    ASSERT_NE(pbuffer, nullptr);
    ferro::test::RenderLogCapture log;
    EXPECT_FALSE(pbuffer->Create(device->GetWindow(), 64, 64, 0, 16, 24, 8, false, TEXFLAG_TEX2D));
    EXPECT_FALSE(pbuffer->Create(device->GetWindow(), 64, 64, 0, 32, 24, 8, false, TEXFLAG_TEX2D));
    EXPECT_FALSE(pbuffer->Create(nullptr, 64, 64, 0, 32, 24, 8, false, TEXFLAG_TEX2D));
    EXPECT_EQ(log.count("[Pbuffer::Create] RGB depth must be 24 or 32.\n"), 1);
    EXPECT_EQ(log.count("[Pbuffer::Create] No matching pixel format found.\n"), 1);
    EXPECT_EQ(log.count("[Pbuffer::Create] Invalid arguments: 0x00000000, 64, 64, 32, 24, 8.\n"), 1);
    EXPECT_FALSE(pbuffer->IsCreated());
    EXPECT_FALSE(pbuffer->BeginRender());
    EXPECT_FALSE(pbuffer->Bind());
    EXPECT_EQ(log.count("[Pbuffer::BeginRender] Pbuffer not created.\n"), 1);
    EXPECT_EQ(log.count("[Pbuffer::Bind] Pbuffer not created.\n"), 1);
    EXPECT_FALSE(glHasExtension(GLExt::WGL_ARB_render_texture));
    server->getFactory()->destroyObject(object);
}

// A shader pass with a texture-map group: stage 0 samples the map's
// texture, later layers are switched off.
TEST_F(GLTextureTest, ShaderPassBindsItsTextureMaps) {
    identityTransforms();
    std::vector<uint8_t> pixels(4 * 4 * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) pixels[i] = 200, pixels[i + 1] = 40, pixels[i + 2] = 90, pixels[i + 3] = 255;
    ITexture* texture = device->AllocateTexture("stage texture", pixels.data(), 4, 4, 1, 0, TEXFLAG_NOMIPMAP);
    ASSERT_NE(texture, nullptr);
    ITexMap* map = device->AllocTexMap(0, "stage map");
    ASSERT_NE(map, nullptr);
    map->SetTexture(texture);
    vexel::utils::AutoRef<TexMapGroup> group(server->getFactory()->createObject("TexMapGroup"));
    ASSERT_TRUE(group);
    group->SetlayerCount(1);
    group->Setlayer(0, "stage map");

    IShader* shader = additiveShader("textured", 1);
    IShaderPass* pass = shader->GetPass(0);
    pass->desc.SetAlphaEnable(false);
    pass->desc.SetStreamMask(kStreamPosition | TexCoordMask(0, 2));
    pass->desc.AddStage();
    pass->desc.AddStage();
    pass->desc.SetColorOp(0, TEXTUREOP_REPLACE, TEXTUREARG_TEXTURE, TEXTUREARG_NONE, TEXTUREARG_NONE, 1);
    pass->desc.SetAlphaOp(0, TEXTUREOP_REPLACE, TEXTUREARG_TEXTURE, TEXTUREARG_NONE, TEXTUREARG_NONE, 1);
    pass->texMapGroup = group.get();
    device->SetShader(shader);

    struct V {
        float x, y, z, u, v;
    };
    const V v[4] = {{-1, -1, 0, 0, 0}, {1, -1, 0, 1, 0}, {1, 1, 0, 1, 1}, {-1, 1, 0, 0, 1}};
    IVertexArray* array = device->AllocVertexArray(kStreamPosition | TexCoordMask(0, 2), 4, USAGE_STATIC);
    ASSERT_TRUE(array->UpdateData(v, sizeof(v)));
    device->SetStreamSource(array, 0);
    clearBlack();
    ASSERT_TRUE(device->BeginScene());
    device->RenderStreams(PRIM_QUADS, 1, nullptr);
    EXPECT_EQ(pixel(kSize / 2, kSize / 2), (std::vector<uint8_t>{200, 40, 90, 255}));
    // Layer 0 holds the texture; layer 1 (the second stage, without a map) is off.
    EXPECT_EQ(device->GetBoundTexture(0), texture);
    device->ActivateTextureLayer(1);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    device->ActivateTextureLayer(0);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    // The map's sampling reached the texture.
    GLint wrap = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
    EXPECT_EQ(wrap, GL_REPEAT);

    device->SetShader(nullptr);
    pass->texMapGroup = nullptr;
    device->FreeShader(shader);
    device->FreeVertexArray(array);
}

// Textures from image files: a PNG made by ImageMagick, read through the
// kernel's file system and decoded by the image codecs; and the same image
// from a stream.
TEST_F(GLTextureTest, TexturesFromImageFiles) {
    vexel::basic::RegisterMediaClasses();
    vexel::kernel::installMainFileSystem();
    vexel::kernel::l3VFS* fs = server->getFileSystem();
    ASSERT_NE(fs, nullptr);
    ASSERT_TRUE(fs->CreateDirectory("/game"));
    ASSERT_TRUE(fs->MountVFS("/game", vexel::kernel::kMountHostFolder, temp.path().string().c_str()));
    const std::string convert = ferro::test::findProgram("convert");
    ASSERT_FALSE(convert.empty());
    ASSERT_EQ(ferro::test::runProgram({convert, "-size", "8x4", "xc:#FF8000", "PNG32:" + (temp.path() / "orange.png").string()}),
              0);

    // Users hold their textures: a load nobody holds is dropped.
    vexel::utils::AutoRef<ITexture> held(device->LoadTextureFile("orange", "/game/orange.png", TEXFLAG_NOMIPMAP));
    ITexture* texture = held.get();
    ASSERT_NE(texture, nullptr);
    // Returned before its image arrives: the upload happens on this thread
    // only when the load is finished here.
    EXPECT_FALSE(glTexture(texture)->IsUploaded());
    ASSERT_TRUE(texture->waitLoaded(10000));
    EXPECT_TRUE(glTexture(texture)->IsUploaded());
    EXPECT_EQ(texture->GetWidth(), 8u);
    EXPECT_EQ(texture->GetHeight(), 4u);
    EXPECT_EQ(texture->GetFlags() & (TEXFLAG_TEX2D | TEXFLAG_NOMIPMAP), TEXFLAG_TEX2D | TEXFLAG_NOMIPMAP);
    const std::vector<uint8_t> out = texels(texture, 0, 32);
    EXPECT_EQ(std::vector<int>(out.begin(), out.begin() + 4), (std::vector<int>{255, 128, 0, 255}));
    // Named after its file: known by that name.
    EXPECT_EQ(device->LookupTexture("/game/orange.png"), texture);
    EXPECT_EQ(device->LoadTextureFile("orange", "/game/orange.png", 0), texture);

    ferro::test::RenderLogCapture log;
    EXPECT_EQ(device->LoadTextureFile("missing", "/game/missing.png", 0), nullptr);
    EXPECT_EQ(log.count("LoadTexture(/game/missing.png) load /game/missing.png failed.\r\n"), 1);
    EXPECT_EQ(device->LookupTexture("/game/missing.png"), nullptr);

    std::vector<uint8_t> png = readFile(temp.path() / "orange.png");
    std::unique_ptr<vexel::kernel::IRWops, void (*)(vexel::kernel::IRWops*)> stream(
        vexel::kernel::IRWops_FromMemory(png.data(), png.size()), vexel::kernel::IRWops_Close);
    ITexture* fromStream = device->Create2DTexture("streamed", stream.get(), 1 /* PNG */, false, false, false, false);
    ASSERT_NE(fromStream, nullptr);
    EXPECT_EQ(fromStream->GetWidth(), 8u);
    std::vector<uint8_t> junk(64, 0x5A);
    std::unique_ptr<vexel::kernel::IRWops, void (*)(vexel::kernel::IRWops*)> bad(
        vexel::kernel::IRWops_FromMemory(junk.data(), junk.size()), vexel::kernel::IRWops_Close);
    EXPECT_EQ(device->Create2DTexture("junk", bad.get(), 1, false, false, false, false), nullptr);
    EXPECT_EQ(log.count("[IGLDevice::Create2DTexture] Couldn't load image junk.\n"), 1);
    std::unique_ptr<vexel::kernel::IRWops, void (*)(vexel::kernel::IRWops*)> again(
        vexel::kernel::IRWops_FromMemory(png.data(), png.size()), vexel::kernel::IRWops_Close);
    EXPECT_EQ(device->Create1DTexture("tall", again.get(), 1, false, false, false), nullptr);
    EXPECT_EQ(log.count("[IGLDevice::Create1DTexture] Image height must be 1.\n"), 1);
}

TEST_F(GLTextureTest, CubeMapFromDDSFacesLoadsEveryFace) {
    vexel::basic::RegisterMediaClasses();
    vexel::kernel::installMainFileSystem();
    vexel::kernel::l3VFS* fs = server->getFileSystem();
    ASSERT_NE(fs, nullptr);
    ASSERT_TRUE(fs->CreateDirectory("/game"));
    ASSERT_TRUE(fs->MountVFS("/game", vexel::kernel::kMountHostFolder, temp.path().string().c_str()));
    const char* colours[6] = {"#FF0000", "#00FF00", "#0000FF", "#FFFF00", "#00FFFF", "#FF00FF"};
    const int expected[6][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {0, 255, 255}, {255, 0, 255}};
    TextureDesc desc;
    desc.type = std::make_unique<int32_t>(TextureDesc::CUBEMAP);
    desc.files = std::make_unique<TextureFiles>();
    desc.files->kind = TextureFiles::kFaces;
    for (int face = 0; face < 6; ++face) {
        const std::string file = "face" + std::to_string(face) + ".dds";
        ASSERT_GT(makeDDS({"-size", "4x4", std::string("xc:") + colours[face], "-alpha", "on", "-define",
                           "dds:compression=none", "-define", "dds:mipmaps=0"},
                          file)
                      .size(),
                  128u);
        desc.files->faceFiles[face] = "/game/" + file;
    }
    vexel::utils::AutoRef<ITexture> held(device->CreateTextureFromDesc("sky", desc));
    ASSERT_TRUE(held);
    ASSERT_TRUE(held->waitLoaded(10000));
    IGLTexture* cube = glTexture(held.get());
    ASSERT_TRUE(cube->IsUploaded());
    EXPECT_EQ(cube->GetTarget(), 0x8513u);
    glBindTexture(0x8513, cube->GetTextureId());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    for (int face = 0; face < 6; ++face) {
        SCOPED_TRACE(face);
        std::vector<uint8_t> out(4 * 4 * 4, 0);
        glGetTexImage(GLenum(0x8515 + face), 0, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
        EXPECT_EQ(std::vector<int>(out.begin() + 20, out.begin() + 23),
                  std::vector<int>(expected[face], expected[face] + 3));
    }
    GLint wrap = 0;
    glGetTexParameteriv(0x8513, GL_TEXTURE_WRAP_S, &wrap);
    EXPECT_EQ(wrap, 0x812F);
    glBindTexture(0x8513, 0);
    // Nothing went to the 2D target.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(GLTextureTest, ResourceLoadsKeepPixelsOrFailWithAMissingFace) {
    vexel::basic::RegisterMediaClasses();
    vexel::kernel::installMainFileSystem();
    vexel::kernel::l3VFS* fs = server->getFileSystem();
    ASSERT_NE(fs, nullptr);
    ASSERT_TRUE(fs->CreateDirectory("/game"));
    ASSERT_TRUE(fs->MountVFS("/game", vexel::kernel::kMountHostFolder, temp.path().string().c_str()));
    const std::string convert = ferro::test::findProgram("convert");
    ASSERT_FALSE(convert.empty());
    ASSERT_EQ(ferro::test::runProgram({convert, "-size", "8x4", "xc:#FF8000", "PNG32:" + (temp.path() / "orange.png").string()}),
              0);

    // With the keep-pixels bit the decoded image stays in memory and is not
    // uploaded.
    PushTexLoadParams(0x80000, 0);
    vexel::utils::AutoRef<ITexture> kept(device->LoadTextureFile("kept", "/game/orange.png", TEXFLAG_NOMIPMAP));
    PopTexLoadParams();
    ASSERT_TRUE(kept);
    ASSERT_TRUE(kept->waitLoaded(10000));
    EXPECT_FALSE(glTexture(kept.get())->IsUploaded());
    int32_t format = -1, w = 0, h = 0;
    const void* pixels = nullptr;
    ASSERT_TRUE(kept->GetTexImage(format, w, h, pixels));
    EXPECT_EQ(w, 8);
    EXPECT_EQ(h, 4);
    EXPECT_EQ(format, 0);
    ASSERT_NE(pixels, nullptr);
    const auto* p = static_cast<const uint8_t*>(pixels);
    EXPECT_EQ(std::vector<int>(p, p + 4), (std::vector<int>{255, 128, 0, 255}));

    // One face that does not open fails the whole cube map.
    TextureDesc desc;
    desc.type = std::make_unique<int32_t>(TextureDesc::CUBEMAP);
    desc.files = std::make_unique<TextureFiles>();
    desc.files->kind = TextureFiles::kFaces;
    for (int face = 0; face < 6; ++face) desc.files->faceFiles[face] = "/game/orange.png";
    desc.files->faceFiles[4] = "/game/gone.png";
    ferro::test::RenderLogCapture log;
    EXPECT_EQ(device->CreateTextureFromDesc("halfsky", desc), nullptr);
    EXPECT_EQ(log.count("load /game/gone.png failed.\r\n"), 1);
}

// The normalization cube textures are shared by the whole process, but a
// texture is its device's: a closed device takes its own out of the list, so
// the next device's cube maps make theirs instead of binding a dead one.
TEST_F(GLTextureTest, SharedCubeTexturesGoWithTheirDevice) {
    auto* cube = dynamic_cast<INormalizationCubeMap*>(device->AllocTexMap(TEXMAP_NORMALIZATIONCUBE, "ncm"));
    ASSERT_NE(cube, nullptr);
    cube->size = 4;
    ASSERT_NE(cube->GetTexture(), nullptr);
    render->CloseDisplay();
    for (const auto& shared : INormalizationCubeMap::SharedTextures()) EXPECT_FALSE(shared);
}

}  // namespace
