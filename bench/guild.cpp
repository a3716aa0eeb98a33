// The guild dialog under a stream of member states: a guild of 500 members
// (half of them offline, offline members shown) takes 200 member-state
// records (457) through the message dispatcher, on the OpenGL device of a
// headless window with the sample site's layout and string table. Three
// records in four bring a member online or take it offline again (the
// hints hidden by the switch field), the fourth changes a level; every
// iteration leaves the guild as it found it. The user is the world's own
// character, the guild's first member; nobody else is in view. The switch
// field is the own player's record on the equipment page.
// - Ours: the records through rvNMsgDispatcher::process: the handler row,
//   the consumer, the member found, then the dialog's refresh: the stable
//   sort of the members, the online and offline parts, the four columns
//   cleared and filled with their lines and colours, the scroll position
//   and the selection restored.
// - Peer (the floor): the same state changes written straight into a copy
//   of the same records, each followed by std::stable_sort of the records
//   (the same order: name, bytes unsigned) and four GUI_listbox of the same
//   size cleared and filled with the same lines, prepared beforehand
//   (online members first).
#include <benchmark/benchmark.h>

#include "bench/harness/GuiBenchScreen.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/gui/controls/ListBox.h"
#include "game/app/MyView.h"
#include "game/characters/ClientCharUser.h"
#include "game/data/PlayerData.h"
#include "game/data/StringRes.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/social/guild/DlgGuild.h"
#include "game/world/Game.h"
#include "netio/Dispatcher.h"
#include "netio/MsgQueue.h"
#include "netio/NetTCP.h"
#include "platform/Text.h"

namespace {

using namespace vexel;
using namespace vexel::engine;

constexpr int32_t kMembers = 500;
constexpr int32_t kMessages = 200;
constexpr int32_t kFirstDbid = 1000;

const char* const kStyle = R"(<guistyles>
<gui guiname="label"><style name="default"><render mode="null" /></style></gui>
<gui guiname="editlog"><style name="default"><render mode="null" /></style></gui>
<gui guiname="scrollbar"><style name="default"><render mode="null" /></style></gui>
<gui guiname="checkbox"><style name="default"><render mode="null" /></style></gui>
</guistyles>
)";

std::string cp936(const char* utf8) {
    return platform::convertText(utf8, platform::CodePage::Utf8, platform::CodePage::Cp936).value_or("");
}

void put16(std::vector<uint8_t>& r, size_t at, uint16_t v) { std::memcpy(r.data() + at, &v, 2); }
void put32(std::vector<uint8_t>& r, size_t at, int32_t v) { std::memcpy(r.data() + at, &v, 4); }

// One member-state record: what it changes and the value.
struct Change {
    int32_t dbid;
    int32_t kind;  // 1 online state, 2 level
    uint16_t value;
};

// The peer's record: the member and its four lines.
struct Row {
    tarrow::GuildMemberData member;
    std::string texts[CDlgGuild::kColumnCount];
};

struct Bench : benchsupport::GuiBenchScreen {
    std::vector<Change> changes;
    std::vector<std::vector<uint8_t>> records;
    std::vector<Row> rows;
    GUI_listbox* peer[CDlgGuild::kColumnCount] = {};
    CDlgGuild* guild = nullptr;

    Bench() : GuiBenchScreen(kStyle, 800, 600, "guild bench") {
        // The sample site's layouts and string table.
        kernel::l3Kernel_Unmount("/data");
        kernel::l3Kernel_Mount("/data", kernel::kMountHostFolder, FERRO_SAMPLE_FOLDER "/site");
        g_StringRes.clear();

        // The user is the first member and the world's own character (the
        // world owns it); nobody else is in view. Its player record hides
        // the guild's hints.
        CGame* world = theView().GetGame();
        auto* user = new CClientCharUser(0);
        user->setMPID(kernel::rvMPID(1, 0));
        user->setDBID(kFirstDbid);
        world->m_pUser = user;
        world->m_mapPlayers[user->MPID()] = user;
        tarrow::PlayerData& player = *CDlgEquip::GetInstance()->getPlayerData();
        player.nDBID = kFirstDbid;
        player.switchWord2 = uint32_t(game::guild::kSwitchHideGuildHints >> 32);

        guild = CDlgGuild::GetInstance();
        if (guild == nullptr || guild->column(CDlgGuild::kColName) == nullptr || guild->showOffline() == nullptr)
            std::exit(1);
        guild->showOffline()->setChecked(true);

        // The guild record, then the members without a refresh each.
        std::vector<uint8_t> data(game::guild::kGuildDataMessage, 0);
        put16(data, 0, game::guild::kMsgGuildData);
        put32(data, 10, 77);
        std::memcpy(data.data() + 14, "Owls", 4);
        put32(data, 35, kFirstDbid);
        dispatch(data);
        const std::string han = cp936("成员");
        for (int32_t i = 0; i < kMembers; ++i) {
            // Names in no particular order, some of them double-byte.
            const int32_t n = (i * 193) % kMembers;
            char name[32];
            std::snprintf(name, sizeof name, "%s%03d", i % 3 == 0 ? han.c_str() : (i % 3 == 1 ? "Knight" : "ab"), n);
            std::vector<uint8_t> r(39, 0);
            put16(r, 0, game::guild::kMsgAddMember);
            put32(r, 2, kFirstDbid + i);
            std::memcpy(r.data() + 6, name, std::strlen(name));
            r[31] = i == 0 ? game::guild::kRankChairman : uint8_t(i % 5);
            r[32] = uint8_t(1u << (i % 6));
            put16(r, 33, uint16_t(1 + (i * 7) % 90));
            r[37] = i % 2 == 0 ? 1 : 0;
            dispatch(r);
        }
        guild->refreshMembers(-1);
        if (int32_t(guild->members().size()) != kMembers || guild->column(CDlgGuild::kColName)->getCount() != kMembers)
            std::exit(1);

        // 150 online changes (75 offline members come online, then go
        // again) and 50 level changes to fixed levels.
        int32_t online = 0;
        for (int32_t i = 0; i < kMessages; ++i) {
            if (i % 4 == 3) {
                changes.push_back({kFirstDbid + (i * 37) % kMembers, 2, uint16_t(1 + (i * 11) % 90)});
            } else {
                const int32_t k = online++;
                const int32_t member = 1 + 2 * (k % 75);  // odd members start offline
                changes.push_back({kFirstDbid + member, 1, uint16_t(k < 75 ? 1 : 0)});
            }
        }
        for (const Change& c : changes) {
            std::vector<uint8_t> r(c.kind == 2 ? 12 : 11, 0);
            put16(r, 0, game::guild::kMsgMemberState);
            put32(r, 2, c.kind);
            put32(r, 6, c.dbid);
            if (c.kind == 2)
                put16(r, 10, c.value);
            else
                r[10] = uint8_t(c.value);
            records.push_back(std::move(r));
        }

        // The peer's records and lines, from the dialog's state.
        for (const tarrow::GuildMemberData& m : guild->members()) {
            Row row{m, {}};
            row.texts[CDlgGuild::kColName] = std::string(m.sName, strnlen(m.sName, sizeof m.sName));
            row.texts[CDlgGuild::kColLevel] = std::to_string(m.wLvl.get());
            row.texts[CDlgGuild::kColJob] = StringRes::getJobString(m.cJob);
            row.texts[CDlgGuild::kColRank] = guild->rankName(m.cRank);
            rows.push_back(std::move(row));
        }
        for (int32_t c = 0; c < CDlgGuild::kColumnCount; ++c) {
            GUI_listbox* mine = guild->column(c);
            peer[c] = dynamic_cast<GUI_listbox*>(gui->createWidget("listbox", nullptr, "", nullptr, mine->getRect(), 3));
            if (peer[c] == nullptr) std::exit(1);
            peer[c]->setItemSize(mine->getRect().w - 4, 16);
            peer[c]->setAutoSelectColor(false);
        }

        // A check that the records reach the dialog: after one round the
        // online members are as many as before, and the dialog's members and
        // columns match the peer's records and lists after the same changes.
        for (const auto& r : records) dispatch(r);
        int32_t shownOnline = 0;
        for (const tarrow::GuildMemberData& m : guild->members()) shownOnline += m.cOnline != 0;
        if (shownOnline != kMembers / 2) std::exit(1);
        for (const Change& c : changes) peerRound(c);
        for (int32_t col = 0; col < CDlgGuild::kColumnCount; ++col) {
            GUI_listbox* mine = guild->column(col);
            if (peer[col]->getCount() != mine->getCount()) std::exit(1);
            for (int32_t line = 0; line < mine->getCount(); ++line)
                if (std::string(peer[col]->getText(line)) != mine->getText(line)) std::exit(1);
        }
        for (const Row& row : rows) {
            const tarrow::GuildMemberData* m = guild->findMemberByDBID(int32_t(row.member.nDBID));
            if (m == nullptr || m->wLvl.get() != row.member.wLvl.get() || m->cOnline != row.member.cOnline)
                std::exit(1);
        }
    }

    static void dispatch(const std::vector<uint8_t>& record) {
        netio::NetInfo connection;
        uint32_t header = uint32_t(record.size());
        netio::rvNMsgDispatcher::process(&connection, const_cast<uint8_t*>(record.data()), &header);
    }

    void applyToPeer(const Change& c) {
        for (Row& row : rows) {
            if (int32_t(row.member.nDBID) != c.dbid) continue;
            if (c.kind == 1) {
                row.member.cOnline = uint8_t(c.value);
            } else {
                row.member.wLvl = c.value;
                row.texts[CDlgGuild::kColLevel] = std::to_string(c.value);
            }
            break;
        }
    }

    void peerRound(const Change& c) {
        applyToPeer(c);
        std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
            return std::strncmp(a.member.sName, b.member.sName, sizeof a.member.sName) < 0;
        });
        for (GUI_listbox* list : peer) list->clearItem();
        for (int32_t online : {1, 0}) {
            for (const Row& row : rows) {
                if ((row.member.cOnline != 0) != (online != 0)) continue;
                for (int32_t col = 0; col < CDlgGuild::kColumnCount; ++col) peer[col]->addItem(row.texts[col].c_str());
            }
        }
    }
};

Bench& bench() {
    static Bench* b = new Bench;  // lives until exit: the context must outlast every case
    return *b;
}

void BM_GuildMemberStates_Ours(benchmark::State& state) {
    Bench& b = bench();
    for (auto _ : state) {
        for (const auto& record : b.records) Bench::dispatch(record);
    }
    if (b.guild->column(CDlgGuild::kColName)->getCount() != kMembers) state.SkipWithError("rows were lost");
    state.SetItemsProcessed(state.iterations() * kMessages);
}

void BM_GuildMemberStates_Peer(benchmark::State& state) {
    Bench& b = bench();
    for (auto _ : state) {
        for (const Change& c : b.changes) b.peerRound(c);
    }
    if (b.peer[CDlgGuild::kColName]->getCount() != kMembers) state.SkipWithError("rows were lost");
    state.SetItemsProcessed(state.iterations() * kMessages);
}

BENCHMARK(BM_GuildMemberStates_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GuildMemberStates_Peer)->Unit(benchmark::kMillisecond);

}  // namespace
