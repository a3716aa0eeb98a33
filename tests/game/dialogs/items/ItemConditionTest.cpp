// The use conditions of items: every kind in every phase for the user who
// entered through the test server, with the real dialogs the conditions
// ask: the skill page (its table read from the case's skillbase.xml, the
// learned skills from the server's skill list), the quest manager (its
// log and completed set, its scripts' Func.doExe), the profession store
// and the pet list.
#include "PropertyFixture.h"
#include "game/support/PlayerLists.h"

#include <cstdio>

#include "game/dialogs/progression/quests/QuestManage.h"
#include "game/dialogs/progression/skills/DlgSkill.h"
#include "platform/Text.h"

namespace ferro::test {
namespace {


constexpr uint32_t kConditionStone = 701;

std::string cp936Text(const char* utf8) {
    return platform::convertText(utf8, platform::CodePage::Utf8, platform::CodePage::Cp936).value();
}

class ItemConditions : public PropertyServer {
protected:
    void SetUp() override {
        PropertyServer::SetUp();
        if (HasFatalFailure()) return;
        // Skills 7 and 8 in the skill table; the user learned 8 at level 1.
        host_.write("config/skillbase.xml",
                    cp936Text("<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<skills>\n"
                              "<skill id=\"7\" level=\"1\" name=\"剑法\" type=\"1\" />\n"
                              "<skill id=\"8\" level=\"1\" name=\"剑法\" type=\"1\" />\n"
                              "<skill id=\"8\" level=\"2\" name=\"剑法\" type=\"1\" />\n</skills>\n"));
        const std::vector<uint8_t> learned = {216 & 0xFF, 216 >> 8, 1, 0, 0, 8, 0, 1, 0, 0, 0, 0};
        ASSERT_EQ(consume(learned), 0);
        ASSERT_TRUE(CDlgSkill::GetInstance()->hasSkill(8, 1));
        ASSERT_FALSE(CDlgSkill::GetInstance()->hasSkill(8, 2));
        // Quest 3 is in the log and was completed before; the quest
        // scripts' check passes the value 1.
        CQuestManage* quests = CQuestManage::GetInstance();
        TaskData task{};
        task.id = 3;
        ASSERT_GE(quests->tasks().addMember(task, false), 0);
        ASSERT_TRUE(quests->addCompleteTask(3));
        run("Func = { doExe = function(code, value) return code == 3 and value == 1 end }");
        // The player: level 9 (the entry), sex bit 1, job bit 1, race bit 1
        // and the attributes 30 to 33 in the script data.
        tarrow::PlayerData* data = equip_->getPlayerData();
        data->cSex = 1;
        data->cJob = 1;
        run("local d = ClientPlayer_PlayerExtData.data d._cRaceID = 1 d._wStr = 30 d._wVit = 31 d._wInt = 32 "
            "d._wAgi = 33");
        put(record(4, kConditionStone, 3));
        // Mining (101) at level 5, a level being the experience limit over
        // 100 in the scripts; a full pet list.
        run("function formula_gather_expupplimit2lvl(limit) return math.floor(limit / 100) end");
        giveProfessions({professionOf(101, 0, 500)});
        pets(5);
        clearShownTexts();
    }
    void TearDown() override {
        run("Func = nil");
        CQuestManage::Destroy();
        CDlgSkill::Destroy();
        CDlgPet::Destroy();
        CDlgProfession::Destroy();
        run("formula_gather_expupplimit2lvl = nil");
        PropertyServer::TearDown();
    }

    // Pets in slots 0 to count - 1; the battle pet in slot 3 (when there)
    // at level 12 knows skill 8 and has strength 40 in its script data.
    void pets(int32_t count) {
        std::vector<tarrow::PetData> list;
        for (int32_t slot = 0; slot < count; ++slot) {
            tarrow::PetData pet = petRecordOf(uint8_t(slot), 1, slot == 3 ? 12 : 5);
            if (slot == 3) {
                pet.skillIds[0] = 8;
                pet.skillLevels[0] = 1;
            }
            list.push_back(pet);
        }
        givePets(list);
        if (count <= 3) return;
        luabind::object ext = luabind::newtable(vexel::kernel::l3Kernel_GetLuaManager()->state());
        ext["_wStr"] = 40;
        CDlgPet::GetInstance()->getPet(3)->setExtObj(ext);
        setBattlePet(3);
    }

    bool test(uint8_t kind, uint32_t value, bool show, uint8_t phase, uint8_t userKind = 1, uint8_t targetKind = 0,
              const CDlgItem::UseTarget* target = nullptr, const ItemInfoClient* info = nullptr) {
        return item_->testCondition(kind, value, show, phase, userKind, targetKind, target, info);
    }
    static std::string formatted(const char* key, const char* text) {
        char out[256];
        std::snprintf(out, sizeof out, g_StringRes.GetString(key), text);
        return out;
    }
};

TEST_P(ItemConditions, EveryKindInEveryPhase) {
    // A value that fails and (-1: none here) one that passes for the user
    // above, aimed at himself; and the hint a failure shows (null: none, or
    // a formatted text checked below).
    struct Case {
        uint8_t kind;
        uint32_t fails;
        int64_t passes;
        const char* hint;
    };
    const Case cases[] = {
        {1, 99, 9, "STRING_NEED_LVL"},
        {2, 2, 1, "STRING_NEED_JOB"},
        {3, 2, 1, "STRING_NEED_SEX"},
        {4, 2, 1, "STRING_NEED_RACE"},
        {5, kConditionStone << 16 | 4, kConditionStone << 16 | 3, nullptr},
        {6, 9u << 16 | 0, 8 << 16 | 1, "SKILL_INFO_ERROR"},
        {7, 101u << 16 | 6, 101 << 16 | 5, "STRING_NEED_PROFESSION"},
        {8, 0, -1, "STRING_NEED_LEARN_RECIPE"},
        {9, 0, -1, nullptr},
        {10, 4, 3, "STRING_NEED_QUEST_COMPLETE"},
        {11, 4, 3, "STRING_NEED_QUEST_HAVE"},
        {12, 0x200, 0x1000, "STRING_NEED_TARGET_TYPE"},
        {13, 101u << 16 | 3, -1, nullptr},  // no making sub-skill exists
        {14, 31, 30, "STRING_NEED_STR"},
        {15, 32, 31, "STRING_NEED_VIT"},
        {16, 33, 32, "STRING_NEED_INT"},
        {17, 34, 33, "STRING_NEED_AGI"},
        {18, 10, 9, "STRING_NEED_TARGET_LVL"},
        {19, 2, 1, "STRING_NEED_TARGET_JOB"},
        {20, 2, 1, "STRING_NEED_TARGET_RACE"},
        {21, 9u << 16 | 1, 8 << 16 | 1, "STRING_NEED_TARGET_SKILL"},
        {22, 31, 30, "STRING_NEED_TARGET_STR"},
        {23, 32, 31, "STRING_NEED_TARGET_VIT"},
        {24, 33, 32, "STRING_NEED_TARGET_INT"},
        {25, 34, 33, "STRING_NEED_TARGET_AGI"},
        {26, 400, -1, nullptr},  // outside a battle: silently
        {27, 0, -1, nullptr},
        {28, 0, -1, "STRING_NEED_PET_NOTFULL"},
        {29, 2, 1, "STRING_NEED_USER_PLAYER"},
        {30, 2, 1, nullptr},
        {31, 200, 1, nullptr},
    };
    // The target: the user himself, or for kind 12 an item record.
    tarrow::Item potion = record(9, 101);
    CDlgItem::UseTarget self;
    self.character = world().GetUser();
    CDlgItem::UseTarget item;
    item.item = &potion;
    for (const Case& c : cases) {
        const bool userPhase = (c.kind >= 1 && c.kind <= 17) || c.kind == 28 || c.kind == 29 || c.kind == 31;
        const uint8_t targetKind = c.kind == 12 ? 3 : 0;
        const CDlgItem::UseTarget* target = c.kind == 12 ? &item : &self;
        for (uint8_t phase : {0, 1, 2}) {
            const bool tested = phase == 0 || c.kind == 30 || (phase == 1 ? userPhase : !userPhase);
            clearShownTexts();
            EXPECT_EQ(test(c.kind, c.fails, true, phase, 1, targetKind, target), !tested)
                << "kind " << int(c.kind) << " phase " << int(phase);
            if (!tested) {
                EXPECT_TRUE(shownTexts().empty()) << "kind " << int(c.kind) << " phase " << int(phase);
            } else if (c.hint != nullptr) {
                EXPECT_EQ(shownTexts(), std::vector<std::string>{g_StringRes.GetString(c.hint)})
                    << "kind " << int(c.kind) << " phase " << int(phase);
            }
            // Without show: no hint, except kind 29's.
            clearShownTexts();
            EXPECT_EQ(test(c.kind, c.fails, false, phase, 1, targetKind, target), !tested) << int(c.kind);
            EXPECT_EQ(shownTexts().size(), tested && c.kind == 29 ? 1u : 0u) << "kind " << int(c.kind);
            if (c.passes >= 0) {
                clearShownTexts();
                EXPECT_TRUE(test(c.kind, uint32_t(c.passes), true, phase, 1, targetKind, target))
                    << "kind " << int(c.kind) << " phase " << int(phase) << " passes";
                EXPECT_TRUE(shownTexts().empty()) << int(c.kind);
            }
        }
    }
    // The formatted hints: the count and name of the item, the empty slots.
    clearShownTexts();
    EXPECT_FALSE(test(5, kConditionStone << 16 | 4, true, 0));
    char line[256];
    std::snprintf(line, sizeof line, g_StringRes.GetString("STRING_NEED_ITEM"), 4,
                  g_ItemDB->getItemInfo(kConditionStone)->sName.c_str());
    EXPECT_EQ(shownTexts(), std::vector<std::string>{line});
    clearShownTexts();
    EXPECT_FALSE(test(31, 200, true, 0));
    std::snprintf(line, sizeof line, g_StringRes.GetString("STRING_NEED_INV_EMPTY"), 200);
    EXPECT_EQ(shownTexts(), std::vector<std::string>{line});
}

TEST_P(ItemConditions, EdgesOfKindsUsersAndTargets) {
    CDlgItem::UseTarget self;
    self.character = world().GetUser();
    // Phase 1 with a target kind passes without a target; phase 2 with a
    // user kind passes without looking at the level.
    EXPECT_TRUE(test(18, 99, true, 1, 1, 0, nullptr));
    EXPECT_TRUE(test(1, 99, true, 2));
    // A known skill id at level 0 that is missing.
    clearShownTexts();
    EXPECT_FALSE(test(6, 7u << 16, true, 0));
    EXPECT_EQ(shownTexts(), std::vector<std::string>{formatted("STRING_NEED_SKILL_NOLV", cp936Text("剑法").c_str())});
    // Kind 29 for the battle pet shows its hint even without show.
    clearShownTexts();
    EXPECT_FALSE(test(29, 1, false, 0, 2));
    EXPECT_EQ(shownTexts(), std::vector<std::string>{g_StringRes.GetString("STRING_NEED_USER_PET")});
    EXPECT_TRUE(test(29, 3, true, 0, 2));
    EXPECT_TRUE(test(29, 0, true, 0, 5)) << "other user kinds pass";
    // Kinds 0 and 40 pass in every phase.
    for (uint8_t phase : {0, 1, 2}) {
        EXPECT_TRUE(test(0, 99, true, phase));
        EXPECT_TRUE(test(40, 99, true, phase));
    }
    // Kind 26 outside a battle fails silently, with its target kind too.
    clearShownTexts();
    EXPECT_FALSE(test(26, 11, true, 0, 1, 6, &self));
    EXPECT_TRUE(shownTexts().empty());
    // The battle pet: its level (12), its script data (strength 40), its
    // skills; without one, kinds of the user fail without a hint.
    EXPECT_TRUE(test(1, 12, true, 0, 2));
    EXPECT_FALSE(test(1, 13, false, 0, 2));
    EXPECT_TRUE(test(14, 40, true, 0, 2));
    EXPECT_TRUE(test(6, 8u << 16 | 1, true, 0, 2));
    EXPECT_FALSE(test(3, 1, false, 0, 2)) << "the sex only of the player";
    EXPECT_FALSE(test(7, 101u << 16 | 5, false, 0, 2)) << "professions only of the player";
    pets(0);
    clearShownTexts();
    EXPECT_FALSE(test(1, 1, true, 0, 2));
    EXPECT_TRUE(shownTexts().empty());
    pets(5);
    EXPECT_FALSE(test(1, 1, true, 0, 4)) << "an unknown user kind";
    // Targets: the own pet's values, another player's pet passes (the
    // server tests it), another player outside a battle fails, kinds 19 to
    // 25 on another player fail without a hint, unknown target kinds fail.
    CDlgItem::UseTarget pet;
    pet.character = world().GetUser();
    pet.petIndex = 3;
    EXPECT_TRUE(test(18, 12, true, 0, 1, 5, &pet));
    EXPECT_FALSE(test(18, 13, false, 0, 1, 5, &pet));
    EXPECT_TRUE(test(22, 40, true, 0, 1, 5, &pet));
    EXPECT_TRUE(test(21, 8u << 16 | 1, true, 0, 1, 5, &pet));
    EXPECT_TRUE(test(18, 99, true, 0, 1, 7, &self));
    EXPECT_TRUE(test(25, 99, true, 0, 1, 7, &self));
    clearShownTexts();
    EXPECT_FALSE(test(18, 1, true, 0, 1, 1, &self));
    EXPECT_FALSE(test(19, 1, true, 0, 1, 1, &self));
    EXPECT_TRUE(shownTexts().empty());
    EXPECT_FALSE(test(18, 1, true, 0, 1, 2, &self));
    EXPECT_FALSE(test(18, 1, true, 0, 1, 0, nullptr)) << "no target";
    // Item targets: another target kind, or none, fail with a log only.
    clearShownTexts();
    EXPECT_FALSE(test(12, 0x1000, true, 0, 1, 0, &self));
    EXPECT_FALSE(test(12, 0x1000, true, 0, 1, 3, nullptr));
    EXPECT_TRUE(shownTexts().empty());
    // Large values compare without overflow.
    EXPECT_FALSE(test(1, 0xFFFFFFFFu, false, 0));
    EXPECT_FALSE(test(14, 0x80000000u, false, 0));
    EXPECT_TRUE(test(31, 0, false, 0));
    // Kind 28 with one free pet slot; kind 30 hands its arguments over.
    pets(4);
    EXPECT_TRUE(test(28, 0, true, 0));
}

INSTANTIATE_TEST_SUITE_P(Headless, ItemConditions, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
