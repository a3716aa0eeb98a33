// The sample game's characters (scripts/sample/characters.py): its
// charlook.xml with the generated models, read through the file system
// under the game's paths, the script set the client calls by name, run in
// the client's Lua state, and three sample characters drawn on the sample
// town's ground by the game's device on Mesa.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "engine/scene/files/EngineClasses.h"
#include "CharacterFixture.h"
#include "basic/MediaClasses.h"
#include "basic/image/ImageCodec.h"
#include "engine/animation/CharRenderDatas.h"
#include "engine/animation/CharacterPlayer.h"
#include "engine/animation/EquipLook.h"
#include "engine/nodes/MesaFrame.h"
#include "engine/nodes/text/Nunderpolygon.h"
#include "engine/scene/graph/Ntransform.h"
#include "engine/scene/effectbase/SEMgr.h"
#include "game/data/EffectRes.h"
#include "engine/scene/skins/Skin2.h"
#include "engine/scene/view/View.h"
#include "engine/scene/view/ViewSeams.h"
#include "engine/scene/ViewSeamsScope.h"
#include "game/data/FormulaManager.h"
#include "game/data/ItemDB.h"
#include "game/dialogs/progression/crafting/ProfessionDB.h"
#include "glrender/device/RenderGL.h"
#include "kernel/luahost/LuaManager.h"
#include "platform/HostFiles.h"
#include "platform/Input.h"
#include "platform/Window.h"

namespace ferro::test {
namespace {

namespace fs = std::filesystem;

class SampleCharacters : public ClientCharTest {
protected:
    void SetUp() override {
        ClientCharTest::SetUp();
        config_.reset();  // the sample's own configuration folder instead
        vexel::kernel::l3Kernel_CreateDirectory("/data");
        ASSERT_TRUE(vexel::kernel::l3Kernel_Mount("/data", vexel::kernel::kMountHostFolder,
                                                  dataPath("../data/sample/site").string().c_str()));
        CClientCharBase::releaseCharLookConfig();
    }
    void TearDown() override {
        CClientCharBase::releaseCharLookConfig();
        // The sample's effect table, read by the first effect a case
        // started, goes with its folder.
        vexel::engine::SEMgr::getInstance()->clear();
        g_EffectRes.release();
        vexel::kernel::l3Kernel_Unmount("/data");
        forgetNewGlobals();
        ClientCharTest::TearDown();
    }

    // Runs every script of the sample's client folder, formula.lua first
    // (the defaults of the others give way to it).
    void runSampleScripts() {
        rememberGlobals();
        const fs::path folder = dataPath("../data/sample/site/script/client");
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().extension() == ".lua" && entry.path().filename() != "entry.lua")
                names.insert(entry.path().filename().string());
        ASSERT_TRUE(names.count("formula.lua"));
        names.erase("formula.lua");
        for (const std::string& name : std::initializer_list<std::string>{"formula.lua"}) run(folder / name);
        for (const std::string& name : names) run(folder / name);
    }

    static void run(const fs::path& path) {
        std::string text;
        ASSERT_TRUE(platform::readWholeFile(path.string(), &text)) << path;
        EXPECT_TRUE(vexel::kernel::l3Kernel_GetLuaManager()->DoBuffer(text.data(), text.size(),
                                                                      path.filename().string().c_str()))
            << path;
    }

    static std::string luaType(const char* expression) {
        lua_State* L = vexel::kernel::l3Kernel_GetLuaManager()->state();
        const std::string chunk = "return type(" + std::string(expression) + ")";
        if (luaL_dostring(L, chunk.c_str()) != 0) {
            lua_pop(L, 1);
            return "error";
        }
        std::string type = lua_tostring(L, -1);
        lua_pop(L, 1);
        return type;
    }

    // The scripts' globals go again after the case: other cases run
    // without them.
    void rememberGlobals() {
        ASSERT_TRUE(vexel::kernel::l3Kernel_GetLuaManager()->DoString(
            "__sampleGlobalsBefore = {} for k in pairs(_G) do __sampleGlobalsBefore[k] = true end"));
        remembered_ = true;
    }
    void forgetNewGlobals() {
        if (!remembered_) return;
        vexel::kernel::l3Kernel_GetLuaManager()->DoString(
            "local keep = __sampleGlobalsBefore local drop = {} "
            "for k in pairs(_G) do if not keep[k] then drop[#drop + 1] = k end end "
            "for _, k in ipairs(drop) do _G[k] = nil end");
        remembered_ = false;
    }

    bool remembered_ = false;
};

TEST_F(SampleCharacters, TheScriptSetOffersEveryTableAndFunctionOfTheIndex) {
    runSampleScripts();
    for (const char* table : {"Battle", "BattleMob", "ClientTeam", "BattleBuffer", "dlgBufferManager", "CharAction",
                              "Char", "CallBack", "Player", "ClientPet_ExtDataInLua", "PetManage",
                              "ClientPlayer_PlayerExtData", "ClientPlayer_PlayerExtDataInLua", "UIOperation", "Task",
                              "ItemManager", "SendMsg", "Buffer", "DlgFatigue", "Dlg_Sta", "Func"})
        EXPECT_EQ(luaType(table), "table") << table;
    for (const char* function :
         {"LookUpExtData", "LuaBufferRefresh", "Battle.BattleStart", "Battle.BattleEnd", "Battle.getDieMode",
          "CharAction.getActionDuration", "CharAction.getOffsetAttacked", "Char.initialize", "Char.release",
          "CallBack.canItemTrade", "CallBack.canStall", "CallBack.canTameMob", "Task.onNPCClick",
          "Task.findWidgetByID", "ItemManager.setStallItem", "ItemManager.moveItemToEquip", "Func.doExe",
          "UIOperation.send2SA", "PetManage.AddPet"})
        EXPECT_EQ(luaType(function), "function") << function;
    EXPECT_EQ(luaType("CharAction.DIE_FLY_CULLET_TIME"), "number");
    for (int32_t id = 0; id < FormulaManager::kFormulaCount; ++id)
        EXPECT_EQ(luaType(FormulaManager::formula(id)->function), "function") << FormulaManager::formula(id)->function;

    // What the characters ask of the scripts comes back as they need it.
    CClientCharPlayer ch(0);
    EXPECT_FLOAT_EQ(ch.getActionDuration(6), 0.5f);
    EXPECT_FLOAT_EQ(ch.getActionDuration(33), 0.6f);
    EXPECT_FLOAT_EQ(ch.getActionDuration(50), 0.4f);
    float a = -1, b = -1, c = -1;
    ch.getActionOffset(6, 0.25f, a, b, c);
    EXPECT_NEAR(a, 0.3f, 1e-6f) << "the push back peaks halfway";
    EXPECT_EQ(b, 0.0f);
    EXPECT_NEAR(c, 0.3f, 1e-6f);
}

TEST_F(SampleCharacters, EverySampleLookLoadsItsModel) {
    const struct {
        int32_t id;
        float height;  // of the model's box, scaled
        bool shadow;
    } cases[] = {{0, 1.9f, true}, {1, 1.8f, true}, {2, 0.98f, true}, {3, 2.09f, true}, {4, 1.2f, true}, {35000, 0.9f, false}};
    ScopedLogCapture log;
    for (const auto& c : cases) {
        CClientCharPlayer ch(0);
        ASSERT_TRUE(ch.loadLook(c.id, true)) << c.id;
        auto* model = dynamic_cast<vexel::engine::Ncharsimple*>(ch.getModelNode());
        ASSERT_NE(model, nullptr) << c.id;
        EXPECT_EQ(ch.getModelKind(), 2);
        ASSERT_TRUE(eventually([&] {
            vexel::kernel::l3Kernel_UpdateFrame();
            return model->load(nullptr, nullptr) && model->getModel() != nullptr;
        })) << c.id;
        ch.update(0.02f, 0.0f, false);
        EXPECT_NEAR(ch.getHeight(), c.height, 1e-3f) << c.id;
        EXPECT_EQ(ch.getShadowNode() != nullptr, c.shadow) << c.id;
        EXPECT_NE(model->findAction(0), nullptr) << c.id;
    }
    EXPECT_EQ(log.count("Can't find"), 0);

    // The hero rides the horse, whose skeleton has the rider's bone.
    CClientCharPlayer rider(0);
    ASSERT_TRUE(rider.loadLook(1, true));
    ASSERT_TRUE(rider.setPetRide(4));
    EXPECT_TRUE(rider.isRiding());
    EXPECT_EQ(log.count("PetRide"), 0);
}

// The sample's player dressed from parts (look 10): its description and
// the equipment looks are read from the site, its parts are attached as
// the appearance table asks, and what the character dresses (hair style,
// tools of actions, the face) reaches the model.
TEST_F(SampleCharacters, APlayerIsDressedFromTheSamplePartsAndEquipment) {
    vexel::engine::fillCharacterPlayerEngineClasses();
    vexel::engine::EquipLook::releaseInstance();
    // Tool type 101 (action 22) is held as the sword, weapon look 1 (the
    // profession table's tool model).
    struct TableBack {
        ~TableBack() { ProfessionDB::GetInstance().loadFromBytes(""); }
    } tableBack;
    ProfessionDB::GetInstance().loadFromBytes(
        "<profession><skill id=\"101\" subid=\"0\" name=\"a\" toolmodel=\"1\"/></profession>");
    setDisplayOptions(0x800 | 0x1000);

    ScopedLogCapture log;
    {
        CClientCharPlayer ch(0);
        ch.setLook(0x01000100u, 0);  // hair style 0, hair colour 1, skin 0, eyes 1
        ASSERT_TRUE(ch.loadLook(10, true));
        auto* player = dynamic_cast<vexel::engine::CharacterPlayer*>(ch.getModelNode());
        ASSERT_NE(player, nullptr);
        EXPECT_EQ(ch.getModelKind(), 1);
        EXPECT_TRUE(player->getBattleState());
        EXPECT_NE(ch.getShadowNode(), nullptr);

        auto settle = [&] {
            return eventually([&] {
                vexel::kernel::l3Kernel_UpdateFrame();
                const bool loaded = player->load(view_.get(), nullptr) && player->getPendingMeshes().empty();
                ch.update(0.02f, 0.0f, false);
                return loaded;
            });
        };
        auto wears = [&](const char* mesh) {
            const int32_t id = player->getCore()->loadMesh((std::string("/data/char/player/") + mesh).c_str());
            const auto& meshes = player->getAttachedMeshes();
            return id >= 0 && std::find(meshes.begin(), meshes.end(), id) != meshes.end();
        };
        auto held = [&](const char* bone) -> vexel::engine::Node* {  // the group at a bone
            auto found = player->getAttachments().find(bone);
            if (found == player->getAttachments().end()) return nullptr;
            auto node = found->second.nodes.find("");
            return node != found->second.nodes.end() ? node->second.get() : nullptr;
        };
        ASSERT_TRUE(settle());
        for (const char* mesh : {"head0.cmf", "hair0.cmf", "face0.cmf", "body0.cmf", "hands0.cmf", "feet0.cmf",
                                 "legs0.cmf", "cape0.cmf"})
            EXPECT_TRUE(wears(mesh)) << mesh;
        EXPECT_EQ(player->getApplied(vexel::engine::CharacterPlayer::kToufa), 1);
        EXPECT_EQ(player->getApplied(vexel::engine::CharacterPlayer::kYanjing), 1);
        EXPECT_EQ(ch.getCurrentCycle(), 0) << "the standing cycle of the sample's action group";
        EXPECT_NE(ch.getHeight(), 1.5f);

        // The long hair style is dressed on the head part.
        ch.setLook(0x01000101u, 0);
        ch.applyHeadPart(0);
        ASSERT_TRUE(settle());
        EXPECT_TRUE(wears("hair1.cmf"));
        EXPECT_FALSE(wears("hair0.cmf"));

        // A tool action puts the sword in the hand; a bare-handed one (14)
        // empties it; the own weapons (none) come back with standing.
        ch.setAction(22, false);
        ASSERT_TRUE(settle());
        vexel::engine::Ntransform* hand = player->getRightWeaponNode();
        ASSERT_NE(hand, nullptr);
        EXPECT_EQ(held("weapon"), hand) << "held at the hand in battle stance";
        ASSERT_EQ(hand->getChildCount(), 1u);
        auto* sword = dynamic_cast<Ncharsimple*>(hand->getChild(0));
        ASSERT_NE(sword, nullptr);
        EXPECT_EQ(sword->getFile(), "/data/char/sword/sword.xml");
        ch.setAction(14, false);
        ASSERT_TRUE(settle());
        EXPECT_EQ(ch.getShownParts()[7], 0);
        EXPECT_EQ(hand->getChildCount(), 0u);

        // Without the face option the face part is taken off.
        setDisplayOptions(0x800);
        ch.applyHeadPart(1);
        ASSERT_TRUE(settle());
        EXPECT_EQ(player->getApplied(vexel::engine::CharacterPlayer::kMianju), 0);

        // A player look cannot be ridden.
        EXPECT_FALSE(ch.setPetRide(10));
    }
    EXPECT_EQ(log.count("attachComponent"), 0);
    EXPECT_EQ(log.count("Can't find"), 0);
    vexel::engine::EquipLook::releaseInstance();
    vexel::engine::CharacterPlayer::clearCoreCache();
}

// The sample's player (look 1), wolf (2) and guard (3) stand on cells of
// the sample town (flat, height 0) on the sample ground plate, each with
// its shadow, seen by a camera in front of them and above; drawn by the
// game's device (OpenGL) with the sample's character materials and shadow
// shader. Where things should show is worked out here from the cells, the
// town's grid (origin (0, 0), half-unit cells), the camera and the models'
// bounds and texture colours.
// The device keeps the images' colours at 5-6-5 bits.
constexpr FrameRgb stored(int r, int g, int b) {
    return {(r >> 3 << 3) | (r >> 5), (g >> 2 << 2) | (g >> 6), (b >> 3 << 3) | (b >> 5)};
}

class SampleCharactersMesa : public SampleCharacters {
protected:
    static constexpr int32_t kSize = 192;
    // The plain colours of the sample's textures.
    static constexpr FrameRgb kHero = stored(200, 40, 40), kWolf = stored(70, 90, 210), kGuard = stored(40, 160, 60),
                         kGround = stored(170, 170, 170);

    void SetUp() override {
        SampleCharacters::SetUp();
        vexel::glrender::RegisterRenderClasses();
        vexel::engine::registerMaterialClasses();
        // The start script's scene loader and the render queue's drawing
        // come with the engine's classes.
        vexel::engine::registerEngineClasses();
        vexel::basic::RegisterMediaClasses();
        vexel::basic::InstallTextureImageCodecs();
        ASSERT_TRUE(platform::selectWindowBackend(platform::WindowBackend::Headless));
        platform::resetInputState();
        vexel::glrender::useDirect3D9 = false;
        seamsScope_.emplace();
        vexel::engine::viewSeams() = vexel::engine::ViewSeams();
        view3d_ = make<vexel::engine::View>("View");
        ASSERT_TRUE(view3d_->initGfx(kSize, kSize, 32, 24, 8, 0, "characters", 0, 0));
        scene_ = make<vexel::engine::Group>("Group");
        view3d_->setRootNodePtr(scene_.get());
        view3d_->getDefaultCamera().setClearColour(true, vexel::math::vec4(0, 0, 0, 1));
        ASSERT_TRUE(vexel::engine::preloadShaders(view3d_->getDevice(), "/data/skin/shader"));
        CClientCharBase::setSceneView(view3d_.get());
        rememberGlobals();
        // The start script holds the character materials.
        run(dataPath("../data/sample/site/script/client/entry.lua"));

        ASSERT_EQ(town_.load("/data/level/town/town.lvl", 1), 0);
        savedHeight_ = vexel::engine::Nunderpolygon::getHeightCallback();
        vexel::engine::Nunderpolygon::setHeightCallback(&worldGroundHeight);

        // The plate's top is the town's ground (0); it spans 48 units.
        ground_ = make<vexel::engine::Ntransform>("Ntransform");
        vexel::math::mat44 m;
        m.MakeTranslation(20.0f, 0.0f, 20.0f);
        ground_->setLocalMatrix(m);
        plate_ = make<Ncharsimple>("Ncharsimple");
        plate_->setFile("/data/char/ground/ground.xml");
        plate_->setCullDistance(-1.0f);
        ground_->addChild(plate_.get());
        scene_->addChild(ground_.get());
    }
    void TearDown() override {
        characters_.clear();
        vexel::engine::Nunderpolygon::setHeightCallback(savedHeight_);
        vexel::engine::releaseCharacterShared();
        if (view3d_) {
            view3d_->getDefaultCamera().resetQueue();
            view3d_->setRootNodePtr(nullptr);
        }
        if (scene_) scene_->removeAllChildren();
        plate_ = nullptr;
        ground_ = nullptr;
        scene_ = nullptr;
        if (view3d_) view3d_->clear();
        view3d_ = nullptr;
        seamsScope_.reset();
        vexel::glrender::useDirect3D9 = true;
        SampleCharacters::TearDown();
    }

    // A character of a look on a town cell, facing the camera (+z).
    template <class T>
    T& place(int32_t look, int32_t column, int32_t row) {
        auto character = std::make_unique<T>(0);
        T& c = *character;
        c.setParentGroup(scene_.get());
        EXPECT_TRUE(c.loadLook(look, true)) << look;
        c.setLevelGrid(&town_);
        c.setWorldPos(cellCentre(column, row));
        c.stopMove();
        characters_.push_back(std::move(character));
        return c;
    }

    // The centre of a town cell, worked out from the town's grid.
    static vexel::math::vec3 cellCentre(int32_t column, int32_t row) {
        return vexel::math::vec3((float(column) + 0.5f) * 0.5f, 0.0f, (float(row) + 0.5f) * 0.5f);
    }

    void aim(const vexel::math::vec3& eye, const vexel::math::vec3& centre) {
        eye_ = eye;
        centre_ = centre;
        view3d_->getDefaultCamera().lookAt(eye, centre, vexel::math::vec3(0, 1, 0));
    }

    // The pixel (column, row) a world point falls on, through a camera
    // built here from the eye and the point looked at.
    void project(const vexel::math::vec3& p, int& column, int& row) const {
        auto sub = [](const vexel::math::vec3& a, const vexel::math::vec3& b) {
            return vexel::math::vec3(a.m[0] - b.m[0], a.m[1] - b.m[1], a.m[2] - b.m[2]);
        };
        auto dot = [](const vexel::math::vec3& a, const vexel::math::vec3& b) {
            return a.m[0] * b.m[0] + a.m[1] * b.m[1] + a.m[2] * b.m[2];
        };
        auto cross = [](const vexel::math::vec3& a, const vexel::math::vec3& b) {
            return vexel::math::vec3(a.m[1] * b.m[2] - a.m[2] * b.m[1], a.m[2] * b.m[0] - a.m[0] * b.m[2],
                                     a.m[0] * b.m[1] - a.m[1] * b.m[0]);
        };
        auto unit = [&](const vexel::math::vec3& a) {
            const float n = std::sqrt(dot(a, a));
            return vexel::math::vec3(a.m[0] / n, a.m[1] / n, a.m[2] / n);
        };
        const vexel::math::vec3 forward = unit(sub(centre_, eye_));
        const vexel::math::vec3 right = unit(cross(forward, vexel::math::vec3(0, 1, 0)));
        const vexel::math::vec3 up = cross(right, forward);
        const vexel::math::vec3 d = sub(p, eye_);
        float x = 0, y = 0;
        projectDefaultCamera(vexel::math::vec3(dot(right, d), dot(up, d), -dot(forward, d)), kSize, kSize, x, y);
        column = static_cast<int>(std::floor(x));
        row = static_cast<int>(std::floor(y));
    }

    // Frames until every model and the plate are loaded and drawn.
    std::vector<FrameRgb> settle(const std::function<bool(const std::vector<FrameRgb>&)>& drawn) {
        std::vector<FrameRgb> pixels;
        EXPECT_TRUE(eventually(
            [&] {
                vexel::kernel::l3Kernel_UpdateFrame();
                for (auto& c : characters_) c->update(0.02f, 0.0f, false);
                scene_->updateChildren(++stamp_, 0.02f);
                pixels = renderAndReadBack(*view3d_, false, kSize, kSize);
                return drawn(pixels);
            },
            std::chrono::seconds(20)));
        return pixels;
    }

    FrameRgb at(const std::vector<FrameRgb>& pixels, const vexel::math::vec3& p) const {
        int column = 0, row = 0;
        project(p, column, row);
        EXPECT_TRUE(column >= 0 && column < kSize && row >= 0 && row < kSize) << column << "," << row;
        column = std::clamp(column, 0, kSize - 1);
        row = std::clamp(row, 0, kSize - 1);
        return pixels[size_t(row * kSize + column)];
    }

    static bool near(const FrameRgb& a, const FrameRgb& b, int tolerance = 3) {
        return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
    }

    std::optional<ViewSeamsScope> seamsScope_;
    vexel::utils::AutoRef<vexel::engine::View> view3d_;
    vexel::utils::AutoRef<vexel::engine::Group> scene_;
    vexel::utils::AutoRef<vexel::engine::Ntransform> ground_;
    vexel::utils::AutoRef<Ncharsimple> plate_;
    std::vector<std::unique_ptr<CClientCharBase>> characters_;
    // The world's map is the town.
    CLevel& town_ = theView().GetGame()->getLevel();
    vexel::engine::Nunderpolygon::HeightCallback savedHeight_ = nullptr;
    vexel::math::vec3 eye_, centre_;
    uint32_t stamp_ = 0;
};

::testing::AssertionResult isColour(const FrameRgb& p, const FrameRgb& want, const char* what) {
    if (std::abs(p.r - want.r) <= 3 && std::abs(p.g - want.g) <= 3 && std::abs(p.b - want.b) <= 3)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << what << ": " << p.r << "," << p.g << "," << p.b << " instead of " << want.r
                                         << "," << want.g << "," << want.b;
}

TEST_F(SampleCharactersMesa, FeetStandOnTheGroundAndTheShadowDarkensItAroundThePlayer) {
    CClientCharPlayer& hero = place<CClientCharPlayer>(1, 40, 40);
    CClientCharMonster& wolf = place<CClientCharMonster>(2, 36, 40);
    CClientCharNPC& guard = place<CClientCharNPC>(3, 44, 40);
    const vexel::math::vec3 foot = cellCentre(40, 40);
    aim(vexel::math::vec3(foot.m[0], 2.5f, foot.m[2] + 4.5f), vexel::math::vec3(foot.m[0], 0.6f, foot.m[2]));

    struct Standing {
        const char* name;
        CClientCharBase* character;
        vexel::math::vec3 foot;
        FrameRgb colour;
    };
    const Standing standing[] = {{"player", &hero, foot, kHero},
                                 {"wolf", &wolf, cellCentre(36, 40), kWolf},
                                 {"guard", &guard, cellCentre(44, 40), kGuard}};
    auto up = [](vexel::math::vec3 p, float dy) {
        p.m[1] += dy;
        return p;
    };
    auto aside = [](vexel::math::vec3 p, float dx) {
        p.m[0] += dx;
        return p;
    };
    const vexel::math::vec3 bare = aside(foot, 1.0f);
    std::vector<FrameRgb> pixels = settle([&](const std::vector<FrameRgb>& p) {
        for (const Standing& s : standing)
            if (!near(at(p, up(s.foot, 0.1f)), s.colour)) return false;
        return near(at(p, bare), kGround);
    });

    for (const Standing& s : standing) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(s.character->getPosition().m[1], 0.0f);
        // Just above the foot point the body; just below it (a point under
        // the ground) the ground in front of the feet, shadowed or not.
        EXPECT_TRUE(isColour(at(pixels, up(s.foot, 0.1f)), s.colour, "above the foot"));
        const FrameRgb below = at(pixels, up(s.foot, -0.2f));
        EXPECT_FALSE(near(below, s.colour, 30)) << below.r << "," << below.g << "," << below.b;
        EXPECT_LE(below.r, kGround.r + 3);
        // Half its height up the body shows too.
        EXPECT_TRUE(isColour(at(pixels, up(s.foot, s.character->getHeight() / 2.0f)), s.colour, "the body"));
    }

    // The shadow is 1.6 times the player's half width across (0.48 units),
    // the body 0.4 of its bound (0.24): between the two, along the row of
    // the foot point, the ground is darker than bare ground.
    const float half = hero.getBounds()[3];
    ASSERT_NEAR(half, 0.3f, 1e-3f);
    int darkened = 0;
    for (float dx = 0.42f * half; dx < 0.78f * half; dx += 0.01f) {
        const FrameRgb p = at(pixels, aside(foot, dx));
        if (p.r < kGround.r - 40 && p.g < kGround.g - 40 && p.b < kGround.b - 40) ++darkened;
    }
    EXPECT_GT(darkened, 3);
    EXPECT_TRUE(isColour(at(pixels, aside(foot, 1.6f * half)), kGround, "past the shadow"));
    EXPECT_TRUE(isColour(at(pixels, bare), kGround, "bare ground"));
}

// The own player walks east along a row of soft ground (kind 5, laid here
// on the loaded town's cells) one cell at a time, three cells. The walked
// cells count towards a footprint: the first is left as the count halved
// (whole cells) passes four times the model's z half extent (0.2: the
// second cell), where the player stood as it crossed into that cell, and
// none where it crossed before. The
// decal is the sample's foot skin: the foot texels (40, 30, 20, alpha 160)
// laid over the ground's colour by the blended shadow shader.
TEST_F(SampleCharactersMesa, TheOwnPlayersFootprintIsLeftOnSoftGroundWhereTheWalkedCellsSayItIs) {
    constexpr int32_t kRow = 40, kFrom = 30;
    for (int32_t column = kFrom - 2; column < kFrom + 20; ++column) town_.setCell(column, kRow, 5);
    vexel::engine::SEMgr& effects = *vexel::engine::SEMgr::getInstance();
    effects.clear();
    effects.setRoot(scene_.get());
    struct RootReset {
        ~RootReset() {
            vexel::engine::SEMgr::getInstance()->clear();
            vexel::engine::SEMgr::getInstance()->setRoot(nullptr);
        }
    } rootReset;

    CClientCharUser& user = place<CClientCharUser>(1, kFrom, kRow);
    user.setGrid(kFrom, kRow);
    // The model's bounds come with its first update once it is loaded.
    settle([&](const std::vector<FrameRgb>&) { return user.getBounds()[5] > 0.0f; });
    const float zHalf = user.getBounds()[5];
    ASSERT_NEAR(zHalf, 0.2f, 1e-3f);
    int32_t cells = 1;
    while (static_cast<float>(cells / 2) <= 4.0f * zHalf) ++cells;

    // One cell at a time up to the cell before the second footprint.
    std::vector<size_t> decals;
    for (int32_t k = 1; k < 2 * cells; ++k) {
        user.moveToGrid(kFrom + k, kRow);
        for (int frame = 0; frame < 800 && (user.isMoving() || !user.getPath().empty()); ++frame)
            user.update(0.01f, 0.0f, false);
        ASSERT_EQ(user.GetGridX(), kFrom + k);
        decals.push_back(effects.getEffects().size());
    }
    for (int32_t k = 1; k < 2 * cells; ++k)
        EXPECT_EQ(decals[size_t(k - 1)], k < cells ? 0u : 1u) << "after " << k << " cells";

    // The decal lies where the player stood as it crossed into cell
    // kFrom + cells: at its west edge, x = (kFrom + cells) / 2, less up to
    // one frame's step (under 0.04 at 0.01 s a frame).
    const vexel::math::vec3 print((float(kFrom + cells)) * 0.5f - 0.02f, 0.0f, (float(kRow) + 0.5f) * 0.5f);
    const vexel::math::vec3 earlier((float(kFrom + cells / 2)) * 0.5f, 0.0f, print.m[2]);
    aim(vexel::math::vec3(print.m[0] - 0.5f, 2.0f, print.m[2] + 2.5f), print);
    auto blend = [](int texel, int ground) { return int(std::lround((texel * 160 + ground * 95) / 255.0)); };
    const FrameRgb foot{blend(40, kGround.r), blend(30, kGround.g), blend(20, kGround.b)};
    auto nearFoot = [&](const FrameRgb& p) {
        // The texture's colours may be kept at four bits a channel.
        return std::abs(p.r - foot.r) <= 10 && std::abs(p.g - foot.g) <= 10 && std::abs(p.b - foot.b) <= 10;
    };
    const std::vector<FrameRgb> pixels =
        settle([&](const std::vector<FrameRgb>& p) { return nearFoot(at(p, print)) && near(at(p, earlier), kGround); });
    // The foot texels cover the middle half of the decal across (1.6 x the
    // x half extent wide) and three quarters of it along the walk (1.6 x
    // the z half extent deep).
    for (float dx : {-0.04f, 0.0f, 0.04f}) {
        for (float dz : {-0.06f, 0.0f, 0.06f}) {
            const FrameRgb p = at(pixels, vexel::math::vec3(print.m[0] + dx, 0.0f, print.m[2] + dz));
            EXPECT_TRUE(nearFoot(p)) << dx << "," << dz << ": " << p.r << "," << p.g << "," << p.b << " not "
                                     << foot.r << "," << foot.g << "," << foot.b;
        }
    }
    // Off the decal, and where the player crossed before, bare ground.
    EXPECT_TRUE(isColour(at(pixels, vexel::math::vec3(print.m[0], 0.0f, print.m[2] + 0.4f)), kGround, "beside it"));
    EXPECT_TRUE(isColour(at(pixels, earlier), kGround, "an earlier crossing"));
}

// The sample player dressed from parts (look 10) with hair style 0: the
// sample helm (item 901, model 1) put on shows its model on the head part,
// so pixels of the head region change while the legs stay as they were;
// taken off, the head shows the hair style again.
TEST_F(SampleCharactersMesa, TheHelmChangesTheHeadRegionAndLeavesTheLegs) {
    std::string items;
    ASSERT_TRUE(platform::readWholeFile(dataPath("../data/sample/site/config/item.xml").string(), &items));
    ASSERT_TRUE(ItemDBClient::getInstance().parseItemXml(items));
    struct ItemsReset {
        ~ItemsReset() { ItemDBClient::getInstance().parseItemXml("<?xml version=\"1.0\"?>\n<root>\n</root>\n"); }
    } itemsReset;
    vexel::engine::fillCharacterPlayerEngineClasses();
    setDisplayOptions(0x800 | 0x1000);

    CClientCharPlayer& player = place<CClientCharPlayer>(10, 40, 40);
    player.setLook(0x00000000u, 0);
    const vexel::math::vec3 foot = cellCentre(40, 40);
    aim(vexel::math::vec3(foot.m[0], 1.6f, foot.m[2] + 3.0f), vexel::math::vec3(foot.m[0], 1.0f, foot.m[2]));
    auto up = [&](float dx, float dy) {
        vexel::math::vec3 p = foot;
        p.m[0] += dx;
        p.m[1] += dy;
        return p;
    };
    // The pixel boxes of the head (the top 0.6 of the model, a little
    // wider) and of the legs (0.2 to 0.6 up).
    auto box = [&](float x0, float y0, float x1, float y1) {
        int c0 = 0, r0 = 0, c1 = 0, r1 = 0;
        project(up(x0, y1), c0, r0);
        project(up(x1, y0), c1, r1);
        return std::array<int, 4>{std::clamp(c0, 0, kSize - 1), std::clamp(r0, 0, kSize - 1),
                                  std::clamp(c1, 0, kSize - 1), std::clamp(r1, 0, kSize - 1)};
    };
    const float height = 2.0f;
    const auto head = box(-0.45f, height - 0.6f, 0.45f, height + 0.2f);
    const auto legs = box(-0.15f, 0.2f, 0.15f, 0.6f);
    // Pixels of a box that differ between two frames; bodyOnly counts only
    // pixels where the first shows the model (not the ground or the clear
    // colour), which the shadow's size does not touch.
    auto differing = [&](const std::vector<FrameRgb>& a, const std::vector<FrameRgb>& b, const std::array<int, 4>& r,
                         bool bodyOnly = false) {
        int n = 0;
        for (int row = r[1]; row <= r[3]; ++row)
            for (int column = r[0]; column <= r[2]; ++column) {
                const FrameRgb& p = a[size_t(row * kSize + column)];
                const FrameRgb& q = b[size_t(row * kSize + column)];
                if (bodyOnly && (near(q, kGround, 40) || q.r + q.g + q.b < 30)) continue;
                n += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b) > 12;
            }
        return n;
    };
    auto* model = dynamic_cast<vexel::engine::CharacterPlayer*>(player.getModelNode());
    ASSERT_NE(model, nullptr);
    // Frames of no time: the pose stays, so only the dressing changes
    // pixels; each frame waits for the model's meshes.
    // A frame counts once it equals the frame before it.
    auto frames = [&](const std::function<bool(const std::vector<FrameRgb>&)>& drawn) {
        std::vector<FrameRgb> pixels, previous;
        EXPECT_TRUE(eventually(
            [&] {
                vexel::kernel::l3Kernel_UpdateFrame();
                player.update(0.0f, 0.0f, false);
                scene_->updateChildren(++stamp_, 0.0f);
                previous = std::move(pixels);
                pixels = renderAndReadBack(*view3d_, false, kSize, kSize);
                const bool steady = previous.size() == pixels.size() &&
                                    std::equal(pixels.begin(), pixels.end(), previous.begin(),
                                               [](const FrameRgb& a, const FrameRgb& b) {
                                                   return a.r == b.r && a.g == b.g && a.b == b.b;
                                               });
                return model->load(view3d_.get(), nullptr) && model->getPendingMeshes().empty() && steady &&
                       drawn(pixels);
            },
            std::chrono::seconds(20)));
        return pixels;
    };
    // Bare-headed: drawn once the body stands over the ground.
    const std::vector<FrameRgb> bare = frames([&](const std::vector<FrameRgb>& p) {
        const FrameRgb body = at(p, up(0.0f, 1.0f));
        return !near(body, kGround, 20) && body.r + body.g + body.b > 30;
    });

    int bodyPixels = 0;
    for (int row = legs[1]; row <= legs[3]; ++row)
        for (int column = legs[0]; column <= legs[2]; ++column) {
            const FrameRgb& q = bare[size_t(row * kSize + column)];
            bodyPixels += !near(q, kGround, 40) && q.r + q.g + q.b >= 30;
        }
    ASSERT_GT(bodyPixels, 20) << "the legs' box shows the model";

    const tarrow::Item helm = [] {
        tarrow::Item item{};
        item._nID = 901;
        item._cSlot = 0;
        item._wCountOrEndure = 3000;
        return item;
    }();
    player.SetEquip(0, &helm);
    ASSERT_EQ(player.getShownPartItem(0), 901u);
    const std::vector<FrameRgb> helmed =
        frames([&](const std::vector<FrameRgb>& p) { return differing(p, bare, head) > 10; });
    EXPECT_GT(differing(helmed, bare, head), 10);
    EXPECT_EQ(differing(helmed, bare, legs, true), 0);

    player.SetEquip(0, nullptr);
    const std::vector<FrameRgb> again =
        frames([&](const std::vector<FrameRgb>& p) { return differing(p, bare, head) == 0; });
    EXPECT_EQ(differing(again, bare, head), 0);
}

}  // namespace
}  // namespace ferro::test
