// The player character description read from real files through the
// resource loader (with the loader thread and without it): components,
// skins, back items, scales, bones and action groups; its loaded test,
// which waits for the equipment looks; and action times filled from the
// animations.
#include "PlayerLookFixtures.h"
#include "kernel/LogCapture.h"
#include "library/pyxcore/skel/SkCoreLibrary.h"

namespace ferro::test {
namespace {

using vexel::engine::Action;
using vexel::engine::BackInfo;
using vexel::engine::ComponentInfo;
using vexel::engine::CoreCharacterPlayer;
using vexel::engine::SkinDesc;

// A small but valid look table. The player's loaded test also waits for the equipment looks, so
// without a table that has a root the cases below could not reach the loaded state.
const char* const kWeaponLook = R"(<equiplook><weapon id="1" class="Group"/></equiplook>)";

// Every element of the file, with the cases that are easy to get wrong.
const char* const kPlayerFile = R"(<player>
  <skeleton file="hero.csf"/>
  <bonedef weapon_back="hip"/>
  <components rendertype="1">
    <tous>
      <c id="1" mesh="body.cmf" skin="head.skin" robe="1" bigsleeve="0" bigtrousering="2" skinhairid="0"/>
    </tous>
    <Tous>
      <c id="2" mesh="/cc/sword.cmf" skin2="headmat"/>
    </Tous>
    <shentis>
      <c id="3" mesh="sword.cmf"/>
      <c id="3" mesh="body.cmf" robe="1" file="body.skin"/>
      <c id="5" robe="1" bigsleeve="1" bigtrousering="1" tex0="a.dds" tex1="b.dds"/>
    </shentis>
    <pifengs><c id="4" mesh="cape.cmf"/></pifengs>
    <hats><c id="9" mesh="hat.cmf"/></hats>
  </components>
  <skins>
    <toufas><s id="1" skin="hair.skin"/><s skin="lost.skin"/></toufas>
    <PIFUS><s id="2x" skin2="skinmat"/></PIFUS>
    <yanjings><s id="abc" tex0="eye.dds"/></yanjings>
    <head><s id="4" file="face.skin"/></head>
    <nails><s id="5" skin="nail.skin"/></nails>
  </skins>
  <weapons scale="1.25"/>
  <offhands/>
  <pifengs>
    <b id="1" mesh="&lt;node class=&quot;Group&quot;/&gt;" skin="ignored.skin"/>
    <b id="2" mesh="cloak.cmf" skin="cloak.skin"/>
    <b id="3"/>
  </pifengs>
  <helms scale="1.5"/>
  <actiongroup weapon="0"><a id="1" animation="walk.caf" time="0"/></actiongroup>
  <actiongroup weapon="3"><a id="1" animation="wave.caf" time="2.5"/><a animation="bad.caf"/></actiongroup>
  <actiongroup><a id="2" animation="/cc/wave.caf" time="1"/></actiongroup>
  <actiongroup weapon="3"><a id="5" animation="walk.caf" time="0.000001"/></actiongroup>
</player>)";

// Runs each case twice: with the parameter false the file is loaded within the call, with true it
// goes through the loader thread. Cases therefore poll with eventually instead of expecting the
// player to be ready at once.
class PlayerFile : public PlayerLookTest, public ::testing::WithParamInterface<bool> {
protected:
    // The loader mode is set last because the base set-up switches background loading off and
    // would overwrite the parameter.
    void SetUp() override {
        PlayerLookTest::SetUp();
        useConfigFolder(kWeaponLook);
        kernel::l3Kernel_SetAsyncLoading(GetParam());
    }
    // A failed load is reported here but null is still returned, so callers assert on the result
    // before using it.
    utils::AutoRef<CoreCharacterPlayer> loadPlayer(const std::string& name) {
        auto player = load<CoreCharacterPlayer>("CoreCharacterPlayer", "/cc/" + name, !GetParam());
        EXPECT_TRUE(player);
        return player;
    }
};

INSTANTIATE_TEST_SUITE_P(LoaderThread, PlayerFile, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Background" : "AtOnce"; });

// Leaving out the last argument still checks something: the second texture must then be empty.
void expectSkin(const SkinDesc& skin, int32_t kind, const char* name, const char* second = "") {
    EXPECT_EQ(skin.kind, kind);
    EXPECT_EQ(skin.name, name);
    EXPECT_EQ(skin.secondTexture, second);
}

TEST_P(PlayerFile, EveryPartOfTheDescriptionIsReadIntoItsMap) {
    write("player.xml", kPlayerFile);
    ScopedLogCapture log;
    auto player = loadPlayer("player.xml");
    ASSERT_TRUE(player);
    // In the background run the first calls may answer false while the skeleton or the looks are
    // still on their way, so the test is repeated until it holds.
    ASSERT_TRUE(eventually([&] { return player->ensureLoaded(); }));
    EXPECT_EQ(player->getSkeletonPath(), "/cc/hero.csf");
    EXPECT_EQ(player->getSkinSlots().size(), 14u);
    // The file's bonedef moves only weapon_back, which is slot 8, to "hip"; slot 0 is not
    // mentioned there and keeps its default bone "weapon".
    EXPECT_STREQ(player->getBoneName(8), "hip");
    EXPECT_STREQ(player->getBoneName(0), "weapon");
    EXPECT_EQ(player->getRenderType(), 1);

    struct Component {
        int32_t kind;
        int32_t id;
        const char* mesh;
        int32_t skinKind;
        const char* skin;
        int32_t hairSkinId;
        bool robe, bigSleeve, bigTrousers;
    };
    // The skin kind follows from the attribute used: 0 for "skin" or "file", 1 for "skin2", 2 for
    // "tex0" with "tex1". Files get the base folder in front, while the "skin2" name "headmat"
    // stays as written. A missing skinhairid gives -1, which keeps it apart from the explicit 0 of
    // id 1, and bigtrousering="2" counts as true.
    const Component components[] = {
        {0, 1, "/cc/body.cmf", 0, "/cc/head.skin", 0, true, false, true},
        // "Tous" is the same group as "tous".
        {0, 2, "/cc/sword.cmf", 1, "headmat", -1, false, false, false},
        // The later entry of an id replaces the earlier one.
        {3, 3, "/cc/body.cmf", 0, "/cc/body.skin", -1, true, false, false},
        // Without "mesh" the flags are not read.
        {3, 5, "", 2, "/cc/a.dds", -1, false, false, false},
        {7, 4, "/cc/cape.cmf", 0, "", -1, false, false, false},
    };
    // Kind 7 must add nothing here, because getComponentInfoMap answers it with the map of kind 1.
    // The four entries are ids 1 and 2 of kind 0 and ids 3 and 5 of kind 3, so the "hats" entry
    // has not slipped into any of these maps.
    size_t total = 0;
    for (int32_t kind = 0; kind < 8; ++kind)
        total += kind <= 6 ? player->getComponentInfoMap(kind).size() : 0;
    EXPECT_EQ(total, 4u);
    for (const Component& expected : components) {
        SCOPED_TRACE(expected.id);
        const ComponentInfo* info = player->getComponentInfo(expected.kind, expected.id);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->mesh, expected.mesh);
        EXPECT_EQ(info->skin.kind, expected.skinKind);
        EXPECT_EQ(info->skin.name, expected.skin);
        EXPECT_EQ(info->hairSkinId, expected.hairSkinId);
        EXPECT_EQ(info->robe, expected.robe);
        EXPECT_EQ(info->bigSleeve, expected.bigSleeve);
        EXPECT_EQ(info->bigTrousers, expected.bigTrousers);
    }
    EXPECT_EQ(player->getComponentInfo(3, 5)->skin.secondTexture, "/cc/b.dds");
    // Id 4 does exist under kind 7, so null here comes from the kind being out of range. This
    // lookup does not fall back to another kind as the map getter does.
    EXPECT_EQ(player->getComponentInfo(8, 4), nullptr);
    EXPECT_EQ(player->getComponentInfo(-1, 1), nullptr);

    // Skin ids are converted like atoi; an entry without one is skipped.
    ASSERT_NE(player->getToufa(1), nullptr);
    expectSkin(*player->getToufa(1), 0, "/cc/hair.skin");
    // "2x" is read up to the first character that is no digit and gives 2; "abc" has no digits and
    // gives 0. The upper-case PIFUS element also shows that the case of group names does not
    // matter.
    ASSERT_NE(player->getPifu(2), nullptr);
    expectSkin(*player->getPifu(2), 1, "skinmat");
    ASSERT_NE(player->getYanjing(0), nullptr);
    expectSkin(*player->getYanjing(0), 2, "/cc/eye.dds");
    ASSERT_NE(player->getHeadSkin(4), nullptr);
    expectSkin(*player->getHeadSkin(4), 0, "/cc/face.skin");
    // Had the entry without an id been read as id 0, lost.skin would turn up here.
    EXPECT_EQ(player->getToufa(0), nullptr);
    EXPECT_EQ(player->getHeadSkin(5), nullptr);

    // The root's "pifengs" are the back items, not the component group.
    ASSERT_EQ(player->getBackInfoMap().size(), 3u);
    // The mesh attribute holds escaped markup, which the XML reader turns back into a node
    // element. Such text is kept as it is, with no folder in front, and the skin beside it is
    // dropped.
    const BackInfo* inlineItem = player->getBackInfo(1);
    ASSERT_NE(inlineItem, nullptr);
    EXPECT_TRUE(inlineItem->isInline);
    EXPECT_EQ(inlineItem->mesh, "<node class=\"Group\"/>");
    expectSkin(inlineItem->skin, 0, "");
    const BackInfo* cloak = player->getBackInfo(2);
    ASSERT_NE(cloak, nullptr);
    EXPECT_FALSE(cloak->isInline);
    EXPECT_EQ(cloak->mesh, "/cc/cloak.cmf");
    expectSkin(cloak->skin, 0, "/cc/cloak.skin");
    // An item with neither mesh nor skin still gets an entry, so callers must expect an empty
    // mesh.
    ASSERT_NE(player->getBackInfo(3), nullptr);
    EXPECT_TRUE(player->getBackInfo(3)->mesh.empty());
    EXPECT_EQ(player->getBackInfo(4), nullptr);

    EXPECT_FLOAT_EQ(player->getWeaponScale(), 1.25f);
    // The offhands element is present but has no scale, so the default of 1 applies, just as it
    // does for the back items.
    EXPECT_FLOAT_EQ(player->getOffhandScale(), 1.0f);
    EXPECT_FLOAT_EQ(player->getHelmScale(), 1.5f);
    EXPECT_FLOAT_EQ(player->getShoulderScale(), 1.0f);
    EXPECT_FLOAT_EQ(player->getBackScale(), 1.0f);

    // Without "weapon" the group is 0; groups of one weapon merge.
    ASSERT_EQ(player->getActionGroups().size(), 2u);
    ASSERT_NE(player->getActionGroup(0), nullptr);
    // Group 0 holds id 1 from weapon="0" and id 2 from the group without a weapon. Group 3 holds
    // ids 1 and 5 from two separate elements; the entry for bad.caf has no id and is left out.
    EXPECT_EQ(player->getActionGroup(0)->size(), 2u);
    ASSERT_NE(player->getActionGroup(3), nullptr);
    EXPECT_EQ(player->getActionGroup(3)->size(), 2u);
    EXPECT_EQ(player->getActionGroup(1), nullptr);
    Action* wave = player->findAction(3, 1);
    ASSERT_NE(wave, nullptr);
    EXPECT_EQ(wave->animation, "/cc/wave.caf");
    // The file's 2.5 wins over the 2 seconds that the wave animation really lasts.
    EXPECT_FLOAT_EQ(wave->time, 2.5f);
    // Id 2 exists in group 0 only, so a lookup in group 3 does not fall back to the group without
    // a weapon.
    EXPECT_EQ(player->findAction(3, 2), nullptr);
    EXPECT_EQ(player->findAction(7, 1), nullptr);

    EXPECT_EQ(log.count("[CoreCharacterPlayer::loadXMLActionGroup]: load action failed.\n"), 1);
    EXPECT_EQ(log.count("dones't have element"), 0);
}

TEST_P(PlayerFile, ActionTimesAreFilledFromTheAnimationOnce) {
    write("player.xml", kPlayerFile);
    auto player = loadPlayer("player.xml");
    ASSERT_TRUE(player);
    ASSERT_TRUE(eventually([&] { return player->ensureLoaded(); }));
    // Time 0 and a time too small to be one both wait for the animation
    // (1.5 s); while it loads the time stays 0 and the next call asks again.
    for (int32_t id : {1, 5}) {
        // Id 1 has time 0 in group 0, and id 5 has time 0.000001 in group 3.
        const int32_t group = id == 1 ? 0 : 3;
        // The lookup itself asks for the animation and fills in the time, so repeating it is what
        // moves the wait forward.
        EXPECT_TRUE(eventually([&] { return player->findAction(group, id)->time > 0.0f; })) << id;
        EXPECT_FLOAT_EQ(player->findAction(group, id)->time, 1.5f) << id;
    }
    // Both actions use walk.caf, yet it is listed once; wave.caf has not been needed so far.
    EXPECT_EQ(player->getAnimationNames(), std::vector<std::string>{"/cc/walk.caf"});
    EXPECT_EQ(player->getPendingAnimationCount(), 0u);
    // Once known the time is kept: the animation is not asked for again.
    player->findAction(0, 1)->time = 0.5f;
    // A second fill would put 1.5 back in place of the 0.5 set above.
    EXPECT_FLOAT_EQ(player->findAction(0, 1)->time, 0.5f);
    EXPECT_EQ(player->getAnimationNames().size(), 1u);
    EXPECT_EQ(player->getPendingAnimationCount(), 0u);
    // An action with a time of its own keeps it.
    EXPECT_FLOAT_EQ(player->findAction(0, 2)->time, 1.0f);
}

TEST_P(PlayerFile, MissingSectionsAreReportedAndOnlyAMissingSkeletonKeepsItUnloaded) {
    write("bare.xml", R"(<p><skeleton file="/cc/hero.csf"/></p>)");
    write("noskeleton.xml", R"(<p><weapons scale="2"/><actiongroup weapon="1"><a id="1" animation="walk.caf"/></actiongroup></p>)");
    ScopedLogCapture log;
    auto bare = loadPlayer("bare.xml");
    ASSERT_TRUE(bare);
    EXPECT_TRUE(eventually([&] { return bare->ensureLoaded(); }));
    // The count must be exactly one, so a section reported twice fails as well.
    for (const char* section : {"components", "skins", "weapons", "offhands", "pifengs", "helms", "actiongroup"})
        EXPECT_EQ(log.count(std::string("/cc/bare.xml dones't have element<") + section + ">\r\n"), 1) << section;
    EXPECT_EQ(bare->getSkinSlots().size(), 14u);
    EXPECT_FLOAT_EQ(bare->getWeaponScale(), 1.0f);
    EXPECT_EQ(bare->getRenderType(), 0);
    EXPECT_TRUE(bare->getActionGroups().empty());

    auto headless = loadPlayer("noskeleton.xml");
    ASSERT_TRUE(headless);
    // The result of ensureLoaded is ignored because it stays false without a skeleton. The call is
    // made to drive the load, and the state tells when the load has run its course.
    EXPECT_TRUE(eventually([&] {
        headless->ensureLoaded();
        return headless->getState() == vexel::kernel::vxRes::kStateLoaded;
    }));
    EXPECT_EQ(log.count("/cc/noskeleton.xml dones't have element<skeleton>\r\n"), 1);
    // The angle brackets are empty because no skeleton path was ever read from the file.
    EXPECT_EQ(log.count("imError[CoreCharacter::loadToDevice]: load skeleton <> failed.\r\n"), 1);
    EXPECT_FALSE(headless->ensureLoaded());
    EXPECT_EQ(headless->getCoreModel(), nullptr);
    // The rest of the file was still read.
    EXPECT_FLOAT_EQ(headless->getWeaponScale(), 2.0f);
    ASSERT_NE(headless->findAction(1, 1), nullptr);
}

TEST_P(PlayerFile, AFileWithoutRootIsRefused) {
    write("noroot.xml", "<!-- only a comment -->");
    ScopedLogCapture log;
    auto player = loadPlayer("noroot.xml");
    ASSERT_TRUE(player);
    // The loaded state is also reached by a load that failed, so it ends the wait here;
    // isLoadFailed then tells the two outcomes apart.
    EXPECT_TRUE(eventually([&] {
        player->ensureLoaded();
        return player->getState() == vexel::kernel::vxRes::kStateLoaded;
    }));
    EXPECT_TRUE(player->isLoadFailed());
    EXPECT_FALSE(player->ensureLoaded());
    EXPECT_EQ(log.count("/cc/noroot.xml doest have root element.\r\n"), 1);
}

TEST_F(PlayerLookTest, ComponentMapOfAKindOutsideZeroToSixIsKindOnesWithALine) {
    CoreCharacterPlayer player;
    player.setBaseDir("/cc/");
    const std::string text = R"(<p><components><toushis><c id="6" mesh="m.cmf"/></toushis>
        <pifengs><c id="8" mesh="cape.cmf"/></pifengs></components></p>)";
    // The text is parsed directly, without the resource loader. This happens before the capture
    // starts, so lines about sections missing from the text do not reach the log being counted.
    ASSERT_TRUE(player.parse(text.data(), static_cast<uint32_t>(text.size()), nullptr));
    ScopedLogCapture log;
    for (int32_t kind : {7, -1, 100}) {
        const auto& map = player.getComponentInfoMap(kind);
        // Comparing addresses shows that the very map of kind 1 is returned, not an equal copy or
        // an empty one. Id 6 from "toushis" confirms which map that is.
        EXPECT_EQ(&map, &player.getComponentInfoMap(1)) << kind;
        EXPECT_EQ(map.count(6), 1u);
        EXPECT_EQ(log.count("[ CoreCharacterPlayer::getComponentInfoMap]Cant find infomap " + std::to_string(kind) +
                            "\r\n"),
                  1)
            << kind;
    }
    // Kind 7 is read all the same and reached by getComponentInfo.
    EXPECT_NE(player.getComponentInfo(7, 8), nullptr);
}

// ---- The loaded test ----

const char* const kBarePlayer = R"(<p><skeleton file="hero.csf"/><actiongroup><a id="1" animation="walk.caf"/></actiongroup></p>)";

TEST_F(PlayerLookTest, PlayerCoreWaitsForTheEquipmentLooks) {
    write("bare.xml", kBarePlayer);
    const std::string folder = useConfigFolder(kWeaponLook);
    // The fixture starts with background loading off, and the half-loaded looks examined below can
    // only be observed with the loader thread running.
    kernel::l3Kernel_SetAsyncLoading(true);
    auto player = load<CoreCharacterPlayer>("CoreCharacterPlayer", "/cc/bare.xml", false);
    ASSERT_TRUE(player);
    // The skeleton is there before anyone asks for the looks.
    EXPECT_TRUE(eventually([&] { return player->CoreCharacter::ensureLoaded(); }));

    // Spend this frame's finishing budget, so that the looks are read on
    // the loader thread but not finished.
    spendFrameBudget();

    // The first test that reaches the looks starts their load.
    EXPECT_EQ(kernel::l3Kernel_FindObject((folder + "equiplook.xml").c_str()), nullptr);
    // This call starts the load and cannot succeed yet, since the finish step has no budget left
    // in this frame.
    EXPECT_FALSE(player->ensureLoaded());
    vexel::engine::EquipLook* looks = vexel::engine::EquipLook::getInstance();
    ASSERT_NE(looks, nullptr);
    EXPECT_EQ(kernel::l3Kernel_FindObject((folder + "equiplook.xml").c_str()), looks);
    // The state stops at read because the remaining step needs frame budget. The next check shows
    // that a table which is read but not finished does not satisfy the player.
    EXPECT_TRUE(eventually([&] { return looks->getState() == vexel::kernel::vxRes::kStateRead; }));
    EXPECT_FALSE(player->ensureLoaded());

    restoreFrameBudget();
    // No polling is needed: with the budget restored, a single call finishes the looks and finds
    // the player ready.
    EXPECT_TRUE(player->ensureLoaded());
}

TEST_F(PlayerLookTest, LooksAreNotAskedForBeforeTheSkeletonAndAPlayerNeverLoadsWithARootlessTable) {
    // No lost.csf is written to the folder, so this player never gets past the skeleton part of
    // its loaded test.
    write("lost.xml", R"(<p><skeleton file="lost.csf"/></p>)");
    write("bare.xml", kBarePlayer);
    const std::string folder = useConfigFolder("<!-- no root -->");
    auto lost = load<CoreCharacterPlayer>("CoreCharacterPlayer", "/cc/lost.xml");
    ASSERT_TRUE(lost);
    EXPECT_FALSE(lost->ensureLoaded());
    // If the looks were tested before the skeleton, the table would have been requested by now and
    // be found under its path.
    EXPECT_EQ(kernel::l3Kernel_FindObject((folder + "equiplook.xml").c_str()), nullptr);

    auto player = load<CoreCharacterPlayer>("CoreCharacterPlayer", "/cc/bare.xml");
    ASSERT_TRUE(player);
    EXPECT_TRUE(eventually([&] { return player->CoreCharacter::ensureLoaded(); }));
    EXPECT_FALSE(player->ensureLoaded());
    vexel::engine::EquipLook* looks = vexel::engine::EquipLook::getInstance();
    ASSERT_NE(looks, nullptr);
    // The table has reached the loaded state although it has no root, so the player must look at
    // more than the state. Asking once more gives the same answer, which shows that the refusal is
    // lasting and not a matter of waiting.
    EXPECT_EQ(looks->getState(), vexel::kernel::vxRes::kStateLoaded);
    EXPECT_FALSE(player->ensureLoaded());
}

}  // namespace
}  // namespace ferro::test
