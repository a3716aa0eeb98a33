// Players' state, equipment and bank records from the test server: PK
// timers, properties of players in and out of view, switch words and the
// suit, equipment put on and taken off (with a failing script), the bank
// opened, the connection stamp and the way back to character select.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/net/ClientNetIO.h"
#include "game/characters/ClientCharUser.h"
#include "game/data/Item.h"
#include "game/world/PopulationFixture.h"
#include "game/dialogs/items/DlgBank.h"
#include "game/dialogs/items/DlgItem.h"
#include "kernel/LogCapture.h"
#include "kernel/Time.h"

namespace ferro::test {
namespace {

struct StateRecord {
    std::vector<std::string> calls;
};
StateRecord& told() {
    static StateRecord r;
    return r;
}

std::string idText(const rvMPID& id) { return std::to_string(id.Key); }

class CharState : public PopulationFixture {
protected:
    void SetUp() override {
        PopulationFixture::SetUp();
        if (HasFatalFailure()) return;
        told() = StateRecord();
        game::GameSeams& seams = game::gameSeams();
        seams.ownIntegerProperties = [](const uint8_t*, uint32_t length) {
            told().calls.push_back("own integers " + std::to_string(length));
        };
        seams.ownStringProperties = [](const uint8_t*, uint32_t length) {
            told().calls.push_back("own strings " + std::to_string(length));
        };
        seams.userShowSuit = [](uint8_t suit) { told().calls.push_back("user suit " + std::to_string(suit)); };
        seams.charSwitchSuit = [](CClientCharBase* c, uint8_t suit) {
            told().calls.push_back("suit " + idText(c->MPID()) + " " + std::to_string(suit));
        };
        seams.charApplySuit = [](CClientCharBase* c) { told().calls.push_back("apply suit " + idText(c->MPID())); };
        seams.equipSetSwitches = [](uint64_t) { told().calls.push_back("equipment switches"); };
        seams.infoCardSuit = [](const rvMPID& id, uint8_t suit) {
            told().calls.push_back("card suit " + idText(id) + " " + std::to_string(suit));
        };
        seams.infoCardRefresh = [](const rvMPID& id) { told().calls.push_back("card " + idText(id)); };
        seams.teamPortraitAttr = [](const uint8_t*, uint32_t length) {
            told().calls.push_back("portrait " + std::to_string(length));
        };
        enterWorld();
        if (HasFatalFailure()) return;
        ASSERT_EQ(appear("id_key=40 dbid=777 name=\"Bo\" grid_x=10 grid_y=6 dest_x=10 dest_y=6"), 0);
        bo_ = static_cast<CClientCharPlayer*>(player(40));
        ASSERT_NE(bo_, nullptr);
        told().calls.clear();
    }
    void TearDown() override {
        vexel::kernel::l3Kernel_GetLuaManager()->DoString("ItemManager = nil");
        CDlgItem::Destroy();
        PopulationFixture::TearDown();
    }
    int32_t deliver(uint16_t id, std::vector<uint8_t> bytes) {
        const game::MsgConsumer& slot = game::gameSeams().msgConsumers[id];
        uint32_t length = static_cast<uint32_t>(bytes.size());
        return slot.operation(slot.getter(), nullptr, bytes.data(), &length);
    }
    // The calls the stand-ins were told since the last look.
    static std::vector<std::string> take() {
        std::vector<std::string> calls;
        calls.swap(told().calls);
        return calls;
    }
    using Calls = std::vector<std::string>;

    CClientCharPlayer* bo_ = nullptr;
};

TEST_P(CharState, PkRefreshMustBeExactlyItsSizeAndSetsBothTimers) {
    struct Case {
        const char* line;
        int32_t result;
        bool pk;
    } cases[] = {
        {"PK_REFRESH id_key=40 pk1=100 size=25", -1, false},
        {"PK_REFRESH id_key=40 pk1=100 size=27", -1, false},
        {"PK_REFRESH id_key=41 pk1=100", -1, false},  // not in view
        {"PK_REFRESH id_key=40 pk2=100", 1, true},
        {"PK_REFRESH id_key=40", 1, false},
        // Seconds left beyond the 32-bit tick clock stay a running timer.
        {"PK_REFRESH id_key=40 pk1=0xFFFFFFFFFFFF", 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(deliver(718, record(c.line)), c.result);
        EXPECT_EQ(bo_->isHavePkBuf(), c.pk);
    }
    // Through the server as well.
    send("send game PK_REFRESH id_key=40 pk1=60");
    ASSERT_TRUE(pollUntil([&] { return bo_->isHavePkBuf(); }));
}

TEST_P(CharState, PropertiesGoToTheOwnDataOrTheOtherPlayer) {
    // Integer properties: the own player's data only; another player in
    // view changes nothing; a player out of view is refused.
    EXPECT_EQ(deliver(369, record("PROPERTY_INTEGER id_key=5 id_index=9 tail=\"\\x01\\x02\\x03\"")), 0);
    EXPECT_EQ(deliver(369, record("PROPERTY_INTEGER id_key=40")), 0);
    EXPECT_EQ(deliver(369, record("PROPERTY_INTEGER id_key=41")), -1);
    EXPECT_EQ(deliver(369, record("PROPERTY_INTEGER id_key=5 id_index=9 size=9")), -1);
    EXPECT_EQ(take(), (Calls{"own integers 13"}));

    // String properties: the own record whole (its data takes the entries
    // that fit and stops at a cut one); a player out of view is refused.
    EXPECT_EQ(deliver(370, record("PROPERTY_STRING id_key=5 id_index=9 count=1 tail=\"\\x37\\x02ab\"")), 0);
    EXPECT_EQ(deliver(370, record("PROPERTY_STRING id_key=5 id_index=9 count=1 tail=\"\\x37\\x03ab\"")), 0);
    EXPECT_EQ(deliver(370, record("PROPERTY_STRING id_key=41 count=1 tail=\"\\x37\\x02ab\"")), -1);
    EXPECT_EQ(deliver(370, record("PROPERTY_STRING id_key=5 id_index=9 size=9")), -1);
    EXPECT_EQ(take(), (Calls{"own strings 15", "own strings 15"}));

    // The action state of a player in view; one out of view changes nothing.
    send("send game PLAYER_STATE id_key=40 state=6");
    ASSERT_TRUE(pollUntil([&] { return bo_->getState() == 6; }));
    EXPECT_EQ(deliver(726, record("PLAYER_STATE id_key=41 state=9")), 0);
    EXPECT_EQ(deliver(726, record("PLAYER_STATE id_key=40 state=9 size=13")), -1);
    EXPECT_EQ(bo_->getState(), 6);
}

TEST_P(CharState, SuitAndSwitchWords) {
    // The suit: the user's is stored and shown by its data, another
    // player's switched; the card follows in both cases, also for a player
    // out of view.
    EXPECT_EQ(deliver(329, record("SUIT_CHANGE id_key=5 id_index=9 suit=1")), 0);
    EXPECT_EQ(world().GetUser()->getSuit(), 1);
    EXPECT_EQ(deliver(329, record("SUIT_CHANGE id_key=40 suit=1")), 0);
    EXPECT_EQ(deliver(329, record("SUIT_CHANGE id_key=41 suit=0")), 0);
    EXPECT_EQ(deliver(329, record("SUIT_CHANGE id_key=40 size=10")), -1);
    // Only sets 0 and 1 exist: set 2 is refused and changes nothing.
    EXPECT_EQ(deliver(329, record("SUIT_CHANGE id_key=5 id_index=9 suit=2")), -1);
    EXPECT_EQ(world().GetUser()->getSuit(), 1);
    EXPECT_EQ(take(), (Calls{"user suit 1", "card suit 5 1", "suit 40 1", "card suit 40 1", "card suit 41 0"}));

    // Switch words: only a change of bits 17 to 28 of the first word
    // applies the suit again.
    struct Case {
        const char* line;
        int32_t result;
        Calls calls;
    } cases[] = {
        {"SET_SWITCH id_key=40 switches=0x10000", 1, {"card 40"}},                   // bit 16
        {"SET_SWITCH id_key=40 switches=0x110000", 1, {"card 40", "apply suit 40"}},  // bit 20 added
        {"SET_SWITCH id_key=40 switches=0x100110000", 1, {"card 40"}},               // bit 32
        {"SET_SWITCH id_key=40 switches=0x20000000", 1, {"card 40", "apply suit 40"}},  // 20 off, 29 on
        {"SET_SWITCH id_key=40 switches=0x20000000", 1, {"card 40"}},                // no change
        {"SET_SWITCH id_key=41 switches=0x100000", 1, {}},                           // not in view
        {"SET_SWITCH id_key=40 switches=0x100000 size=17", -1, {}},
        // The user's switches reach the equipment dialog too.
        {"SET_SWITCH id_key=5 id_index=9 switches=0x80000000", 1, {"equipment switches", "card 5"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(deliver(365, record(c.line)), c.result);
        EXPECT_EQ(take(), c.calls);
    }
    EXPECT_EQ(bo_->getSwitches(), 0x20000000u);
}

TEST_P(CharState, EquipmentIsPutOnAndTakenOffEvenWhenTheScriptFails) {
    ASSERT_TRUE(vexel::kernel::l3Kernel_GetLuaManager()->DoString(
        "ItemManager = {} function ItemManager.setUpdateEquipPlayerDBID(dbid) seen = dbid error('no such dbid') end"));
    // The item's slot byte names the equipment slot; the message's slot
    // byte is the inventory slot it came from.
    auto packedSword = [](uint8_t slot) {
        tarrow::Item sword{};
        sword._nID = 501;
        sword._cSlot = slot;
        sword._wCountOrEndure = 300;
        std::vector<uint8_t> out(tarrow::Item::kMaxPacked);
        out.resize(tarrow::Item::pack(sword, out.data(), true));
        return out;
    };
    const std::vector<uint8_t> packed = packedSword(7);
    const size_t bytes = packed.size();
    auto equip = [&](const std::string& fields, size_t itemBytes, size_t given,
                     const std::vector<uint8_t>& item = {}) {
        std::vector<uint8_t> r = record("ITEM_EQUIP " + fields + " item_bytes=" + std::to_string(itemBytes));
        const std::vector<uint8_t>& form = item.empty() ? packed : item;
        r.insert(r.end(), form.begin(), form.begin() + long(given));
        return r;
    };

    ScopedLogCapture log;
    EXPECT_EQ(deliver(330, equip("id_key=40 slot=7", bytes, bytes)), 0);
    EXPECT_EQ(uint32_t(bo_->getEquipItem(7)->_nID), 501u);
    EXPECT_EQ(log.count("[LUA]error occurred when call [CGame::OnA2CItemEquip]. bug:"), 1);
    lua_State* L = vexel::kernel::l3Kernel_GetLuaManager()->state();
    lua_getglobal(L, "seen");
    EXPECT_EQ(lua_tointeger(L, -1), 777);
    lua_pop(L, 1);
    EXPECT_EQ(take(), (Calls{"card 40"}));

    // Refused whole: an item length past the record, an item that its
    // length cuts, a slot past the equipment; a player out of view.
    EXPECT_EQ(deliver(330, equip("id_key=40 slot=8", bytes + 1, bytes)), -1);
    EXPECT_EQ(deliver(330, equip("id_key=40 slot=8", bytes - 1, bytes - 1)), -1);
    EXPECT_EQ(deliver(330, equip("id_key=40 slot=8", bytes, bytes, packedSword(24))), -1);
    EXPECT_EQ(deliver(330, record("ITEM_EQUIP id_key=40 size=13")), -1);
    EXPECT_EQ(deliver(330, equip("id_key=41 slot=8", bytes, bytes)), 0);
    EXPECT_EQ(uint32_t(bo_->getEquipItem(8)->_nID), 0u);
    EXPECT_EQ(uint32_t(bo_->getEquipItem(7)->_nID), 501u);
    EXPECT_EQ(take(), Calls{});

    // Taken off, the flag handed on; the script failure logged under its name.
    EXPECT_EQ(deliver(331, record("ITEM_UNEQUIP id_key=40 slot=7 flag=1")), 0);
    EXPECT_EQ(uint32_t(bo_->getEquipItem(7)->_nID), 0u);
    EXPECT_EQ(log.count("[LUA]error occurred when call CGame::OnA2CItemUnequip. bug:"), 1);
    EXPECT_EQ(deliver(331, record("ITEM_UNEQUIP id_key=40 slot=24")), -1);
    EXPECT_EQ(deliver(331, record("ITEM_UNEQUIP id_key=40 size=11")), -1);
    EXPECT_EQ(take(), (Calls{"card 40"}));
}

TEST_P(CharState, TheBankOpensWithTheInventoryAndShortRecordsAreRefused) {
    // Count 0: both dialogs shown, nothing filled; without an NPC the
    // contact is the VIP shop's. (The bank's contents and its answers are
    // the bank's own tests.)
    send("send game ITEM_BANK count=0");
    ASSERT_TRUE(pollUntil([&] { return CDlgBank::IsShow(); }));
    EXPECT_EQ(take(), Calls{});
    EXPECT_TRUE(CDlgItem::IsShow());
    EXPECT_EQ(world().GetUser()->getContactNPC(), CGame::vipShopId());
    EXPECT_EQ(world().GetUser()->getState(), 2);
    EXPECT_EQ(CDlgBank::GetInstance()->getItem(0)->_nID, 0u);

    // A shown bank stays shown.
    EXPECT_EQ(deliver(301, record("ITEM_BANK count=0")), 0);
    EXPECT_TRUE(CDlgBank::IsShow());
    EXPECT_EQ(take(), Calls{});
    EXPECT_TRUE(CDlgItem::IsShow());
    EXPECT_EQ(deliver(301, record("ITEM_BANK size=3")), -1);
    EXPECT_EQ(deliver(338, record("ITEM_DEPOSIT size=3")), -1);
    EXPECT_EQ(deliver(339, record("ITEM_WITHDRAW size=3")), -1);
    EXPECT_EQ(deliver(759, record("ATTR_CHANGED id_key=40")), 0);
    EXPECT_EQ(take(), (Calls{"portrait 18"}));
    CDlgBank::Hide();
}

uint64_t charStateNow() { return 0x100000000ull + 5000; }

TEST_P(CharState, TheConnectStampSeedsTheConnectionAndLeavingReachesTheSelectServer) {
    l3Kernel_SetTimeSourceForTesting(&charStateNow);
    ScopedLogCapture log;
    send("send game WORLD_CONNECT stamp=4200 load=17");
    const bool stamped = pollUntil([] { return CClientNetIO_M::GetInstance().serverKey == 4200; });
    l3Kernel_SetTimeSourceForTesting(nullptr);
    ASSERT_TRUE(stamped);
    EXPECT_EQ(log.count("[CGame::OnA2CPlayerConnect] Ping = 800, Load = 17."), 1);

    send("send game WORLD_TO_SELECT select_ip=0x7F000001 select_port=$port(select) sm_key=1 sm_index=2");
    auto connected = nextFrom(testserver::Role::Select);
    ASSERT_TRUE(connected.has_value());
    EXPECT_TRUE(connected->event);
    EXPECT_EQ(CClientNetIO_M::GetInstance().selectHost, "127.0.0.1");
}

INSTANTIATE_TEST_SUITE_P(Headless, CharState, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
