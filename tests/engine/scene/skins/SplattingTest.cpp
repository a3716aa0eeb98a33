// The terrain material of a patch: the Lua constructor by layer count with
// its name list and layer matrices (a Lua spy), the packed alpha built from
// grey PNGs made by ImageMagick, alpha images that are missing, loading or
// of the wrong size.
#include <cstdio>

#include "basic/MediaClasses.h"
#include "engine/scene/SubmissionTestSupport.h"
#include "engine/scene/skins/SplattingLg.h"
#include "support/Peers.h"
#include "support/TestSupport.h"
#include "vfs/KernelFiles.h"
#include "vfs/ResLoader.h"

namespace ferro::test {
namespace {

// Every constructor records one line: kind | names | matrices | flag. A
// matrix is its 16 elements in storage order.
constexpr const char* kSpy = R"(
spy = nil
local function mat(m)
  local t = {}
  for k = 0, 15 do t[#t + 1] = string.format('%g', m:get(k % 4, math.floor(k / 4))) end
  return table.concat(t, ' ')
end
for _, kind in ipairs({'D1', 'D2', 'D3', 'D4'}) do
  _G['createSkin2_Terrain' .. kind] = function(names, ...)
    local args = {...}
    local mats = {}
    for i = 1, #args - 1 do mats[#mats + 1] = mat(args[i]) end
    spy = kind .. '|' .. table.concat(names, ',') .. '|' .. table.concat(mats, ';') .. '|' .. tostring(args[#args])
    vexel_load.skin2:addNewTech('terrain')
  end
end
)";

// Writes the matrix exactly as the spy's Lua function mat does, 16 elements with %g and single
// spaces, so that expected and recorded lines can be compared as strings. Change both together.
std::string text(const mat44& m) {
    std::string out;
    for (int k = 0; k < 16; ++k) {
        char value[32];
        std::snprintf(value, sizeof value, "%g", m.m[k]);
        out += (k ? " " : "") + std::string(value);
    }
    return out;
}

// Gives each test a temporary folder of images mounted as /data, the Lua spy in place of the
// terrain constructors, and a light map texture named lm.
class SplattingTest : public DrawTest {
protected:
    void SetUp() override {
        DrawTest::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function. Without this test the
        // rest would run on a fixture that is half set up.
        if (HasFatalFailure()) return;
        basic::RegisterMediaClasses();
        const std::string convert = findProgram("convert");
        ASSERT_FALSE(convert.empty()) << "ImageMagick's convert is not installed";
        // Returns the exit status of convert, so 0 means the image was written. The result is
        // 8-bit grey, which the image library is later expected to report as L8.
        auto grey = [&](const std::string& size, const std::string& fill, const char* name) {
            return runProgram({convert, "-size", size, fill, "-colorspace", "Gray", "-depth", "8",
                               (host.path() / name).string()});
        };
        // The names match those that layers() gives to layers 1 to 3. No a0.png is made, because
        // layer 0 needs no alpha image.
        ASSERT_EQ(grey("32x32", "gradient:black-white", "a1.png"), 0);
        ASSERT_EQ(grey("32x32", "xc:gray(25%)", "a2.png"), 0);
        ASSERT_EQ(grey("32x32", "xc:gray(75%)", "a3.png"), 0);
        ASSERT_EQ(grey("64x64", "xc:gray(50%)", "big.png"), 0);
        // The prefix PNG32: forces an alpha channel into the file, and PNG24: below forces it out,
        // whatever convert would choose by itself.
        ASSERT_EQ(runProgram({convert, "-size", "32x32", "xc:rgba(200,10,10,0.5)",
                              "PNG32:" + (host.path() / "rgba.png").string()}),
                  0);
        ASSERT_EQ(runProgram({convert, "-size", "32x32", "xc:rgb(200,10,10)",
                              "PNG24:" + (host.path() / "rgb.png").string()}),
                  0);
        ASSERT_TRUE(kernel::l3Kernel_CreateDirectory("/data") || kernel::l3Kernel_Exists("/data"));
        ASSERT_TRUE(kernel::l3Kernel_Mount("/data", kernel::kMountHostFolder, host.path().string().c_str()));
        // With asynchronous loading off, the alpha images are ready within the GetSkin call that
        // asks for them. The former setting is kept for TearDown.
        asyncBefore = kernel::l3Kernel_SetAsyncLoading(false);
        ASSERT_TRUE(kernel::l3Kernel_GetLuaManager()->DoString(kSpy));
        lightmap = device->addTexture("lm");
    }
    void TearDown() override {
        kernel::l3Kernel_SetAsyncLoading(asyncBefore);
        kernel::l3Kernel_Unmount("/data");
        DrawTest::TearDown();
    }
    // Gives an empty string while the Lua global is nil, which means that no terrain constructor
    // has run.
    std::string spy() {
        luabind::object value = luabind::globals(kernel::l3Kernel_GetLuaManager()->state())["spy"];
        return luabind::type(value) == LUA_TSTRING ? luabind::object_cast<std::string>(value) : "";
    }
    // n may be at most 5, the number of texture names. Tiles start at 2 and differ by layer, so a
    // missing or swapped scale changes the matrix text.
    std::vector<DetailLayer> layers(size_t n) {
        const char* textures[] = {"grass", "rock", "sand", "snow", "mud"};
        std::vector<DetailLayer> out(n);
        for (size_t i = 0; i < n; ++i) {
            out[i].textureName = textures[i];
            out[i].tile = int32_t(i) + 2;
            out[i].alphaImageName = "/data/a" + std::to_string(i) + ".png";
        }
        return out;
    }

    TempDir host;
    // TearDown runs even when SetUp stopped early, and then puts back this initial value.
    bool asyncBefore = true;
    utils::AutoRef<glrender::ITexture> lightmap;
    const mat44 first = translation(0.5f, 0, 0), second = translation(0, 0.25f, 0);
};

TEST_F(SplattingTest, LayerCountPicksTheConstructorWithItsNamesAndMatrices) {
    // Layer i's matrix: the patch matrix, then a scale by its tile (i + 2).
    auto tiled = [](const mat44& patch, float tile) {
        mat44 m = patch;
        // Multiplies the first two of every four elements, including 12 and 13 when r is 3.
        for (int r = 0; r < 4; ++r) m.m[r * 4] *= tile, m.m[r * 4 + 1] *= tile;
        return text(m);
    };
    // A single layer is tiled from the first patch matrix, while two or more are all tiled from
    // the second. This is why t0First exists beside t0.
    const std::string t0First = tiled(first, 2), t0 = tiled(second, 2), t1 = tiled(second, 3),
                      t2 = tiled(second, 4), t3 = tiled(second, 5);
    struct Case {
        size_t n;
        bool flag;
        std::string spied;
    };
    const Case cases[] = {
        {1, true, "D1|grass,lm|" + t0First + ";" + text(second) + "|true"},
        {2, false, "D2|grass,rock,tex1,tex2,lm|" + t0 + ";" + t1 + ";" + text(first) + ";" + text(second) + "|false"},
        {3, true,
         "D3|grass,rock,sand,tex1,tex2,tex3,lm|" + t0 + ";" + t1 + ";" + t2 + ";" + text(first) + ";" +
             text(second) + "|true"},
        {4, false,
         "D4|grass,rock,sand,snow,tex1,tex2,tex3,tex4,lm|" + t0 + ";" + t1 + ";" + t2 + ";" + t3 + ";" +
             text(first) + ";" + text(second) + "|false"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        device->made.clear();
        // Otherwise a row whose constructor never ran could pass on the line left by the row
        // before.
        ASSERT_TRUE(kernel::l3Kernel_GetLuaManager()->DoString("spy = nil"));
        auto detail = layers(c.n);
        utils::AutoRef<glrender::ITexture> packed;
        utils::AutoRef<Skin2> skin =
            SplattingLg::GetSkin(device.get(), detail, first, second, packed, lightmap, c.flag);
        ASSERT_TRUE(skin);
        EXPECT_EQ(skin->_nType, 4);
        EXPECT_EQ(spy(), c.spied);
        EXPECT_NE(skin->getTech("terrain"), nullptr);  // built by the constructor through "vexel_load"
        // Layers 1 to n - 1 each get an alpha texture and one packed texture follows, n in all:
        // four layers give tex1 to tex3 and then tex4. A single layer needs none.
        EXPECT_EQ(device->made.size(), c.n >= 2 ? c.n : 0u);
    }
}

TEST_F(SplattingTest, NoLayersGiveAnEmptyTerrainMaterialAndFiveGiveNone) {
    utils::AutoRef<glrender::ITexture> packed;
    auto none = layers(0);
    utils::AutoRef<Skin2> empty = SplattingLg::GetSkin(device.get(), none, first, second, packed, lightmap, false);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->_nType, 4);
    EXPECT_EQ(empty->getTechCount(), 0);
    // No layers still give a material, but no constructor runs and it has no technique. Five
    // layers give no material and leave no texture behind.
    EXPECT_EQ(spy(), "");
    auto five = layers(5);
    EXPECT_FALSE(SplattingLg::GetSkin(device.get(), five, first, second, packed, lightmap, false));
    EXPECT_TRUE(device->made.empty());
}

TEST_F(SplattingTest, PackedAlphaHoldsLayersOneTwoThreeInRedGreenBlue) {
    auto detail = layers(4);
    utils::AutoRef<glrender::ITexture> packed;
    ASSERT_TRUE(SplattingLg::GetSkin(device.get(), detail, first, second, packed, lightmap, false));
    ASSERT_EQ(device->made.size(), 4u);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const auto& alpha = device->made[size_t(i)];
        EXPECT_EQ(alpha.format, 23);
        EXPECT_EQ(alpha.flags, 130u);
        EXPECT_EQ(alpha.width, 32);
        // layers() sets only the image's name. GetSkin loads the image and stores it in the
        // caller's layer, so it can be read here. Texture i belongs to layer i + 1, as layer 0 has
        // no map.
        basic::l3Image& image = *detail[size_t(i) + 1].alphaImage;
        ASSERT_EQ(image.GetFormat(), basic::L8);
        // 1024 is 32 x 32 pixels of one byte: the grey values reach the texture unchanged.
        EXPECT_EQ(alpha.pixels, std::vector<uint8_t>(image.GetPixels(), image.GetPixels() + 1024));
    }
    // The three maps differ, so a swapped channel shows.
    EXPECT_NE(device->made[0].pixels, device->made[1].pixels);
    EXPECT_NE(device->made[1].pixels, device->made[2].pixels);
    EXPECT_NE(device->made[0].pixels[0], device->made[0].pixels[31 * 32]);  // the gradient runs down the rows
    const auto& argb = device->made[3];
    EXPECT_EQ(argb.format, 0);
    EXPECT_EQ(argb.flags, 130u);
    // The packed texture is made last and is also handed back through the reference parameter.
    EXPECT_EQ(packed.get(), device->LookupTexture("tex4"));
    for (size_t k = 0; k < 1024; ++k) {
        ASSERT_EQ(argb.pixels[k * 4 + 2], device->made[0].pixels[k]) << k;  // red: layer 1
        ASSERT_EQ(argb.pixels[k * 4 + 1], device->made[1].pixels[k]) << k;  // green: layer 2
        ASSERT_EQ(argb.pixels[k * 4 + 0], device->made[2].pixels[k]) << k;  // blue: layer 3
        // The fourth byte of each pixel stays zero, even with four layers.
        ASSERT_EQ(argb.pixels[k * 4 + 3], 0) << k;
    }
    // Two layers: green and blue stay zero.
    device->made.clear();
    auto two = layers(2);
    ASSERT_TRUE(SplattingLg::GetSkin(device.get(), two, first, second, packed, lightmap, false));
    ASSERT_EQ(device->made.size(), 2u);
    for (size_t k = 0; k < 1024; ++k) {
        ASSERT_EQ(device->made[1].pixels[k * 4 + 0], 0) << k;
        ASSERT_EQ(device->made[1].pixels[k * 4 + 1], 0) << k;
    }
}

TEST_F(SplattingTest, NothingIsBuiltUntilEveryAlphaImageHasLoadedAndTheNextCallBuildsIt) {
    SplattingLg splatting;
    auto detail = layers(3);
    // Layer 2's image exists but has not loaded yet.
    detail[2].alphaImage = make<basic::l3Image>("l3Image");
    ASSERT_TRUE(splatting.setup(detail, nullptr, lightmap.get(), first, second));
    // A null result here means not yet, and no partial work is done: no constructor runs and no
    // texture is made, so calling again later is harmless.
    EXPECT_EQ(splatting.getCachedSkin(device.get()), nullptr);
    EXPECT_EQ(spy(), "");
    EXPECT_TRUE(device->made.empty());
    // Once it has loaded, the next call builds and caches the material.
    splatting.layers[2].alphaImage =
        kernel::l3Kernel_LoadResource("l3Image", "/data/a2.png", true, 0, true);
    ASSERT_TRUE(splatting.layers[2].alphaImage);
    Skin2* built = splatting.getCachedSkin(device.get());
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(spy().substr(0, 3), "D3|");
    EXPECT_EQ(splatting.getCachedSkin(device.get()), built);
    // Two alpha textures and the packed one. The count is taken after the repeated call, so it
    // also shows that the cached material was returned without building anything again.
    EXPECT_EQ(device->made.size(), 3u);
}

TEST_F(SplattingTest, AnAlphaImageOfAnotherSizeIsRefusedWithOneLine) {
    auto detail = layers(2);
    detail[1].alphaImageName = "/data/big.png";
    utils::AutoRef<glrender::ITexture> packed;
    ScopedLogCapture log;
    EXPECT_FALSE(SplattingLg::GetSkin(device.get(), detail, first, second, packed, lightmap, false));
    EXPECT_EQ(log.count("[SplattingLg::GetSkin] alpha image /data/big.png is 64x64"), 1);
    // The size is checked before anything is created, so a refusal leaves no textures and no
    // constructor call behind.
    EXPECT_TRUE(device->made.empty());
    EXPECT_EQ(spy(), "");
}

TEST_F(SplattingTest, A32By32ImageOfAnotherFormatIsTakenByItsAlphaOrItsGrey) {
    struct Case {
        const char* file;
        // Half opacity is 0.5 x 255 = 127.5, hence 128. The opaque image (200, 10, 10) must give
        // 200, not the weighted brightness of about 67.
        int expected;
    };
    for (const Case c : {Case{"/data/rgba.png", 128}, Case{"/data/rgb.png", 200}}) {
        SCOPED_TRACE(c.file);
        device->made.clear();
        auto detail = layers(2);
        detail[1].alphaImageName = c.file;
        utils::AutoRef<glrender::ITexture> packed;
        ASSERT_TRUE(SplattingLg::GetSkin(device.get(), detail, first, second, packed, lightmap, false));
        // Makes sure that the image really arrived in another format. If it had loaded as L8, the
        // conversion would not be tested.
        EXPECT_NE(detail[1].alphaImage->GetFormat(), basic::L8);
        ASSERT_EQ(device->made.size(), 2u);
        EXPECT_NEAR(device->made[0].pixels[0], c.expected, 1);
        EXPECT_NEAR(device->made[0].pixels[1023], c.expected, 1);
    }
}

}  // namespace
}  // namespace ferro::test
