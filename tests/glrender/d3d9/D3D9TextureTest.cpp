// Direct3D 9 textures and their manager on a real layer device: format
// tables, pools through lost/reset/destroy/create/free cycles, raw and
// texture-to-texture updates, read-back, render targets with readable depth,
// sampler caching and textures loaded from DDS files, also on the loader
// thread while the main thread draws.
#include <chrono>
#include <thread>

#include "D3D9ResourceSupport.h"
#include "glrender/d3d9/ID3D9CubeTexture.h"
#include "glrender/d3d9/ID3D9Texture.h"
#include "glrender/material/TextureScript.h"
#include "glrender/d3d9/TexturePixels.h"
#include "vfs/ResLoader.h"

using namespace vexel::glrender;
using namespace platform;
using ferro::test::D3D9ResourceTest;

namespace {

ID3D9Texture* allocate(ID3D9TextureManager& m, const char* name, uint32_t flags, int32_t w = 8, int32_t h = 8,
                       int32_t format = 0) {
    return dynamic_cast<ID3D9Texture*>(m.AllocateTexture(nullptr, w, h, 1, format, flags, name));
}

// A DDS file: DXT1 of solid red blocks with a full mip chain.
std::string solidDXT1(uint32_t size) {
    uint32_t levels = 0;
    for (uint32_t s = size; s >= 1; s /= 2) ++levels;
    std::vector<uint8_t> bytes = DDSHeader(size, size, D3DFMT_DXT1, levels);
    for (uint32_t s = size; s >= 1; s /= 2) {
        const uint32_t blocks = std::max(1u, s / 4) * std::max(1u, s / 4);
        for (uint32_t b = 0; b < blocks; ++b) {
            const uint8_t block[8] = {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0};
            bytes.insert(bytes.end(), block, block + 8);
        }
    }
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

TEST(D3D9TextureFormats, TablesAndNames) {
    ferro::test::RenderLogCapture log;
    EXPECT_EQ(GetVexelFormat(D3DFMT_A8B8G8R8), 0);
    EXPECT_EQ(GetVexelFormat(D3DFMT_R32F), 27);
    EXPECT_EQ(GetVexelFormat(D3DFMT_DXT1), -1);
    EXPECT_EQ(log.count("ID3D9TextureManager::GetVexelFormat Unsupported Texture Format : 0x31545844"), 1);
    EXPECT_EQ(GetD3DFormat(-1), D3DFMT_UNKNOWN);
    EXPECT_EQ(log.count("GetD3DFormat"), 0);
    EXPECT_EQ(GetD3DFormat(10), D3DFMT_UNKNOWN);
    EXPECT_EQ(log.count("ID3D9TextureManager::GetD3DFormat,Unsupported Texture Format : 0x0000000A"), 1);
    // Each engine byte layout maps to the Direct3D format of the same bytes
    // and back (RGB888 has none: stored with a padding byte).
    const std::pair<int32_t, D3DFORMAT> same[] = {{0, D3DFMT_A8B8G8R8}, {1, D3DFMT_X8B8G8R8}, {4, D3DFMT_A8R8G8B8},
                                                  {5, D3DFMT_X8R8G8B8}, {9, D3DFMT_R8G8B8}};
    for (const auto& [engine, d3d] : same) {
        EXPECT_EQ(GetD3DFormat(engine), d3d) << engine;
        EXPECT_EQ(GetVexelFormat(d3d), engine) << engine;
    }
    EXPECT_EQ(GetD3DFormat(8), D3DFMT_X8B8G8R8);
    EXPECT_EQ(D3DFormatBytes(D3DFMT_A16B16G16R16), 8);
    EXPECT_EQ(D3DFormatBytes(D3DFMT_A8B8G8R8), 4);
    EXPECT_EQ(D3DFormatBytes(D3DFMT_DXT5), 0);
    EXPECT_EQ(D3DFormatName(D3DFMT_DXT5, true), "D3DFMT_DXT5");
    EXPECT_EQ(D3DFormatName(D3DFMT_A8L8, false), "A8L8");
    EXPECT_EQ(D3DFormatName(12345, true), "Unknown format");
    EXPECT_EQ(FallbackD3DFormat(D3DFMT_A8), D3DFMT_A8R8G8B8);
    EXPECT_EQ(FallbackD3DFormat(D3DFMT_R5G6B5), D3DFMT_UNKNOWN);
}

TEST_F(D3D9ResourceTest, PoolsFollowLostResetDestroyCreateAndFree) {
    ID3D9Texture* managed = allocate(*textures, "managed", TEXFLAG_TEX2D);
    ID3D9Texture* dynamic = allocate(*textures, "dynamic", TEXFLAG_TEX2D | TEXFLAG_DEFAULTPOOL);
    ID3D9Texture* system = allocate(*textures, "system", TEXFLAG_TEX2D | TEXFLAG_SYSTEMMEMORY);
    ID3D9Texture* target = allocate(*textures, "target", TEXFLAG_TEX2D | TEXFLAG_RENDERTARGET);
    ASSERT_TRUE(managed && dynamic && system && target);
    EXPECT_EQ(managed->GetPoolKind(), 0);
    EXPECT_EQ(dynamic->GetPoolKind(), 1);
    EXPECT_EQ(system->GetPoolKind(), 2);
    EXPECT_EQ(target->GetPoolKind(), 1);
    for (ID3D9Texture* t : {managed, dynamic, system, target}) EXPECT_NE(t->GetD3DTexture(), nullptr) << t->GetName();
    EXPECT_NE(target->GetRenderSurface(), nullptr);
    EXPECT_NE(target->GetDepthSurface(), nullptr);
    EXPECT_EQ(managed->getState(), 3);

    struct Step {
        const char* event;
        bool managed, dynamic, system, target;
    };
    const Step steps[] = {
        // Destroying drops every object; only system memory is not made again
        // by create or reset.
        {"lost", true, false, true, false},     {"reset", true, true, true, true},
        {"destroy", false, false, false, false}, {"create", true, false, false, false},
        {"reset", true, true, false, true},     {"free", true, true, false, true},
    };
    for (const Step& s : steps) {
        const std::string e = s.event;
        if (e == "lost") textures->OnLost();
        if (e == "reset") textures->OnReset();
        if (e == "destroy") textures->OnDestroy();
        if (e == "create") textures->OnCreate();
        if (e == "free") {
            // Freeing also empties the registry: check the pools first.
            managed->OnFree(), dynamic->OnFree(), system->OnFree(), target->OnFree();
        }
        EXPECT_EQ(managed->GetD3DTexture() != nullptr, s.managed) << e;
        EXPECT_EQ(dynamic->GetD3DTexture() != nullptr, s.dynamic) << e;
        EXPECT_EQ(system->GetD3DTexture() != nullptr, s.system) << e;
        EXPECT_EQ(target->GetD3DTexture() != nullptr, s.target) << e;
    }
    // A texture without a Direct3D object binds the white texture.
    EXPECT_TRUE(system->Bind());
    IDirect3DBaseTexture9* bound = nullptr;
    d3d->GetTexture(0, &bound);
    EXPECT_EQ(bound, GetWhiteTexture(d3d));
    if (bound) bound->Release();
    d3d->SetTexture(0, nullptr);
}

TEST_F(D3D9ResourceTest, RawUpdatesCopyConvertAndCheckTheirRectangle) {
    // Same format, full mip chain without hardware generation: the warning,
    // level 0 written.
    ID3D9Texture* texture = allocate(*textures, "raw", TEXFLAG_TEX2D, 8, 8, 0);
    ASSERT_NE(texture, nullptr);
    std::vector<uint32_t> pixels(16, 0xFF112233u);
    EXPECT_TRUE(texture->UpdateTexImage(pixels.data(), 2, 2, 0, 4, 4, 0, 0));
    const bool chain = texture->GetD3DTexture()->GetLevelCount() > 1 && !texture->IsHardwareMipmap();
    EXPECT_EQ(log.count("ID3D9Texture::UpdateTexImage, Waring: this texture cannot be updated completely"),
              chain ? 1 : 0);
    std::vector<uint32_t> back(64, 0);
    ASSERT_TRUE(texture->GetTexImage(0, back.data(), 0));
    EXPECT_EQ(back[2 * 8 + 2], 0xFF112233u);
    EXPECT_EQ(back[5 * 8 + 5], 0xFF112233u);
    EXPECT_EQ(back[1 * 8 + 1], 0u);

    // Rectangles outside the level, null pixels.
    EXPECT_FALSE(texture->UpdateTexImage(pixels.data(), 6, 6, 0, 4, 4, 0, 0));
    EXPECT_FALSE(texture->UpdateTexImage(pixels.data(), -1, 0, 0, 4, 4, 0, 0));
    EXPECT_FALSE(texture->UpdateTexImage(static_cast<const void*>(nullptr), 0, 0, 0, 4, 4, 0, 0));
    EXPECT_EQ(log.count("ID3D9Texture::UpdateTexImage, contents is NULL"), 1);

    // Pixels into a DXT texture are encoded block by block.
    ID3D9Texture* compressed = allocate(*textures, "compressed", TEXFLAG_TEX2D | TEXFLAG_COMPRESSED, 8, 8, 0);
    ASSERT_NE(compressed, nullptr);
    EXPECT_EQ(compressed->GetTextureFormat(), D3DFMT_DXT3);
    std::vector<uint32_t> red(64, 0xFF0000FFu);  // bytes red, green, blue, alpha
    EXPECT_TRUE(compressed->UpdateTexImage(red.data(), 0, 0, 0, 8, 8, 0, 0));
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(compressed->GetD3DTexture()->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    std::vector<uint8_t> work(8 * 8 * 4);
    DecodeDXT3(work.data(), 32, static_cast<uint8_t*>(locked.pBits), locked.Pitch, 8, 8);
    compressed->GetD3DTexture()->UnlockRect(0);
    EXPECT_EQ(work[2], 0xFF);
    EXPECT_EQ(work[3], 0xF0);
    // Red-green-blue bytes are encoded too; a format without pixels is
    // refused with a line.
    std::vector<uint8_t> rgb(64 * 3, 0);
    EXPECT_TRUE(compressed->UpdateTexImage(rgb.data(), 0, 0, 0, 8, 8, 0, 8));
    EXPECT_FALSE(compressed->UpdateTexImage(rgb.data(), 0, 0, 0, 8, 8, 0, 27));

    // Red-green-blue bytes (engine format 8) into the 32-bit texture that
    // format makes: converted pixel by pixel, not copied as if each pixel
    // were four bytes (which reads past the caller's rows). Made from the
    // pixels at once, as an image of three bytes a pixel is.
    std::vector<uint8_t> threeBytes;
    for (int i = 0; i < 16; ++i) threeBytes.insert(threeBytes.end(), {uint8_t(10 + i), 20, 30});
    auto* rgbTexture =
        dynamic_cast<ID3D9Texture*>(textures->AllocateTexture(threeBytes.data(), 4, 4, 1, 8, TEXFLAG_TEX2D, "rgb"));
    ASSERT_NE(rgbTexture, nullptr);
    std::vector<uint8_t> rgba(16 * 4, 0);
    ASSERT_TRUE(rgbTexture->GetTexImage(0, rgba.data(), 0));
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(rgba[size_t(4 * i)], 10 + i) << i;
        EXPECT_EQ(rgba[size_t(4 * i + 1)], 20) << i;
        EXPECT_EQ(rgba[size_t(4 * i + 2)], 30) << i;
    }
}

// Engine format 14 keeps blue:green then red:alpha; A4R4G4B4 keeps the same
// channels with the nibbles of each byte exchanged. Red 0xF, green 0x8, blue
// 0x2, alpha 0x5 is [0x28, 0xF5] to the engine and the value 0x5F82 (bytes
// [0x82, 0x5F]) to Direct3D.
TEST_F(D3D9ResourceTest, FourBitChannelsKeepTheirMeaningOnBothSidesOfTheDevice) {
    const uint8_t engine[2] = {0x28, 0xF5}, direct3d[2] = {0x82, 0x5F};
    std::vector<uint8_t> pixels;
    for (int i = 0; i < 16; ++i) pixels.insert(pixels.end(), engine, engine + 2);

    for (const int32_t format : {14, 15}) {
        SCOPED_TRACE(format);
        ID3D9Texture* texture = allocate(*textures, format == 14 ? "argb4" : "xrgb4", TEXFLAG_TEX2D, 4, 4, format);
        ASSERT_NE(texture, nullptr);
        ASSERT_EQ(texture->GetTextureFormat(), format == 14 ? D3DFMT_A4R4G4B4 : D3DFMT_X4R4G4B4);
        ASSERT_TRUE(texture->UpdateTexImage(pixels.data(), 0, 0, 0, 4, 4, 0, format));
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(texture->GetD3DTexture()->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        const auto* bits = static_cast<const uint8_t*>(locked.pBits);
        EXPECT_EQ(bits[0], direct3d[0]);
        EXPECT_EQ(bits[1], direct3d[1]);
        EXPECT_EQ(bits[3 * locked.Pitch + 6], direct3d[0]);
        EXPECT_EQ(bits[3 * locked.Pitch + 7], direct3d[1]);
        texture->GetD3DTexture()->UnlockRect(0);
        // Read back in the engine's order, byte for byte what was written.
        std::vector<uint8_t> back(32, 0);
        ASSERT_TRUE(texture->GetTexImage(format, back.data(), 0));
        EXPECT_EQ(back, pixels);
    }

    // A DDS file stores the Direct3D value; the engine reads its own order.
    std::vector<uint8_t> file = DDSHeader(4, 4, D3DFMT_A4R4G4B4, 0);
    for (int i = 0; i < 16; ++i) file.insert(file.end(), direct3d, direct3d + 2);
    dir.write("tex/argb4.dds", std::string(file.begin(), file.end()));
    vexel::utils::AutoRef<ITexture> loaded(
        textures->AllocateTexture("argb4file", "/game/tex/argb4.dds", -1, TEXFLAG_TEX2D, 0));
    ASSERT_TRUE(loaded);
    ASSERT_TRUE(loaded->waitLoaded(10000));
    auto* fromFile = dynamic_cast<ID3D9Texture*>(loaded.get());
    ASSERT_NE(fromFile->GetD3DTexture(), nullptr);
    ASSERT_EQ(fromFile->GetTextureFormat(), D3DFMT_A4R4G4B4);
    std::vector<uint8_t> back(32, 0);
    ASSERT_TRUE(fromFile->GetTexImage(14, back.data(), 0));
    EXPECT_EQ(back, pixels);
}

TEST_F(D3D9ResourceTest, TextureToTextureCopiesWholeSourceAndModulatesAcrossFormats) {
    ID3D9Texture* source = allocate(*textures, "source", TEXFLAG_TEX2D | TEXFLAG_NOMIPMAP, 4, 4, 0);
    ID3D9Texture* same = allocate(*textures, "same", TEXFLAG_TEX2D | TEXFLAG_NOMIPMAP, 8, 8, 0);
    ID3D9Texture* other = allocate(*textures, "other", TEXFLAG_TEX2D | TEXFLAG_NOMIPMAP, 8, 8, 5);
    ASSERT_TRUE(source && same && other);
    std::vector<uint32_t> grey(16, 0xFF404040u);
    ASSERT_TRUE(source->UpdateTexImage(grey.data(), 0, 0, 0, 4, 4, 0, 0));
    // Width and height 0 copy the whole source.
    EXPECT_TRUE(same->UpdateTexImage(source, 0, 4, 4, 0, 0, 0, 0));
    std::vector<uint32_t> back(64, 0);
    ASSERT_TRUE(same->GetTexImage(0, back.data(), 0));
    EXPECT_EQ(back[4 * 8 + 4], 0xFF404040u);
    EXPECT_EQ(back[7 * 8 + 7], 0xFF404040u);
    EXPECT_EQ(back[3 * 8 + 3], 0u);
    // Doubled through the colour path: 0x40 * 2 = 0x80 per channel, and the
    // brightening spreads the 129 over 255 in thirds: 0x80 + 43 = 0xAB.
    const float twice[4] = {2.0f, 2.0f, 2.0f, 1.0f};
    EXPECT_TRUE(other->UpdateTexImageColor(source, 0, 0, 0, 4, 4, 0, 0, twice, false));
    ASSERT_TRUE(other->GetTexImage(5, back.data(), 0));
    EXPECT_EQ(back[0] & 0xFFFFFF, 0xABABABu);
    // Out of bounds and wrong kinds.
    EXPECT_FALSE(same->UpdateTexImage(source, 0, 6, 6, 4, 4, 0, 0));
    EXPECT_EQ(log.count("ID3D9Texture::UpdateTexImage,Invalid arguments"), 1);
}

// A copy from source level 1 of a texture without a mip chain takes its
// level 0 reduced: the four quarters of a 4 x 4 source become the four
// texels of a 2 x 2 copy, never the source's top-left corner.
TEST_F(D3D9ResourceTest, CopiesFromAMissingSourceLevelTakeTheReducedImage) {
    ID3D9Texture* source = allocate(*textures, "quarters", TEXFLAG_TEX2D | TEXFLAG_NOMIPMAP, 4, 4, 0);
    ID3D9Texture* target = allocate(*textures, "target", TEXFLAG_TEX2D | TEXFLAG_NOMIPMAP, 8, 8, 0);
    ASSERT_TRUE(source && target);
    ASSERT_EQ(source->GetD3DTexture()->GetLevelCount(), 1u);
    const uint32_t quarter[4] = {0xFF202020u, 0xFF404040u, 0xFF606060u, 0xFF808080u};
    std::vector<uint32_t> pixels(16);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) pixels[size_t(y * 4 + x)] = quarter[(y / 2) * 2 + x / 2];
    ASSERT_TRUE(source->UpdateTexImage(pixels.data(), 0, 0, 0, 4, 4, 0, 0));
    ASSERT_TRUE(target->UpdateTexImage(source, 1, 2, 2, 2, 2, 0, 0));
    // Halved through the colour path: 0x20 -> 0x10 and so on.
    const float half[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    ASSERT_TRUE(target->UpdateTexImageColor(source, 1, 5, 5, 2, 2, 0, 0, half, false));
    std::vector<uint32_t> back(64, 0);
    ASSERT_TRUE(target->GetTexImage(0, back.data(), 0));
    for (int i = 0; i < 4; ++i) {
        const int dx = i % 2, dy = i / 2;
        EXPECT_EQ(back[size_t((2 + dy) * 8 + 2 + dx)], quarter[i]) << i;
        const uint32_t halved = 0xFF000000u | ((quarter[i] & 0xFFu) / 2) * 0x010101u;
        EXPECT_EQ(back[size_t((5 + dy) * 8 + 5 + dx)], halved) << i;
    }
    EXPECT_EQ(back[1 * 8 + 1], 0u);
}

TEST_F(D3D9ResourceTest, ReadableDepthRenderTargetReportsItsDepthKind) {
    ID3D9Texture* target =
        allocate(*textures, "depth", TEXFLAG_TEX2D | TEXFLAG_RENDERTARGET | TEXFLAG_READABLEDEPTH, 16, 8, 0);
    ASSERT_NE(target, nullptr);
    EXPECT_TRUE(target->GetFlags() & TEXFLAG_DEPTH32F);
    std::vector<uint8_t> depth(16 * 8 * 4);
    int32_t kind = 0, pitch = 0, rows = 0;
    ASSERT_TRUE(target->ReadDepthData(depth.data(), kind, pitch, rows));
    EXPECT_EQ(kind, 0x2400);
    EXPECT_EQ(pitch, 64);
    EXPECT_EQ(rows, 8);
    ID3D9Texture* plain = allocate(*textures, "plain", TEXFLAG_TEX2D, 4, 4, 0);
    EXPECT_FALSE(plain->ReadDepthData(depth.data(), kind, pitch, rows));
}

TEST_F(D3D9ResourceTest, ManagerRefusalsAndSamplerCache) {
    ASSERT_NE(allocate(*textures, "one", TEXFLAG_TEX2D), nullptr);
    ITexture* again = textures->AllocateTexture(nullptr, 8, 8, 1, 0, TEXFLAG_TEX2D, "one");
    EXPECT_EQ(again, textures->LookupTexture("one"));
    EXPECT_EQ(log.count("[ID3D9TextureManager::AllocateTexture] Texture(one) already allocated."), 1);
    EXPECT_EQ(textures->AllocateTexture(nullptr, 8, 8, 6, 0, TEXFLAG_TEX2D, "cube"), nullptr);
    EXPECT_EQ(log.count("ID3D9TextureManager::AllocateTexture , not support 3D or cube texture now !"), 1);
    EXPECT_EQ(textures->AllocateTexture(nullptr, 8, 8, 1, 10, TEXFLAG_TEX2D, "badformat"), nullptr);
    EXPECT_EQ(textures->AllocateTexture(nullptr, 8, 8, 1, 0, TEXFLAG_TEX2D, nullptr), nullptr);
    EXPECT_EQ(textures->GetBoundTexture(8), nullptr);
    EXPECT_EQ(textures->GetBoundTexture(-1), nullptr);

    // After a reset the caches hold the best filters: asking for them again
    // sends nothing; a magnification call then only drops the mip filter.
    textures->OnReset();
    uint32_t value = 0;
    d3d->GetSamplerState(0, D3DSAMP_MIPFILTER, &value);
    EXPECT_EQ(value, D3DTEXF_LINEAR);
    d3d->SetSamplerState(0, D3DSAMP_MINFILTER, 99);  // a marker the cache must not overwrite
    textures->SetTextureFilter(nullptr, FILTER_MIN, FILTER_LINEAR_MIPMAP_LINEAR);
    d3d->GetSamplerState(0, D3DSAMP_MINFILTER, &value);
    EXPECT_EQ(value, 99u);
    textures->SetTextureFilter(nullptr, FILTER_MAG, FILTER_LINEAR);
    d3d->GetSamplerState(0, D3DSAMP_MIPFILTER, &value);
    EXPECT_EQ(value, D3DTEXF_NONE);
    // Wrapping: clamp for U, sent once.
    textures->SetTextureWrapping(nullptr, 0, WRAP_CLAMPTOEDGE);
    d3d->GetSamplerState(0, D3DSAMP_ADDRESSU, &value);
    EXPECT_EQ(value, D3DTADDRESS_CLAMP);
    d3d->SetSamplerState(0, D3DSAMP_ADDRESSU, 77);
    textures->SetTextureWrapping(nullptr, 0, WRAP_CLAMPTOEDGE);
    d3d->GetSamplerState(0, D3DSAMP_ADDRESSU, &value);
    EXPECT_EQ(value, 77u);
    textures->SetTextureWrapping(nullptr, 0, 9);
    EXPECT_EQ(log.count("[ID3D9TextureManager::SetTextureWrapping] Undone Wrap mode"), 1);
    textures->SetTextureFilter(nullptr, 7, 0);
    EXPECT_EQ(log.count("ID3D9TextureManager::SetTextureFilter , Error type"), 1);
}

TEST_F(D3D9ResourceTest, DDSFileLoadsWithItsOwnFormatAndLevelsAlsoOnTheLoaderThread) {
    dir.write("tex/red.dds", solidDXT1(16));
    dir.write("tex/broken.dds", solidDXT1(16).substr(0, 140));
    // Users hold their textures: a load nobody holds is dropped.
    vexel::utils::AutoRef<ITexture> red(textures->AllocateTexture("red", "/game/tex/red.dds", -1, TEXFLAG_TEX2D, 0));
    ASSERT_TRUE(red);
    ASSERT_TRUE(red->waitLoaded(10000));
    auto* texture = dynamic_cast<ID3D9Texture*>(red.get());
    ASSERT_NE(texture->GetD3DTexture(), nullptr);
    EXPECT_TRUE(texture->IsDDS());
    EXPECT_EQ(texture->GetTextureFormat(), D3DFMT_DXT1);
    EXPECT_EQ(texture->GetD3DTexture()->GetLevelCount(), 5u);
    EXPECT_EQ(texture->GetWidth(), 16u);
    // Compressed flag with a DDS file keeps the file's format.
    vexel::utils::AutoRef<ITexture> kept(
        textures->AllocateTexture("kept", "/game/tex/red.dds", -1, TEXFLAG_TEX2D | TEXFLAG_COMPRESSED, 0));
    ASSERT_TRUE(kept->waitLoaded(10000));
    EXPECT_EQ(dynamic_cast<ID3D9Texture*>(kept.get())->GetTextureFormat(), D3DFMT_DXT1);
    // A damaged file leaves no Direct3D texture; binding gives white.
    vexel::utils::AutoRef<ITexture> broken(
        textures->AllocateTexture("broken", "/game/tex/broken.dds", -1, TEXFLAG_TEX2D, 0));
    broken->waitLoaded(10000);
    EXPECT_EQ(dynamic_cast<ID3D9Texture*>(broken.get())->GetD3DTexture(), nullptr);
    EXPECT_EQ(log.count("D3DXCreateTextureFromFileInMemoryEx failed(broken)"), 1);

    // SaveToFile writes DDS the layer reads again; failures report false.
    const std::string saved = (dir.path() / "saved.dds").string();
    EXPECT_TRUE(red->SaveToFile(saved.c_str()));
    EXPECT_FALSE(red->SaveToFile((dir.path() / "missing" / "x.dds").string().c_str()));
    EXPECT_FALSE(broken->SaveToFile(saved.c_str()));
    EXPECT_EQ(dir.read("saved.dds").size(), solidDXT1(16).size());

    // Loader thread: the read step runs there while this thread keeps
    // drawing frames; the texture turns up loaded.
    for (int i = 0; i < 8; ++i) dir.write("tex/bg" + std::to_string(i) + ".dds", solidDXT1(64));
    std::vector<ITexture*> background;
    for (int i = 0; i < 8; ++i) {
        const std::string name = "bg" + std::to_string(i);
        background.push_back(textures->AllocateTexture(name.c_str(), ("/game/tex/" + name + ".dds").c_str(), -1,
                                                       TEXFLAG_TEX2D, 0));
        background.back()->retain();
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    size_t loaded = 0;
    int frames = 0;
    while (loaded < background.size() && std::chrono::steady_clock::now() < deadline) {
        d3d->BeginScene();
        d3d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        d3d->EndScene();
        d3d->Present(nullptr, nullptr, 0, nullptr);
        ++frames;
        vexel::kernel::ResLoader::instance().update();
        loaded = 0;
        for (ITexture* t : background) loaded += t->ensureLoaded() ? 1 : 0;
    }
    EXPECT_EQ(loaded, background.size());
    EXPECT_GT(frames, 0);
    for (ITexture* t : background) {
        EXPECT_NE(dynamic_cast<ID3D9Texture*>(t)->GetD3DTexture(), nullptr) << t->GetName();
        t->release();
    }
}

TEST_F(D3D9ResourceTest, CubeMapsFromSixFacesAndFromRawPixels) {
    const char* faces[6];
    std::string names[6];
    for (int i = 0; i < 6; ++i) {
        names[i] = "/game/cube/face" + std::to_string(i) + ".dds";
        dir.write("cube/face" + std::to_string(i) + ".dds", solidDXT1(8));
        faces[i] = names[i].c_str();
    }
    TextureDesc desc;
    desc.type = std::make_unique<int32_t>(TextureDesc::CUBEMAP);
    desc.files = std::make_unique<TextureFiles>();
    for (int i = 0; i < 6; ++i) desc.files->faceFiles[i] = faces[i];
    vexel::utils::AutoRef<ITexture> cube(textures->CreateTextureFromDesc("sky", desc));
    ASSERT_TRUE(cube);
    ASSERT_TRUE(cube->waitLoaded(10000));
    auto* d3d9 = dynamic_cast<ID3D9CubeTexture*>(cube.get());
    ASSERT_NE(d3d9, nullptr);
    ASSERT_NE(d3d9->GetD3DTexture(), nullptr);
    EXPECT_EQ(cube->GetWidth(), 8u);
    // Face 5 holds the file's red blocks.
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(d3d9->GetD3DTexture()->LockRect(5, 0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(static_cast<uint8_t*>(locked.pBits)[1], 0xF8);
    d3d9->GetD3DTexture()->UnlockRect(5, 0);

    // A face 0 that is not square: logged, finishes without a cube texture.
    std::vector<uint8_t> wide = DDSHeader(8, 4, D3DFMT_A8R8G8B8, 0);
    wide.resize(128 + 8 * 4 * 4, 0);
    dir.write("cube/wide.dds", std::string(wide.begin(), wide.end()));
    desc.files->faceFiles[0] = "/game/cube/wide.dds";
    vexel::utils::AutoRef<ITexture> bad(textures->CreateTextureFromDesc("badsky", desc));
    bad->waitLoaded(10000);
    EXPECT_EQ(dynamic_cast<ID3D9CubeTexture*>(bad.get())->GetD3DTexture(), nullptr);
    EXPECT_EQ(log.count("ID3D9CubeTexture,Texture(badsky) illegal size (file:/game/cube/wide.dds)"), 1);

    // Allocated cube maps take raw pixels face by face.
    ITexture* raw = textures->AllocateTexture(nullptr, 4, 4, 1, 0, TEXFLAG_CUBEMAP, "rawcube");
    ASSERT_NE(raw, nullptr);
    std::vector<uint32_t> pixels(16, 0x80FF0000u);
    raw->ActivateFace(2);
    EXPECT_TRUE(raw->LoadTexImage(pixels.data(), 4, 4, 0, 0));
    EXPECT_FALSE(raw->LoadTexImage(pixels.data(), 4, 4, 0, 14));
    EXPECT_EQ(log.count("[ID3D9CubeTexture::LoadTexImage] Invalid source format: 14."), 1);
    EXPECT_FALSE(raw->UpdateTexImageColor(nullptr, 0, 0, 0, 0, 0, 0, 0, nullptr, false));
    // A 3D texture description is refused.
    TextureDesc volume;
    volume.type = std::make_unique<int32_t>(TextureDesc::TEX3D);
    EXPECT_EQ(textures->CreateTextureFromDesc("volume", volume), nullptr);
    EXPECT_EQ(log.count("ID3D9TextureManager, 3D Texture is not supported now"), 1);
}
