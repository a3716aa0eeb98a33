// Looks of the fixture's charlook.xml: the tables, loading a look and its
// fallback to look 0, scale, shadow, bounds and height, borrowed looks and
// the stall look, riding the engine's fixture hero.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "CharacterFixture.h"
#include "basic/audio/AudioManager.h"
#include "engine/animation/CharacterPlayer.h"
#include "engine/nodes/text/Nunderpolygon.h"
#include "engine/scene/graph/Group.h"
#include "engine/scene/graph/Ntransform.h"
#include "game/dialogs/progression/crafting/ProfessionDB.h"
#include "game/dialogs/social/team/DlgTeam.h"

namespace ferro::test {
namespace {

bool holds(vexel::engine::Node* group, vexel::engine::Node* child) {
    auto* g = dynamic_cast<vexel::engine::Group*>(group);
    if (g == nullptr) return false;
    const auto& children = g->getChildren();
    return std::any_of(children.begin(), children.end(), [&](const auto& c) { return c.get() == child; });
}

TEST_F(ClientCharTest, TheLookTablesOfCharlookXml) {
    const struct {
        int32_t id;
        float scale[3];
        uint8_t tilt;
        bool effectCase;
    } cases[] = {
        {0, {1, 1, 1}, 0, true},
        {5, {2, 2, 2}, 1, true},
        {6, {1, 2, 3}, 0, false},  // "scale3" before "scale"
        {7, {1, 1, 1}, 2, false},
    };
    for (const auto& c : cases) {
        const CharLookInfo* info = CClientCharBase::getCharLookInfo(c.id);
        ASSERT_NE(info, nullptr) << c.id;
        EXPECT_EQ(info->id, c.id);
        for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(info->scale[i], c.scale[i]) << c.id;
        EXPECT_EQ(info->tilt, c.tilt) << c.id;
        EXPECT_EQ(info->effectCase != nullptr, c.effectCase) << c.id;
    }
    const CharEffectCase* effects = CClientCharBase::getEffectCase(1);
    ASSERT_NE(effects, nullptr);
    EXPECT_EQ(effects->footprint, "foot.dds");
    EXPECT_EQ(effects->shadow, "shadow.dds");
    EXPECT_EQ(effects->effects[3], "dust");
    EXPECT_EQ(effects->sounds[3], 12);
    EXPECT_EQ(effects->sounds[4], 0);
    const CharLookInfo* zero = CClientCharBase::getCharLookInfo(0);
    EXPECT_EQ(zero->hairStyles.size(), 2u);
    EXPECT_EQ(zero->hairStyles[1].desc, "long");
    EXPECT_EQ(zero->hairColors.size(), 1u);
    EXPECT_STREQ(CClientCharBase::getCharLookInfo(21)->modelClass(), "CharacterPlayer");

    // A missing id falls back to look 0 with one line; look 0 itself is
    // not looked for twice.
    ScopedLogCapture log;
    EXPECT_EQ(CClientCharBase::getCharLookInfo(77), zero);
    EXPECT_EQ(log.count("Can't find char lookid = 77"), 1);

    // A detail of an unknown look is logged when the file is read.
    CClientCharBase::releaseCharLookConfig();
    CClientCharBase::loadCharLookConfig();
    EXPECT_EQ(log.count("[CClientCharBase::LoadCharModelConfig]Detail.look=404."), 1);

    // Not a look table: no looks, one line.
    EXPECT_FALSE(CClientCharBase::parseCharLookConfig("<looks><look id=\"1\" class=\"Node\"/></looks>"));
    EXPECT_EQ(log.count("[CClientCharBase::LoadCharModelConfig]"), 2);
    EXPECT_EQ(CClientCharBase::getCharLookInfo(1), nullptr);
}

TEST_F(ClientCharTest, AMissingLookLogsTheLookupAndTheLoadAndShowsLookZero) {
    CClientCharPlayer ch(0);
    CClientCharBase::loadCharLookConfig();  // its own line about the detail of look 404
    ScopedLogCapture log;
    ASSERT_TRUE(ch.loadLook(77, true));
    EXPECT_EQ(log.count("Can't find char lookid = 77"), 1);
    // "Loading character look (77) failed" in the game texts' code page.
    EXPECT_EQ(log.count("\xd4\xd8\xc8\xeb\xbd\xc7\xc9\xab\xcd\xe2\xb9\xdb (77) \xca\xa7\xb0\xdc"), 1);
    EXPECT_EQ(log.lines.size(), 2u);
    ASSERT_NE(ch.getLookInfo(), nullptr);
    EXPECT_EQ(ch.getLookInfo()->id, 0);
    EXPECT_EQ(ch.getLookId(), 0);
    ASSERT_NE(ch.getModelNode(), nullptr);
    EXPECT_TRUE(ch.isShown());

    // Without a look 0 nothing loads: both lines and no model.
    ASSERT_TRUE(CClientCharBase::parseCharLookConfig("<root><look id=\"3\" class=\"NoSuchNode\"/></root>"));
    CClientCharPlayer none(0);
    ScopedLogCapture second;
    EXPECT_FALSE(none.loadLook(3, false));
    EXPECT_EQ(second.count("\xd4\xd8\xc8\xeb\xbd\xc7\xc9\xab\xcd\xe2\xb9\xdb (3)"), 1);
    EXPECT_EQ(second.count("(0) \xca\xa7\xb0\xdc"), 1);
    EXPECT_EQ(none.getModelNode(), nullptr);
    none.setAction(0, false);  // nothing to play on
    none.update(0.1f, 0.0f, false);
}

TEST_F(ClientCharTest, LoadingALookScalesTheModelAndSetsBoundsHeightAndShadow) {
    CClientCharPlayer ch(0);
    ASSERT_TRUE(ch.loadLook(5, true));
    vexel::engine::Node* model = ch.getModelNode();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->getCullDistance(), -1.0f);
    EXPECT_EQ(model->getReflection(), 1);
    EXPECT_EQ(model->getParent(), ch.getModelTransform());
    EXPECT_EQ(ch.getModelKind(), 3);
    const vexel::math::mat44& scale = ch.getModelTransform()->getLocalMatrix();
    EXPECT_FLOAT_EQ(scale.m[0], 2.0f);
    EXPECT_FLOAT_EQ(scale.m[5], 2.0f);
    EXPECT_FLOAT_EQ(scale.m[10], 2.0f);
    // The box 0,1,0 +- 0.25,1,0.5 scaled by 2: top at 4.
    EXPECT_FLOAT_EQ(ch.getBounds()[1], 2.0f);
    EXPECT_FLOAT_EQ(ch.getBounds()[5], 1.0f);
    EXPECT_FLOAT_EQ(ch.getHeight(), 4.0f);
    EXPECT_FLOAT_EQ(ch.getEffectNode()->getLocalMatrix().m[13], 2.0f);
    EXPECT_FLOAT_EQ(ch.getTagNode()->getLocalMatrix().m[13], 4.0f);
    EXPECT_NEAR(ch.getEffectScale(), (0.5f + 2.0f + 1.0f) * 0.6667f, 1e-6f);
    vexel::engine::Nunderpolygon* shadow = ch.getShadowNode();
    ASSERT_NE(shadow, nullptr);
    EXPECT_EQ(shadow->getSkinPath(), "shadow.dds");
    EXPECT_FLOAT_EQ(shadow->getWidth(), 0.8f);
    EXPECT_FLOAT_EQ(shadow->getHeight(), 1.6f);
    EXPECT_EQ(shadow->getParent(), ch.GetTransform());

    // The same look again changes nothing.
    ch.loadLook(5, true);
    EXPECT_EQ(ch.getModelNode(), model);

    // Look 6 (no effect case): scale3, no shadow.
    ASSERT_TRUE(ch.loadLook(6, true));
    EXPECT_NE(ch.getModelNode(), model);
    EXPECT_FLOAT_EQ(ch.getModelTransform()->getLocalMatrix().m[0], 1.0f);
    EXPECT_FLOAT_EQ(ch.getModelTransform()->getLocalMatrix().m[5], 2.0f);
    EXPECT_FLOAT_EQ(ch.getModelTransform()->getLocalMatrix().m[10], 3.0f);
    EXPECT_EQ(ch.getShadowNode(), nullptr);
    EXPECT_FLOAT_EQ(ch.getHeight(), 4.0f);

    // Look 0 has a shadow texture, but no shadow was asked for.
    ASSERT_TRUE(ch.loadLook(0, false));
    EXPECT_EQ(ch.getShadowNode(), nullptr);
}

TEST_F(ClientCharTest, TheRootHangsInTheParentGroupForTheCharactersLife) {
    auto group = make<vexel::engine::Group>("Group");
    {
        CClientCharPlayer ch(0);
        ch.setParentGroup(group.get());
        ASSERT_TRUE(ch.loadLook(0, false));
        EXPECT_TRUE(holds(group.get(), ch.GetTransform()));
        for (vexel::engine::Node* child : {static_cast<vexel::engine::Node*>(ch.getModelTransform()),
                                           static_cast<vexel::engine::Node*>(ch.getEffectNode()),
                                           static_cast<vexel::engine::Node*>(ch.getTagNode())})
            EXPECT_EQ(child->getParent(), ch.GetTransform());
    }
    EXPECT_EQ(group->getChildCount(), 0u);
}

TEST_F(ClientCharTest, BorrowedLooksAndTheStallLook) {
    CClientCharPlayer ch(0);
    ASSERT_TRUE(ch.loadLook(5, false));
    vexel::engine::Node* own = ch.getModelNode();

    ASSERT_TRUE(ch.Cosplay(6, false));
    EXPECT_EQ(ch.getLookInfo()->id, 6);
    EXPECT_EQ(ch.getLookId(), 5) << "the own look id is kept";
    ASSERT_TRUE(ch.Cosplay(7, false));
    EXPECT_EQ(ch.getLookId(), 5);
    ASSERT_TRUE(ch.Cosplay(0, false));
    EXPECT_EQ(ch.getModelNode(), own);
    EXPECT_EQ(ch.getLookInfo()->id, 5);
    EXPECT_FLOAT_EQ(ch.getModelTransform()->getLocalMatrix().m[0], 2.0f);
    EXPECT_FLOAT_EQ(ch.getHeight(), 4.0f);

    // A stall keeper shows the stall look, and Cosplay(0) shows it again.
    ch.setState(4);
    ASSERT_TRUE(ch.Cosplay(CClientCharBase::kStallLook, true));
    EXPECT_EQ(ch.getLookInfo()->id, 35000);
    ASSERT_TRUE(ch.Cosplay(0, false));
    EXPECT_EQ(ch.getLookInfo()->id, 35000);
    EXPECT_EQ(ch.getLookId(), 5);
    ch.setState(1);
    ASSERT_TRUE(ch.Cosplay(0, false));
    EXPECT_EQ(ch.getModelNode(), own);
}

TEST_F(ClientCharTest, LookBytesAndTheSoundEmitter) {
    CClientCharPlayer ch(0);
    ch.setLook(0x04030201u, 0x00070605u);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(ch.getLook()[i], i + 1) << i;
    // Without an audio device (an earlier case of the process may have
    // opened one) the character lives without an emitter.
    if (!vexel::engine::audManager::getInstance()->getDevice()) {
        EXPECT_EQ(ch.getSoundEmitter(), nullptr);
        EXPECT_EQ(ch.getSoundSource(), 0);
    }
}

TEST_F(ClientCharTest, OnlyASimpleCharacterLookCanBeRidden) {
    CClientCharPlayer ch(0);
    ASSERT_TRUE(ch.loadLook(5, false));
    ScopedLogCapture log;
    EXPECT_FALSE(ch.setPetRide(21));
    EXPECT_EQ(log.count("look(21) can't be used as PetRide. Choose a Ncharsimple node as PetRide."), 1);
    EXPECT_EQ(ch.getMountNode(), nullptr);
    EXPECT_FALSE(ch.isRiding());
    EXPECT_EQ(ch.getModelTransform()->getParent(), ch.GetTransform());
    EXPECT_TRUE(ch.setPetRide(0));
    EXPECT_FALSE(ch.isRiding());
}

TEST_F(ClientCharTest, DismountingPutsTheModelBackUnderTheRoot) {
    CClientCharPlayer ch(0);
    ASSERT_TRUE(ch.loadLook(5, false));
    ASSERT_FLOAT_EQ(ch.getHeight(), 4.0f);
    ASSERT_TRUE(ch.setPetRide(20));
    ASSERT_TRUE(ch.isRiding());
    vexel::engine::Node* mount = ch.getMountNode();
    EXPECT_TRUE(holds(ch.GetTransform(), mount));
    EXPECT_FALSE(holds(ch.GetTransform(), ch.getModelTransform()));
    EXPECT_EQ(ch.getAnimNode(), mount);
    EXPECT_EQ(ch.getRideLookId(), 20);
    EXPECT_TRUE(ch.setPetRide(20)) << "the same mount again";
    EXPECT_EQ(ch.getMountNode(), mount);

    ch.MountPetRide(false);
    EXPECT_FALSE(ch.isRiding());
    EXPECT_EQ(ch.getModelTransform()->getParent(), ch.GetTransform());
    EXPECT_FALSE(holds(ch.GetTransform(), mount));
    EXPECT_FLOAT_EQ(ch.getHeight(), 4.0f) << "the model alone";
    EXPECT_EQ(ch.getAnimNode(), ch.getModelTransform());

    ch.MountPetRide(true);
    EXPECT_TRUE(ch.isRiding());
    EXPECT_TRUE(holds(ch.GetTransform(), mount));
    ch.removeMount();
    EXPECT_FALSE(ch.isRiding());
    EXPECT_EQ(ch.getMountNode(), nullptr);
    EXPECT_EQ(ch.getModelTransform()->getParent(), ch.GetTransform());
}

}  // namespace
}  // namespace ferro::test

namespace ferro::test {
namespace {

// Look 21 names a player description that does not exist: the player node
// is made all the same, with its appearance table and no animations.
TEST_F(ClientCharTest, APlayerModelTakesLookColoursToolsHeadAndFigure) {
    // The profession table: each tool type's model is 500 above the type
    // (emptied again at the end, as a fresh process's table without its
    // file).
    struct TableBack {
        ~TableBack() { ProfessionDB::GetInstance().loadFromBytes(""); }
    } tableBack;
    ProfessionDB::GetInstance().loadFromBytes(
        "<profession><skill id=\"101\" subid=\"0\" name=\"a\" toolmodel=\"601\"/>"
        "<skill id=\"104\" subid=\"0\" name=\"b\" toolmodel=\"604\"/>"
        "<skill id=\"107\" subid=\"0\" name=\"c\" toolmodel=\"607\"/></profession>");
    setDisplayOptions(0);

    CClientCharPlayer ch(0);
    ch.setLook(0x0A0B0C05u, 0);
    ASSERT_TRUE(ch.loadLook(21, false));
    auto* player = dynamic_cast<vexel::engine::CharacterPlayer*>(ch.getModelNode());
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(ch.getModelKind(), 1);
    EXPECT_TRUE(player->getBattleState());
    EXPECT_EQ(player->getAppearance(8), 0x0B);
    EXPECT_EQ(player->getAppearance(9), 0x0C);
    EXPECT_EQ(player->getAppearance(10), 0x0A);

    const struct {
        int32_t action;
        int32_t weapon;
    } tools[] = {{22, 601}, {14, 0}, {125, 607}, {0, 0}, {23, 604}, {250, 604}, {-3, 604}, {150, 0}};
    for (const auto& t : tools) {
        ch.applyActionTool(t.action);
        EXPECT_EQ(ch.getShownParts()[7], t.weapon) << t.action;
        EXPECT_EQ(ch.getShownParts()[8], 0) << t.action;
        EXPECT_EQ(player->getAppearance(vexel::engine::CharacterPlayer::kWeapon), t.weapon) << t.action;
    }

    setDisplayOptions(0x800);  // the helm shown, but no helm part dressed: the hair style
    ch.applyHeadPart(0);
    EXPECT_EQ(player->getAppearance(1), 5);
    setDisplayOptions(0);
    player->setAppearance(2, 9);
    ch.applyHeadPart(1);
    EXPECT_EQ(player->getAppearance(2), 0);

    ch.setFigure(3);
    EXPECT_EQ(player->getAppearance(0), 3);
    ch.setFigure(7);
    EXPECT_EQ(player->getAppearance(0), 3);

    ch.setLook(0x00001105u, 0);
    EXPECT_EQ(player->getAppearance(vexel::engine::CharacterPlayer::kToufa), 0x11);

    // Other models have no appearance table: nothing to dress.
    CClientCharPlayer other(0);
    ASSERT_TRUE(other.loadLook(5, false));
    other.applyActionTool(22);
    other.setFigure(2);
    EXPECT_EQ(other.getShownParts()[7], 0);
}

// The party portraits list the mates of the world user's team that are in
// view. A mate's look change shows them again; a stranger's, a borrowed
// look's and a dialog preview's leave them as they are, and so does the
// user's own (its own portrait and the team window refresh instead).
TEST_F(ClientCharTest, LookChangesRefreshThePortraitsOfTheOwnTeam) {
    struct PortraitsBack {
        ~PortraitsBack() { CDlgTeamPortrait::DestroyInstance(); }
    } portraitsBack;
    CClientCharUser user(0);
    CClientCharPlayer mate(0), stranger(0);
    using vexel::kernel::rvMPID;
    user.setMPID(rvMPID(1, 0));
    mate.setMPID(rvMPID(2, 0));
    stranger.setMPID(rvMPID(3, 0));
    WorldPlayers inView;
    inView.enter(user);
    inView.add(mate);
    inView.add(stranger);
    CDlgTeamPortrait* portraits = CDlgTeamPortrait::GetInstance();
    // Whether the step showed the portraits again: they start empty, and a
    // refresh puts the mate in the first one.
    auto refreshes = [&](const std::function<void()>& step) {
        portraits->clear();
        step();
        return portraits->shownId(0) == mate.MPID();
    };

    EXPECT_FALSE(refreshes([&] { ASSERT_TRUE(mate.loadLook(5, false)); })) << "outside any team";
    const std::unique_ptr<CClientTeam> own = makeTeam(rvMPID(50, 1), {user.MPID(), mate.MPID()});
    const std::unique_ptr<CClientTeam> strangers = makeTeam(rvMPID(60, 1), {stranger.MPID()});
    ASSERT_EQ(user.GetTeam(), own.get());
    ASSERT_EQ(stranger.GetTeam(), strangers.get());
    mate.setTeam(own.get());

    EXPECT_TRUE(refreshes([&] { ASSERT_TRUE(mate.loadLook(6, false)); }));
    EXPECT_EQ(portraits->findMember(user.MPID()), CDlgTeamPortrait::kNone) << "the user has no party portrait";
    EXPECT_FALSE(refreshes([&] { ASSERT_TRUE(stranger.loadLook(5, false)); }));
    EXPECT_FALSE(refreshes([&] { ASSERT_TRUE(user.loadLook(6, false)); }));
    EXPECT_FALSE(refreshes([&] { ASSERT_TRUE(user.Cosplay(7, false)); }));

    // Dialog previews of a mate refresh nothing.
    CClientCharPlayer preview(2);
    preview.setMPID(mate.MPID());
    preview.setTeam(own.get());
    EXPECT_FALSE(refreshes([&] { ASSERT_TRUE(preview.loadLook(5, false)); }));

    for (CClientCharBase* c : {static_cast<CClientCharBase*>(&user), static_cast<CClientCharBase*>(&mate),
                               static_cast<CClientCharBase*>(&stranger), static_cast<CClientCharBase*>(&preview)})
        c->setTeam(nullptr);
    inView.release();
}

// Parts dressed on a player model: the head and face as the display
// options say for world characters, weapons remembered for the tool
// actions, nothing while a borrowed look is shown, only player models.
TEST_F(ClientCharTest, DressingPartsOfAPlayerModel) {
    using vexel::engine::CharacterPlayer;

    const struct {
        uint32_t sceneKind;
        uint32_t options;
        int32_t part, model;
        int32_t entry, shown;  // appearance entry and the value it gets
    } cases[] = {
        {0, 0x800, 0, 40, 1, 40},  {0, 0, 0, 40, 1, 5},       {0, 0x800, 0, 0, 1, 5},  {2, 0, 0, 40, 1, 40},
        {1, 0x1000, 1, 9, 2, 9},   {1, 0, 1, 9, 2, 0},        {2, 0, 1, 9, 2, 9},      {0, 0, 2, 31, 3, 31},
        {0, 0, 4, 33, 6, 33},      {0, 0, 6, 35, 5, 35},      {0, 0, 7, 17, 12, 17},   {0, 0, 8, 18, 13, 18},
    };
    for (const auto& c : cases) {
        CClientCharPlayer ch(c.sceneKind);
        ASSERT_TRUE(ch.loadLook(21, false));
        ch.setLook(0x00000005u, 0);
        setDisplayOptions(c.options);
        auto* player = dynamic_cast<CharacterPlayer*>(ch.getModelNode());
        ASSERT_NE(player, nullptr);
        EXPECT_TRUE(ch.setEquipPart(c.part, c.model, false));
        EXPECT_EQ(ch.getShownParts()[c.part], c.model) << c.part;
        EXPECT_EQ(player->getAppearance(c.entry), c.shown) << c.part << " " << c.sceneKind << " " << c.options;
    }

    setDisplayOptions(0);
    CClientCharPlayer ch(0);
    ASSERT_TRUE(ch.loadLook(21, false));
    auto* player = dynamic_cast<CharacterPlayer*>(ch.getModelNode());
    // The hair style of the look bytes goes on the head.
    ch.setLook(0x00000007u, 0);
    EXPECT_EQ(ch.getShownParts()[0], 7);
    EXPECT_EQ(player->getAppearance(1), 7);
    // So it does in the second suit when that shows nothing on the head.
    ch.setSuit(1, false, false);
    ch.setLook(0x00000009u, 0);
    EXPECT_EQ(ch.getShownParts()[0], 9);
    EXPECT_EQ(player->getAppearance(1), 9);
    ch.setSuit(0, false, false);
    // The own weapons come back after an empty-handed action.
    ch.setEquipPart(7, 17, false);
    ch.applyActionTool(14);
    EXPECT_EQ(player->getAppearance(CharacterPlayer::kWeapon), 0);
    ch.applyActionTool(0);
    EXPECT_EQ(player->getAppearance(CharacterPlayer::kWeapon), 17);
    EXPECT_TRUE(ch.setEquipPart(9, 3, false));  // not dressed
    // A borrowed look keeps the parts as they are.
    ASSERT_TRUE(ch.Cosplay(5, false));
    EXPECT_TRUE(ch.setEquipPart(2, 77, false));
    EXPECT_NE(ch.getShownParts()[2], 77);
    ch.setLook(0x00000008u, 0);
    EXPECT_EQ(ch.getShownParts()[0], 9);

    CClientCharPlayer simple(0);
    ASSERT_TRUE(simple.loadLook(5, false));
    EXPECT_FALSE(simple.setEquipPart(2, 31, false));
}

// Part 11 is the riding pet: a new mount asked with the effect plays
// "zuoqi01" on the rider (an effect the test's empty effect table lacks:
// the lookup's log line shows the call).
TEST_F(ClientCharTest, TheRidingPetIsDressedWithItsEffect) {
    ScopedLogCapture log;
    CClientCharPlayer rider(0);
    ASSERT_TRUE(rider.loadLook(5, false));
    EXPECT_TRUE(rider.setEquipPart(11, 20, true));
    EXPECT_TRUE(rider.isRiding());
    EXPECT_EQ(log.count("can not find zuoqi01"), 1);
    EXPECT_TRUE(rider.setEquipPart(11, 20, true));  // the same mount: no effect
    EXPECT_TRUE(rider.setEquipPart(11, 0, true));   // dismounted: no effect
    EXPECT_FALSE(rider.isRiding());
    EXPECT_TRUE(rider.setEquipPart(11, 20, false));
    EXPECT_TRUE(rider.isRiding());
    EXPECT_TRUE(rider.setEquipPart(11, 21, true)) << "a refused mount is still a dressed part";
    EXPECT_FALSE(rider.isRiding());
    EXPECT_EQ(log.count("can not find zuoqi01"), 1);
}

}  // namespace
}  // namespace ferro::test
