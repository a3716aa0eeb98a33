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
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/items/DlgInfoCard.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/dialogs/social/team/DlgTeam.h"
#include "game/data/ItemDB.h"
#include "game/data/PlayerData.h"
#include "kernel/LogCapture.h"
#include "kernel/runtime/Time.h"

namespace ferro::test {
namespace {

class CharState : public PopulationFixture {
protected:
    void SetUp() override {
        PopulationFixture::SetUp();
        if (HasFatalFailure()) return;
        // The sword shows as model 3 when worn.
        host_.write("config/item.xml", "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<root>\n"
                                       "<item id=\"501\" name=\"Sword\" type=\"1\" show=\"3\"/>\n"
                                       "<item id=\"502\" name=\"Herb\" type=\"4096\"/>\n</root>\n");
        items_ = std::make_unique<ItemDBClient>();
        g_ItemDB = items_.get();
        enterWorld();
        if (HasFatalFailure()) return;
        // Bo shows a player model, which is dressed part by part.
        ASSERT_EQ(appear("id_key=40 dbid=777 name=\"Bo\" model=10 grid_x=10 grid_y=6 dest_x=10 dest_y=6"), 0);
        bo_ = static_cast<CClientCharPlayer*>(player(40));
        ASSERT_NE(bo_, nullptr);
    }
    void TearDown() override {
        vexel::kernel::l3Kernel_GetLuaManager()->DoString("ItemManager = nil");
        CDlgInfoCard::Destroy();
        CDlgTeamPortrait::DestroyInstance();
        CDlgItem::Destroy();
        PopulationFixture::TearDown();
    }
    int32_t deliver(uint16_t id, std::vector<uint8_t> bytes) {
        const game::MsgConsumer& slot = game::gameTables().msgConsumers[id];
        uint32_t length = static_cast<uint32_t>(bytes.size());
        return slot.operation(slot.getter(), nullptr, bytes.data(), &length);
    }
    // The own player's record, kept by the equipment dialog.
    static tarrow::PlayerData& ownData() { return *CDlgEquip::GetInstance()->getPlayerData(); }

    // The sword as an equipment record names its slot.
    static std::vector<uint8_t> packedSword(uint8_t slot) {
        tarrow::Item sword{};
        sword._nID = 501;
        sword._cSlot = slot;
        sword._wCountOrEndure = 300;
        std::vector<uint8_t> out(tarrow::Item::kMaxPacked);
        out.resize(tarrow::Item::pack(sword, out.data(), true));
        return out;
    }
    // ITEM_EQUIP with its item length field and the first `given` bytes of
    // the item record (the sword in slot 7 unless another is given).
    static std::vector<uint8_t> equipRecord(const std::string& fields, size_t itemBytes, size_t given,
                                            const std::vector<uint8_t>& item = packedSword(7)) {
        std::vector<uint8_t> r = record("ITEM_EQUIP " + fields + " item_bytes=" + std::to_string(itemBytes));
        r.insert(r.end(), item.begin(), item.begin() + long(given));
        return r;
    }

    // Bo's weapon part as its model shows it. A marker model put there
    // stays until Bo is dressed again.
    static constexpr int32_t kMarker = 99;
    int32_t weaponPart() const { return bo_->getShownParts()[7]; }
    void markWeaponPart() {
        bo_->setEquipPart(7, kMarker, false);
        ASSERT_EQ(weaponPart(), kMarker) << "Bo has a player model";
    }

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
        // The name plate's flag follows the timers of the same record.
        EXPECT_EQ(bo_->hasPkFlag(), c.pk);
    }
    // Through the server as well.
    send("send game PK_REFRESH id_key=40 pk1=60");
    ASSERT_TRUE(pollUntil([&] { return bo_->isHavePkBuf(); }));
}

TEST_P(CharState, PropertiesGoToTheOwnDataOrTheOtherPlayer) {
    // Integer properties (a count, then id and value): the own player's
    // data only; another player in view changes nothing; a player out of
    // view is refused.
    ownData().wAgi = int16_t(0);
    EXPECT_EQ(deliver(369, record("PROPERTY_INTEGER id_key=5 id_index=9 tail=\"\\x01\\x02\\x07\\x00\\x00\\x00\"")), 0);
    EXPECT_EQ(ownData().wAgi.get(), 7);
    EXPECT_EQ(deliver(369, record("PROPERTY_INTEGER id_key=40 tail=\"\\x01\\x02\\x09\\x00\\x00\\x00\"")), 0);
    EXPECT_EQ(deliver(369, record("PROPERTY_INTEGER id_key=41 tail=\"\\x01\\x02\\x09\\x00\\x00\\x00\"")), -1);
    EXPECT_EQ(deliver(369, record("PROPERTY_INTEGER id_key=5 id_index=9 size=9")), -1);
    EXPECT_EQ(ownData().wAgi.get(), 7);

    // String properties: the own record whole, its data taking the entries
    // that fit and stopping at a cut one; a player out of view is refused.
    CClientCharUser* user = world().GetUser();
    EXPECT_EQ(deliver(370, record("PROPERTY_STRING id_key=5 id_index=9 count=1 tail=\"\\x37\\x02ab\"")), 0);
    EXPECT_STREQ(ownData().text55, "ab");
    EXPECT_STREQ(user->getProperty55(), "ab");
    EXPECT_EQ(deliver(370, record("PROPERTY_STRING id_key=5 id_index=9 count=2 tail=\"\\x37\\x02cd\\x38\\x05xy\"")), 0);
    EXPECT_STREQ(ownData().text55, "cd");
    EXPECT_STREQ(ownData().text56, "");
    EXPECT_EQ(deliver(370, record("PROPERTY_STRING id_key=41 count=1 tail=\"\\x37\\x02ab\"")), -1);
    EXPECT_EQ(deliver(370, record("PROPERTY_STRING id_key=5 id_index=9 size=9")), -1);
    EXPECT_STREQ(ownData().text55, "cd");

    // The action state of a player in view; one out of view changes nothing.
    send("send game PLAYER_STATE id_key=40 state=6");
    ASSERT_TRUE(pollUntil([&] { return bo_->getState() == 6; }));
    EXPECT_EQ(deliver(726, record("PLAYER_STATE id_key=41 state=9")), 0);
    EXPECT_EQ(deliver(726, record("PLAYER_STATE id_key=40 state=9 size=13")), -1);
    EXPECT_EQ(bo_->getState(), 6);
}

TEST_P(CharState, SuitAndSwitchWords) {
    // Bo wears the sword in set 0, nothing in set 1.
    const std::vector<uint8_t> sword = packedSword(7);
    ASSERT_EQ(deliver(330, equipRecord("id_key=40 slot=7", sword.size(), sword.size())), 0);

    // The suit: the user's is stored and its set shown by the equipment
    // dialog; another player's is switched and dressed again.
    EXPECT_EQ(deliver(329, record("SUIT_CHANGE id_key=5 id_index=9 suit=1")), 0);
    EXPECT_EQ(world().GetUser()->getSuit(), 1);
    EXPECT_EQ(ownData().equipSet, 1);
    markWeaponPart();
    EXPECT_EQ(deliver(329, record("SUIT_CHANGE id_key=40 suit=1")), 0);
    EXPECT_EQ(bo_->getSuit(), 1);
    EXPECT_EQ(weaponPart(), 0) << "set 1 holds no weapon";
    EXPECT_EQ(deliver(329, record("SUIT_CHANGE id_key=41 suit=0")), 0);
    EXPECT_EQ(deliver(329, record("SUIT_CHANGE id_key=40 size=10")), -1);
    // Only sets 0 and 1 exist: set 2 is refused and changes nothing.
    EXPECT_EQ(deliver(329, record("SUIT_CHANGE id_key=5 id_index=9 suit=2")), -1);
    EXPECT_EQ(world().GetUser()->getSuit(), 1);
    EXPECT_EQ(ownData().equipSet, 1);

    // Switch words: only a change of bits 17 to 28 of the first word
    // dresses the player again; in set 1, bit 24 shows set 0's weapon.
    struct Case {
        const char* line;
        int32_t result;
        int32_t weapon;  // the marker when not dressed again
    } cases[] = {
        {"SET_SWITCH id_key=40 switches=0x10000", 1, kMarker},      // bit 16
        {"SET_SWITCH id_key=40 switches=0x1010000", 1, 3},          // bit 24 added
        {"SET_SWITCH id_key=40 switches=0x101010000", 1, kMarker},  // bit 32
        {"SET_SWITCH id_key=40 switches=0x20000000", 1, 0},         // 24 off, 29 on
        {"SET_SWITCH id_key=40 switches=0x20000000", 1, kMarker},   // no change
        {"SET_SWITCH id_key=41 switches=0x1000000", 1, kMarker},    // not in view
        {"SET_SWITCH id_key=40 switches=0x1000000 size=17", -1, kMarker},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        markWeaponPart();
        EXPECT_EQ(deliver(365, record(c.line)), c.result);
        EXPECT_EQ(weaponPart(), c.weapon);
    }
    EXPECT_EQ(bo_->getSwitches(), 0x20000000u);
    // The user's switches reach the equipment dialog's record too.
    EXPECT_EQ(deliver(365, record("SET_SWITCH id_key=5 id_index=9 switches=0x180000000")), 1);
    EXPECT_EQ(world().GetUser()->getSwitches(), 0x180000000u);
    EXPECT_EQ(ownData().switchWord1.get(), 0x80000000u);
    EXPECT_EQ(ownData().switchWord2.get(), 1u);
}

TEST_P(CharState, EquipmentIsPutOnAndTakenOffEvenWhenTheScriptFails) {
    ASSERT_TRUE(vexel::kernel::l3Kernel_GetLuaManager()->DoString(
        "ItemManager = {} function ItemManager.setUpdateEquipPlayerDBID(dbid) seen = dbid error('no such dbid') end"));
    // The information card shows Bo and follows his equipment.
    CDlgInfoCard::showCardOf(bo_->MPID());
    CDlgInfoCard* card = CDlgInfoCard::GetInstance();
    ASSERT_EQ(card->shownPlayer(), bo_->MPID());
    ASSERT_EQ(uint32_t(card->cardItem(7)._nID), 0u);
    // The item's slot byte names the equipment slot; the message's slot
    // byte is the inventory slot it came from.
    const std::vector<uint8_t> packed = packedSword(7);
    const size_t bytes = packed.size();

    ScopedLogCapture log;
    EXPECT_EQ(deliver(330, equipRecord("id_key=40 slot=7", bytes, bytes)), 0);
    EXPECT_EQ(uint32_t(bo_->getEquipItem(7)->_nID), 501u);
    EXPECT_EQ(log.count("[LUA]error occurred when call [CGame::OnA2CItemEquip]. bug:"), 1);
    lua_State* L = vexel::kernel::l3Kernel_GetLuaManager()->state();
    lua_getglobal(L, "seen");
    EXPECT_EQ(lua_tointeger(L, -1), 777);
    lua_pop(L, 1);
    EXPECT_EQ(uint32_t(card->cardItem(7)._nID), 501u);

    // Refused whole: an item length past the record, an item that its
    // length cuts, a slot past the equipment; a player out of view.
    EXPECT_EQ(deliver(330, equipRecord("id_key=40 slot=8", bytes + 1, bytes, packedSword(8))), -1);
    EXPECT_EQ(deliver(330, equipRecord("id_key=40 slot=8", bytes - 1, bytes - 1, packedSword(8))), -1);
    EXPECT_EQ(deliver(330, equipRecord("id_key=40 slot=8", bytes, bytes, packedSword(24))), -1);
    EXPECT_EQ(deliver(330, record("ITEM_EQUIP id_key=40 size=13")), -1);
    EXPECT_EQ(deliver(330, equipRecord("id_key=41 slot=8", bytes, bytes, packedSword(8))), 0);
    EXPECT_EQ(uint32_t(bo_->getEquipItem(8)->_nID), 0u);
    EXPECT_EQ(uint32_t(bo_->getEquipItem(7)->_nID), 501u);
    EXPECT_EQ(uint32_t(card->cardItem(8)._nID), 0u);

    // Taken off, the flag handed on; the script failure logged under its name.
    EXPECT_EQ(deliver(331, record("ITEM_UNEQUIP id_key=40 slot=7 flag=1")), 0);
    EXPECT_EQ(uint32_t(bo_->getEquipItem(7)->_nID), 0u);
    EXPECT_EQ(log.count("[LUA]error occurred when call CGame::OnA2CItemUnequip. bug:"), 1);
    EXPECT_EQ(uint32_t(card->cardItem(7)._nID), 0u);
    EXPECT_EQ(deliver(331, record("ITEM_UNEQUIP id_key=40 slot=24")), -1);
    EXPECT_EQ(deliver(331, record("ITEM_UNEQUIP id_key=40 size=11")), -1);
}

TEST_P(CharState, TheBankOpensWithTheInventoryAndShortRecordsAreRefused) {
    // Count 0: both dialogs shown, nothing filled; without an NPC the
    // contact is the VIP shop's. (The bank's contents and its answers are
    // the bank's own tests.)
    send("send game ITEM_BANK count=0");
    ASSERT_TRUE(pollUntil([&] { return CDlgBank::IsShow(); }));
    EXPECT_TRUE(CDlgItem::IsShow());
    EXPECT_EQ(world().GetUser()->getContactNPC(), CGame::vipShopId());
    EXPECT_EQ(world().GetUser()->getState(), 2);
    EXPECT_EQ(CDlgBank::GetInstance()->getItem(0)->_nID, 0u);

    // A shown bank stays shown.
    EXPECT_EQ(deliver(301, record("ITEM_BANK count=0")), 0);
    EXPECT_TRUE(CDlgBank::IsShow());
    EXPECT_TRUE(CDlgItem::IsShow());
    EXPECT_EQ(deliver(301, record("ITEM_BANK size=3")), -1);
    EXPECT_EQ(deliver(338, record("ITEM_DEPOSIT size=3")), -1);
    EXPECT_EQ(deliver(339, record("ITEM_WITHDRAW size=3")), -1);
    // A member's changed value reaches its character (kind 0: HP).
    EXPECT_EQ(deliver(759, record("ATTR_CHANGED kind=0 current=40 maximum=80 id_key=40")), 0);
    EXPECT_EQ(bo_->getHP(), 40);
    EXPECT_EQ(bo_->getHPMax(), 80);
    EXPECT_EQ(deliver(759, record("ATTR_CHANGED kind=1 current=5 maximum=9 id_key=40 size=18")), 0);
    EXPECT_NE(bo_->getMPMax(), 9) << "a short record is refused";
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
