// The bloom and volume-light post effects in a camera's post-effect queue
// on a recording device: their order among the filters, the targets they
// make (and keep across a resize), the passes they draw into which target,
// the program arrays they hand over, and their stopping points.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "ScreenNodeSupport.h"
#include "engine/nodes/screeneffects/PostEffectKinds.h"
#include "engine/scene/view/PostEffect.h"

namespace ferro::test {
namespace {

// Every technique's pass samples through the stand-in program "fx", which
// records the arrays it is given. `techniques` names the ones to build.
constexpr const char* kMaterials =
    "local function build(names)\n"
    "  local s = vexel_load.skin2\n"
    "  for _, name in ipairs(names) do\n"
    "    local p = s:addNewTech(name):addPass()\n"
    "    p._sGPUProgram2PS = 'fx'\n"
    "  end\n"
    "end\n"
    "bloomTechniques = {'bloom_exposure', 'bloom_blur_x', 'bloom_blur_y'}\n"
    "lightTechniques = {'darkmap', 'sun_streaks', 'occlusion', 'blend'}\n"
    "function createSkin2_PostEffectBloom() build(bloomTechniques) end\n"
    "function createSkin2_PostEffectVolumnLight() build(lightTechniques) end\n";

class PostEffectKindsTest : public ScreenNodeTest {
protected:
    void SetUp() override {
        ScreenNodeTest::SetUp();
        ASSERT_TRUE(lua()->DoString(kMaterials));
        program = utils::AutoRef<StandInProgram>(kernel::l3Kernel_CreateObject("StandInProgram"));
        ASSERT_TRUE(program);
        program->ready = true;
        device->programs["fx"] = program;
        renderQueue.camera = &camera;
        device->SetViewport(0, 0, 800, 600);
        device->calls.clear();
    }
    void TearDown() override {
        lua()->DoString("createSkin2_PostEffectBloom = nil createSkin2_PostEffectVolumnLight = nil");
        queue.clear();
        program = nullptr;
        ScreenNodeTest::TearDown();
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (PostEffect* effect : queue.getEffects()) out.emplace_back(effect->getClassName());
        return out;
    }
    // The draws of a frame, as "raw 4 2 into <target>".
    std::vector<std::string> frame() {
        device->calls.clear();
        queue.apply(device.get());
        return only({"raw"});
    }

    RenderQueue renderQueue;
    PostEffectQueue queue{&renderQueue};
    utils::AutoRef<StandInProgram> program;
};

TEST_F(PostEffectKindsTest, BloomRunsAfterTheFiltersAndBeforeTheVolumeLightAndTheInversion) {
    for (const char* name : {"PostEffectInvertColor", "PostEffectVolumnLight", "PostEffectBloom", "PostEffectGray"})
        queue.addPostEffect(name);
    EXPECT_EQ(names(), (std::vector<std::string>{"PostEffectGray", "PostEffectBloom", "PostEffectVolumnLight",
                                                 "PostEffectInvertColor"}));
    // Camera::enableBloom adds and removes it by class name.
    camera.enableBloom(true);
    EXPECT_TRUE(camera.isBloomEnabled());
    EXPECT_NE(dynamic_cast<PostEffectBloom*>(camera.getRenderQueue()->getPostEffectQueue().find("PostEffectBloom")),
              nullptr);
    camera.enableBloom(false);
    EXPECT_FALSE(camera.isBloomEnabled());
}

TEST_F(PostEffectKindsTest, BloomTargetsPassesAndBlurArrays) {
    queue.addPostEffect("PostEffectBloom");
    auto* bloom = dynamic_cast<PostEffectBloom*>(queue.find("PostEffectBloom"));
    ASSERT_NE(bloom, nullptr);
    const std::vector<std::string> draws = frame();
    // rt1 is the queue's frame copy; then A and B, then the luminance chain.
    EXPECT_EQ(only({"create"}),
              (std::vector<std::string>{"create rt1 1024x1024 format 0 flags 129", "create rt2 256x256 format 0 flags 129",
                                        "create rt3 256x256 format 0 flags 129", "create rt4 64x64 format 0 flags 129",
                                        "create rt5 16x16 format 0 flags 129", "create rt6 4x4 format 0 flags 129",
                                        "create rt7 1x1 format 0 flags 129"}));
    // Exposure into B, horizontal blur into A, vertical blur over the frame.
    EXPECT_EQ(draws, (std::vector<std::string>{"raw 4 2 into rt3", "raw 4 2 into rt2", "raw 4 2 into frame"}));
    // The 1 x 1 luminance target is bound on layer 2 for the last pass.
    const std::vector<std::string> layers = only({"layer", "bind"});
    const std::vector<std::string> luminanceOnLayer2 = {"layer 2", "bind rt7"};
    EXPECT_NE(std::search(layers.begin(), layers.end(), luminanceOnLayer2.begin(), luminanceOnLayer2.end()),
              layers.end());

    const std::vector<float>& weights = program->floats["vWeight"];
    ASSERT_EQ(weights.size(), 15u);
    EXPECT_NEAR(std::accumulate(weights.begin(), weights.end(), 0.0f), 1.0f, 1e-6f);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(weights[size_t(i)], weights[size_t(14 - i)]);
    EXPECT_FLOAT_EQ(weights[7], 60.0f / 252.0f);
    const std::vector<float>& offsets = program->floats["vOffset"];
    ASSERT_EQ(offsets.size(), 15u);
    EXPECT_FLOAT_EQ(offsets[0], -7.0f / 256.0f);
    EXPECT_EQ(offsets[7], 0.0f);
    EXPECT_FLOAT_EQ(offsets[14], 7.0f / 256.0f);

    // Resized to 1024 x 768: the queue's copy grows, the bloom targets stay.
    device->SetViewport(0, 0, 1024, 768);
    EXPECT_EQ(frame().size(), 3u);
    EXPECT_EQ(only({"create"}), std::vector<std::string>{"create rt8 1024x1024 format 0 flags 129"});
    EXPECT_EQ(bloom->getTargetA()->GetWidth(), 256u);
    EXPECT_EQ(bloom->getTargetB()->GetHeight(), 256u);
    EXPECT_EQ(bloomTargetSize(1024, 768), 256);
    EXPECT_EQ(bloomTargetSize(4096, 4096), 256);
}

TEST_F(PostEffectKindsTest, BloomStopsAtItsFirstMissingTechnique) {
    struct Case {
        const char* techniques;
        size_t draws;
    };
    for (const Case& c : {Case{"{}", 0}, Case{"{'bloom_exposure'}", 1},
                          Case{"{'bloom_exposure', 'bloom_blur_x'}", 2}}) {
        ASSERT_TRUE(lua()->DoString((std::string("bloomTechniques = ") + c.techniques).c_str()));
        queue.clearEffects();
        queue.addPostEffect("PostEffectBloom");
        EXPECT_EQ(frame().size(), c.draws) << c.techniques;
    }
}

TEST_F(PostEffectKindsTest, VolumeLightPassesAndScreenPosition) {
    queue.addPostEffect("PostEffectVolumnLight");
    // Without a light nothing happens.
    EXPECT_TRUE(frame().empty());
    EXPECT_EQ(only({"create"}), std::vector<std::string>{"create rt1 1024x1024 format 0 flags 129"});

    // A light shining along -z from beyond the far plane, seen by a camera
    // at (0, 0, 10) looking down -z: its point lies straight ahead.
    glrender::LightDesc light;
    light.type = 3;
    light.direction[0] = 0, light.direction[1] = 0, light.direction[2] = 1;
    ASSERT_EQ(device->AddLight(&light), 1);
    const std::vector<std::string> draws = frame();
    EXPECT_EQ(only({"create"}), (std::vector<std::string>{"create rt2 256x256 format 0 flags 129",
                                                          "create rt3 256x256 format 0 flags 129",
                                                          "create rt4 256x256 format 0 flags 129"}));
    // Dark map over a white clear, copied into B; streaks into A and
    // occlusion into C from B; the blend over the frame.
    EXPECT_EQ(draws, (std::vector<std::string>{"raw 4 2 into frame", "raw 4 2 into rt2", "raw 4 2 into rt4",
                                               "raw 4 2 into frame"}));
    // The 800 x 600 frame copy fills a corner of its 1024 x 1024 texture:
    // its last column, last row and corner are repeated beside it.
    EXPECT_EQ(only({"clearcolour", "clear", "copy"}),
              (std::vector<std::string>{"copy rt1 filter 1", "copy rt1 filter 0", "copy rt1 filter 0",
                                        "copy rt1 filter 0", "clearcolour FFFFFFFF", "clear c--",
                                        "copy rt3 filter 1 whole"}));
    const std::vector<float>& position = program->floats["vScreenLightPos"];
    ASSERT_EQ(position.size(), 4u);
    EXPECT_NEAR(position[0], 0.5f, 1e-5f);
    EXPECT_NEAR(position[1], 0.5f, 1e-5f);
    EXPECT_GT(position[2], 0.0f);
    EXPECT_LT(position[2], 1.0f);
    EXPECT_EQ(position[3], 1.0f);

    // A device that cannot copy its target still draws the rest; B keeps
    // what it had.
    device->wholeCopies = false;
    EXPECT_EQ(frame().size(), 4u);

    // The light behind the camera: nothing drawn.
    device->GetLight(1)->direction[2] = -1.0f;
    EXPECT_TRUE(frame().empty());
}

TEST_F(PostEffectKindsTest, LightScreenPositionOffCentreIsWeightedByItsDistance) {
    struct Case {
        float dx, dy;
        bool inFront;
    };
    for (const Case& c : {Case{0.0f, 0.0f, true}, Case{-0.3f, 0.0f, true}, Case{0.0f, -0.3f, true},
                          Case{-5.0f, 0.0f, true}, Case{0.0f, 0.0f, false}}) {
        const float direction[3] = {c.dx, c.dy, c.inFront ? 1.0f : -1.0f};
        vec4 out(0, 0, 0, 0);
        ASSERT_EQ(PostEffectVolumnLight::screenLightPosition(camera, direction, out), c.inFront) << c.dx;
        if (!c.inFront) continue;
        // Towards the light is against its direction: a light shining
        // towards -x lies to the right.
        if (c.dx < 0) {
            EXPECT_GT(out.m[0], 0.5f);
        }
        if (c.dy < 0) {
            EXPECT_LT(out.m[1], 0.5f);  // v counts down the screen
        }
        const float r = std::hypot(out.m[0] - 0.5f, out.m[1] - 0.5f);
        EXPECT_NEAR(out.m[3], r > 1.0f ? 1.0f / r : 1.0f, 1e-6f);
    }
}

}  // namespace
}  // namespace ferro::test
