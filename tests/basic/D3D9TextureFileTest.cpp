// Direct3D 9 textures from image files only the engine's codecs read (PNG,
// JPEG, GIF, TIFF, made by ImageMagick at test time): loaded through the
// texture manager and read back texel by texel against ImageMagick's own
// reading of the same file.
#include <cstdio>
#include <string>

#include "../glrender/d3d9/D3D9ResourceSupport.h"
#include "basic/image/ImageCodec.h"
#include "glrender/d3d9/ID3D9Texture.h"

using namespace vexel::glrender;
using namespace platform;

namespace {

std::string run(const std::string& command) {
    std::string out;
    if (FILE* p = popen((command + " 2>/dev/null").c_str(), "r")) {
        char buffer[4096];
        size_t n = 0;
        while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
        pclose(p);
    }
    return out;
}

class D3D9TextureFileTest : public ferro::test::D3D9ResourceTest {
protected:
    void SetUp() override {
        D3D9ResourceTest::SetUp();
        ASSERT_EQ(std::system("command -v convert >/dev/null"), 0) << "ImageMagick comes with scripts/install-deps.sh";
        vexel::basic::RegisterImageClasses();
    }
};

}  // namespace

TEST_F(D3D9TextureFileTest, EngineDecodedFilesReadBackTexelByTexel) {
    const std::string source = (dir.path() / "source.png").string();
    // Distinct colours in every texel: a gradient with a drawn mark.
    run("convert -size 8x6 gradient:#ff0000-#0000ff -fill '#20e040' -draw 'point 3,2' " + source);
    struct Case {
        const char* file;
        int tolerance;  // JPEG is lossy
    };
    const Case cases[] = {{"image.png", 0}, {"image.gif", 0}, {"image.tif", 0}, {"image.jpg", 40}};
    int index = 0;
    for (const Case& c : cases) {
        const std::string path = (dir.path() / "tex" / c.file).string();
        std::filesystem::create_directories(dir.path() / "tex");
        // 8-bit true colour: the form the engine's codecs take.
        const std::string prefix = std::string(c.file).find(".png") != std::string::npos ? "PNG24:" : "";
        run("convert " + source + " -depth 8 -type TrueColor " + prefix + path);
        const std::string truth = run("convert " + path + " -depth 8 rgba:-");
        ASSERT_EQ(truth.size(), 8u * 6u * 4u) << c.file;
        const std::string name = "file" + std::to_string(index++);
        vexel::utils::AutoRef<ITexture> texture(textures->AllocateTexture(
            name.c_str(), (std::string("/game/tex/") + c.file).c_str(), -1, TEXFLAG_TEX2D | TEXFLAG_NOMIPMAP, 0));
        ASSERT_TRUE(texture) << c.file;
        ASSERT_TRUE(texture->waitLoaded(10000)) << c.file;
        auto* d3d9 = dynamic_cast<ID3D9Texture*>(texture.get());
        ASSERT_NE(d3d9->GetD3DTexture(), nullptr) << c.file;
        EXPECT_EQ(d3d9->GetTextureFormat(), D3DFMT_A8B8G8R8) << c.file;
        EXPECT_EQ(texture->GetWidth(), 8u);
        EXPECT_EQ(texture->GetHeight(), 6u);
        std::vector<uint8_t> back(8 * 6 * 4);
        ASSERT_TRUE(texture->GetTexImage(0, back.data(), 0)) << c.file;
        int worst = 0;
        for (size_t i = 0; i < 8 * 6; ++i) {
            for (int k = 0; k < 3; ++k) {
                worst = std::max(worst, std::abs(int(back[i * 4 + k]) - int(uint8_t(truth[i * 4 + k]))));
            }
        }
        EXPECT_LE(worst, c.tolerance) << c.file;
    }
    // A compressed request for a plain image file keeps it uncompressed:
    // the image loads, and nothing reports an unsupported format.
    vexel::utils::AutoRef<ITexture> asked(textures->AllocateTexture(
        "asked", "/game/tex/image.png", -1, TEXFLAG_TEX2D | TEXFLAG_NOMIPMAP | TEXFLAG_COMPRESSED, 0));
    ASSERT_TRUE(asked->waitLoaded(10000));
    ASSERT_NE(dynamic_cast<ID3D9Texture*>(asked.get())->GetD3DTexture(), nullptr);
    EXPECT_EQ(dynamic_cast<ID3D9Texture*>(asked.get())->GetTextureFormat(), D3DFMT_A8B8G8R8);
    EXPECT_EQ(log.count("Unsupported Texture Format"), 0);
    // A file no codec reads fails with the creation message.
    dir.write("tex/garbage.png", "this is not an image");
    vexel::utils::AutoRef<ITexture> garbage(
        textures->AllocateTexture("garbage", "/game/tex/garbage.png", -1, TEXFLAG_TEX2D, 0));
    garbage->waitLoaded(10000);
    EXPECT_EQ(dynamic_cast<ID3D9Texture*>(garbage.get())->GetD3DTexture(), nullptr);
    EXPECT_EQ(log.count("D3DXCreateTextureFromFileInMemoryEx failed(garbage)"), 1);
}
