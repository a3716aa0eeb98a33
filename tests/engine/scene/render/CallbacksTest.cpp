// The shared render callbacks, each state compared before, during and
// after a draw; the node-colour callback attached and detached with the
// node's colour; the speed-up node and the view's frame time scale.
#include <cstring>

#include "engine/scene/SubmissionTestSupport.h"
#include "engine/scene/effectbase/CoreNodes.h"
#include "engine/scene/render/RenderCallbacks.h"
#include "engine/scene/view/View.h"

namespace ferro::test {
namespace {

// The states a callback may touch on a shader pass description.
struct DescState {
    // of() fills these by position, so the order here and the order of its initialisers must
    // change together. A new field also has to be added to operator==, or a callback could leave
    // it altered unnoticed.
    bool light, blend, zWrite, alphaTest;
    int32_t alphaFunc, src, dest;
    glrender::Material material;
    glrender::ShaderOpInfo colourOp;

    static DescState of(const glrender::ShaderPassDesc& d) {
        return {d.GetLightEnable(), d.GetAlphaEnable(), d.GetZWriteEnable(), d.GetAlphaTestEnable(),
                d.GetAlphaFunc(),   d.GetAlphaSrcBlend(), d.GetAlphaDestBlend(), d.GetMaterial(),
                d.TexUnit(0).GetColorOp()};
    }
    // Material and colour operation are compared byte by byte, so restoring means putting the
    // saved values back. Undoing the scaling by division would not do: a green of 0.5 scaled by 0
    // is lost.
    bool operator==(const DescState& o) const {
        return light == o.light && blend == o.blend && zWrite == o.zWrite && alphaTest == o.alphaTest &&
               alphaFunc == o.alphaFunc && src == o.src && dest == o.dest &&
               std::memcmp(&material, &o.material, sizeof material) == 0 &&
               std::memcmp(&colourOp, &o.colourOp, sizeof colourOp) == 0;
    }
};

// The same snapshot for a scripted pass. It adds the alpha reference, which the node-colour
// callback scales, and has no colour operation. The order of the fields must again match the
// initialisers in of().
struct PassState {
    bool light, blend, zWrite, alphaTest;
    int32_t alphaFunc, src, dest;
    float alphaRef;
    glrender::Material material;

    static PassState of(const Pass2& p) {
        return {p._bEnableLight, p._bEnableAlphaBlend, p._bEnableZWrite, p._bEnableAlphaTest, p._nAlphaFunc,
                p._nSrcBlend,    p._nDestBlend,        p._fAlphaRef,     p._Material};
    }
    bool operator==(const PassState& o) const {
        return light == o.light && blend == o.blend && zWrite == o.zWrite && alphaTest == o.alphaTest &&
               alphaFunc == o.alphaFunc && src == o.src && dest == o.dest && alphaRef == o.alphaRef &&
               std::memcmp(&material, &o.material, sizeof material) == 0;
    }
};

class CallbacksTest : public DrawTest {
protected:
    void SetUp() override {
        DrawTest::SetUp();
        shader = device->LoadShader("!!L3CS Shader \"cb\" {}", nullptr);
        ASSERT_NE(shader, nullptr);
        // desc() reads pass 0, so the shader needs a pass before any test body runs.
        ASSERT_NE(shader->AddPass(), nullptr);
        node = make<Node>("Node");
        // An ambient value that is neither white nor zero, so the tests can tell whether a
        // callback set it, left it alone or put it back.
        device->ambient = 0x11223344u;
    }
    void TearDown() override {
        // Drops the fixture's reference before the base class tears down what the node was made
        // in.
        node = nullptr;
        DrawTest::TearDown();
    }
    // Returns a reference into the live pass, so what a callback changes is visible through it at
    // once. A copy must be taken, as DescState does, to remember earlier values.
    glrender::ShaderPassDesc& desc() { return shader->GetPass(0)->desc; }

    glrender::IShader* shader = nullptr;
    utils::AutoRef<Node> node;
};

TEST_F(CallbacksTest, NodeColourOnAShaderPassScalesFadesAndRestoresEverything) {
    // The first part of each case sets up the pass; the fields after the remark below are what
    // must hold between the before and after calls.
    struct Case {
        const char* what;
        vec4 colour;
        bool lit, blends, alphaTest;
        // During the draw:
        bool light;
        bool blend;
        int32_t src, dest;
        bool zWrite;
        uint32_t ambient;
    };
    const Case cases[] = {
        {"unlit red: lit under white ambient", vec4(1, 0, 0, 1), false, false, false, true, false, 4, 10, true,
         0xFFFFFFFFu},
        {"half alpha, no blending: blends", vec4(1, 1, 1, 0.5f), true, false, false, true, true, 4, 10, true,
         0x11223344u},
        {"half alpha, own blending kept", vec4(1, 1, 1, 0.5f), true, true, false, true, true, 2, 3, true,
         0x11223344u},
        {"half alpha with alpha test: no depth writes", vec4(1, 1, 1, 0.5f), true, false, true, true, true, 4,
         10, false, 0x11223344u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        desc().SetLightEnable(c.lit);
        desc().SetAlphaEnable(c.blends);
        // Passes without blending already carry the factors 4 and 10. The pass that blends starts
        // with 2 and 3, so replaced factors would show in the third case.
        desc().SetAlphaSrcBlend(c.blends ? 2 : 4);
        desc().SetAlphaDestBlend(c.blends ? 3 : 10);
        desc().SetAlphaTestEnable(c.alphaTest);
        // Not the 0 that the callback sets, so a changed function can be told from an untouched
        // one.
        desc().SetAlphaFunc(3);
        glrender::Material material;
        material._Diffuse[1] = 0.5f;
        material._Ambient[2] = 0.25f;
        desc().SetMaterial(material);
        node->setNodeColor(c.colour);
        // Taken after the setup and before the callback, so it is exactly the state that the after
        // call must bring back.
        const DescState before = DescState::of(desc());

        DefaultNodeColorCallback* callback = getNodeColorCallback();
        // Called directly instead of through a draw. Each before call needs its after call with
        // the same node, device and shader, since the changes are made to the shared pass itself.
        callback->beforeShaderDraw(node.get(), device.get(), shader);
        const glrender::ShaderPassDesc& d = desc();
        EXPECT_EQ(d.GetLightEnable(), c.light);
        EXPECT_EQ(d.GetAlphaEnable(), c.blend);
        EXPECT_EQ(d.GetAlphaSrcBlend(), c.src);
        EXPECT_EQ(d.GetAlphaDestBlend(), c.dest);
        EXPECT_EQ(d.GetZWriteEnable(), c.zWrite);
        // The function becomes 0 only where the callback itself switched blending on, as in the
        // second and fourth cases. An opaque colour, or a pass with its own blending, keeps 3.
        EXPECT_EQ(d.GetAlphaFunc(), c.blend && !c.blends ? 0 : 3);
        EXPECT_EQ(device->ambient, c.ambient);
        for (int i = 0; i < 4; ++i) {
            // Scaling goes component by component, alpha included: under red the diffuse green
            // goes from 0.5 to 0, and under half alpha the fourth component is halved.
            EXPECT_FLOAT_EQ(d.GetMaterial()._Diffuse[i], material._Diffuse[i] * c.colour.m[i]) << i;
            EXPECT_FLOAT_EQ(d.GetMaterial()._Ambient[i], material._Ambient[i] * c.colour.m[i]) << i;
        }
        callback->afterShaderDraw(node.get(), device.get(), shader);
        EXPECT_TRUE(DescState::of(desc()) == before);
        EXPECT_EQ(device->ambient, 0x11223344u);
    }
}

TEST_F(CallbacksTest, NodeColourOnAScriptedPassForcesStandardBlendingAndFadesCutOuts) {
    struct Case {
        const char* what;
        bool lit, blends, alphaTest;
        bool zWrite, alphaTestDuring;
        float alphaRef;
    };
    // Unlike a shader pass, a scripted pass loses its own blend factors: 1 and 1 become 4 and 10
    // even where blending was already on, and the alpha function becomes 0 in each case.
    const Case cases[] = {
        {"own blend factors replaced", true, true, false, true, false, 0.5f},
        {"no blending: switched on", true, false, false, true, false, 0.5f},
        {"alpha test: off, no depth writes, reference scaled", false, false, true, false, false, 0.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pass2 pass;
        pass._bEnableLight = c.lit;
        pass._bEnableAlphaBlend = c.blends;
        pass._nSrcBlend = 1;
        pass._nDestBlend = 1;
        pass._bEnableAlphaTest = c.alphaTest;
        // The alpha-tested case expects this times the node's alpha: 0.5 * 0.5 = 0.25. The other
        // two keep 0.5.
        pass._fAlphaRef = 0.5f;
        node->setNodeColor(vec4(0.5f, 1, 1, 0.5f));
        const PassState before = PassState::of(pass);
        DefaultNodeColorCallback* callback = getNodeColorCallback();
        callback->beforePassDraw(node.get(), device.get(), &pass);
        EXPECT_TRUE(pass._bEnableLight);
        EXPECT_TRUE(pass._bEnableAlphaBlend);
        EXPECT_EQ(pass._nSrcBlend, 4);
        EXPECT_EQ(pass._nDestBlend, 10);
        EXPECT_EQ(pass._nAlphaFunc, 0);
        EXPECT_EQ(pass._bEnableZWrite, c.zWrite);
        EXPECT_EQ(pass._bEnableAlphaTest, c.alphaTestDuring);
        EXPECT_FLOAT_EQ(pass._fAlphaRef, c.alphaRef);
        EXPECT_FLOAT_EQ(pass._Material._Diffuse[0], 0.5f);
        EXPECT_FLOAT_EQ(pass._Material._Diffuse[3], 0.5f);
        // White ambient is set only for a pass that was unlit and gets its lighting from the
        // callback; a lit pass keeps the scene's ambient.
        EXPECT_EQ(device->ambient, c.lit ? 0x11223344u : 0xFFFFFFFFu);
        callback->afterPassDraw(node.get(), device.get(), &pass);
        EXPECT_TRUE(PassState::of(pass) == before);
        EXPECT_EQ(device->ambient, 0x11223344u);
    }
}

TEST_F(CallbacksTest, HighlightTurnsModulateIntoAddLeavesAddAloneAndRestores) {
    struct Case {
        int32_t op;
        // For operation 2 the first argument goes from 2 to 1 and the third from 0 to 1, while the
        // second argument and the scale stay. Operation 5 must come through with the arguments it
        // had.
        std::vector<int32_t> during;  // operation, three arguments, scale
    };
    for (const Case& c : {Case{2, {5, 1, 3, 1, 4}}, Case{5, {5, 2, 3, 0, 4}}}) {
        SCOPED_TRACE(c.op);
        // Off at the start, so that both switching it on and the "lighting 0" of the restore can
        // be observed.
        desc().SetLightEnable(false);
        desc().SetColorOp(0, c.op, 2, 3, 0, 4);
        glrender::Material material;
        material._Specular[0] = 0.7f;
        material._fShiness = 9.0f;
        desc().SetMaterial(material);
        const DescState before = DescState::of(desc());
        // Forgets the calls made so far, so the lists compared below hold only what the callback
        // sends.
        device->calls.clear();
        DefaultHilightCallback* callback = getHilightCallback();
        callback->beforeShaderDraw(node.get(), device.get(), shader);
        const glrender::ShaderOpInfo& op = desc().TexUnit(0).GetColorOp();
        EXPECT_EQ((std::vector<int32_t>{op.operation, op.arg1, op.arg2, op.arg3, op.scale}), c.during);
        EXPECT_TRUE(desc().GetLightEnable());
        const glrender::Material& glow = desc().GetMaterial();
        EXPECT_EQ(std::vector<float>(glow._Diffuse, glow._Diffuse + 4), (std::vector<float>{0, 0, 0, 1}));
        EXPECT_EQ(std::vector<float>(glow._Ambient, glow._Ambient + 4), (std::vector<float>{0, 0, 0, 1}));
        // The glow comes from emission alone: diffuse and ambient are black with full alpha, while
        // specular and shininess keep the material's own values.
        EXPECT_EQ(std::vector<float>(glow._Emission, glow._Emission + 4), (std::vector<float>{0.2f, 0.2f, 0.3f, 1}));
        EXPECT_FLOAT_EQ(glow._Specular[0], 0.7f);
        EXPECT_FLOAT_EQ(glow._fShiness, 9.0f);
        // Changing the description is not enough here: the callback also hands lighting and
        // material to the device, once before the draw and once after it.
        EXPECT_EQ(only({"lighting", "material"}), (std::vector<std::string>{"lighting 1", "material"}));
        callback->afterShaderDraw(node.get(), device.get(), shader);
        EXPECT_TRUE(DescState::of(desc()) == before);
        // The recorded calls add up, so the first two entries are from the before call and the
        // last two from the restore.
        EXPECT_EQ(only({"lighting", "material"}),
                  (std::vector<std::string>{"lighting 1", "material", "lighting 0", "material"}));
    }
    // The scripted-pass form only brightens the material, and puts it back.
    Pass2 pass;
    const PassState before = PassState::of(pass);
    getHilightCallback()->beforePassDraw(node.get(), device.get(), &pass);
    // A stronger glow than in the shader form, which uses 0.2, 0.2 and 0.3.
    EXPECT_EQ(std::vector<float>(pass._Material._Emission, pass._Material._Emission + 4),
              (std::vector<float>{0.3f, 0.3f, 0.5f, 1}));
    getHilightCallback()->afterPassDraw(node.get(), device.get(), &pass);
    EXPECT_TRUE(PassState::of(pass) == before);
}

TEST_F(CallbacksTest, CallsWithoutNodeShaderOrPassChangeNothing) {
    const DescState before = DescState::of(desc());
    // A colour that would change blending and material if a callback went ahead, so an ignored
    // missing argument would be noticed.
    node->setNodeColor(vec4(1, 0, 0, 0.5f));
    // The casts give the list one element type. The after calls also run without a before call
    // that did anything, so they must not write back state saved for some earlier draw.
    for (RenderCallback* callback : {static_cast<RenderCallback*>(getNodeColorCallback()),
                                     static_cast<RenderCallback*>(getHilightCallback())}) {
        callback->beforeShaderDraw(nullptr, device.get(), shader);
        callback->afterShaderDraw(nullptr, device.get(), shader);
        callback->beforeShaderDraw(node.get(), device.get(), nullptr);
        callback->afterShaderDraw(node.get(), device.get(), nullptr);
        callback->beforePassDraw(node.get(), device.get(), nullptr);
        callback->afterPassDraw(node.get(), device.get(), nullptr);
    }
    EXPECT_TRUE(DescState::of(desc()) == before);
    EXPECT_EQ(device->ambient, 0x11223344u);
    EXPECT_TRUE(device->calls.empty());
}

TEST_F(CallbacksTest, NodeColourCallbackComesAndGoesWithTheNodesColour) {
    EXPECT_EQ(node->findRenderCallback("nodecolor"), nullptr);
    node->setNodeColor(vec4(1, 1, 1, 0.5f));
    // The same pointer, not merely an equal name: nodes share one callback object instead of
    // owning one each.
    EXPECT_EQ(node->findRenderCallback("nodecolor"), getNodeColorCallback());
    // Opaque white would scale nothing, so setting it detaches the callback again.
    node->setNodeColor(vec4(1, 1, 1, 1));
    EXPECT_EQ(node->findRenderCallback("nodecolor"), nullptr);
    // Passes report their blending to callbacks.
    Pass2 pass;
    pass._bEnableAlphaBlend = true;
    EXPECT_TRUE(getHilightCallback()->isPassBlended(&pass));
}

class SpeedUpTest : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        // The factor is global and outlives a test, so each one starts from normal time whatever
        // ran before.
        globalSpeedFactor() = 1.0f;
        queue.cullFlags = 4;  // no frustum: every node is visible
    }
    // Start times are in seconds. The returned reference keeps the node alive, which matters
    // because destroying a speed-up resets the global factor.
    utils::AutoRef<NSpeedUp> speedUp(float factor, float startTime) {
        auto node = make<NSpeedUp>("NSpeedUp");
        EXPECT_TRUE(node);
        node->setSpeedup(factor);
        node->setStartTime(startTime);
        return node;
    }
    RenderQueue queue;
};

TEST_F(SpeedUpTest, TheNodeCulledLastDecidesTheFrameTimeScale) {
    auto group = make<Group>("Group");
    auto slow = speedUp(0.5f, 0.0f), fast = speedUp(3.0f, 0.0f);
    // Children are culled in the order they were added, so "fast" writes the factor after "slow"
    // and its 3.0 stays.
    group->addChild(slow.get());
    group->addChild(fast.get());
    group->update(16, 0.016f);
    EXPECT_FLOAT_EQ(globalSpeedFactor(), 1.0f);  // update never speeds time up
    group->cullChildren(nullptr, &queue);
    EXPECT_FLOAT_EQ(globalSpeedFactor(), 3.0f);
    // Only the group lets go of it; the local reference keeps the node alive. The 0.5 below
    // therefore comes from culling "slow", not from a reset by a destroyed node.
    group->removeChild(fast.get());
    group->update(16, 0.016f);
    group->cullChildren(nullptr, &queue);
    EXPECT_FLOAT_EQ(globalSpeedFactor(), 0.5f);
    group->removeAllChildren();
    slow = nullptr;
    EXPECT_EQ(kernel::l3Kernel_GetClassAttribute("NSpeedUp", "Speedup") != nullptr, true);
}

TEST_F(SpeedUpTest, AStartTimeOfOneSecondSetsNoScaleDuringTheFirstSecond) {
    auto node = speedUp(2.0f, 1.0f);
    struct Step {
        float seconds;
        float scale;
    };
    // The updates add up to 0.5, 0.9 and 1.1 seconds. Only the third total passes the start time
    // of 1.0, so the first two culls leave the factor at 1.
    for (const Step s : {Step{0.5f, 1.0f}, Step{0.4f, 1.0f}, Step{0.2f, 2.0f}}) {
        SCOPED_TRACE(s.seconds);
        node->update(uint32_t(s.seconds * 1000), s.seconds);
        node->cullChildren(nullptr, &queue);
        EXPECT_FLOAT_EQ(globalSpeedFactor(), s.scale);
    }
    // Finished (duration past): the update puts time back at its speed.
    node->setDuration(0.05f);
    // The node has run for 1.1 seconds and these add 0.2, well past the duration of 0.05. The cull
    // that follows must not apply 2.0 again.
    node->update(100, 0.1f);
    node->update(100, 0.1f);
    node->cullChildren(nullptr, &queue);
    EXPECT_FLOAT_EQ(globalSpeedFactor(), 1.0f);
    EXPECT_EQ(node->getRunState(), NSpeedUp::kFinished);
    // Set by hand, because the finished node has already put the factor back to 1 and its
    // destruction would otherwise show nothing.
    globalSpeedFactor() = 2.0f;
    node = nullptr;  // a speed-up that goes away leaves normal time
    EXPECT_FLOAT_EQ(globalSpeedFactor(), 1.0f);
}

}  // namespace
}  // namespace ferro::test
