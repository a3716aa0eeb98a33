// The skeletal character node through the simple character on real files:
// bone attachments, the level of detail, the draw gate, animations whose
// files are still loading, bone binds, bone matrices and the bound, action
// events heard from Lua, and the simple character's shows.
#include <cmath>
#include <functional>

#include "CharacterNodeSupport.h"
#include "engine/animation/CoreCharacterPlayer.h"
#include "engine/animation/Nluamodel.h"
#include "engine/scene/graph/SceneTypes.h"
#include "engine/scene/render/RenderQueue.h"
#include "engine/scene/skins/Skin2.h"
#include "kernel/luahost/LuaManager.h"
#include "library/pyxcore/skel/SkMixer.h"
#include "library/pyxcore/skel/SkModel.h"

namespace ferro::test {
namespace {

using vexel::engine::ActionEventCallback;
using vexel::engine::RenderQueue;

struct Heard {
    int32_t kind;
    int32_t id;
    float time;
    float duration;
    bool operator==(const Heard&) const = default;
};

// Hears every action of one event kind.
struct Listener : ActionEventCallback {
    explicit Listener(std::vector<Heard>& into, int32_t eventKind) : heard(into) { kind = eventKind; }
    bool Invoke(int32_t id, float time, float duration) override {
        heard.push_back({kind, id, time, duration});
        return true;
    }
    std::vector<Heard>& heard;
};

// Cases that load through the loader thread and without it.
class CharacterNodeLoading : public CharacterNodeTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        CharacterNodeTest::SetUp();
        kernel::l3Kernel_SetAsyncLoading(GetParam());
    }
};

INSTANTIATE_TEST_SUITE_P(BackgroundLoading, CharacterNodeLoading, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "On" : "Off"; });

TEST_P(CharacterNodeLoading, AttachmentsApplyOnUpdateAndTheLevelOfDetailMovesOnlyOnLargeSteps) {
    auto hero = loadedHero();
    ASSERT_TRUE(hero && hero->getModel());
    auto sword = make<Node>("QueuingNode");
    auto shield = make<Node>("QueuingNode");

    struct Step {
        const char* what;
        std::function<void()> act;
        std::map<std::string, std::vector<std::string>> expected;  // bone -> keys after the update
    };
    const Step steps[] = {
        {"the same node twice at one bone and key",
         [&] {
             hero->attachToBone("hand", sword.get(), "k");
             hero->attachToBone("hand", sword.get(), "k");
         },
         {{"hand", {"k"}}}},
        {"a bone the skeleton lacks", [&] { hero->attachToBone("tail", shield.get(), "k"); }, {{"hand", {"k"}}}},
        {"a key never attached", [&] { hero->attachToBone("hand", nullptr, "other"); }, {{"hand", {"k"}}}},
        {"a null key is the empty key", [&] { hero->attachToBone("weapon", shield.get(), nullptr); },
         {{"hand", {"k"}}, {"weapon", {""}}}},
        {"a later request for one bone and key replaces the earlier one",
         [&] {
             hero->attachToBone("hand", shield.get(), "k2");
             hero->attachToBone("hand", nullptr, "k2");
         },
         {{"hand", {"k"}}, {"weapon", {""}}}},
        {"the bone's last key goes with its bone", [&] { hero->attachToBone("weapon", nullptr, ""); },
         {{"hand", {"k"}}}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const auto before = hero->getAttachments().size();
        step.act();
        EXPECT_EQ(hero->getAttachments().size(), before);  // nothing before the update
        hero->updateChildren(1, 0.01f);
        std::map<std::string, std::vector<std::string>> seen;
        for (const auto& [bone, attachment] : hero->getAttachments())
            for (const auto& [key, node] : attachment.nodes) seen[bone].push_back(key);
        EXPECT_EQ(seen, step.expected);
    }
    EXPECT_EQ(hero->getAttachments().at("hand").nodes.at("k").get(), sword.get());

    ScopedLogCapture log;
    EXPECT_FLOAT_EQ(hero->getLodLevel(), 1.0f);
    EXPECT_FALSE(hero->setLodLevel(1.1f));
    EXPECT_EQ(log.count("l3Error[Character::setLodLevel]: Lod level value must between [0.0f, 1.0f]\r\n"), 1);
    EXPECT_TRUE(hero->setLodLevel(0.9f));
    EXPECT_FLOAT_EQ(hero->getLodLevel(), 1.0f);
    EXPECT_TRUE(hero->setLodLevel(0.7f));
    EXPECT_FLOAT_EQ(hero->getLodLevel(), 0.7f);
    EXPECT_FALSE(hero->setLodLevel(std::nanf("")));
}

// An Ncharsimple whose renderer records the colour kinds the node tells it
// of.
class ColourWatchingCharacter : public Ncharsimple {
public:
    vexel::engine::CharacterRender* createRenderer() override { return new Watcher(this); }
    std::vector<int32_t> heard;

private:
    struct Watcher : CharacterRenderCommon {
        explicit Watcher(ColourWatchingCharacter* watched) : CharacterRenderCommon(watched), owner(watched) {}
        void colorChanged(int32_t kind) override { owner->heard.push_back(kind); }
        ColourWatchingCharacter* owner;
    };
};

TEST_F(CharacterNodeTest, TheRendererHearsOnlyColoursWhoseValueChanged) {
    kernel::l3Kernel_RegisterClass("ColourWatchingCharacter", &createStub<ColourWatchingCharacter>,
                                   &destroyStub<ColourWatchingCharacter>,
                                   Ncharsimple::Ncharsimple_ScriptInterface::instance());
    auto hero = loadedHero<ColourWatchingCharacter>(0, "ColourWatchingCharacter");
    ASSERT_TRUE(hero);
    using vexel::math::vec4;
    const vec4 white(1.0f, 1.0f, 1.0f, 1.0f), tint(0.5f, 1.0f, 1.0f, 1.0f);
    struct Step {
        const char* what;
        std::function<void(Character&)> set;
        std::vector<int32_t> heard;  // hair 9, eyes 10, skin 8, in that order
    };
    const Step steps[] = {
        {"every colour set to the value it has",
         [&](Character& c) {
             c.setHairColor(white);
             c.setEyeColor(white);
             c.setSkinColor(white);
         },
         {}},
        {"hair and skin tinted",
         [&](Character& c) {
             c.setSkinColor(tint);
             c.setHairColor(tint);
         },
         {9, 8}},
        {"the same tints again, as a script setting them every frame does",
         [&](Character& c) {
             c.setHairColor(tint);
             c.setSkinColor(tint);
         },
         {}},
        {"hair back to white and the eyes tinted",
         [&](Character& c) {
             c.setHairColor(white);
             c.setEyeColor(tint);
         },
         {9, 10}},
    };
    RenderQueue queue;
    for (const Step& step : steps) {
        hero->heard.clear();
        step.set(*hero);
        hero->cullChildren(nullptr, &queue);
        EXPECT_EQ(hero->heard, step.heard) << step.what;
        queue.reset();
    }
}

TEST_F(CharacterNodeTest, DrawGateHoldsBackHeavyCharactersAndOnesFadingOutUnseen) {
    auto a = loadedHero();
    auto b = loadedHero();
    auto fading = loadedHero<FadingCharacter>(0, "FadingCharacter");
    ASSERT_TRUE(a && b && fading);
    // Two changed skin slots make a character heavy.
    auto makeHeavy = [](Character& c) {
        c.getSkinSlots().resize(2);
        for (auto& slot : c.getSkinSlots()) {
            slot.changed = true;
            slot.state = -1;
            slot.skin.reset();  // sources never arrive: the slots stay changed
        }
    };
    RenderQueue queue;
    auto pass = [&](Character& c) {
        const bool before = c.isFirstDraw();
        c.cullChildren(nullptr, &queue);
        return before && !c.isFirstDraw();  // drawn in this pass
    };
    auto& settings = vexel::engine::sceneSettings();

    // "LoadingFPS" 10 and a previous frame of 0.2 s: not in this pass.
    makeHeavy(*a);
    vexel::engine::Config::getInstance().setInt("LoadingFPS", 10);
    a->updateChildren(1, 0.2f);
    settings.heavyCharacterCount = 0;
    EXPECT_FALSE(pass(*a));
    EXPECT_EQ(settings.heavyCharacterCount, 0);
    // A frame of 0.05 s is fast enough.
    a->updateChildren(2, 0.05f);
    EXPECT_TRUE(pass(*a));
    EXPECT_EQ(settings.heavyCharacterCount, 1);

    // One heavy character per pass: the second waits for the next pass.
    vexel::engine::Config::getInstance().setInt("LoadingFPS", 0);
    makeHeavy(*b);
    EXPECT_FALSE(pass(*b));
    settings.heavyCharacterCount = 0;  // what every camera pass starts with
    EXPECT_TRUE(pass(*b));

    // Fading out before the first draw: never drawn, and no heavy place taken.
    settings.heavyCharacterCount = 0;
    makeHeavy(*fading);
    fading->startFadingOut();
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(pass(*fading));
    EXPECT_EQ(settings.heavyCharacterCount, 0);
}

TEST_F(CharacterNodeTest, RequestsWhoseAnimationStillLoadsWaitAndDroppedOnesAreHeard) {
    kernel::l3Kernel_SetAsyncLoading(true);
    auto hero = loadedHero();
    ASSERT_TRUE(hero && hero->getModel());
    // The default cycle (walk) first, so that only the requests below wait.
    ASSERT_TRUE(eventually([&] {
        kernel::l3Kernel_UpdateFrame();
        hero->updateChildren(0, 0.0f);
        hero->load(nullptr, nullptr);
        return hero->getPendingCycleCount() == 0 && hero->getRunningCycles().count(0) == 1;
    }));
    std::vector<Heard> heard;
    Listener finished(heard, 3);
    hero->addActionEventCallback(&finished);

    // Spend this frame's finishing budget: the animation loaders stay
    // unfinished until it is given back.
    vexel::kernel::vxRes::resetFrameBudget();
    vexel::kernel::vxRes::setClock(&charfix::slowClock);
    charfix::Spent spent;
    spent.setState(vexel::kernel::vxRes::kStateRead);
    EXPECT_TRUE(spent.ensureLoaded());

    hero->doAction(2, 0.1f, 0.2f, false);
    hero->doCycle(8, 1.0f, 0.3f);
    hero->updateChildren(1, 0.01f);
    EXPECT_EQ(heard, (std::vector<Heard>{{3, 2, 0.0f, 0.0f}, {3, 8, 0.0f, 0.0f}}));
    EXPECT_EQ(hero->getPendingActionCount(), 1u);
    EXPECT_EQ(hero->getPendingCycleCount(), 1u);
    hero->load(nullptr, nullptr);
    EXPECT_EQ(hero->getPendingActionCount(), 1u);  // still loading

    // Cycle 8's record loses its animation while it waits (a name no file
    // can have): the next load drops it with its duration.
    heard.clear();
    auto* cycleRecord = static_cast<vexel::engine::Action*>(hero->findAction(8));
    const std::string kept = cycleRecord->animation;
    cycleRecord->animation = "/cc/" + std::string(300, 'x') + ".caf";
    vexel::kernel::vxRes::setClock(nullptr);
    vexel::kernel::vxRes::resetFrameBudget();
    ASSERT_TRUE(eventually([&] {
        kernel::l3Kernel_UpdateFrame();
        hero->load(nullptr, nullptr);
        return hero->getPendingActionCount() == 0;
    }));
    cycleRecord->animation = kept;
    EXPECT_EQ(heard, (std::vector<Heard>{{3, 8, 0.0f, 1.25f}}));
    EXPECT_EQ(hero->getPendingCycleCount(), 0u);
    // The action started once its file was there.
    EXPECT_EQ(hero->getRunningActions().count(2), 1u);
    EXPECT_FALSE(hero->getMixer()->actionList().empty());
    hero->removeActionEventCallback(&finished);
}

TEST_F(CharacterNodeTest, ImmediateOperationsKeepTheRunningTables) {
    auto hero = loadedHero();
    ASSERT_TRUE(hero && hero->getModel());
    hero->updateChildren(1, 0.01f);  // the default cycle 0 (walk)
    EXPECT_EQ(hero->getRunningCycles().count(0), 1u);
    hero->doCycle(2, 0.5f, 0.1f);
    hero->doAction(5, 0.0f, 0.0f, false);
    hero->doAction(77, 0.0f, 0.0f, false);  // no such action: dropped
    hero->updateChildren(2, 0.01f);
    EXPECT_EQ(hero->getRunningCycles().size(), 2u);
    EXPECT_FLOAT_EQ(hero->getRunningCycles().at(2).second, 0.5f);
    EXPECT_EQ(hero->getRunningActions().count(5), 1u);
    EXPECT_EQ(hero->getMixer()->actionList().size(), 1u);
    // The mixer's table covers every animation the core has now.
    EXPECT_EQ(hero->getMixer()->animationSlots().size(),
              static_cast<size_t>(hero->getCore()->getCoreModel()->coreAnimationCount()));

    hero->clearCycle(2, 0.0f);
    hero->removeAllAction();
    hero->updateChildren(3, 0.01f);
    EXPECT_EQ(hero->getRunningCycles().count(2), 0u);
    EXPECT_TRUE(hero->getRunningActions().empty());
    EXPECT_TRUE(hero->clearAllCycle(0.0f));
    EXPECT_TRUE(hero->getRunningCycles().empty());
}

TEST_F(CharacterNodeTest, BoneBindEntriesAttachTheFilesTheyNameAndLogTheRest) {
    auto hero = loadedHero();
    ASSERT_TRUE(hero && hero->getModel());
    write("spin.luamodel", "model.create = function(m) end");
    auto view = make<Node>("QueuingNode");
    ScopedLogCapture log;
    struct Entry {
        const char* text;
        const char* line;  // null: attached
    };
    const Entry entries[] = {
        {"hand:/cc/spin.luamodel", nullptr},
        {"hand", "Invalid BoneBind hand\r\n"},
        {"hand:noextension", "Invalid BoneBind hand:noextension\r\n"},
        {"weapon:/cc/ghost.nosuchclass", "Invalid BoneBind weapon:/cc/ghost.nosuchclass, load failed.\r\n"},
    };
    std::vector<std::string> list;
    for (const Entry& e : entries) list.emplace_back(e.text);
    hero->setBindList(list);
    RenderQueue queue;
    hero->cullChildren(view.get(), &queue);
    for (const Entry& e : entries) {
        if (e.line != nullptr) {
            EXPECT_EQ(log.count(e.line), 1) << e.text;
        }
    }
    ASSERT_EQ(hero->getBindNodes().size(), 1u);
    EXPECT_EQ(hero->getBindNodes()[0].first, "hand");
    auto* node = dynamic_cast<vexel::engine::Nluamodel*>(hero->getBindNodes()[0].second.get());
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->getFile(), "/cc/spin.luamodel");
    hero->updateChildren(1, 0.01f);
    EXPECT_EQ(hero->getAttachments().at("hand").nodes.at("").get(), node);

    // A new list detaches the old bind nodes.
    hero->setBindList({});
    hero->cullChildren(view.get(), &queue);
    hero->updateChildren(2, 0.01f);
    EXPECT_TRUE(hero->getBindNodes().empty());
    EXPECT_TRUE(hero->getAttachments().empty());
}

TEST_F(CharacterNodeTest, BoneMatrixAndBoundFollowThePoseInEngineAxes) {
    // Two bones: "arm" at the origin and "hand" one unit up the model's z.
    {
        RefHandle<SkCoreSkeleton> skeleton = makeChain({"arm", "hand"});
        ASSERT_TRUE(SkFileWriter::saveSkeleton((dir.path() / "duo.csf").string(), skeleton.get()));
        write("duo.xml", R"(<character csf="duo.csf"><show id="0"/></character>)");
    }
    auto duo = make<Ncharsimple>("Ncharsimple");
    duo->setFile("/cc/duo.xml");
    ASSERT_TRUE(eventually([&] { return duo->load(nullptr, nullptr); }));

    // A quarter turn about the engine's z (given in the pose text) and a
    // translation (1, 2, 3) in engine axes.
    duo->setBoneText("r \"hand\" 0 0 1.5708\r\n");
    ASSERT_TRUE(duo->load(nullptr, nullptr));
    ASSERT_TRUE(duo->setBoneTranslation("hand", 1.0f, 2.0f, 3.0f));
    float x = 0, y = 0, z = 0;
    ASSERT_TRUE(duo->getBoneTranslation("hand", x, y, z));
    EXPECT_EQ((std::array<float, 3>{x, y, z}), (std::array<float, 3>{1.0f, 2.0f, 3.0f}));
    ASSERT_TRUE(duo->getBoneRotation("hand", x, y, z));
    EXPECT_FLOAT_EQ(z, 1.5708f);
    EXPECT_FALSE(duo->setBoneTranslation("tail", 1.0f, 0.0f, 0.0f));

    auto marker = make<Node>("QueuingNode");
    duo->attachToBone("hand", marker.get(), nullptr);
    duo->updateChildren(1, 0.0f);
    // By hand: the turn is the model-axis quaternion (0, s, 0, s), s = 1/sqrt 2;
    // the translation (1, 2, 3) is (1, -3, 2) in model axes, so "hand" sits at
    // (0, 0, 1) + (1, -3, 2) = (1, -3, 3), which is (1, 3, 3) in engine axes.
    const float expected[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 1, 3, 3, 1};
    const auto& matrix = duo->getAttachments().at("hand").boneMatrix;
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(matrix.m[i], expected[i], 1e-4f) << "m" << i;

    // Bound: model (0, 0, 0) .. (1, -3, 3) -> engine x 0..1, y 0..3, z 0..3.
    const auto& box = duo->getBound();
    const float centre[3] = {0.5f, 1.5f, 1.5f}, half[3] = {0.5f, 1.5f, 1.5f};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(box.centre.m[i], centre[i], 1e-4f) << i;
        EXPECT_NEAR(box.halfExtent.m[i], half[i], 1e-4f) << i;
    }
    // The pose text reads back from the model's pose.
    EXPECT_NE(duo->getBoneText().find("t \"hand\" 1.000000 2.000000 3.000000"), std::string::npos);

    // The fixture skeleton: "0root" at the origin does not count, so the
    // box is the other bones' z 1..3 (engine y).
    auto hero = loadedHero();
    ASSERT_TRUE(hero);
    hero->updateChildren(1, 0.0f);
    const auto& heroBox = hero->getBound();
    EXPECT_NEAR(heroBox.centre.m[1], 2.0f, 1e-4f);
    EXPECT_NEAR(heroBox.halfExtent.m[1], 1.0f, 1e-4f);
    EXPECT_NEAR(heroBox.halfExtent.m[0], 0.0f, 1e-4f);
}

// A model asked for its size before its first animation frame (a portrait
// view sizing its camera) gets the extent of its rest pose.
TEST_F(CharacterNodeTest, AModelNotAnimatedYetIsBoundedByItsRestPose) {
    auto hero = loadedHero();
    ASSERT_TRUE(hero);
    // The fixture skeleton's counted bones stand at model z 1..3.
    const auto box = hero->getLocalBound();
    EXPECT_NEAR(box.centre.m[1], 2.0f, 1e-4f);
    EXPECT_NEAR(box.halfExtent.m[1], 1.0f, 1e-4f);
}

TEST_F(CharacterNodeTest, LuaCallbackHearsAOneSecondActionStartProgressNearEndAndFinish) {
    lua_State* L = kernel::l3Kernel_GetLuaManager()->state();
    Ncharsimple::registerLua(L);
    auto hero = loadedHero();
    ASSERT_TRUE(hero && hero->getModel());
    luabind::globals(L)["ref"] = kernel::ObjectRef(hero.get());
    ASSERT_TRUE(kernel::l3Kernel_GetLuaManager()->DoString(R"(
        heard = {}
        ch = AutorefObject2Character(ref)
        for kind = 0, 3 do
            ch:registActionEvent(kind, 5, "jab" .. kind, function(id, t, d)
                heard[#heard + 1] = {kind, id, t, d}
                return true
            end)
        end
        ch:doAction(5, 0, 0, false)
    )"));
    // 1/64 s steps: times are exact, and 62/64 s falls in the near-end window.
    for (int i = 0; i < 70; ++i) hero->updateChildren(static_cast<uint32_t>(i), 1.0f / 64.0f);

    luabind::object heard = luabind::globals(L)["heard"];
    std::vector<int32_t> kinds;
    for (int i = 1; luabind::type(heard[i]) == LUA_TTABLE; ++i) {
        luabind::object e = heard[i];
        kinds.push_back(luabind::object_cast<int32_t>(e[1]));
        EXPECT_EQ(luabind::object_cast<int32_t>(e[2]), 5);
        EXPECT_FLOAT_EQ(luabind::object_cast<float>(e[4]), 1.0f);
    }
    ASSERT_FALSE(kinds.empty());
    auto first = [&](int32_t kind) { return std::find(kinds.begin(), kinds.end(), kind) - kinds.begin(); };
    EXPECT_LT(first(0), first(2));
    EXPECT_LT(first(1), first(2));
    EXPECT_EQ(kinds.back(), 3);
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), 3), 1);
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), 0) + std::count(kinds.begin(), kinds.end(), 1) +
                  std::count(kinds.begin(), kinds.end(), 2) + 1,
              static_cast<long>(kinds.size()));

    // The pose and attachment methods of the class.
    auto marker = make<Node>("QueuingNode");
    luabind::globals(L)["marker"] = kernel::ObjectRef(marker.get());
    ASSERT_TRUE(kernel::l3Kernel_GetLuaManager()->DoString(R"(
        assert(ch:setBoneTranslation("hand", Vector3f(1, 2, 3)))
        local v = Vector3f(0, 0, 0)
        assert(ch:getBoneTranslation("hand", v))
        got = {v.x, v.y, v.z}
        missing = ch:setBoneRotation("tail", Vector3f(0, 0, 1))
        ch:attach("hand", "fx", marker.pointer)
    )"));
    luabind::object got = luabind::globals(L)["got"];
    EXPECT_EQ((std::array<float, 3>{luabind::object_cast<float>(got[1]), luabind::object_cast<float>(got[2]),
                                    luabind::object_cast<float>(got[3])}),
              (std::array<float, 3>{1.0f, 2.0f, 3.0f}));
    EXPECT_FALSE(luabind::object_cast<bool>(luabind::globals(L)["missing"]));
    hero->updateChildren(100, 0.0f);
    EXPECT_EQ(hero->getAttachments().at("hand").nodes.at("fx").get(), marker.get());
    ASSERT_TRUE(kernel::l3Kernel_GetLuaManager()->DoString("ch:detach('hand', 'fx')"));
    hero->updateChildren(101, 0.0f);
    EXPECT_TRUE(hero->getAttachments().empty());

    ASSERT_TRUE(kernel::l3Kernel_GetLuaManager()->DoString(
        "for kind = 0, 3 do ch:unregistActionEvent('jab' .. kind) end ch = nil ref = nil heard = nil marker = nil "
        "got = nil missing = nil"));
    lua_gc(L, LUA_GCCOLLECT, 0);
}

TEST_P(CharacterNodeLoading, CurshowSwapsMeshesAndSkinsAndAMissingShowFallsBackToShowZero) {
    auto hero = loadedHero();
    ASSERT_TRUE(hero && hero->getModel());
    const int32_t body = meshId(*hero, "/cc/body.cmf");
    EXPECT_EQ(hero->getAttachedMeshes(), std::vector<int32_t>{body});
    ASSERT_EQ(hero->getSkinSlots().size(), 1u);
    ASSERT_TRUE(hero->getSkinSlots()[0].skin);
    EXPECT_TRUE(std::string(hero->getSkinSlots()[0].skin->getPath()).ends_with("red.skin"));

    RenderQueue queue;
    auto cullUntilSettled = [&] {
        ASSERT_TRUE(eventually([&] {
            kernel::l3Kernel_UpdateFrame();
            hero->cull(nullptr, &queue);  // loads, then culls the contents
            return hero->getPendingMeshes().empty() && hero->getAppliedShow() == hero->getCurShow();
        }));
    };
    hero->setCurShow(2);
    cullUntilSettled();
    const int32_t sword = meshId(*hero, "/cc/sword.cmf");
    EXPECT_EQ(hero->getAttachedMeshes(), std::vector<int32_t>{sword});
    ASSERT_EQ(hero->getSkinSlots().size(), 2u);
    ASSERT_TRUE(hero->getSkinSlots()[0].skin);
    EXPECT_TRUE(std::string(hero->getSkinSlots()[0].skin->getPath()).ends_with("blue.skin"));
    ASSERT_TRUE(hero->getSkinSlots()[1].skin2);
    EXPECT_EQ(hero->getSkinSlots()[1].skin2->_nType, Character::kCharacterTechType);
    // The renderer draws the sword's two slots (threads 0 and 3) apart.
    auto* renderer = dynamic_cast<CharacterRenderCommon*>(hero->getRenderer());
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(renderer->getRenderDatas().at(0)->getSubmeshes().size(), 1u);
    EXPECT_EQ(renderer->getRenderDatas().at(3)->getSubmeshes().size(), 1u);

    // The same value again changes nothing.
    for (auto& slot : hero->getSkinSlots()) slot.changed = false;
    hero->setCurShow(2);
    hero->cullChildren(nullptr, &queue);
    EXPECT_EQ(hero->getAttachedMeshes(), std::vector<int32_t>{sword});
    for (auto& slot : hero->getSkinSlots()) EXPECT_FALSE(slot.changed);

    ScopedLogCapture log;
    hero->setCurShow(7);
    cullUntilSettled();
    EXPECT_EQ(log.count("Can't find show 7 in /cc/hero.xml\r\n"), 1);
    EXPECT_EQ(hero->getCurShow(), 0);
    EXPECT_EQ(hero->getAttachedMeshes(), std::vector<int32_t>{body});
    // The sword's slot-3 render data lost its submesh with the sword.
    EXPECT_TRUE(renderer->getRenderDatas().at(3)->getSubmeshes().empty());
}

TEST_F(CharacterNodeTest, AChangedFileStartsOverAndKeepsAttachmentsByBoneName) {
    ASSERT_TRUE(SkFileWriter::saveSkeleton((dir.path() / "duo.csf").string(), makeChain({"arm", "hand"}).get()));
    write("duo.xml", R"(<character csf="duo.csf"><show id="0"/></character>)");
    auto hero = loadedHero();
    ASSERT_TRUE(hero && hero->getModel());
    auto ring = make<Node>("QueuingNode");
    auto blade = make<Node>("QueuingNode");
    hero->attachToBone("hand", ring.get(), "ring");
    hero->attachToBone("weapon", blade.get(), "blade");
    hero->updateChildren(1, 0.01f);
    ASSERT_EQ(hero->getAttachments().at("hand").boneId, 2);
    hero->setFile("/cc/duo.xml");
    RenderQueue queue;
    ASSERT_TRUE(eventually([&] {
        hero->cull(nullptr, &queue);
        return hero->getSimpleCore() != nullptr && hero->getCore() == hero->getSimpleCore();
    }));
    EXPECT_TRUE(hero->getAttachedMeshes().empty());
    hero->updateChildren(2, 0.01f);
    // "hand" is bone 1 of the new skeleton; "weapon" is not there.
    ASSERT_EQ(hero->getAttachments().size(), 1u);
    EXPECT_EQ(hero->getAttachments().at("hand").boneId, 1);
    EXPECT_EQ(hero->getAttachments().at("hand").nodes.at("ring").get(), ring.get());
    // The bound counts the new skeleton's bones, not the old one's: "arm"
    // at the origin and "hand" one unit up the model's z, engine y 0..1.
    const auto box = hero->getLocalBound();
    EXPECT_NEAR(box.centre.m[1], 0.5f, 1e-4f);
    EXPECT_NEAR(box.halfExtent.m[1], 0.5f, 1e-4f);
}

TEST_F(CharacterNodeTest, CreateTakesOnlyASimpleCore) {
    auto hero = make<Ncharsimple>("Ncharsimple");
    ScopedLogCapture log;
    vexel::engine::CoreCharacterPlayer player;
    EXPECT_FALSE(hero->create(&player));
    EXPECT_EQ(log.count("imError[Ncharsimple::create]: We need CoreCharacterSimple object.\r\n"), 1);
    EXPECT_FALSE(hero->create(nullptr));
    EXPECT_EQ(log.count("imError[Ncharsimple::create]: Invalid params.\r\n"), 1);
    EXPECT_EQ(hero->getModel(), nullptr);
    // Without a model nothing is drawn and requests wait.
    EXPECT_FALSE(hero->load(nullptr, nullptr));
    hero->doAction(2, 0.0f, 0.0f, false);
    hero->updateChildren(1, 0.1f);
    EXPECT_EQ(hero->pendingRequests().size(), 1u);
}

}  // namespace
}  // namespace ferro::test
