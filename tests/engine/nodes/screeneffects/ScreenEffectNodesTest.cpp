// The screen-effect nodes and the post-effect node on a recording device:
// their timelines step by step, what each hands to the device or the render
// queue, and their attribute tables.
#include <algorithm>
#include <cmath>

#include "ScreenNodeSupport.h"
#include "engine/nodes/NodesTestSupport.h"
#include "engine/nodes/screeneffects/NPostEffect.h"
#include "engine/nodes/screeneffects/ScreenEffectNodes.h"
#include "engine/scene/ClassTablesSupport.h"
#include "engine/scene/level/Nlevelconfig.h"
#include "engine/scene/render/PackedColor.h"
#include "glrender/material/IShader.h"

namespace ferro::test {
namespace {

class ScreenEffectNodesTest : public ScreenNodeTest {
protected:
    void SetUp() override {
        ScreenNodeTest::SetUp();
        write("q.skin", "!!L3SKIN Skin { shader = \"q\" }");
        setBlackBackground(false);
    }
    void TearDown() override {
        setBlackBackground(false);
        faintBlock() = FaintBlock();
        ScreenNodeTest::TearDown();
    }
    intptr_t shakeValue() const { return reinterpret_cast<intptr_t>(device->GetUserPointer()); }
};

TEST_F(ScreenEffectNodesTest, TheTablesMatchTheGoldenListAndTheRowsAreFilled) {
    const std::map<std::string, kernel::ScriptInterfaceBase*> bases = {
        {"Node", Node::Node_ScriptInterface::instance()},
        {"Nsebase", Nsebase::Nsebase_ScriptInterface::instance()},
    };
    const std::vector<std::string> ours = {"NShake", "NFaint", "Nfade", "NPostEffect", "Npolygon", "NBGImage"};
    int checked = 0;
    for (const auto& [name, golden] : readGolden()) {
        if (std::find(ours.begin(), ours.end(), name) == ours.end()) continue;
        kernel::ScriptInterfaceBase* table = kernel::l3ObjectFactory::installed()->getScriptInterface(name.c_str());
        ASSERT_NE(table, nullptr) << name;
        ASSERT_TRUE(bases.count(golden.base)) << golden.base;
        checkClassTable(name, golden, table, bases.at(golden.base));
        ++checked;
    }
    EXPECT_EQ(checked, 6);
    const std::vector<std::string> missing = missingEngineClasses();
    for (const char* row : {"NShake", "NFaint", "BlackBackGround", "Nfade", "NPostEffect", "PostEffectBloom",
                            "PostEffectVolumnLight", "Npolygon", "NBGImage", "Nsceneloadhelper", "Nrendertotexture",
                            "Nsequence"}) {
        EXPECT_EQ(std::count(missing.begin(), missing.end(), row), 0) << row;
        utils::AutoRef<kernel::l3Object> made(kernel::l3Kernel_CreateObject(row));
        ASSERT_TRUE(made) << row;
        EXPECT_STREQ(made->getClassName(), row);
    }
}

// Shake 1, StartTime 1, Duration 0.5, quarter-second updates: waiting for a
// second, then shaking while no more than half a second has passed since
// the start at the beginning of an update; the culls in between hand the
// device the value.
TEST_F(ScreenEffectNodesTest, ShakeValueFollowsTheTimeline) {
    auto shake = make<NShake>("NShake");
    ASSERT_TRUE(shake);
    shake->setShake(1);
    shake->setStartTime(1.0f);
    shake->setDuration(0.5f);
    const intptr_t expected[] = {0, 0, 0, 1, 1, 1, 1, 0, 0};
    const uint8_t states[] = {0, 0, 0, 1, 1, 1, 1, 2, 2};
    for (size_t i = 0; i < std::size(expected); ++i) {
        shake->update(0, 0.25f);
        shake->cull(device.get(), freshQueue());
        EXPECT_EQ(shakeValue(), expected[i]) << "update " << i + 1;
        EXPECT_EQ(shake->getRunState(), states[i]) << "update " << i + 1;
    }
    // Resetting starts the wait over; shake 0 never shakes.
    shake->setReset(1);
    shake->setShake(0);
    for (int i = 0; i < 5; ++i) shake->update(0, 0.25f);
    shake->cull(device.get(), freshQueue());
    EXPECT_EQ(shake->getRunState(), 1);
    EXPECT_EQ(shakeValue(), 0);
}

TEST_F(ScreenEffectNodesTest, FaintStateIsTwoOnTheFirstRunningUpdateThenOneThenOff) {
    auto faint = make<NFaint>("NFaint");
    ASSERT_TRUE(faint);
    faint->setDuration(0.5f);
    // Never visible: nothing is published.
    faint->update(0, 0.25f);
    EXPECT_EQ(device->faint, nullptr);
    faint->setConvolve(3);  // resets: waiting again
    faint->cull(device.get(), freshQueue());
    const int32_t states[] = {2, 1, 1, 0};
    for (size_t i = 0; i < std::size(states); ++i) {
        faint->update(0, 0.25f);
        EXPECT_EQ(device->faint, &faintBlock());
        EXPECT_EQ(faintBlock().state, states[i]) << "update " << i + 1;
        EXPECT_EQ(faintBlock().reserved, 0);
    }
    EXPECT_FLOAT_EQ(faintBlock().blurDelay, 0.6f);
    faint->setBlurDelay(0.25f);
    faint->setConvolve(0);
    faint->update(0, 0.25f);
    EXPECT_EQ(faintBlock().state, 2);
    EXPECT_FLOAT_EQ(faintBlock().blurDelay, 0.25f);
}

// The black background culled before the level hides the level's children
// for that pass; hidden (Show off), finished or culled after the level, it
// does not.
TEST_F(ScreenEffectNodesTest, BlackBackgroundHidesTheLevelWhenCulledFirst) {
    auto root = make<Group>("Group");
    auto black = make<BlackBackGround>("BlackBackGround");
    auto level = make<Nlevelconfig>("Nlevelconfig");
    auto child = make<CountingGroup>("CountingGroup");
    ASSERT_TRUE(root && black && level && child);
    level->addChild(child.get());
    root->addChild(black.get());
    root->addChild(level.get());
    black->setDuration(1.0f);

    auto frame = [&] {
        const int before = child->culls;
        root->update(0, 0.5f);
        root->cull(device.get(), freshQueue());
        return child->culls > before;
    };
    EXPECT_FALSE(frame());  // running: hidden
    EXPECT_FALSE(isBlackBackgroundOn());  // the level read and cleared it
    black->setShow(0);
    EXPECT_TRUE(frame());
    black->setShow(1);
    EXPECT_FALSE(frame());
    // Updates: elapsed 1.5 after the third, so the fourth finishes it.
    EXPECT_TRUE(frame());
    EXPECT_EQ(black->getRunState(), 2);
    // A waiting node past its end stays waiting and never hides anything.
    black->setStartTime(5.0f);
    black->setDuration(0.0001f);
    EXPECT_TRUE(frame());
    EXPECT_EQ(black->getRunState(), 0);
    // Culled after the level: the flag comes too late for this pass.
    root->removeChild(black.get());
    root->addChild(black.get());
    black->setStartTime(0.0f);
    black->setDuration(0.0f);
    EXPECT_TRUE(frame());
    EXPECT_TRUE(isBlackBackgroundOn());
}

TEST_F(ScreenEffectNodesTest, FadeColourCurveAndQuad) {
    auto fade = make<Nfade>("Nfade");
    ASSERT_TRUE(fade);
    fade->setTimes({0.0f, 1.0f, 2.0f});
    fade->setColors({vec4(0, 0, 0, 0), vec4(0, 0, 0, 1), vec4(0, 0, 0, 0)});
    struct Case {
        int32_t ms;
        float alpha;
    };
    for (const Case& c : {Case{0, 0.0f}, Case{500, 0.5f}, Case{1000, 1.0f}, Case{1500, 0.5f}, Case{2000, 0.0f},
                          Case{3000, 0.0f}}) {
        EXPECT_FLOAT_EQ(fade->colorAt(c.ms).m[3], c.alpha) << c.ms;
    }

    // Three times and two colours: two keys, the second reached at 1 s and
    // kept (clamped).
    fade->setColors({vec4(1, 0, 0, 1), vec4(0, 1, 0, 1)});
    EXPECT_FLOAT_EQ(fade->colorAt(500).m[0], 0.5f);
    EXPECT_FLOAT_EQ(fade->colorAt(2000).m[1], 1.0f);
    EXPECT_FLOAT_EQ(fade->colorAt(2000).m[0], 0.0f);
    // An empty list: the empty curve's (1, 0, 0, 0), fully transparent.
    fade->setTimes({});
    const vec4 empty = fade->colorAt(500);
    EXPECT_EQ(empty.m[0], 1.0f);
    EXPECT_EQ(empty.m[3], 0.0f);

    // StartTime 1: the colour is written from the first running update on,
    // at the time since the start.
    fade->setTimes({0.0f, 1.0f, 2.0f});
    fade->setColors({vec4(0, 0, 0, 0), vec4(0, 0, 0, 1), vec4(0, 0, 0, 0)});
    fade->setStartTime(1.0f);
    fade->cull(device.get(), freshQueue());  // builds the quad (six white corners)
    ASSERT_EQ(fade->colors.size(), 6u);
    for (int i = 0; i < 2; ++i) fade->update(0, 0.5f);
    EXPECT_EQ(fade->getRunState(), 0);
    EXPECT_EQ(fade->colors[0], 0xFFFFFFFFu);
    fade->update(0, 0.5f);  // t = 0
    fade->update(0, 0.5f);  // t = 500 ms
    EXPECT_EQ(fade->getRunState(), 1);
    const uint32_t half = packColorVec4(vec4(0, 0, 0, 0.5f));
    for (uint32_t c : fade->colors) EXPECT_EQ(c, half);
    EXPECT_TRUE(fade->colorsChanged);
}

TEST_F(ScreenEffectNodesTest, FadeQueuesAFullScreenQuadAfterOrBeforeTheGUI) {
    std::string shaderName;
    {
        auto fade = make<Nfade>("Nfade");
        ASSERT_TRUE(fade);
        RenderQueue* queue = freshQueue();
        fade->cull(device.get(), queue);
        std::vector<RenderItem*> items = itemsOf(queue, 4);
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(queue->layers[4].blendedItems.size(), 1u);
        EXPECT_TRUE(itemsOf(queue, 2).empty());
        expectMatrixNear(*items[0]->world, mat44::identity44());
        expectMatrixNear(*items[0]->projection, camera.getMatrix());
        // The quad: six corners at depth 0.9 covering the screen.
        ASSERT_EQ(fade->positions.size(), 6u);
        for (const vec3& p : fade->positions) {
            EXPECT_EQ(std::fabs(p.m[0]), 1.0f);
            EXPECT_EQ(std::fabs(p.m[1]), 1.0f);
            EXPECT_FLOAT_EQ(p.m[2], 0.9f);
        }
        EXPECT_EQ(fade->primitiveType, glrender::PRIM_TRIANGLES);
        // Its own material: blended, always in front, unlit.
        glrender::IShader* shader = fade->getShader();
        ASSERT_NE(shader, nullptr);
        shaderName = shader->GetName();
        const glrender::ShaderPassDesc& desc = shader->GetPass(0)->desc;
        EXPECT_TRUE(desc.GetAlphaEnable());
        EXPECT_EQ(desc.GetAlphaSrcBlend(), glrender::BLENDFUNC_SRCALPHA);
        EXPECT_EQ(desc.GetAlphaDestBlend(), glrender::BLENDFUNC_INV_SRCALPHA);
        EXPECT_EQ(desc.GetZFunc(), glrender::COMPAREFUNC_ALWAYS);
        EXPECT_FALSE(desc.GetZWriteEnable());
        EXPECT_FALSE(desc.GetLightEnable());
        EXPECT_EQ(desc.GetStreamMask(), glrender::STREAM_POSITION | glrender::STREAM_COLOR0 | glrender::STREAM_UV0);

        fade->setBeforeGUI(1);
        queue = freshQueue();
        fade->cull(device.get(), queue);
        EXPECT_EQ(itemsOf(queue, 2).size(), 1u);
        EXPECT_TRUE(itemsOf(queue, 4).empty());
        // One shader for the node's life.
        EXPECT_EQ(only({"allocshader"}).size(), 1u);
        camera.resetQueue();
    }
    // Gone with the node.
    EXPECT_EQ(only({"freeshader"}), std::vector<std::string>{"freeshader " + shaderName});
}

// StartTime 2 and Duration 3 with half-second updates: four updates wait,
// the fifth runs at 0 ms, and the node finishes once more than 3 s have
// passed since the start.
TEST_F(ScreenEffectNodesTest, PostEffectNodeTimeline) {
    auto effect = make<NPostEffect>("NPostEffect");
    ASSERT_TRUE(effect);
    effect->setStartTime(2.0f);
    effect->setDuration(3.0f);
    effect->setMoveKeys({vec3(0, 0, 0), vec3(1, 2, 1000)});
    effect->setMoveLoop(1);
    std::vector<int> states;
    std::vector<float> offsets;
    for (int i = 0; i < 14; ++i) {
        effect->update(0, 0.5f);
        states.push_back(effect->getRunState());
        offsets.push_back(effect->getOffset().m[0]);
    }
    EXPECT_EQ(states, (std::vector<int>{0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2}));
    // Running updates at 0, 500, 1000, ... ms; clamped after the last key.
    EXPECT_EQ(offsets[4], 0.0f);
    EXPECT_FLOAT_EQ(offsets[5], 0.5f);
    EXPECT_FLOAT_EQ(effect->getOffset().m[1], 2.0f);
    EXPECT_FLOAT_EQ(offsets[6], 1.0f);
    EXPECT_FLOAT_EQ(offsets[9], 1.0f);
}

TEST_F(ScreenEffectNodesTest, PostEffectNodeKeysLoopsAndRotation) {
    struct Case {
        int32_t loop;
        float at1500;
    };
    // Looped: 1500 ms folds back to 500 ms; clamped: stays at the last key.
    for (const Case& c : {Case{0, 0.5f}, Case{1, 1.0f}}) {
        auto effect = make<NPostEffect>("NPostEffect");
        effect->setMoveKeys({vec3(0, 0, 0), vec3(1, 0, 1000)});
        effect->setMoveLoop(c.loop);
        for (int i = 0; i < 4; ++i) effect->update(0, 0.5f);  // 0, 500, 1000, 1500 ms
        EXPECT_FLOAT_EQ(effect->getOffset().m[0], c.at1500) << "loop " << c.loop;
    }
    // Scale keys work the same way on both axes.
    auto scaled = make<NPostEffect>("NPostEffect");
    scaled->setScaleKeys({vec3(1, 1, 0), vec3(3, 5, 1000)});
    for (int i = 0; i < 2; ++i) scaled->update(0, 0.5f);
    EXPECT_FLOAT_EQ(scaled->getScale().m[0], 2.0f);
    EXPECT_FLOAT_EQ(scaled->getScale().m[1], 3.0f);

    // RotKeys (3.14, 0, 0) alone: 3.14 radians a second.
    auto turning = make<NPostEffect>("NPostEffect");
    turning->setRotKeys({vec3(3.14f, 0, 0)});
    for (int i = 0; i < 4; ++i) turning->update(0, 0.25f);
    EXPECT_NEAR(turning->getAngle(), 3.14f, 1e-5f);
    const mat44 m = turning->quadMatrix();
    EXPECT_NEAR(m.m[0], std::cos(3.14f), 1e-5f);
    EXPECT_NEAR(m.m[1], std::sin(3.14f), 1e-5f);

    // Reset: back to the initial placement, waiting.
    turning->setInitOffset(vec3(0.25f, -0.5f, 9));
    turning->setInitScale(vec3(2, 3, 9));
    turning->setInitAngel(1.0f);
    turning->setReset(1);
    EXPECT_EQ(turning->getAngle(), 1.0f);
    EXPECT_EQ(turning->getOffset().m[1], -0.5f);
    EXPECT_EQ(turning->getScale().m[1], 3.0f);
    EXPECT_EQ(turning->getRunState(), 0);
    EXPECT_EQ(turning->getElapsed(), 0.0f);
}

TEST_F(ScreenEffectNodesTest, PostEffectNodeQueuesItsQuadWithItsSkinOnly) {
    auto effect = make<NPostEffect>("NPostEffect");
    ASSERT_TRUE(effect);
    // Without a skin nothing is queued, but the quad is built.
    RenderQueue* queue = freshQueue();
    effect->cull(device.get(), queue);
    EXPECT_EQ(queuedDraws(*queue), 0u);
    EXPECT_EQ(effect->positions.size(), 6u);
    EXPECT_EQ(effect->normals.size(), 6u);

    effect->setSkinPath("/game/q.skin");
    effect->setInitOffset(vec3(0.5f, 0.25f, 0));
    effect->setInitScale(vec3(2, 4, 1));
    effect->setReset(1);
    auto child = make<CountingGroup>("CountingGroup");
    effect->addChild(child.get());
    queue = freshQueue();
    effect->cull(device.get(), queue);
    ASSERT_NE(effect->getSkin(), nullptr);
    std::vector<RenderItem*> items = itemsOf(queue, 4);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(child->culls, 0);  // children are never culled
    expectMatrixNear(*items[0]->world, matrixOf({2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1, 0, 0.5f, 0.25f, 0, 1}));
    expectMatrixNear(*items[0]->projection, camera.getMatrix());

    effect->setBeforeGUI(1);
    queue = freshQueue();
    effect->cull(device.get(), queue);
    EXPECT_EQ(itemsOf(queue, 2).size(), 1u);
    EXPECT_TRUE(itemsOf(queue, 4).empty());
    camera.resetQueue();
}

}  // namespace
}  // namespace ferro::test
