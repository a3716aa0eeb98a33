// The player character node on real files: a description whose bodies,
// hands, feet and legs exercise the big-sleeve, big-trousers and robe rules,
// an equipment-look table with two weapons of different action groups and
// carry types, an off-hand item and a back item carrying a Lua model; the
// attribute table and the Lua class write requested entries only.
#include <set>

#include "AtlasMesaSupport.h"
#include "CharacterNodeSupport.h"
#include "PlayerLookFixtures.h"
#include "engine/animation/CharacterAtlasRender.h"
#include "engine/animation/CharacterPlayer.h"
#include "engine/scene/graph/Ntransform.h"
#include "engine/scene/graph/SceneTypes.h"
#include "engine/scene/render/RenderQueue.h"
#include "kernel/LogCapture.h"
#include "kernel/objects/AttributeAccess.h"

namespace ferro::test {
namespace {

using vexel::engine::CharacterPlayer;
using vexel::engine::Ntransform;

const char* const kEquipLook = R"(<equiplook>
  <weapon id="1" class="Group" actiongroup="0" packonback="1"/>
  <weapon id="2" class="Ntransform" actiongroup="3"/>
  <offhand id="4" class="Group" effpos="0,1,2" effsize="3"/>
  <shoulder id="7" class="Group"/>
  <shoulder id="7" left="1" class="Ntransform"/>
  <effect id="20" class="Nparticlesys" Rate="3"/>
</equiplook>)";

// Bodies: 0 plain, 1 big sleeve, 2 robe with big trousers. Legs 0 plain,
// 1 big trousers. Every part has a mesh file of its own, so attaching and
// detaching shows in the model.
const char* const kPlayer = R"(<player>
  <skeleton file="hero.csf"/>
  <bonedef weapon_back="hip" weapon_waist="hand" offhand="hand" back="hip" shoulder_l="hand" shoulder_r="hip"/>
  <components rendertype="0">
    <tous><c id="0" mesh="head.cmf" skin="red.skin"/></tous>
    <shentis>
      <c id="0" mesh="body.cmf" skin="red.skin"/>
      <c id="1" mesh="sleeve.cmf" skin="red.skin" bigsleeve="1"/>
      <c id="2" mesh="robe.cmf" skin="red.skin" robe="1" bigtrousering="1"/>
    </shentis>
    <shous><c id="0" mesh="hands0.cmf" skin="hand.skin"/><c id="5" mesh="hands5.cmf" skin="hand.skin"/></shous>
    <jiaos><c id="0" mesh="feet.cmf" skin="foot.skin"/></jiaos>
    <tuis><c id="0" mesh="legs0.cmf" skin="red.skin"/><c id="3" mesh="legs3.cmf" skin="red.skin"/></tuis>
  </components>
  <skins>
    <toufas><s id="0" skin="red.skin"/></toufas>
    <pifus><s id="0" skin="red.skin"/></pifus>
    <yanjings><s id="0" skin="red.skin"/></yanjings>
    <head><s id="0" skin="red.skin"/></head>
  </skins>
  <pifengs>
    <b id="0" mesh="&lt;node class=&quot;Nluamodel&quot;/&gt;"/>
    <b id="1" mesh="cape.cmf" skin="foot.skin"/>
  </pifengs>
  <actiongroup weapon="0"><a id="0" animation="walk.caf"/><a id="1" animation="wave.caf"/></actiongroup>
  <actiongroup weapon="3"><a id="0" animation="wave.caf"/><a id="1" animation="wave.caf"/></actiongroup>
</player>)";

class CharacterPlayerTest : public PlayerLookTest {
protected:
    void SetUp() override {
        PlayerLookTest::SetUp();
        vexel::engine::fillCharacterPlayerEngineClasses();
        registerEngineClasses();
        useConfigFolder(kEquipLook);
        // What the scene loader hands every node it builds.
        context = make<vexel::engine::Group>("Group");
        ASSERT_TRUE(context);
        write("player.xml", kPlayer);
        for (const char* skin : {"red.skin", "hand.skin", "foot.skin"})
            write(skin, "!!L3SKIN Skin { shader = \"plain\" }");
        for (const char* mesh : {"head.cmf", "sleeve.cmf", "robe.cmf", "hands0.cmf", "hands5.cmf", "feet.cmf",
                                 "legs0.cmf", "legs3.cmf", "cape.cmf"})
            ASSERT_TRUE(SkFileWriter::saveMesh((dir.path() / mesh).string(), charfix::makeBody().get()));
    }
    void TearDown() override {
        // Globals a case left in the process-wide Lua state would keep its
        // player, and through it the loaded skeleton, for the next case.
        lua()->DoString("player = nil same = nil was = nil ref = nil collectgarbage()");
        CharacterPlayer::clearCoreCache();
        context.reset();
        PlayerLookTest::TearDown();
    }

    // A player whose whole look is built (every mesh attached).
    utils::AutoRef<CharacterPlayer> loadedPlayer(const std::function<void(CharacterPlayer&)>& request = {}) {
        auto player = make<CharacterPlayer>("CharacterPlayer");
        EXPECT_TRUE(player);
        if (!player) return player;
        player->setFile("/cc/player.xml");
        if (request) request(*player);
        EXPECT_TRUE(settle(*player));
        return player;
    }
    // Runs visible frames until the requests are applied and the meshes in.
    bool settle(CharacterPlayer& player) {
        return eventually([&] {
            kernel::l3Kernel_UpdateFrame();
            const bool loaded = player.load(context.get(), nullptr) && player.getPendingMeshes().empty();
            player.updateChildren(1, 0.01f);
            return loaded;
        });
    }
    static kernel::LuaManager* lua() { return kernel::l3Kernel_GetLuaManager(); }
    static bool attached(CharacterPlayer& player, const char* mesh) {
        const int32_t id = player.getCore()->loadMesh((std::string("/cc/") + mesh).c_str());
        const auto& meshes = player.getAttachedMeshes();
        return std::find(meshes.begin(), meshes.end(), id) != meshes.end();
    }
    static vexel::engine::Node* atBone(CharacterPlayer& player, const char* bone) {
        auto found = player.getAttachments().find(bone);
        if (found == player.getAttachments().end()) return nullptr;
        auto node = found->second.nodes.find("");
        return node != found->second.nodes.end() ? node->second.get() : nullptr;
    }

    // Writes an attribute of the class's table by name.
    static bool setAttribute(CharacterPlayer& player, const char* name, kernel::Value value) {
        return kernel::l3Kernel_SetAttribute(&player, kernel::l3Kernel_GetClassAttribute("CharacterPlayer", name),
                                             value);
    }
    static kernel::Value attribute(vexel::engine::Node* node, const char* name) {
        kernel::Value value;
        EXPECT_TRUE(kernel::l3Kernel_GetObjectAttribute(node, name, value)) << name;
        return value;
    }
    static int32_t intAttribute(vexel::engine::Node* node, const char* name) {
        const kernel::Value value = attribute(node, name);
        const int32_t* v = value.get<int32_t>();
        return v != nullptr ? *v : -99;
    }
    static bool vecIs(const kernel::Value& value, float x, float y, float z) {
        const kernel::vec3* v = value.get<kernel::vec3>();
        return v != nullptr && v->m[0] == x && v->m[1] == y && v->m[2] == z;
    }

    utils::AutoRef<vexel::engine::Group> context;
};

TEST_F(CharacterPlayerTest, TheFirstFrameBuildsTheRequestedLook) {
    auto player = loadedPlayer();
    ASSERT_TRUE(player && player->getModel());
    for (const char* mesh : {"head.cmf", "body.cmf", "hands0.cmf", "feet.cmf", "legs0.cmf"})
        EXPECT_TRUE(attached(*player, mesh)) << mesh;
    EXPECT_FALSE(player->isRobe());
    EXPECT_EQ(player->getApplied(CharacterPlayer::kShou), 0);
    // The back item is a Lua model hung at the back bone.
    ASSERT_NE(player->getBackNode(), nullptr);
    ASSERT_NE(player->getBackNode()->getChild(0), nullptr);
    EXPECT_STREQ(player->getBackNode()->getChild(0)->getClassName(), "Nluamodel");
    EXPECT_EQ(atBone(*player, "hip"), player->getBackNode());
    // Render type 0 draws through the S2 atlas renderer.
    EXPECT_NE(dynamic_cast<vexel::engine::CharacterRenderS2*>(player->getRenderer()), nullptr);
}

TEST_F(CharacterPlayerTest, BigSleeveRobeAndMissingComponentFollowTheBody) {
    auto player = loadedPlayer([](CharacterPlayer& p) { p.setAppearance(CharacterPlayer::kShenti, 1); });
    ASSERT_TRUE(player && player->getModel());
    ASSERT_TRUE(player->isBigSleeve());
    auto& slots = player->getSkinSlots();

    // Hands under a big sleeve: the mesh goes on, slot 12 stays empty.
    player->setAppearance(CharacterPlayer::kShou, 5);
    ASSERT_TRUE(settle(*player));
    EXPECT_TRUE(attached(*player, "hands5.cmf"));
    EXPECT_FALSE(attached(*player, "hands0.cmf"));
    ASSERT_TRUE(slots[4].skin);
    EXPECT_FALSE(slots[12].skin);

    // A body without a big sleeve copies slot 4 into slot 12.
    player->setAppearance(CharacterPlayer::kShenti, 0);
    ASSERT_TRUE(settle(*player));
    EXPECT_FALSE(player->isBigSleeve());
    EXPECT_EQ(slots[12].skin.get(), slots[4].skin.get());

    // A robe takes the legs off and brings big trousers; without the robe
    // the legs of applied entry 6 come back.
    player->setAppearance(CharacterPlayer::kTui, 3);
    ASSERT_TRUE(settle(*player));
    ASSERT_TRUE(attached(*player, "legs3.cmf"));
    player->setAppearance(CharacterPlayer::kShenti, 2);
    ASSERT_TRUE(settle(*player));
    EXPECT_TRUE(player->isRobe());
    EXPECT_TRUE(player->isBigTrousers());
    EXPECT_FALSE(attached(*player, "legs3.cmf"));
    EXPECT_FALSE(slots[13].skin);
    player->setAppearance(CharacterPlayer::kShenti, 0);
    ASSERT_TRUE(settle(*player));
    EXPECT_FALSE(player->isRobe());
    EXPECT_FALSE(player->isBigTrousers());
    EXPECT_TRUE(attached(*player, "legs3.cmf"));
    EXPECT_EQ(player->getApplied(CharacterPlayer::kTui), 3);
    EXPECT_EQ(slots[13].skin.get(), slots[5].skin.get());

    // A component the description lacks falls back to id 0.
    ScopedLogCapture log;
    EXPECT_FALSE(player->attachComponent(nullptr, CharacterPlayer::kTui, 42));
    EXPECT_EQ(player->getApplied(CharacterPlayer::kTui), 0);
    EXPECT_EQ(player->getAppearance(CharacterPlayer::kTui), 0);
    EXPECT_TRUE(attached(*player, "legs0.cmf"));
    // Nothing at all for the kind: the Chinese line, kept as UTF-8 bytes.
    EXPECT_FALSE(player->attachComponent(nullptr, CharacterPlayer::kMianju, 9));
    EXPECT_EQ(log.count("[CharacterPlayer::attachComponent][player.xml]:\xe6\xad\xa4type=2, id=0 "
                        "\xe9\x83\xa8\xe4\xbb\xb6\xe6\xb2\xa1\xe6\x9c\x89\xe9\x85\x8d\xe7\xbd\xae.\r\n"),
              1);
}

TEST_F(CharacterPlayerTest, WeaponsFollowBattleStateAndTheirActionGroup) {
    auto player = loadedPlayer([](CharacterPlayer& p) { p.setAppearance(CharacterPlayer::kWeapon, 1); });
    ASSERT_TRUE(player && player->getModel());
    Ntransform* weapon = player->getRightWeaponNode();
    ASSERT_NE(weapon, nullptr);
    // Carry type 1 rests on "weapon_back" ("hip" here).
    EXPECT_EQ(atBone(*player, "hip"), weapon);
    EXPECT_EQ(player->getItemTypeInRightHand(), 1u);
    EXPECT_EQ(player->getItemTypeInLeftHand(), 0u);

    player->setBattleState(true);
    player->updateChildren(1, 0.01f);
    EXPECT_EQ(atBone(*player, "weapon"), weapon);
    EXPECT_NE(atBone(*player, "hip"), weapon);
    const auto before = player->getAttachments().size();
    player->setBattleState(true);
    player->updateChildren(1, 0.01f);
    EXPECT_EQ(player->getAttachments().size(), before);
    EXPECT_EQ(atBone(*player, "weapon"), weapon);

    // Cycle 0 runs walk in group 0; weapon 2 (group 3) re-resolves it.
    ASSERT_EQ(player->getRunningCycles().count(0), 1u);
    EXPECT_EQ(player->getRunningCycles().at(0).first->animation, "/cc/walk.caf");
    player->setAppearance(CharacterPlayer::kWeapon, 2);
    ASSERT_TRUE(settle(*player));
    EXPECT_EQ(player->getActionGroup(), 3);
    ASSERT_EQ(player->getRunningCycles().count(0), 1u);
    EXPECT_EQ(player->getRunningCycles().at(0).first->animation, "/cc/wave.caf");
    EXPECT_EQ(player->getItemTypeInRightHand(), 2u);

    // The off-hand: a look, then -1 empties its node.
    EXPECT_TRUE(player->attachOffhand(context.get(), 4));
    EXPECT_EQ(player->getOffhandNode()->getChildCount(), 1u);
    EXPECT_EQ(player->getItemTypeInLeftHand(), 3u);
    EXPECT_TRUE(player->attachOffhand(context.get(), -1));
    EXPECT_EQ(player->getOffhandNode()->getChildCount(), 0u);
    EXPECT_EQ(player->getAppearance(CharacterPlayer::kOffhand), -1);

    // A weapon id the table lacks: entries -1, nothing in the hand.
    EXPECT_TRUE(player->attachWeapon(context.get(), 99, true));
    EXPECT_EQ(player->getApplied(CharacterPlayer::kWeaponLeft), -1);
    EXPECT_EQ(player->getLeftWeaponNode()->getChildCount(), 0u);
}

TEST_F(CharacterPlayerTest, OffhandEffectAndShouldersHangWhereTheLooksSay) {
    auto player = loadedPlayer([](CharacterPlayer& p) { p.setAppearance(CharacterPlayer::kOffhand, 4); });
    ASSERT_TRUE(player && player->getOffhandNode());
    Ntransform* offhand = player->getOffhandNode();
    EXPECT_EQ(atBone(*player, "hand"), offhand);
    ASSERT_EQ(offhand->getChildCount(), 1u);
    EXPECT_EQ(player->getOffhandEffectNode(), nullptr);

    // The effect is built at the next visible frame, at the look's effect
    // position, its emitter sized by the look's effect size (3, 1, 1).
    ASSERT_TRUE(setAttribute(*player, "OffhandEffect", kernel::Value(int32_t(20))));
    EXPECT_EQ(offhand->getChildCount(), 1u);
    ASSERT_TRUE(settle(*player));
    Ntransform* effect = player->getOffhandEffectNode();
    ASSERT_NE(effect, nullptr);
    ASSERT_EQ(offhand->getChildCount(), 2u);
    EXPECT_EQ(offhand->getChild(1), effect);
    EXPECT_TRUE(vecIs(kernel::Value(effect->getPosition()), 0, 1, 2));
    auto* particles = dynamic_cast<StandInParticles*>(effect->getChild(0));
    ASSERT_NE(particles, nullptr);
    EXPECT_EQ(particles->rate, 3.0f);
    EXPECT_TRUE(vecIs(attribute(particles, "EmitRangeMin"), -1.5f, -0.5f, -0.5f));
    EXPECT_TRUE(vecIs(attribute(particles, "EmitRangeMax"), 1.5f, 0.5f, 0.5f));
    EXPECT_TRUE(vecIs(attribute(particles, "AABBWidth"), 6, 2, 2));

    // Effect -1 takes it off; a new effect on an empty off-hand builds nothing.
    ASSERT_TRUE(setAttribute(*player, "OffhandEffect", kernel::Value(int32_t(-1))));
    ASSERT_TRUE(settle(*player));
    EXPECT_EQ(offhand->getChildCount(), 1u);
    EXPECT_EQ(effect->getChildCount(), 0u);
    player->setAppearance(CharacterPlayer::kOffhand, -1);
    ASSERT_TRUE(setAttribute(*player, "OffhandEffect", kernel::Value(int32_t(20))));
    ASSERT_TRUE(settle(*player));
    EXPECT_EQ(offhand->getChildCount(), 0u);

    // Shoulders: the left look in the first node at "shoulder_l" ("hand"
    // here), the right one in the second at "shoulder_r" ("hip").
    player->setAppearance(CharacterPlayer::kShoulder, 7);
    ASSERT_TRUE(settle(*player));
    EXPECT_EQ(player->getApplied(CharacterPlayer::kShoulder), 7);
    Ntransform* left = player->getShoulderNode(0);
    Ntransform* right = player->getShoulderNode(1);
    ASSERT_TRUE(left && right);
    EXPECT_EQ(atBone(*player, "hand"), left);
    EXPECT_EQ(atBone(*player, "hip"), right);
    ASSERT_EQ(left->getChildCount(), 1u);
    ASSERT_EQ(right->getChildCount(), 1u);
    EXPECT_STREQ(left->getChild(0)->getClassName(), "Ntransform");
    EXPECT_STREQ(right->getChild(0)->getClassName(), "Group");
    // An id the table lacks empties both.
    player->setAppearance(CharacterPlayer::kShoulder, 99);
    ASSERT_TRUE(settle(*player));
    EXPECT_EQ(left->getChildCount(), 0u);
    EXPECT_EQ(right->getChildCount(), 0u);
    EXPECT_EQ(player->getApplied(CharacterPlayer::kShoulder), -1);
}

TEST_F(CharacterPlayerTest, MeshBackItemsAndMissingSkinsAndBacks) {
    auto player = loadedPlayer();
    ASSERT_TRUE(player && player->getBackNode());
    auto& slots = player->getSkinSlots();
    // A mesh back item: its skin in slot 7 and its mesh on the model; the
    // Lua model of the scene back item goes.
    player->setAppearance(CharacterPlayer::kPifeng, 1);
    ASSERT_TRUE(settle(*player));
    EXPECT_TRUE(attached(*player, "cape.cmf"));
    ASSERT_TRUE(slots[7].skin);
    EXPECT_EQ(player->getBackNode()->getChildCount(), 0u);
    // Back to the scene item: the cape's mesh comes off.
    player->setAppearance(CharacterPlayer::kPifeng, 0);
    ASSERT_TRUE(settle(*player));
    EXPECT_FALSE(attached(*player, "cape.cmf"));
    EXPECT_EQ(player->getBackNode()->getChildCount(), 1u);

    ScopedLogCapture log;
    // A missing back: the current one is off, both entries -1.
    EXPECT_FALSE(player->attachBack(context.get(), 9));
    EXPECT_EQ(log.count("[CharacterPlayer::attachBack]: Can't find the back <9> in this CoreCharacterPlayer.\r\n"), 1);
    EXPECT_EQ(player->getBackNode()->getChildCount(), 0u);
    EXPECT_EQ(player->getApplied(CharacterPlayer::kPifeng), -1);
    EXPECT_EQ(player->getAppearance(CharacterPlayer::kPifeng), -1);

    // Missing skins: false, the slot untouched, the request back at the
    // applied id, one line each.
    struct Setter {
        bool (CharacterPlayer::*set)(kernel::l3Object*, int32_t);
        int32_t entry;
        const char* line;
    };
    const Setter setters[] = {
        {&CharacterPlayer::setPifu, 8, "imError[CharacterPlayer::setPifu]: Can't find pifu = 42.\r\n"},
        {&CharacterPlayer::setToufa, 9, "imError[CharacterPlayer::setToufa]: Can't find skin toufa = 42.\r\n"},
        {&CharacterPlayer::setYanjing, 10, "imError[CharacterPlayer::setYanjing]: Can't find skin 42.\r\n"},
        {&CharacterPlayer::setHeadSkin, 11, "imError[CharacterPlayer::setHeadSkin]: Can't find skin head = 42.\r\n"},
    };
    for (const Setter& setter : setters) {
        vexel::engine::Skin* before = slots[size_t(setter.entry)].skin.get();
        ASSERT_NE(before, nullptr) << setter.line;
        player->setAppearance(setter.entry, 42);
        EXPECT_FALSE(((*player).*setter.set)(context.get(), 42)) << setter.line;
        EXPECT_EQ(log.count(setter.line), 1) << setter.line;
        EXPECT_EQ(player->getApplied(setter.entry), 0) << setter.line;
        EXPECT_EQ(player->getAppearance(setter.entry), 0) << setter.line;
        EXPECT_EQ(slots[size_t(setter.entry)].skin.get(), before) << setter.line;
    }
}

TEST_F(CharacterPlayerTest, EffectAndBattleAttributesReadAndWrite) {
    auto player = loadedPlayer();
    ASSERT_TRUE(player);
    for (const char* name : {"WeaponEffect", "OffhandEffect", "HelmEffect"}) {
        EXPECT_EQ(intAttribute(player.get(), name), -1) << name;
        ASSERT_TRUE(setAttribute(*player, name, kernel::Value(int32_t(20)))) << name;
        EXPECT_EQ(intAttribute(player.get(), name), 20) << name;
    }
    EXPECT_EQ(player->getWeaponEffect(), 20);
    EXPECT_EQ(player->getHelmEffect(), 20);
    const kernel::Value file = attribute(player.get(), "file");
    ASSERT_NE(file.get<std::string>(), nullptr);
    EXPECT_EQ(*file.get<std::string>(), "/cc/player.xml");
    EXPECT_EQ(intAttribute(player.get(), "InBattle"), 0);
    ASSERT_TRUE(setAttribute(*player, "InBattle", kernel::Value(int32_t(1))));
    EXPECT_TRUE(player->getBattleState());
    EXPECT_EQ(intAttribute(player.get(), "InBattle"), 1);
    // The next weapon is loaded with the weapon effect: an effect holder
    // beside the model. The helm effect builds nothing.
    player->setAppearance(CharacterPlayer::kWeapon, 2);
    ASSERT_TRUE(settle(*player));
    ASSERT_NE(player->getRightWeaponNode(), nullptr);
    EXPECT_EQ(player->getRightWeaponNode()->getChildCount(), 2u);
    EXPECT_EQ(player->getHelmNode(), nullptr);
}

// Requests wait for the node's next visible frame: neither a frame update
// nor a pass over a hidden node applies them.
TEST_F(CharacterPlayerTest, ChangesTakeEffectOnlyAtTheNextVisibleFrame) {
    auto player = loadedPlayer();
    ASSERT_TRUE(player && player->getModel());
    ASSERT_TRUE(setAttribute(*player, "Shenti", kernel::Value(int32_t(1))));
    ASSERT_TRUE(setAttribute(*player, "Pifeng", kernel::Value(int32_t(1))));
    vexel::engine::RenderQueue queue;
    player->updateChildren(2, 0.01f);
    player->setShow(0);
    player->cull(context.get(), &queue);
    EXPECT_TRUE(attached(*player, "body.cmf"));
    EXPECT_FALSE(attached(*player, "sleeve.cmf"));
    EXPECT_FALSE(attached(*player, "cape.cmf"));
    EXPECT_EQ(player->getApplied(CharacterPlayer::kShenti), 0);
    player->setShow(1);
    player->cull(context.get(), &queue);
    EXPECT_FALSE(attached(*player, "body.cmf"));
    EXPECT_TRUE(attached(*player, "sleeve.cmf"));
    EXPECT_TRUE(attached(*player, "cape.cmf"));
    EXPECT_TRUE(player->isBigSleeve());
    EXPECT_EQ(player->getApplied(CharacterPlayer::kShenti), 1);
}

TEST_F(CharacterPlayerTest, ALuaModelOnTheBackHearsEveryAction) {
    auto player = loadedPlayer();
    ASSERT_TRUE(player && player->getBackNode());
    auto* model = dynamic_cast<vexel::engine::ICharacter*>(player->getBackNode()->getChild(0));
    ASSERT_NE(model, nullptr);
    const size_t before = model->pendingRequests().size();
    ScopedLogCapture log;
    EXPECT_TRUE(player->imDoAction(player->findAction(1), 0.1f, 0.2f, true));
    EXPECT_EQ(std::count_if(log.lines.begin(), log.lines.end(),
                            [](const std::string& line) { return line.find("CharacterPlayer::doAction frame = ") != std::string::npos; }),
              1);
    ASSERT_EQ(model->pendingRequests().size(), before + 1);
    const auto& request = model->pendingRequests().back();
    EXPECT_FALSE(request.isCycle);
    EXPECT_EQ(request.id, 1);
    EXPECT_FALSE(request.lock);
    EXPECT_TRUE(player->imDoCycle(player->findAction(0), 0.5f, 0.0f));
    EXPECT_TRUE(model->pendingRequests().back().isCycle);
}

TEST_F(CharacterPlayerTest, AttributesAndLuaWriteRequestedEntriesOnly) {
    auto player = loadedPlayer();
    ASSERT_TRUE(player);
    struct Row {
        const char* attribute;
        int32_t entry;
    };
    const Row rows[] = {{"Pifu", 8},   {"Toufa", 9},   {"Yanjing", 10}, {"Lian", 11},      {"Toushi", 1},
                        {"Tou", 0},    {"Mianju", 2},  {"Shenti", 3},   {"Shou", 4},       {"Tui", 6},
                        {"Jiao", 5},   {"Pifeng", 7},  {"Weapon", 12},  {"WeaponLeft", 14}, {"Offhand", 13},
                        {"Shoulder", 15}, {"Helm", 16}};
    for (const Row& row : rows) {
        const int32_t applied = player->getApplied(row.entry);
        kernel::Value value(int32_t(7));
        ASSERT_TRUE(kernel::l3Kernel_SetAttribute(
            player.get(), kernel::l3Kernel_GetClassAttribute("CharacterPlayer", row.attribute), value))
            << row.attribute;
        EXPECT_EQ(player->getAppearance(row.entry), 7) << row.attribute;
        EXPECT_EQ(player->getApplied(row.entry), applied) << row.attribute;
    }

    CharacterPlayer::registerLua(lua()->state());
    struct LuaRow {
        const char* method;
        int32_t entry;
    };
    const LuaRow luaRows[] = {{"setWeapon", 12}, {"setWeaponLeft", 14}, {"setOffhand", 13}, {"setShoulder", 15},
                              {"setBody", 3},    {"setHand", 4},        {"setFoot", 5},     {"setBack", 7},
                              {"setHelm", 1},    {"setWaist", 6}};
    luabind::globals(lua()->state())["player"] = player.get();
    for (const LuaRow& row : luaRows) {
        ASSERT_TRUE(lua()->DoString((std::string("player:") + row.method + "(11)").c_str())) << row.method;
        EXPECT_EQ(player->getAppearance(row.entry), 11) << row.method;
    }
    EXPECT_EQ(player->getAppearance(CharacterPlayer::kHelm), 7);  // "setHelm" is the head ornament
    ASSERT_TRUE(lua()->DoString("player._bBattleState = true; was = player._bBattleState"));
    EXPECT_TRUE(player->getBattleState());
    EXPECT_TRUE(luabind::object_cast<bool>(luabind::globals(lua()->state())["was"]));
    luabind::globals(lua()->state())["ref"] = kernel::ObjectRef(player.get());
    ASSERT_TRUE(lua()->DoString("same = AutorefObject2CharacterPlayer(ref) ref = nil"));
    EXPECT_EQ(luabind::object_cast<CharacterPlayer*>(luabind::globals(lua()->state())["same"]), player.get());
}

TEST_F(CharacterPlayerTest, TheSameFileChangesNothingAndCreateWantsAPlayerCore) {
    auto player = loadedPlayer();
    ASSERT_TRUE(player && player->getModel());
    SkModel* model = player->getModel();
    player->setFile("/cc/player.xml");
    ASSERT_TRUE(player->load(context.get(), nullptr));
    EXPECT_EQ(player->getModel(), model);

    ScopedLogCapture log;
    vexel::engine::CoreCharacterSimple simple;
    EXPECT_FALSE(player->create(&simple));
    EXPECT_EQ(log.count("imError[CharacterPlayer::create]: We need CoreCharacterPlayer object.\r\n"), 1);
}

// The cores are cached by file for the process; the view's teardown lets
// the cache's references go, as it does the simple characters' ones.
TEST_F(CharacterPlayerTest, TheViewTeardownEmptiesTheCoreCache) {
    utils::AutoRef<vexel::engine::CoreCharacterPlayer> core = CharacterPlayer::cachedCore("/cc/player.xml");
    ASSERT_TRUE(core);
    EXPECT_EQ(CharacterPlayer::cachedCore("/cc/player.xml").get(), core.get());
    const int32_t held = core->getRefCount();
    ASSERT_NE(vexel::engine::viewSeams().characterReleaseShared, nullptr);
    vexel::engine::viewSeams().characterReleaseShared();
    EXPECT_EQ(core->getRefCount(), held - 1);
}

// A player dressed in every slot with solid-colour PNG images, the body
// with a second, effect image, drawn on Mesa by its atlas renderer. The
// images come either through skin files (texture map and texture per
// image) or named as textures in the description, which only the
// Direct3D 9 device loads by file name. Each component's mesh carries a
// submesh of its own slot; the head also those of hair, eyes and head
// skin, the body the body skin's, hands and feet their second copies (12,
// 13), the legs one without a slot.
std::string dressedPlayer(int32_t renderType, bool skins) {
    auto source = [&](int32_t slot) {
        if (skins) return "skin=\"slot" + std::to_string(slot) + ".skin\"";
        std::string text = "tex0=\"slot" + std::to_string(slot) + ".png\"";
        if (slot == 3) text += " tex1=\"effect3.png\"";
        return text;
    };
    static const char* const kGroups[7] = {"tous", "toushis", "mianjus", "shentis", "shous", "jiaos", "tuis"};
    std::string xml = "<player>\n  <skeleton file=\"hero.csf\"/>\n  <components rendertype=\"" +
                      std::to_string(renderType) + "\">\n";
    for (int32_t k = 0; k < 7; ++k)
        xml += std::string("    <") + kGroups[k] + "><c id=\"0\" mesh=\"d" + std::to_string(k) + ".cmf\" " +
               source(k) + "/></" + kGroups[k] + ">\n";
    xml += "  </components>\n  <skins>\n";
    static const char* const kSkins[4] = {"pifus", "toufas", "yanjings", "head"};
    for (int32_t k = 0; k < 4; ++k)
        xml += std::string("    <") + kSkins[k] + "><s id=\"0\" " + source(8 + k) + "/></" + kSkins[k] + ">\n";
    xml += "  </skins>\n  <pifengs><b id=\"0\" mesh=\"d7.cmf\" " + source(7) +
           "/></pifengs>\n  <actiongroup weapon=\"0\"><a id=\"0\" animation=\"walk.caf\"/></actiongroup>\n</player>";
    return xml;
}

// Slot and coordinate-set count of every submesh of component mesh "dK.cmf".
const std::vector<std::pair<int32_t, int32_t>> kDressedParts[8] = {
    {{0, 1}, {9, 1}, {10, 1}, {11, 1}},
    {{1, 1}},
    {{2, 1}},
    {{3, 2}, {8, 1}},
    {{4, 1}, {12, 1}},
    {{5, 1}, {13, 1}},
    {{6, 1}, {-1, 1}},
    {{7, 1}},
};

const Texel kEffectColour{200, 30, 90, 255};

struct Dressing {
    bool direct3D;
    int32_t renderType;
    bool skins;
    bool background;  // resources loaded on the loader thread
};

class DressedPlayerMesaTest : public CharacterPlayerTest, public ::testing::WithParamInterface<Dressing> {
protected:
    void SetUp() override {
        CharacterPlayerTest::SetUp();
        if (HasFatalFailure()) return;
        atlasView.open(GetParam().direct3D, 0);
        if (HasFatalFailure()) return;
        kernel::l3Kernel_SetAsyncLoading(GetParam().background);
        const vexel::engine::CharacterTextureLayout& layout = this->layout();
        for (int32_t slot = 0; slot < 12; ++slot)
            writeImage("slot" + std::to_string(slot),
                       layout.getLayoutRect(slot).w > 0 ? atlasRectSize(layout, slot) : "8x8", atlasSlotColour(slot));
        const vexel::engine::LayoutRect body = layout.getLayoutRect(3);
        writeImage("effect3",
                   std::to_string(int32_t(body.w * float(layout.getSize(2)))) + "x" +
                       std::to_string(int32_t(body.h * float(layout.getSize(3)))),
                   kEffectColour);
        for (int32_t slot = 0; slot < 12; ++slot) {
            const std::string name = "slot" + std::to_string(slot);
            const std::string layers = slot == 3 ? "\"slot3\", \"effect3\"" : "\"" + name + "\"";
            write(name + ".skin", "!!L3SKIN Skin { shader = \"plain\" textures = ((" + layers + ")) }");
        }
        write("dressed.xml", dressedPlayer(GetParam().renderType, GetParam().skins));
        for (int32_t k = 0; k < 8; ++k) {
            RefHandle<SkCoreMesh> mesh(new SkCoreMesh());
            for (const auto& [slot, sets] : kDressedParts[k])
                mesh->addPart(charfix::makePart({{{0, 0, 1}, {{1, 1.0f}}}, {{1, 0, 2}, {{2, 1.0f}}}, {{0, 1, 1.5f}, {{1, 1.0f}}}},
                                                {{0, 1, 2}}, slot, sets));
            ASSERT_TRUE(SkFileWriter::saveMesh((dir.path() / ("d" + std::to_string(k) + ".cmf")).string(), mesh.get()));
        }
    }
    void TearDown() override {
        player = nullptr;
        CharacterPlayer::clearCoreCache();
        atlasView.close();
        CharacterPlayerTest::TearDown();
    }
    bool twoTexture() const { return GetParam().renderType == 1; }
    // The image `name`.png, with the texture and texture map a skin layer
    // of that name reads.
    void writeImage(const std::string& name, const std::string& size, Texel colour) {
        writeSolidPng((dir.path() / (name + ".png")).string(), size, colour);
        write(name + ".texture", "!!L3TEX\nTexture \"" + name + "\" {\n\ttype = TEX2D\n\tfile = \"" + name + ".png\"\n}");
        write(name + ".texmap", "!!L3TM\nTexMap \"" + name + "\" {\n{\n}\n{\ntype = NORMAL\ntexture = \"" + name + "\"\n}\n}\n");
    }
    const vexel::engine::CharacterTextureLayout& layout() const {
        return twoTexture() ? vexel::engine::characterTwTextureLayout() : vexel::engine::characterTextureLayout();
    }

    // Visible frames until the meshes are in and every slot is copied, then
    // one more pass, whose queue the case reads.
    bool drawUntilDressed(vexel::engine::RenderQueue& queue) {
        auto pass = [&] {
            queue.reset();
            vexel::engine::sceneSettings().heavyCharacterCount = 0;  // as every camera pass starts
            player->cull(atlasView.device, &queue);
        };
        const bool dressed = eventually([&] {
            kernel::l3Kernel_UpdateFrame();
            pass();
            player->updateChildren(1, 0.01f);
            if (player->getModel() == nullptr || !player->getPendingMeshes().empty()) return false;
            // The two-texture renderer covers slots 0 to 11 only.
            const size_t covered = twoTexture() ? 12 : 14;
            const auto& slots = player->getSkinSlots();
            for (size_t i = 0; i < covered && i < slots.size(); ++i)
                if (slots[i].changed) return false;
            return true;
        });
        pass();
        return dressed;
    }

    // The render data queued for the player, each with how often.
    std::map<vexel::engine::CharRenderDatas*, int> queuedForPlayer(vexel::engine::RenderQueue& queue) const {
        std::map<vexel::engine::CharRenderDatas*, int> queued;
        auto take = [&](const std::vector<vexel::engine::RenderItem*>& items) {
            for (const vexel::engine::RenderItem* item : items)
                if (item->node.get() == player.get())
                    ++queued[dynamic_cast<vexel::engine::CharRenderDatas*>(item->renderData)];
        };
        for (const vexel::engine::RenderLayer& layer : queue.layers) {
            take(layer.plainItems);
            take(layer.sortedItems);
            take(layer.blendedItems);
            for (const auto& [shader, group] : layer.groupedItems)
                for (const auto& [node, items] : group->byNode) take(items);
        }
        return queued;
    }
    // The slots of the submeshes in a render data's list.
    std::multiset<int32_t> slotsOf(const vexel::engine::CharRenderDatas* data) const {
        std::multiset<int32_t> slots;
        if (data == nullptr) return slots;
        for (const auto& [meshId, part] : data->getSubmeshes()) {
            SkCoreMesh* mesh = vexel::engine::CharacterRender::coreMeshOf(player.get(), meshId);
            slots.insert(mesh != nullptr ? mesh->part(part)->coreMaterialThreadId() : -99);
        }
        return slots;
    }

    AtlasView atlasView;
    utils::AutoRef<CharacterPlayer> player;
};

TEST_P(DressedPlayerMesaTest, APlayerDrawsWithAtMostThreeRenderDataFromItsAtlases) {
    player = make<CharacterPlayer>("CharacterPlayer");
    ASSERT_TRUE(player);
    player->setFile("/cc/dressed.xml");
    vexel::engine::RenderQueue queue;
    ASSERT_TRUE(drawUntilDressed(queue));
    // Once dressed the player takes no heavy place: other characters being
    // dressed in the same pass are still drawn.
    EXPECT_EQ(vexel::engine::sceneSettings().heavyCharacterCount, 0);

    const auto queued = queuedForPlayer(queue);
    EXPECT_LE(queued.size(), 3u);
    for (const auto& [data, times] : queued) {
        EXPECT_NE(data, nullptr);
        EXPECT_EQ(times, 1);
    }
    glrender::ITexture* atlases[2] = {nullptr, nullptr};
    if (twoTexture()) {
        auto* renderer = dynamic_cast<vexel::engine::CharacterRenderTw*>(player->getRenderer());
        ASSERT_NE(renderer, nullptr);
        // One render data draws every submesh with a slot; the other none.
        EXPECT_EQ(queued.size(), 2u);
        EXPECT_EQ(slotsOf(renderer->getRenderData(0)),
                  (std::multiset<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
        EXPECT_TRUE(slotsOf(renderer->getRenderData(1)).empty());
        atlases[0] = renderer->getAtlas(0);
        atlases[1] = renderer->getAtlas(1);
    } else {
        auto* renderer = dynamic_cast<vexel::engine::CharacterRenderS2*>(player->getRenderer());
        ASSERT_NE(renderer, nullptr);
        // One-texture slots through the normal render data, the body with
        // its effect texture through the effect one, the head through the
        // texture-map one. Eyes and the head skin are never drawn: the
        // built-in layout has no rectangle for the eyes, so they are never
        // applied, and a head skin belongs to the texture-map render data,
        // which draws slot 0 only.
        EXPECT_EQ(queued.size(), 3u);
        EXPECT_EQ(slotsOf(renderer->getNormal()), (std::multiset<int32_t>{1, 2, 4, 5, 6, 7, 8, 9, 12, 13}));
        EXPECT_EQ(slotsOf(renderer->getEffect()), (std::multiset<int32_t>{3}));
        EXPECT_EQ(slotsOf(renderer->getTexmap()), (std::multiset<int32_t>{0}));
        atlases[0] = renderer->getAtlas(0);
        atlases[1] = renderer->getAtlas(1);
    }
    // The images the player's slots loaded are in the atlases.
    ASSERT_TRUE(atlases[0] && atlases[1]);
    const std::string what = twoTexture() ? "Tw" : "S2";
    const vexel::engine::CharacterTextureLayout& layout = this->layout();
    const std::vector<Texel> first = readAtlas(atlases[0]);
    // The S2 renderer draws a head skin from its texture map, not the atlas.
    for (int32_t slot = !twoTexture() && GetParam().skins ? 1 : 0; slot < 10; ++slot)
        expectRectangle(first, layout.getSize(0), layout.getSize(1), layout, slot, atlasSlotColour(slot), what);
    const std::vector<Texel> second = readAtlas(atlases[1]);
    expectRectangle(second, layout.getSize(2), layout.getSize(3), layout, 3, kEffectColour, what + " effect");
}

INSTANTIATE_TEST_SUITE_P(Devices, DressedPlayerMesaTest,
                         ::testing::Values(Dressing{false, 0, true, true}, Dressing{false, 1, true, false},
                                           Dressing{true, 0, true, false}, Dressing{true, 1, true, true},
                                           Dressing{true, 0, false, false}, Dressing{true, 1, false, true}),
                         [](const ::testing::TestParamInfo<Dressing>& info) {
                             return std::string(info.param.direct3D ? "Direct3D9" : "OpenGL") +
                                    (info.param.renderType == 1 ? "_Tw" : "_S2") +
                                    (info.param.skins ? "_Skins" : "_Textures") +
                                    (info.param.background ? "_Background" : "_Foreground");
                         });

}  // namespace
}  // namespace ferro::test

namespace ferro::test {
namespace {

using vexel::engine::CharacterRenderS2;

// Where the S2 renderer draws a submesh: slot layers x coordinate sets x
// the worn body's big sleeve and big trousers.
TEST(CharacterRenderS2Route, SlotLayersSetsAndBodyFlagsChooseTheRenderData) {
    struct Case {
        int32_t slot;
        int8_t layers;
        int32_t sets;
        bool sleeve, trousers;
        CharacterRenderS2::Route expected;
    };
    const Case cases[] = {
        {-1, 1, 1, false, false, CharacterRenderS2::kSkip},
        {0, 0, 1, false, false, CharacterRenderS2::kTexmap},
        {0, 2, 2, false, false, CharacterRenderS2::kTexmap},
        {3, 1, 1, false, false, CharacterRenderS2::kNormal},
        {3, 1, 2, false, false, CharacterRenderS2::kNormal},
        {3, 1, 0, false, false, CharacterRenderS2::kSkip},
        {3, 2, 2, false, false, CharacterRenderS2::kEffect},
        {3, 2, 1, false, false, CharacterRenderS2::kSkip},
        {3, 0, 2, false, false, CharacterRenderS2::kSkip},
        {11, CharacterRenderS2::kTexmapLayers, 1, false, false, CharacterRenderS2::kSkip},
        {12, 1, 1, false, false, CharacterRenderS2::kNormal},
        {12, 1, 1, true, false, CharacterRenderS2::kSkip},
        {12, 1, 1, false, true, CharacterRenderS2::kNormal},
        {13, 2, 2, false, false, CharacterRenderS2::kEffect},
        {13, 2, 2, false, true, CharacterRenderS2::kSkip},
        {13, 1, 1, true, false, CharacterRenderS2::kNormal},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CharacterRenderS2::route(c.slot, c.layers, c.sets, c.sleeve, c.trousers), c.expected)
            << "slot " << c.slot << " layers " << int(c.layers) << " sets " << c.sets << " sleeve " << c.sleeve
            << " trousers " << c.trousers;
}

}  // namespace
}  // namespace ferro::test
