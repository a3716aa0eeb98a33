#pragma once
// The guild and wedding dialogs on the social dialogs' headless screen: the
// user is the case's player (its database id and name in the player
// record), other players are found by id, the partner is the user
// character's, the friends are the friend list's, the guest list's clock is
// the case's own, and the requests reach the real test server.
#include <cstring>
#include <string>
#include <vector>

#include "game/dialogs/social/friends/SocialFixture.h"
#include "game/dialogs/social/guild/DlgGuild.h"
#include "game/dialogs/social/wedding/DlgWedding.h"

namespace ferro::test {

struct GuildRecord {
    uint64_t now = 1000000;  // the guest list's clock
};
inline GuildRecord& guildRecord() {
    static GuildRecord r;
    return r;
}

class GuildTestBase : public SocialTest {
protected:
    void SetUp() override {
        SocialTest::SetUp();
        if (HasFatalFailure()) return;
        guildRecord() = GuildRecord();
        game::wedding::setClock([] { return guildRecord().now; });
    }
    void TearDown() override {
        for (void (*destroy)() : {&CDlgGuild::Destroy, &CDlgGuildManage::Destroy, &CDlgWeddingTimeTable::Destroy,
                                  &CDlgWeddingGuest::Destroy})
            destroy();
        game::wedding::setClock(nullptr);
        guildRecord() = GuildRecord();
        SocialTest::TearDown();
    }

    static CDlgGuild* guild() { return CDlgGuild::GetInstance(); }

    // Little-endian writers into a record.
    static void put16(std::vector<uint8_t>& r, size_t at, uint16_t v) { std::memcpy(r.data() + at, &v, 2); }
    static void put32(std::vector<uint8_t>& r, size_t at, int32_t v) { std::memcpy(r.data() + at, &v, 4); }
    static void putText(std::vector<uint8_t>& r, size_t at, const std::string& text) {
        std::memcpy(r.data() + at, text.data(), text.size());
    }
    static std::vector<uint8_t> record(uint16_t id, size_t size) {
        std::vector<uint8_t> r(size, 0);
        put16(r, 0, id);
        return r;
    }

    // Message 423: the guild record at 10 (rank names as given, empty when
    // none), the reason last.
    static std::vector<uint8_t> guildData(int32_t id, const std::string& name, uint8_t reason = 0,
                                          int64_t dismiss = 0, const std::string& announce = "",
                                          const std::vector<std::string>& ranks = {}) {
        std::vector<uint8_t> r = record(423, 1749);
        put32(r, 10, id);
        putText(r, 14, name);
        put32(r, 35, 1);
        std::memcpy(r.data() + 60, &dismiss, 8);
        putText(r, 836, announce);
        for (size_t i = 0; i < ranks.size(); ++i) putText(r, 1606 + 15 * i, ranks[i]);
        r[1748] = reason;
        return r;
    }
    // Message 436: one member.
    static std::vector<uint8_t> member(int32_t id, const std::string& name, uint8_t rank, uint16_t level = 1,
                                       bool online = true, uint8_t job = 1, uint8_t reason = 2) {
        std::vector<uint8_t> r = record(436, 39);
        put32(r, 2, id);
        putText(r, 6, name);
        r[31] = rank;
        r[32] = job;
        put16(r, 33, level);
        r[37] = online ? 1 : 0;
        r[38] = reason;
        return r;
    }
    // The guild "Owls" with the user (Ann, 1) at a rank and the members given.
    void joinGuild(uint8_t ownRank, const std::vector<std::vector<uint8_t>>& others) {
        if (chatRecord().user == nullptr) player("Ann", 11, 1, true);
        ASSERT_EQ(consume(guildData(900, "Owls")), 0);
        if (ownRank != game::guild::kNoRank) {
            ASSERT_EQ(consume(member(1, "Ann", ownRank, 30)), 0);
        }
        for (const auto& m : others) ASSERT_EQ(consume(m), 0);
    }
    // The display row of a member (-1 when not shown).
    static int32_t rowOf(int32_t dbid) {
        const auto& rows = guild()->rows();
        for (size_t i = 0; i < rows.size(); ++i)
            if (int32_t(guild()->members()[size_t(rows[i])].nDBID) == dbid) return int32_t(i);
        return -1;
    }
    static std::vector<std::string> shownNames() {
        std::vector<std::string> names;
        vexel::engine::GUI_listbox* list = guild()->column(CDlgGuild::kColName);
        for (int32_t i = 0; list != nullptr && i < list->getCount(); ++i) names.emplace_back(list->getText(i));
        return names;
    }
    static bool enabled(vexel::engine::Widget* w) { return w != nullptr && w->isEnabled(); }
    static std::array<int32_t, 4> colourOf(vexel::engine::GUI_listbox* box, int32_t line) {
        std::array<int32_t, 4> c{};
        box->getItemColor(line, c[0], c[1], c[2], c[3]);
        return c;
    }
    // The last hint line of the chat log without the system line's mark.
    static std::u16string lastLine() {
        const auto lines = mainLines();
        return lines.empty() ? std::u16string() : unmarked(lines.back());
    }
    static std::u16string unmarked(const std::u16string& line) {
        const std::u16string mark = wide("【系统】");
        return line.rfind(mark, 0) == 0 ? line.substr(mark.size()) : line;
    }
    // The string table's text formatted with the arguments, as UTF-16.
    template <class... Args>
    static std::u16string formatted(const char* key, Args... args) {
        char text[1024];
        std::snprintf(text, sizeof text, g_StringRes.GetString(key), args...);
        return platform::toUtf16(text, platform::CodePage::Cp936).value();
    }
    // The user character's partner.
    static void marry(const char* name, int32_t dbid) {
        static_cast<CClientCharUser*>(chatRecord().user)->setPartner(name, dbid);
    }
    // The friend list as the server sends it: friends by database id, each
    // online or not.
    void friends(const std::vector<std::pair<int32_t, bool>>& list) {
        std::vector<std::vector<uint8_t>> records;
        for (const auto& [id, online] : list) records.push_back(friendRecord(id, "F" + std::to_string(id), online));
        ASSERT_EQ(consume(friendList(records)), 0);
    }
    // The next record the game role received.
    std::vector<uint8_t> sent() { return nextRecord(testserver::Role::Game); }
};

}  // namespace ferro::test
