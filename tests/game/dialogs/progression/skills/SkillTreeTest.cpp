// The skill tree pages: strict cell names, the cells rebuilt on showing with
// learned skills unlocked, the tree tool tip by what the player has learned,
// the page of the player's job opened from the skill page and hidden with it.
#include "TeachFixture.h"

#include "engine/gui/controls/CellGrid.h"
#include "game/dialogs/items/ItemPrompts.h"

namespace ferro::test {
namespace {

using vexel::engine::GUI_cell;

// The tree of the fixture: an empty cell by its id 0, names that are not
// tree names, a learned skill (1, top 3), one not learned (5) and an id
// the table does not have (99).
const char* const kTreeLayout = R"(<?xml version="1.0" encoding="gb2312" ?>
<window version="1" id="skilltree0" closebutton="1" helpbutton="0" windowz="3">
    <rect value="10,10,300,200" />
    <cell id="skilltree.-1.0.0" cellwidth="38" cellheight="38" count="1"><rect value="10,10,38,38" /></cell>
    <cell id="skilltree.-1.1.3" cellwidth="38" cellheight="38" count="1"><rect value="60,10,38,38" /></cell>
    <cell id="skilltree.0.5.1" cellwidth="38" cellheight="38" count="1"><rect value="110,10,38,38" /></cell>
    <cell id="skilltree.0.99.1" cellwidth="38" cellheight="38" count="1"><rect value="160,10,38,38" /></cell>
    <cell id="skilltree.0.5.1.2" cellwidth="38" cellheight="38" count="1"><rect value="10,60,38,38" /></cell>
    <cell id="skilltree.0.5" cellwidth="38" cellheight="38" count="1"><rect value="60,60,38,38" /></cell>
    <cell id="skilltree.a.5.1" cellwidth="38" cellheight="38" count="1"><rect value="110,60,38,38" /></cell>
    <label id="skilltree.0.2.1" caption=""><rect value="160,60,38,38" /></label>
</window>
)";

class SkillTree : public TeachWorld {
protected:
    void SetUp() override {
        TeachWorld::SetUp();
        if (HasFatalFailure()) return;
        host_.write("gui/skilltree0.xml", kTreeLayout);
        skills_ = CDlgSkill::GetInstance();
        // Skill 1 learned at level 1, skill 2 at its only level.
        const std::vector<uint8_t> list = {216 & 0xFF, 216 >> 8, 2, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 2, 0, 1, 0, 0, 0, 0};
        ASSERT_EQ(skills_->onA2CSkillList(list.data(), uint32_t(list.size())), 0);
    }
    GUI_cell* cell(const char* name) {
        return dynamic_cast<GUI_cell*>(CDlgSkillTree0::GetInstance()->GetDlgCtrl(name));
    }
    // The tip of a cell as its lines' texts (code page 936) and colours.
    std::vector<std::pair<std::string, uint32_t>> tip(const char* name) {
        vexel::engine::QePrompt prompt;
        std::vector<std::pair<std::string, uint32_t>> out;
        if (!CDlgSkillTree0::GetInstance()->createPromptInfo(cell(name), prompt)) return out;
        for (const auto& line : prompt.getLines())
            out.emplace_back(platform::fromUtf16(line.text, platform::CodePage::Cp936).value_or("?"), line.color);
        return out;
    }
    std::vector<std::pair<std::string, uint32_t>> head(uint16_t id, bool common) {
        const SkillInfoClient& first = skills_->GetSkillBaseInfo(id, 1);
        const uint32_t white = vexel::engine::QePrompt::kDefaultColor;
        return {{g_StringRes.GetString(common ? "STRING_SKILL_COMMON" : "STRING_SKILL_PROFESSION"), white},
                {first._sName, white},
                {first.desc, white},
                {"", white}};
    }
    static uint32_t colour(uint32_t id) { return ItemDBClient::getInstance().getItemColor(id); }
    void setLevel(int32_t level) { equip_->getPlayerData()->Level = uint8_t(level); }

    CDlgSkill* skills_ = nullptr;
};

TEST_P(SkillTree, CellNamesParseStrictly) {
    const struct {
        const char* name;
        bool ok;
        int32_t group, skill, top;
    } cases[] = {
        {"skilltree.-1.0.0", true, -1, 0, 0},      {"skilltree.3.12.5", true, 3, 12, 5},
        {"skilltree.+2.7.1", true, 2, 7, 1},       {"skilltree.1.2", false, 0, 0, 0},
        {"skilltree.1.2.3.4", false, 0, 0, 0},     {"skilltree.1.2.3 ", false, 0, 0, 0},
        {"skilltree.1..3", false, 0, 0, 0},        {"xskilltree.1.2.3", false, 0, 0, 0},
        {"skilltree.1.2.x", false, 0, 0, 0},       {"skilltree.1.99999999999.3", false, 0, 0, 0},
        {"skilltree.-.2.3", false, 0, 0, 0},       {"", false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CDlgSkillTreeBase::CellName parsed{7, 7, 7};
        ASSERT_EQ(CDlgSkillTreeBase::parseCellName(c.name, parsed), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(parsed.group, c.group);
        EXPECT_EQ(parsed.skill, c.skill);
        EXPECT_EQ(parsed.top, c.top);
    }
    CDlgSkillTreeBase::CellName unused;
    EXPECT_FALSE(CDlgSkillTreeBase::parseCellName(nullptr, unused));
}

TEST_P(SkillTree, ShowingFillsTreeCellsAndLocksSkillsNotLearned) {
    equip_->getPlayerData()->cJob = 1;
    vexel::engine::GuiQueuedEvent click;
    click.Type = vexel::engine::GUIEVENT_MOUSECLICK;
    click.sender = skills_->GetDlgCtrl("skill.button.skilltree");
    ASSERT_NE(click.sender.get(), nullptr);
    skills_->ProcessMsg(click);
    ASSERT_TRUE(CDlgSkillTree0::IsShow());
    // Empty: id 0 and every name that is not a tree name.
    for (const char* name : {"skilltree.-1.0.0", "skilltree.0.5.1.2", "skilltree.0.5", "skilltree.a.5.1"}) {
        SCOPED_TRACE(name);
        ASSERT_NE(cell(name), nullptr);
        EXPECT_EQ(cell(name)->getItem(0), nullptr);
        EXPECT_TRUE(tip(name).empty());
    }
    ASSERT_NE(cell("skilltree.-1.1.3")->getItem(0), nullptr);
    EXPECT_FALSE(cell("skilltree.-1.1.3")->isLocked(0));
    ASSERT_NE(cell("skilltree.0.5.1")->getItem(0), nullptr);
    EXPECT_TRUE(cell("skilltree.0.5.1")->isLocked(0));
    ASSERT_NE(cell("skilltree.0.99.1")->getItem(0), nullptr);
    EXPECT_TRUE(cell("skilltree.0.99.1")->isLocked(0));
    // A skill learned while the page is shown changes its cell at the next
    // showing only.
    const std::vector<uint8_t> learn = {376 & 0xFF, 376 >> 8, 2, 5, 0, 1};
    ASSERT_EQ(skills_->onA2CSkillLearn(learn.data(), uint32_t(learn.size())), 0);
    EXPECT_TRUE(cell("skilltree.0.5.1")->isLocked(0));
    skills_->ProcessMsg(click);
    EXPECT_FALSE(CDlgSkillTree0::IsShow());
    skills_->ProcessMsg(click);
    EXPECT_FALSE(cell("skilltree.0.5.1")->isLocked(0));
    EXPECT_EQ(cell("skilltree.0.5.1")->getItem(1), nullptr);  // one item, not a second beside it
    // Hiding the skill page hides the tree.
    skills_->Show(true, false);
    skills_->Show(false, false);
    EXPECT_FALSE(CDlgSkillTree0::IsShow());
}

TEST_P(SkillTree, AJobOutsideTheSixOpensNoPage) {
    vexel::engine::GuiQueuedEvent click;
    click.Type = vexel::engine::GUIEVENT_MOUSECLICK;
    click.sender = skills_->GetDlgCtrl("skill.button.skilltree");
    for (int32_t job : {0, 3, 64, 255}) {
        equip_->getPlayerData()->cJob = uint8_t(job);
        skills_->ProcessMsg(click);
    }
    for (int32_t job = 1; job <= 32; job *= 2) EXPECT_EQ(CDlgSkillTreeBase::pageOfJobIfCreated(job), nullptr) << job;
    EXPECT_EQ(CDlgSkillTreeBase::pageOfJob(3), nullptr);
}

TEST_P(SkillTree, TipLinesFollowWhatThePlayerHasLearned) {
    CDlgSkillTree0::GetInstance()->Show(true, false);
    const uint32_t unmet = colour(13);
    const uint32_t ready = colour(12);
    auto text = [](const char* key, int32_t value) { return hint(key, value); };
    auto condition = [](uint8_t kind, int32_t value) {
        std::string out;
        ItemPrompts(ItemDBClient::getInstance()).getConditionString(out, kind, uint32_t(value));
        return out;
    };
    // Not learned (skill 5: own level 3 and a target condition the player
    // side does not test): the unknown line and the unmet level.
    setLevel(1);
    auto lines = tip("skilltree.0.5.1");
    auto want = head(5, false);
    want.push_back({g_StringRes.GetString("STRING_SKILL_UNKNOW"), unmet});
    want.push_back({condition(1, 3), unmet});
    // Its second condition names skill 0, which no player has.
    if (!condition(6, 1).empty()) want.push_back({condition(6, 1), unmet});
    EXPECT_EQ(lines, want);
    // Learned at 1 of top 3, level 2 needs player level 2: unmet.
    lines = tip("skilltree.-1.1.3");
    want = head(1, true);
    want.push_back({text("STRING_SKILL_NEXT_LEVEL", 2), unmet});
    want.push_back({text("STRING_SKILL_LEVEL_TOP_VALUE", 3), unmet});
    want.push_back({condition(1, 2), unmet});
    EXPECT_EQ(lines, want);
    // All met: colour 12 and "can level up" to 2.
    setLevel(5);
    lines = tip("skilltree.-1.1.3");
    want = head(1, true);
    want.push_back({text("STRING_SKILL_CAN_LEVELUP", 2), ready});
    want.push_back({text("STRING_SKILL_LEVEL_TOP_VALUE", 3), ready});
    EXPECT_EQ(lines, want);
    // At the top (skill 2 learned at 1, top 1).
    vexel::engine::QePrompt prompt;
    ASSERT_TRUE(skills_->CreateSkillTreePrompt(0, 2, 1, prompt));
    ASSERT_EQ(prompt.getLines().size(), 6u);
    EXPECT_EQ(platform::fromUtf16(prompt.getLines()[4].text, platform::CodePage::Cp936).value_or(""),
              g_StringRes.GetString("STRING_SKILL_LEVEL_TOP"));
    EXPECT_EQ(prompt.getLines()[4].color, unmet);
    EXPECT_EQ(platform::fromUtf16(prompt.getLines()[5].text, platform::CodePage::Cp936).value_or(""),
              text("STRING_SKILL_LEVEL_TOP_VALUE", 1));
    // An id the table does not have: the default record's name.
    lines = tip("skilltree.0.99.1");
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1].first, skills_->GetSkillBaseInfo(99, 1)._sName);
}

TEST_P(SkillTree, TheNextLevelLineIsCutAtACharacterBoundary) {
    // A text of 129 bytes: 64 double-byte characters, then the number.
    std::string longText;
    for (int i = 0; i < 64; ++i) longText += "\xb0\xa1";
    longText += "%d";
    host_.write("config/stringres.xml", "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<root><string id=\"STRING_SKILL_NEXT_LEVEL\" str=\"" +
                                            longText + "\" /></root>");
    g_StringRes.clear();
    setLevel(1);
    vexel::engine::QePrompt prompt;
    ASSERT_TRUE(skills_->CreateSkillTreePrompt(-1, 1, 3, prompt));
    ASSERT_GE(prompt.getLines().size(), 5u);
    const std::string line = platform::fromUtf16(prompt.getLines()[4].text, platform::CodePage::Cp936).value_or("?");
    // 127 bytes would split the 64th character: 126 are kept.
    EXPECT_EQ(line, longText.substr(0, 126));
}

INSTANTIATE_TEST_SUITE_P(Headless, SkillTree, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
