#pragma once
// The world of the social fixture (the user "Ann" (5, 9), "Bo" (21) and "Cy"
// (22) in view) with what closes a battle: the result dialog, the bonus
// pick and the buff list installed in the world's frame, item names for
// gains and losses, a string table whose hints read back from the chat log
// as their bare texts, and battles started and ended through the protocol
// test server.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "game/app/GameTables.h"
#include "tests/game/battle/ScenarioTail.h"
#include "game/battle/Battle.h"
#include "game/characters/ClientTeam.h"
#include "game/data/ItemDB.h"
#include "game/data/MobLevelRes.h"
#include "game/world/SocialFixture.h"
#include "game/battle/DlgBattleBonuds.h"
#include "game/battle/DlgBattleResult.h"
#include "game/battle/buffs/DlgBuffer.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/items/DlgItem.h"
#include "netio/Wire.h"
#include "tools/testserver/VipStream.h"

namespace ferro::test {

class BattleGainsFixture : public SocialFixture {
protected:
    void SetUp() override {
        SocialFixture::SetUp();
        if (HasFatalFailure()) return;
        host_.write("config/item.xml",
                    "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<root>\n"
                    "<item id=\"120\" name=\"Axe\" type=\"1\"/>\n"
                    "<item id=\"300\" name=\"Herb\" type=\"4096\"/>\n"
                    "<item id=\"501\" name=\"Pill\" type=\"4096\" countorenduremax=\"20\" icon=\"3\"/>\n"
                    "</root>\n");
        savedItemDB_ = g_ItemDB;
        itemDB_ = std::make_unique<ItemDBClient>();
        g_ItemDB = itemDB_.get();
        host_.write("config/stringres.xml", std::string(R"(<?xml version="1.0" encoding="gb2312"?>
<root>
)") + kSystemLineString + R"(
  <string id="BATTLERESULT_WIN" str="Won" />
  <string id="BATTLERESULT_LOSE" str="Lost" />
  <string id="CAPTAIN_EXTRA_BONUS" str=" leader" />
  <string id="STRING_ERROR_ITEM_FULL" str="full: %s" />
  <string id="BATTLE_AUTOREVIVE" str="revived" />
  <string id="TEAM_CREATE" str="team made" />
</root>)");
        g_StringRes.clear();
    }
    void TearDown() override {
        if (theBattle().isInBattle()) theBattle().BattleEnd(nullptr, 0, 1);
        CDlgBattleBonuds::Destroy();
        DlgBattleResult::Destroy();
        DlgBuffer::Destroy();
        CDlgItem::Destroy();
        CDlgEquip::Destroy();
        if (savedItemDB_ != nullptr) g_ItemDB = savedItemDB_;
        CGame::keepAliveAccumulator() = 0.0f;
        SocialFixture::TearDown();
    }

    // The user leads a team of three: herself, Bo and Cy.
    void leadTeamOfThree() {
        send("send game TEAM_CREATE id_key=5 id_index=9 team_key=9");
        send("send game TEAM_ADD team_key=9 id_key=21 joined=1");
        send("send game TEAM_ADD team_key=9 id_key=22 joined=1");
        ASSERT_TRUE(pollUntil([&] {
            const CClientCharBase* user = world().GetUser();
            return user != nullptr && user->GetTeam() != nullptr && user->GetTeam()->GetMemberCount() == 3;
        }));
        ASSERT_TRUE(world().GetUser()->isTeamLeader());
    }
    // The user in slot 2 against a monster; the scene is up.
    void startBattle() {
        const std::string records = combatantRecord(2, 5, BATTLECHAR_PLAYER, 9) + combatantRecord(15, 400, BATTLECHAR_MOB);
        send("send game BATTLE_INFO count=2 type=0 grid_x=3 grid_y=4 tail=\"" +
             testserver::tailText(std::vector<uint8_t>(records.begin(), records.end())) + "\"");
        ASSERT_TRUE(pollUntil([&] { return world().m_nPendingAction == CGame::kBattleStart; }));
        world().Update(0, 1.01f);
        ASSERT_EQ(CBattle::current(), &theBattle());
    }
    // The user's fight is over: the gains that follow go to the result.
    void fightEnded() {
        send("send game FIGHT_STATE id_key=5 id_index=9 fighting=0");
        ASSERT_TRUE(pollUntil([&] { return world().m_bBattleAnnounced != 0; }));
    }
    // An integer property of the own player (the property record's id).
    void sendProperty(uint8_t id, uint32_t value) {
        std::vector<uint8_t> tail = {1, id, 0, 0, 0, 0};
        vexel::netio::putLE32(tail.data() + 2, value);
        send("send game PROPERTY_INTEGER id_key=5 id_index=9 tail=\"" + testserver::tailText(tail) + "\"");
    }
    // The battle's end: the user's side (the attackers) wins.
    void leaveBattle() {
        send("send game LEAVE_BATTLE winner=1 type=0 penalty=0");
        ASSERT_TRUE(pollUntil([&] { return world().m_bBattleAnnounced == 0; }));
    }
    // Frames of the world, each dt long.
    void frames(int count, float dt) {
        for (int i = 0; i < count; ++i) world().Update(0, dt);
    }
    static std::string caption(int32_t which) {
        vexel::engine::GUI_label* label = DlgBattleResult::getInstance()->label(which);
        return label != nullptr ? label->getCaption() : "(none)";
    }

    ItemDBClient* savedItemDB_ = nullptr;
    std::unique_ptr<ItemDBClient> itemDB_;
};

}  // namespace ferro::test
