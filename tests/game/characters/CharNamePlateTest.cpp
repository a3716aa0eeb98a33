// Name plates, head marks and floating texts: the colour ids by type, camp
// and level difference, the name's visibility by the display options, the
// pet prefixes, the head tags and icons with their index checks, the layout
// from the projected points and the floating texts' paths.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "CharacterFixture.h"
#include "engine/gui/display/GUIManager.h"
#include "engine/gui/widgets/Widget.h"
#include "engine/nodes/text/Ntextsegment.h"
#include "engine/scene/graph/Group.h"
#include "game/app/MyView.h"
#include "game/battle/Battle.h"
#include "game/data/EffectRes.h"
#include "game/data/StringRes.h"
#include "game/world/Game.h"
#include "game/support/PlayerLists.h"
#include "netio/Wire.h"

namespace ferro::test {
namespace {

using vexel::kernel::rvMPID;

// Colour id i of the fixture table is (i, 0, 255 - i) / 255: the red
// channel names the id.
std::string tagTable() {
    // Only tags 0, 1 and 12 get a scene. The head tag case counts on 5 having none, to see the
    // load failure logged while the tag still counts as shown.
    std::string text = "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<root>\n"
                       "  <tag id=\"0\"><node class=\"Ntransform\"/></tag>\n"
                       "  <tag id=\"1\"><node class=\"Ntransform\"/></tag>\n"
                       "  <tag id=\"12\"><node class=\"Ntransform\"/></tag>\n";
    // Ids 0 to 39 cover every colour the cases expect, the highest being 35.
    for (int i = 0; i < 40; ++i)
        text += "  <fontcolor id=\"" + std::to_string(i) + "\" r=\"" + std::to_string(i) + "\" g=\"0\" b=\"" +
                std::to_string(255 - i) + "\"/>\n";
    return text + "</root>\n";
}

// Rounding undoes the division by 255. A plain cast could land one lower when the float product
// falls just short of the whole number.
int colourId(const float* c) { return static_cast<int>(std::lround(c[0] * 255.0f)); }

// A combatant's battle-start record: place, id key, kind, level 20 and
// 10 hit points of 10; a pet's record adds its owner's place and its name.
std::vector<uint8_t> combatantRecord(uint8_t slot, uint32_t key, uint8_t kind, uint8_t owner = 0) {
    // The record has exactly the length the battle reads for its kind and starts as zeros, so
    // every field not set below reads as 0.
    std::vector<uint8_t> record(kind == BATTLECHAR_PET ? CBattle::kPetRecordBytes : CBattle::kRecordBytes, 0);
    record[0] = slot;
    // The key takes four bytes, 1 to 4, in little-endian order.
    vexel::netio::putLE32(&record[1], key);
    record[9] = kind;
    record[10] = 20;
    record[12] = record[20] = 10;
    // The owner's place and the name belong to the longer pet record only; for a player the owner
    // argument is ignored.
    if (kind == BATTLECHAR_PET) {
        record[28] = owner;
        record[31] = 'R';
    }
    return record;
}

// Gives each case a world whose user is user_ at level 20, a HUD group for the plates to hang in,
// and a battle that can be filled and stopped. World, battle and plate screen are shared by the
// whole process, so whatever a case puts there has to be taken back in TearDown.
class NamePlateTest : public ClientCharTest {
protected:
    void SetUp() override {
        ClientCharTest::SetUp();
        // Both files are written before the loaded tables are dropped, so that the next lookup
        // reads these texts and not what an earlier case loaded.
        config_->write("chartag.xml", tagTable());
        config_->write("stringres.xml", R"(<?xml version="1.0" encoding="gb2312"?>
<root>
  <string id="PET_PRIFIX1" str="[A]" />
  <string id="PET_PRIFIX2" str="[B]" />
  <string id="PET_PRIFIX3" str="[C]" />
  <string id="PET_PRIFIX4" str="[D]" />
</root>)");
        g_StringRes.clear();
        CClientCharBase::releaseCharTagConfig();
        hud_ = make<vexel::engine::Group>("Group");
        // No projection matrix and a 0 by 0 screen: the cases that check positions set their own.
        CClientCharBase::setPlateScreen(hud_.get(), nullptr, 0, 0);
        world_ = theView().GetGame();
        // The world holds a bare pointer to a member of the fixture, so TearDown has to clear it
        // before the fixture is destroyed.
        world_->m_pUser = &user_;
        // Level 20 is the base of the monster colours, which go by the difference to the user's
        // level.
        user_.setLevel(20);
        setDisplayOptions(0);
        savedState_ = screenState();
    }
    // The order matters: the battle lets go of its characters first, the world's pointers are
    // cleared before the world ends, and the plates give up the HUD group before hud_ drops its
    // reference.
    void TearDown() override {
        leaveBattle();
        screenState() = savedState_;
        CDlgPet::Destroy();
        CClientCharBase::clearEffectTexts();
        world_->m_pUser = nullptr;
        // A case may have left this on one of its local characters, which is already destroyed
        // when TearDown runs.
        world_->m_pMouseOnChar = nullptr;
        theView().endWorld();
        CClientCharBase::setPlateScreen(nullptr, nullptr, 0, 0);
        hud_ = {};
        CClientCharBase::releaseCharTagConfig();
        g_StringRes.clear();
        g_IconRes.release();
        ClientCharTest::TearDown();
    }

    // The fixture's name colour id of a character, after a refresh.
    static std::vector<int> ids(const CClientCharBase& c) {
        // Entry 0 is the name's colour id, the others belong to the further plate lines. An id of
        // -1 means that no colour is given.
        int32_t out[CClientCharBase::kPlateSlots];
        c.plateColourIds(out);
        return std::vector<int>(out, out + CClientCharBase::kPlateSlots);
    }

    // The process's battle running (waiting for its first round), or at
    // peace and no longer the running one.
    static void runBattle(bool on) {
        // Both the stage and the current battle are set, since a battle counts as running only
        // when the two agree.
        theBattle().setStage(on ? BATTLESTAGE_WAITING : BATTLESTAGE_PEACE);
        CBattle::setCurrent(on ? &theBattle() : nullptr);
    }
    // A character of the case standing in a place of the battle.
    void placeInBattle(int32_t slot, CClientCharBase* character) {
        // The battle gets a bare pointer to a character the case owns. The place is noted so that
        // leaveBattle can empty it before the battle clears itself.
        theBattle().slot(slot)->lpChar = character;
        placed_.push_back(slot);
    }
    // A combatant the battle seats from its record, as at a battle start.
    static CClientCharBase* seat(const std::vector<uint8_t>& record) {
        const uint8_t* cursor = record.data();
        const int32_t slot = theBattle().addCombatant(cursor, record.data() + record.size(), false);
        return theBattle().getChar(slot);
    }
    // The battle empty and stopped: the case's characters leave their
    // places (they are gone by now), and the battle's own teardown sends
    // what it seated, its hover, user and pet away.
    void leaveBattle() {
        // This has to come before Clear, which would otherwise find pointers to characters that
        // ended with the test body.
        for (int32_t slot : placed_) theBattle().slot(slot)->lpChar = nullptr;
        placed_.clear();
        theBattle().Clear();
        CBattle::setCurrent(nullptr);
    }

    CClientCharUser user_{0};
    CGame* world_ = nullptr;
    std::vector<int32_t> placed_;
    vexel::utils::AutoRef<vexel::engine::Group> hud_;
    int32_t savedState_ = 0;
};

// Outside a battle, kinds 0 to 3 give the name id kind + 1 and an unknown kind such as 7 falls
// back to 1. Buffers 68 and 69 are the two camps: opposite camps turn all four lines to 33, the
// same camp to 32, and a camp on one side only changes nothing. A battle overrides both, as the
// last row shows: kind 2 with opposite camps still gives 1.
TEST_F(NamePlateTest, PlayerColoursByNameKindCampAndBattle) {
    CClientCharPlayer other(0);
    struct Case {
        int32_t kind;
        int32_t userCamp, otherCamp;
        bool battle;
        std::vector<int> expected;
    } cases[] = {
        {0, 0, 0, false, {1, 19, 21, 22}},   {1, 0, 0, false, {2, 19, 21, 22}},
        {2, 0, 0, false, {3, 19, 21, 22}},   {3, 0, 0, false, {4, 19, 21, 22}},
        {7, 0, 0, false, {1, 19, 21, 22}},   {2, 0, 0, true, {1, 19, 21, 22}},
        {2, 68, 69, false, {33, 33, 33, 33}}, {2, 69, 69, false, {32, 32, 32, 32}},
        {2, 68, 0, false, {3, 19, 21, 22}},  {2, 0, 69, false, {3, 19, 21, 22}},
        {2, 68, 69, true, {1, 19, 21, 22}},
    };
    for (const Case& c : cases) {
        other.setNameColourKind(c.kind);
        // The same two characters serve every row, so the camp buffers of the row before are
        // removed first.
        user_.setLuaBuffers(0, nullptr);
        other.setLuaBuffers(0, nullptr);
        if (c.userCamp != 0) user_.addLuaBuffer(4, c.userCamp, 0, false);
        if (c.otherCamp != 0) other.addLuaBuffer(7, c.otherCamp, 0, false);
        runBattle(c.battle);
        EXPECT_EQ(ids(other), c.expected) << "kind " << c.kind << " camps " << c.userCamp << "/" << c.otherCamp
                                          << (c.battle ? " in battle" : "");
    }
    // The own player keeps its kind in a battle.
    user_.setNameColourKind(3);
    runBattle(true);
    // The last row left the user with camp 68, yet the id is still 3 + 1 = 4.
    EXPECT_EQ(ids(user_)[0], 4);
}

// For kind 1 the name colour goes by level difference in bands: below -5 gives 6, -5 to 5 gives 7,
// 6 to 10 gives 8, 11 to 15 gives 9, and above that 10. The pairs sit on both sides of each edge.
TEST_F(NamePlateTest, MonsterColoursByLevelDifferenceAndKind) {
    CClientCharMonster monster(0);
    monster.setMonsterKind(1);
    const std::pair<int32_t, int> levels[] = {{-6, 6}, {-5, 7}, {0, 7}, {5, 7}, {6, 8}, {10, 8},
                                               {11, 9}, {15, 9}, {16, 10}};
    for (const auto& [difference, expected] : levels) {
        monster.setLevel(user_.Level() + difference);
        EXPECT_EQ(ids(monster), (std::vector<int>{expected, 20, -1, -1})) << "difference " << difference;
    }
    // The monster is still 16 levels above the user from the loop before, which gave 10 for kind
    // 1. For these kinds the level no longer counts.
    const std::pair<int32_t, int> kinds[] = {{2, 16}, {3, 16}, {4, 17}, {5, 17}, {6, 35}, {7, -1}, {0, -1}};
    for (const auto& [kind, expected] : kinds) {
        monster.setMonsterKind(kind);
        EXPECT_EQ(ids(monster)[0], expected) << "kind " << kind;
    }
    // Another kind keeps the colour the name had.
    monster.setMonsterKind(1);
    // Six levels above the user gives id 8. The refresh for kind 9 then has no new name id to
    // apply, so 8 must still be read back.
    monster.setLevel(user_.Level() + 6);
    monster.refreshPlateColours();
    monster.setMonsterKind(9);
    monster.refreshPlateColours();
    EXPECT_EQ(colourId(monster.getPlateColor(0)), 8);
    EXPECT_EQ(colourId(monster.getPlateColor(1)), 20);
}

// Type 212 is coloured by camp: NPC camp 0 goes with user camp 68 and camp 1 with 69. A match
// gives 29, a mismatch 30, camp 2 gives 31 even for a user without a camp, and any other pairing
// here falls to 15.
TEST_F(NamePlateTest, NpcColoursByTypeAndCamp) {
    CClientCharNPC npc(0);
    struct Case {
        int32_t type, camp, userCamp;
        int expected;
    } cases[] = {
        {211, 0, 0, 34}, {212, 2, 0, 31},  {212, 0, 68, 29}, {212, 1, 68, 30}, {212, 0, 69, 30},
        {212, 1, 69, 29}, {212, 0, 0, 15}, {212, 5, 68, 15}, {213, 0, 68, 15}, {5, 0, 68, 0},
    };
    for (const Case& c : cases) {
        npc.setNPCType(c.type);
        npc.setCamp(c.camp);
        user_.setLuaBuffers(0, nullptr);
        if (c.userCamp != 0) user_.addLuaBuffer(0, c.userCamp, 0, false);
        EXPECT_EQ(ids(npc), (std::vector<int>{c.expected, 20, -1, -1}))
            << "type " << c.type << " camp " << c.camp << " user camp " << c.userCamp;
    }
}

TEST_F(NamePlateTest, PetColoursAndNamePrefixes) {
    CClientCharPet stray(0);
    stray.setPetKind(3);
    EXPECT_EQ(ids(stray), (std::vector<int>{28, -1, -1, -1})) << "a pet without owner";

    // setShownPet takes over the pet, so only the bare pointer is left to the case. It is good as
    // long as the user keeps this pet.
    auto owned = std::make_unique<CClientCharPet>(0);
    CClientCharPet* pet = owned.get();
    user_.setShownPet(std::move(owned));
    // With an owner, kinds 1 to 5 give 22 + kind, for example 3 gives 25. Kinds 0 and 6 lie
    // outside and get 28, the same as a pet without owner.
    for (const auto& [kind, expected] : {std::pair<int, int>{1, 23}, {3, 25}, {5, 27}, {6, 28}, {0, 28}}) {
        pet->setPetKind(static_cast<uint8_t>(kind));
        EXPECT_EQ(ids(*pet)[0], expected) << "kind " << kind;
    }

    // Another player's pet under camps.
    CClientCharPlayer other(0);
    auto theirs = std::make_unique<CClientCharPet>(0);
    CClientCharPet* foreign = theirs.get();
    other.setShownPet(std::move(theirs));
    foreign->setPetKind(2);
    // The pet takes its camp from its owner: user 68 against owner 69 gives 33. Adding under the
    // same first argument, 2, then replaces 69 with 68 and gives 32, and deleting it brings back
    // the kind's own colour, 22 + 2 = 24.
    user_.addLuaBuffer(1, 68, 0, false);
    other.addLuaBuffer(2, 69, 0, false);
    EXPECT_EQ(ids(*foreign)[0], 33);
    other.addLuaBuffer(2, 68, 0, false);
    EXPECT_EQ(ids(*foreign)[0], 32);
    other.delLuaBuffer(2);
    EXPECT_EQ(ids(*foreign)[0], 24);

    // In a battle only the user's battle pet shows its kind (the pet
    // list's battle pet): the user seated in place 2, the pet the record
    // gives to that place in place 7. The world's pets are not it.
    givePets({petRecordOf(0, 4)});
    setBattlePet(0);
    // The user's key, 7, is the one in the player record seated next, which is how the battle can
    // tell which place is the user's.
    user_.setMPID(rvMPID(7, 0));
    ASSERT_NE(seat(combatantRecord(2, 7, BATTLECHAR_PLAYER)), nullptr);
    CClientCharBase* battlePet = seat(combatantRecord(7, 50, BATTLECHAR_PET, 2));
    ASSERT_NE(battlePet, nullptr);
    runBattle(true);
    ASSERT_EQ(theBattle().getUserPetChar(), battlePet);
    // The seated record carries no pet kind; the 4 comes from the pet list, so the id is 22 + 4 =
    // 26.
    EXPECT_EQ(ids(*battlePet)[0], 26);
    EXPECT_EQ(ids(*pet)[0], 28);
    // This pet has kind 2 and gave 24 just above, so its 28 here is the battle's doing.
    EXPECT_EQ(ids(*foreign)[0], 28);

    // Quality bands of the prefix.
    pet->setName("Rex");
    // The prefix changes at 800, 700 and 600, each the lowest quality of its band: 700 is still
    // [B], 699 is already [C].
    for (const auto& [quality, prefix] : {std::pair<int, const char*>{800, "[A]"}, {799, "[B]"}, {700, "[B]"},
                                         {699, "[C]"}, {600, "[C]"}, {599, "[D]"}, {0, "[D]"}}) {
        pet->setQuality(quality);
        EXPECT_EQ(pet->displayName(), std::string(prefix) + "Rex") << "quality " << quality;
    }
}

TEST_F(NamePlateTest, NameVisibilityByDisplayOptionsMouseAndShift) {
    // The display options count only on the world screen, so the state is set before any name is
    // checked.
    screenState() = kScreenWorld;
    CClientCharPlayer other(0);
    ASSERT_TRUE(other.loadLook(0, false));
    other.setName("Bob");
    EXPECT_FALSE(other.isNameVisible()) << "option 0x20 off";
    EXPECT_EQ(other.getPlateLine(CClientCharBase::kPlateName), nullptr) << "lines are made on first need";

    // With all options off, only the mouse can show the name here. The plate is refreshed by hand
    // after each change, because this case has no running frame to do it.
    world_->m_pMouseOnChar = &other;
    other.updateHeadText();
    EXPECT_TRUE(other.isNameVisible()) << "under the mouse";
    vexel::engine::Ntextsegment* name = other.getPlateLine(CClientCharBase::kPlateName);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->getText(), "Bob");
    EXPECT_TRUE(name->isShown());
    EXPECT_EQ(name->getParent(), hud_.get());
    EXPECT_EQ(colourId(name->getColor().m), 1);

    world_->m_pMouseOnChar = nullptr;
    other.updateHeadText();
    EXPECT_FALSE(other.isNameVisible());
    EXPECT_FALSE(name->isShown());

    theView().OnKeyDown(116);  // Shift
    other.updateHeadText();
    EXPECT_TRUE(other.isNameVisible()) << "the modifier key";
    // The key has to be released again, or it would go on showing names in the checks below.
    theView().OnKeyUp(116);
    other.updateHeadText();
    EXPECT_FALSE(other.isNameVisible());

    setDisplayOptions(0x20);
    other.updateHeadText();
    EXPECT_TRUE(other.isNameVisible()) << "option 0x20 on";

    // Outside the world no option holds.
    screenState() = kScreenSelect;
    other.updateHeadText();
    EXPECT_FALSE(other.isNameVisible());
    screenState() = kScreenWorld;

    // The options of the other kinds; NPC types that never show names.
    struct Case {
        CClientCharBase* who;
        uint32_t options;
        bool visible;
    };
    CClientCharNPC npc(0);
    ASSERT_TRUE(npc.loadLook(0, false));
    CClientCharMonster monster(0);
    ASSERT_TRUE(monster.loadLook(0, false));
    ASSERT_TRUE(user_.loadLook(0, false));
    npc.setNPCType(5);
    // Bit 0x8 is for the user's own name, 0x20 for other players, 0x40 for NPCs and monsters. Each
    // character is tried with its own bit and with one belonging to another kind.
    Case cases[] = {{&user_, 0x8, true}, {&user_, 0x20, false}, {&npc, 0x40, true}, {&npc, 0x20, false},
                    {&monster, 0x40, true}, {&monster, 0x8, false}};
    for (const Case& c : cases) {
        setDisplayOptions(c.options);
        c.who->updateHeadText();
        EXPECT_EQ(c.who->isNameVisible(), c.visible) << "type " << c.who->GetCharType() << " options " << c.options;
    }
    // The NPC option is on, so a hidden name can only come from the type.
    setDisplayOptions(0x40);
    for (int32_t type : {8, 212, 206, 210}) {
        npc.setNPCType(type);
        npc.updateHeadText();
        EXPECT_FALSE(npc.isNameVisible()) << "NPC type " << type;
    }
    // A battle copy shows its name only while a battle runs, a world
    // character only outside one.
    setDisplayOptions(0x20);
    // The argument 1 makes this a battle copy, the same scene kind the tag case sets with
    // setSceneKind.
    CClientCharPlayer copy(1);
    ASSERT_TRUE(copy.loadLook(0, false));
    copy.updateHeadText();
    EXPECT_FALSE(copy.isNameVisible());
    placeInBattle(3, &copy);
    runBattle(true);
    copy.updateHeadText();
    other.updateHeadText();
    EXPECT_FALSE(other.isNameVisible());
    EXPECT_TRUE(copy.isNameVisible());
    // Without the option, the battle's hovered combatant shows its name;
    // the battle refreshes the plate as the mouse comes and goes.
    setDisplayOptions(0);
    copy.updateHeadText();
    EXPECT_FALSE(copy.isNameVisible());
    // 3 is the place the copy was put in above, and -1 means no place under the mouse. No
    // updateHeadText follows, so the visibility shows that the battle did the refresh.
    theBattle().updateMouseCursor(3);
    ASSERT_EQ(theBattle().getMouseOnChar(), &copy);
    EXPECT_TRUE(copy.isNameVisible());
    theBattle().updateMouseCursor(-1);
    EXPECT_FALSE(copy.isNameVisible());
}

TEST_F(NamePlateTest, HeadTagsAndHeadIconsCheckTheirIndexes) {
    CClientCharPlayer c(0);
    ASSERT_TRUE(c.loadLook(0, false));
    ScopedLogCapture log;
    // Tags run from 0 to 9, so 10 is the first index past the end. Both bad indexes are logged and
    // otherwise ignored.
    c.setTag(10, true);
    c.setTag(-1, true);
    EXPECT_EQ(log.count("Error: addtag (10)"), 1);
    EXPECT_EQ(log.count("Error: addtag (-1)"), 1);
    c.setTag(0, true);
    ASSERT_NE(c.getTagNode(0), nullptr);
    EXPECT_EQ(c.getTagNode(0)->getParent(), c.getTagNode());
    EXPECT_TRUE(c.isShownTag(0));
    c.setTag(5, true);  // the table has no scene for it
    EXPECT_EQ(log.count("load tag 5 failed"), 1);
    EXPECT_TRUE(c.isShownTag(5));
    // Hiding a tag only takes its node off the parent. The node itself is kept, which is why it
    // can still be asked for its parent below.
    c.setTag(0, false);
    EXPECT_FALSE(c.isShownTag(0));
    EXPECT_EQ(c.getTagNode(0)->getParent(), nullptr);

    // A battle copy hides tags 0 and 1 and takes them back when wanted.
    c.setTag(0, true);
    // Tag 7 goes the opposite way to 0 and 1: after the refresh it is shown on the battle copy and
    // hidden on the world character.
    c.setTag(7, true);
    c.setSceneKind(1);
    c.refreshBattleTags();
    EXPECT_FALSE(c.isShownTag(0));
    EXPECT_TRUE(c.isShownTag(7));
    c.setSceneKind(0);
    c.refreshBattleTags();
    EXPECT_TRUE(c.isShownTag(0));
    EXPECT_FALSE(c.isShownTag(7));
    EXPECT_FALSE(c.isShownTag(1)) << "not wanted, not returned";

    // Icons fill the entries from 0 upwards and the entry's index is returned. Texts draw on the
    // same ten entries, so setHeadText fails as well once they are full.
    for (int32_t i = 0; i < 10; ++i) EXPECT_EQ(c.setHeadIcon(100 + i, i, -i, 16, 16), i);
    EXPECT_EQ(c.setHeadIcon(200, 0, 0, 16, 16), -1) << "all ten used";
    EXPECT_EQ(c.setHeadText("x", 0, 0, 16, 16, 255, 0, 0, 255), -1);
    EXPECT_EQ(c.getHeadIconCount(), 10);
    // 10 is one past the last entry. Resetting returns -1, while removing has no result, so the
    // count afterwards is what shows that nothing was removed.
    for (int32_t bad : {10, -1, 11}) {
        EXPECT_EQ(c.resetHeadText(bad, "x", 0, 0, 1, 1, 0, 0, 0, 255), -1) << bad;
        EXPECT_EQ(c.resetHeadIcon(bad, 7, 0, 0, 1, 1), -1) << bad;
        c.removeHeadIcon(bad);
    }
    EXPECT_EQ(c.getHeadIconCount(), 10);
    // Removing leaves a gap and does not move later entries up: 3 cannot be reset while empty, and
    // the next new text fills it.
    c.removeHeadIcon(3);
    EXPECT_EQ(c.getHeadIconCount(), 9);
    EXPECT_EQ(c.resetHeadIcon(3, 7, 0, 0, 1, 1), -1) << "an empty entry";
    EXPECT_EQ(c.setHeadText("hi", 4, 5, 30, 12, 10, 20, 30, 255), 3) << "the first free entry";
    EXPECT_EQ(c.getHeadIconWidget(3)->getCaption(), "hi");
    EXPECT_EQ(c.resetHeadText(3, "ho", 1, 2, 3, 4, 0, 0, 0, 255), 3);
    EXPECT_EQ(c.getHeadIconWidget(3)->getCaption(), "ho");
    c.removeAllHeadIcon();
    EXPECT_EQ(c.getHeadIconCount(), 0);
}

TEST_F(NamePlateTest, LayoutFollowsTheProjectedHeadAndFoot) {
    screenState() = kScreenWorld;
    setDisplayOptions(0x20);
    // x and y scaled by a quarter, depth = z: a point projects straight.
    vexel::math::mat44 matrix;
    matrix.setIdentity();
    CClientCharBase::setPlateScreen(hud_.get(), &matrix, 800, 600);
    CClientCharPlayer c(0);
    ASSERT_TRUE(c.loadLook(0, false));
    c.setWorldPos(vexel::math::vec3(0.2f, -0.5f, 0.3f));
    c.setName("Ann");
    c.setGuildName("Guild");
    c.setShowHeadIcon(true);
    ASSERT_EQ(c.setHeadIcon(5, 10, -30, 16, 8), 0);
    c.updateScreenPositions();
    const vexel::math::vec3 p = c.getPosition();
    // The projected range -1 to 1 is spread over the screen, so x = 0.2 gives 0.2 * 400 + 400 =
    // 480. Screen y grows downwards, hence the subtraction, and the added 0.5 rounds to the
    // nearest pixel.
    const int32_t footX = static_cast<int32_t>(p[0] * 400.0f + 400.0f + 0.5f);
    const int32_t footY = static_cast<int32_t>(300.0f - p[1] * 300.0f + 0.5f);
    const int32_t headY = static_cast<int32_t>(300.0f - (p[1] + c.getHeight()) * 300.0f + 0.5f);
    ASSERT_EQ(footX, 480);
    EXPECT_EQ(c.GetPosScreenX(), footX);
    EXPECT_EQ(c.GetPosScreenY(), footY);
    EXPECT_EQ(c.GetHeadScreenX(), footX);
    EXPECT_EQ(c.GetHeadScreenY(), headY);
    EXPECT_FLOAT_EQ(c.GetScreenZ(), p[2]);

    // Lines are centred on the head, so the left edge plus half the text width gives back the
    // centre, whatever the font's width.
    auto at = [](vexel::engine::Ntextsegment* line) {
        int32_t x = 0, y = 0, w = 0;
        line->getPosition(&x, &y);
        line->getTextExtent(nullptr, nullptr, &w, nullptr);
        return std::vector<int32_t>{x + w / 2, y};
    };
    // The name stands 40 pixels above the head point and the guild 60.
    EXPECT_EQ(at(c.getPlateLine(CClientCharBase::kPlateName)), (std::vector<int32_t>{480, headY - 40}));
    EXPECT_EQ(at(c.getPlateLine(CClientCharBase::kPlateGuild)), (std::vector<int32_t>{480, headY - 60}));
    EXPECT_FLOAT_EQ(c.getPlateLine(CClientCharBase::kPlateName)->getDepth(), p[2]);
    const vexel::engine::GuiRect& icon = c.getHeadIconWidget(0)->getRect();
    // Icons are not centred: their offset is added straight to the head point, 480 + 10 = 490
    // across and 30 up.
    EXPECT_EQ(icon, (vexel::engine::GuiRect{490, headY - 30, 16, 8}));
    EXPECT_TRUE(c.getHeadIconWidget(0)->isVisible());

    // Behind the far plane the icons hide.
    c.setWorldPos(vexel::math::vec3(0.2f, -0.5f, 1.5f));
    c.updateScreenPositions();
    EXPECT_FALSE(c.getHeadIconWidget(0)->isVisible());
}

TEST_F(NamePlateTest, FloatingTextsFollowTheirKindsPathsAndExpire) {
    vexel::math::mat44 matrix;
    matrix.setIdentity();
    CClientCharBase::setPlateScreen(hud_.get(), &matrix, 800, 600);
    CClientCharPlayer c(0);
    c.setWorldPos(vexel::math::vec3(0.0f, -0.5f, 0.0f));
    c.updateScreenPositions();
    const int32_t midY = (c.GetHeadScreenY() + c.GetPosScreenY()) / 2;

    // The texts are added as kinds 1, 2, 0. The kinds array further down has to keep this order,
    // as effectTexts returns them in the order added.
    c.addEffectText("12", 0xff8000, 1);
    c.addEffectText("34", 0x00ff00, 2);
    c.addEffectText("56", 0x0000ff, 0);
    ASSERT_EQ(hud_->getChildCount(), 3u);
    std::vector<CClientCharBase::EffectTextState> texts = CClientCharBase::effectTexts();
    ASSERT_EQ(texts.size(), 3u);
    for (const auto& t : texts) {
        EXPECT_EQ(t.serial, c.getSerial());
        EXPECT_EQ(t.x0, 400 - t.w / 2);
    }
    EXPECT_EQ(texts[2].y0, midY - texts[2].h / 2) << "the newest sits at the middle";

    // Each kind's path at a few ages.
    auto expected = [](const CClientCharBase::EffectTextState& t, int kind) {
        const float a = t.age, w = float(t.w), h = float(t.h), x0 = float(t.x0), y0 = float(t.y0);
        float s = 1, x = 0, y = 0;
        if (kind == 1) {
            if (a <= 0.7f) {
                s = a < 0.15f ? a * 2 / 0.15f + 1 : a <= 0.55f ? 3 : (0.7f - a) * 2 / 0.15f + 1;
                x = x0 - s * w / 2;
                y = y0 - s * h / 2;
            } else {
                const float u = a - 0.7f;
                x = x0 + 200 * u - w / 2;
                y = y0 - 1000 * u + 2000 * u * u - h / 2;
            }
        } else if (kind == 2) {
            const float u = a > 0.2f ? a - 0.2f : 0.0f;
            s = a > 0.2f ? std::max(1.0f, (1 - u) * 4) : a * 4 / 0.2f;
            x = x0 + 150 * u - s * w / 2;
            y = y0 - 800 * u + 900 * u * u - s * h / 2;
        } else {
            x = x0 - w / 2;
            y = y0 - h / 2 - 150 * a;
        }
        // The positions are whole pixels cut towards zero, so the expected values are cut the same
        // way to compare exactly.
        return std::vector<float>{s, float(int32_t(x)), float(int32_t(y))};
    };
    const int kinds[3] = {1, 2, 0};
    float age = 0.0f;
    // The steps reach the ages 0.1, 0.15, 0.35, 0.65, 0.75, 0.9 and 1.1, so kind 1 is seen
    // growing, holding, shrinking and flying, and all three texts are still alive at the end.
    for (float dt : {0.1f, 0.05f, 0.2f, 0.3f, 0.1f, 0.15f, 0.2f}) {
        CClientCharBase::updateEffectTexts(dt);
        age += dt;
        texts = CClientCharBase::effectTexts();
        ASSERT_EQ(texts.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(texts[i].age, age, 1e-5f);
            // The expected path uses the text's own age rather than the sum kept here, so a tiny
            // difference in adding cannot upset the exact comparison.
            EXPECT_EQ((std::vector<float>{texts[i].scale, float(texts[i].x), float(texts[i].y)}),
                      expected(texts[i], kinds[i]))
                << "kind " << kinds[i] << " at " << age;
        }
        // A kind-2 text does not move sideways while it grows.
        if (age < 0.2f) {
            EXPECT_EQ(texts[1].x + int32_t(texts[1].scale * float(texts[1].w) / 2), texts[1].x0);
        }
    }
    // Kind 0 rises 150 pixels a second.
    EXPECT_EQ(texts[2].y, int32_t(float(texts[2].y0) - float(texts[2].h) / 2 - 150.0f * age));

    CClientCharBase::updateEffectTexts(0.2f);  // past 1.2 s
    // Expired texts must leave both the shared list and the HUD group, otherwise their nodes would
    // stay on the screen.
    EXPECT_TRUE(CClientCharBase::effectTexts().empty());
    EXPECT_EQ(hud_->getChildCount(), 0u);

    // Hiding a character clears every floating text.
    c.addEffectText("1", 0xffffff, 0);
    ASSERT_TRUE(c.loadLook(0, false));
    c.setShow(false, false);
    EXPECT_TRUE(CClientCharBase::effectTexts().empty());
    EXPECT_EQ(hud_->getChildCount(), 0u);
}

}  // namespace
}  // namespace ferro::test
