// Render passes against a recording device: the state call sequence for a
// table of settings, the stages past the count, the light direction factor,
// and the texture definitions' sources and frame animation on a frame
// clock driven by the test.
#include "engine/scene/MaterialTestSupport.h"
#include "glrender/device/DeviceCaps.h"

namespace ferro::test {
namespace {

uint32_t g_now = 1000;
uint32_t testClock() { return g_now; }

class Pass2Test : public MaterialTest {
protected:
    void SetUp() override {
        MaterialTest::SetUp();
        g_now = 1000;
        server->setClock(&testClock);
        kernel::l3Kernel_UpdateFrame();
    }
    void TearDown() override {
        server->setClock(nullptr);
        MaterialTest::TearDown();
    }
    void tick(uint32_t ms) {
        g_now += ms;
        kernel::l3Kernel_UpdateFrame();
    }
    std::vector<std::string> applied(Pass2& pass, Node* node = nullptr) {
        device->calls.clear();
        RenderItem item;
        item.node.reset(node);
        EXPECT_TRUE(pass.apply(item));
        return device->calls;
    }
};

// The sequence of calls before and after the stages, for one setting each.
TEST_F(Pass2Test, ApplySetsTheStatesInOrder) {
    const std::vector<std::string> tail = {"unbindprogram 0", "unbindprogram 1", "lighting 1", "material",
                                           "specular 0"};
    struct Case {
        const char* name;
        std::function<void(Pass2&)> set;
        std::vector<std::string> head;
    } cases[] = {
        {"defaults", [](Pass2&) {},
         {"cull 1", "zwrite 1", "ztest 1", "zfunc 0", "zbias 0.000000", "fog 1", "blend 0", "alphatest 0"}},
        {"blending, alpha test, no depth test, fill override",
         [](Pass2& p) {
             p._bEnableAlphaBlend = true;
             p._nBlendOp = 2;
             p._bEnableAlphaTest = true;
             p._bEnableZTest = false;
             p._bOverrideFillMode = true;
             p._nFillMode = 1;
             p._nCullMode = 2;
         },
         {"cull 2", "fill 1", "zwrite 1", "ztest 0", "zbias 0.000000", "fog 1", "blend 1", "blendop 2",
          "blendfunc 4 10", "alphatest 1", "alphafunc 2 0.500000"}},
        {"constant colour at the frame time",
         [](Pass2& p) {
             p._bEnableConstColor = true;
             p._ConstColor.SetConstant(0.25f, 0.5f, 0.75f, 1.0f);
         },
         {"cull 1", "zwrite 1", "ztest 1", "zfunc 0", "zbias 0.000000", "fog 1", "blend 0", "alphatest 0",
          "tconst 0.250000 0.500000 0.750000 1.000000"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pass2 pass;
        pass.device = device.get();
        c.set(pass);
        std::vector<std::string> calls = applied(pass);
        ASSERT_GE(calls.size(), c.head.size() + tail.size());
        EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + static_cast<long>(c.head.size())), c.head);
        EXPECT_EQ(std::vector<std::string>(calls.end() - static_cast<long>(tail.size()), calls.end()), tail);
    }
}

// A stage without a texture is switched off: on Direct3D 9 by binding no
// texture, on OpenGL by its targets alone (that device refuses a null
// texture as an error).
TEST_F(Pass2Test, StagesBindTheirTexturesAndTheRestAreDisabled) {
    glrender::DeviceCaps& caps = glrender::GetDeviceCaps();
    const glrender::DeviceCaps saved = caps;
    for (const bool d3d9 : {true, false}) {
        SCOPED_TRACE(d3d9 ? "Direct3D 9" : "OpenGL");
        caps.isD3D9 = d3d9;
        Pass2 pass;
        pass.device = device.get();
        pass._nStageCount = 2;
        pass.stages[0]._OpColor = {2, 3, 2, 0, 1};
        pass.stages[0]._OpAlpha = {1, 3, 0, 0, 1};
        pass.textureDefs[0]._nAddressMode = 2;
        pass.textureDefs[0]._nTransformFlag = 2;
        pass.textures[0] = device->addTexture("tex");
        std::vector<std::string> calls = applied(pass);
        auto at = std::find(calls.begin(), calls.end(), "layer 0");
        ASSERT_NE(at, calls.end());
        const std::vector<std::string> stage0 = {"layer 0", "colorop 2 3 2 0 1", "alphaop 1 3 0 0 1", "bind tex",
                                                 "ttflags 0 2", "transform 3", "genmode 0 0", "genmode 1 0",
                                                 "aniso 1", "wrap 0 2", "wrap 1 2", "wrap 2 2", "filter 0 1",
                                                 "filter 1 1"};
        EXPECT_EQ(std::vector<std::string>(at, at + static_cast<long>(stage0.size())), stage0);
        // Stage 1 is used but has no texture: switched off like the rest.
        auto textureless = std::find(calls.begin(), calls.end(), "layer 1");
        ASSERT_NE(textureless, calls.end());
        EXPECT_EQ(*std::next(textureless, 3), d3d9 ? "bind none" : "ttflags 1 0");
        for (int i = 2; i < 8; ++i) {
            auto layer = std::find(calls.begin(), calls.end(), "layer " + std::to_string(i));
            ASSERT_NE(layer, calls.end()) << i;
            std::vector<std::string> off = {"layer " + std::to_string(i), "ttflags " + std::to_string(i) + " 0",
                                            "gen 0 0", "gen 1 0", "gen 2 0", "gen 3 0", "colorop 0 0 0 0 1",
                                            "alphaop 0 0 0 0 1"};
            if (d3d9) off.insert(off.begin() + 1, "bind none");
            EXPECT_EQ(std::vector<std::string>(layer, layer + static_cast<long>(off.size())), off) << i;
        }
        // Stage count 0: nothing bound, every stage disabled.
        Pass2 none;
        none.device = device.get();
        calls = applied(none);
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "bind none"), d3d9 ? 8 : 0);
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "colorop 0 0 0 0 1"), 8);
    }
    caps = saved;
}

TEST_F(Pass2Test, LightDirectionFactorUsesTheNodeOrTheIdentity) {
    Pass2 pass;
    pass.device = device.get();
    pass._bSetLightDirToTFactor = true;
    auto factor = [&](Node* node) {
        std::vector<std::string> calls = applied(pass, node);
        auto line = std::find_if(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("tfactor", 0) == 0; });
        return line == calls.end() ? std::string() : *line;
    };
    // (1, 1, 1) normalised: 0.577 * 127 + 127 = 200 (0xC8) in every channel.
    EXPECT_EQ(factor(nullptr), "tfactor FFC8C8C8");
    auto node = make<Ntransform>("Ntransform");
    math::mat44 rotation;
    rotation.setIdentity();
    rotation.m[0] = -1.0f;  // x mirrored: the inverse mirrors the direction's x
    node->setMatrix(rotation);
    EXPECT_EQ(factor(node.get()), "tfactor FF35C8C8");
}

TEST_F(Pass2Test, AnimatedFramesFollowTheirIntervals) {
    device->addTexture("A");
    device->addTexture("B");
    TextureDef2 def;
    def._nGetTextureMode = 2;
    def._bAnimate = true;
    def.fileNames = {"A", "B"};
    def.frameIntervals = {100, 200};
    std::string seen;
    for (int i = 0; i < 16; ++i) {
        tick(50);
        ASSERT_TRUE(def.prepare(device.get(), nullptr, ""));
        seen += def.getCurrentTexture()->GetName();
        // A second prepare in the same frame changes nothing.
        ASSERT_TRUE(def.prepare(device.get(), nullptr, ""));
    }
    EXPECT_EQ(seen, "AABBBBBAAABBBBBA");
}

TEST_F(Pass2Test, TextureSourcesAndTheirReadiness) {
    // Mode 3 becomes mode 2 once its map exists.
    TextureDef2 fromMap;
    fromMap._nGetTextureMode = 3;
    fromMap.fileNames = {"later"};
    EXPECT_FALSE(fromMap.prepare(device.get(), nullptr, ""));
    auto* map = dynamic_cast<glrender::INormalTexMap*>(device->AllocTexMap(glrender::TEXMAP_NORMAL, "later"));
    ASSERT_NE(map, nullptr);
    map->address[0] = 2;
    map->SetTexture(device->addTexture("mapped"));
    EXPECT_TRUE(fromMap.prepare(device.get(), nullptr, ""));
    EXPECT_EQ(fromMap._nGetTextureMode, 2);
    EXPECT_EQ(fromMap._nAddressMode, 2);
    ASSERT_NE(fromMap.getCurrentTexture(), nullptr);
    EXPECT_STREQ(fromMap.getCurrentTexture()->GetName(), "mapped");

    // Files: created once by name, then found.
    TextureDef2 files;
    files.fileNames = {"f.png"};
    EXPECT_TRUE(files.prepare(device.get(), nullptr, "/dir/"));
    EXPECT_EQ(device->created, std::vector<std::string>{"f.png"});
    EXPECT_EQ(device->createdFiles[0], "/dir/f.png");
    TextureDef2 again;
    again.fileNames = {"f.png"};
    EXPECT_TRUE(again.prepare(device.get(), nullptr, "/dir/"));
    EXPECT_EQ(device->created.size(), 1u);

    // A cube map of five names is never ready; six make one texture.
    TextureDef2 cube;
    cube._nType = 3;
    cube.fileNames = {"1", "2", "3", "4", "5"};
    EXPECT_FALSE(cube.prepare(device.get(), nullptr, "/c/"));
    EXPECT_FALSE(cube.prepare(device.get(), nullptr, "/c/"));
    cube.fileNames.push_back("6");
    EXPECT_TRUE(cube.prepare(device.get(), nullptr, "/c/"));
    EXPECT_EQ(device->created.back(), "/c/1/c/2/c/3/c/4/c/5/c/6");

    // A failed creation, the node source and no names.
    device->failCreation = true;
    TextureDef2 failing;
    failing.fileNames = {"x.png"};
    EXPECT_FALSE(failing.prepare(device.get(), nullptr, ""));
    TextureDef2 fromNode;
    fromNode._nGetTextureMode = 1;
    fromNode.fileNames = {"n"};
    EXPECT_FALSE(fromNode.prepare(device.get(), nullptr, ""));
    TextureDef2 nothing;
    EXPECT_TRUE(nothing.prepare(device.get(), nullptr, ""));

    // The pass: ready only when every stage is; a program name never is here.
    Pass2 pass;
    pass._nStageCount = 1;
    pass.textureDefs[0].fileNames = {"f.png"};
    EXPECT_TRUE(pass.prepare(nullptr, "/dir/"));
    EXPECT_STREQ(pass.textures[0]->GetName(), "f.png");
    pass._sGPUProgram2PS = "ps";
    EXPECT_FALSE(pass.prepare(nullptr, "/dir/"));
}

// A pass prepared while no object bears the device's name stays unready
// however often it is asked; the device named later is found at the next
// prepare and kept.
TEST_F(Pass2Test, APassFindsTheDeviceNamedAfterItsFirstPrepare) {
    kernel::l3ObjectFactory* factory = kernel::l3ObjectFactory::installed();
    factory->renameObject(device.get(), "$Elsewhere");
    Pass2 pass;
    pass._nStageCount = 1;
    pass.textureDefs[0].fileNames = {"f.png"};
    EXPECT_FALSE(pass.prepare(nullptr, "/dir/"));
    EXPECT_FALSE(pass.prepare(nullptr, "/dir/"));
    EXPECT_EQ(pass.device.get(), nullptr);

    factory->renameObject(device.get(), "$RenderDevice");
    EXPECT_TRUE(pass.prepare(nullptr, "/dir/"));
    EXPECT_EQ(pass.device.get(), device.get());
    ASSERT_NE(pass.textures[0].get(), nullptr);
    EXPECT_STREQ(pass.textures[0]->GetName(), "f.png");
}

// Programs come from the device by name and keep the pass unready until
// they are; a pixel program replaces the stage operations and the lighting
// states, a vertex program the texture coordinates.
TEST_F(Pass2Test, ProgramsResolveThroughTheDeviceAndReplaceStates) {
    for (const char* name : {"vs", "ps"}) {
        auto program = make<StandInProgram>("StandInProgram");
        ASSERT_TRUE(program);
        program->setPath(name);
        program->type = name[0] == 'p' ? 1 : 0;
        program->addConstantDef("world", 0, "", 0, 0);
        program->addConstantDef("diffuse", 30, "", 0, 0);
        device->programs[name] = program;
    }
    Pass2 pass;
    pass._nStageCount = 1;
    pass.textureDefs[0]._nTransformFlag = 2;
    pass.stages[0]._OpColor._nOperate = 4;
    pass._sGPUProgram2VS = "vs";
    pass._sGPUProgram2PS = "ps";
    EXPECT_FALSE(pass.prepare(nullptr, ""));
    device->programs["vs"]->ready = true;
    EXPECT_FALSE(pass.prepare(nullptr, ""));
    device->programs["ps"]->ready = true;
    EXPECT_TRUE(pass.prepare(nullptr, ""));
    EXPECT_EQ(pass.pixelProgram.get(), device->programs["ps"].get());

    std::vector<std::string> calls = applied(pass);
    auto has = [&](const std::string& prefix) {
        return std::any_of(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
    };
    EXPECT_EQ(calls.back(), "bindprogram ps");
    EXPECT_NE(std::find(calls.begin(), calls.end(), "bindprogram vs"), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "ttflags 0 0"), calls.end());
    for (const char* absent : {"colorop 4", "genmode", "lighting", "material", "specular", "unbindprogram"})
        EXPECT_FALSE(has(absent)) << absent;
    // Stages past the count are still disabled.
    EXPECT_TRUE(has("colorop 0 0 0 0 1"));
    for (const char* name : {"vs", "ps"}) {
        EXPECT_EQ(device->programs[name]->floats["world"].size(), 16u) << name;
        EXPECT_EQ(device->programs[name]->floats["diffuse"].size(), 4u) << name;
    }

    // Without programs both are unbound and lighting comes back.
    Pass2 plain;
    plain._nStageCount = 1;
    ASSERT_TRUE(plain.prepare(nullptr, ""));
    calls = applied(plain);
    EXPECT_TRUE(has("unbindprogram 0") && has("unbindprogram 1") && has("lighting") && has("specular"));
}

}  // namespace
}  // namespace ferro::test
