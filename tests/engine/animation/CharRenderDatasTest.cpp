// Character render data: CPU skinning against hand-computed poses, the GPU
// layout and its palette (captured from a spy program and applied on the
// CPU), the bone limit, empty lists, the Lua material constructors, and the
// render-data and texture pools with the view's teardown hook.
#include "engine/animation/CharRenderDatas.h"

#include <cmath>

#include "CoreCharacterFixtures.h"
#include "engine/scene/MaterialTestSupport.h"
#include "engine/scene/config/Config.h"
#include "engine/scene/skins/Pass2.h"
#include "engine/scene/skins/Skin2.h"
#include "engine/scene/view/ViewSeams.h"
#include "kernel/LogCapture.h"
#include "library/pyxcore/skel/SkMeshInstance.h"
#include "library/pyxcore/skel/SkModelSkeleton.h"

namespace ferro::test {
namespace {

using vexel::engine::CharacterRenderDatasPool;
using vexel::engine::CharacterTexturePool;
using vexel::engine::CharRenderDatas;
using vexel::engine::CharRenderOwner;

// A model of the fixture character with the given meshes attached, as a
// character node would hold it.
struct Rig : CharRenderOwner {
    SkCoreLibrary core{"rig"};
    std::unique_ptr<SkModel> model;
    Node* node = nullptr;

    explicit Rig(const std::vector<RefHandle<SkCoreMesh>>& meshes, int32_t bones = 4) {
        core.setSkeletonCore(charfix::makeSkeleton(bones).get());
        for (const auto& mesh : meshes) core.addMesh(mesh.get());
        model = std::make_unique<SkModel>(&core);
        for (int32_t id = 0; id < static_cast<int32_t>(meshes.size()); ++id) EXPECT_TRUE(model->addMeshInstance(id));
        model->skeleton()->computeState();
    }
    SkModel* getSkModel() override { return model.get(); }
    Node* getRenderNode() override { return node; }

    // "hip" turned a quarter about the model's x: its +z becomes +y.
    void pose() {
        SkModelSkeleton* s = model->skeleton();
        for (int32_t i = 0; i < s->boneCount(); ++i) {
            s->bone(i)->setTranslation(SkVec3(0.0f, 0.0f, i == 0 ? 0.0f : 1.0f));
            s->bone(i)->setRotation(i == 1 ? SkQuat(0.70710677f, 0.0f, 0.0f, 0.70710677f) : SkQuat());
        }
        s->computeState();
    }
};

void expectNear(const math::vec3& v, float x, float y, float z, const std::string& what, float eps = 1e-5f) {
    EXPECT_NEAR(v.m[0], x, eps) << what;
    EXPECT_NEAR(v.m[1], y, eps) << what;
    EXPECT_NEAR(v.m[2], z, eps) << what;
}

// The engine position a skinning program computes from an interleaved
// vertex and the palette: sum over the influences of w * (p.x row0 + p.y
// row1 + p.z row2 + row3), the fourth weight making the sum 1.
math::vec3 applyPalette(const vexel::engine::InterleavedVertex& v, const std::vector<float>& palette) {
    const float w[4] = {v.weights[0], v.weights[1], v.weights[2], 1.0f - v.weights[0] - v.weights[1] - v.weights[2]};
    math::vec3 out{0.0f, 0.0f, 0.0f};
    for (int k = 0; k < 4; ++k) {
        const float* e = &palette[size_t(v.paletteIndices[k]) * 12];
        for (int axis = 0; axis < 3; ++axis)
            out.m[axis] += w[k] * (v.position.m[0] * e[axis] + v.position.m[1] * e[3 + axis] +
                                   v.position.m[2] * e[6 + axis] + e[9 + axis]);
    }
    return out;
}

// Forces the technique of the character materials for one case.
class TechniqueScope {
public:
    explicit TechniqueScope(const char* name) : previous_(config().GetTechName(6)) { config().SetTechName(6, name); }
    ~TechniqueScope() { config().SetTechName(6, previous_.c_str()); }

private:
    static vexel::engine::Skin2Config& config() { return vexel::engine::Skin2Config::getInstance(); }
    std::string previous_;
};

TEST(CharRenderDatas, CpuSkinningGivesTheHandComputedPoseAndOffsetsEachSubmesh) {
    TechniqueScope technique("default");
    Rig rig({charfix::makeBody(), charfix::makeSword()});
    rig.pose();
    CharRenderDatas data;
    EXPECT_TRUE(data.format & 1u);
    data.attach(&rig, false);
    data.addSubmesh(0, 0);
    data.addSubmesh(1, 1);
    data.buildCpu();

    ASSERT_GE(data.positions.size(), 7u);
    // Body: on "hip" (stays), on "hand" (turned with its parent), between.
    // Engine axes are (x, z, -y) of the model's.
    expectNear(data.positions[0], 0, 1, 0, "hip vertex");
    expectNear(data.positions[1], 1, 1, -1, "hand vertex");
    expectNear(data.positions[2], 0, 0, -0.5f, "blended vertex");
    // Sword submesh 1 on "weapon": (x, 0, z) lies at (x, 0, z - 1) from the
    // hip, which turns it to (x, z - 1, 0): model (x, z - 1, 1), engine
    // (x, 1, 1 - z).
    expectNear(data.positions[3], 0, 1, -2, "weapon vertex 0");
    expectNear(data.positions[5], 1, 1, -3, "weapon vertex 2");
    expectNear(data.normals[0], 1, 0, 0, "normal");
    EXPECT_EQ(data.primitiveCount, 3);
    const std::vector<uint16_t> corners(data.indices.begin(), data.indices.begin() + 9);
    EXPECT_EQ(corners, (std::vector<uint16_t>{0, 1, 2, 3, 4, 5, 3, 5, 6}));
    EXPECT_FLOAT_EQ(data.texCoords2[0][4].m[0], 1.0f);  // set 0 of (1, 0, 3) is (x, z)
    EXPECT_FLOAT_EQ(data.texCoords2[0][4].m[1], 3.0f);
    EXPECT_FALSE(data.isChanged());

    // A steady frame rewrites positions only: no array grows.
    const float* before = data.positions.data()->m;
    data.indices[0] = 77;
    data.buildCpu();
    EXPECT_EQ(data.positions.data()->m, before);
    EXPECT_EQ(data.indices[0], 77);  // indices are written only on change

    // The first pass with a vertex program switches to the interleaved
    // layout and rebuilds it, although nothing else changed.
    StandInProgram program;
    vexel::engine::Pass2 pass;
    pass.vertexProgram = &program;
    data.RenderRaw(nullptr, &pass);
    pass.vertexProgram = nullptr;
    EXPECT_TRUE(data.format & 32u);
    EXPECT_FALSE(data.format & 1u);
    EXPECT_TRUE(data.positions.empty());
    ASSERT_EQ(data.interleaved.size(), 7u);
    expectNear(data.interleaved[3].position, 0, 0, 3, "unskinned weapon vertex");
    EXPECT_EQ(data.primitiveCount, 3);
    EXPECT_EQ(program.floats["mPalette"].size(), 36u);

    // Emptied by the renderer: the next draw draws nothing.
    data.removeSubmesh(0, 0);
    data.removeSubmesh(1, 1);
    data.removeSubmesh(1, 1);
    data.buildCpu();
    EXPECT_EQ(data.primitiveCount, 0);
}

TEST(CharRenderDatas, GpuLayoutCarriesWeightsAndPaletteIndicesAndThePaletteReproducesTheCpuPose) {
    TechniqueScope technique("gpu");
    Rig rig({charfix::makeBody(), charfix::makeSword()});
    rig.pose();
    CharRenderDatas data;
    EXPECT_TRUE(data.format & 32u);
    EXPECT_FALSE(data.format & 1u);
    data.attach(&rig, true);
    data.addSubmesh(0, 0);
    data.addSubmesh(1, 0);
    data.addSubmesh(1, 1);

    // The palette a skinning program receives, captured by a spy.
    StandInProgram spy;
    vexel::engine::Pass2 pass;
    pass.vertexProgram = &spy;
    data.RenderRaw(nullptr, &pass);  // no device: built and uploaded, the draw itself is refused
    pass.vertexProgram = nullptr;
    ASSERT_EQ(spy.floats.count("mPalette"), 1u);
    const std::vector<float> palette = spy.floats["mPalette"];
    // Bones used: hip, hand, weapon (1, 2, 3) get palette indices 0, 1, 2.
    EXPECT_EQ(palette.size(), 36u);
    EXPECT_EQ(std::vector<int32_t>(data.getPalette(), data.getPalette() + 4), (std::vector<int32_t>{1, 2, 3, -1}));
    ASSERT_EQ(data.interleaved.size(), 10u);
    EXPECT_EQ(data.primitiveCount, 4);

    // One influence: weights (1, 0, 0) and all four indices that bone's.
    const auto& single = data.interleaved[1];
    EXPECT_EQ(std::vector<float>(single.weights, single.weights + 3), (std::vector<float>{1.0f, 0.0f, 0.0f}));
    EXPECT_EQ(std::vector<int>(single.paletteIndices, single.paletteIndices + 4), (std::vector<int>{1, 1, 1, 1}));
    const auto& blended = data.interleaved[2];
    EXPECT_EQ(std::vector<float>(blended.weights, blended.weights + 3), (std::vector<float>{0.5f, 0.5f, 0.0f}));
    EXPECT_EQ(std::vector<int>(blended.paletteIndices, blended.paletteIndices + 4), (std::vector<int>{0, 1, 0, 0}));
    // Unskinned model-space positions; both coordinate sets.
    expectNear(blended.position, 0, 1, 1.5f, "unskinned");
    EXPECT_FLOAT_EQ(data.texCoords2[1][8].m[0], 4.0f);  // set 1 of (1, 0, 4) is (z, x)
    EXPECT_EQ(std::vector<uint16_t>(data.indices.begin() + 3, data.indices.begin() + 12),
              (std::vector<uint16_t>{3, 4, 5, 6, 7, 8, 6, 8, 9}));

    // The same render data drawn through the CPU path: every vertex agrees.
    std::vector<vexel::engine::InterleavedVertex> gpuVertices = data.interleaved;
    data.RenderRaw(nullptr, nullptr);
    EXPECT_TRUE(data.format & 1u);
    ASSERT_EQ(data.positions.size(), gpuVertices.size());
    for (size_t i = 0; i < gpuVertices.size(); ++i) {
        const math::vec3 fromPalette = applyPalette(gpuVertices[i], palette);
        expectNear(fromPalette, data.positions[i].m[0], data.positions[i].m[1], data.positions[i].m[2],
                   "vertex " + std::to_string(i));
    }

    // Back to the GPU path: the switch forces a rebuild; emptied, it draws
    // nothing.
    data.removeSubmesh(0, 0);
    data.removeSubmesh(1, 0);
    data.removeSubmesh(1, 1);
    data.buildGpu();
    EXPECT_TRUE(data.format & 32u);
    EXPECT_EQ(data.primitiveCount, 0);
    EXPECT_EQ(data.getPalette()[0], -1);
}

TEST(CharRenderDatas, SeventySevenBonesDrawAndSeventyEightAreRefusedWithOneLine) {
    TechniqueScope technique("gpu");
    // A strip of one triangle per bone, each vertex on its own bone.
    auto strip = [](int32_t bones) {
        std::vector<charfix::Vertex> vertices;
        std::vector<std::array<uint16_t, 3>> faces;
        for (int32_t b = 0; b < bones; ++b) {
            const uint16_t base = static_cast<uint16_t>(vertices.size());
            for (int k = 0; k < 3; ++k) vertices.push_back({{float(k), 0, float(b)}, {{b, 1.0f}}});
            faces.push_back({base, uint16_t(base + 1), uint16_t(base + 2)});
        }
        RefHandle<SkCoreMesh> mesh(new SkCoreMesh());
        mesh->addPart(charfix::makePart(vertices, faces));
        return mesh;
    };
    struct Case {
        int32_t bones;
        int32_t primitives;
        int lines;
    };
    for (const Case& c : {Case{77, 77, 0}, Case{78, 0, 1}}) {
        Rig rig({strip(c.bones)}, 80);
        CharRenderDatas data;
        data.attach(&rig, false);
        data.addSubmesh(0, 0);
        ScopedLogCapture log;
        data.buildGpu();
        EXPECT_EQ(data.primitiveCount, c.primitives) << c.bones;
        EXPECT_EQ(log.count("BONE Error:: bone in use = 78.\r\n"), c.lines) << c.bones;
        EXPECT_EQ(data.getSubmeshes().empty(), c.lines == 1) << c.bones;
    }
    // Bone ids past the palette index byte draw nothing either: the palette
    // is sized by the skeleton, not by a fixed table.
    Rig wide({strip(1)}, 300);
    wide.core.coreMesh(0)->part(0)->vertices()[0].influences = {{299, 1.0f}};
    CharRenderDatas data;
    data.attach(&wide, false);
    data.addSubmesh(0, 0);
    ScopedLogCapture log;
    data.buildGpu();
    EXPECT_EQ(data.primitiveCount, 0);
    EXPECT_EQ(log.count("BONE Error:: bone in use = 2.\r\n"), 1);
}

// ---- Lua materials and the pools ----

class PoolDevice : public MaterialDevice {
public:
    glrender::ITexture* AllocateTexture(const char*, const void*, int32_t w, int32_t h, int32_t depth, int32_t format,
                                        uint32_t flags) override {
        made.push_back(std::to_string(w) + "x" + std::to_string(h) + " " + std::to_string(depth) + " " +
                       std::to_string(format) + " " + std::to_string(flags));
        return addTexture("pool" + std::to_string(made.size()));
    }
    std::vector<std::string> made;
};

class CharacterPools : public DeviceTest<PoolDevice> {
protected:
    void TearDown() override {
        // The material constructors a case defines would build every later
        // character's materials in this process.
        luaL_dostring(lua(), "createSkin2_CharacterNormal = nil createSkin2_CharacterEffect = nil "
                             "createSkin2_CharacterSpecular = nil seen = nil");
        vexel::engine::releaseCharacterShared();
        vexel::engine::Config::getInstance().setInt("TextureDetailLevel", 0);
        DeviceTest<PoolDevice>::TearDown();
    }
    lua_State* lua() { return kernel::l3Kernel_GetLuaManager()->state(); }
};

TEST_F(CharacterPools, LuaConstructorsBuildTheMaterialAndAMissingOneKeepsIt) {
    ASSERT_EQ(luaL_dostring(lua(), R"(
        seen = {}
        function createSkin2_CharacterNormal(t, name)
            seen.normal = name
            seen.node = t.node ~= nil
            t.skin2:addNewTech('default'):addPass()
        end
        function createSkin2_CharacterEffect(t, a, b) seen.effect = a .. '+' .. b end
        function createSkin2_CharacterSpecular(t, a, b) error('no such texture ' .. b) end
    )"), 0);
    Rig rig({charfix::makeBody()});
    auto node = make<Group>("Group");
    rig.node = node.get();
    CharRenderDatas data;
    data.attach(&rig, false);
    data.CreateSkinNormal("skin.dds");
    auto* normal = dynamic_cast<vexel::engine::Skin2*>(data.getMaterial());
    ASSERT_NE(normal, nullptr);
    EXPECT_EQ(normal->_nType, 6);
    EXPECT_EQ(normal->getTechCount(), 1);
    luaL_dostring(lua(), "return seen.normal, seen.node");
    EXPECT_STREQ(lua_tostring(lua(), -2), "skin.dds");
    EXPECT_TRUE(lua_toboolean(lua(), -1));
    lua_settop(lua(), 0);

    data.CreateSkinEffect("a.dds", "b.dds");
    EXPECT_NE(data.getMaterial(), normal);
    luaL_dostring(lua(), "return seen.effect");
    EXPECT_STREQ(lua_tostring(lua(), -1), "a.dds+b.dds");
    lua_settop(lua(), 0);

    kernel::l3Object* effect = data.getMaterial();
    data.CreateSkinTexmap("map");  // no such constructor
    EXPECT_EQ(data.getMaterial(), effect);
    ScopedLogCapture log;
    const int top = lua_gettop(lua());
    data.CreateSkinSpecular("s0.dds", "s1.dds");
    EXPECT_EQ(lua_gettop(lua()), top);
    EXPECT_EQ(log.count("[LUA]error occurred when call CharRenderDatas::CreateSkinSpecular. bug: "), 1);
    EXPECT_EQ(log.count("no such texture s1.dds"), 1);
}

TEST_F(CharacterPools, RenderDataPoolKeepsSixtyFourFreeAndIgnoresStrangers) {
    CharacterRenderDatasPool& pool = CharacterRenderDatasPool::getInstance();
    Rig rig({charfix::makeBody()});
    std::vector<CharRenderDatas*> taken;
    for (int i = 0; i < 70; ++i) taken.push_back(pool.get(&rig, i == 0));
    EXPECT_EQ(pool.getTotalCount(), 70u);
    EXPECT_EQ(taken[0]->getOwner(), &rig);
    EXPECT_TRUE(taken[0]->isTexUnitActive(1));
    taken[0]->addSubmesh(0, 0);
    auto material = make<Group>("Group");
    taken[0]->setMaterial(material.get());
    taken[0]->primitiveCount = 5;
    for (CharRenderDatas* data : taken) pool.release(data);
    EXPECT_EQ(pool.getTotalCount(), 64u);
    EXPECT_EQ(pool.getFreeCount(), 64u);
    // Reset on the way in; the first free one comes out first.
    CharRenderDatas* again = pool.get(&rig, false);
    EXPECT_EQ(again, taken[0]);
    EXPECT_TRUE(again->getSubmeshes().empty());
    EXPECT_EQ(again->getMaterial(), nullptr);
    EXPECT_EQ(again->primitiveCount, 0);
    EXPECT_FALSE(again->isTexUnitActive(1));

    CharRenderDatas stranger;
    pool.release(&stranger);
    pool.release(nullptr);
    EXPECT_EQ(pool.getFreeCount(), 63u);

    ScopedLogCapture log;
    pool.statistics();
    EXPECT_EQ(log.count("Character RenderDatasPool total 64, free 63 \r\n"), 1);
}

TEST_F(CharacterPools, TexturePoolMakesTexturesAtTheDetailLevelAndKeysThemByTheRequestedSize) {
    vexel::engine::Config::getInstance().setInt("TextureDetailLevel", 1);
    CharacterTexturePool& pool = CharacterTexturePool::getInstance();
    glrender::ITexture* a = pool.get(512, 256);
    glrender::ITexture* b = pool.get(512, 256);
    glrender::ITexture* c = pool.get(128, 128);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(device->made, (std::vector<std::string>{"256x128 0 0 130", "256x128 0 0 130", "64x64 0 0 130"}));
    pool.release(a);
    EXPECT_EQ(pool.getFreeCount(512, 256), 1u);
    EXPECT_EQ(pool.get(512, 256), a);  // reused, not made again
    EXPECT_EQ(device->made.size(), 3u);
    pool.release(a);
    pool.release(b);
    pool.release(device->addTexture("stranger"));
    EXPECT_EQ(pool.getFreeCount(512, 256), 2u);

    ScopedLogCapture log;
    pool.statistics();
    EXPECT_EQ(log.count("Character TexturePool --------------------- \r\n"), 1);
    EXPECT_EQ(log.count("\t\t(128*128) total 1, free 0 \r\n"), 1);
    EXPECT_EQ(log.count("\t\t(512*256) total 2, free 2 \r\n"), 1);
    EXPECT_EQ(log.count("----------------------------------total 3\r\n"), 1);

    // Up to 65 free of one size; the next release frees the texture.
    std::vector<glrender::ITexture*> many;
    for (int i = 0; i < 66; ++i) many.push_back(pool.get(32, 32));
    for (glrender::ITexture* t : many) pool.release(t);
    EXPECT_EQ(pool.getFreeCount(32, 32), 65u);
    EXPECT_EQ(device->released, 1);
}

TEST_F(CharacterPools, ViewTeardownHookEmptiesBothPools) {
    CharacterRenderDatasPool& renderDatas = CharacterRenderDatasPool::getInstance();
    CharacterTexturePool& textures = CharacterTexturePool::getInstance();
    Rig rig({charfix::makeBody()});
    renderDatas.release(renderDatas.get(&rig, false));
    renderDatas.get(&rig, false);
    ASSERT_NE(textures.get(64, 64), nullptr);
    auto hook = vexel::engine::viewSeams().characterReleaseShared;
    ASSERT_NE(hook, nullptr);
    hook();
    EXPECT_EQ(renderDatas.getTotalCount(), 0u);
    EXPECT_EQ(renderDatas.getFreeCount(), 0u);
    EXPECT_EQ(textures.getTotalCount(), 0u);
    EXPECT_EQ(device->released, 1);
}

}  // namespace
}  // namespace ferro::test
