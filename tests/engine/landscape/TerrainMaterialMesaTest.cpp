// The patch material drawn by the real devices on Mesa and read back: two
// detail layers (red and blue textures made by ImageMagick) split by the
// second layer's alpha map, times a white or a half-grey light map.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "basic/MediaClasses.h"
#include "basic/image/ImageCodec.h"
#include "engine/landscape/TerrainMaterial.h"
#include "engine/scene/SceneTestSupport.h"
#include "engine/scene/VertexColourDrawing.h"
#include "glrender/RenderTestSupport.h"
#include "glrender/device/DeviceCaps.h"
#include "glrender/device/RenderGL.h"
#include "glrender/device/VertexArray.h"
#include "glrender/material/IShader.h"
#include "kernel/server/KernelApi.h"
#include "support/Peers.h"
#include "support/TestSupport.h"
#include "vfs/RWops.h"

namespace ferro::test {
namespace {

using namespace vexel::engine::landscape;
// The view is a 32 x 32 pixel square, so its middle is at column 16, where the two detail layers
// meet.
constexpr int32_t kSize = 32;

struct Rgb {
    int r, g, b;
};
// Lets the failure messages below print a colour as its three numbers, such as 128,0,0.
std::ostream& operator<<(std::ostream& out, const Rgb& c) { return out << c.r << "," << c.g << "," << c.b; }
// Allows 3 steps of 255 per channel, which absorbs rounding on the device: a quarter of 255 is
// 63.75, and the fog test expects 64.
bool near(const Rgb& a, const Rgb& b) {
    return std::abs(a.r - b.r) <= 3 && std::abs(a.g - b.g) <= 3 && std::abs(a.b - b.b) <= 3;
}

// Parameter: true for the Direct3D 9 device.
class TerrainMaterialMesaTest : public SceneTest, public ::testing::WithParamInterface<bool> {
protected:
    // The order matters. The headless backend is chosen before a display is opened, the classes
    // are registered before the factory is asked for l3RenderGL, and the device kind is set before
    // the renderer exists.
    void SetUp() override {
        SceneTest::SetUp();
        ASSERT_TRUE(platform::selectWindowBackend(platform::WindowBackend::Headless));
        glrender::RegisterRenderClasses();
        basic::RegisterMediaClasses();
        basic::InstallTextureImageCodecs();
        glrender::useDirect3D9 = GetParam();
        render.reset(dynamic_cast<glrender::l3RenderGL*>(server->getFactory()->createObject("l3RenderGL")));
        ASSERT_TRUE(render);
        ASSERT_TRUE(render->OpenDisplay(kSize, kSize, 32, 24, 8, 0, "terrain test", true, nullptr));
        device = render->GetDevice();
        ASSERT_TRUE(device);
        convert = findProgram("convert");
        ASSERT_FALSE(convert.empty()) << "ImageMagick's convert is not installed";
    }
    // The device goes before the renderer that handed it out. useDirect3D9 is global, so it is set
    // to true again; otherwise the OpenGL run would leave false behind for later tests in the
    // process.
    void TearDown() override {
        device.reset();
        render.reset();
        glrender::useDirect3D9 = true;
        SceneTest::TearDown();
    }
    // An 8 x 8 texture of one colour made by ImageMagick, under its name.
    void texture(const std::string& name, const std::string& fill) {
        const std::string path = (host.path() / name).string();
        // The PNG32 prefix makes ImageMagick write 8-bit RGBA even for a single opaque colour,
        // where it could otherwise choose a smaller PNG type.
        ASSERT_EQ(runProgram({convert, "-size", "8x8", fill, "PNG32:" + path}), 0);
        basic::l3Image image;
        vexel::kernel::IRWops* source = vexel::kernel::IRWops_FromFile(path.c_str(), "rb");
        ASSERT_TRUE(source);
        const bool decoded = image.Init(source, basic::l3Image::GetTypeFromFileName(path.c_str()));
        // Closed before the decode result is checked, because ASSERT_TRUE returns from the
        // function and would leave the file open.
        vexel::kernel::IRWops_Close(source);
        ASSERT_TRUE(decoded);
        image.CastFormat(0);
        // The name given here is the one that addLayer and LookupTexture receive in patch(), so
        // the textures must be made before patch() runs.
        ASSERT_TRUE(device->AllocateTexture(name.c_str(), image.GetPixels(), 8, 8, 0, 0, 128));
    }
    utils::AutoRef<basic::l3Image> alpha(bool rightHalf) {
        utils::AutoRef<basic::l3Image> image(kernel::l3Kernel_CreateObject("l3Image"));
        std::vector<uint8_t> texels(64, 0);
        // Fills columns 4 to 7 of every row. In row 1 these are bytes 12 to 15. With rightHalf
        // false the whole map stays 0.
        for (int y = 0; y < 8; ++y)
            for (int x = 4; x < 8; ++x) texels[size_t(y * 8 + x)] = rightHalf ? 255 : 0;
        EXPECT_TRUE(image->Init(8, 8, 23, texels.data()));
        return image;
    }
    // The flat patch filling the view, with normals towards the viewer.
    std::vector<uint8_t> draw(TerrainPatchMaterial& material, bool fog = false) {
        // Six tightly packed floats, position then normal, to match the two streams the vertex
        // array is allocated with. Four vertices make 96 bytes.
        struct V {
            float x, y, z, nx, ny, nz;
        };
        // The corners run around the square, so the triangle fan forms triangles 0 1 2 and 0 2 3
        // and covers the view without a gap.
        const V v[4] = {{-1, -1, 0, 0, 0, 1}, {1, -1, 0, 0, 0, 1}, {1, 1, 0, 0, 0, 1}, {-1, 1, 0, 0, 0, 1}};
        glrender::IVertexArray* array =
            device->AllocVertexArray(glrender::kStreamPosition | glrender::kStreamNormal, 4, glrender::USAGE_STATIC);
        EXPECT_TRUE(array && array->UpdateData(v, sizeof v));
        setUpFlatDrawing(*device, kSize, kSize);
        // With full white ambient light, the expected colours have the detail textures and the
        // light map as their factors.
        device->SetAmbientColor(0xFFFFFFFFu, false);
        // Linear fog from -1 to 3: the patch at depth 0 is a quarter fogged.
        // Without, the fog ends before the patch (no fog at depth 0).
        device->SetFogMode(glrender::FOGMODE_LINEAR, false);
        // Linear fog keeps (end - depth) / (end - start) of the colour. At depth 0 that is 3 / 4
        // with fog and 1000 / 1000 without.
        device->SetFogStart(fog ? -1.0f : 0.0f, false);
        device->SetFogEnd(fog ? 3.0f : 1000.0f, false);
        device->SetFogColor(0.0f, 1.0f, 0.0f, 1.0f, false);
        device->SetFogEnable(fog, false);
        EXPECT_TRUE(device->BeginScene());
        device->SetClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        device->Clear(true, true, false);
        device->SetShader(material.GetShader());
        device->SetStreamSource(array, 0);
        device->RenderStreams(glrender::PRIM_TRIANGLE_FAN, 2, nullptr);
        // Takes the material's shader off the device before returning, since the caller's material
        // may be destroyed soon after, as at the end of each loop turn in the light map test.
        device->SetShader(nullptr);
        device->FreeVertexArray(array);
        EXPECT_TRUE(device->EndScene());
        // The Direct3D run presents the frame before it is read back; the OpenGL run reads without
        // a swap.
        if (GetParam()) device->SwapBuffers();
        std::vector<uint8_t> out(size_t(kSize * kSize * 4));
        EXPECT_TRUE(
            device->ReadColorBuffer(0, 0, kSize, kSize, GetParam() ? 4 : 0, glrender::READTYPE_UINT8, out.data()));
        return out;
    }
    // Four bytes per pixel, row after row: x 8, y 16 starts at byte (16 x 32 + 8) x 4 = 2080. The
    // fourth byte is ignored.
    static Rgb at(const std::vector<uint8_t>& f, int x, int y) {
        const uint8_t* p = &f[size_t(y * kSize + x) * 4];
        return {p[0], p[1], p[2]};
    }
    // Red lies below with an all-zero map, and blue lies above with 255 in its right half. There
    // the weights 0 and 1 give share 0, so blue covers red fully; on the left, red stays.
    void patch(TerrainPatchMaterial& material, const char* light) {
        material.addLayer(alpha(false).get(), "red.png", 1, 1);
        material.addLayer(alpha(true).get(), "blue.png", 1, 1);
        material.setLightTexture(device->LookupTexture(light));
        // Object x and y in -1 .. 1 onto texture u and v in 0 .. 1.
        material.detailMatrix.setIdentity();
        // Elements 0 and 5 scale and 12 and 13 shift: x = -1 gives -0.5 + 0.5 = 0, and x = 1 gives
        // 1.
        material.detailMatrix.m[0] = material.detailMatrix.m[5] = 0.5f;
        material.detailMatrix.m[12] = material.detailMatrix.m[13] = 0.5f;
        material.lightMatrix = material.detailMatrix;
    }

    TempDir host;
    std::string convert;
    utils::AutoRef<glrender::l3RenderGL> render;
    utils::AutoRef<glrender::IRenderDevice> device;
};

TEST_P(TerrainMaterialMesaTest, SecondLayerShowsWhereItsAlphaIsFullTimesTheLightMap) {
    texture("red.png", "xc:rgb(255,0,0)");
    texture("blue.png", "xc:rgb(0,0,255)");
    texture("white.png", "xc:rgb(255,255,255)");
    texture("grey.png", "xc:rgb(128,128,128)");
    struct Case {
        const char* light;
        Rgb left, right;
    };
    // The light map multiplies the blend: 255 x 128 / 255 = 128 under grey, while white leaves
    // 255.
    for (const Case& c : {Case{"white.png", {255, 0, 0}, {0, 0, 255}}, Case{"grey.png", {128, 0, 0}, {0, 0, 128}}}) {
        TerrainPatchMaterial material;
        patch(material, c.light);
        ASSERT_TRUE(material.build(device.get()));
        const std::vector<uint8_t> f = draw(material);
        // Rows 4, 16 and 27. The split runs from top to bottom, so each row must show the same
        // pair of colours.
        for (int y : {4, kSize / 2, kSize - 5}) {
            // Columns 8 and 24 fall near u 0.27 and 0.77, inside alpha texel columns 2 and 6. That
            // is clear of the edge at column 4, where filtering mixes the layers.
            const Rgb left = at(f, kSize / 4, y), right = at(f, 3 * kSize / 4, y);
            EXPECT_TRUE(near(left, c.left)) << c.light << " left " << left << " at row " << y;
            EXPECT_TRUE(near(right, c.right)) << c.light << " right " << right << " at row " << y;
        }
    }
}

// The light pass fogs the frame towards black and the fog pass adds the
// fog colour in proportion: the blend ends fogged like a single pass.
TEST_P(TerrainMaterialMesaTest, FogMovesTheBlendTowardsTheFogColour) {
    texture("red.png", "xc:rgb(255,0,0)");
    texture("blue.png", "xc:rgb(0,0,255)");
    texture("white.png", "xc:rgb(255,255,255)");
    TerrainPatchMaterial material;
    patch(material, "white.png");
    ASSERT_TRUE(material.build(device.get()));
    const std::vector<uint8_t> f = draw(material, true);
    // A quarter fog: 3/4 of the blend plus 1/4 of green.
    const Rgb left = at(f, kSize / 4, kSize / 2), right = at(f, 3 * kSize / 4, kSize / 2);
    // 0.75 x 255 = 191.25 of the layer colour and 0.25 x 255 = 63.75 of green.
    EXPECT_TRUE(near(left, {191, 64, 0})) << "left " << left;
    EXPECT_TRUE(near(right, {0, 64, 191})) << "right " << right;
}

INSTANTIATE_TEST_SUITE_P(Devices, TerrainMaterialMesaTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // The name becomes part of the test name, so it may hold only
                             // letters, digits and underscores.
                             return info.param ? "Direct3D9" : "OpenGL";
                         });

}  // namespace
}  // namespace ferro::test
