// The post-effect queue and the image filters on a recording device: the
// queue's order and uniqueness, the copy texture's size, what the device
// sees around the effects, the quad placement, and which filter draws.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/scene/SubmissionTestSupport.h"
#include "engine/scene/cameras/Camera.h"
#include "engine/scene/render/RenderQueue.h"
#include "engine/scene/view/PostEffect.h"
#include "kernel/LogCapture.h"

namespace vexel::engine {
namespace {

using ferro::test::DrawDevice;
using ferro::test::NamedTexture;
using ferro::test::SceneTest;

// A texture with real dimensions, for the tests where the size matters: the queue takes the frame
// from a target's width and height when the quad is aimed at that target.
class SizedTexture : public NamedTexture {
public:
    SizedTexture(const std::string& name, int32_t w, int32_t h) : NamedTexture(name) {
        width = uint32_t(w);
        height = uint32_t(h);
    }
};

// Records the frame copies, target switches, viewports and transforms; a
// frame copy succeeds only where the test says the device can copy.
class EffectDevice : public DrawDevice {
public:
    // The request is noted before the result is decided, so a refused copy still shows up in the
    // log and attempts can be counted. A null rectangle is written as "all".
    bool StretchRect(const glrender::StretchRectDesc& desc) override {
        auto rect = [](const int32_t* r) {
            return r ? std::to_string(r[0]) + "," + std::to_string(r[1]) + "," + std::to_string(r[2]) + "," +
                           std::to_string(r[3])
                     : std::string("all");
        };
        note(std::string("copy ") + rect(desc.sourceRect) + " to " +
             (desc.destination ? desc.destination->GetName() : "none") + " " + rect(desc.destinationRect) +
             " filter " + std::to_string(desc.filter));
        return copies;
    }
    // A null target means the frame buffer and is written as "frame".
    bool SetRenderTarget(glrender::ITexture* target) override {
        note(std::string("target ") + (target ? target->GetName() : "frame"));
        return true;
    }
    void SetViewport(int32_t x, int32_t y, int32_t w, int32_t h) override {
        note("viewport " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) + " " +
             std::to_string(h));
        DrawDevice::SetViewport(x, y, w, h);
    }
    // The log line holds just the kind, not the values; a test that cares about the matrix reads
    // transforms afterwards. The mask keeps the index within 0 to 3, and a null matrix is noted
    // but leaves the stored one alone.
    void SetTransform(int32_t kind, const math::mat44* m) override {
        note("transform " + std::to_string(kind));
        if (m) transforms[kind & 3] = *m;
    }
    glrender::ITexture* AllocateTexture(const char*, const void*, int32_t width, int32_t height, int32_t,
                                        int32_t format, uint32_t flags) override {
        // The entry goes in before the name is built, so the first texture is "copy1". The number
        // comes from the length of made: emptying that list while textures are in use would
        // restart the count, and the new "copy1" would replace the one already held in sized.
        made.push_back({width, height, format, flags, {}});
        const std::string name = "copy" + std::to_string(made.size());
        note("create " + name + " " + std::to_string(width) + "x" + std::to_string(height) + " flags " +
             std::to_string(flags));
        auto& slot = sized[name];
        slot = std::make_unique<SizedTexture>(name, width, height);
        // The map entry owns the object; the caller gets a plain pointer with one reference
        // already counted.
        slot->retain();
        return slot.get();
    }
    // Declaring this overload hides the base class's others of the same name, which is why the
    // using-declaration follows it.
    void RenderStreams(int32_t type, int32_t count, uint32_t) override {
        note("raw " + std::to_string(type) + " " + std::to_string(count));
    }
    using DrawDevice::RenderStreams;
    // The answer StretchRect gives. Set it to false to act as a device that cannot copy its frame.
    bool copies = true;
    // Owns the textures handed out, keyed by the name they were logged under.
    std::map<std::string, std::unique_ptr<SizedTexture>> sized;
};

// Each filter technique's pass marks its draw by a cull mode of its own.
constexpr const char* kFilterMaterial =
    "function createSkin2_PostEffectCommon()\n"
    "  local s = vexel_load.skin2\n"
    "  s:addNewTech('gray'):addPass()._nCullMode = 11\n"
    "  s:addNewTech('invert_color'):addPass()._nCullMode = 22\n"
    "  s:addNewTech('emboss')\n"  // a technique without a pass
    "end\n";

// Gives each test a recording device made through the object factory, a Lua material with the
// filter techniques, an 800 by 600 viewport and an empty call log.
class PostEffects : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        glrender::RegisterRenderClasses();
        kernel::l3ObjectFactory::installed()->registerClass(
            "EffectDevice", [] { return static_cast<kernel::l3Object*>(new EffectDevice); },
            [](kernel::l3Object* o) { delete o; }, kernel::l3Object_ScriptInterface::instance());
        device = utils::AutoRef<EffectDevice>(kernel::l3Kernel_CreateObject("EffectDevice", "$RenderDevice"));
        ASSERT_TRUE(device);
        ASSERT_TRUE(kernel::l3Kernel_GetLuaManager()->DoString(kFilterMaterial));
        // The sizes expected in the tests come from this viewport. The log is emptied after it, so
        // that the setup's own calls don't count.
        device->SetViewport(0, 0, 800, 600);
        device->calls.clear();
    }
    void TearDown() override {
        // The function is a Lua global, so it is taken away again before another test can find it.
        kernel::l3Kernel_GetLuaManager()->DoString("createSkin2_PostEffectCommon = nil");
        // The device can be null here: TearDown still runs when an assertion in SetUp has failed.
        if (device) device->Close();
        device = nullptr;
        SceneTest::TearDown();
    }
    std::vector<std::string> only(std::initializer_list<const char*> kinds) const {
        return ferro::test::callsOf(device->calls, kinds);
    }
    // Class names in the queue's own order, so one comparison checks both membership and sorting.
    static std::vector<std::string> names(const PostEffectQueue& queue) {
        std::vector<std::string> out;
        for (PostEffect* effect : queue.getEffects()) out.emplace_back(effect->getClassName());
        return out;
    }

    // The tests pass its address to a local PostEffectQueue, which is destroyed before this
    // member.
    RenderQueue renderQueue;
    utils::AutoRef<EffectDevice> device;
};

// The inversion is added first and still ends up last, while gray and emboss keep the order they
// came in. The return value is 0 for a new effect, a duplicate and a failure alike, so the list
// and the log are what tell them apart.
TEST_F(PostEffects, OneEffectPerClassEqualOrdersKeptAsAddedAndInversionLast) {
    PostEffectQueue queue(&renderQueue);
    EXPECT_EQ(queue.addPostEffect("PostEffectInvertColor"), 0);
    EXPECT_EQ(queue.addPostEffect("PostEffectGray"), 0);
    EXPECT_EQ(queue.addPostEffect("PostEffectGray"), 0);
    EXPECT_EQ(queue.addPostEffect("PostEffectEmboss"), 0);
    EXPECT_EQ(names(queue), (std::vector<std::string>{"PostEffectGray", "PostEffectEmboss", "PostEffectInvertColor"}));
    for (PostEffect* effect : queue.getEffects()) EXPECT_EQ(effect->owner, &queue);

    ferro::test::ScopedLogCapture log;
    EXPECT_EQ(queue.addPostEffect("PostEffectNoSuchKind"), 0);
    EXPECT_EQ(queue.addPostEffect("Group"), 0);  // made by the factory, but not an effect
    EXPECT_EQ(log.count("[PostEffectQueue::addPostEffect] create PostEffectNoSuchKind failed.\r\n"), 1);
    EXPECT_EQ(log.count("[PostEffectQueue::addPostEffect] create Group failed.\r\n"), 1);
    EXPECT_EQ(queue.getEffects().size(), 3u);

    ASSERT_NE(queue.find("PostEffectEmboss"), nullptr);
    EXPECT_EQ(queue.find("posteffectemboss"), nullptr);  // exact text
    // Removing an effect a second time, or one that was never added, leaves the rest as it was.
    queue.remove("PostEffectEmboss");
    queue.remove("PostEffectEmboss");
    queue.removePostEffect("PostEffectSharpen");
    EXPECT_EQ(names(queue), (std::vector<std::string>{"PostEffectGray", "PostEffectInvertColor"}));
    queue.clearEffects();
    EXPECT_TRUE(queue.getEffects().empty());
}

TEST_F(PostEffects, NextPowerOfTwo) {
    // Zero gives 1, and an exact power stays itself. Above 2^31 the next power no longer fits 32
    // bits, so the result stops at 2^31 and is then smaller than the input.
    const std::pair<uint32_t, uint32_t> cases[] = {
        {0, 1}, {1, 1}, {2, 2}, {3, 4}, {600, 1024}, {1024, 1024}, {1025, 2048}, {(1u << 30) + 1, 1u << 31},
        {0xFFFFFFFFu, 1u << 31}};
    for (const auto& [n, expected] : cases) EXPECT_EQ(nextPowerOfTwo(n), expected) << n;
}

TEST_F(PostEffects, WithoutEffectsTheDeviceIsUntouched) {
    PostEffectQueue queue(&renderQueue);
    queue.apply(device.get());
    EXPECT_TRUE(device->calls.empty());
    // An empty queue still remembers the device it was applied to, but makes no copy texture.
    EXPECT_EQ(queue.getDevice(), device.get());
    EXPECT_EQ(queue.getCopyTexture(), nullptr);
}

TEST_F(PostEffects, CopyTextureFollowsTheViewportAndTheDeviceIsRestored) {
    PostEffectQueue queue(&renderQueue);
    queue.addPostEffect("PostEffectGray");
    math::mat44 camera, projection;
    camera.m[12] = 5.0f;
    projection.m[0] = 3.0f;
    // Stored directly rather than through SetTransform, so nothing is logged. The odd values 5 and
    // 3 make each matrix recognisable when it is put back.
    device->transforms[0] = camera;
    device->transforms[2] = projection;

    queue.apply(device.get());
    ASSERT_EQ(device->made.size(), 1u);
    EXPECT_EQ(device->made[0].width, 1024);
    EXPECT_EQ(device->made[0].height, 1024);
    // 0x81 is the 129 seen in the "create" line below.
    EXPECT_EQ(device->made[0].flags, 0x81u);
    EXPECT_EQ(queue.getSavedTransform2().m[0], 3.0f);
    // The frame copy with its last column, row and corner repeated beside
    // it, the filter drawn at the saved viewport, then the frame buffer and
    // the camera's viewport and matrices again.
    const std::vector<std::string> expected = {"create copy1 1024x1024 flags 129",
                                               "transform 1",
                                               "transform 0",
                                               "transform 2",
                                               "copy 0,0,800,600 to copy1 0,0,800,600 filter 1",
                                               "copy 799,0,800,600 to copy1 800,0,801,600 filter 0",
                                               "copy 0,599,800,600 to copy1 0,600,800,601 filter 0",
                                               "copy 799,599,800,600 to copy1 800,600,801,601 filter 0",
                                               "target frame",
                                               "viewport 0 0 800 600",
                                               "cull 11",
                                               "target frame",
                                               "viewport 0 0 800 600",
                                               "transform 0",
                                               "transform 2"};
    EXPECT_EQ(only({"create", "transform", "copy", "target", "viewport", "cull"}), expected);
    // The log shows that kinds 0 and 2 were set again at the end; these two checks show that the
    // camera's values went in.
    EXPECT_EQ(device->transforms[0].m[12], 5.0f);
    EXPECT_EQ(device->transforms[2].m[0], 3.0f);

    queue.apply(device.get());  // same size: kept
    EXPECT_EQ(device->made.size(), 1u);
    // 1024 by 768 also rounds up to 1024 by 1024, yet a second texture is made and the first
    // released: what decides is the viewport's size, not the rounded one.
    device->SetViewport(0, 0, 1024, 768);
    queue.apply(device.get());
    ASSERT_EQ(device->made.size(), 2u);
    EXPECT_EQ(device->made[1].width, 1024);
    EXPECT_EQ(device->made[1].height, 1024);
    EXPECT_EQ(queue.getCopyTexture()->GetName(), std::string("copy2"));
    EXPECT_EQ(device->released, 1);

    queue.clear();
    EXPECT_EQ(device->released, 2);
    EXPECT_EQ(queue.getCopyTexture(), nullptr);
    EXPECT_EQ(queue.getDevice(), nullptr);
}

TEST_F(PostEffects, TheQuadCoversTheViewportWithTheQuarterPixelShift) {
    PostEffectQueue queue(&renderQueue);
    queue.addPostEffect("PostEffectGray");
    // Applied first so that the queue has its device, the saved viewport and the copy texture that
    // the checks below depend on.
    queue.apply(device.get());
    queue.setTarget(nullptr, nullptr, 0.5f);
    // A reference, so the later setTarget call is seen through it as well.
    const auto& p = queue.getQuad().positions;
    ASSERT_EQ(p.size(), 4u);
    // Clip space is 2 wide, so one of 800 pixels is 2/800 and a quarter of it is 0.5/800. The
    // corners run round the edge from the top left, down first, as a fan needs; the last argument
    // of setTarget becomes their z.
    const float x0 = -1.0f - 0.5f / 800.0f, y0 = 1.0f + 0.5f / 600.0f;
    EXPECT_FLOAT_EQ(p[0].m[0], x0);
    EXPECT_FLOAT_EQ(p[0].m[1], y0);
    EXPECT_FLOAT_EQ(p[1].m[1], y0 - 2.0f);
    EXPECT_FLOAT_EQ(p[2].m[0], x0 + 2.0f);
    EXPECT_FLOAT_EQ(p[3].m[1], y0);
    EXPECT_FLOAT_EQ(p[2].m[2], 0.5f);

    // A target and a rectangle: the target's size is the frame.
    SizedTexture target("rt", 256, 128);
    // The rectangle is x, y, width, height: 128 of 256 pixels is 2 * 128 / 256 = 1 clip unit wide.
    // Read as edges it would be 64 pixels, or 0.5. The left edge is (2 * 64 - 0.5) / 256 - 1,
    // about -0.502.
    const int32_t rect[4] = {64, 32, 128, 64};
    device->calls.clear();
    queue.setTarget(&target, rect, 0.25f);
    EXPECT_FLOAT_EQ(p[0].m[0], (128.0f - 0.5f) / 256.0f - 1.0f);
    EXPECT_FLOAT_EQ(p[0].m[1], (0.5f - 64.0f) / 128.0f + 1.0f);
    EXPECT_FLOAT_EQ(p[2].m[0] - p[0].m[0], 1.0f);
    EXPECT_FLOAT_EQ(p[0].m[1] - p[2].m[1], 1.0f);
    // The viewport spans the whole target; the rectangle moves just the quad.
    EXPECT_EQ(only({"target", "viewport"}), (std::vector<std::string>{"target rt", "viewport 0 0 256 128"}));

    // The frame texture's coordinates cover the viewport's corner only.
    const auto& uv = queue.getQuad().texCoords2[0];
    ASSERT_EQ(uv.size(), 4u);
    // The 800 by 600 frame fills part of the 1024 by 1024 copy, so the far corner is at about
    // 0.781, 0.586.
    EXPECT_FLOAT_EQ(uv[2].m[0], 800.0f / 1024.0f);
    EXPECT_FLOAT_EQ(uv[2].m[1], 600.0f / 1024.0f);
    queue.setQuadTexture(1, nullptr);
    EXPECT_FALSE(queue.getQuad().isTexUnitActive(1));
}

TEST_F(PostEffects, FiltersDrawInOrderAndOnlyWithAFrameCopy) {
    // Both orders of adding must give the same drawing order, gray before inversion.
    for (bool grayFirst : {true, false}) {
        SCOPED_TRACE(grayFirst);
        PostEffectQueue queue(&renderQueue);
        queue.addPostEffect(grayFirst ? "PostEffectGray" : "PostEffectInvertColor");
        queue.addPostEffect(grayFirst ? "PostEffectInvertColor" : "PostEffectGray");
        queue.addPostEffect("PostEffectEmboss");  // its technique has no pass
        queue.addPostEffect("PostEffectMosaic");  // no technique of its name
        device->calls.clear();
        device->copies = true;
        queue.apply(device.get());
        EXPECT_EQ(only({"cull"}), (std::vector<std::string>{"cull 11", "cull 22"}));
        // Emboss and mosaic draw nothing but are still given their copies, hence four effects
        // times four.
        EXPECT_EQ(only({"copy"}).size(), 16u);  // the frame and its three edges per effect
        EXPECT_EQ(only({"raw"}), (std::vector<std::string>{"raw 4 2", "raw 4 2"}));  // fans of two
        // A device that cannot copy the frame draws no effect.
        device->calls.clear();
        device->copies = false;
        queue.apply(device.get());
        EXPECT_TRUE(only({"cull", "raw"}).empty());
        // One refused attempt per effect: once the frame copy fails, the three edge copies are not
        // tried.
        EXPECT_EQ(only({"copy"}).size(), 4u);
    }
}

TEST_F(PostEffects, TheRenderQueueOwnsItsEffectsAndCamerasSwitchBloom) {
    // The factory builds a PostEffectGray for this name, so switching bloom on can be tested
    // without a bloom filter.
    kernel::l3Kernel_RegisterClass(
        "PostEffectBloom", [] { return static_cast<kernel::l3Object*>(new PostEffectGray); },
        [](kernel::l3Object* o) { delete o; }, kernel::l3Object_ScriptInterface::instance());
    Camera camera;
    EXPECT_FALSE(camera.isBloomEnabled());
    camera.enableBloom(true);
    // Enabling twice must still leave a single effect in the queue.
    camera.enableBloom(true);
    EXPECT_TRUE(camera.isBloomEnabled());
    PostEffectQueue* effects = camera.getRenderQueue()->findPostEffectQueue();
    ASSERT_NE(effects, nullptr);
    EXPECT_EQ(effects->getEffects().size(), 1u);
    EXPECT_EQ(effects->getRenderQueue(), camera.getRenderQueue());
    camera.enableBloom(false);
    EXPECT_FALSE(camera.isBloomEnabled());
    kernel::l3Kernel_UnregisterClass("PostEffectBloom");

    // The queue applies its effects between its scene layers and the rest.
    effects->addPostEffect("PostEffectGray");
    device->calls.clear();
    // Nothing here calls apply: the gray filter's cull mode appears because rendering the camera's
    // queue runs its effects.
    camera.getRenderQueue()->render(device.get());
    EXPECT_EQ(only({"cull"}), (std::vector<std::string>{"cull 11"}));
}

}  // namespace
}  // namespace vexel::engine
