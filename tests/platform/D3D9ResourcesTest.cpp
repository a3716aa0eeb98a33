// Textures, DDS files, programs and drawing of the Direct3D-9-shaped layer,
// against ImageMagick for the files and against pixels read back from
// Mesa for the drawing.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/D3D9.h"
#include "platform/DebugOutput.h"
#include "support/D3D9Quad.h"
#include "platform/GLContext.h"
#include "platform/Window.h"
#include "platform/mesa/D3D9Internal.h"
#include "platform/mesa/D3D9Resources.h"

using namespace platform;

namespace {

// A path that cannot be opened gives an empty vector and no error. The size checks in the tests
// rely on this: when `convert` wrote no file, the assertion that there are more than 128 bytes
// fails before a header is parsed.
std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs ImageMagick's convert; its output on stdout.
std::string convert(const std::string& arguments) {
    // Standard error is joined to the output, so a failed conversion returns its message in place
    // of pixels. Callers that want raw pixels compare the length first: 16 x 8 RGBA must be
    // exactly 512 bytes, which also keeps their indexing inside the string.
    const std::string command = "convert " + arguments + " 2>&1";
    std::string out;
    // A pipe that cannot be opened leaves the result empty. The bytes are appended with their
    // count because raw RGBA output contains zero bytes, and a C-string append would stop at the
    // first of them.
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n = 0;
        while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
        pclose(p);
    }
    return out;
}

// The fixture gives each test its own temporary directory, a headless window and a device made on
// that window. The helpers below make test pictures in that directory and read texture contents
// back on the CPU without drawing.
class D3D9ResourcesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable array,
        // and its text is copied into dir_ only after the call.
        char pattern[] = "/tmp/d3d9resXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        ASSERT_EQ(system("command -v convert >/dev/null"), 0) << "ImageMagick is installed by scripts/install-deps.sh";
        // The backend is chosen before createWindow, so the window and the device built on it both
        // belong to the headless one and no display is needed.
        ASSERT_TRUE(selectWindowBackend(WindowBackend::Headless));
        d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d_, nullptr);
        hwnd_ = createWindow(0, "STATIC", "d3d", WS_POPUP, 0, 0, 32, 32, 0);
        // The back buffer's width and height stay zero, which for a windowed Direct3D 9 device
        // means the size of the window's client area, here a 32 x 32 popup. The automatic
        // depth-stencil spares the tests from making one themselves.
        D3DPRESENT_PARAMETERS params{};
        params.BackBufferFormat = D3DFMT_X8R8G8B8;
        params.BackBufferCount = 1;
        params.SwapEffect = D3DSWAPEFFECT_DISCARD;
        params.hDeviceWindow = hwnd_;
        params.Windowed = 1;
        params.EnableAutoDepthStencil = 1;
        params.AutoDepthStencilFormat = D3DFMT_D24S8;
        ASSERT_EQ(d3d_->CreateDevice(0, D3DDEVTYPE_HAL, hwnd_, D3DCREATE_HARDWARE_VERTEXPROCESSING, &params, &device_),
                  D3D_OK);
    }
    // GoogleTest runs this even when an assertion in SetUp failed and the test body was skipped,
    // so the device, the Direct3D object and the window may each be missing and are checked. They
    // go in the reverse of the order in which they were made.
    void TearDown() override {
        setD3D9CompressedUploadForTesting(true);
        if (device_) device_->Release();
        if (d3d_) d3d_->Release();
        if (isWindow(hwnd_)) destroyWindow(hwnd_);
        system(("rm -rf " + dir_).c_str());
    }

    // A 16 x 8 picture of eight flat 4 x 4 blocks (DXT keeps flat blocks
    // to within the 5:6:5 rounding), the top-left pixel of each block given.
    std::string makeBlocks(const std::string& name) {
        // The path of the PNG is returned, not its pixels, because callers go on to convert the
        // same picture into several DDS files and to read it again as the reference.
        const std::string png = dir_ + "/" + name + ".png";
        std::string draw;
        const char* colours[8] = {"#ff0000", "#00ff00", "#0000ff", "#ffffff", "#000000", "#808080", "#ffff00", "#00ffff"};
        for (int i = 0; i < 8; ++i) {
            // Block i sits at column i % 4 and row i / 4. For i = 6 that is x = 8, y = 4, and the
            // rectangle runs from 8,4 to 11,7: ImageMagick includes both corners, hence the + 3.
            // Each colour so fills exactly one DXT block.
            const int x = (i % 4) * 4, y = (i / 4) * 4;
            draw += " -fill '" + std::string(colours[i]) + "' -draw 'rectangle " + std::to_string(x) + "," +
                    std::to_string(y) + " " + std::to_string(x + 3) + "," + std::to_string(y + 3) + "'";
        }
        convert("-size 16x8 xc:black" + draw + " " + png);
        return png;
    }

    // Decodes level 0 of a texture into BGRA pixels.
    std::vector<uint8_t> level0(IDirect3DTexture9* texture, uint32_t& width, uint32_t& height) {
        // The checks in this helper are EXPECT and not ASSERT because GoogleTest's fatal
        // assertions can only be used in functions that return void, and this one returns the
        // pixels.
        D3DSURFACE_DESC desc{};
        EXPECT_EQ(texture->GetLevelDesc(0, &desc), D3D_OK);
        width = desc.Width;
        height = desc.Height;
        std::vector<uint8_t> out(size_t(width) * height * 4);
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        // The uncompressed formats are copied row by row, since the lock's pitch need not equal
        // width * 4, while the output is packed tightly. As little-endian words these formats
        // already lie in memory as B, G, R, A, so no channel is moved.
        if (desc.Format == D3DFMT_A8R8G8B8 || desc.Format == D3DFMT_X8R8G8B8) {
            for (uint32_t y = 0; y < height; ++y)
                std::memcpy(&out[size_t(y) * width * 4], static_cast<uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch, width * 4);
        } else {
            // The decoder is given two strides of different meaning: the output's is one row of
            // pixels, while the locked pitch covers one row of 4 x 4 blocks.
            D3DXDecodeDXT(desc.Format, out.data(), int32_t(width * 4), static_cast<uint8_t*>(locked.pBits),
                          locked.Pitch, int32_t(width), int32_t(height));
        }
        texture->UnlockRect(0);
        return out;
    }

    std::string dir_;
    IDirect3D9* d3d_ = nullptr;
    IDirect3DDevice9* device_ = nullptr;
    HWND hwnd_ = 0;
};

// The same picture goes through three DDS encodings. For each, the header as parsed and the
// texture as loaded must agree on format and levels, and the texels must match ImageMagick's
// direct reading of the PNG.
TEST_F(D3D9ResourcesTest, DDSFilesMadeByImageMagickLoadWithTheirFormatAndMipChain) {
    const std::string png = makeBlocks("blocks");
    const std::vector<uint8_t> truth = readFile(png);
    struct Case {
        const char* compression;
        D3DFORMAT format;
        int tolerance;
    };
    // The tolerance covers the 5:6:5 endpoints. Grey 128 becomes 16 in five bits, which expands to
    // 132, four away; the blocks of pure 0 and 255 survive exactly. The uncompressed file has
    // nothing to round and must match to the bit.
    const Case cases[] = {{"dxt1", D3DFMT_DXT1, 4}, {"dxt5", D3DFMT_DXT5, 4},
                          {"none", D3DFMT_A8R8G8B8, 0}};
    for (const Case& c : cases) {
        const std::string dds = dir_ + "/blocks_" + c.compression + ".dds";
        convert(png + " -alpha on -define dds:compression=" + c.compression + " -define dds:mipmaps=2 " + dds);
        const std::vector<uint8_t> file = readFile(dds);
        // A DDS file starts with a 4-byte magic and a 124-byte header, 128 bytes together, so
        // anything longer has at least some pixel data.
        ASSERT_GT(file.size(), 128u) << c.compression;
        D3DXIMAGE_INFO info{};
        ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(file.data(), uint32_t(file.size()), &info), D3D_OK) << c.compression;
        EXPECT_EQ(info.Format, c.format) << c.compression;
        EXPECT_EQ(info.Width, 16u);
        EXPECT_EQ(info.Height, 8u);
        // The mipmaps option counts the levels below the first: 2 gives 8 x 4 and 4 x 2 besides 16
        // x 8, three in all. The full chain would go on to 2 x 1 and 1 x 1, so this also shows
        // that the file's own count is used.
        EXPECT_EQ(info.MipLevels, 3u) << c.compression;
        EXPECT_EQ(info.ImageFileFormat, D3DXIFF_DDS);
        IDirect3DTexture9* texture = nullptr;
        // Zero width and height, D3DX_FROM_FILE levels and D3DFMT_UNKNOWN all ask for the values
        // in the file. The level count and the 512-byte comparison below then depend on the loader
        // having read them properly.
        ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(device_, file.data(), uint32_t(file.size()), 0, 0, D3DX_FROM_FILE,
                                                      0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                                      nullptr, nullptr, &texture),
                  D3D_OK)
            << c.compression;
        EXPECT_EQ(texture->GetLevelCount(), 3u);
        uint32_t w = 0, h = 0;
        const std::vector<uint8_t> pixels = level0(texture, w, h);
        // Compare with ImageMagick's own reading of the PNG, texel by texel.
        const std::string text = convert(png + " -depth 8 rgba:-");
        ASSERT_EQ(text.size(), size_t(w) * h * 4);
        for (size_t i = 0; i < size_t(w) * h; ++i) {
            const uint8_t* p = &pixels[i * 4];
            const auto* q = reinterpret_cast<const uint8_t*>(&text[i * 4]);
            // The texture's pixels are B, G, R, A and ImageMagick's are R, G, B, A, so index 2 is
            // compared with 0 and index 0 with 2. Alpha is not compared.
            EXPECT_NEAR(p[2], q[0], c.tolerance) << c.compression << " texel " << i;
            EXPECT_NEAR(p[1], q[1], c.tolerance) << c.compression << " texel " << i;
            EXPECT_NEAR(p[0], q[2], c.tolerance) << c.compression << " texel " << i;
        }
        texture->Release();
    }
    (void)truth;
}

// Each case damages one thing in a file that is otherwise good, so a refusal can be traced to that
// one check. Both the header query and the texture loader must give the same error, since either
// can be called without the other.
TEST_F(D3D9ResourcesTest, DamagedDDSIsRefusedWithoutReadingPastTheData) {
    const std::string png = makeBlocks("damaged");
    const std::string dds = dir_ + "/damaged.dds";
    convert(png + " -define dds:compression=dxt1 -define dds:mipmaps=2 " + dds);
    const std::vector<uint8_t> good = readFile(dds);
    ASSERT_GT(good.size(), 128u);
    // The vector is taken by value: every call patches a fresh copy and the good file stays as it
    // was for the next case. The value is written in the host's byte order, which on a
    // little-endian machine is the order of the DDS header.
    auto put = [](std::vector<uint8_t> v, size_t at, uint32_t value) {
        std::memcpy(&v[at], &value, 4);
        return v;
    };
    // The offsets count from the start of the file, magic included, so height is at 12 and width
    // at 16. With three DXT1 levels the pixels take 64 + 16 + 8 = 88 bytes, and dropping one byte
    // leaves only the smallest level short: the size check has to add up the whole chain, not just
    // the first level.
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
        {"short header", std::vector<uint8_t>(good.begin(), good.begin() + 100)},
        {"last level cut", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"no pixels", std::vector<uint8_t>(good.begin(), good.begin() + 128)},
        {"bad magic", put(good, 0, 0x31534444)},
        {"header size", put(good, 4, 100)},
        {"zero width", put(good, 16, 0)},
        {"absurd height", put(good, 12, 0x40000000)},
        {"unknown fourcc", put(good, 84, 0x30303030)},
    };
    for (const auto& [name, bytes] : cases) {
        IDirect3DTexture9* texture = nullptr;
        // The info pointer is null on purpose: the data must be validated even when the caller
        // wants nothing back but the verdict.
        EXPECT_EQ(D3DXGetImageInfoFromFileInMemory(bytes.data(), uint32_t(bytes.size()), nullptr), D3DXERR_INVALIDDATA)
            << name;
        EXPECT_EQ(D3DXCreateTextureFromFileInMemoryEx(device_, bytes.data(), uint32_t(bytes.size()), 0, 0,
                                                      D3DX_FROM_FILE, 0, 0, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT,
                                                      0, nullptr, nullptr, &texture),
                  D3DXERR_INVALIDDATA)
            << name;
        // A refused load must leave the caller's pointer null, otherwise the caller could release
        // or use a texture that was never made.
        EXPECT_EQ(texture, nullptr);
    }
    // A mip count larger than the chain is held to the chain.
    std::vector<uint8_t> many = put(good, 28, 40);
    D3DXIMAGE_INFO info{};
    ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(many.data(), uint32_t(many.size()), &info), D3DXERR_INVALIDDATA);
}

// Here the data goes the other way: texels are written through a lock, saved by the layer and
// decoded by ImageMagick, so a mistake shared by the layer's own reader and writer cannot hide.
TEST_F(D3D9ResourcesTest, SavedDDSIsReadBackByImageMagick) {
    const D3DFORMAT formats[] = {D3DFMT_A8R8G8B8, D3DFMT_DXT5};
    for (D3DFORMAT format : formats) {
        IDirect3DTexture9* texture = nullptr;
        // A level count of zero asks for the full chain: 8, 4, 2 and 1 make the four levels
        // expected below.
        ASSERT_EQ(D3DXCreateTexture(device_, 8, 8, 0, 0, format, D3DPOOL_MANAGED, &texture), D3D_OK);
        EXPECT_EQ(texture->GetLevelCount(), 4u);
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
        if (format == D3DFMT_A8R8G8B8) {
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x) {
                    // Columns 0 to 3 are red and 4 to 7 blue. The two halves catch both swapped
                    // channels and a wrong row pitch, which one flat colour would not.
                    const uint32_t argb = x < 4 ? 0xFFFF0000u : 0xFF0000FFu;
                    std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4, &argb, 4);
                }
        } else {
            // Colour 0 red (0xF800), colour 1 blue, all indices 0; alpha 255.
            for (int b = 0; b < 4; ++b) {
                // An 8 x 8 DXT5 level is two rows of two 16-byte blocks, and the pitch is the
                // length of a block row. Block 3 so starts one pitch down and 16 bytes in.
                uint8_t* block = static_cast<uint8_t*>(locked.pBits) + (b / 2) * locked.Pitch + (b % 2) * 16;
                // The first eight bytes are the alpha half, two endpoints of 255 and zero indices;
                // the last eight are the colour half. The endpoints are little-endian, so 0xF800
                // is stored as 0x00, 0xF8. With index 0 everywhere, every texel takes colour 0 and
                // the whole picture is red.
                const uint8_t data[16] = {255, 255, 0, 0, 0, 0, 0, 0, 0x00, 0xF8, 0x1F, 0x00, 0, 0, 0, 0};
                std::memcpy(block, data, 16);
            }
        }
        ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
        const std::string path = dir_ + "/saved.dds";
        ASSERT_EQ(D3DXSaveTextureToFileA(path.c_str(), D3DXIFF_DDS, texture, nullptr), D3D_OK);
        // The [0] picks the first image of the file, which is the top level. Without it the
        // smaller levels would follow in the output and the length would no longer be 256. Only
        // level 0 was given contents above.
        const std::string text = convert(path + "[0] -depth 8 rgba:-");
        ASSERT_EQ(text.size(), 8u * 8u * 4u) << text;
        const auto* p = reinterpret_cast<const uint8_t*>(text.data());
        EXPECT_EQ(p[0], 255);
        EXPECT_EQ(p[2], 0);
        // Only the uncompressed texture has a blue right half; the DXT5 one was filled with red
        // blocks throughout, so this check would fail for it.
        if (format == D3DFMT_A8R8G8B8) {
            EXPECT_EQ(p[7 * 4 + 2], 255);  // right half blue
            EXPECT_EQ(p[7 * 4 + 0], 0);
        }
        texture->Release();
    }
    // Formats a DDS header cannot describe are refused.
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(D3DXCreateTexture(device_, 4, 4, 1, 0, D3DFMT_R32F, D3DPOOL_MANAGED, &texture), D3D_OK);
    // The test asks for a failing HRESULT, which is negative, and does not tie the layer to one
    // particular code.
    EXPECT_LT(D3DXSaveTextureToFileA((dir_ + "/float.dds").c_str(), D3DXIFF_DDS, texture, nullptr), 0);
    texture->Release();
}

TEST_F(D3D9ResourcesTest, LocksHonourRectanglePitchAndThreads) {
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device_->CreateTexture(10, 6, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    D3DLOCKED_RECT whole{}, part{};
    ASSERT_EQ(texture->LockRect(0, &whole, nullptr, 0), D3D_OK);
    // Ten texels of four bytes make 40, so rows are packed without padding. The pointer arithmetic
    // below uses the same number.
    EXPECT_EQ(whole.Pitch, 40);
    EXPECT_EQ(texture->LockRect(0, &part, nullptr, 0), D3DERR_INVALIDCALL);  // already locked
    ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
    const Rect rect{2, 3, 5, 6};
    ASSERT_EQ(texture->LockRect(0, &part, &rect, 0), D3D_OK);
    // A rectangle lock points at its top-left texel: row 3 and column 2 give 3 * 40 + 2 * 4 = 128
    // bytes. The comparison uses the pointer from the earlier full lock, so it also requires the
    // level's storage to stay at one address from lock to lock.
    EXPECT_EQ(static_cast<uint8_t*>(part.pBits) - static_cast<uint8_t*>(whole.pBits), 3 * 40 + 2 * 4);
    texture->UnlockRect(0);
    // The three rectangles break one rule each on a 10 x 6 level: the right edge 11 lies outside,
    // the left edge is negative, and left equal to right encloses nothing. An empty rectangle is
    // an error here and not a lock of zero size.
    for (const Rect bad : {Rect{0, 0, 11, 6}, Rect{-1, 0, 2, 2}, Rect{3, 3, 3, 4}}) {
        EXPECT_EQ(texture->LockRect(0, &part, &bad, 0), D3DERR_INVALIDCALL);
    }
    texture->Release();
    // DXT levels: sizes by the block formula, locks on whole blocks only.
    ASSERT_EQ(device_->CreateTexture(9, 5, 0, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    EXPECT_EQ(texture->GetLevelCount(), 4u);
    ASSERT_EQ(texture->LockRect(0, &whole, nullptr, 0), D3D_OK);
    // Nine texels round up to three blocks of eight bytes, so the pitch of a block row is 24.
    EXPECT_EQ(whole.Pitch, 3 * 8);
    texture->UnlockRect(0);
    // The left edge 2 falls inside a block. There is no address for a texel within a compressed
    // block, so such a lock is refused and not rounded outwards.
    const Rect unaligned{2, 0, 4, 4};
    EXPECT_EQ(texture->LockRect(0, &part, &unaligned, 0), D3DERR_INVALIDCALL);
    // Both dimensions round up to whole blocks: 9 x 5 is 3 by 2 blocks of 8 bytes, 48 in all. Even
    // a single texel takes one full block, which for DXT5 is 16 bytes.
    EXPECT_EQ(D3D9LevelBytes(D3DFMT_DXT1, 9, 5), 3u * 2u * 8u);
    EXPECT_EQ(D3D9LevelBytes(D3DFMT_DXT5, 1, 1), 16u);
    texture->Release();
}

// The centre pixel of a quad drawn with the bound programs, 0xRRGGBBAA.
uint32_t drawQuad(IDirect3DDevice9* device) { return ferro::test::drawD3D9Quad(device) << 8 | 0xFF; }

// A 1 x 1 texture of one colour (A8R8G8B8 value).
IDirect3DTexture9* solidTexture(IDirect3DDevice9* device, uint32_t argb) {
    // The caller owns the returned texture and must release it. One level of one texel means that
    // filtering and texture coordinates cannot change what a draw samples, so the expected pixel
    // follows from the colour alone.
    IDirect3DTexture9* texture = nullptr;
    EXPECT_EQ(device->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    D3DLOCKED_RECT locked{};
    texture->LockRect(0, &locked, nullptr, 0);
    std::memcpy(locked.pBits, &argb, 4);
    texture->UnlockRect(0);
    return texture;
}

// HLSL compiled for the profile; null (with the compiler's text as the
// failure) when it does not compile.
ID3DXBuffer* compileHlsl(const std::string& source, const char* entry, const char* profile,
                         ID3DXConstantTable** table = nullptr) {
    // The caller owns the returned code, and the constant table too when it asked for one. The
    // error buffer is read for the failure message and then released here, whatever the result, so
    // callers never see it.
    ID3DXBuffer *code = nullptr, *errors = nullptr;
    const HRESULT hr = D3DXCompileShader(source.c_str(), uint32_t(source.size()), nullptr, nullptr, entry, profile, 0,
                                         &code, &errors, table);
    EXPECT_EQ(hr, D3D_OK) << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
    if (errors) errors->Release();
    return code;
}

// This is the whole path in one draw: source to code with a macro, code to shader objects, a
// constant set by name through the table, and a texel times the vertex colour times that constant
// read back from the target.
TEST_F(D3D9ResourcesTest, HlslProgramsDrawWithTextureAndConstantTable) {
    const char* vs =
        "struct VOut { float4 pos : POSITION; float2 uv : TEXCOORD0; float4 col : COLOR0; };\n"
        "VOut VSMain(float3 pos : POSITION, float2 uv : TEXCOORD0, float4 col : COLOR0) {\n"
        "  VOut o; o.pos = float4(pos * SCALE, 1); o.uv = uv; o.col = col; return o; }\n";
    const char* ps =
        "sampler2D tex : register(s0);\n"
        "float4 tint;\n"
        "float4 PSMain(float2 uv : TEXCOORD0, float4 col : COLOR0) : COLOR { return tex2D(tex, uv) * col * tint; }\n";
    // The macro list has no count: the pair of null pointers ends it, and leaving that out would
    // send the compiler past the array.
    const D3DXMACRO macros[] = {{"SCALE", "1.0"}, {nullptr, nullptr}};
    ID3DXBuffer *vsCode = nullptr, *psCode = nullptr, *errors = nullptr;
    ID3DXConstantTable *vsTable = nullptr, *psTable = nullptr;
    ASSERT_EQ(D3DXCompileShader(vs, uint32_t(strlen(vs)), macros, nullptr, "VSMain", "vs_2_0", 0, &vsCode, &errors,
                                &vsTable),
              D3D_OK)
        << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
    ASSERT_EQ(D3DXCompileShader(ps, uint32_t(strlen(ps)), nullptr, nullptr, "PSMain", "ps_2_0", 0, &psCode, &errors,
                                &psTable),
              D3D_OK)
        << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
    D3DXCONSTANT_DESC desc{};
    // The handle comes from a lookup by name with no parent, which means a top-level constant. The
    // tint must occupy one float register, and the sampler must stay at the s0 its declaration
    // asked for, because SetTexture(0) below binds to that stage.
    ASSERT_EQ(psTable->GetConstantDesc(psTable->GetConstantByName(nullptr, "tint"), &desc, nullptr), D3D_OK);
    EXPECT_EQ(desc.RegisterSet, D3DXRS_FLOAT4);
    EXPECT_EQ(desc.RegisterCount, 1u);
    ASSERT_EQ(psTable->GetConstantDesc(psTable->GetConstantByName(nullptr, "tex"), &desc, nullptr), D3D_OK);
    EXPECT_EQ(desc.RegisterSet, D3DXRS_SAMPLER);
    EXPECT_EQ(desc.RegisterIndex, 0u);

    IDirect3DVertexShader9* vertex = nullptr;
    IDirect3DPixelShader9* pixel = nullptr;
    ASSERT_EQ(device_->CreateVertexShader(static_cast<const uint32_t*>(vsCode->GetBufferPointer()), &vertex), D3D_OK);
    ASSERT_EQ(device_->CreatePixelShader(static_cast<const uint32_t*>(psCode->GetBufferPointer()), &pixel), D3D_OK);
    // Shader kinds do not mix.
    IDirect3DPixelShader9* wrong = nullptr;
    // Vertex code is offered as a pixel shader. Refusing it at creation keeps the mistake out of a
    // later draw, where it would be harder to trace.
    EXPECT_EQ(device_->CreatePixelShader(static_cast<const uint32_t*>(vsCode->GetBufferPointer()), &wrong),
              D3DERR_INVALIDCALL);
    // The texel is red 0x80, green 0xFF, blue 0x40. The tint halves only green, so the expected
    // centre is 0x80, 0x80, 0x40; the other two channels show that texel and vertex colour pass
    // through unchanged.
    IDirect3DTexture9* texture = solidTexture(device_, 0xFF80FF40u);
    device_->SetTexture(0, texture);
    device_->SetVertexShader(vertex);
    device_->SetPixelShader(pixel);
    const float tint[4] = {1.0f, 0.5f, 1.0f, 1.0f};
    ASSERT_EQ(psTable->SetFloatArray(device_, "tint", tint, 4), D3D_OK);
    const uint32_t centre = drawQuad(device_);
    // Red is in the top byte, then green, then blue, as drawQuad packs them. The margin of 2
    // absorbs rounding: 0.5 * 255 is 127.5, which may come back as 127 or 128.
    EXPECT_NEAR(int(centre >> 24), 0x80, 2);
    EXPECT_NEAR(int(centre >> 16 & 0xFF), 0x80, 2);
    EXPECT_NEAR(int(centre >> 8 & 0xFF), 0x40, 2);

    device_->SetVertexShader(nullptr);
    device_->SetPixelShader(nullptr);
    device_->SetTexture(0, nullptr);
    // The list names the base class because the pointers have different types and the compiler
    // could not deduce a common one. The shaders and the texture were unbound first, so the device
    // no longer draws with them when they are released.
    for (ID3D9Unknown* object : std::initializer_list<ID3D9Unknown*>{vertex, pixel, texture, vsCode, psCode, vsTable, psTable}) {
        object->Release();
    }
}

// Arrays of scalars and small vectors take a register per element, the
// values set through the table land one element a register (the .x of each
// for `float`), and a matrix set from a value list takes it row by row into
// its column registers: the program reads each back where it was set.
// Constants declared together each take a register of their own (c0, c1,
// then c2 for the vector after them), and a draw reads each from its own.
TEST_F(D3D9ResourcesTest, ScalarsDeclaredTogetherTakeARegisterEach) {
    const char* ps =
        "float a, b;\n"
        "float4 tint;\n"
        "float4 PSMain(float2 uv : TEXCOORD0) : COLOR { return float4(a, b, tint.z, 1); }\n";
    ID3DXConstantTable* table = nullptr;
    ID3DXBuffer* code = compileHlsl(ps, "PSMain", "ps_2_0", &table);
    ASSERT_TRUE(code && table);
    // Each row is a name with its first register and its number of registers. A compiler that
    // packed the two scalars into one register would report index 0 for both.
    const struct {
        const char* name;
        uint32_t index, count;
    } expected[] = {{"a", 0, 1}, {"b", 1, 1}, {"tint", 2, 1}};
    for (const auto& x : expected) {
        D3DXCONSTANT_DESC desc{};
        ASSERT_EQ(table->GetConstantDesc(table->GetConstantByName(nullptr, x.name), &desc, nullptr), D3D_OK) << x.name;
        EXPECT_EQ(desc.RegisterIndex, x.index) << x.name;
        EXPECT_EQ(desc.RegisterCount, x.count) << x.name;
    }
    IDirect3DPixelShader9* pixel = nullptr;
    ASSERT_EQ(device_->CreatePixelShader(static_cast<const uint32_t*>(code->GetBufferPointer()), &pixel), D3D_OK);
    device_->SetPixelShader(pixel);
    // Three registers of four floats: 0.25 is c0.x, 0.75 is c1.x and 0.5 is c2.z. Every other slot
    // holds 0.9, which would show as about 0xE6, so a value read from the wrong register or
    // component, such as b from c0.y, is seen at once.
    const float registers[12] = {0.25f, 0.9f, 0.9f, 0.9f, 0.75f, 0.9f, 0.9f, 0.9f, 0.9f, 0.9f, 0.5f, 0.9f};
    ASSERT_EQ(device_->SetPixelShaderConstantF(0, registers, 3), D3D_OK);
    const uint32_t centre = drawQuad(device_);
    EXPECT_NEAR(int(centre >> 24), 0x40, 2);
    EXPECT_NEAR(int(centre >> 16 & 0xFF), 0xBF, 2);
    EXPECT_NEAR(int(centre >> 8 & 0xFF), 0x80, 2);
    device_->SetPixelShader(nullptr);
    pixel->Release();
    table->Release();
    code->Release();
}

// Four-bone skinning with the usual float4x3 palette: each bone takes three
// registers (a column each), and the palette set through the table moves the
// quad's centre where the same blend computed here puts it.
TEST_F(D3D9ResourcesTest, AFloat4x3BonePaletteSkinsAsTheCpuDoes) {
    // The program draws the quad at its untouched position and sends the skinned position out as
    // the vertex colour. The quad so always covers the centre pixel, and the blend can be read
    // from the target as a colour, provided its components stay between 0 and 1.
    const char* vs =
        "float4x3 bones[4];\n"
        "float4 weights;\n"
        "struct VOut { float4 pos : POSITION; float4 col : COLOR0; };\n"
        "VOut VSMain(float3 pos : POSITION) {\n"
        "  float4 v = float4(pos, 1);\n"
        "  float3 p = weights.x * mul(v, bones[0]) + weights.y * mul(v, bones[1]) +\n"
        "             weights.z * mul(v, bones[2]) + weights.w * mul(v, bones[3]);\n"
        "  VOut o; o.pos = float4(pos, 1); o.col = float4(p, 1); return o; }\n";
    const char* ps = "float4 PSMain(float4 col : COLOR0) : COLOR { return col; }\n";
    ID3DXConstantTable* table = nullptr;
    ID3DXBuffer* vsCode = compileHlsl(vs, "VSMain", "vs_2_0", &table);
    ID3DXBuffer* psCode = compileHlsl(ps, "PSMain", "ps_2_0");
    ASSERT_TRUE(vsCode && psCode && table);
    D3DXCONSTANT_DESC desc{};
    ASSERT_EQ(table->GetConstantDesc(table->GetConstantByName(nullptr, "bones"), &desc, nullptr), D3D_OK);
    // Four bones of three columns each make 12 registers. Rows and columns still describe one
    // matrix as it was declared, four by three, not as it lies in the registers.
    EXPECT_EQ(desc.RegisterCount, 12u);
    EXPECT_EQ(desc.Rows, 4u);
    EXPECT_EQ(desc.Columns, 3u);

    // Bone b: rows 0-1 anything, row 2 (z) and row 3 (translation) distinct
    // per bone; the centre (0, 0, 0.5) reads only those two rows.
    D3DMATRIX bones[4]{};
    // All sixteen entries are filled, also the fourth column that a float4x3 does not have.
    // SetMatrixArray is given full 4 x 4 matrices and must step over that column; taking it along
    // would shift the values of the next bone.
    for (int b = 0; b < 4; ++b)
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) bones[b].m[r][c] = 0.05f * float(b + 1) + 0.1f * float(r) + 0.02f * float(c);
    const float weights[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    float expected[3] = {0, 0, 0};
    // The weights add up to 1, and the weighted sum of b + 1 is 3. For the first component this
    // gives 0.075 * 3 + 0.4 = 0.625, or 159 of 255; the others come to 0.655 and 0.685. None
    // reaches 1, so clamping of the colour cannot hide a wrong result.
    for (int b = 0; b < 4; ++b)
        for (int c = 0; c < 3; ++c) expected[c] += weights[b] * (0.5f * bones[b].m[2][c] + bones[b].m[3][c]);

    IDirect3DVertexShader9* vertex = nullptr;
    IDirect3DPixelShader9* pixel = nullptr;
    ASSERT_EQ(device_->CreateVertexShader(static_cast<const uint32_t*>(vsCode->GetBufferPointer()), &vertex), D3D_OK);
    ASSERT_EQ(device_->CreatePixelShader(static_cast<const uint32_t*>(psCode->GetBufferPointer()), &pixel), D3D_OK);
    device_->SetVertexShader(vertex);
    device_->SetPixelShader(pixel);
    ASSERT_EQ(table->SetMatrixArray(device_, "bones", bones, 4), D3D_OK);
    ASSERT_EQ(table->SetFloatArray(device_, "weights", weights, 4), D3D_OK);
    const uint32_t centre = drawQuad(device_);
    for (int c = 0; c < 3; ++c) {
        // The shift walks down the packed pixel: 24 for red, 16 for green and 8 for blue, matching
        // x, y and z of the skinned position.
        EXPECT_NEAR(int(centre >> (24 - 8 * c) & 0xFF), int(std::lround(expected[c] * 255.0f)), 2) << c;
    }
    device_->SetVertexShader(nullptr);
    device_->SetPixelShader(nullptr);
    for (ID3D9Unknown* object : std::initializer_list<ID3D9Unknown*>{vertex, pixel, vsCode, psCode, table}) {
        object->Release();
    }
}

// The table's description of arrays and matrices is checked first, then the same constants are set
// by name and read by a draw, so a description that disagrees with what the program reads does not
// pass.
TEST_F(D3D9ResourcesTest, ConstantArraysTakeARegisterPerElement) {
    const char* ps =
        "float w[15];\n"
        "float2 pair[3];\n"
        "float3x2 m;\n"
        "float4 PSMain(float2 uv : TEXCOORD0) : COLOR {\n"
        "  float s = 0; for (int i = 0; i < 15; ++i) s += w[i];\n"
        "  return float4(s, pair[2].y, m[2][1], 1); }\n";
    ID3DXBuffer *code = nullptr, *errors = nullptr;
    ID3DXConstantTable* table = nullptr;
    ASSERT_EQ(D3DXCompileShader(ps, uint32_t(strlen(ps)), nullptr, nullptr, "PSMain", "ps_3_0", 0, &code, &errors,
                                &table),
              D3D_OK)
        << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
    struct Expected {
        const char* name;
        uint32_t registers, rows, columns, elements, bytes;
    };
    // Bytes counts the values as the caller supplies them, not the registers: w is 15 floats or 60
    // bytes although it spans 15 registers. The 3 x 2 matrix takes two registers, one per column,
    // but still has six floats or 24 bytes.
    const Expected expected[] = {{"w", 15, 1, 1, 15, 60}, {"pair", 3, 1, 2, 3, 24}, {"m", 2, 3, 2, 1, 24}};
    std::set<uint32_t> used;
    for (const Expected& x : expected) {
        D3DXCONSTANT_DESC desc{};
        ASSERT_EQ(table->GetConstantDesc(table->GetConstantByName(nullptr, x.name), &desc, nullptr), D3D_OK) << x.name;
        EXPECT_EQ(desc.RegisterSet, D3DXRS_FLOAT4) << x.name;
        EXPECT_EQ(desc.RegisterCount, x.registers) << x.name;
        EXPECT_EQ(desc.Rows, x.rows) << x.name;
        EXPECT_EQ(desc.Columns, x.columns) << x.name;
        EXPECT_EQ(desc.Elements, x.elements) << x.name;
        EXPECT_EQ(desc.Bytes, x.bytes) << x.name;
        // Inserting every register of every constant into one set fails on the second use of a
        // number, so overlapping ranges are found whatever order the compiler placed them in.
        for (uint32_t r = desc.RegisterIndex; r < desc.RegisterIndex + desc.RegisterCount; ++r)
            EXPECT_TRUE(used.insert(r).second) << x.name << " shares register " << r;
    }

    IDirect3DPixelShader9* pixel = nullptr;
    ASSERT_EQ(device_->CreatePixelShader(static_cast<const uint32_t*>(code->GetBufferPointer()), &pixel), D3D_OK);
    device_->SetPixelShader(pixel);
    // Weights 1..15 over 240 sum to one half; only the last tap is large
    // enough to show alone, so every element must arrive.
    float weights[15];
    // The numbers 1 to 15 add up to 120, and 120 / 240 is one half. Each element has its own
    // weight, so an element that is lost or read twice changes the sum by its own amount.
    for (int i = 0; i < 15; ++i) weights[i] = float(i + 1) / 240.0f;
    // Only the last value is read by the program, as pair[2].y, and the fillers of 0.9 would show
    // as about 0xE6. If the six floats were packed into registers four at a time, the third
    // element would not find it.
    const float pairs[6] = {0.9f, 0.9f, 0.9f, 0.9f, 0.9f, 0.25f};
    const float matrix[6] = {0.9f, 0.9f, 0.9f, 0.9f, 0.9f, 0.75f};  // rows of three by two; m[2][1] last
    ASSERT_EQ(table->SetFloatArray(device_, "w", weights, 15), D3D_OK);
    ASSERT_EQ(table->SetFloatArray(device_, "pair", pairs, 6), D3D_OK);
    ASSERT_EQ(table->SetFloatArray(device_, "m", matrix, 6), D3D_OK);
    const uint32_t centre = drawQuad(device_);
    EXPECT_NEAR(int(centre >> 24), 0x80, 2);
    EXPECT_NEAR(int(centre >> 16 & 0xFF), 0x40, 2);
    EXPECT_NEAR(int(centre >> 8 & 0xFF), 0xBF, 2);

    // A shorter list sets only the leading elements; the rest keep theirs.
    const float half[2] = {0.0f, 0.0f};
    ASSERT_EQ(table->SetFloatArray(device_, "w", half, 2), D3D_OK);
    // Clearing the first two weights takes 1 + 2 = 3 from the 120, which leaves 117 / 240 or about
    // 124 of 255. Had the call cleared the whole array the result would be 0, and had it done
    // nothing the result would be about 128, so the margin of 2 tells all three apart.
    EXPECT_NEAR(int(drawQuad(device_) >> 24), int(std::lround(255.0 * 117.0 / 240.0)), 2);

    device_->SetPixelShader(nullptr);
    for (ID3D9Unknown* object : std::initializer_list<ID3D9Unknown*>{pixel, code, table}) object->Release();
}

// Both stages' constants live in one linked GL program: each stage keeps
// its own registers, whether the two declare the same amount or not.
TEST_F(D3D9ResourcesTest, EachStageKeepsItsOwnConstants) {
    struct Case {
        const char* vertexConstants;
        const char* vertexUse;
    };
    // The first case gives both stages one register each, the second gives the vertex stage three
    // and the pixel stage one. The sum in the second case makes the program use all three
    // elements.
    const Case cases[] = {
        {"float4 shade;", "shade"},
        {"float4 shades[3];", "shades[0] + shades[1] + shades[2]"},
    };
    // The vertex colour is multiplied by zero, so it cannot affect the result, yet the pixel
    // program still takes it as an input. Only the pixel stage's own constant decides the colour
    // of the pixel.
    const char* ps =
        "float4 fogColour;\n"
        "float4 PSMain(float4 col : COLOR0) : COLOR { return fogColour + col * 0.0; }\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vertexConstants);
        const std::string vs = std::string(c.vertexConstants) +
                               "\nstruct VOut { float4 pos : POSITION; float4 col : COLOR0; };\n"
                               "VOut VSMain(float3 pos : POSITION, float4 col : COLOR0) {\n"
                               "  VOut o; o.pos = float4(pos, 1); o.col = col * " +
                               c.vertexUse + "; return o; }\n";
        ID3DXBuffer* vsCode = compileHlsl(vs, "VSMain", "vs_2_0");
        ID3DXBuffer* psCode = compileHlsl(ps, "PSMain", "ps_2_0");
        ASSERT_TRUE(vsCode && psCode);
        IDirect3DVertexShader9* vertex = nullptr;
        IDirect3DPixelShader9* pixel = nullptr;
        ASSERT_EQ(device_->CreateVertexShader(static_cast<const uint32_t*>(vsCode->GetBufferPointer()), &vertex), D3D_OK);
        ASSERT_EQ(device_->CreatePixelShader(static_cast<const uint32_t*>(psCode->GetBufferPointer()), &pixel), D3D_OK);
        device_->SetVertexShader(vertex);
        device_->SetPixelShader(pixel);
        // Vertex c0 is red and pixel c0 is green. If the two stages shared registers, one of them
        // would overwrite the other or the pixel would come out red. Three registers are set in
        // both cases, though the first program declares only one.
        const float vertexValues[12] = {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
        const float fog[4] = {0.0f, 1.0f, 0.0f, 1.0f};
        ASSERT_EQ(device_->SetVertexShaderConstantF(0, vertexValues, 3), D3D_OK);
        ASSERT_EQ(device_->SetPixelShaderConstantF(0, fog, 1), D3D_OK);
        // The capture has to exist before the draw, because that is when the pair of shaders is
        // linked and a link failure would be logged. It is made anew in each round, so one case's
        // messages do not reach the next.
        platform::DebugOutputCapture log;
        const uint32_t centre = drawQuad(device_);
        EXPECT_EQ(log.text().find("link failed"), std::string::npos) << log.text();
        EXPECT_NEAR(int(centre >> 24), 0x00, 2);
        EXPECT_NEAR(int(centre >> 16 & 0xFF), 0xFF, 2);
        EXPECT_NEAR(int(centre >> 8 & 0xFF), 0x00, 2);
        device_->SetVertexShader(nullptr);
        device_->SetPixelShader(nullptr);
        for (ID3D9Unknown* object : std::initializer_list<ID3D9Unknown*>{vertex, pixel, vsCode, psCode}) object->Release();
    }
}

// Pixel programs of model 1.4 assemble but cannot be translated; the
// device says why instead of failing without a word.
TEST_F(D3D9ResourcesTest, PixelProgramsTheLayerCannotTranslateAreRefusedWithAReason) {
    const char* source = "ps_1_4\ntexld r0, t0\nmov r0, r0\n";
    ID3DXBuffer *code = nullptr, *errors = nullptr;
    // Assembling must succeed, otherwise the refusal below could not be put down to the
    // translation step inside CreatePixelShader.
    ASSERT_EQ(D3DXAssembleShader(source, uint32_t(strlen(source)), nullptr, nullptr, 0, &code, &errors), D3D_OK)
        << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
    IDirect3DPixelShader9* pixel = nullptr;
    platform::DebugOutputCapture log;
    EXPECT_EQ(device_->CreatePixelShader(static_cast<const uint32_t*>(code->GetBufferPointer()), &pixel),
              D3DERR_INVALIDCALL);
    // Nothing is made on refusal, which is why only the code buffer is released at the end.
    EXPECT_EQ(pixel, nullptr);
    EXPECT_NE(log.text().find("[IDirect3DDevice9::CreatePixelShader] The shader code cannot be used: "),
              std::string::npos)
        << log.text();
    code->Release();
}

// Shader code handed to the device as it is, past its version's limits
// (loops nested five deep in vs_3_0, a pixel program reading c32 of
// ps_2_0's 32), is refused with the limit named, never translated for the
// driver; the same code within them is made.
TEST_F(D3D9ResourcesTest, ShaderCodePastItsVersionsLimitsIsRefusedWithTheLimit) {
    // All the rep instructions come before all the endrep ones, so the loops lie inside each
    // other; pairing them up would give a row of loops of depth 1. One integer constant serves
    // every level as its count of two.
    auto nestedRep = [](int depth) {
        std::vector<uint32_t> code{0xFFFE0300u,
                                   0x0200001Fu, 0x80000000u, 0x900F0000u,  // dcl_position v0
                                   0x0200001Fu, 0x80000000u, 0xE00F0000u,              // dcl_position o0
                                   0x05000030u, 0xF00F0000u, 2, 0, 0, 0};              // defi i0, 2, 0, 0, 0
        for (int i = 0; i < depth; ++i) code.insert(code.end(), {0x01000026u, 0xF0E40000u});  // rep i0
        for (int i = 0; i < depth; ++i) code.push_back(0x00000027u);                            // endrep
        code.insert(code.end(), {0x02000001u, 0xE00F0000u, 0x90E40000u, 0x0000FFFFu});      // mov o0, v0
        return code;
    };
    // The register number sits in the low bits of the source operand: 0x20 is 32, the first one
    // past c0 to c31. The limit is phrased as a count, so reading c32 alone is reported as 33
    // registers.
    const std::vector<uint32_t> pixel32{0xFFFF0200u, 0x02000001u, 0x800F0800u, 0xA0E40020u, 0x0000FFFFu};
    struct Case {
        std::vector<uint32_t> code;
        bool pixel;
        const char* limit;  // "" when the code is within its limits
    };
    // Depths 5 and 4 stand on either side of the limit. The accepted one shows that it is the
    // depth that is refused and not the hand-written code around it.
    const Case cases[] = {
        {nestedRep(5), false, "nests loops 5 deep, more than the 4 of vs_3_0"},
        {nestedRep(4), false, ""},
        {pixel32, true, "33 float constant registers, more than the 32 of ps_2_0"},
    };
    for (const Case& c : cases) {
        platform::DebugOutputCapture log;
        IDirect3DVertexShader9* vertex = nullptr;
        IDirect3DPixelShader9* pixel = nullptr;
        // Only one of the two pointers is passed on, so both start out null and are released only
        // if set. That also covers the refused cases, where neither is filled.
        const HRESULT made = c.pixel ? device_->CreatePixelShader(c.code.data(), &pixel)
                                     : device_->CreateVertexShader(c.code.data(), &vertex);
        if (*c.limit) {
            EXPECT_EQ(made, D3DERR_INVALIDCALL) << c.limit;
            EXPECT_NE(log.text().find(c.limit), std::string::npos) << log.text();
        } else {
            EXPECT_EQ(made, D3D_OK) << log.text();
        }
        if (vertex) vertex->Release();
        if (pixel) pixel->Release();
    }
}

// A level locked on one thread (a loader writing it) is not uploaded by a
// draw on the device thread: the draw keeps the last unlocked contents, and
// the unlock brings the new ones to the next draw.
TEST_F(D3D9ResourcesTest, DrawsUploadOnlyLevelsThatAreNotLocked) {
    const char* source = "ps_2_0\ndcl t0.xy\ndcl_2d s0\ntexld r0, t0, s0\nmov oC0, r0\n";
    ID3DXBuffer *code = nullptr, *errors = nullptr;
    ASSERT_EQ(D3DXAssembleShader(source, uint32_t(strlen(source)), nullptr, nullptr, 0, &code, &errors), D3D_OK);
    IDirect3DPixelShader9* pixel = nullptr;
    ASSERT_EQ(device_->CreatePixelShader(static_cast<const uint32_t*>(code->GetBufferPointer()), &pixel), D3D_OK);
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device_->CreateTexture(2, 2, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    // With unlock false the level is left locked when the lambda returns, and somebody else has to
    // unlock it. An ASSERT in here ends only the lambda, not the test around it.
    auto fill = [&](uint32_t level, uint32_t argb, bool unlock) {
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(texture->LockRect(level, &locked, nullptr, 0), D3D_OK);
        // The texture is 2 x 2 with one smaller level, so level 1 has a single texel. The two
        // levels get different colours, red and blue, and a draw that sampled the wrong one would
        // be noticed.
        const uint32_t side = level == 0 ? 2 : 1;
        for (uint32_t y = 0; y < side; ++y)
            for (uint32_t x = 0; x < side; ++x)
                std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * uint32_t(locked.Pitch) + x * 4, &argb, 4);
        if (unlock) {
            ASSERT_EQ(texture->UnlockRect(level), D3D_OK);
        }
    };
    fill(0, 0xFFFF0000u, true);
    fill(1, 0xFF0000FFu, true);
    device_->SetTexture(0, texture);
    device_->SetPixelShader(pixel);
    EXPECT_EQ(drawQuad(device_) >> 8, 0xFF0000u);

    // Another level changes, so the next draw uploads; meanwhile a loader
    // thread has level 0 locked and half written.
    fill(1, 0xFF0000FFu, true);
    // The thread is joined before the draw, so there is no race in the test: the green texels are
    // completely written and the level is certainly still locked. What is tested is the state of
    // the lock, not timing.
    std::thread loader([&] { fill(0, 0xFF00FF00u, false); });
    loader.join();
    EXPECT_EQ(drawQuad(device_) >> 8, 0xFF0000u);  // still locked: the old texels
    // The lock was taken on the loader thread and is ended here on the test's thread, so a lock
    // must belong to the level and not to the thread that took it.
    ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
    // No further lock or change comes between the two draws. The unlock alone has to mark level 0
    // as changed, or the texture would stay red for good.
    EXPECT_EQ(drawQuad(device_) >> 8, 0x00FF00u);

    device_->SetPixelShader(nullptr);
    device_->SetTexture(0, nullptr);
    pixel->Release();
    texture->Release();
    code->Release();
}

// No vertex shader is set, so fixed-function vertex processing has to supply the texture
// coordinate that the pixel program reads as t0. This pairs a translated pixel stage with one the
// layer provides itself.
TEST_F(D3D9ResourcesTest, AssembledPixelProgramDrawsWithFixedFunctionVertices) {
    const char* source = "ps_2_0\ndcl t0.xy\ndcl_2d s0\ntexld r0, t0, s0\nmul r0, r0, c2\nmov oC0, r0\n";
    ID3DXBuffer *code = nullptr, *errors = nullptr;
    ASSERT_EQ(D3DXAssembleShader(source, uint32_t(strlen(source)), nullptr, nullptr, 0, &code, &errors), D3D_OK)
        << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
    IDirect3DPixelShader9* pixel = nullptr;
    ASSERT_EQ(device_->CreatePixelShader(static_cast<const uint32_t*>(code->GetBufferPointer()), &pixel), D3D_OK);
    IDirect3DTexture9* texture = solidTexture(device_, 0xFFFFFFFFu);
    device_->SetTexture(0, texture);
    device_->SetPixelShader(pixel);
    // The values go to register 2, the c2 named in the program, with one register as the count.
    // The texture is white, so the pixel is the constant itself: 0, 0xFF and about 0x80.
    const float c2[4] = {0.0f, 1.0f, 0.5f, 1.0f};
    ASSERT_EQ(device_->SetPixelShaderConstantF(2, c2, 1), D3D_OK);
    const uint32_t centre = drawQuad(device_);
    EXPECT_NEAR(int(centre >> 24), 0x00, 2);
    EXPECT_NEAR(int(centre >> 16 & 0xFF), 0xFF, 2);
    EXPECT_NEAR(int(centre >> 8 & 0xFF), 0x80, 2);
    device_->SetPixelShader(nullptr);
    device_->SetTexture(0, nullptr);
    pixel->Release();
    texture->Release();
    code->Release();
}

TEST_F(D3D9ResourcesTest, CompileErrorsComeBackAsText) {
    // Ten thousand parentheses would exhaust the compiler's stack.
    const std::string deep = "float4 main() : COLOR { return " + std::string(10000, '(') + "1" +
                             std::string(10000, ')') + "; }";
    // The expected text is only a part of the message, so a case does not depend on line numbers
    // or on the wording around it. The sources are bare pointers, and the string with the
    // parentheses must outlive the table that points into it.
    struct Case {
        const char* source;
        const char* profile;
        const char* expected;
    };
    const Case cases[] = {
        {"float4 main() : COLOR { return undefinedThing; }", "ps_2_0", "undefinedThing"},
        {"float4 main() : COLOR { return 1; }", "xs_9_9", "invalid profile"},
        {"float4 main() : COLOR { return 1; }", "ps_9_9", "invalid profile"},
        {"float4 main() : COLOR { return 1; }", "ps_2_", "invalid profile"},
        {deep.c_str(), "ps_2_0", "nested deeper than 256 levels"},
        // A global that comes again, with another type or the same: the
        // front end dereferenced a null pointer on the first form.
        {"float4 m[2];\nfloat3 m[2];\nfloat4 main() : COLOR { return 1; }", "ps_2_0", "redefinition of 'm'"},
        {"static float4 m;\nfloat3 m;\nfloat4 main() : COLOR { return 1; }", "ps_2_0", "redefinition of 'm'"},
        {"cbuffer A { float4 m; };\nfloat3 m;\nfloat4 main() : COLOR { return 1; }", "ps_2_0",
         "redefinition of 'm'"},
        {"float4 a, m;\n/* m */ float4 m = float4(1, 2, 3, 4);\nfloat4 main() : COLOR { return 1; }", "ps_2_0",
         "redefinition of 'm'"},
        {"struct S { float a; } s;\nfloat4 s;\nfloat4 main() : COLOR { return 1; }", "ps_2_0",
         "redefinition of 's'"},
        // The second declaration broken: its array size or register left
        // open and cut short by a body or the text's end, its ';' lost, the
        // whole of it in a macro, or inside the first one's open array size.
        // The front end declares the name all the same, and dereferenced a
        // null pointer on each of them.
        {"float4 a[2];\nfloat3 a[k\nfloat4 main() : COLOR { return a[0]; }", "ps_2_0", "redefinition of 'a'"},
        {"float4 a[2];\nfloat3 a[k", "ps_2_0", "redefinition of 'a'"},
        {"float4 a[2];\nfloat3 a[k; float4 b[3];", "vs_2_0", "redefinition of 'a'"},
        {"float4 a[2];\nfloat3 a : register(c0\nfloat4 main() : COLOR { return 1; }", "ps_2_0",
         "redefinition of 'a'"},
        {"float4 a;\nfloat3 a float4 main() : COLOR { return 1; }", "ps_2_0", "redefinition of 'a'"},
        {"float4 a[4 a[2];\nfloat4 main() : COLOR { return 1; }", "ps_2_0", "redefinition of 'a'"},
        {"#define AGAIN float3 a[k\nfloat4 a[2];\nAGAIN\nfloat4 main() : COLOR { return 1; }", "ps_2_0",
         "redefinition of 'a'"},
    };
    for (const Case& c : cases) {
        ID3DXBuffer *code = nullptr, *errors = nullptr;
        // A failed compile must leave the code null and fill in the errors. The next lines read
        // the error buffer, which is why its presence is a fatal assertion while the others let
        // the loop go on.
        EXPECT_LT(D3DXCompileShader(c.source, uint32_t(strlen(c.source)), nullptr, nullptr, "main", c.profile, 0, &code,
                                    &errors, nullptr),
                  0);
        EXPECT_EQ(code, nullptr);
        ASSERT_NE(errors, nullptr);
        EXPECT_NE(std::string(static_cast<const char*>(errors->GetBufferPointer())).find(c.expected), std::string::npos)
            << static_cast<const char*>(errors->GetBufferPointer());
        errors->Release();
    }
    // Names that only look alike compile: a struct's member, a function's
    // local and parameter, overloads and their prototype, a comment and a
    // macro line.
    const char* alike =
        "struct V { float4 m : COLOR0; };\n"
        "// float4 m;\n"
        "#define M m\n"
        "float4 m = float4(0.5, 0.5, 0.5, 1);\n"
        "float4 f(float4 m);\n"
        "float4 f(float4 m) { return m; }\n"
        "float4 f(float a, float b) { float4 m = a + b; return m; }\n"
        "float4 main(V v) : COLOR { return f(M) + f(1, 2) * 0 + v.m * 0; }\n";
    // Success is required under both profiles, because a check for repeated names that is too
    // eager would reject valid programs. That is the opposite mistake to the cases above and would
    // not show in them.
    for (const char* profile : {"ps_2_0", "ps_3_0"}) {
        ID3DXBuffer *code = nullptr, *errors = nullptr;
        EXPECT_EQ(D3DXCompileShader(alike, uint32_t(strlen(alike)), nullptr, nullptr, "main", profile, 0, &code,
                                    &errors, nullptr),
                  0)
            << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
        if (code) code->Release();
        if (errors) errors->Release();
    }
    ID3DXBuffer *code = nullptr, *errors = nullptr;
    // The version line is valid, so the assembler gets as far as the unknown instruction and the
    // error is about that one.
    const char* bad = "ps_2_0\nfrobnicate r0, r1\n";
    EXPECT_LT(D3DXAssembleShader(bad, uint32_t(strlen(bad)), nullptr, nullptr, 0, &code, &errors), 0);
    ASSERT_NE(errors, nullptr);
    EXPECT_NE(std::string(static_cast<const char*>(errors->GetBufferPointer())).find("error"), std::string::npos);
    errors->Release();
}

// The same compressed bytes are decoded twice, once by the layer's CPU decoder and once by the GL
// driver, and compared byte by byte. How well ImageMagick compressed the picture does not matter,
// as both decoders start from its result.
TEST_F(D3D9ResourcesTest, DXTDecodeMatchesMesasS3TCWithinTwo) {
    using GenTextures = void (*)(int, unsigned*);
    using BindTexture = void (*)(unsigned, unsigned);
    using CompressedTexImage2D = void (*)(unsigned, int, unsigned, int, int, int, int, const void*);
    using GetTexImage = void (*)(unsigned, int, unsigned, unsigned, void*);
    using DeleteTextures = void (*)(int, const unsigned*);
    // The functions are looked up by name at run time, so each may come back null. All five are
    // checked together before the first is called, and the compression extension is checked
    // separately because an entry point does not prove that a format is supported.
    auto genTextures = reinterpret_cast<GenTextures>(getProcAddress("glGenTextures"));
    auto bindTexture = reinterpret_cast<BindTexture>(getProcAddress("glBindTexture"));
    auto compressed = reinterpret_cast<CompressedTexImage2D>(getProcAddress("glCompressedTexImage2D"));
    auto getTexImage = reinterpret_cast<GetTexImage>(getProcAddress("glGetTexImage"));
    auto deleteTextures = reinterpret_cast<DeleteTextures>(getProcAddress("glDeleteTextures"));
    ASSERT_TRUE(genTextures && bindTexture && compressed && getTexImage && deleteTextures);
    ASSERT_NE(std::strstr(glExtensionsString(), "GL_EXT_texture_compression_s3tc"), nullptr);
    // A noisy picture with alpha, compressed by ImageMagick.
    const std::string png = dir_ + "/noise.png";
    // Alpha rises with the column, i / w, from 0 at the left to 31/32 at the right. The alpha half
    // of the DXT5 blocks therefore has real gradients to interpolate and is not one constant
    // value.
    convert("-size 32x32 plasma:fractal -seed 7 -alpha set -channel A -fx 'i/w' +channel " + png);
    struct Case {
        const char* compression;
        D3DFORMAT format;
        unsigned glFormat;
    };
    const Case cases[] = {{"dxt1", D3DFMT_DXT1, 0x83F1}, {"dxt5", D3DFMT_DXT5, 0x83F3}};
    for (const Case& c : cases) {
        const std::string dds = dir_ + "/noise_" + c.compression + ".dds";
        convert(png + " -define dds:compression=" + c.compression + " -define dds:mipmaps=0 " + dds);
        const std::vector<uint8_t> file = readFile(dds);
        // For 32 x 32 there are 64 blocks: 512 bytes for DXT1 and 1024 for DXT5. The file must
        // hold that much after its 128-byte header, since both decoders read straight from the
        // file's memory.
        const uint32_t bytes = D3D9LevelBytes(c.format, 32, 32);
        ASSERT_GE(file.size(), 128u + bytes) << c.compression;
        std::vector<uint8_t> ours(32 * 32 * 4), mesa(32 * 32 * 4);
        D3DXDecodeDXT(c.format, ours.data(), 32 * 4, file.data() + 128, int32_t(D3D9RowBytes(c.format, 32)), 32, 32);
        unsigned name = 0;
        genTextures(1, &name);
        bindTexture(0x0DE1, name);
        compressed(0x0DE1, 0, c.glFormat, 32, 32, 0, int(bytes), file.data() + 128);
        // The pixels are asked for in BGRA because that is the byte order the layer's decoder
        // writes. In RGBA, red and blue would be compared with each other and the differences
        // would mean nothing.
        getTexImage(0x0DE1, 0, 0x80E1 /* GL_BGRA */, 0x1401, mesa.data());
        // The texture is unbound before it is deleted and the binding goes back to zero, so the
        // raw GL calls leave no texture of their own behind in the context.
        bindTexture(0x0DE1, 0);
        deleteTextures(1, &name);
        int worst = 0;
        // The largest difference over all four channels is kept, so one figure sums up 4096
        // comparisons and alpha is held to the same margin as colour.
        for (size_t i = 0; i < ours.size(); ++i) worst = std::max(worst, std::abs(int(ours[i]) - int(mesa[i])));
        EXPECT_LE(worst, 2) << c.compression;
        // The picture really varies (a blank one would match trivially).
        std::set<uint32_t> colours;
        // The key is made of blue and green only, which is enough to tell many colours apart.
        // Without more than 20 of them, a picture that came out flat would pass the comparison and
        // prove little.
        for (size_t i = 0; i < ours.size(); i += 4) colours.insert(uint32_t(ours[i]) | uint32_t(ours[i + 1]) << 8);
        EXPECT_GT(colours.size(), 20u) << c.compression;
    }
}

TEST_F(D3D9ResourcesTest, DrawsNeverReadPastTheirBuffers) {
    // Three vertices of position only, 12 bytes each.
    IDirect3DVertexBuffer9* buffer = nullptr;
    // The buffer is exactly three vertices of 12 bytes, with no spare room. Any draw that needs a
    // fourth vertex reaches past its end and must be refused.
    ASSERT_EQ(device_->CreateVertexBuffer(36, 0, 0, D3DPOOL_MANAGED, &buffer, nullptr), D3D_OK);
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
    IDirect3DVertexDeclaration9* declaration = nullptr;
    ASSERT_EQ(device_->CreateVertexDeclaration(elements, &declaration), D3D_OK);
    device_->SetVertexDeclaration(declaration);
    device_->SetStreamSource(0, buffer, 0, 12);
    EXPECT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
    // Starting at vertex 1, one triangle needs vertices 1 to 3 and so ends at byte 48 of 36. The
    // strip below starts at 0, but two triangles in a strip take four vertices, so the count must
    // follow from the kind of primitive.
    EXPECT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLELIST, 1, 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3DERR_INVALIDCALL);
    // Indices that reach past the vertices, or past the index buffer.
    IDirect3DIndexBuffer9* indices = nullptr;
    ASSERT_EQ(device_->CreateIndexBuffer(6, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indices, nullptr), D3D_OK);
    void* data = nullptr;
    indices->Lock(0, 0, &data, 0);
    // The index 3 points one past the last vertex, which is 2, while the first two indices are
    // valid. A check of only the first index, or of the index buffer's size, would let it through.
    const uint16_t values[3] = {0, 2, 3};
    std::memcpy(data, values, sizeof values);
    indices->Unlock();
    device_->SetIndices(indices);
    // Here the index buffer is long enough and it is the vertices that fall short: the call claims
    // four and the buffer has three. The next call states three vertices but starts at index 1, so
    // it needs indices 1 to 3 of a buffer that ends at 2.
    EXPECT_EQ(device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 1, 1), D3DERR_INVALIDCALL);
    device_->SetIndices(nullptr);
    device_->SetStreamSource(0, nullptr, 0, 0);
    device_->SetVertexDeclaration(nullptr);
    indices->Release();
    declaration->Release();
    buffer->Release();
}

// Linked programs are kept per pair of shaders. A pair the driver refuses
// is reported once, naming both programs; a shader made later where a
// released one lay (its address reused) is a program of its own and draws
// its own colour; and what is kept for released shaders goes with them.
TEST_F(D3D9ResourcesTest, ProgramsAreKeptPerShaderNotPerAddress) {
    ID3DXBuffer* vsCode =
        compileHlsl("float4 VSMain(float4 p : POSITION) : POSITION { return p; }", "VSMain", "vs_2_0");
    ASSERT_NE(vsCode, nullptr);
    IDirect3DVertexShader9* vertex = nullptr;
    ASSERT_EQ(device_->CreateVertexShader(static_cast<const uint32_t*>(vsCode->GetBufferPointer()), &vertex), D3D_OK);
    // The name is attached to the shader object only so that the link report can be checked for it
    // further down.
    nameD3D9Shader(vertex, "quad_vs.lua");
    device_->SetVertexShader(vertex);

    // Pixel shaders as the layer keeps them, their GLSL written here: one
    // literal colour each (the expected pixel computed from the same
    // numbers), and one without a main, which compiles and never links.
    // The padding keeps their texts out of the allocator's size class of a
    // shader object.
    auto pixelCode = [](const std::string& body) {
        // Encoding a blob directly skips the HLSL compiler and the assembler. That is how the test
        // gets GLSL which passes creation and yet fails to link, something hard to bring about
        // from valid source.
        ShaderBlob blob;
        blob.pixel = true;
        blob.glsl = "#version 120\n// " + std::string(4096, '-') + "\n" + body;
        return encodeShaderBlob(blob);
    };
    const float colours[2][3] = {{1.0f, 0.5f, 0.0f}, {0.0f, 0.25f, 1.0f}};
    std::vector<uint8_t> colourCode[2];
    uint32_t expected[2] = {};
    for (int i = 0; i < 2; ++i) {
        // std::to_string writes 0.5 as 0.500000, always with a decimal point, so every number is a
        // float literal in GLSL 1.20, and a 1 does not turn into an integer.
        colourCode[i] = pixelCode("void main() { gl_FragColor = vec4(" + std::to_string(colours[i][0]) + ", " +
                                  std::to_string(colours[i][1]) + ", " + std::to_string(colours[i][2]) + ", 1.0); }\n");
        // The channels are shifted in from the left, red first. The first colour becomes 0xFF8000,
        // since 0.5 * 255 = 127.5 rounds to 128, and the second becomes 0x0040FF.
        for (float c : colours[i]) expected[i] = expected[i] << 8 | uint32_t(std::lround(c * 255.0f));
    }
    const std::vector<uint8_t> brokenCode = pixelCode("void notMain() { gl_FragColor = vec4(1.0); }\n");
    // The channels are compared one at a time. Comparing the packed numbers would not work: one
    // step in red changes the whole value by 65536.
    auto near = [](uint32_t a, uint32_t b) {
        for (int shift : {0, 8, 16})
            if (std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)) > 2) return false;
        return true;
    };
    auto create = [&](int colour) {
        IDirect3DPixelShader9* pixel = nullptr;
        EXPECT_EQ(device_->CreatePixelShader(reinterpret_cast<const uint32_t*>(colourCode[colour].data()), &pixel),
                  D3D_OK);
        return pixel;
    };
    // The count is read from the device's own resources because drawing alone cannot show it: a
    // cache that kept every program for ever would still give the right colours.
    auto programsKept = [&] { return device_->resources().programs.size(); };

    IDirect3DPixelShader9* refused = nullptr;
    // Creation succeeds, as the text compiles by itself. The missing main matters only when the
    // program is linked with a vertex shader, which happens at the draw.
    ASSERT_EQ(device_->CreatePixelShader(reinterpret_cast<const uint32_t*>(brokenCode.data()), &refused), D3D_OK);
    nameD3D9Shader(refused, "refused_ps.lua");
    device_->SetPixelShader(refused);
    {
        platform::DebugOutputCapture log;
        // Both draws must fail, but only the first may log. The failed link has to be remembered,
        // or a program drawn every frame would be linked again and fill the log each time.
        for (int draw = 0; draw < 2; ++draw) {
            HRESULT drawn = D3D_OK;
            ferro::test::drawD3D9Quad(device_, &drawn);
            EXPECT_EQ(drawn, D3DERR_INVALIDCALL);
        }
        const std::string text = log.text();
        const size_t line = text.find("link failed");
        ASSERT_NE(line, std::string::npos) << text;
        EXPECT_EQ(text.find("link failed", line + 1), std::string::npos) << "reported once:\n" << text;
        EXPECT_NE(text.find("\"quad_vs.lua\""), std::string::npos) << text;
        EXPECT_NE(text.find("\"refused_ps.lua\""), std::string::npos) << text;
    }
    device_->SetPixelShader(nullptr);
    // The address is kept as a plain number to compare with and is never dereferenced after the
    // release. The shader was unbound just before, so that the release can really free its memory.
    const void* refusedAt = refused;
    refused->Release();

    // Shaders made (and kept) until one lands where the refused one lay.
    // The blocks freed in between push the freed memory out of the
    // sanitizer's quarantine, so the allocator hands the address out again.
    IDirect3DPixelShader9* reused = nullptr;
    // Shaders that land elsewhere are held until the search is over. If they were released at
    // once, the allocator could keep handing out the same wrong block, and every try would give
    // the same address.
    std::vector<IDirect3DPixelShader9*> others;
    for (int tries = 0; tries < 500 && !reused; ++tries) {
        IDirect3DPixelShader9* pixel = create(0);
        if (pixel == refusedAt) {
            reused = pixel;
        } else {
            others.push_back(pixel);
            // The pointer is volatile so that the compiler cannot drop the matching new and delete
            // as having no effect. Each round puts 8 MiB through the allocator.
            static char* volatile block = nullptr;
            block = new char[size_t(8) << 20];
            delete[] block;
        }
    }
    for (IDirect3DPixelShader9* pixel : others) pixel->Release();
    ASSERT_NE(reused, nullptr) << "the refused shader's address never came back";
    device_->SetPixelShader(reused);
    const uint32_t reusedCentre = drawQuad(device_) >> 8;
    // The new shader sits at the address whose link was remembered as failed. If programs were
    // looked up by address alone, this draw would find that failure and the colour would not
    // appear.
    EXPECT_TRUE(near(reusedCentre, expected[0])) << std::hex << reusedCentre;
    device_->SetPixelShader(nullptr);
    reused->Release();

    // Programs made, drawn and released, the colours taking turns: each
    // draws its own, and what is kept does not grow.
    drawQuad(device_);  // fixed-function pixels: what the released shaders left goes
    // The baseline is taken after a draw with fixed-function pixels, because released shaders'
    // programs are dropped at a draw and not at the release itself. Taken any earlier, the count
    // would include entries about to go.
    const size_t kept = programsKept();
    for (int cycle = 0; cycle < 40; ++cycle) {
        // Neighbouring cycles use different colours, so if a new shader takes the place of the one
        // just released, a program left over from the old one shows the wrong colour and not, by
        // luck, the right one.
        IDirect3DPixelShader9* pixel = create(cycle % 2);
        device_->SetPixelShader(pixel);
        const uint32_t centre = drawQuad(device_) >> 8;
        EXPECT_TRUE(near(centre, expected[cycle % 2])) << "cycle " << cycle << ": " << std::hex << centre;
        device_->SetPixelShader(nullptr);
        pixel->Release();
    }
    // One more draw without a pixel shader lets the last cycle's program be dropped. After 40
    // shaders the count must equal the baseline exactly; a single entry left per shader would make
    // it 40 too high.
    drawQuad(device_);
    EXPECT_EQ(programsKept(), kept);

    device_->SetVertexShader(nullptr);
    vertex->Release();
    // With the vertex shader gone as well, this draw clears what was kept for it. The quad is now
    // drawn by fixed function in both stages, and that must not add an entry, as the count has to
    // be zero.
    drawQuad(device_);
    EXPECT_EQ(programsKept(), 0u);
    vsCode->Release();
}

TEST_F(D3D9ResourcesTest, CapsReportShaderModelTwo) {
    D3DCAPS9 caps{};
    ASSERT_EQ(device_->GetDeviceCaps(&caps), D3D_OK);
    // The version words hold the major number in the second-lowest byte, so 0x0200 is 2.0 and
    // 0x0300 would be 3.0. At least 2.0 is asked for, and a device that reports more passes too.
    EXPECT_GE(caps.VertexShaderVersion, 0xFFFE0200u);
    EXPECT_GE(caps.PixelShaderVersion, 0xFFFF0200u);
}

}  // namespace
