// Item use against the protocol test server: the user entered the fixture
// map, the sample items and the item use script are loaded, the cool-down
// runs on an injected tick, and the requests are read where the server
// received them.
#include "PropertyFixture.h"

#include <sstream>

#include "game/battle/ScenarioTail.h"
#include "game/battle/Battle.h"
#include "game/battle/BattleCharState.h"
#include "game/data/DataLua.h"
#include "game/data/ScriptCalls.h"
#include "game/support/PlayerLists.h"
#include "netio/NetioClasses.h"
#include "game/hud/DlgWait.h"

namespace ferro::test {
namespace {

using testserver::Role;

// The sample items of item use.
constexpr uint32_t kPotion = 720;
constexpr uint32_t kBoundPotion = 721;
constexpr uint32_t kBattlePotion = 722;
constexpr uint32_t kBagExpansion = 724;
constexpr uint32_t kVipCard = 725;
constexpr uint32_t kPetFood = 726;
constexpr uint32_t kEnchantStone = 727;
constexpr uint32_t kScripted = 728;
constexpr uint32_t kQuestToken = 729;
constexpr uint32_t kUseHelm = 901;
constexpr uint32_t kRepairKit = 730;
constexpr uint32_t kUseSword = 902;

struct UseWorld {
    uint32_t tick = 100000;
};
UseWorld& useWorld() {
    static UseWorld w;
    return w;
}

class ItemUseServer : public PropertyServer {
protected:
    void SetUp() override {
        PropertyServer::SetUp();
        if (HasFatalFailure()) return;
        useWorld() = UseWorld();
        CDlgItem::setTickSource([] { return useWorld().tick; });
        // The scripts get the item records.
        registerItemLua(vexel::kernel::l3Kernel_GetLuaManager()->state());
        const std::filesystem::path site = std::filesystem::path(FERRO_SAMPLE_FOLDER) / "site";
        for (const char* script : {"task.lua", "callback.lua", "item_use.lua"}) {
            std::string text;
            ASSERT_TRUE(platform::readWholeFile((site / "script/client" / script).string(), &text)) << script;
            ASSERT_TRUE(vexel::kernel::l3Kernel_GetLuaManager()->DoBuffer(text.data(), text.size(), script));
        }
        GameClock::getInstance().set(100000);
        ASSERT_EQ(user()->getState(), 1) << "idle";
        clearShownTexts();
    }
    void TearDown() override {
        CDlgItem::setTickSource(nullptr);
        GameClock::getInstance().setTickSource(nullptr);
        DlgWait::Destroy();
        run("ItemUse = nil Func = nil Task = nil CallBack = nil");
        PropertyServer::TearDown();
    }

    void sendInventory(const std::vector<tarrow::Item>& items) {
        sendBytes(Role::Game, inventoryRecord(items));
        const uint8_t last = items.back()._cSlot;
        const uint32_t id = uint32_t(items.back()._nID);
        ASSERT_TRUE(pollUntil([&] { return item_->getItem(last)->_nID == id; }));
    }
    // What the item scripts were asked since the last look.
    std::vector<std::string> scriptsAsked() {
        std::vector<std::string> out;
        luabind::object list = global("ItemUse")["calls"];
        for (int i = 1; luabind::type(list[i]) == LUA_TSTRING; ++i)
            out.push_back(luabind::object_cast<std::string>(list[i]));
        run("ItemUse.calls = {}");
        return out;
    }
    std::vector<std::string> hints(std::initializer_list<const char*> keys) {
        std::vector<std::string> out;
        for (const char* key : keys) out.push_back(g_StringRes.GetString(key));
        return out;
    }
    // A request the client sends now proves that nothing went out before it.
    void expectNothingSentBefore() {
        CDlgItem::sendRemoveFreeze(0, 99);
        expectFromClient("expect game REMOVE_FREEZE place=0 slot=99");
    }
    void later(uint32_t ms) { useWorld().tick += ms; }
    // The first value of the user's VIP entry of a type, on the real buff
    // list.
    static void setVip(int32_t type, uint32_t value) { DlgBuffer::getInstance()->getVIPData(uint32_t(type))->m_dwValue1 = value; }
};

TEST_P(ItemUseServer, APotionIsUsedOnceEveryHalfSecond) {
    sendInventory({record(0, kPotion, 5)});
    item_->tryUseItem(0);
    expectFromClient("expect game USE_ITEM slot=0 kind=0 id_key=0 id_index=0 index=127");
    send("send game ITEM_COUNT reason=9 slot=0 count=4");
    ASSERT_TRUE(pollUntil([&] { return item_->getItem(0)->_wCountOrEndure == 4; }));
    clearShownTexts();
    // 300 ms later: the cool-down refuses; at 500 ms it is over.
    later(300);
    item_->tryUseItem(0);
    EXPECT_EQ(shownTexts(), hints({"STRING_ERROR_COLD_TIME"}));
    later(200);
    item_->tryUseItem(0);
    expectFromClient("expect game USE_ITEM slot=0 kind=0 id_key=0 id_index=0 index=127");
    // The tick wraps: the difference is taken unsigned.
    useWorld().tick = 0xFFFFFF00u;
    item_->tryUseItem(0);
    expectFromClient("expect game USE_ITEM slot=0 kind=0 id_key=0 id_index=0 index=127");
    useWorld().tick = 0x50;
    clearShownTexts();
    item_->tryUseItem(0);
    EXPECT_EQ(shownTexts(), hints({"STRING_ERROR_COLD_TIME"})) << "0x150 ms after the last use";
    expectNothingSentBefore();
}

TEST_P(ItemUseServer, BindOnUseAsksFirstUnlessTheScriptSaysBound) {
    sendInventory({record(1, kBoundPotion, 3), record(2, kBoundPotion, 3)});
    run("ItemUse.bound[2] = true");
    item_->tryUseItem(1);
    ASSERT_EQ(boxTexts(), std::vector<std::u16string>{text("ITEM_BIND_USED")});
    answerOldestBox();
    expectFromClient("expect game USE_ITEM slot=1 kind=0 id_key=0 id_index=0 index=127");
    later(500);
    item_->tryUseItem(2);
    EXPECT_TRUE(boxTexts().empty()) << "already bound";
    expectFromClient("expect game USE_ITEM slot=2 kind=0 id_key=0 id_index=0 index=127");
}

TEST_P(ItemUseServer, AFrozenItemAsksToUnfreezeOutsideABattle) {
    tarrow::Item frozen = record(2, kPotion, 3);
    frozen._bFreeze = 1;
    sendInventory({frozen});
    // The frozen state is the item's own, not part of the list's record.
    item_->getItem(2)->_bFreeze = 1;
    item_->tryUseItem(2);
    ASSERT_EQ(boxTexts(), std::vector<std::u16string>{text("STRING_ITEM_FREEZE_OK")});
    answerOldestBox();
    expectFromClient("expect game REMOVE_FREEZE place=1 slot=2");
    send("send game REMOVE_FREEZE_REPLY place=1 slot=2 limit=3600");
    ASSERT_TRUE(pollUntil([&] { return item_->getItem(2)->_bFreeze == 0; }));
    EXPECT_EQ(item_->getItem(2)->expire, 3600);
    // Now it is used.
    later(500);
    item_->tryUseItem(2);
    expectFromClient("expect game USE_ITEM slot=2 kind=0 id_key=0 id_index=0 index=127");
}

TEST_P(ItemUseServer, ChecksThatStopAUseBeforeAnyRequest) {
    sendInventory({record(0, kBattlePotion, 3), record(1, kBagExpansion), record(2, kVipCard), record(3, kPotion, 2)});
    struct Case {
        const char* what;
        uint8_t slot;
        std::function<void()> arrange;
        const char* hint;
    };
    const Case cases[] = {
        {"a battle potion outside a battle", 0, [] {}, "SITUATION_NO_NORMAL"},
        {"a bag expansion with 120 extra slots", 1, [] { setVip(9, 120); }, "STRING_PACKAGE_EXPAND_OVER"},
        {"a VIP card whose effect ends later", 2, [] { setVip(2, GameClock::now() + 3600); },
         "STRING_ERROR_USE_ALREADY"},
        {"a potion while the user is busy", 3, [&] { user()->setState(9); }, "STRING_USE_ITEM_NOT_IDLE"},
    };
    for (const Case& c : cases) {
        c.arrange();
        clearShownTexts();
        later(500);
        item_->tryUseItem(c.slot);
        EXPECT_EQ(shownTexts(), hints({c.hint})) << c.what;
        user()->setState(1);
    }
    expectNothingSentBefore();
    // Below the limits both are used.
    setVip(9, 119);
    setVip(2, GameClock::now());
    later(500);
    item_->tryUseItem(1);
    expectFromClient("expect game USE_ITEM slot=1 kind=0 id_key=0 id_index=0 index=127");
    later(500);
    item_->tryUseItem(2);
    expectFromClient("expect game USE_ITEM slot=2 kind=0 id_key=0 id_index=0 index=127");
}

TEST_P(ItemUseServer, TargetsChosenWithTheMouseAndTheirKinds) {
    sendInventory({record(4, kPetFood, 5)});
    item_->tryUseItem(4);
    EXPECT_EQ(world().getMouseOperation(), 15) << "the next click picks the target";
    // Another player's pet: kind 5 goes out with the owner's id, the
    // conditions (the target's level) are left to the server.
    CClientCharPlayer other(0);
    other.setMPID(vexel::kernel::rvMPID(21, 2));
    EXPECT_TRUE(item_->sendUseItemPacket(5, &other, 127));
    expectFromClient("expect game USE_ITEM slot=4 kind=5 id_key=21 id_index=2 index=127");
    EXPECT_EQ(world().getMouseOperation(), 0);
    // The own pet without a record is no target.
    givePets({});
    later(500);
    EXPECT_FALSE(item_->sendUseItemPacket(5, user(), 2));
    // Another player as a kind 3 target (an inventory slot) is refused:
    // those kinds need the user.
    later(500);
    EXPECT_FALSE(item_->sendUseItemPacket(3, &other, 1));
    expectNothingSentBefore();
    // Another player outside a battle: the target's level (condition 18)
    // is tested on other players only in a battle.
    later(500);
    EXPECT_FALSE(item_->sendUseItemPacket(1, &other, 127));
    expectNothingSentBefore();
}

TEST_P(ItemUseServer, ScriptedAndQuestItemsGoToTheScripts) {
    sendInventory({record(5, kScripted, 2), record(6, kQuestToken)});
    item_->tryUseItem(5);
    later(500);
    item_->tryUseItem(6);
    EXPECT_EQ(scriptsAsked(), (std::vector<std::string>{"doExe 22 11 " + std::to_string(kScripted),
                                                         "onItemUse " + std::to_string(kQuestToken)}));
    expectNothingSentBefore();
}

TEST_P(ItemUseServer, AnEnchantOfTheSecondSetsPartWaitsThenUsesTheStone) {
    sendInventory({record(3, kEnchantStone, 4)});
    equip_->getPlayerData()->equipSet = 1;
    tarrow::Item back = record(17, kUseHelm, 3000);
    *equip_->getEquipItem(17) = back;
    item_->tryUseItem(3);  // the stone becomes the use slot
    // The equipment cell 13 of the second set is past the 24 slots.
    later(500);
    item_->startEnchant(4, 13);
    expectNothingSentBefore();
    EXPECT_EQ(user()->getState(), 1);
    // The equipment cell 5 of the second set is slot 17.
    later(500);
    item_->startEnchant(4, 5);
    expectFromClient("expect game ENCHANT_ASK");
    EXPECT_EQ(user()->getState(), 9);
    EXPECT_EQ(item_->getEnchantIndex(), 17);
    EXPECT_TRUE(DlgWait::IsShow());
    // The server starts the enchant; the wait runs 3 s of the frame clock.
    setClock(50000);
    send("send game ENCHANT_START id_key=11 id_index=1");
    ASSERT_TRUE(pollUntil([] { return DlgWait::GetInstance()->isRunning(); }));
    EXPECT_EQ(DlgWait::GetInstance()->m_nKind, DlgWait::kEnchant);
    setClock(52999);
    DlgWait::GetInstance()->Tick();
    EXPECT_TRUE(DlgWait::GetInstance()->isRunning());
    later(500);
    setClock(53000);
    DlgWait::GetInstance()->Tick();
    expectFromClient("expect game USE_ITEM slot=3 kind=4 id_key=11 id_index=1 index=17");
}

// The server leaves an enchant unanswered, first its start, then the end
// of its use: each time the player is idle again after 30 s of the game
// clock, the wait dialog gone.
TEST_P(ItemUseServer, AnEnchantTheServerLeavesUnansweredEndsAtTheTimeLimit) {
    static uint32_t gameTick = 0;
    gameTick = 7000;
    GameClock::getInstance().setTickSource([] { return gameTick; });
    sendInventory({record(3, kEnchantStone, 4)});
    *equip_->getEquipItem(5) = record(5, kUseHelm, 3000);
    auto frameAfter = [&](uint32_t ms) {
        gameTick += ms;
        world().Update(16, 0.016f);
    };
    for (const bool started : {false, true}) {
        SCOPED_TRACE(started ? "the use unanswered" : "the start unanswered");
        item_->tryUseItem(3);
        later(500);
        item_->startEnchant(4, 5);
        expectFromClient("expect game ENCHANT_ASK");
        if (started) {
            setClock(50000);
            send("send game ENCHANT_START id_key=11 id_index=1");
            ASSERT_TRUE(pollUntil([] { return DlgWait::GetInstance()->isRunning(); }));
            frameAfter(40000);
            EXPECT_TRUE(DlgWait::IsShow()) << "the server started it: the wait runs its own time";
            later(500);
            setClock(53000);
            DlgWait::GetInstance()->Tick();
            expectFromClient("expect game USE_ITEM slot=3 kind=4 id_key=11 id_index=1 index=5");
        }
        frameAfter(29999);
        EXPECT_EQ(user()->getState(), 9);
        EXPECT_TRUE(DlgWait::IsShow());
        frameAfter(1);
        EXPECT_EQ(user()->getState(), 1);
        EXPECT_FALSE(DlgWait::IsShow());
        later(500);
    }
    expectNothingSentBefore();
}

// A teleport closes the enchant's wait bar before the enchant is answered,
// whether the server has not started it yet, its bar runs, or its use went
// out: the enchant ends with the bar, the player idle at once, and its time
// limit later finds nothing to end.
TEST_P(ItemUseServer, AnEnchantEndsWithTheWaitBarATeleportCloses) {
    static uint32_t gameTick = 0;
    gameTick = 7000;
    GameClock::getInstance().setTickSource([] { return gameTick; });
    sendInventory({record(3, kEnchantStone, 4)});
    *equip_->getEquipItem(5) = record(5, kUseHelm, 3000);
    enum Phase { kAsked, kRunning, kUsed };
    int32_t column = 5;
    for (const Phase phase : {kAsked, kRunning, kUsed}) {
        SCOPED_TRACE(phase == kAsked ? "asked" : phase == kRunning ? "its bar running" : "its use sent");
        item_->tryUseItem(3);
        later(500);
        item_->startEnchant(4, 5);
        expectFromClient("expect game ENCHANT_ASK");
        if (phase != kAsked) {
            setClock(50000);
            send("send game ENCHANT_START id_key=11 id_index=1");
            ASSERT_TRUE(pollUntil([] { return DlgWait::GetInstance()->isRunning(); }));
        }
        if (phase == kUsed) {
            later(500);
            setClock(53000);
            DlgWait::GetInstance()->Tick();
            expectFromClient("expect game USE_ITEM slot=3 kind=4 id_key=11 id_index=1 index=5");
        }
        ASSERT_EQ(user()->getState(), 9);
        ASSERT_TRUE(DlgWait::IsShow());
        // A teleport on the map, carried out at once.
        ++column;
        send("send game TELEPORT map=7 grid_x=" + std::to_string(column) + " grid_y=6 kind=0");
        EXPECT_EQ(nextRecord(Role::Game), (std::vector<uint8_t>{32, 0}));  // the map loaded
        ASSERT_EQ(user()->GetGridX(), column);
        EXPECT_EQ(user()->getState(), 1);
        EXPECT_FALSE(DlgWait::IsShow());
        gameTick += 30000;
        world().Update(16, 0.016f);
        EXPECT_EQ(user()->getState(), 1);
        later(500);
    }
    expectNothingSentBefore();
}

// A click on the grid with an operation of the scripts' own reaches the
// client script's "LuaMouseOperationEvent" with the item dialog's context
// and the clicked slot (page 1's cells count from 30); the inventory's own
// operations go to no script. The clicked item is selected either way.
TEST_P(ItemUseServer, AScriptOperationOnTheGridGoesToTheClientScript) {
    host_.write("script/client/mouse_record.lua",
                "mouseCalls = ''\n"
                "function LuaMouseOperationEvent(click, context, operation, target)\n"
                "  mouseCalls = mouseCalls .. click .. ',' .. context .. ',' .. operation .. ',' .. tostring(target) .. ';'\n"
                "end\n");
    ASSERT_TRUE(Script::renewCLua("script/client/mouse_record.lua"));
    struct Forget {
        ~Forget() {
            vexel::kernel::l3Kernel_GetLuaManager()->DoString("LuaMouseOperationEvent = nil mouseCalls = nil");
        }
    } forget;
    setExtraSlots(30);
    sendInventory({record(2, kPotion, 5), record(4, kPotion, 5), record(31, kPotion, 2)});
    item_->Show(true, false);
    struct Case {
        int32_t page, cell, operation;
        const char* calls;
    };
    const Case cases[] = {{0, 2, 23, "1,4,23,2;"}, {1, 1, 40, "1,4,40,31;"}, {0, 4, 22, ""}};
    uint64_t now = 200000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        // Two clicks on the grid within half a second are a double click.
        setClock(now += 1000);
        run("mouseCalls = ''");
        item_->setPage(c.page);
        world().SetMouseOperation(c.operation, true);
        step();
        const vexel::engine::Widget* cell = item_->getCellWidget()->getItem(c.cell);
        ASSERT_NE(cell, nullptr);
        const vexel::engine::GuiRect r = cell->getScreenRect();
        InputScreenTest::click(r.x + r.w / 2, r.y + r.h / 2);
        step();
        EXPECT_EQ(luabind::object_cast<std::string>(global("mouseCalls")), c.calls);
        EXPECT_EQ(item_->getSelectedSlot(), c.page * 30 + c.cell);
    }
    world().SetMouseOperation(0, true);
    expectNothingSentBefore();
}

TEST_P(ItemUseServer, AMoveBeforeTheTargetIsPickedOrDuringTheEnchantsWaitStopsTheUse) {
    tarrow::Item sword = record(1, kUseSword, 100);
    sword._wCurrEndureMax = 3000;
    tarrow::Item helm = record(2, kUseHelm, 100);
    helm._wCurrEndureMax = 3000;
    sendInventory({record(0, kRepairKit, 5), sword, helm, record(3, kEnchantStone, 4), record(6, kPotion, 5)});
    item_->Show(true, false);
    auto swap = [&](uint8_t a, uint8_t b) {
        const uint32_t id = item_->getItem(a)->_nID;
        send("send game ITEM_MOVE source=" + std::to_string(a) + " target=" + std::to_string(b) + " count=0");
        ASSERT_TRUE(pollUntil([&] { return item_->getItem(b)->_nID == id; }));
    };

    // The kit is taken into use; before its target is clicked the server
    // moves the potions into its slot: the click uses nothing.
    item_->tryUseItem(0);
    ASSERT_EQ(world().getMouseOperation(), 15);
    swap(0, 6);
    clearShownTexts();
    later(500);
    EXPECT_FALSE(item_->sendUseItemPacket(3, user(), 1));
    EXPECT_EQ(shownTexts(), hints({"STRING_STALL_ITEM_INFO_ERROR"}));
    EXPECT_EQ(world().getMouseOperation(), 0);
    expectNothingSentBefore();

    // The stone enchants the sword in slot 1; during the wait the sword and
    // the helm change places: the helm is not enchanted in its stead.
    item_->tryUseItem(3);
    later(500);
    item_->startEnchant(3, 1);
    expectFromClient("expect game ENCHANT_ASK");
    setClock(50000);
    send("send game ENCHANT_START id_key=11 id_index=1");
    ASSERT_TRUE(pollUntil([] { return DlgWait::GetInstance()->isRunning(); }));
    swap(1, 2);
    clearShownTexts();
    later(500);
    setClock(53000);
    DlgWait::GetInstance()->Tick();
    EXPECT_EQ(shownTexts(), hints({"STRING_STALL_ITEM_INFO_ERROR"}));
    expectNothingSentBefore();
    // No answer comes to an enchant that did not go out: the player is idle
    // again and the wait dialog gone.
    EXPECT_EQ(user()->getState(), 1);
    EXPECT_FALSE(DlgWait::IsShow());

    // Left in place, the same enchant goes out.
    item_->tryUseItem(3);
    later(500);
    item_->startEnchant(3, 2);
    expectFromClient("expect game ENCHANT_ASK");
    setClock(60000);
    send("send game ENCHANT_START id_key=11 id_index=1");
    ASSERT_TRUE(pollUntil([] { return DlgWait::GetInstance()->isRunning(); }));
    later(500);
    setClock(63000);
    DlgWait::GetInstance()->Tick();
    expectFromClient("expect game USE_ITEM slot=3 kind=3 id_key=11 id_index=1 index=2");
}

TEST_P(ItemUseServer, ClicksOnTheGridWhileATargetIsChosen) {
    tarrow::Item worn = record(1, kUseSword, 100);
    worn._wCurrEndureMax = 3000;
    tarrow::Item whole = record(2, kUseSword, 3000);
    whole._wCurrEndureMax = 3000;
    sendInventory({record(0, kRepairKit, 5), worn, whole});
    item_->Show(true, false);
    auto click = [&](int32_t cell) {
        vexel::engine::GuiQueuedEvent event;
        event.Type = vexel::engine::GUIEVENT_MOUSECLICK;
        event.sender = item_->getCellWidget();
        event.Data1 = cell;
        EXPECT_EQ(item_->ProcessMsg(event), vexel::engine::kDlgHandled);
    };
    item_->tryUseItem(0);
    ASSERT_EQ(world().getMouseOperation(), 15);
    // Repairing with the kit: a worn sword is repaired, a whole one not.
    world().SetMouseOperation(14, false);
    click(2);
    click(1);
    expectFromClient("expect game USE_ITEM slot=0 kind=3 id_key=11 id_index=1 index=1");
    // Choosing the target of the kit: the clicked slot.
    later(500);
    world().SetMouseOperation(15, false);
    click(2);
    expectFromClient("expect game USE_ITEM slot=0 kind=3 id_key=11 id_index=1 index=2");
    EXPECT_EQ(world().getMouseOperation(), 0);
}

// The sample scenario of item use, played line by line: at each of its
// expectations the client does what makes that request.
TEST_P(ItemUseServer, TheSampleScenarioPlays) {
    std::string text;
    ASSERT_TRUE(platform::readWholeFile(
        (std::filesystem::path(FERRO_SAMPLE_FOLDER) / "scenarios" / "itemuse.scn").string(), &text));
    tarrow::Item frozen = record(2, kPotion, 3);
    sendInventory({record(0, kPotion, 5), frozen, record(3, kEnchantStone, 4)});
    item_->getItem(2)->_bFreeze = 1;
    equip_->getPlayerData()->equipSet = 1;
    *equip_->getEquipItem(17) = record(17, kUseHelm, 3000);
    setClock(50000);
    const std::function<void()> actions[] = {
        [&] { item_->tryUseItem(0); },
        [&] {
            later(500);
            item_->tryUseItem(2);
            answerOldestBox();
        },
        [&] {
            later(500);
            item_->tryUseItem(3);
            later(500);
            item_->startEnchant(4, 5);
        },
        [&] {
            ASSERT_TRUE(pollUntil([] { return DlgWait::GetInstance()->isRunning(); }));
            later(500);
            setClock(53000);
            DlgWait::GetInstance()->Tick();
        },
    };
    size_t expectations = 0;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#') continue;
        testserver::Step step;
        std::string error;
        ASSERT_TRUE(testserver::parseLine(line, step, error)) << line << ": " << error;
        if (line.rfind("expect", 0) == 0) {
            ASSERT_LT(expectations, std::size(actions)) << line;
            actions[expectations++]();
            expectStep(step);
        } else {
            send(line);
        }
    }
    EXPECT_EQ(expectations, std::size(actions));
    EXPECT_EQ(item_->getItem(0)->_wCountOrEndure, 4);
    EXPECT_EQ(item_->getItem(2)->_bFreeze, 0);
}

TEST_P(ItemUseServer, InTheUsersInputTurnAUseBecomesABattleCommand) {
    tarrow::Item frozen = record(2, kPotion, 3);
    sendInventory({record(0, kPotion, 5), record(1, kVipCard), frozen});
    item_->getItem(2)->_bFreeze = 1;
    const std::string records =
        combatantRecord(2, 11, BATTLECHAR_PLAYER, 1) + combatantRecord(15, 400, BATTLECHAR_MOB);
    send("send game BATTLE_INFO count=2 type=0 grid_x=3 grid_y=4 tail=\"" + scenarioTail(records) + "\"");
    ASSERT_TRUE(pollUntil([&] { return world().m_nPendingAction == CGame::kBattleStart; }));
    world().Update(0, 1.01f);
    ASSERT_NE(CBattle::current(), nullptr);
    send("send game START_FIGHT turn=0 round=1");
    ASSERT_TRUE(pollUntil([&] { return CBattle::current()->isUserInputTurn(); }));
    // What the battle's start sent goes first, up to a marker sent now.
    CDlgItem::sendRemoveFreeze(0, 98);
    const std::vector<uint8_t> marker = {uint8_t(CDlgItem::kMsgRemoveFreeze), uint8_t(CDlgItem::kMsgRemoveFreeze >> 8),
                                         0, 98};
    bool reached = false;
    for (int i = 0; i < 16 && !reached; ++i) {
        const std::vector<uint8_t> got = nextRecord(Role::Game);
        ASSERT_FALSE(got.empty());
        reached = got == marker;
    }
    ASSERT_TRUE(reached);
    clearShownTexts();
    // Frozen, or only for outside a battle: refused with their hints.
    item_->tryUseItem(2);
    item_->tryUseItem(1);
    EXPECT_EQ(shownTexts(), hints({"STRING_ITEM_IN_FREEZE", "SITUATION_NO_BATTLE"}));
    // The potion: the battle command of kind 2 with the slot, no target.
    item_->tryUseItem(0);
    expectFromClient("expect game USER_COMMAND target=255 kind=2 id=0 extra=0");
    if (CBattle::current() != nullptr && CBattle::current()->isInBattle()) CBattle::current()->BattleEnd(nullptr, 0, 1);
}

INSTANTIATE_TEST_SUITE_P(Headless, ItemUseServer, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
