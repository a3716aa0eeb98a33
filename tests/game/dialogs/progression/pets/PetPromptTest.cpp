// The pet tool tips other dialogs show: the full one with its price, the
// stall's and the battle command bar's, with the sample monsters, skills
// and pet scripts.
#include "PetDialogsFixture.h"

#include "engine/gui/popups/Prompt.h"
#include "game/data/ItemDB.h"
#include "platform/Text.h"

namespace ferro::test {
namespace {

// Checks the pet tool tips by building a prompt through the pet dialog and comparing its lines
// with text formatted from the same string resources. Each test first fills the pet list or feeds
// it a list message, sometimes edits the record in place, and then asks for the prompt. Expected
// strings come from the live monster, skill and string tables, while level, vitality and faith
// figures are worked out by hand. The helpers turn a prompt line into comparable text and search
// for it, so a test can check by position or by content.
class PetPrompts : public PetDialogs {
protected:
    static std::string line(const vexel::engine::QePrompt& prompt, size_t n) {
        // Callers pass size() - 1 for the last line; on an empty prompt that wraps to the largest
        // size_t and ends here instead of reading out of range.
        if (n >= prompt.getLines().size()) return "(none)";
        return platform::fromUtf16(prompt.getLines()[n].text, platform::CodePage::Cp936).value_or("(bad)");
    }
    // The value goes in as a string because prices arrive already grouped with commas; the pattern
    // behind the key must therefore take one string argument.
    static std::string text(const char* key, const std::string& value) {
        char out[256];
        std::snprintf(out, sizeof out, g_StringRes.GetString(key), value.c_str());
        return out;
    }
    static size_t find(const vexel::engine::QePrompt& prompt, const std::string& wanted) {
        for (size_t n = 0; n < prompt.getLines().size(); ++n)
            if (line(prompt, n) == wanted) return n;
        return size_t(-1);
    }
};

TEST_P(PetPrompts, PricesTakeACommaBeforeEveryGroupOfThreeDigits) {
    const struct {
        uint32_t price;
        // The pairs sit on the edges of the grouping: 999 stays bare, 1000 gains its first comma,
        // and the largest 32-bit value shows that the price is not treated as signed.
        const char* text;
    } cases[] = {{0, "0"},           {999, "999"},           {1000, "1,000"},
                 {12345, "12,345"},  {100000000, "100,000,000"}, {4294967295u, "4,294,967,295"}};
    for (const auto& c : cases) EXPECT_EQ(CDlgPet::formatPrice(c.price), c.text) << c.price;
}

TEST_P(PetPrompts, ThePriceLineIsRedOnlyAboveThePlayersMoney) {
    fill(1);
    item_->setGold(1000);
    const uint32_t itemColour = g_ItemDB->getItemColor(21);
    // If the item's own colour were this red, the cases below could not tell an affordable price
    // from one that is too high.
    ASSERT_NE(itemColour, 0xff0000ffu);
    const struct {
        uint32_t price;
        uint32_t colour;
        // With 1000 gold, a price of exactly 1000 still counts as affordable; 1001 is the first to
        // turn red.
        const char* text;
    } cases[] = {{999, itemColour, "999"}, {1000, itemColour, "1,000"}, {1001, 0xff0000ffu, "1,001"}};
    for (const auto& c : cases) {
        vexel::engine::QePrompt prompt;
        ASSERT_TRUE(pets_->createPetPrompt(pets_->getPetDataPtr(0), prompt, c.price, 0)) << c.price;
        ASSERT_FALSE(prompt.getLines().empty());
        EXPECT_EQ(line(prompt, prompt.getLines().size() - 1), text("STRING_SALEPET_PRICE", c.text)) << c.price;
        EXPECT_EQ(prompt.getLines().back().color, c.colour) << c.price;
    }
    // No price: no price line.
    vexel::engine::QePrompt none;
    ASSERT_TRUE(pets_->createPetPrompt(pets_->getPetDataPtr(0), none, 0, 0));
    EXPECT_EQ(line(none, none.getLines().size() - 1), hint("PET_SHOW_SKILL_SPACE_NUM", 2));
}

TEST_P(PetPrompts, TheFullToolTipLineByLine) {
    Pet rabbit;  // no name, level 5, one skill place
    rabbit.slot = 0;
    rabbit.level = 12;
    Pet wolf;
    wolf.slot = 1;
    wolf.mob = 2;
    wolf.name = "Grey";
    ASSERT_EQ(consume(petList({rabbit, wolf})), 0);
    pets_->calPetExtData(0);
    pets_->calPetExtData(1);
    pet(0).skillIds[0] = 1;
    pet(0).skillLevels[0] = 2;
    vexel::engine::QePrompt prompt;
    ASSERT_TRUE(pets_->createPetPrompt(pets_->getPetDataPtr(0), prompt, 0, 0));
    const std::string mobName = g_MobDB.getMobInfo(1).base.Name;
    EXPECT_EQ(line(prompt, 0), mobName);  // no name: the monster's alone
    EXPECT_EQ(line(prompt, 1), hint("PET_SHOW_LEVEL", 12));
    // The scripts' finals: HP maximum 50 + 10 x level + 5 x final vitality.
    const int32_t vit = 8 + 12 * 192 / 256;
    char hp[128];
    std::snprintf(hp, sizeof hp, g_StringRes.GetString("PET_SHOW_HP"), 90, 50 + 120 + 5 * vit);
    EXPECT_NE(find(prompt, hp), size_t(-1));
    // Star level from the slot's script table: 1 + level / 10.
    EXPECT_NE(find(prompt, hint("PET_SHOW_STARLEVEL", 2)), size_t(-1));
    char skill[128];
    std::snprintf(skill, sizeof skill, g_StringRes.GetString("PET_SHOW_SKILL"),
                  CDlgSkill::GetInstance()->GetSkillBaseInfo(1, 2)._sName, 2);
    const size_t skillLine = find(prompt, skill);
    ASSERT_NE(skillLine, size_t(-1));
    EXPECT_EQ(line(prompt, skillLine + 1), hint("PET_SHOW_SKILL_SPACE_NUM", 2));
    // A named pet: the pattern with both names.
    vexel::engine::QePrompt named;
    ASSERT_TRUE(pets_->createPetPrompt(pets_->getPetDataPtr(1), named, 0, 0));
    char first[128];
    std::snprintf(first, sizeof first, g_StringRes.GetString("PET_SHOW_NAME"), g_MobDB.getMobInfo(2).base.Name,
                  "Grey");
    EXPECT_EQ(line(named, 0), first);
    // Mode 2: the script values read 0.
    vexel::engine::QePrompt plain;
    // The same pet showed star level 2 in mode 0 above, so the zeros come from the mode and not
    // from the record.
    ASSERT_TRUE(pets_->createPetPrompt(pets_->getPetDataPtr(0), plain, 0, 2));
    for (const char* key : {"PET_SHOW_STARLEVEL", "PET_SHOW_EVOLUTION", "PET_SHOW_FUSE"})
        EXPECT_NE(find(plain, hint(key, 0)), size_t(-1)) << key;
    // No monster: false, nothing added.
    tarrow::PetData empty{};
    vexel::engine::QePrompt nothing;
    // A price is passed on purpose: even the price line must not be added for a record without a
    // monster.
    EXPECT_FALSE(pets_->createPetPrompt(&empty, nothing, 100, 0));
    EXPECT_TRUE(nothing.getLines().empty());
}

TEST_P(PetPrompts, AMissingSkillRecordEndsTheToolTipKeepingItsLines) {
    fill(1);
    pet(0).skillIds[0] = 1;
    pet(0).skillLevels[0] = 1;
    // The bad skill stands second, after a valid one, so the test can see that lines written
    // before the failure stay.
    pet(0).skillIds[1] = 99;  // no such skill
    pet(0).skillLevels[1] = 1;
    vexel::engine::QePrompt prompt;
    ScopedLogCapture log;
    // The price of 500 would normally add a closing line; its absence shows that the building
    // stopped at the missing skill.
    EXPECT_FALSE(pets_->createPetPrompt(pets_->getPetDataPtr(0), prompt, 500, 0));
    EXPECT_EQ(log.count("找不到技能99, 等级1!"), 1);
    ASSERT_GE(prompt.getLines().size(), 3u);
    char skill[128];
    std::snprintf(skill, sizeof skill, g_StringRes.GetString("PET_SHOW_SKILL"),
                  CDlgSkill::GetInstance()->GetSkillBaseInfo(1, 1)._sName, 1);
    EXPECT_EQ(line(prompt, prompt.getLines().size() - 1), skill);  // the last line kept, no price
    // The battle variant stops alike.
    vexel::engine::QePrompt battle;
    EXPECT_FALSE(pets_->createPetBattlePrompt(pets_->getPetDataPtr(0), battle));
    EXPECT_EQ(line(battle, battle.getLines().size() - 1), skill);
}

TEST_P(PetPrompts, TheBattleToolTipShowsFaithAndFightingValues) {
    Pet wolf;
    wolf.slot = 0;
    wolf.faith = 765;
    ASSERT_EQ(consume(petList({wolf})), 0);
    vexel::engine::QePrompt prompt;
    ASSERT_TRUE(pets_->createPetBattlePrompt(pets_->getPetDataPtr(0), prompt));
    EXPECT_EQ(line(prompt, 0), std::string(g_MobDB.getMobInfo(1).base.Name));
    EXPECT_EQ(line(prompt, 1), hint("PET_SHOW_LEVEL", 5));
    // Faith is kept in tenths and the fraction is dropped here: 765 reads 76.
    EXPECT_EQ(line(prompt, 4), hint("PET_SHOW_FAITH", 76));
    // Attack is twice the final strength (10 + 5 x 256 / 256).
    EXPECT_EQ(line(prompt, 5), hint("PET_SHOW_ATK", 30));
    // 5 * 320 / 256 is 6 after truncation, so the dodge shown is 18.
    EXPECT_EQ(line(prompt, 11), hint("PET_SHOW_DODGE", 12 + 5 * 320 / 256));
    // Dodge at index 11 is then the last line; a pet with skills would have more.
    EXPECT_EQ(prompt.getLines().size(), 12u);  // no skills
}

TEST_P(PetPrompts, TheStallsPetCarriesItsPrice) {
    fill(1);
    item_->setGold(5);
    tarrow::PetStallInfo stall{};
    // Copies only the pet part of the stall record; the price and index belong to the derived type
    // and are set afterwards.
    static_cast<tarrow::PetData&>(stall) = pet(0);
    stall._nPrice = 12345u;
    stall._cIndex = 3;
    vexel::engine::QePrompt prompt;
    ASSERT_TRUE(pets_->createStallPetPrompt(&stall, prompt, 1));
    EXPECT_EQ(line(prompt, prompt.getLines().size() - 1), text("STRING_SALEPET_PRICE", "12,345"));
    // The player holds 5 gold, far below 12345, hence the red.
    EXPECT_EQ(prompt.getLines().back().color, 0xff0000ffu);
    // As the other player's stall asks it: the record with its price.
    vexel::engine::QePrompt other;
    // The price is given separately here, whereas the stall call above takes it from the record;
    // both must produce equal lines.
    ASSERT_TRUE(pets_->createPetPrompt(&stall, other, 12345u, 1));
    EXPECT_EQ(other.getLines(), prompt.getLines());
    // The own pet of a slot and a copy of its record (the mail's) read the
    // same.
    vexel::engine::QePrompt own, mail;
    ASSERT_TRUE(pets_->createPetPrompt(pets_->getPetDataPtr(0), own, 0, 0));
    // The copy lives at another address, outside the pet list, so equal lines show that the tool
    // tip follows the record's contents and not its place in the list.
    const tarrow::PetData copy = pet(0);
    ASSERT_TRUE(pets_->createPetPrompt(&copy, mail, 0, 0));
    EXPECT_EQ(own.getLines(), mail.getLines());
}

// Parameterised tests run only once instantiated; the single value gives each one run.
INSTANTIATE_TEST_SUITE_P(Headless, PetPrompts, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
