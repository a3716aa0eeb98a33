// The teaching lists and the monster book's records through the handler
// rows with the teaching dialogs and the monster book bound, and the skill
// tree's cell names. The first byte picks what the rest is: the record
// after its id of 252, 254, 594 or 597 (copied into a buffer of exactly
// its size so that any read past the record is caught), or a tree cell
// name.
#include "tests/fuzz/FuzzQuiet.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "game/app/MyView.h"
#include "game/characters/ClientCharUser.h"
#include "game/net/MsgProcedurer.h"
#include "game/world/Game.h"
#include "game/dialogs/progression/quests/DlgBook.h"
#include "game/dialogs/progression/skills/DlgSkillTree.h"
#include "game/dialogs/progression/skills/DlgTeach.h"
#include "netio/Dispatcher.h"
#include "netio/NetTCP.h"
#include "tests/fuzz/game/FuzzPlayers.h"
#include "tests/fuzz/game/FuzzRecords.h"

namespace {

constexpr uint16_t kRecordIds[] = {252, 254, 594, 597};

void dispatchRecord(const uint8_t* record, size_t length) {
    vexel::netio::NetInfo connection;
    uint32_t header = static_cast<uint32_t>(length);
    vexel::netio::rvNMsgDispatcher::process(&connection, record, &header);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    fuzzing::bindMessageRowsOnce();
    if (size < 2) return 0;
    const uint8_t choice = data[0] % 5;
    if (choice == 4) {
        const std::string name(reinterpret_cast<const char*>(data + 1), size - 1);
        CDlgSkillTreeBase::CellName parsed;
        CDlgSkillTreeBase::parseCellName(name.c_str(), parsed);
        return 0;
    }
    CGame* world = theView().GetGame();
    screenState() = kScreenWorld;
    // The world's user, made anew (the world deletes it when it ends), is
    // in contact with the one NPC (object id 1).
    auto* user = new CClientCharUser(0);
    user->setContactNPC(vexel::kernel::rvMPID(1, 0), 0);
    world->m_pUser = user;
    world->m_Level.setBounds(0.0f, 0.0f, 16.0f, 8.0f);
    // A recipe teacher (type 22) at (2, 2).
    NPCInfo* row = world->GetNPCInfo(3001);
    row->nType = 22;
    row->nID = 3001;
    uint8_t appear[48] = {239, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0xB9, 0x0B, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 2};
    dispatchRecord(appear, sizeof appear);
    const uint16_t id = kRecordIds[choice];
    const size_t length = size + 1;  // the id's two bytes replace the selector
    std::unique_ptr<uint8_t[]> record(new uint8_t[length]);
    record[0] = static_cast<uint8_t>(id);
    record[1] = static_cast<uint8_t>(id >> 8);
    std::memcpy(record.get() + 2, data + 1, size - 1);
    dispatchRecord(record.get(), length);
    if (CDlgMobBook::IsCreated()) {
        CDlgMobBook* book = CDlgMobBook::GetInstance();
        for (int32_t p = 0; p < 3; ++p) book->showPage(p);
        book->setListMode(1);
        book->showPage(0);
    }
    world->Update(0, 0.02f);
    // Each input starts afresh: no world, no dialogs, no queued events.
    fuzzing::leaveWorld();
    return 0;
}
