// The speed bar on a headless screen from the sample layouts, the world
// entered through the protocol test server: the server's list, drops
// between the bars and from the inventory and the skill page (with the
// requests the server gets), pages and extra bars, the entries' checks and
// uses against the real skill page, inventory, pet list, face actions and
// battle, and the layout kept by the sample's "SpeedbarDlg" script.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/gui/controls/CellGrid.h"
#include "game/battle/Battle.h"
#include "game/characters/ClientCharUser.h"
#include "game/data/EffectRes.h"
#include "game/hud/DlgSpeedBar.h"
#include "game/world/PopulationFixture.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/dialogs/progression/crafting/DlgManufacture.h"
#include "game/dialogs/progression/skills/DlgSkill.h"
#include "game/dialogs/social/chat/DlgChatFace.h"
#include "game/support/PlayerLists.h"
#include "kernel/bindings/KernelLua.h"
#include "kernel/LogCapture.h"
#include "platform/HostFiles.h"

namespace ferro::test {
namespace {

using vexel::engine::GuiQueuedEvent;
using vexel::engine::Widget;
using Calls = std::vector<std::string>;

// The battle a check runs in: none, one taking the user's command, one not
// taking commands yet, one taking commands but not the user's.
enum class Fight { kNone, kUserTurn, kNotReady, kOtherTurn };

// The state a check runs in: the battle, the user's MP (its record's) and
// rage (its script data's), and the pet list's battle pet (127 none).
struct BarWorld {
    Fight fight = Fight::kNone;
    int32_t mp = 100, rage = 0;
    int32_t battlePet = 127;
};
BarWorld& bw() {
    static BarWorld w;
    return w;
}

// The worlds the checks run in: idle outside battle, in a battle taking
// the user's command, a battle not yet taking commands, MP short (20 of
// 30), not the user's turn, with a battle pet.
struct Worlds {
    BarWorld idle, battle, notReady, lowMp, noTurn, pet;
};
Worlds worlds() {
    Worlds w;
    w.battle.fight = Fight::kUserTurn;
    w.notReady.fight = Fight::kNotReady;
    w.lowMp.mp = 20;
    w.noTurn.fight = Fight::kOtherTurn;
    w.pet.battlePet = 1;
    return w;
}

ActionBarInfo entry(uint8_t kind, uint32_t value) {
    ActionBarInfo e{};
    e._cType = kind;
    e.setValue(value);
    return e;
}
ActionBarInfo skill(uint16_t id, uint8_t level) { return entry(ActionBarInfo::kSkill, uint32_t(id) | level << 16); }

// The skill table of the cases: 10 an active one (MP 30, usable anywhere);
// 11 passive; 12 only in battle; 13 needs item 702; 14 needs rage 5; 15
// outside battle only; 7 a plain one.
constexpr const char* kSkills = R"(<skills>
<skill id="7" level="1" needsituation="3"/>
<skill id="10" level="1" needsituation="3" useMP="30" icon="1"/>
<skill id="10" level="3" needsituation="3" useMP="30" icon="1"/>
<skill id="11" level="1" property="1" needsituation="3" icon="1"/>
<skill id="12" level="1" needsituation="1" icon="1"/>
<skill id="13" level="1" needsituation="3" useitem="702" icon="1"/>
<skill id="14" level="1" needsituation="3" userage="5" icon="1"/>
<skill id="14" level="2" needsituation="3" userage="5" icon="1"/>
<skill id="15" level="1" needsituation="2" icon="1"/>
</skills>)";

// The user's learned skills (216): 10 up to level 2 in place 2, 14 up to 2
// in place 3, 13 in place 4, 7 in place 7.
std::vector<uint8_t> learnedSkills() {
    struct Learned {
        uint8_t place;
        uint16_t id;
        uint8_t level;
    };
    const Learned learned[] = {{2, 10, 2}, {3, 14, 2}, {4, 13, 1}, {7, 7, 1}};
    std::vector<uint8_t> out = {216 & 0xFF, 216 >> 8, uint8_t(std::size(learned)), 0};
    for (const Learned& l : learned)
        out.insert(out.end(), {l.place, uint8_t(l.id), uint8_t(l.id >> 8), l.level, 0, 0, 0, 0});
    return out;
}

class SpeedBar : public PopulationFixture {
protected:
    // What a use did that stays in the world: the use the world waits to
    // aim (a skill used outside battle) as "world kind index level pet",
    // the battle's chosen command as "battle kind id extra", the slot the
    // inventory was asked to use as "use slot n"; then what the server got.
    // The world forgets the aimed use.
    Calls effects() {
        Calls got;
        CGame& w = world();
        if (w.m_cTargetUseKind != 0)
            got.push_back("world " + std::to_string(w.m_cTargetUseKind) + " " + std::to_string(w.m_wTargetUseID) +
                          " " + std::to_string(w.m_wTargetUseArg) + " " + std::to_string(w.m_cTargetUseExtra));
        w.m_cTargetUseKind = 0;
        w.m_nMouseOperation = 0;
        const CBattle& battle = theBattle();
        if (battle.commandKind() != CBattle::kCmdNone)
            got.push_back("battle " + std::to_string(battle.commandKind()) + " " +
                          std::to_string(battle.commandId()) + " " + std::to_string(battle.commandExtra()));
        if (CDlgItem::IsCreated() && CDlgItem::GetInstance()->getUseSlot() != CDlgItem::kNoSlot)
            got.push_back("use slot " + std::to_string(CDlgItem::GetInstance()->getUseSlot()));
        for (const std::string& line : sent()) got.push_back(line);
        return got;
    }

    void SetUp() override {
        PopulationFixture::SetUp();
        if (HasFatalFailure()) return;
        bw() = BarWorld();
        std::memset(static_cast<void*>(CDlgSpeedBar::table()), 0, sizeof(ActionBarInfo) * CDlgSpeedBar::kEntries);
        // Items 701 (a stack used at once), 702, 704 and 705 (a scroll used
        // on a chosen target), usable anywhere.
        host_.write("config/item.xml",
                    "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<root>\n"
                    "<item id=\"701\" name=\"Stone\" type=\"4096\" needoccasion=\"3\" needtarget=\"64\" icon=\"2\"/>\n"
                    "<item id=\"702\" name=\"Charm\" type=\"4096\" needoccasion=\"3\"/>\n"
                    "<item id=\"704\" name=\"Tonic\" type=\"4096\" needoccasion=\"3\"/>\n"
                    "<item id=\"705\" name=\"Scroll\" type=\"4096\" needoccasion=\"3\" needtarget=\"256\"/>\n"
                    "</root>\n");
        // The face actions of the sample.
        std::string actions;
        ASSERT_TRUE(platform::readWholeFile(
            (std::filesystem::path(FERRO_SAMPLE_FOLDER) / "site/config/actionicon.xml").string(), &actions));
        host_.write("config/actionicon.xml", actions);
        // Recipe 9 of profession type 2.
        host_.write("config/ManufactureRecipe.xml",
                    "<root><recipe id=\"9\" ProfessionType=\"2\" product1=\"701\" name=\"Stones\"/></root>");
        items_ = std::make_unique<ItemDBClient>();
        g_ItemDB = items_.get();
        items_->loadManufactureRecipe();
        // The crafting window reads the process's own table: it gets this
        // case's recipes too, whatever an earlier case left there.
        ItemDBClient::getInstance().loadManufactureRecipe();
        // The hints the bar shows go to the chat log as they are.
        std::string strings = std::string("<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<root>\n") + kSystemLineString;
        for (const char* key : {"SKILL_NOT_ENOUGH_MP", "SKILL_PASSIVE", "SKILL_NO_ITEM"})
            strings += std::string("<string id=\"") + key + "\" str=\"" + key + "\" />\n";
        host_.write("config/stringres.xml", strings + "</root>\n");
        g_StringRes.clear();
        loadPlainStyles(R"(
    <gui guiname="cell"><style name="default"><render mode="null" /></style></gui>
    <gui guiname="label"><style name="default"><render mode="null" /></style></gui>
    <gui guiname="statictext"><style name="default"><render mode="null" /></style></gui>
    <gui guiname="button"><style name="default"><render mode="null" /></style></gui>)");
        ASSERT_TRUE(CDlgSkill::GetInstance()->tables().loadSkillBaseXml(kSkills, "speed bar skills"));
        enterWorld();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(CDlgSpeedBar::IsCreated()) << "entering the world shows the bar";
        bar_ = CDlgSpeedBar::GetInstance();
        ASSERT_NE(bar_->getCell(), nullptr);
        // The world's entry emptied the skill page and the bag.
        const std::vector<uint8_t> learned = learnedSkills();
        ASSERT_EQ(CDlgSkill::GetInstance()->onA2CSkillList(learned.data(), uint32_t(learned.size())), 0);
        stockBag();
        // Recipe 9 of profession type 2, which the user has learned.
        giveProfessions({professionOf(2, 0, 0, {9})});
    }
    void TearDown() override {
        theBattle().Clear();
        for (void (*destroy)() : {&CDlgManufacture::Destroy, &CDlgProfession::Destroy, &CDlgPet::Destroy,
                                  &CDlgSkill::Destroy, &CDlgItem::Destroy, &CDlgFace::Destroy})
            destroy();
        vexel::kernel::l3Kernel_GetLuaManager()->DoString("SpeedbarDlg = nil speedBarUserData = nil");
        PopulationFixture::TearDown();
    }

    // The bag, made afresh: 15 of item 701 in slot 4, item 702 in slot 5
    // (locked), a scroll 705 in slot 6.
    static void stockBag() {
        CDlgItem::Destroy();
        CDlgItem* bag = CDlgItem::GetInstance();
        const struct {
            uint8_t slot;
            uint32_t id;
            uint16_t count;
        } held[] = {{4, 701, 15}, {5, 702, 1}, {6, 705, 1}};
        for (const auto& h : held) {
            tarrow::Item& item = *bag->getItem(h.slot);
            item._nID = h.id;
            item._cSlot = h.slot;
            item._wCountOrEndure = h.count;
        }
        bag->setSlotLocked(5, true);
    }

    // The state a check runs in, on the real owners: the battle (a battle
    // stage and input turn without combatants), the user's MP in its
    // record and its rage in its script data, the bag (afresh), and the pet
    // list's pet 1, with MP 100, which knows skill 10 at level 2 in its
    // fourth place and is the battle pet when the world says so.
    void enter(const BarWorld& state) {
        bw() = state;
        CDlgEquip::GetInstance()->getPlayerData()->nMP = state.mp;
        auto* lua = vexel::kernel::l3Kernel_GetLuaManager();
        ASSERT_TRUE(lua->DoString(("speedBarUserData = {_wRage = " + std::to_string(state.rage) + "}").c_str()));
        world().GetUser()->setExtObj(luabind::object(lua->getGlobal()["speedBarUserData"]));
        CBattle& battle = theBattle();
        battle.Clear();
        switch (state.fight) {
            case Fight::kNone: break;
            case Fight::kUserTurn:
                battle.Round_Answer_Input(0);  // the user's turn
                battle.setStage(BATTLESTAGE_INPUTCOMMAND);
                break;
            case Fight::kNotReady: battle.setStage(BATTLESTAGE_WAITING); break;
            case Fight::kOtherTurn: battle.setStage(BATTLESTAGE_INPUTCOMMAND); break;
        }
        stockBag();
        tarrow::PetData pet = petRecordOf(1, 1);
        pet.skillIds[3] = 10;
        pet.skillLevels[3] = 2;
        pet._nMP = 100;
        givePets({pet});
        setBattlePet(uint8_t(state.battlePet));
    }

    static GuiQueuedEvent event(uint32_t type, Widget* sender, int32_t data1 = 0, int32_t data2 = 0) {
        GuiQueuedEvent e;
        e.Type = type;
        e.sender = sender;
        e.Data1 = data1;
        e.Data2 = data2;
        return e;
    }
    // A drop of a source widget's item onto a slot of a bar.
    static int32_t drop(CDlgSpeedBar* target, Widget* source, int32_t sourceIndex, int32_t slot) {
        return target->ProcessMsg(event(6, target->getCell(), source != nullptr ? int32_t(source->getHandle()) : 0,
                                        sourceIndex | slot << 16));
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
    static ActionBarInfo* page(int32_t p) { return CDlgSpeedBar::table() + (p - 1) * CDlgSpeedBar::kSlots; }
    static std::string listTail(const std::vector<std::array<uint8_t, 6>>& entries) {
        std::string tail;
        char hex[8];
        for (const auto& e : entries)
            for (uint8_t b : e) {
                std::snprintf(hex, sizeof hex, "\\x%02X", b);
                tail += hex;
            }
        return tail;
    }

    CDlgSpeedBar* bar_ = nullptr;
};

TEST_P(SpeedBar, TheServersListFillsThePagesAndRefusesWhatDoesNotFit) {
    // 40 entries: every page full, item 701 on each slot.
    std::vector<std::array<uint8_t, 6>> all;
    for (uint8_t pos = 0; pos < 40; ++pos) all.push_back({pos, 3, 0xBD, 0x02, 0, 0});
    send("send game SPEEDBAR_LIST count=40 tail=\"" + listTail(all) + "\"");
    ASSERT_TRUE(pollUntil([] { return page(5)[7]._cType == 3; }));
    for (int32_t i = 0; i < CDlgSpeedBar::kEntries; ++i) {
        EXPECT_EQ(CDlgSpeedBar::table()[i]._cPos, i);
        EXPECT_EQ(CDlgSpeedBar::table()[i].value(), 701u);
    }
    // The main bar's cells show the item's icon with its count.
    const IconInfo& icon = g_IconRes.getIconInfo(bar_->entries()[0].GetIcon());
    for (int32_t i = 0; i < CDlgSpeedBar::kSlots; ++i) {
        vexel::engine::GUI_cell_data* item = bar_->getCell()->getItem(i);
        ASSERT_NE(item, nullptr) << i;
        EXPECT_EQ(item->getNormalRect(), (vexel::engine::GuiRect{icon.x, icon.y, icon.width, icon.height}));
        EXPECT_FALSE(bar_->getCell()->isLocked(i)) << "an idle user may use the item";
    }

    auto deliver = [](std::vector<uint8_t> bytes) {
        const game::MsgConsumer& slot = game::gameSeams().msgConsumers[236];
        uint32_t length = static_cast<uint32_t>(bytes.size());
        return slot.operation(slot.getter(), nullptr, bytes.data(), &length);
    };
    ScopedLogCapture log;
    // A count the record does not hold, a cut entry: refused, nothing changes.
    EXPECT_EQ(deliver(record("SPEEDBAR_LIST count=2 tail=\"\\x01\\x01\\x0A\\x00\\x01\\x00\"")), -1);
    EXPECT_EQ(deliver(record("SPEEDBAR_LIST count=1 tail=\"\\x01\\x01\\x0A\"")), -1);
    EXPECT_EQ(deliver(record("SPEEDBAR_LIST size=2")), -1);
    EXPECT_EQ(log.count("[CDlgSpeedBar::OnSpeedBarList] a record of"), 3);
    EXPECT_EQ(page(5)[7]._cType, 3);
    // Positions of 40 and more are skipped; the rest is cleared.
    EXPECT_EQ(deliver(record("SPEEDBAR_LIST count=2 tail=\"\\x28\\x01\\x0A\\x00\\x01\\x00\\xFF\\x01\\x0A\\x00\\x01\\x00\"")),
              0);
    for (int32_t i = 0; i < CDlgSpeedBar::kEntries; ++i) EXPECT_TRUE(CDlgSpeedBar::table()[i].isEmpty()) << i;
    EXPECT_EQ(deliver(record("SPEEDBAR_LIST count=1 tail=\"\\x09\\x05\\x02\\x00\\x00\\x00\"")), 0);
    EXPECT_EQ(page(2)[1]._cType, ActionBarInfo::kAction);
    // Count 0 empties every page.
    EXPECT_EQ(deliver(record("SPEEDBAR_LIST count=0")), 0);
    EXPECT_TRUE(page(2)[1].isEmpty());
    EXPECT_EQ(bar_->getCell()->getItem(0), nullptr);
}

TEST_P(SpeedBar, DropsSendTheSourceFirstThenTheTarget) {
    CDlgSpeedBar* second = CDlgSpeedBar::GetExtraBar(1);  // page 2
    ASSERT_NE(second, nullptr);
    vexel::engine::GUI_cell* cell = bar_->getCell();
    // The bag's cells (slot 4 holds item 701) and the skill page's right
    // cell (its fourth line is place 7, skill 7).
    Widget* inventory = CDlgItem::GetInstance()->getCellWidget();
    Widget* skills = CDlgSkill::GetInstance()->getRightCell();
    ASSERT_NE(inventory, nullptr);
    ASSERT_NE(skills, nullptr);

    struct Case {
        const char* what;
        std::vector<ActionBarInfo> page1, page2;  // before, slots from 0
        CDlgSpeedBar* target;
        Widget* source;
        int32_t from, to;
        int32_t result;
        Calls sent;
    } cases[] = {
        {"onto an empty slot", {skill(10, 1)}, {}, bar_, cell, 0, 3, 2, {"238: 0", "237: 3 1 10 0 1 0"}},
        {"onto an occupied slot", {skill(10, 1), skill(14, 2)}, {}, bar_, cell, 0, 1, 2,
         {"237: 0 1 14 0 2 0", "237: 1 1 10 0 1 0"}},
        {"onto itself", {skill(10, 1)}, {}, bar_, cell, 0, 0, 2, {}},
        {"from the inventory", {}, {}, bar_, inventory, 4, 2, 2, {"237: 2 3 189 2 0 255"}},
        {"from the skill dialog's second cell", {}, {}, bar_, skills, 3, 6, 2, {"237: 6 1 7 0 1 0"}},
        {"across bars", {skill(14, 2)}, {skill(10, 1)}, bar_, second->getCell(), 0, 0, 2,
         {"237: 8 1 14 0 2 0", "237: 0 1 10 0 1 0"}},
        {"to an extra bar's empty slot", {skill(10, 1)}, {}, second, cell, 0, 5, 2, {"238: 0", "237: 13 1 10 0 1 0"}},
        {"from a widget no dialog knows", {}, {}, bar_, CDlgSpeedBar::GetExtraBar(2)->getBarWindow(), 0, 1, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::memset(static_cast<void*>(CDlgSpeedBar::table()), 0, sizeof(ActionBarInfo) * CDlgSpeedBar::kEntries);
        for (size_t i = 0; i < c.page1.size(); ++i) (page(1)[i] = c.page1[i])._cPos = uint8_t(i);
        for (size_t i = 0; i < c.page2.size(); ++i) (page(2)[i] = c.page2[i])._cPos = uint8_t(8 + i);
        EXPECT_EQ(drop(c.target, c.source, c.from, c.to), c.result);
        EXPECT_EQ(sent(), c.sent);
    }
    // An empty cell of the bag stores nothing.
    std::memset(static_cast<void*>(CDlgSpeedBar::table()), 0, sizeof(ActionBarInfo) * CDlgSpeedBar::kEntries);
    EXPECT_EQ(drop(bar_, inventory, 9, 2), 2);
    EXPECT_TRUE(page(1)[2].isEmpty());
    EXPECT_EQ(sent(), Calls{});
}

TEST_P(SpeedBar, PagesWrapAndExtraBarsOpenOneByOne) {
    struct Case {
        const char* button;
        int32_t before, after;
    } cases[] = {{"speedbar.button.up", 1, 5}, {"speedbar.button.down", 5, 1}, {"speedbar.button.down", 2, 3},
                 {"speedbar.button.up", 3, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        bar_->SelectPage(c.before);
        EXPECT_EQ(bar_->ProcessMsg(event(3, bar_->GetDlgCtrl(c.button))), 2);
        EXPECT_EQ(bar_->shownPage(), c.after);
        EXPECT_EQ(bar_->entries(), page(c.after));
    }
    bar_->SelectPage(0);
    EXPECT_EQ(bar_->shownPage(), 5);
    bar_->SelectPage(6);
    EXPECT_EQ(bar_->shownPage(), 1);

    // The extra bars start hidden and open in order; with all four open the
    // button does nothing.
    Widget* more = bar_->GetDlgCtrl("speedbar.button.flexspeedbar");
    for (int32_t i = 1; i <= 4; ++i) {
        EXPECT_FALSE(CDlgSpeedBar::PeekExtraBar(i)->IsShow());
        EXPECT_EQ(bar_->ProcessMsg(event(3, more)), 2);
        EXPECT_TRUE(CDlgSpeedBar::PeekExtraBar(i)->shownFlag());
        EXPECT_TRUE(CDlgSpeedBar::PeekExtraBar(i)->IsShow());
        EXPECT_EQ(CDlgSpeedBar::PeekExtraBar(i)->shownPage(), i + 1);
    }
    EXPECT_EQ(bar_->ProcessMsg(event(3, more)), 2);
    for (int32_t i = 1; i <= 4; ++i) EXPECT_TRUE(CDlgSpeedBar::PeekExtraBar(i)->shownFlag());
    // Extra bars 3 and 4 stand (style 2); closing on the main bar closes all.
    EXPECT_EQ(CDlgSpeedBar::PeekExtraBar(1)->style(), 0);
    EXPECT_EQ(CDlgSpeedBar::PeekExtraBar(2)->style(), 2);
    EXPECT_EQ(bar_->ProcessMsg(event(3, bar_->GetDlgCtrl("speedbar.button.close"))), 2);
    for (int32_t i = 1; i <= 4; ++i) EXPECT_FALSE(CDlgSpeedBar::PeekExtraBar(i)->IsShow());

    // Refreshing all bars reaches the extra bars' pages and then tells the
    // scripts (custom event 30).
    static int updates = 0;
    updates = 0;
    auto& events = vexel::kernel::ScriptEventMgr::getInstance();
    events.dispatchCustomEvents();  // only the refresh below is counted
    events.regCustomEventHandler(30, "speed bar test", [](const vexel::kernel::CustomEvent&) { ++updates; });
    page(3)[4] = skill(10, 1);
    CDlgSpeedBar::RefreshAll();
    events.dispatchCustomEvents();
    events.regCustomEventHandler(30, "speed bar test", vexel::kernel::CustomEventCallback{});
    EXPECT_EQ(updates, 1);
    EXPECT_NE(CDlgSpeedBar::PeekExtraBar(2)->getCell()->getItem(4), nullptr);
}

TEST_P(SpeedBar, ValidateGivesTheFirstFailingCheck) {
    struct Case {
        const char* what;
        ActionBarInfo entry;
        BarWorld world;
        int32_t state, detail, index;
    };
    const Worlds w = worlds();
    const BarWorld &idle = w.idle, &battle = w.battle, &notReady = w.notReady, &lowMp = w.lowMp,
                   &noTurn = w.noTurn, &pet = w.pet;
    const Case cases[] = {
        {"an active skill", skill(10, 1), idle, 0, 0, 2},
        {"no skill record", skill(99, 1), idle, 1, 0, 0},
        {"a passive skill", skill(11, 1), idle, 2, 0, 0},
        {"a battle skill outside battle", skill(12, 1), idle, 5, 0, 0},
        {"an outside skill in battle", skill(15, 1), battle, 4, 0, 0},
        {"the battle not taking commands", skill(10, 1), notReady, 15, 0, 0},
        {"not the user's turn", skill(10, 1), noTurn, 9, 0, 0},
        {"not learned", skill(12, 1), battle, 8, 0, 0},
        {"MP short: still used", skill(10, 1), lowMp, 11, 30, 2},
        {"rage short", skill(14, 1), idle, 12, 5, 3},
        {"needed item only in a locked slot", skill(13, 1), idle, 14, 702, 0},
        {"no battle pet", entry(2, 10 | 1 << 16), idle, 6, 0, 0},
        {"the battle pet has it", entry(2, 10 | 1 << 16), pet, 0, 0, 3},
        {"the battle pet's level is lower", entry(2, 10 | 3 << 16), pet, 7, 0, 0},
        {"an item carried", entry(3, 701), idle, 0, 0, 4},
        {"an item not carried", entry(3, 704), idle, 14, 704, 0},
        {"no such item", entry(3, 99999), idle, 1, 0, 0},
        {"nothing worn to take off", entry(4, 3), idle, 16, 0, 0},
        {"an action in battle", entry(5, 2), battle, 4, 0, 0},
        {"an action", entry(5, 2), idle, 0, 0, 0},
        {"an unknown recipe", entry(6, 2 | 8 << 16), idle, 19, 0, 0},
        {"a known recipe", entry(6, 2 | 9 << 16), idle, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        enter(c.world);
        ActionBarInfo e = c.entry;
        e.Validate();
        EXPECT_EQ(int32_t(e._nState), c.state);
        EXPECT_EQ(int32_t(e._nDetail), c.detail);
        if (c.state == 0 || c.state == 11 || c.state == 12) {
            EXPECT_EQ(int32_t(e._nIndex), c.index);
        }
    }
}

TEST_P(SpeedBar, UseGoesAheadOnlyWhereTheStateAllows) {
    struct Case {
        const char* what;
        ActionBarInfo entry;
        BarWorld world;
        bool used;
        Calls effects;
        const char* hint;
    };
    const Worlds w = worlds();
    const BarWorld &idle = w.idle, &battle = w.battle, &lowMp = w.lowMp, &pet = w.pet;
    const Case cases[] = {
        {"a skill outside battle", skill(10, 1), idle, true, {"world 3 2 1 127"}, nullptr},
        // Skill 7 costs nothing (a battle's MP is its combatants').
        {"a skill in battle", skill(7, 1), battle, true, {"battle 3 7 1"}, nullptr},
        {"MP short: the hint, and used", skill(10, 1), lowMp, true, {"world 3 2 1 127"}, "SKILL_NOT_ENOUGH_MP"},
        {"a passive skill", skill(11, 1), idle, false, {}, "SKILL_PASSIVE"},
        {"a pet skill", entry(2, 10 | 1 << 16), pet, true, {"world 3 3 1 1"}, nullptr},
        // The bag uses the stack at once: the use request for slot 4, on no
        // target.
        {"an item", entry(3, 701), idle, true, {"use slot 4", "307: 4 0 0 0 0 0 0 0 0 0 127"}, nullptr},
        {"a missing item", entry(3, 704), idle, false, {}, "SKILL_NO_ITEM"},
        // Action 2 of the sample's table: the body action 5.
        {"an action", entry(5, 2), idle, true, {"414: 255 5"}, nullptr},
        {"a recipe", entry(6, 2 | 9 << 16), idle, true, {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        enter(c.world);
        effects();
        clearSystemLines();
        ActionBarInfo e = c.entry;
        e.Validate();
        EXPECT_EQ(e.Use(), c.used);
        EXPECT_EQ(effects(), c.effects);
        EXPECT_EQ(systemLines(), c.hint != nullptr ? Calls{c.hint} : Calls{});
    }
    // The recipe's use opened the crafting window on that recipe.
    ASSERT_TRUE(CDlgManufacture::IsCreated());
    ASSERT_NE(CDlgManufacture::GetInstance()->getRecipe(), nullptr);
    EXPECT_EQ(CDlgManufacture::GetInstance()->getRecipe()->id, 9);
    EXPECT_EQ(CDlgManufacture::GetInstance()->getRecipe()->professionType, 2);
    // A locked cell: the slot of a skill whose MP is short is shown locked.
    enter(lowMp);
    bar_->SelectPage(1);
    page(1)[0] = skill(10, 1);
    bar_->Refresh();
    EXPECT_TRUE(bar_->getCell()->isLocked(0));
    // The scroll used from the bag waits for its target; a click on the
    // learned skill makes the skill it: the bag's request with target kind
    // 8 and the skill's place.
    enter(idle);
    effects();
    CDlgItem::GetInstance()->tryUseItem(6);
    ASSERT_EQ(world().getMouseOperation(), CDlgSpeedBar::kMouseOpUseItem);
    EXPECT_EQ(bar_->ProcessMsg(event(3, bar_->getCell(), 0)), 2);
    // Kind 8, the user's id (5, 9) and the skill's place 2.
    EXPECT_EQ(effects(), (Calls{"use slot 6", "307: 6 8 5 0 0 0 9 0 0 0 2"}));
    // F1 in the world uses slot 0 of the page shown.
    enter(idle);
    bar_->Refresh();
    effects();
    constexpr int32_t kKeyF1 = 97;
    world().OnKeyDown(kKeyF1);
    EXPECT_EQ(effects(), (Calls{"world 3 2 1 127"}));
}

TEST_P(SpeedBar, TheLayoutRoundTripsThroughTheScript) {
    lua_State* L = vexel::kernel::l3Kernel_GetLuaManager()->state();
    vexel::kernel::registerLuaBufferLua(L);
    std::string script;
    ASSERT_TRUE(platform::readWholeFile(std::string(FERRO_SAMPLE_FOLDER) + "/site/script/client/speedbar.lua", &script));
    ASSERT_TRUE(vexel::kernel::l3Kernel_GetLuaManager()->DoString(script.c_str()));

    // Nothing saved yet: the bars stay as they are.
    bar_->initConfig();
    EXPECT_FALSE(CDlgSpeedBar::PeekExtraBar(2)->shownFlag());
    // Page 3 on the main bar, bar 3 open and collapsed, then hidden: saved.
    bar_->SelectPage(3);
    CDlgSpeedBar* third = CDlgSpeedBar::PeekExtraBar(2);
    bar_->ProcessMsg(event(3, bar_->GetDlgCtrl("speedbar.button.flexspeedbar")));
    bar_->ProcessMsg(event(3, bar_->GetDlgCtrl("speedbar.button.flexspeedbar")));
    third->ToggleCollapse();
    EXPECT_EQ(third->style(), 3);
    const vexel::engine::GuiRect where = third->getRootWindow()->getRect();
    bar_->hide();
    EXPECT_FALSE(bar_->IsShow());
    EXPECT_FALSE(third->IsShow());
    EXPECT_FALSE(third->shownFlag());
    // Saved under the user's database id.
    const std::string saved = "SpeedbarDlg.saved[" + std::to_string(world().GetUser()->DBID()) + "]";
    ASSERT_TRUE(vexel::kernel::l3Kernel_GetLuaManager()->DoString(
        ("local b = " + saved +
         " seen = b.Size .. ' ' .. b:GetUint16(0) .. ' ' .. b:GetUint16(20) .. ' ' .. b:GetUint16(26) .. ' ' .. "
         "b:GetUint16(28)")
            .c_str()));
    lua_getglobal(L, "seen");
    EXPECT_STREQ(lua_tostring(L, -1), "50 3 3 3 1");
    lua_pop(L, 1);

    // Back: page 3, bar 3 shown, collapsed and standing where it stood.
    third->ToggleCollapse();
    bar_->SelectPage(1);
    bar_->initConfig();
    EXPECT_EQ(bar_->shownPage(), 3);
    EXPECT_TRUE(third->shownFlag());
    EXPECT_TRUE(third->IsShow());
    EXPECT_EQ(third->style(), 3);
    EXPECT_EQ(third->getRootWindow()->getRect().x, where.x);
    EXPECT_EQ(third->getRootWindow()->getRect().y, where.y);
    // Bar 2 was open too; bar 4 was not.
    EXPECT_TRUE(CDlgSpeedBar::PeekExtraBar(1)->shownFlag());
    EXPECT_FALSE(CDlgSpeedBar::PeekExtraBar(3)->shownFlag());

    // A 40-byte layout counts as none.
    ASSERT_TRUE(vexel::kernel::l3Kernel_GetLuaManager()->DoString((saved + " = luaBuffer(40)").c_str()));
    bar_->SelectPage(2);
    bar_->initConfig();
    EXPECT_EQ(bar_->shownPage(), 2);
}

INSTANTIATE_TEST_SUITE_P(Headless, SpeedBar, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
