// What a character wears (game/characters/CharEquip.cpp): the sample
// player dressed from parts (look 10) with the sample items, the second
// set's rules for the parts it does not cover and the two-handed weapons,
// checked on the model's appearance table; and the gem glows from the
// sample embed_effect.xml.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CharacterFixture.h"
#include "engine/animation/CharacterPlayer.h"
#include "engine/scene/files/EngineClasses.h"
#include "game/data/EffectRes.h"
#include "game/data/ItemDB.h"
#include "kernel/luahost/LuaManager.h"
#include "platform/HostFiles.h"

namespace ferro::test {
namespace {

namespace fs = std::filesystem;
using vexel::engine::CharacterPlayer;

// Sample items (scripts/sample/equipment.py) and their model ids.
constexpr uint32_t kHelm = 901;        // model 1
constexpr uint32_t kSword = 902;       // one-handed, model 2
constexpr uint32_t kGreatsword = 903;  // two-handed, model 3
constexpr uint32_t kShield = 904;      // off-hand, model 4
constexpr uint32_t kRing = 905;
constexpr uint32_t kArmour = 907;  // model 1
constexpr uint8_t kAttackGem = 40, kDefenceGem = 41, kHpGem = 42;
// Appearance entries of model parts 0..8.
constexpr int32_t kEntries[9] = {1, 2, 3, 4, 6, 7, 5, 12, 13};

uint64_t bit(int n) { return uint64_t(1) << n; }

class CharEquip : public ClientCharTest {
protected:
    void SetUp() override {
        ClientCharTest::SetUp();
        config_.reset();  // the sample's own configuration folder instead
        vexel::kernel::l3Kernel_CreateDirectory("/data");
        ASSERT_TRUE(vexel::kernel::l3Kernel_Mount("/data", vexel::kernel::kMountHostFolder,
                                                  dataPath("../data/sample/site").string().c_str()));
        CClientCharBase::releaseCharLookConfig();
        CClientCharBase::releaseEmbedEffectConfig();
        // The effect table is read once from whatever /data held then; an
        // earlier case may have read another folder's.
        g_EffectRes.release();
        std::string items;
        ASSERT_TRUE(platform::readWholeFile(dataPath("../data/sample/site/config/item.xml").string(), &items));
        ASSERT_TRUE(ItemDBClient::getInstance().parseItemXml(items));
        vexel::engine::fillCharacterPlayerEngineClasses();
        // The helm and face parts show what is worn.
        setDisplayOptions(0x800 | 0x1000);
    }
    void TearDown() override {
        CClientCharBase::releaseCharLookConfig();
        CClientCharBase::releaseEmbedEffectConfig();
        // The gem glows read the sample's effect table.
        g_EffectRes.release();
        // The next lookup reads the item tables of its own case again.
        ItemDBClient::getInstance().parseItemXml("<?xml version=\"1.0\"?>\n<root>\n</root>\n");
        vexel::kernel::l3Kernel_Unmount("/data");
        ClientCharTest::TearDown();
    }

    static tarrow::Item item(uint8_t slot, uint32_t id, uint16_t durability = 3000,
                             std::vector<uint8_t> gems = {}) {
        tarrow::Item out{};
        out._nID = id;
        out._cSlot = slot;
        out._wCountOrEndure = durability;
        out._wCurrEndureMax = 3000;
        for (size_t i = 0; i < gems.size() && i < 4; ++i) out.hole[i] = gems[i];
        return out;
    }
    // A sample player with hair style 5 (what the head shows without a helm).
    static std::unique_ptr<CClientCharPlayer> samplePlayer() {
        auto player = std::make_unique<CClientCharPlayer>(0);
        player->setLook(0x00000005u, 0);
        if (!player->loadLook(10, true)) return nullptr;
        return player;
    }
    static CharacterPlayer* modelOf(CClientCharBase& c) { return dynamic_cast<CharacterPlayer*>(c.getModelNode()); }
    // The appearance entries of model parts 0..8.
    static std::vector<int32_t> shown(CClientCharBase& c) {
        std::vector<int32_t> out;
        for (int32_t entry : kEntries) out.push_back(modelOf(c)->getAppearance(entry));
        return out;
    }
};

TEST_F(CharEquip, TheShownPartsOfEachSuitAndTheTwoHandRulesReachTheAppearanceTable) {
    struct Row {
        const char* what;
        uint8_t suit;
        uint64_t switches;
        std::vector<tarrow::Item> worn;
        std::vector<uint32_t> items;    // getShownPartItem of parts 0..8
        std::vector<int32_t> entries;   // appearance entries of parts 0..8
    } rows[] = {
        {"the first set worn", 0, 0, {item(0, kHelm), item(2, kArmour), item(7, kSword), item(8, kShield)},
         {kHelm, 0, kArmour, 0, 0, 0, 0, kSword, kShield}, {1, 0, 1, 0, 0, 0, 0, 2, 4}},
        {"suit 1 without switches shows none of the first set", 1, 0, {item(0, kHelm), item(7, kSword)},
         {0, 0, 0, 0, 0, 0, 0, 0, 0}, {5, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"suit 1 shows its own parts", 1, 0, {item(12, kHelm), item(14, kArmour), item(19, kSword)},
         {kHelm, 0, kArmour, 0, 0, 0, 0, kSword, 0}, {1, 0, 1, 0, 0, 0, 0, 2, 0}},
        {"switch bit 17 + part lends the first set's part", 1, bit(17) | bit(19), {item(0, kHelm), item(2, kArmour)},
         {kHelm, 0, kArmour, 0, 0, 0, 0, 0, 0}, {1, 0, 1, 0, 0, 0, 0, 0, 0}},
        {"a second-set part with count 0 is empty", 1, 0, {item(12, kHelm, 0), item(0, kHelm)},
         {0, 0, 0, 0, 0, 0, 0, 0, 0}, {5, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"bit 24: the first set's one-handed weapon beside the second off-hand", 1, bit(24),
         {item(7, kSword), item(20, kShield)}, {0, 0, 0, 0, 0, 0, 0, kSword, kShield}, {5, 0, 0, 0, 0, 0, 0, 2, 4}},
        {"bit 24: a first-set two-hander hides behind the second off-hand", 1, bit(24),
         {item(7, kGreatsword), item(20, kShield)}, {0, 0, 0, 0, 0, 0, 0, 0, kShield}, {5, 0, 0, 0, 0, 0, 0, 0, 4}},
        {"bit 25: the first off-hand beside a second one-hander", 1, bit(25), {item(19, kSword), item(8, kShield)},
         {0, 0, 0, 0, 0, 0, 0, kSword, kShield}, {5, 0, 0, 0, 0, 0, 0, 2, 4}},
        {"bit 25: no off-hand beside a second two-hander", 1, bit(25), {item(19, kGreatsword), item(8, kShield)},
         {0, 0, 0, 0, 0, 0, 0, kGreatsword, 0}, {5, 0, 0, 0, 0, 0, 0, 3, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto player = samplePlayer();
        ASSERT_NE(player, nullptr);
        ASSERT_NE(modelOf(*player), nullptr);
        player->setSwitches(row.switches);
        for (const tarrow::Item& worn : row.worn) player->SetEquip(worn._cSlot, &worn);
        player->setSuit(row.suit, true, true);
        std::vector<uint32_t> items;
        for (int32_t part = 0; part < 9; ++part) items.push_back(player->getShownPartItem(part));
        EXPECT_EQ(items, row.items);
        EXPECT_EQ(shown(*player), row.entries);
    }
}

TEST_F(CharEquip, AFirstSetTwoHanderPutOnBesideTheShownSecondOffhandIsHidden) {
    auto player = samplePlayer();
    ASSERT_NE(player, nullptr);
    player->setSwitches(bit(24));
    const tarrow::Item shield = item(20, kShield), greatsword = item(7, kGreatsword), sword = item(7, kSword);
    player->SetEquip(20, &shield);
    player->setSuit(1, true, true);
    player->equipItem(sword, 255);
    EXPECT_EQ(modelOf(*player)->getAppearance(12), 2);
    player->equipItem(greatsword, 255);
    EXPECT_EQ(modelOf(*player)->getAppearance(12), 0);
    EXPECT_EQ(modelOf(*player)->getAppearance(13), 4);
}

// Another player showing the first set keeps what it shows when the second
// set gains or loses an item; once the second set shows, the item is there.
TEST_F(CharEquip, ASecondSetItemLeavesTheShownFirstSetAsItIs) {
    auto player = samplePlayer();
    ASSERT_NE(player, nullptr);
    const tarrow::Item helm = item(0, kHelm), armour = item(2, kArmour), robe = item(14, kArmour);
    player->SetEquip(0, &helm);
    player->SetEquip(2, &armour);
    player->setSuit(0, true, true);
    const std::vector<int32_t> before = shown(*player);
    ASSERT_EQ(before, (std::vector<int32_t>{1, 0, 1, 0, 0, 0, 0, 0, 0}));
    player->equipItem(robe, 255);
    EXPECT_EQ(shown(*player), before);
    EXPECT_EQ(uint32_t(player->getEquipItem(14)->_nID), kArmour);
    player->SetEquip(14, nullptr);
    EXPECT_EQ(shown(*player), before);
    player->SetEquip(14, &robe);
    player->setSuit(1, true, true);
    EXPECT_EQ(player->getShownPartItem(2), kArmour);
    EXPECT_EQ(player->getShownPartItem(0), 0u);
}

TEST_F(CharEquip, PartsNineAndTenStayOnAndOnlyAnEmptiedItemLosesItsModel) {
    auto player = samplePlayer();
    ASSERT_NE(player, nullptr);
    const tarrow::Item necklace = item(9, kRing), ring = item(22, kRing), sword = item(7, kSword);
    for (const tarrow::Item* worn : {&necklace, &ring, &sword}) player->SetEquip(worn->_cSlot, worn);
    player->setSuit(0, true, true);

    EXPECT_FALSE(player->unequipItem(9, 255));
    EXPECT_FALSE(player->unequipItem(22, 255));
    EXPECT_EQ(uint32_t(player->getEquipItem(9)->_nID), kRing);
    EXPECT_EQ(uint32_t(player->getEquipItem(22)->_nID), kRing);

    // Lower durability keeps the sword on the model; none at all takes it off.
    player->changeEquip(7, 1200, 3000);
    EXPECT_EQ(player->getEquipItem(7)->_wCountOrEndure, 1200);
    EXPECT_EQ(modelOf(*player)->getAppearance(12), 2);
    player->changeEquip(7, 0, 3000);
    EXPECT_EQ(modelOf(*player)->getAppearance(12), 0);
    player->changeEquip(7, 800, 3000);
    EXPECT_EQ(modelOf(*player)->getAppearance(12), 2);

    // Slots past the 24 records are refused.
    ScopedLogCapture log;
    player->changeEquip(24, 0, 0);
    player->setSuit(2, true, true);
    EXPECT_EQ(player->getSuit(), 0);
    EXPECT_EQ(log.count("is not an equipment slot"), 1);
    EXPECT_EQ(log.count("suit 2 does not exist"), 1);

    EXPECT_TRUE(player->unequipItem(7, 255));
    EXPECT_EQ(uint32_t(player->getEquipItem(7)->_nID), 0u);
    EXPECT_EQ(modelOf(*player)->getAppearance(12), 0);
}

TEST_F(CharEquip, TheGemsOfTheShownSuitLightTheSampleGlows) {
    auto player = samplePlayer();
    ASSERT_NE(player, nullptr);
    CharacterPlayer* model = modelOf(*player);
    struct Case {
        const char* what;
        std::vector<tarrow::Item> worn;
        int32_t weaponGlow, offhandGlow;
        bool hpGlow;
    } cases[] = {
        // One attack gem of level 3 on the sword: "attack" level 1 (1..5).
        {"an attack gem", {item(7, kSword, 3000, {kAttackGem})}, 1, -1, false},
        // Two attack gems (6): level 2; a defence gem (4) on the shield.
        {"two attack gems and a defence gem",
         {item(7, kSword, 3000, {kAttackGem, kAttackGem}), item(8, kShield, 3000, {kDefenceGem})}, 2, 1, false},
        // A gem byte of 200 is no gem: attack and magic attack 0 give -1.
        {"a gem byte of 200", {item(7, kSword, 3000, {200})}, -1, -1, false},
        {"a weapon without gems", {item(7, kSword)}, -1, -1, false},
        // The hp gem (level 5) on the body: the "hp" effect hangs at slot 0.
        {"an hp gem on the body", {item(2, kArmour, 3000, {kHpGem}), item(7, kSword)}, -1, -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        player->setEquipList(nullptr, 0);
        for (const tarrow::Item& worn : c.worn) player->SetEquip(worn._cSlot, &worn);
        ASSERT_TRUE(player->changeEmbedEffect());
        EXPECT_EQ(model->getWeaponEffect(), c.weaponGlow);
        EXPECT_EQ(model->getOffhandEffect(), c.offhandGlow);
        EXPECT_EQ(player->getEmbedNode(0) != nullptr, c.hpGlow);
    }
    int32_t totals[CClientCharBase::kEmbedTypes];
    player->embedTotals(totals);
    EXPECT_EQ(totals[23], 5);
    EXPECT_EQ(totals[5], 0);
}

TEST_F(CharEquip, AnEmbedTableThatCannotBeUsedIsLoggedAndChangesNoGlow) {
    ScopedLogCapture log;
    EXPECT_FALSE(CClientCharBase::parseEmbedEffectConfig("<?xml version=\"1.0\"?><table/>"));
    EXPECT_EQ(log.count("[CClientCharBase::changeEmbedEffect]no root item."), 1);
    EXPECT_TRUE(CClientCharBase::parseEmbedEffectConfig(
        "<root><effect type=\"attack\" level_1=\"3\" level_1_start=\"1\" level_1_end=\"9\"/></root>"));
    EXPECT_EQ(log.count("Embed effect num is too small"), 1);
    EXPECT_STREQ(CClientCharBase::embedLevelText("attack", 9), "3");
    EXPECT_EQ(CClientCharBase::embedLevelText("attack", 10), nullptr);
    EXPECT_EQ(CClientCharBase::embedLevelText("hp", 1), nullptr);

    CClientCharBase::releaseEmbedEffectConfig();
    vexel::kernel::l3Kernel_Unmount("/data");
    auto player = std::make_unique<CClientCharPlayer>(0);
    EXPECT_FALSE(player->changeEmbedEffect());
    EXPECT_EQ(log.count("[CClientCharBase::changeEmbedEffect]Create failed, open /data/config/embed_effect.xml failed"),
              1);
}

}  // namespace
}  // namespace ferro::test
