#pragma once
// The world with the user entered on the fixture level (32 x 16 cells of
// 0.5) through the protocol test server, and stand-ins in the seams the
// population and movement use that record what the world asks of the
// character kinds, the team and the dialogs.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "engine/scene/Ntransform.h"
#include "game/app/MyView.h"
#include "game/world/WorldFixture.h"
#include "kernel/LuaManager.h"
#include "kernel/ScriptEventMgr.h"
#include "library/luabind/luabind.h"

namespace ferro::test {

struct PopulationRecord {
    std::vector<int32_t> npcEvents;  // script event 29's NPC ids
    std::map<const CClientCharBase*, uint8_t> battleFlags;
    std::vector<int32_t> teamIndexes;
    uint32_t settings = 0x20 | 0x40 | 0x8;
};
inline PopulationRecord& population() {
    static PopulationRecord r;
    return r;
}

// A team token per team id, and the members each was given.
struct TeamStand {
    rvMPID id;
    rvMPID members[5];
};
inline std::map<rvMPID, TeamStand>& teams() {
    static std::map<rvMPID, TeamStand> t;
    return t;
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
        teams().clear();
        game::GameSeams& seams = game::gameSeams();
        seams.displayOptions = [] { return population().settings; };

        seams.charBattleFlag = [](const CClientCharBase* c) {
            auto it = population().battleFlags.find(c);
            return it != population().battleFlags.end() ? it->second : uint8_t{0};
        };
        // Teams: one stand-in per id; setTeam reads the members back.
        seams.getOrCreateTeam = [](const rvMPID& id) {
            TeamStand& team = teams()[id];
            team.id = id;
            return reinterpret_cast<CClientTeam*>(&team);
        };
        seams.setTeamMember = [](CClientTeam* team, int32_t index, CClientCharBase* c) {
            reinterpret_cast<TeamStand*>(team)->members[index] = c->MPID();
            population().teamIndexes.push_back(index);
        };
        seams.teamId = [](const CClientTeam* team) { return reinterpret_cast<const TeamStand*>(team)->id; };
        seams.teamMember = [](const CClientTeam* team, int32_t index, rvMPID& out) {
            out = reinterpret_cast<const TeamStand*>(team)->members[index];
            return out != rvMPID();
        };
        seams.leaveTeam = [](CClientCharBase* c) {
            if (CClientTeam* team = c->GetTeam()) {
                for (rvMPID& member : reinterpret_cast<TeamStand*>(team)->members)
                    if (member == c->MPID()) member = rvMPID();
            }
            c->setTeam(nullptr);
        };
        seams.deleteTeam = [](CClientTeam* team) { teams().erase(reinterpret_cast<TeamStand*>(team)->id); };
        vexel::kernel::ScriptEventMgr::getInstance().regCustomEventHandler(
            kScriptEventNpc, "population test",
            [](const vexel::kernel::CustomEvent& event) { population().npcEvents.push_back(event.Data1()); });
        theView().setFrameDelta(0.02f);
    }
    void TearDown() override {
        vexel::kernel::ScriptEventMgr::getInstance().regCustomEventHandler(kScriptEventNpc, "population test",
                                                                            vexel::kernel::CustomEventCallback{});
        WorldFixture::TearDown();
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

    // The user "Ann" (5, 9) on the fixture map at (3, 4), idle.
    void enterWorld() {
        connectGame();
        if (HasFatalFailure()) return;
        send("send game WORLD_LOGIN id_key=5 id_index=9 kind=0 name=\"Ann\" map=7 grid_x=3 grid_y=4");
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
    // A character's transparency (its root node's alpha).
    static float alphaOf(const CClientCharBase* c) {
        return c->GetTransform() != nullptr ? c->GetTransform()->getNodeColor()[3] : -1.0f;
    }
    // Drawn, and its name plate shown.
    static std::pair<bool, bool> shown(const CClientCharBase* c) { return {c->isShown(), c->isNameVisible()}; }
};

}  // namespace ferro::test
