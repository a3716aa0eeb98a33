// Glyph pages on a real device over Mesa: the page texture read back holds
// the glyph's coverage inside its cell and nothing around it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FontTestSupport.h"
#include "basic/font/FontApi.h"
#include "basic/font/FontFaceCache.h"
#include "basic/image/ImageCodec.h"
#include "glrender/RenderTestSupport.h"
#include "glrender/device/IRenderDevice.h"
#include "glrender/texture/ITexture.h"
#include "kernel/server/KernelServer.h"

namespace {

using namespace vexel::basic;

// Each case runs once per parameter value, false for OpenGL and true for Direct3D 9. render holds
// the reference that keeps the renderer alive, while device and server are plain pointers borrowed
// from it and from the kernel, so neither may be used after TearDown has reset or finalized their
// source.
class GlyphPageDeviceTest : public ferro::test::RenderTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        // The devices make their textures and maps through the kernel's
        // factory, as in the engine: the render classes go there too.
        server = vexel::kernel::l3Kernel_GetServer();
        vexel::glrender::RegisterRenderClasses();
        // The Direct3D 9 texture reads its pixels back through the image
        // library's converters.
        vexel::basic::InstallTextureImageCodecs();
        // The flag has to be set before the renderer is created and its display opened below,
        // because the device fetched afterwards is the one under test.
        vexel::glrender::useDirect3D9 = GetParam();
        render.reset(dynamic_cast<vexel::glrender::l3RenderGL*>(server->getFactory()->createObject("l3RenderGL")));
        ASSERT_TRUE(render);
        ASSERT_TRUE(render->OpenDisplay(64, 64, 32, 24, 8, 0, "glyph pages", false, nullptr));
        device = render->GetDevice().get();
        ASSERT_NE(device, nullptr);
        ASSERT_TRUE(l3Font_Init());
        ASSERT_TRUE(fonttest::loadFontFile(fonttest::kDejaVuSans, "DejaVuSans.ttf"));
    }
    void TearDown() override {
        // The cached pages refer to objects on the device, so they go first, while the renderer
        // still exists. The renderer then goes before the factory destroys its objects and the
        // kernel is finalized.
        FontFaceCache::getInstance().clear();
        vxFont_SetRenderMode(0);
        vxFont_Shutdown();
        render.reset();
        server->getFactory()->destroyAll();
        vexel::kernel::l3Kernel_Finalize();
        vexel::kernel::l3ObjectFactory::install(&factory);
        RenderTest::TearDown();
    }

    // The whole page texture as the device holds it.
    std::vector<uint8_t> readPage(const char* textureName) {
        vexel::glrender::ITexture* texture = device->LookupTexture(textureName);
        EXPECT_NE(texture, nullptr) << textureName;
        // The buffer starts at 0xEE rather than 0, so a read that fills nothing cannot pass for
        // the empty texels the test expects around the glyphs.
        std::vector<uint8_t> texels(512 * 512, 0xEE);
        if (texture != nullptr) {
            EXPECT_TRUE(texture->GetTexImage(23, texels.data(), 0));
        }
        return texels;
    }

    vexel::utils::AutoRef<vexel::glrender::l3RenderGL> render;
    vexel::kernel::l3KernelServer* server = nullptr;
    vexel::glrender::IRenderDevice* device = nullptr;
};

TEST_P(GlyphPageDeviceTest, PageReadBackHoldsTheGlyphsCoverageInsideItsCell) {
    FontHandle* font = vxFont_CreateFont("DejaVu Sans", "Book", 20, 0);
    ASSERT_NE(font, nullptr);
    GlyphRequest a{};
    a.code = u'&';
    a.font = font;
    GlyphRequest mono{};
    mono.code = u'M';
    mono.font = font;
    const std::string name = FontFaceCache::getInstance().getGlyphTexMap(a);
    // The mode is global and is not part of the request, so switching it between the two calls
    // makes '&' a coverage glyph and 'M' a one-bit glyph on the same page.
    vxFont_SetRenderMode(1);
    EXPECT_EQ(FontFaceCache::getInstance().getGlyphTexMap(mono), name);
    EXPECT_EQ(name, "<DejaVu Sans Book>-20-0");
    EXPECT_NE(device->LookupTexMap(name.c_str()), nullptr);

    const std::vector<uint8_t> page = readPage("<DejaVu Sans Book>-20-0");
    const fonttest::ReferenceFace reference(fonttest::kDejaVuSans, 0, 20);
    const fonttest::DrawnGlyph coverage = reference.render(U'&', false);
    const fonttest::DrawnGlyph bits = reference.render(U'M', true);
    const int32_t monoX = static_cast<int32_t>(mono.texLeft * 512.0f);
    // The cells must not overlap, or the first branch of the loop would claim texels that belong
    // to 'M'.
    ASSERT_GT(monoX, coverage.width);
    for (int32_t y = 0; y < 40; ++y) {
        for (int32_t x = 0; x < 80; ++x) {
            uint8_t expected = 0;
            if (x < coverage.width && y < coverage.rows) {
                expected = coverage.bytes[static_cast<size_t>(y * coverage.pitch + x)];
            } else if (x >= monoX && x < monoX + bits.pitch * 8 && y < bits.rows) {
                const int32_t c = x - monoX;
                // The leftmost texel is the highest bit: for c = 10 this reads byte 1 and shifts
                // it by 5. Padding bits at the end of a row count as part of the cell.
                expected = (bits.bytes[static_cast<size_t>(y * bits.pitch + c / 8)] >> (7 - c % 8)) & 1 ? 255 : 0;
            }
            ASSERT_EQ(page[static_cast<size_t>(y) * 512 + static_cast<size_t>(x)], expected) << x << "," << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Devices, GlyphPageDeviceTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("Direct3D9") : std::string("OpenGL");
                         });

}  // namespace
