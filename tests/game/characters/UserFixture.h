#pragma once
// The user in the world on the fixture level through the protocol test
// server, with helpers that place it (a position fix the server also
// follows), move it frame by frame and read what the server received up to
// a sentinel record; the user's bag in the real item dialog (a gathering
// tool among its items), its mount in the real equipment dialog, its team
// in the world's team table, and the real pet list and profession store.
#include <string>
#include <vector>

#include "game/net/ClientNetIO.h"
#include "game/characters/ClientCharBase.h"
#include "game/characters/ClientTeam.h"
#include "game/data/ItemDB.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/world/PopulationFixture.h"
#include "game/support/PlayerLists.h"
#include "kernel/luahost/LuaManager.h"
#include "platform/HostFiles.h"
#include "tools/testserver/Scenario.h"

namespace ferro::test {

class UserFixture : public PopulationFixture {
protected:
    static constexpr uint32_t kUserKey = 5, kUserIndex = 9;

    void SetUp() override {
        PopulationFixture::SetUp();
        if (HasFatalFailure()) return;
        // The items of the cases besides the world's sword and herbs: a
        // mount and the gathering tool of profession 101.
        const std::string items = "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<root>\n"
                                  "<item id=\"501\" name=\"Sword\" type=\"1\"/>\n"
                                  "<item id=\"502\" name=\"Herb\" type=\"4096\"/>\n"
                                  "<item id=\"503\" name=\"Horse\" type=\"2048\"/>\n"
                                  "<item id=\"9001\" name=\"Sickle\" type=\"1\" func1=\"42\" valuex1=\"101\"/>\n"
                                  "</root>\n";
        host_.write("config/item.xml", items);
        ASSERT_TRUE(g_ItemDB->parseItemXml(items));
    }
    void TearDown() override {
        CDlgItem::Destroy();
        CDlgPet::Destroy();
        CDlgProfession::Destroy();
        if (scriptsLoaded_)
            vexel::kernel::l3Kernel_GetLuaManager()->DoString(
                "Lua_Profession = nil formula_ManufactureCheck_C = nil formula_gather_expupplimit2lvl = nil "
                "formula_manufacture_expupplimit2lvl = nil");
        if (theView().peekGame() != nullptr) {
            if (CClientCharUser* u = world().GetUser()) u->setTeam(nullptr);
        }
        PopulationFixture::TearDown();
    }

    CClientCharUser* user() { return world().GetUser(); }

    // The sample's profession scripts (a level is the experience limit
    // over 100) and the user holding gathering profession 101 at a level.
    void gatherer(int32_t level) {
        std::string text;
        const std::string file = std::string(FERRO_SAMPLE_FOLDER) + "/site/script/client/professions.lua";
        ASSERT_TRUE(platform::readWholeFile(file, &text));
        ASSERT_TRUE(vexel::kernel::l3Kernel_GetLuaManager()->DoBuffer(text.data(), text.size(), "professions.lua"));
        giveProfessions({professionOf(101, 0, uint32_t(level) * 100)});
        scriptsLoaded_ = true;
    }

    // A cell's centre on the level.
    vexel::math::vec3 at(int32_t column, int32_t row) {
        float x = 0, y = 0, z = 0;
        world().getLevel().MapGrid2World(column, row, x, y, z);
        return vexel::math::vec3(x, y, z);
    }
    // The user put on a cell by a position fix, which the server follows.
    void place(int32_t column, int32_t row) {
        send("send game POINT_FIX id_key=5 id_index=9 grid_x=" + std::to_string(column) +
             " grid_y=" + std::to_string(row));
        ASSERT_TRUE(pollUntil([&] { return user()->GetGridX() == column && user()->GetGridZ() == row; }));
    }
    // One frame's move of the user from one cell's centre to another's.
    void frame(int32_t fromColumn, int32_t fromRow, int32_t toColumn, int32_t toRow) {
        user()->setPosition(at(fromColumn, fromRow), at(toColumn, toRow));
    }
    // What the game server received up to the sentinel (the client's
    // team question, message 84), the sentinel not included.
    std::vector<std::vector<uint8_t>> receivedUpToSentinel() {
        const uint8_t sentinel[2] = {84, 0};
        CClientNetIO_M::GetInstance().Send(sentinel, sizeof sentinel);
        std::vector<std::vector<uint8_t>> records;
        for (;;) {
            std::vector<uint8_t> r = nextRecord(testserver::Role::Game);
            if (r.empty() || (r.size() == 2 && r[0] == 84 && r[1] == 0)) break;
            records.push_back(r);
        }
        return records;
    }
    // A received record against a scenario line's message and fields.
    static std::string differs(const std::string& expectLine, const std::vector<uint8_t>& got) {
        testserver::Step step;
        std::string error;
        if (!testserver::parseLine("expect game " + expectLine, step, error)) return "bad line: " + error;
        const uint16_t ports[testserver::kRoleCount] = {};
        return testserver::compareRecord(*step.message, step.fields, ports, got.data(),
                                         static_cast<uint32_t>(got.size()));
    }
    void expectReceived(const std::vector<std::string>& lines) {
        const auto got = receivedUpToSentinel();
        ASSERT_EQ(got.size(), lines.size());
        for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(differs(lines[i], got[i]), "") << lines[i];
    }

    // An NPC of a kind on a cell, in view.
    CClientCharNPC* npcAt(uint32_t key, int32_t dbid, int32_t kind, int32_t column, int32_t row) {
        catalogue(dbid, kind, "Npc");
        const std::string cell = " grid_x=" + std::to_string(column) + " grid_y=" + std::to_string(row);
        send("send game NPC_APPEAR id_key=" + std::to_string(key) + " dbid=" + std::to_string(dbid) + cell +
             " dest_x=" + std::to_string(column) + " dest_y=" + std::to_string(row));
        CClientCharNPC* found = nullptr;
        EXPECT_TRUE(pollUntil([&] {
            found = static_cast<CClientCharNPC*>(world().FindNPC(rvMPID(key, 0)));
            return found != nullptr;
        }));
        return found;
    }

    // The user in a team the world keeps as member index (0 the leader),
    // with a leader of that key in its place.
    void joinTeam(int32_t index, uint32_t leaderKey) {
        CClientTeam* team = world().getOrCreateTeam(rvMPID(900, 0));
        team->setMemberId(0, rvMPID(leaderKey, 0));
        team->setMemberId(index, user()->MPID());
        user()->setTeam(team);
    }

    static constexpr uint32_t kTool = 9001, kHerb = 502, kMount = 503;
    static constexpr uint8_t kToolSlot = 7;
    // The user's bag (stocked once the world is entered, which empties it):
    // the gathering tool with its endurance in a slot (CDlgItem::kNoSlot:
    // none), the last free slots empty and every other one holding herbs.
    static void stockBag(uint8_t toolSlot = kToolSlot, uint16_t endurance = 50, int32_t freeSlots = 10) {
        CDlgItem* bag = CDlgItem::GetInstance();
        const int32_t capacity = bag->getCapacity();
        for (int32_t slot = 0; slot < capacity; ++slot) {
            tarrow::Item& item = *bag->getItem(slot);
            item = tarrow::Item{};
            item._cSlot = uint8_t(slot);
            if (slot == toolSlot) {
                item._nID = kTool;
                item._wCountOrEndure = endurance;
            } else if (slot < capacity - freeSlots) {
                item._nID = kHerb;
                item._wCountOrEndure = 1;
            }
        }
    }
    // The first free slot of the bag.
    static int32_t firstFreeSlot() { return CDlgItem::GetInstance()->findNthEmptySlot(1); }
    // The user rides a mount (equipment part 11 of the shown set) or not.
    static void ride(bool mounted) {
        tarrow::Item& mount = *CDlgEquip::GetInstance()->getEquipItem(11);
        mount = tarrow::Item{};
        if (mounted) {
            mount._nID = kMount;
            mount._wCountOrEndure = 1;
        }
    }

    bool scriptsLoaded_ = false;
};

}  // namespace ferro::test
