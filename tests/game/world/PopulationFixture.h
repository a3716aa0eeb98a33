#pragma once
// The world with the user entered on the fixture level (32 x 16 cells of
// 0.5) through the protocol test server; the teams are the world's own
// records, and the NPC script event and the display options are what the
// case sets.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "engine/scene/graph/Ntransform.h"
#include "game/app/MyView.h"
#include "game/battle/Battle.h"
#include "game/world/WorldFixture.h"
#include "kernel/bindings/ScriptEventMgr.h"
#include "kernel/luahost/LuaManager.h"
#include "library/luabind/luabind.h"
#include "tests/game/battle/ScenarioTail.h"

namespace ferro::test {

struct PopulationRecord {
    std::vector<int32_t> npcEvents;  // script event 29's NPC ids
};
inline PopulationRecord& population() {
    static PopulationRecord r;
    return r;
}

// The ids in a team's five places (zero for an empty one).
inline std::vector<rvMPID> teamPlaces(const CClientTeam* team) {
    std::vector<rvMPID> places;
    for (int32_t i = 0; team != nullptr && i < CClientTeam::kSlots; ++i) places.push_back(team->getMember(i));
    return places;
}

// The character classes as the scripts are handed them (the user, players
// and NPCs), bound in the process's Lua state.
inline void bindScriptCharacters() {
    lua_State* L = vexel::kernel::l3Kernel_GetLuaManager()->state();
    using luabind::class_;
    luabind::module(L)[(class_<CClientCharBase>("ClientChar"),
                        class_<CClientCharPlayer, CClientCharBase>("ClientPlayer"),
                        class_<CClientCharUser, CClientCharPlayer>("ClientUser"),
                        class_<CClientCharNPC, CClientCharBase>("ClientNPC"))];
}

class PopulationFixture : public WorldFixture {
protected:
    static constexpr int32_t kScriptEventNpc = 29;

    void SetUp() override {
        WorldFixture::SetUp();
        if (HasFatalFailure()) return;
        population() = PopulationRecord();
        vexel::kernel::ScriptEventMgr::getInstance().regCustomEventHandler(
            kScriptEventNpc, "population test",
            [](const vexel::kernel::CustomEvent& event) { population().npcEvents.push_back(event.Data1()); });
        theView().setFrameDelta(0.02f);
    }
    void TearDown() override {
        // A battle the case started ends before the world goes.
        CBattle::endRunning();
        CGame::keepAliveAccumulator() = 0.0f;
        vexel::kernel::ScriptEventMgr::getInstance().regCustomEventHandler(kScriptEventNpc, "population test",
                                                                            vexel::kernel::CustomEventCallback{});
        WorldFixture::TearDown();
    }

    // The server starts a battle around the entered user: the user in slot
    // 2, the players in view of the keys from slot 3 on, a monster in slot
    // 15. The world lends those players to the battle, which runs until
    // CBattle::endRunning() (or the fixture) ends it.
    void startBattle(std::initializer_list<uint32_t> playerKeys = {}) {
        const CClientCharBase* user = world().GetUser();
        ASSERT_NE(user, nullptr);
        std::string records = combatantRecord(2, user->MPID().Key, BATTLECHAR_PLAYER, user->MPID().Index);
        uint8_t slot = 3;
        for (uint32_t key : playerKeys) records += combatantRecord(slot++, key, BATTLECHAR_PLAYER);
        records += combatantRecord(15, 400, BATTLECHAR_MOB);
        send("send game BATTLE_INFO count=" + std::to_string(slot - 1) + " type=0 grid_x=3 grid_y=4 tail=\"" +
             scenarioTail(records) + "\"");
        ASSERT_TRUE(pollUntil([&] { return world().m_nPendingAction == CGame::kBattleStart; }));
        world().Update(0, 1.01f);
        ASSERT_EQ(CBattle::current(), &theBattle());
        ASSERT_TRUE(theBattle().isInBattle());
    }

    // The own player's display switches the user enters with: the other
    // players' plates (0x20), the NPCs' (0x40) and its own (0x8).
    static constexpr uint32_t kDisplaySwitches = 0x20 | 0x40 | 0x8;
    static_assert(kDisplaySwitches == 0x68, "enterWorld's login record carries them as one byte");
    // The own player's display switches changed in its record, which the
    // equipment dialog keeps for the world to read.
    static void setDisplaySwitches(uint32_t bits) {
        CDlgEquip::GetInstance()->getPlayerData()->switchWord1 = bits;
    }

    // Polls only the client until done() holds (at most 20 s): the server's
    // thread takes what it receives.
    bool waitForClient(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            CClientNetIO_M::GetInstance().Poll();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    // The client connects and the server plays a sample scenario on a
    // thread of its own, which sets `passed`, then `played`, when it ends.
    void playSample(const std::string& name, std::thread& runner, std::atomic<bool>& played,
                    std::atomic<bool>& passed) {
        std::string text;
        ASSERT_TRUE(platform::readWholeFile(std::string(FERRO_SCENARIOS) + "/" + name, &text));
        std::string error;
        ASSERT_TRUE(testserver::parseScenario(text, name, sample_, error)) << error;
        connectGame();
        runner = std::thread([&] {
            passed = server_->run(sample_);
            played = true;
        });
    }
    testserver::Scenario sample_;

    // The user "Ann" (5, 9, database id 1005) on the fixture map at (3, 4),
    // idle, with the display switches above.
    void enterWorld() {
        connectGame();
        if (HasFatalFailure()) return;
        // Her database id is her own: players whose records leave theirs
        // at 0 are not taken for her.
        send("send game WORLD_LOGIN id_key=5 id_index=9 dbid=1005 kind=0 name=\"Ann\" map=7 grid_x=3 grid_y=4 "
             "switches=\"\\x68\"");
        ASSERT_TRUE(pollUntil([&] { return world().GetUser() != nullptr && world().m_bLevelLoaded; }));
        ASSERT_EQ(nextRecord(testserver::Role::Game), (std::vector<uint8_t>{32, 0}));  // map loaded
    }

    // A record of a scenario line, as the server would send it.
    static std::vector<uint8_t> record(const std::string& line) {
        testserver::Step step;
        std::string error;
        EXPECT_TRUE(testserver::parseLine("send game " + line, step, error)) << error;
        const uint16_t ports[testserver::kRoleCount] = {};
        return testserver::buildStepRecord(step, ports);
    }
    int32_t consume(int32_t (CGame::*op)(vexel::netio::NetInfo*, const uint8_t*, uint32_t),
                    const std::vector<uint8_t>& bytes) {
        return (world().*op)(nullptr, bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    int32_t appear(const std::string& fields) {
        return consume(&CGame::OnA2COtherPlayerAppear, record("OTHER_APPEAR " + fields));
    }

    // An NPC kind in the catalogue.
    void catalogue(int32_t dbid, int32_t kind, const char* name) {
        NPCInfo* row = world().GetNPCInfo(dbid);
        row->nType = kind;
        row->nID = dbid;
        std::snprintf(row->szName, sizeof row->szName, "%s", name);
        row->nDirection = 2;
    }

    CClientCharBase* player(uint32_t key) { return world().FindPlayer(rvMPID(key, 0)); }
    // The world's team of an id (null when the world knows none).
    CClientTeam* team(uint32_t key) { return world().FindTeam(rvMPID(key, 0)); }
    // A team the world keeps, its places taken by the characters in order
    // (a null character leaves its place empty), each linked to it.
    CClientTeam* formTeam(uint32_t key, std::initializer_list<CClientCharBase*> members) {
        CClientTeam* made = world().getOrCreateTeam(rvMPID(key, 0));
        int32_t place = 0;
        for (CClientCharBase* member : members) {
            if (member != nullptr) {
                made->setMemberCharacter(place, member);
                member->setTeam(made);
            }
            ++place;
        }
        return made;
    }
    // A character's transparency (its root node's alpha).
    static float alphaOf(const CClientCharBase* c) {
        return c->GetTransform() != nullptr ? c->GetTransform()->getNodeColor()[3] : -1.0f;
    }
    // Drawn, and its name plate shown.
    static std::pair<bool, bool> shown(const CClientCharBase* c) { return {c->isShown(), c->isNameVisible()}; }
};

}  // namespace ferro::test
