// Particle systems drawn by the real devices on Mesa and read back: two
// overlapping additive particles add up, an alpha-blended one blends over
// black, and a textured one is modulated by its image, which a texture
// change refills in place; the device objects get the first free names.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ParticleTestSupport.h"
#include "basic/MediaClasses.h"
#include "basic/image/ImageCodec.h"
#include "engine/scene/ShownFrame.h"
#include "engine/scene/VertexColourDrawing.h"
#include "engine/scene/skins/Skin.h"
#include "glrender/device/RenderGL.h"
#include "glrender/material/IShader.h"
#include "glrender/texture/ITexMap.h"
#include "support/Peers.h"

namespace ferro::test {
namespace {

constexpr int32_t kSize = 32;

// Particle k (1, 2, ...) at the origin, half a clip unit wide, in colour
// k of the paths: red, green, blue and alpha are paths 0..3 at k seconds.
// The update script keeps what the init script set.
constexpr const char* kInitScript =
    "void main () { _tempv4_ += [1, 0, 0]; float k = _tempv4_[0];"
    " _position_ = [0, 0, 0]; _size_x_ = 0.5; _size_y_ = 0.5; _lifetime_ = 100;"
    " _red_ = _psys_.EvalPath(0, k); _green_ = _psys_.EvalPath(1, k);"
    " _blue_ = _psys_.EvalPath(2, k); _alpha_ = _psys_.EvalPath(3, k); }";

// Parameter: true for the Direct3D 9 device.
class ParticleMesaTest : public ParticleTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        ParticleTest::SetUp();
        ASSERT_TRUE(platform::selectWindowBackend(platform::WindowBackend::Headless));
        glrender::RegisterRenderClasses();
        basic::RegisterMediaClasses();
        basic::InstallTextureImageCodecs();
        glrender::useDirect3D9 = GetParam();
        render.reset(dynamic_cast<glrender::l3RenderGL*>(server->getFactory()->createObject("l3RenderGL")));
        ASSERT_TRUE(render);
        ASSERT_TRUE(render->OpenDisplay(kSize, kSize, 32, 24, 8, 0, "particles", true, nullptr));
        device = render->GetDevice();
        ASSERT_TRUE(device);
        ASSERT_STREQ(device->getClassName(), GetParam() ? "ID3D9Device" : "IGLDevice");
    }
    void TearDown() override {
        systems.clear();
        queue.reset();
        device.reset();
        render.reset();
        glrender::useDirect3D9 = true;
        ParticleTest::TearDown();
    }

    // A system of particles in the given colours (r, g, b, a each).
    Nparticlesystem2* system(const std::vector<std::vector<float>>& colours, int32_t blendingMode) {
        auto made = makeSystem();
        EXPECT_TRUE(made);
        if (!made) return nullptr;
        EXPECT_TRUE(made->initTask().LoadScript(kInitScript));
        EXPECT_TRUE(made->updateTask().LoadScript("void main () { }"));
        made->setEmitRate(0.0f);
        made->setBlendingMode(blendingMode);
        made->setPathCount(4);
        for (int channel = 0; channel < 4; ++channel) {
            std::vector<float> times, values;
            for (size_t k = 0; k < colours.size(); ++k) {
                times.push_back(float(k + 1));
                values.push_back(colours[k][size_t(channel)]);
            }
            made->InitPath(channel, times, values, 1, 1);
        }
        made->FadeIn(int32_t(colours.size()));
        systems.push_back(made);
        return made.get();
    }

    // Culls the system (device refresh and simulation step), then draws it
    // into a cleared black frame and reads the frame back as RGBA rows.
    std::vector<uint8_t> draw(Nparticlesystem2& s) {
        s.cull(device.get(), &queue);
        queue.reset();
        setUpFlatDrawing(*device, kSize, kSize);
        EXPECT_TRUE(device->BeginScene());
        device->SetClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        device->SetClearDepth(1.0f);
        device->Clear(true, true, false);
        EXPECT_TRUE(s.BeginRender(device.get()));
        s.Render(device.get());
        return shownFrame(*device, kSize, GetParam());
    }
    static Rgb at(const std::vector<uint8_t>& f, int x, int y) { return pixelAt(f, kSize, x, y); }
    void expectQuad(const std::vector<uint8_t>& f, const Rgb& inside) {
        for (auto [x, y] : {std::pair{16, 16}, std::pair{10, 10}, std::pair{21, 21}}) {
            EXPECT_TRUE(near(at(f, x, y), inside)) << at(f, x, y) << " at " << x << "," << y;
        }
        for (auto [x, y] : {std::pair{3, 3}, std::pair{28, 16}}) {
            EXPECT_TRUE(near(at(f, x, y), Rgb{0, 0, 0})) << at(f, x, y) << " at " << x << "," << y;
        }
    }

    // A 4x4 PNG in one colour, made by ImageMagick under the mount.
    std::string image(const std::string& name, const Rgb& c) {
        const std::string convert = findProgram("convert");
        EXPECT_FALSE(convert.empty()) << "ImageMagick's convert is not installed";
        const std::string colour =
            "xc:rgb(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
        EXPECT_EQ(runProgram({convert, "-size", "4x4", colour, "PNG32:" + (host.path() / name).string()}), 0);
        return "/data/" + name;
    }

    utils::AutoRef<glrender::l3RenderGL> render;
    utils::AutoRef<glrender::IRenderDevice> device;
    std::vector<utils::AutoRef<Nparticlesystem2>> systems;
};

TEST_P(ParticleMesaTest, AdditiveParticlesAddUpAndBlendedOnesBlend) {
    Nparticlesystem2* additive = system({{100, 50, 20, 255}, {60, 70, 80, 255}}, 1);
    ASSERT_NE(additive, nullptr);
    expectQuad(draw(*additive), Rgb{160, 120, 100});

    Nparticlesystem2* blended = system({{200, 100, 50, 128}}, 3);
    ASSERT_NE(blended, nullptr);
    expectQuad(draw(*blended), Rgb{100, 50, 25});
}

TEST_P(ParticleMesaTest, DeviceObjectsAndTheTexture) {
    Nparticlesystem2* first = system({{200, 100, 50, 255}}, 4);
    ASSERT_NE(first, nullptr);
    first->setTexture(image("red.png", {255, 0, 0}));
    expectQuad(draw(*first), Rgb{200, 0, 0});
    ASSERT_NE(first->getShader(), nullptr);
    EXPECT_STREQ(first->getShader()->GetName(), "$PS2Shader0");
    ASSERT_NE(first->getDeviceTexture(), nullptr);
    EXPECT_STREQ(first->getDeviceTexture()->GetName(), "$PS2Texture0");
    ASSERT_NE(first->getTexMap(), nullptr);
    EXPECT_STREQ(first->getTexMap()->GetName(), "$PS2Texmap0");
    EXPECT_STREQ(first->getSkin()->getShaderName(), "$PS2Shader0");
    EXPECT_EQ(first->getSkin()->getTexMapGroupCount(), 1);
    glrender::IShaderPass* pass = first->getShader()->GetPass(0);
    ASSERT_NE(pass, nullptr);
    EXPECT_EQ(pass->desc.GetNumberStages(), 1);

    // The blend mode counts only when the shader is made.
    first->setBlendingMode(1);
    first->setTexture(image("green.png", {0, 255, 0}));
    glrender::ITexture* texture = first->getDeviceTexture();
    expectQuad(draw(*first), Rgb{0, 100, 0});
    EXPECT_EQ(first->getDeviceTexture(), texture) << "another image refills the texture";
    EXPECT_EQ(pass->desc.GetAlphaSrcBlend(), glrender::BLENDFUNC_SRCALPHA);
    EXPECT_EQ(pass->desc.GetAlphaDestBlend(), glrender::BLENDFUNC_ONE);

    // With the device present the command "load" loads at once.
    EXPECT_EQ(first->loadCommand(file("cmd.ps", "<ps max_count=\"6\" emit_rate=\"0\"/>")), 1);
    EXPECT_EQ(first->getMaxParticleCount(), 6);
    EXPECT_EQ(first->loadCommand("/data/absent.ps"), 0);
    EXPECT_EQ(first->getMaxParticleCount(), 6);

    // A second system takes the next free names.
    Nparticlesystem2* second = system({{10, 20, 30, 255}}, 4);
    ASSERT_NE(second, nullptr);
    second->setTexture(image("white.png", {255, 255, 255}));
    draw(*second);
    ASSERT_NE(second->getShader(), nullptr);
    EXPECT_STREQ(second->getShader()->GetName(), "$PS2Shader1");
    ASSERT_NE(second->getDeviceTexture(), nullptr);
    EXPECT_STREQ(second->getDeviceTexture()->GetName(), "$PS2Texture1");

    // No texture name: texture and map go, the stage goes, the shader stays.
    first->setTexture("");
    expectQuad(draw(*first), Rgb{200, 100, 50});
    EXPECT_EQ(first->getDeviceTexture(), nullptr);
    EXPECT_EQ(first->getTexMap(), nullptr);
    EXPECT_EQ(first->getSkin()->getTexMapGroupCount(), 0);
    EXPECT_EQ(first->getShader()->GetPass(0)->desc.GetNumberStages(), 0);
    EXPECT_EQ(device->LookupTexMap("$PS2Texmap0"), nullptr);

    // An image that does not load draws vertex colours only.
    first->setTexture("/data/missing.png");
    expectQuad(draw(*first), Rgb{200, 100, 50});
    EXPECT_EQ(first->getDeviceTexture(), nullptr);
}

TEST_P(ParticleMesaTest, MoreLiveParticlesThanTheCapacityDrawIntoLargerBuffers) {
    std::vector<std::vector<float>> colours(500, std::vector<float>{1, 1, 1, 255});
    Nparticlesystem2* s = system(colours, 1);
    ASSERT_NE(s, nullptr);
    s->setMaxParticleCount(600);
    draw(*s);
    s->setMaxParticleCount(10);
    s->PopOut();
    s->FadeIn(700);
    const std::vector<uint8_t> f = draw(*s);
    // 700 additive particles of (1, 1, 1): the first 500 as placed, the
    // rest beyond the path keys keep the last key's colour.
    EXPECT_TRUE(near(at(f, 16, 16), Rgb{255, 255, 255})) << at(f, 16, 16);
}

INSTANTIATE_TEST_SUITE_P(Devices, ParticleMesaTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Direct3D9" : "OpenGL";
                         });

}  // namespace
}  // namespace ferro::test
