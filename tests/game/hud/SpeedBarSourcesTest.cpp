// What the speed bar asks of the rest of the game, on a headless screen
// from the sample layouts with the world entered through the protocol test
// server: drops from the equipment page, the emote picker and the pet
// dialogs onto the real bar (the entry kept and the request the server
// gets), the icons and prompts of taken-off parts and emotes, and skill
// costs checked against the MP and rage the user, its battle pet and the
// running battle really hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/gui/controls/CellGrid.h"
#include "engine/gui/popups/Prompt.h"
#include "game/battle/Battle.h"
#include "game/characters/ClientCharUser.h"
#include "game/data/EffectRes.h"
#include "game/hud/DlgSpeedBar.h"
#include "game/world/PopulationFixture.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/dialogs/progression/pets/DlgPet.h"
#include "game/dialogs/progression/pets/DlgPetSkill.h"
#include "game/dialogs/progression/skills/DlgSkill.h"
#include "game/dialogs/social/chat/DlgChatFace.h"
#include "game/support/PlayerLists.h"
#include "kernel/luahost/LuaManager.h"
#include "library/luabind/luabind.h"
#include "platform/HostFiles.h"
#include "platform/Text.h"

namespace ferro::test {
namespace {

using vexel::engine::GuiQueuedEvent;
using vexel::engine::GuiRect;
using vexel::engine::Widget;
using Lines = std::vector<std::string>;

// The icon table of the cases: each id at a rectangle of its own.
const std::map<int32_t, GuiRect> kIcons = {
    {11, {0, 0, 38, 38}}, {12, {38, 0, 38, 38}}, {13, {76, 0, 38, 38}}, {14, {0, 38, 38, 38}}, {15, {38, 38, 38, 38}}};

// Three emotes: two expressions and a body action, with icons 11 to 13.
constexpr const char* kActions = R"(<?xml version="1.0" encoding="gb2312"?>
<root>
<actionicon icon="11" action="3" type="0" prompt="smile" prompt2="grin"/>
<actionicon icon="12" action="4" type="0" prompt="frown" prompt2="scowl"/>
<actionicon icon="13" action="5" type="1" prompt="wave" prompt2="hello"/>
</root>)";

// Skill 10 costs 30 MP, skill 14 costs 5 rage; both usable anywhere.
constexpr const char* kSkills = R"(<skills>
<skill id="10" level="1" needsituation="3" useMP="30" icon="11"/>
<skill id="10" level="2" needsituation="3" useMP="30" icon="11"/>
<skill id="14" level="1" needsituation="3" userage="5" icon="12"/>
</skills>)";

ActionBarInfo entry(uint8_t kind, uint32_t value) {
    ActionBarInfo e{};
    e._cType = kind;
    e.setValue(value);
    return e;
}
ActionBarInfo skill(uint8_t kind, uint16_t id, uint8_t level) { return entry(kind, uint32_t(id) | level << 16); }

Lines promptLines(const vexel::engine::QePrompt& prompt) {
    Lines out;
    for (const auto& line : prompt.getLines())
        out.push_back(platform::fromUtf16(line.text, platform::CodePage::Cp936).value_or("(not cp936)"));
    return out;
}

class SpeedBarSources : public PopulationFixture {
protected:
    void SetUp() override {
        PopulationFixture::SetUp();
        if (HasFatalFailure()) return;
        std::memset(static_cast<void*>(CDlgSpeedBar::table()), 0, sizeof(ActionBarInfo) * CDlgSpeedBar::kEntries);
        // A coat (body, icon 14) and boots (feet, icon 15).
        host_.write("config/item.xml",
                    "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<root>\n"
                    "<item id=\"801\" name=\"Coat\" type=\"4\" icon=\"14\"/>\n"
                    "<item id=\"802\" name=\"Boots\" type=\"16\" icon=\"15\"/>\n"
                    "</root>\n");
        host_.write("config/actionicon.xml", kActions);
        CDlgFace::Destroy();  // the picker reads the table above when it is made
        std::string icons = "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<icons>\n";
        for (const auto& [id, r] : kIcons)
            icons += "<icon id=\"" + std::to_string(id) + "\" file=\"/data/skin/image/icon/icon.png\" rect=\"" +
                     std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.w) + "," +
                     std::to_string(r.h) + "\"/>\n";
        host_.write("config/icon.xml", icons + "</icons>\n");
        std::string png;
        ASSERT_TRUE(platform::readWholeFile(
            (std::filesystem::path(FERRO_SAMPLE_FOLDER) / "site/skin/image/icon/icon.png").string(), &png));
        host_.write("skin/image/icon/icon.png", png);
        g_IconRes.release();
        items_ = std::make_unique<ItemDBClient>();
        g_ItemDB = items_.get();
        std::string strings = std::string("<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<root>\n") + kSystemLineString;
        for (const auto& [key, text] : std::map<std::string, std::string>{{"SPEEDBAR_ACTION", "Act: "},
                                                                            {"SPEEDBAR_UNEQUIP", "Take off"},
                                                                            {"SPEEDBAR_UNEQUIP_NONE", "Nothing worn"},
                                                                            {"STRING_ITEM_BODY", "Body"},
                                                                            {"STRING_ITEM_HAND", "Hands"}})
            strings += "<string id=\"" + key + "\" str=\"" + text + "\" />\n";
        host_.write("config/stringres.xml", strings + "</root>\n");
        g_StringRes.clear();
        loadPlainStyles(R"(
    <gui guiname="cell"><style name="default"><render mode="null" /></style></gui>
    <gui guiname="label"><style name="default"><render mode="null" /></style></gui>
    <gui guiname="statictext"><style name="default"><render mode="null" /></style></gui>
    <gui guiname="button"><style name="default"><render mode="null" /></style></gui>)");
        ASSERT_TRUE(CDlgSkill::GetInstance()->tables().loadSkillBaseXml(kSkills, "speed bar source skills"));
        enterWorld();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(CDlgSpeedBar::IsCreated());
        bar_ = CDlgSpeedBar::GetInstance();
        ASSERT_NE(bar_->getCell(), nullptr);
        // The user's learned skills (216): 10 up to level 2 in place 2, 14
        // in place 3.
        const uint8_t learned[] = {216 & 0xFF, 216 >> 8, 2, 0, 2, 10, 0, 2, 0, 0, 0, 0, 3, 14, 0, 1, 0, 0, 0, 0};
        ASSERT_EQ(CDlgSkill::GetInstance()->onA2CSkillList(learned, sizeof learned), 0);
        // The equipment the world's entry made: the coat on the body in the
        // first set, the boots on the feet in the second.
        equip_ = CDlgEquip::GetInstance();
        ASSERT_NE(equip_->getCell(2), nullptr);
        equip_->getEquipItem(2)->_nID = 801;
        equip_->getEquipItem(CDlgEquip::kParts + 6)->_nID = 802;
        // Pet 1 knows skill 10 up to level 2 in place 0 and skill 14 in
        // place 1.
        givePet(100);
    }
    void TearDown() override {
        CBattle::endRunning();
        std::memset(static_cast<void*>(CDlgSpeedBar::table()), 0, sizeof(ActionBarInfo) * CDlgSpeedBar::kEntries);
        for (void (*destroy)() : {&CDlgPetSkill::Destroy, &CDlgPet::Destroy, &CDlgSkill::Destroy, &CDlgFace::Destroy,
                                  &CDlgItem::Destroy})
            destroy();
        vexel::kernel::l3Kernel_GetLuaManager()->DoString("barUserData = nil barPetData = nil");
        PopulationFixture::TearDown();
    }

    // The pet list afresh with pet 1 (of that MP) as the battle pet.
    static void givePet(int32_t mp) {
        tarrow::PetData pet = petRecordOf(1, 1);
        pet._cSkillMax = 4;
        pet.skillIds[0] = 10;
        pet.skillLevels[0] = 2;
        pet.skillIds[1] = 14;
        pet.skillLevels[1] = 1;
        pet._nMP = mp;
        givePets({pet});
        setBattlePet(1);
    }
    // A script data table of the user or the battle pet with its rage.
    static luabind::object scriptData(const char* name, int32_t rage) {
        auto* lua = vexel::kernel::l3Kernel_GetLuaManager();
        EXPECT_TRUE(lua->DoString((std::string(name) + " = {_wRage = " + std::to_string(rage) + "}").c_str()));
        return luabind::globals(lua->state())[name];
    }

    static GuiQueuedEvent event(uint32_t type, Widget* sender, int32_t data1 = 0, int32_t data2 = 0) {
        GuiQueuedEvent e;
        e.Type = type;
        e.sender = sender;
        e.Data1 = data1;
        e.Data2 = data2;
        return e;
    }
    // A drop of a source widget's item onto a slot of the main bar.
    int32_t drop(Widget* source, int32_t sourceIndex, int32_t slot) {
        return bar_->ProcessMsg(event(vexel::engine::GUIEVENT_MOUSEDRAG, bar_->getCell(),
                                      source != nullptr ? int32_t(source->getHandle()) : 0, sourceIndex | slot << 16));
    }
    // What the server got since the last look, ended by a fence: the
    // clear of position 39 this sends last.
    std::vector<std::string> sent() {
        bar_->SelectPage(5);
        bar_->SetEntry(7, nullptr);
        std::vector<std::string> out;
        for (;;) {
            std::vector<uint8_t> r = nextRecord(testserver::Role::Game);
            if (r.empty()) {
                out.push_back("(nothing)");
                break;
            }
            const uint16_t id = uint16_t(r[0] | r[1] << 8);
            if (id == 238 && r.size() == 3 && r[2] == 39) break;
            std::string line = std::to_string(id) + ":";
            for (size_t i = 2; i < r.size(); ++i) line += " " + std::to_string(r[i]);
            out.push_back(line);
        }
        bar_->SelectPage(1);
        return out;
    }
    static ActionBarInfo* page1() { return CDlgSpeedBar::table(); }

    CDlgSpeedBar* bar_ = nullptr;
    CDlgEquip* equip_ = nullptr;
};

TEST_P(SpeedBarSources, DropsFromTheDialogsKeepTheirEntryAndTellTheServer) {
    CDlgFace* picker = CDlgFace::GetInstance();
    ASSERT_EQ(picker->getRecords().size(), 3u);
    CDlgPetSkill* petSkills = CDlgPetSkill::GetInstance();
    petSkills->setPet(1);
    CDlgPet* pets = CDlgPet::GetInstance();
    pets->selectPet(1, false, false);
    ASSERT_NE(pets->getSkillCell(), nullptr);

    struct Case {
        const char* what;
        uint8_t shownSet;
        Widget* source;
        int32_t from;
        uint8_t kind;  // 0: nothing kept
        uint32_t value;
        std::vector<std::string> sent;
    } cases[] = {
        {"the body's coat", 0, equip_->getCell(2), 0, 4, 2, {"237: 1 4 2 0 0 0"}},
        {"a part the shown set leaves empty", 0, equip_->getCell(6), 0, 0, 0, {}},
        {"the other set's part, that set shown", 1, equip_->getCell(6), 0, 4, 6, {"237: 1 4 6 0 0 0"}},
        {"the first set's part, the other shown", 1, equip_->getCell(2), 0, 0, 0, {}},
        {"an emote", 0, picker->getGrid(), 1, 5, 1, {"237: 1 5 1 0 0 0"}},
        {"the last emote", 0, picker->getGrid(), 2, 5, 2, {"237: 1 5 2 0 0 0"}},
        {"past the emotes", 0, picker->getGrid(), 3, 0, 0, {}},
        // Place n of the pet skill dialog is item n / 2 of cell n % 2.
        {"a pet skill of the left cell", 0, petSkills->getCell(false), 0, 2, 10 | 2 << 16, {"237: 1 2 10 0 2 0"}},
        {"a pet skill of the right cell", 0, petSkills->getCell(true), 0, 2, 14 | 1 << 16, {"237: 1 2 14 0 1 0"}},
        {"an empty pet skill place", 0, petSkills->getCell(false), 1, 0, 0, {}},
        {"the pet page's skill", 0, pets->getSkillCell(), 1, 2, 14 | 1 << 16, {"237: 1 2 14 0 1 0"}},
        {"an empty place of the pet page", 0, pets->getSkillCell(), 3, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.source, nullptr);
        std::memset(static_cast<void*>(CDlgSpeedBar::table()), 0, sizeof(ActionBarInfo) * CDlgSpeedBar::kEntries);
        equip_->getPlayerData()->equipSet = c.shownSet;
        EXPECT_EQ(drop(c.source, c.from, 1), 2) << "a known widget ends the drop";
        EXPECT_EQ(page1()[1]._cType, c.kind);
        if (c.kind != 0) {
            EXPECT_EQ(page1()[1].value(), c.value);
            EXPECT_EQ(page1()[1]._cPos, 1);
        }
        EXPECT_EQ(sent(), c.sent);
    }
    equip_->getPlayerData()->equipSet = 0;
}

TEST_P(SpeedBarSources, TheBarShowsTheIconsOfPartsAndEmotes) {
    struct Case {
        const char* what;
        ActionBarInfo entry;
        int32_t icon;  // 0: none
    } cases[] = {
        {"the coat worn on the body", entry(ActionBarInfo::kEquipPart, 2), 14},
        {"the first emote", entry(ActionBarInfo::kAction, 0), 11},
        {"the body action", entry(ActionBarInfo::kAction, 2), 13},
        {"an emote past the table", entry(ActionBarInfo::kAction, 9), 0},
    };
    int32_t slot = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bar_->SetEntry(slot, &c.entry);
        EXPECT_EQ(bar_->entries()[slot].GetIcon(), c.icon);
        if (c.icon != 0) {
            vexel::engine::GUI_cell_data* item = bar_->getCell()->getItem(slot);
            ASSERT_NE(item, nullptr);
            EXPECT_EQ(item->getNormalRect(), kIcons.at(c.icon));
        }
        ++slot;
    }
    // The entries went to the server as they were set.
    EXPECT_EQ(sent(), (std::vector<std::string>{"237: 0 4 2 0 0 0", "237: 1 5 0 0 0 0", "237: 2 5 2 0 0 0",
                                                "237: 3 5 9 0 0 0"}));
}

TEST_P(SpeedBarSources, PromptsNameTheTakenOffPartAndTheEmote) {
    // The part's name is that of its bit among the item kinds; an empty
    // text makes no line of a prompt.
    struct Case {
        const char* what;
        ActionBarInfo entry;
        Lines first;     // the prompt's first lines
        bool itemAfter;  // the rest of the worn item's prompt follows them
    } cases[] = {
        {"the coat worn on the body", entry(ActionBarInfo::kEquipPart, 2), {"Take off", "Body", "Coat"}, true},
        {"nothing worn on the hands", entry(ActionBarInfo::kEquipPart, 3), {"Take off", "Hands", "Nothing worn"},
         false},
        {"an emote", entry(ActionBarInfo::kAction, 1), {"Act: frown"}, false},
        {"an emote past the table", entry(ActionBarInfo::kAction, 9), {"Act: "}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bar_->SetEntry(0, &c.entry);
        Widget* item = bar_->getCell()->getItem(0);
        ASSERT_NE(item, nullptr);
        vexel::engine::GUIPrompt prompt;
        EXPECT_TRUE(bar_->createPromptInfo(item, prompt)) << "the bar's cell item has its prompt";
        const Lines lines = promptLines(prompt);
        ASSERT_GE(lines.size(), c.first.size());
        EXPECT_EQ(Lines(lines.begin(), lines.begin() + std::ptrdiff_t(c.first.size())), c.first);
        if (c.itemAfter)
            EXPECT_EQ(std::count(lines.begin(), lines.end(), "Nothing worn"), 0);
        else
            EXPECT_EQ(lines.size(), c.first.size());
    }
}

TEST_P(SpeedBarSources, SkillCostsAreCheckedAgainstTheOwnersValues) {
    // The values each owner holds: the user's record MP and script rage,
    // the battle pet's record MP and script rage, and, in a battle, the
    // user's MP and rage as the battle keeps them.
    struct Case {
        const char* what;
        ActionBarInfo entry;
        bool battle;
        int32_t userMp, userRage, petMp, petRage, battleMp, battleRage;
        int32_t state, detail;
    } cases[] = {
        {"MP enough", skill(1, 10, 1), false, 30, 0, 0, 0, 0, 0, 0, 0},
        {"MP short", skill(1, 10, 1), false, 29, 0, 100, 0, 100, 0, 11, 30},
        {"rage enough", skill(1, 14, 1), false, 0, 5, 0, 0, 0, 0, 0, 0},
        {"rage short", skill(1, 14, 1), false, 100, 4, 0, 100, 0, 100, 12, 5},
        {"the pet's MP enough", skill(2, 10, 2), false, 0, 0, 30, 0, 0, 0, 0, 0},
        {"the pet's MP short", skill(2, 10, 2), false, 100, 0, 29, 0, 100, 0, 11, 30},
        {"the pet's rage enough", skill(2, 14, 1), false, 0, 0, 0, 5, 0, 0, 0, 0},
        {"the pet's rage short", skill(2, 14, 1), false, 0, 100, 0, 4, 0, 100, 12, 5},
        // In a battle the battle's values count, not the records'.
        {"the battle's MP enough", skill(1, 10, 1), true, 0, 0, 0, 0, 30, 0, 0, 0},
        {"the battle's MP short", skill(1, 10, 1), true, 100, 0, 100, 0, 29, 0, 11, 30},
        {"the battle's rage enough", skill(1, 14, 1), true, 0, 0, 0, 0, 0, 5, 0, 0},
        {"the battle's rage short", skill(1, 14, 1), true, 0, 100, 0, 100, 0, 4, 12, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        equip_->getPlayerData()->nMP = c.userMp;
        world().GetUser()->setExtObj(scriptData("barUserData", c.userRage));
        givePet(c.petMp);
        CDlgPet::GetInstance()->getPet(1)->setExtObj(scriptData("barPetData", c.petRage));
        if (c.battle) {
            startBattle();
            if (HasFatalFailure()) return;
            CBattle& battle = theBattle();
            BattleCharState* own = battle.slot(battle.getUserIndex());
            ASSERT_NE(own, nullptr);
            own->_nMPCur = c.battleMp;
            own->_nRage = c.battleRage;
            battle.StartTurn(0, 30);  // the round begins with the user's command
            ASSERT_TRUE(battle.isUserInputTurn());
        }
        ActionBarInfo e = c.entry;
        e.Validate();
        EXPECT_EQ(int32_t(e._nState), c.state);
        EXPECT_EQ(int32_t(e._nDetail), c.detail);
        CBattle::endRunning();
    }
}

TEST_P(SpeedBarSources, TheServersMpLocksAndFreesASkillOnTheBar) {
    const ActionBarInfo costly = skill(1, 10, 1);
    bar_->SetEntry(0, &costly);
    vexel::engine::GUI_cell* cell = bar_->getCell();
    // The user's MP as the server tells it (property 24): short of the
    // skill's 30, then enough.
    send("send game PLAYER_PROPERTY property=24 value=20");
    ASSERT_TRUE(pollUntil([&] { return equip_->getPlayerData()->nMP == 20; }));
    EXPECT_TRUE(cell->isLocked(0));
    EXPECT_EQ(int32_t(bar_->entries()[0]._nState), ActionBarInfo::kLowMP);
    send("send game PLAYER_PROPERTY property=24 value=30");
    ASSERT_TRUE(pollUntil([&] { return equip_->getPlayerData()->nMP == 30; }));
    EXPECT_FALSE(cell->isLocked(0));
    EXPECT_EQ(int32_t(bar_->entries()[0]._nState), ActionBarInfo::kUsable);
}

INSTANTIATE_TEST_SUITE_P(Headless, SpeedBarSources, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
