/*
 * Keeps the player's guild record and member list, draws the members in four parallel list boxes,
 * and exchanges guild requests and answers with the server. Server messages change m_guild or
 * _MemberVector; refreshMembers then sorts the members, rebuilds the rows and ends in
 * onSelectMember, which sets the checked member and the buttons. Clicks go the other way: they
 * check rank and membership and send a small byte record, and the member list changes only when
 * the server's message arrives. The row vectors hold positions in _MemberVector, so sorting or
 * erasing members makes them stale until they are rebuilt.
 */
#include "game/dialogs/social/chat/DlgChat.h"
#include "game/dialogs/social/guild/DlgGuild.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "engine/gui/dlg/DlgMgr.h"
#include "engine/gui/popups/DlgPrompt.h"
#include "engine/gui/textboxes/EditBox.h"
#include "engine/gui/popups/MsgBox.h"
#include "engine/gui/popups/Prompt.h"
#include "engine/gui/controls/ScrollBar.h"
#include "game/app/Hints.h"
#include "game/net/ClientNetIO.h"
#include "game/app/GameTables.h"
#include "game/characters/ClientCharBase.h"
#include "game/characters/ClientCharUser.h"
#include "game/data/HintFormat.h"
#include "game/data/StringRes.h"
#include "game/data/TextCut.h"
#include "game/hud/DlgMainToolbar.h"
#include "game/hud/InputBox.h"
#include "game/world/Game.h"
#include "game/world/WorldScript.h"
#include "game/dialogs/GameDialog.h"
#include "game/dialogs/progression/quests/DlgNPC.h"
#include "game/dialogs/social/friends/DlgSoceFriend.h"
#include "kernel/runtime/Log.h"
#include "kernel/bindings/ScriptEventMgr.h"
#include "netio/Wire.h"

using namespace vexel::engine;
using vexel::kernel::logError;
using vexel::kernel::rvMPID;
using tarrow::GuildMemberData;

namespace {

constexpr GuiColor kOnline{255, 255, 255, 255};
constexpr GuiColor kOffline{111, 111, 111, 255};
constexpr GuiColor kSelectedOnline{255, 126, 0, 255};
constexpr GuiColor kSelectedOffline{144, 99, 55, 255};
constexpr GuiColor kSortedHeader{255, 255, 0, 255};
constexpr int32_t kLineHeight = 16;
constexpr uint32_t kStyleInfo = 0;
constexpr uint32_t kStyleOkCancel = 3;
constexpr uint32_t kStyleAcceptRefuse = 4;
constexpr uint32_t kInviteSeconds = 30;
// Member records are copied from messages byte for byte, so the layout of GuildMemberData has to
// match the one on the wire.
constexpr size_t kMemberBytes = sizeof(GuildMemberData);
constexpr int32_t kChatPlayer = 1;  // CHATTYPE_PLAYER

// These arrays are indexed by column, so their order must agree with the header names, the sort
// keys and the texts built in refreshMembers.
const char* const kColumnNames[CDlgGuild::kColumnCount] = {"guild.listbox.name", "guild.listbox.level",
                                                           "guild.listbox.profession", "guild.listbox.position"};
const char* const kHeaderNames[CDlgGuild::kColumnCount] = {"guild.statictext.name", "guild.statictext.level",
                                                           "guild.statictext.profession", "guild.statictext.position"};
// The sort key each column's header chooses.
const int32_t kHeaderKeys[CDlgGuild::kColumnCount] = {CDlgGuild::kSortName, CDlgGuild::kSortLevel,
                                                      CDlgGuild::kSortJob, CDlgGuild::kSortRank};
const char* const kButtonNames[CDlgGuild::kButtonCount] = {"guild.button.manage", "guild.button.add",
                                                           "guild.button.del", "guild.button.advance",
                                                           "guild.button.reduce"};
// Indexed by rank, lowest first. onA2CGuildData uses these keys for ranks whose name arrives
// empty.
const char* const kDefaultRankNames[game::guild::kRanksShown] = {
    "GUILD_RANK_NORMEM", "GUILD_RANK_ADVMEM", "GUILD_RANK_NOROFF",
    "GUILD_RANK_ADVOFF", "GUILD_RANK_MASTER2", "GUILD_RANK_MASTER"};
// Right bits by rank. Ranks 0 to 2 have none, rank 3 has bit 2, rank 4 has 11 (8 + 2 + 1) and rank
// 5 has 31 (all five low bits), so each rank keeps the rights of those below it.
const uint32_t kRights[game::guild::kRanksShown] = {0, 0, 0, 2, 11, 31};

// Rank column colours: [selected][online] for chairman, vice chairman and
// the other ranks.
struct RankColours {
    GuiColor selectedOnline, selectedOffline, online, offline;
};
constexpr RankColours kChairmanColours{{246, 59, 240, 255}, {143, 103, 141, 255}, {184, 28, 179, 255}, {114, 76, 113, 255}};
constexpr RankColours kViceColours{{31, 211, 218, 255}, {96, 134, 136, 255}, {24, 135, 156, 255}, {66, 101, 102, 255}};
constexpr RankColours kOtherColours{{255, 126, 0, 255}, {144, 99, 55, 255}, {255, 255, 255, 255}, {111, 111, 111, 255}};

// The rank chooses the palette first, then selection and presence choose one of its four entries.
// A selected chairman who is offline gets {143, 103, 141}; any rank other than the two leading
// ones uses the common palette.
GuiColor rankColour(uint8_t rank, bool online, bool selected) {
    const RankColours& c = rank == game::guild::kRankChairman       ? kChairmanColours
                           : rank == game::guild::kRankViceChairman ? kViceColours
                                                                    : kOtherColours;
    if (selected) return online ? c.selectedOnline : c.selectedOffline;
    return online ? c.online : c.offline;
}

// A null list is ignored, so callers can walk all columns even if the layout lacks one of them.
void colour(GUI_listbox* list, int32_t line, const GuiColor& c) {
    if (list != nullptr) list->setItemColor(line, c.r, c.g, c.b, c.a);
}

// A string-table text formatted with checked arguments into a buffer of
// capacity bytes; a text that does not take its arguments is shown as it
// is (never used as a format).
std::string keyText(const char* key, std::initializer_list<game::FormatArg> args, size_t capacity) {
    const char* format = g_StringRes.GetString(key);
    std::string out;
    if (game::formatChecked(format, std::span<const game::FormatArg>(args.begin(), args.size()), capacity, out) ==
        game::FormatResult::Ok)
        return out;
    logError("[CDlgGuild] the text of \"%s\" does not take its arguments.\r\n", key);
    return format;
}

// A text within its field (a full field ends there).
std::string fieldText(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }
std::string nameOf(const GuildMemberData& m) { return fieldText(m.sName, sizeof m.sName); }

// A zero-terminated text of the message from offset, bounded by its end.
std::string boundedText(const uint8_t* message, uint32_t length, uint32_t offset) {
    // This test also protects the subtraction below: with length 10 and offset 11 the unsigned
    // difference would wrap to a huge value and the search would run past the message.
    if (offset >= length) return {};
    const char* text = reinterpret_cast<const char*>(message + offset);
    return std::string(text, strnlen(text, length - offset));
}

// Copies text into a field of size bytes: at most limit bytes, never
// splitting a two-byte character, the rest zero.
void putField(char* field, size_t size, const std::string& text, size_t limit) {
    // The whole field is cleared first and at most size - 1 bytes are copied, so a terminating
    // zero remains. It also leaves no tail of a longer earlier text behind.
    std::memset(field, 0, size);
    const size_t n = game::fitCp936(text.c_str(), std::min(limit, size - 1));
    std::memcpy(field, text.data(), n);
}

int32_t readI32(const uint8_t* at) { return static_cast<int32_t>(vexel::netio::getLE32(at)); }
// Reads eight bytes as two little-endian words, so the caller must have checked that the message
// reaches at + 8.
rvMPID readMpid(const uint8_t* at) { return rvMPID(vexel::netio::getLE32(at), vexel::netio::getLE32(at + 4)); }

// Returns true when the message is too short, and the handlers then give up with -1 before
// reading. The needed size counts from the start of the message, its first two bytes included:
// length 5 against 6 is refused, 6 is accepted.
bool refused(const char* method, uint32_t length, uint32_t needed) {
    if (length >= needed) return false;
    logError("[CDlgGuild::%s] a record of %u bytes is shorter than its %u bytes.\r\n", method, length, needed);
    return true;
}

void send(const std::vector<uint8_t>& record) {
    CClientNetIO_M::GetInstance().Send(record.data(), uint32_t(record.size()));
}

// Gives a zeroed record with the id in its first two bytes, so size must be at least 2. Builders
// write only their own fields and rely on the zeros for padding and terminators.
std::vector<uint8_t> withId(uint16_t id, size_t size) {
    std::vector<uint8_t> out(size, 0);
    vexel::netio::putLE16(out.data(), id);
    return out;
}

// For plain notices: no callbacks and no time limit are passed, so closing the box triggers
// nothing here.
void messageBox(const std::string& text, uint32_t style) {
    CMsgBox::MsgBox(text.c_str(), "", style, nullptr, 0, nullptr, 0, false, 0);
}

// The pending invitations by the key their box carries.
struct Invitation {
    // Both values are needed to answer, but a box callback carries a single integer; hence the key
    // that leads to this pair.
    rvMPID inviter;
    int32_t guild = 0;
};
// The map is created on first use and shared by onA2CInvite, which adds entries, and the two
// answer callbacks, which remove them.
std::map<intptr_t, Invitation>& invitations() {
    static std::map<intptr_t, Invitation> pending;
    return pending;
}

}  // namespace

// --- rights, requests and the world -------------------------------------------------

namespace game::guild {

// A rank beyond the table has no rights, so this can be called with any byte, including one taken
// from a message.
uint32_t rightsOf(uint8_t rank) { return rank < kRanksShown ? kRights[rank] : 0; }

std::vector<uint8_t> createRequest(const char* name) {
    // The record has a fixed size: 2 bytes of id and 21 for the name. A null name leaves the field
    // zero, and a long one is cut at kNameField - 1 bytes.
    std::vector<uint8_t> out = withId(kReqCreate, 23);
    const size_t n = name != nullptr ? std::min(std::strlen(name), kNameField - 1) : 0;
    if (n > 0) std::memcpy(out.data() + 2, name, n);
    return out;
}

std::vector<uint8_t> inviteRequest(const std::string& name) {
    // The length byte counts the terminating zero. For "Bob" n is 4 and the record has 7 bytes:
    // the id, the 4, three letters and a zero left by withId. One byte holds the length, so the
    // name must stay below 255 bytes; inviteByName limits it before calling.
    const size_t n = name.size() + 1;
    std::vector<uint8_t> out = withId(kReqInvite, n + 3);
    out[2] = uint8_t(n);
    std::memcpy(out.data() + 3, name.data(), name.size());
    return out;
}

std::vector<uint8_t> inviteAnswerRequest(const rvMPID& inviter, int32_t guild, bool accept) {
    // Offsets: id at 0, the inviter's Key at 2 and Index at 6, the guild at 10 and the answer at
    // 14, 15 bytes in all.
    std::vector<uint8_t> out = withId(kReqInviteAnswer, 15);
    vexel::netio::putLE32(out.data() + 2, inviter.Key);
    vexel::netio::putLE32(out.data() + 6, inviter.Index);
    vexel::netio::putLE32(out.data() + 10, uint32_t(guild));
    out[14] = accept ? 1 : 0;
    return out;
}

std::vector<uint8_t> kickRequest(int32_t dbid) {
    std::vector<uint8_t> out = withId(kReqKick, 6);
    vexel::netio::putLE32(out.data() + 2, uint32_t(dbid));
    return out;
}

std::vector<uint8_t> leaveRequest() {
    std::vector<uint8_t> out = withId(kReqLeave, 3);
    out[2] = 1;
    return out;
}

std::vector<uint8_t> rankRequest(int32_t dbid, uint8_t rank) {
    std::vector<uint8_t> out = withId(kReqRank, 7);
    vexel::netio::putLE32(out.data() + 2, uint32_t(dbid));
    out[6] = rank;
    return out;
}

std::vector<uint8_t> rankNameRequest(uint8_t rank, const std::string& name) {
    // Here the text is sent without a terminator and its 16-bit length stands before it, unlike
    // inviteRequest. A two-letter name gives 7 bytes: id, rank, length 2, two letters. The name
    // must be shorter than 65536 bytes for the length to be true.
    std::vector<uint8_t> out = withId(kReqRankName, name.size() + 5);
    out[2] = rank;
    vexel::netio::putLE16(out.data() + 3, uint16_t(name.size()));
    std::memcpy(out.data() + 5, name.data(), name.size());
    return out;
}

std::vector<uint8_t> announceRequest(const std::string& text) {
    // Same form as the rank name but without a rank byte, so the length sits at 2 and the
    // unterminated text starts at 4.
    std::vector<uint8_t> out = withId(kReqAnnounce, text.size() + 4);
    vexel::netio::putLE16(out.data() + 2, uint16_t(text.size()));
    std::memcpy(out.data() + 4, text.data(), text.size());
    return out;
}

bool GuildWorld::userDbid(int32_t& out) const {
    // The character type is tested before the cast, because DBID is read through the player class
    // and another kind of character must not be treated as one. On false, out keeps its old value,
    // so callers test the result first.
    CClientCharBase* user = game::social::socialWorld().user();
    if (user == nullptr || (user->GetCharType() != CHARTYPE_USER && user->GetCharType() != CHARTYPE_PLAYER))
        return false;
    out = static_cast<CClientCharPlayer*>(user)->DBID();
    return true;
}

CClientCharBase* GuildWorld::player(const rvMPID& id) const { return worldFindPlayer(id); }

const GuildWorld& guildWorld() {
    static const GuildWorld world;
    return world;
}

}  // namespace game::guild

using namespace game::guild;

// --- the dialog -------------------------------------------------------------------------

CDlgGuild::CDlgGuild() = default;
CDlgGuild::~CDlgGuild() = default;

bool CDlgGuild::Create(bool show, bool modal) {
    return CDlgBase::Create(game::dialogLayoutPath("guild.xml").c_str(), show, modal, false);
}

void CDlgGuild::onInitDlg() {
    for (int32_t b = 0; b < kButtonCount; ++b) game::bindControl(*this, kButtonNames[b], m_buttons[b]);
    game::bindControl(*this, "guild.static.guildname", m_pGuildName);
    game::bindControl(*this, "guild.edit.announce", m_pAnnounce);
    game::bindControl(*this, "guild.statictext.announce", m_pAnnounceLabel);
    game::bindControl(*this, "guild.checkbox.showoffline", m_pShowOffline);
    // Stays disabled until the player's own rank is known to be the chairman's; onSelectMember and
    // onA2CRank turn it on.
    if (m_buttons[kBtnManage]) m_buttons[kBtnManage]->setEnable(false);
    if (m_pAnnounce) {
        m_pAnnounce->setText(g_StringRes.GetString("GUILD_ANNOUNCE"));
        m_pAnnounce->setEnable(false);
    }
    for (int32_t c = 0; c < kColumnCount; ++c) {
        game::bindControl(*this, kHeaderNames[c], m_headers[c]);
        GUI_listbox* list = game::bindControl(*this, kColumnNames[c], m_columns[c]);
        if (list == nullptr) continue;
        list->setItemSize(list->getRect().w - 4, kLineHeight);
        // The rows are coloured by hand in colourRow, which treats the rank column differently, so
        // the list's own selection colour is switched off.
        list->setAutoSelectColor(false);
        // Only the last column shows a bar. The other columns still have their bars bound below,
        // so that all four can be moved together.
        list->showScrollBar(c == kColRank);
        if (GUI_scrollbar* bar = list->getScrollBar()) {
            using Listener = tollan::FuncPtrHelper<1, void, tollan::type_list<Widget*, tollan::null_type>>;
            auto* listener = new Listener::VoidFuncPtr<CDlgGuild>(this, &CDlgGuild::syncScroll);
            bar->setListener(listener);
            // Released only after setListener, so the bar has been given the listener before this
            // method lets go of its own reference.
            listener->release();
        }
    }
    // Runs after the binding, because it clears the bound lists and disables the bound buttons;
    // earlier it would find only null controls.
    resetGuild();
    CDlgMgr::getInstance()->registerDlg(this);
}

void CDlgGuild::Show(bool show, bool playSound) {
    CDlgBase::Show(show, playSound);
    // The management window depends on this one, so every way of hiding the guild window closes it
    // too.
    if (!show) CDlgGuildManage::Hide();
}

// Called by the bar that moved. Its position is passed to all columns, so that one member's name,
// level, job and rank stay on the same line.
void CDlgGuild::syncScroll(Widget* bar) {
    auto* moved = dynamic_cast<GUI_scrollbar*>(bar);
    if (moved != nullptr) moveColumnsTo(moved->getPosition());
}

void CDlgGuild::moveColumnsTo(int32_t position) {
    for (auto& list : m_columns) {
        if (!list) continue;
        GUI_scrollbar* bar = list->getScrollBar();
        // A bar already at the position is skipped, the moved one included. Should setPosition
        // notify the listener again, the exchange ends as soon as all bars agree.
        if (bar != nullptr && bar->getPosition() != position) bar->setPosition(position, true, false);
    }
}

// --- records ------------------------------------------------------------------------------

std::string CDlgGuild::getGuildName() const {
    if (!isJoinedGuild()) return {};
    return fieldText(m_guild.sName, sizeof m_guild.sName);
}

std::string CDlgGuild::rankName(uint8_t rank) const {
    std::string out;
    m_guild.getRankName(rank, out);
    return out;
}

// A linear search by id. The pointer refers into _MemberVector, so it must not be used after a
// member is added or erased or after refreshMembers has sorted the vector.
const GuildMemberData* CDlgGuild::findMemberByDBID(int32_t dbid) const {
    for (const GuildMemberData& m : _MemberVector)
        if (int32_t(m.nDBID) == dbid) return &m;
    return nullptr;
}

GuildMemberData* CDlgGuild::memberByDBID(int32_t dbid) {
    // Casting const away is valid because this method is not const, so the vector's elements can
    // be changed.
    return const_cast<GuildMemberData*>(findMemberByDBID(dbid));
}

// The names are compared byte for byte, so case matters, and a null name finds nobody.
const GuildMemberData* CDlgGuild::findMemberByName(const char* name) const {
    if (name == nullptr) return nullptr;
    for (const GuildMemberData& m : _MemberVector)
        if (nameOf(m) == name) return &m;
    return nullptr;
}

luabind::object CDlgGuild::GetGuildPlayerList(lua_State* L) const {
    luabind::object table = luabind::newtable(L);
    // Lua sequences start at 1, so the first member is stored under 1. The order is that of the
    // last sort, with later arrivals at the end.
    int32_t key = 1;
    for (const GuildMemberData& m : _MemberVector) table[key++] = m;
    return table;
}

// When the player's own id cannot be read the answer is false, so callers then treat the member as
// somebody else.
bool CDlgGuild::isUser(int32_t dbid) const {
    int32_t own = 0;
    return guildWorld().userDbid(own) && own == dbid;
}

// Returns the dialog to the state of a player without a guild: record, members, rows, selection,
// own rank and sort key go together, since leaving one behind would let it refer to members that
// are gone. It does not hide the window; the handlers do that themselves.
void CDlgGuild::resetGuild() {
    std::memset(&m_guild, 0, sizeof m_guild);
    _MemberVector.clear();
    _MemGUIVector.clear();
    _MemGUIOnlineVec.clear();
    _MemGUIOfflineVec.clear();
    for (auto& list : m_columns)
        if (list) list->clearItem();
    if (m_pAnnounce) m_pAnnounce->setText("");
    _nCheckIndex = -1;
    m_nSelectedRow = -1;
    // With no selection this is 0 rather than -1, so that the next selection finds a valid row to
    // restore as long as the list has one.
    m_nLastColoured = 0;
    m_cOwnRank = kNoRank;
    m_nSortKey = kSortName;
    for (auto& b : m_buttons)
        if (b) b->setEnable(false);
    showGuildButton(false);
}

void CDlgGuild::showGuildButton(bool show) {
    // Checked first because guild messages may come before the toolbar exists; then there is no
    // button to change.
    if (!CDlgMainToolbar::IsCreated()) return;
    if (GUI_button* button = CDlgMainToolbar::GetInstance()->button(CDlgMainToolbar::kGuild)) button->setShow(show);
}

void CDlgGuild::setUserGuildName(const char* name) {
    if (CClientCharBase* user = game::social::socialWorld().user()) user->setGuildName(name);
}

// --- the member lists -----------------------------------------------------------------------

void CDlgGuild::setSortKey(int32_t key) { m_nSortKey = key; }

void CDlgGuild::refreshMembers(int32_t row) {
    if (_MemberVector.empty()) return;
    // The scroll position is read before the lists are cleared and put back at the end, so that a
    // refresh caused by a message does not throw the reader to the top.
    GUI_scrollbar* nameBar = m_columns[kColName] ? m_columns[kColName]->getScrollBar() : nullptr;
    const int32_t position = nameBar != nullptr ? nameBar->getPosition() : 0;
    _MemGUIVector.clear();
    _MemGUIOnlineVec.clear();
    _MemGUIOfflineVec.clear();
    for (auto& list : m_columns)
        if (list) list->clearItem();

    const int32_t key = m_nSortKey;
    // Gives the number compared first. Sorting by name falls to the default, where all members get
    // 0 and the name comparison decides alone.
    auto value = [key](const GuildMemberData& m) -> int32_t {
        switch (key) {
            case kSortLevel: return m.wLvl.get();
            case kSortRank: return m.cRank;
            case kSortJob: return m.cJob;
            default: return 0;
        }
    };
    // The member vector itself is reordered, ascending by key and then by name. By level, Bo 12,
    // Al 12 and Cy 5 become Cy, Al, Bo. Afterwards old positions and member pointers may denote
    // other members, which is why callers copy names beforehand.
    std::stable_sort(_MemberVector.begin(), _MemberVector.end(),
                     [&](const GuildMemberData& a, const GuildMemberData& b) {
                         const int32_t va = value(a), vb = value(b);
                         if (va != vb) return va < vb;
                         return nameOf(a) < nameOf(b);  // byte-wise, as unsigned bytes
                     });
    // Positions are sorted into online and offline only after the sort, and each part keeps the
    // sorted order.
    for (int32_t i = 0; i < static_cast<int32_t>(_MemberVector.size()); ++i)
        (_MemberVector[size_t(i)].cOnline != 0 ? _MemGUIOnlineVec : _MemGUIOfflineVec).push_back(i);

    // If the layout has no such check box, offline members are left out.
    const bool showOffline = m_pShowOffline && m_pShowOffline->isChecked();
    // Online members always come first. onSelectMember and openPrivateChat depend on this: a row
    // below the online count is directly a position in _MemGUIOnlineVec.
    for (const std::vector<int32_t>* part : {&_MemGUIOnlineVec, &_MemGUIOfflineVec}) {
        for (int32_t index : *part) {
            const GuildMemberData& m = _MemberVector[size_t(index)];
            const bool online = m.cOnline != 0;
            if (!online && !showOffline) continue;
            const std::string texts[kColumnCount] = {nameOf(m), std::to_string(m.wLvl.get()),
                                                     StringRes::getJobString(m.cJob), rankName(m.cRank)};
            for (int32_t c = 0; c < kColumnCount; ++c) {
                GUI_listbox* list = m_columns[c].get();
                if (list == nullptr) continue;
                list->addItem(texts[c].c_str());
                // The item was just appended, so its line is the count minus one.
                colour(list, list->getCount() - 1,
                       c == kColRank ? rankColour(m.cRank, online, false) : (online ? kOnline : kOffline));
            }
            // One entry for each drawn row, added even if a column is missing, so
            // _MemGUIVector[row] gives the member behind a line.
            _MemGUIVector.push_back(index);
        }
    }
    if (nameBar != nullptr) {
        // The list may have become shorter: a former position of 30 with a new maximum of 12
        // becomes 12. The lower bound of 0 covers a negative maximum.
        const int32_t restored = std::min(position, nameBar->getMax());
        moveColumnsTo(std::max(restored, 0));
    }
    // Rebuilding has lost the colours and may have moved members, so the selection and the buttons
    // are worked out afresh; -1 selects nobody.
    onSelectMember(row);
}

// Checks both steps, row to member position and position to member, so a stale row changes no
// colours. All columns share one colour except the rank column, which has its own palette.
void CDlgGuild::colourRow(int32_t row, bool selected) {
    if (row < 0 || row >= static_cast<int32_t>(_MemGUIVector.size())) return;
    const int32_t index = _MemGUIVector[size_t(row)];
    if (index < 0 || index >= static_cast<int32_t>(_MemberVector.size())) return;
    const GuildMemberData& m = _MemberVector[size_t(index)];
    const bool online = m.cOnline != 0;
    const GuiColor plain = selected ? (online ? kSelectedOnline : kSelectedOffline) : (online ? kOnline : kOffline);
    for (int32_t c = 0; c < kColumnCount; ++c)
        colour(m_columns[c].get(), row, c == kColRank ? rankColour(m.cRank, online, selected) : plain);
}

void CDlgGuild::setListBoxColor(int32_t row) {
    const int32_t rows = static_cast<int32_t>(_MemGUIVector.size());
    // A row past the end leaves the present selection and its colours untouched.
    if (row >= rows) return;
    // The row coloured last goes back to its plain colours. A row that no
    // longer names a member is left as the list was built.
    if (m_nLastColoured >= 0 && m_nLastColoured < rows)
        colourRow(m_nLastColoured, false);
    else
        logError("[CDlgGuild::SetListBoxColor]: _MemGUIVector[iLastIndex] %d is not valid\r\n", m_nLastColoured);
    // No selection: the former row is already plain again, so only the two markers are reset.
    if (row < 0) {
        m_nSelectedRow = -1;
        m_nLastColoured = 0;
        return;
    }
    // Comes after the former row was made plain. In the other order, clicking the selected row
    // again would remove its highlight.
    colourRow(row, true);
    m_nSelectedRow = row;
    m_nLastColoured = row;
}

void CDlgGuild::onSelectMember(int32_t row) {
    // Cleared first, so a row that leads to no member leaves -1, and the buttons below are set as
    // for no selection.
    _nCheckIndex = -1;
    setListBoxColor(row);
    const int32_t online = static_cast<int32_t>(_MemGUIOnlineVec.size());
    const int32_t members = static_cast<int32_t>(_MemberVector.size());
    // Turns the row into a position in _MemberVector. With 3 online members, row 1 is the second
    // online member and row 4 is _MemGUIOfflineVec[1].
    if (row >= 0 && row < online) {
        const int32_t index = _MemGUIOnlineVec[size_t(row)];
        if (index >= 0 && index < members)
            _nCheckIndex = index;
        else
            logError("[CDlgGuild::onSelectMember]: _MemGUIOnlineVec[nIndex] is out of bounds\r\n");
    } else if (row >= online && row - online < static_cast<int32_t>(_MemGUIOfflineVec.size())) {
        const int32_t index = _MemGUIOfflineVec[size_t(row - online)];
        if (index >= 0 && index < members)
            _nCheckIndex = index;
        else
            logError("[CDlgGuild::onSelectMember]: _MemGUIOfflineVec[nIndex-_MemGUIOnlineVec.size()] is out of bounds\r\n");
    }
    auto enable = [&](int32_t b, bool on) {
        if (m_buttons[b]) m_buttons[b]->setEnable(on);
    };
    const uint32_t rights = ownRights();
    // Managing depends on being chairman, inviting on a right; neither depends on the selected
    // member.
    enable(kBtnManage, m_cOwnRank == kRankChairman);
    enable(kBtnAdd, (rights & kRightInvite) != 0);
    const GuildMemberData* checked = _nCheckIndex >= 0 ? &_MemberVector[size_t(_nCheckIndex)] : nullptr;
    // The delete button has two roles. With another member selected it kicks; with nobody or
    // oneself selected it leaves the guild. onClickLeave makes the same distinction, so the two
    // must stay in step.
    if (checked != nullptr && !isUser(checked->nDBID)) {
        if (m_buttons[kBtnDel]) m_buttons[kBtnDel]->setText(g_StringRes.GetString("GUILD_KICK"));
        const int32_t rank = checked->cRank, own = m_cOwnRank;
        // Kicking needs a rank strictly above the member's.
        enable(kBtnDel, (rights & kRightKick) != 0 && rank < own);
        // A promoted member must still be below the player. With own rank 5, a member of rank 3
        // may rise to 4, but one of rank 4 may not rise to 5.
        enable(kBtnAdvance, (rights & kRightPromote) != 0 && rank + 1 < own);
        // Rank 0 has nothing beneath it, so the button is off even for a player with the right.
        enable(kBtnReduce, (rights & kRightPromote) != 0 && rank > 0 && rank < own);
    } else {
        if (m_buttons[kBtnDel]) m_buttons[kBtnDel]->setText(g_StringRes.GetString("GUILD_QUIT"));
        enable(kBtnDel, true);
        enable(kBtnAdvance, false);
        enable(kBtnReduce, false);
    }
}

// --- GUI events -------------------------------------------------------------------------------

int32_t CDlgGuild::ProcessMsg(const GuiQueuedEvent& event) {
    Widget* sender = event.sender.get();
    // The null test matters because an unbound column is null as well, and an event without a
    // sender would otherwise match it.
    auto columnOf = [&](const Widget* w) {
        for (int32_t c = 0; c < kColumnCount; ++c)
            if (w != nullptr && m_columns[c].get() == w) return c;
        return -1;
    };
    const int32_t column = columnOf(sender);
    switch (event.Type) {
        case GUIEVENT_MOUSEON: {
            // Only names and rank names are shown again as a tip. A match also means the column is
            // bound, so the list below is not null.
            if (column != kColName && column != kColRank) return kDlgNotHandled;
            GUI_listbox* list = m_columns[column].get();
            if (event.Data1 < 0 || event.Data1 >= list->getCount()) return kDlgNotHandled;
            QePrompt prompt;
            prompt.addLine(list->getText(event.Data1));
            CDlgPrompt::getInstance()->ShowPrompt(prompt, nullptr, nullptr, 0.0f);
            return kDlgHandled;
        }
        case GUIEVENT_MOUSELEAVE:
            if (column == kColName || column == kColRank) CDlgPrompt::HidePrompt();
            // Reported as not handled even after the tip was hidden, so that other receivers can
            // still react to the mouse leaving.
            return kDlgNotHandled;
        case GUIEVENT_MOUSECLICK: {
            if (game::isCloseButtonClick(*this, event)) {
                Show(false, true);
                return kDlgHandled;
            }
            // Events without a sender stop here, since a button missing from the layout is null
            // too and would compare equal to it below.
            if (sender == nullptr) return kDlgNotHandled;
            // The comma runs the action, which returns nothing, and then yields the result code.
            if (sender == m_buttons[kBtnManage].get()) return toggleManage(), kDlgHandled;
            if (sender == m_buttons[kBtnAdd].get()) return showInviteBox(), kDlgHandled;
            if (sender == m_buttons[kBtnDel].get()) return onClickLeave(), kDlgHandled;
            if (sender == m_buttons[kBtnAdvance].get()) return onClickPromoteMem(), kDlgHandled;
            if (sender == m_buttons[kBtnReduce].get()) return onClickDemoteMem(), kDlgHandled;
            for (int32_t c = 0; c < kColumnCount; ++c) {
                if (sender != m_headers[c].get()) continue;
                setSortKey(kHeaderKeys[c]);
                sender->setTextColor(kSortedHeader.r, kSortedHeader.g, kSortedHeader.b, kSortedHeader.a, 0);
                // The new order puts other members on the rows, so the selection is dropped rather
                // than kept by number.
                refreshMembers(-1);
                return kDlgHandled;
            }
            if (sender == m_pShowOffline.get()) {
                // Toggling the box changes the number of rows, so the view starts at the top.
                // refreshMembers reads this bar's position and brings the other columns to it.
                if (m_columns[kColName])
                    if (GUI_scrollbar* bar = m_columns[kColName]->getScrollBar()) bar->setPosition(0, true, false);
                refreshMembers(-1);
                return kDlgHandled;
            }
            if (sender == m_pGuildName.get()) return kDlgHandled;
            if (column >= 0) {
                onSelectMember(event.Data1);
                return kDlgHandled;
            }
            return kDlgNotHandled;
        }
        case GUIEVENT_MOUSEDOUBLECLICK:
            if (column < 0) return kDlgNotHandled;
            openPrivateChat(event.Data1);
            return kDlgHandled;
        default: return kDlgNotHandled;
    }
}

void CDlgGuild::openPrivateChat(int32_t row) {
    // Offline members come after the online ones, so limiting the row to the online part rules
    // them out.
    if (row < 0 || row >= static_cast<int32_t>(_MemGUIOnlineVec.size())) return;
    const int32_t index = _MemGUIOnlineVec[size_t(row)];
    if (index < 0 || index >= static_cast<int32_t>(_MemberVector.size())) return;
    const GuildMemberData& m = _MemberVector[size_t(index)];
    // Presence is checked again in the record, because it can change between the building of the
    // rows and the click. The player's own row opens no chat.
    if (m.cOnline == 0 || isUser(m.nDBID)) return;
    const std::string name = nameOf(m);
    CDlgChat* chat = CDlgChat::GetInstance();
    chat->setChatType(kChatPlayer);
    chat->setTarget(name.c_str());
    chat->focusInput();
}

bool CDlgGuild::createPromptInfo(Widget* widget, GUIPrompt& prompt) {
    // The base class has the first say; only when it offers no tip is the row under the mouse
    // looked up.
    if (CDlgBase::createPromptInfo(widget, prompt)) return true;
    // The row is checked against the drawn rows, not the member count, since hidden offline
    // members have no row.
    if (widget == nullptr || _nPromptData1 < 0 || _nPromptData1 >= static_cast<int32_t>(_MemGUIVector.size()))
        return false;
    const int32_t index = _MemGUIVector[size_t(_nPromptData1)];
    if (index < 0 || index >= static_cast<int32_t>(_MemberVector.size())) return false;
    const GuildMemberData& m = _MemberVector[size_t(index)];
    if (widget == m_columns[kColName].get()) {
        prompt.clear();
        prompt.addLine(nameOf(m).c_str());
        return true;
    }
    if (widget == m_columns[kColRank].get()) {
        prompt.clear();
        prompt.addLine(rankName(m.cRank).c_str());
        return true;
    }
    return false;
}

// --- founding, inviting, leaving, ranks ---------------------------------------------------------

void CDlgGuild::onCreateGuild(const char* name) {
    // A null name is treated as an empty one, so it gets the same notice.
    const std::string text = name != nullptr ? name : "";
    if (isJoinedGuild()) return messageBox(g_StringRes.GetString("GUILD_ERROR_ALREADYJOIN"), kStyleInfo);
    // The length must stay below kNameField, because createRequest would otherwise cut the name
    // silently to fit.
    if (text.size() >= kNameField) return messageBox(g_StringRes.GetString("GUILD_ERROR_NAMETOOLONG"), kStyleInfo);
    if (g_StringRes.checkFilter(text, true, true, true, true)) return;  // it showed what it found
    if (text.empty()) return messageBox(g_StringRes.GetString("GUILD_ERROR_NAMEEMPTY"), kStyleInfo);
    send(createRequest(text.c_str()));
    // Once the request is sent the talk with the NPC is over. The contact is closed through the
    // character, and the NPC window is then only hidden.
    if (CClientCharUser* user = worldUser()) user->closeNPCContact();
    CDlgNPC::hideKeepingContactIfCreated();
}

void CDlgGuild::showInviteBox() {
    CInputBox* box = CInputBox::GetInstance();
    if (box == nullptr) return;
    // The button works as a switch: a second click closes the box instead of asking again.
    if (box->IsShow()) {
        box->Show(false, true);
        return;
    }
    // The input box is a shared single instance, so the callbacks are set again each time before
    // it is shown.
    box->m_funcOnOk.make(this, &CDlgGuild::onInviteOk);
    box->m_funcOnCancel.make(this, &CDlgGuild::onInputNothing);
    const std::string caption = g_StringRes.GetString("GUILD_ADDMEMBER_DLG");
    const std::string ok = g_StringRes.GetString("GUILD_ADDMEMBER_DLG_NAME");
    const std::string cancel = g_StringRes.GetString("GUILD_ADDMEMBER_DLG_ID");
    box->ShowInput(caption.c_str(), "", 0, CInputBox::kNoMaximum, ok.c_str(), cancel.c_str());
    box->BringToTop();
}

void CDlgGuild::onInviteOk() {
    // The box is looked up again when it is confirmed, and nothing is sent if it or its edit field
    // does not exist.
    GUI_edit* edit = CInputBox::IsCreated() ? CInputBox::GetInstance()->getEdit() : nullptr;
    if (edit == nullptr) return;
    edit->prepareCaption();
    inviteByName(edit->getCaption());
}

void CDlgGuild::inviteByName(const std::string& name) {
    // The box was opened with kNoMaximum, so the length is limited here, before the name goes into
    // a record with a one-byte length.
    if (name.size() >= kNameField) return messageBox(g_StringRes.GetString("GUILD_ERROR_NAMETOOLONG"), kStyleInfo);
    // Spares the server a request for somebody already in the list. Players of other guilds are
    // not known here; onA2CBack reports those.
    if (findMemberByName(name.c_str()) != nullptr) {
        game::ShowHintM("GUILDINVITE_ALREADY_JOINED", name + " ");
        return;
    }
    send(inviteRequest(name));
}

void CDlgGuild::onClickLeave() {
    if (!isJoinedGuild()) return;
    const int32_t members = static_cast<int32_t>(_MemberVector.size());
    // Guards the element access below against a checked position beyond the present list.
    if (_nCheckIndex >= members) {
        logError("[CDlgGuild::onClickLeave]: _nCheckIndex %d not valid\r\n", _nCheckIndex);
        return;
    }
    const GuildMemberData* checked = _nCheckIndex >= 0 ? &_MemberVector[size_t(_nCheckIndex)] : nullptr;
    if (checked == nullptr || isUser(checked->nDBID)) {
        // The guild must not lose its head: a chairman may leave only if there is a vice chairman,
        // whom onA2CLeave then makes chairman.
        if (m_cOwnRank == kRankChairman &&
            std::none_of(_MemberVector.begin(), _MemberVector.end(),
                         [](const GuildMemberData& m) { return m.cRank == kRankViceChairman; })) {
            game::ShowHint("GUILD_NEED_VICECHAIRMAN");
            return;
        }
        // Nothing is sent yet; sendLeave runs only when the box is confirmed.
        CMsgBox::MsgBox(g_StringRes.GetString("GUILD_LEAVEGUILD_DLG_CONFIRM"), "", kStyleOkCancel, &CDlgGuild::sendLeave,
                        0, nullptr, 0, false, 0);
        return;
    }
    m_nKickDBID = checked->nDBID;
    const std::string text = keyText("GUILD_KICKMEMBER_DLG_CONFIRM", {nameOf(*checked)}, 64);
    // The member's id travels with the box. While it is open, messages may sort the list or change
    // the selection, and the kick still goes to the member named in the question.
    CMsgBox::MsgBox(text.c_str(), nullptr, kStyleOkCancel, &CDlgGuild::sendKick, intptr_t(m_nKickDBID), nullptr, 0,
                    false, 0);
}

void CDlgGuild::sendKick(intptr_t dbid) { send(kickRequest(int32_t(dbid))); }
void CDlgGuild::sendLeave(intptr_t) { send(leaveRequest()); }

void CDlgGuild::onClickPromoteMem() {
    if (_nCheckIndex < 0) return;
    if (_nCheckIndex >= static_cast<int32_t>(_MemberVector.size())) {
        logError("[CDlgGuild::onClickPromoteMem]: _nCheckIndex %d not valid\r\n", _nCheckIndex);
        return;
    }
    const GuildMemberData& m = _MemberVector[size_t(_nCheckIndex)];
    // Same limit as for the button in onSelectMember, repeated because ranks may have changed
    // since. With own rank 5, a member of rank 4 gets the hint instead of a request.
    if (ownRights() == 0 || m.cRank + 1 >= m_cOwnRank) return game::ShowHint("GUILD_ERROR_NORIGHT");
    // The next step up would be vice chairman, and only one is allowed, so the present one blocks
    // it.
    if (m.cRank == kRankViceChairman - 1 &&
        std::any_of(_MemberVector.begin(), _MemberVector.end(),
                    [](const GuildMemberData& o) { return o.cRank == kRankViceChairman; }))
        return game::ShowHint("GUILD_VICECHAIRMAN_EXIST");
    // Only asks. The displayed rank changes when onA2CRank brings the server's decision.
    send(rankRequest(m.nDBID, uint8_t(m.cRank + 1)));
}

void CDlgGuild::onClickDemoteMem() {
    if (_nCheckIndex < 0) return;
    if (_nCheckIndex >= static_cast<int32_t>(_MemberVector.size())) {
        logError("[CDlgGuild::onClickDemoteMem]: _nCheckIndex %d not valid\r\n", _nCheckIndex);
        return;
    }
    const GuildMemberData& m = _MemberVector[size_t(_nCheckIndex)];
    // The player must stand above the member; equals cannot demote each other.
    if (ownRights() == 0 || m.cRank >= m_cOwnRank) return game::ShowHint("GUILD_ERROR_NORIGHT");
    // There is no lower rank, and rank - 1 stored in a byte would become 255, so the button is
    // switched off and nothing is sent.
    if (m.cRank == 0) {
        if (m_buttons[kBtnReduce]) m_buttons[kBtnReduce]->setEnable(false);
        return;
    }
    send(rankRequest(m.nDBID, uint8_t(m.cRank - 1)));
}

void CDlgGuild::toggleManage() {
    if (CDlgGuildManage::IsShow()) {
        CDlgGuildManage::Hide();
        return;
    }
    CDlgGuildManage* manage = CDlgGuildManage::GetInstance();
    manage->Show(true, true);
    manage->setGuildNameText(getGuildName().c_str());
    manage->BringToTop();
    feedManage();
}

// Copies the rank names and the announcement into the management window. It does nothing while
// that window does not exist, so message handlers can call it freely.
void CDlgGuild::feedManage() {
    if (!CDlgGuildManage::IsCreated()) return;
    CDlgGuildManage* manage = CDlgGuildManage::GetInstance();
    for (int32_t r = 0; r < kRanksShown; ++r) manage->setRankNameText(r, rankName(uint8_t(r)).c_str());
    manage->setAnnounceText(m_pAnnounce ? m_pAnnounce->getCaption().c_str()
                                        : fieldText(m_guild.sAnnouce, sizeof m_guild.sAnnouce).c_str());
}

void CDlgGuild::showAnnouncement() {
    const std::string text = fieldText(m_guild.sAnnouce, sizeof m_guild.sAnnouce);
    // While the guild is being dismissed the announcement is wrapped in a notice. The limit leaves
    // 1024 bytes for the notice itself: a text of 100 bytes may grow to 1124.
    const std::string shown =
        m_guild.dismissState.get() > 0 ? keyText("GUILD_ANNOUNCEINDISMISS", {text}, text.size() + 1024) : text;
    if (m_pAnnounce) m_pAnnounce->setText(shown.c_str());
}

// Erasing shifts the positions of all later members, so the rows have to be rebuilt before they
// are used again. A member not found gives a hint, and the lists are redrawn all the same.
void CDlgGuild::removeMember(int32_t dbid) {
    auto it = std::find_if(_MemberVector.begin(), _MemberVector.end(),
                           [dbid](const GuildMemberData& m) { return int32_t(m.nDBID) == dbid; });
    if (it == _MemberVector.end()) {
        game::ShowHint("GUILD_ERROR_MEMBERNOTEXIST");
    } else {
        _MemberVector.erase(it);
    }
    refreshMembers(-1);
}

// --- server messages -----------------------------------------------------------------------------

int32_t CDlgGuild::onA2CGuildData(const uint8_t* message, uint32_t length) {
    if (refused("onA2CGuildData", length, kGuildDataMessage)) return -1;
    // The record starts at byte 10 and replaces the old one whole. It is a raw copy, so GuildData
    // must have the layout of the message.
    std::memcpy(&m_guild, message + 10, sizeof m_guild);
    // The texts come from the message and may fill their fields. A zero is forced into the last
    // byte of each, so later reads as C strings end inside the field.
    m_guild.sName[sizeof m_guild.sName - 1] = '\0';
    m_guild.sAnnouce[sizeof m_guild.sAnnouce - 1] = '\0';
    m_guild.tenet[sizeof m_guild.tenet - 1] = '\0';
    for (auto& name : m_guild.rankNames) name[tarrow::GuildData::kRankNameBytes - 1] = '\0';
    // Ranks without a name of their own get the default from the string table, written into the
    // record, so rankName and the management window need no special case.
    for (int32_t r = kRanksShown - 1; r >= 0; --r) {
        char* field = m_guild.rankNames[r];
        if (field[0] != '\0') continue;
        putField(field, tarrow::GuildData::kRankNameBytes, g_StringRes.GetString(kDefaultRankNames[r]), kRankNameBytes);
    }
    const std::string name = getGuildName();
    if (m_pGuildName) m_pGuildName->setText(name.c_str());
    showAnnouncement();
    // Must follow showAnnouncement, because feedManage takes the announcement from the edit box
    // that was just filled.
    feedManage();
    // The last byte tells why the data came. 1 follows founding a guild and opens the window, 2
    // follows joining and runs the NPC script; with other values the data is taken over without a
    // hint.
    const uint8_t reason = message[kGuildDataMessage - 1];
    if (reason == 1) {
        game::ShowHintM("GUILD_CREATEGUILDSUCCESS", name);
        Show(true, true);
    } else if (reason == 2) {
        game::ShowHintM("GUILD_JOINEDGUILD", name);
        game::world::callScript("CDlgGuild::onA2CGuildData", "NPC", "PlayerJoinGuild", {});
    }
    showGuildButton(true);
    setUserGuildName(name.c_str());
    vexel::kernel::ScriptEventMgr::getInstance().postCustomEvent(kEventGuildData, m_guild.nDBID, 0);
    return 0;
}

int32_t CDlgGuild::onA2CAddMember(const uint8_t* message, uint32_t length) {
    if (refused("onA2CAddMember", length, 2 + kMemberBytes + 1)) return -1;
    GuildMemberData m;
    std::memcpy(&m, message + 2, kMemberBytes);
    m.sName[sizeof m.sName - 1] = '\0';
    // A member already listed is appended again: the server sends each
    // member once and never resends the list.
    _MemberVector.push_back(m);
    int32_t own = 0;
    // The player's own record is the source of the own rank, on which the buttons and rights
    // depend.
    if (guildWorld().userDbid(own) && own == int32_t(m.nDBID)) m_cOwnRank = m.cRank;
    // With 1 the newcomer is announced and the list redrawn, with 2 it is only redrawn. Otherwise
    // the member is just stored, so a run of records can be added without sorting each time;
    // existing rows stay valid because it goes to the end.
    const uint8_t reason = message[2 + kMemberBytes];
    if (reason == 1) {
        refreshMembers(-1);
        const std::string name = nameOf(m);
        game::ShowHintM("GUILD_NEWMEMBER", name, name);
    } else if (reason == 2) {
        refreshMembers(-1);
    }
    return 0;
}

int32_t CDlgGuild::onA2CMemberName(const uint8_t* message, uint32_t length) {
    if (refused("onA2CMemberName", length, 6)) return -1;
    GuildMemberData* m = memberByDBID(readI32(message + 2));
    if (m == nullptr) return 0;
    // The name begins at byte 6 and ends at a zero or at the end of the message. It is cut to fit
    // the field without splitting a character.
    putField(m->sName, sizeof m->sName, boundedText(message, length, 6), kNameField - 1);
    refreshMembers(-1);
    return 0;
}

int32_t CDlgGuild::onA2CKickMember(const uint8_t* message, uint32_t length) {
    if (refused("onA2CKickMember", length, 10)) return -1;
    const int32_t kicker = readI32(message + 2);
    const int32_t kicked = readI32(message + 6);
    const GuildMemberData* out = findMemberByDBID(kicked);
    if (out == nullptr) {
        logError("[CDlgGuild::onA2CKickMember]: Kicked(DBID: %d) not find for Guild! \r\n", kicked);
        return 0;
    }
    const GuildMemberData* by = findMemberByDBID(kicker);
    // The kicker's name is only for the hint, so an unknown kicker is logged and shown with an
    // empty name, while the removal goes on.
    if (by == nullptr)
        vexel::kernel::logInfo("[CDlgGuild::onA2CKickMember]: Kicker(DBID: %d) not find for Guild! \r\n", kicker);
    // The names are copied before removeMember, because erasing and sorting leave both pointers
    // referring to something else.
    const std::string kickedName = nameOf(*out);
    const std::string kickerName = by != nullptr ? nameOf(*by) : std::string();
    game::ShowHintM("GUILD_OUTIMFORMATION", kickedName, kickerName);
    removeMember(kicked);
    onSelectMember(-1);
    // The player was kicked: beyond removing one member, the whole guild state goes, the window
    // closes and the name on the character is cleared.
    if (isUser(kicked)) {
        resetGuild();
        Show(false, true);
        setUserGuildName("");
    }
    return 0;
}

int32_t CDlgGuild::onA2CLeave(const uint8_t* message, uint32_t length) {
    if (refused("onA2CLeave", length, 6)) return -1;
    const int32_t id = readI32(message + 2);
    // The player's own leaving ends here, since after the reset there is no list left from which
    // to remove anybody.
    if (isUser(id)) {
        Show(false, true);
        m_cOwnRank = kNoRank;
        std::memset(&m_guild, 0, sizeof m_guild);
        game::ShowHint("GUILD_LEAVE_SELF");
        resetGuild();
        setUserGuildName("");
        return 0;
    }
    GuildMemberData* leaver = memberByDBID(id);
    if (leaver == nullptr) return 0;
    const std::string name = nameOf(*leaver);
    // When the chairman leaves, the first vice chairman in the list takes over, and the loop stops
    // there so that only one is raised. If that is the player, the own rank changes too.
    if (leaver->cRank == kRankChairman) {
        for (GuildMemberData& m : _MemberVector) {
            if (m.cRank != kRankViceChairman) continue;
            m.cRank = kRankChairman;
            if (isUser(m.nDBID)) {
                game::ShowHint("GUILD_BECOME_CHAIRMAN");
                m_cOwnRank = kRankChairman;
            }
            break;
        }
    }
    game::ShowHintM("GUILD_LEAVE_OTHER", name, name);
    removeMember(id);
    return 0;
}

int32_t CDlgGuild::onA2CRank(const uint8_t* message, uint32_t length) {
    if (refused("onA2CRank", length, 7)) return -1;
    const int32_t id = readI32(message + 2);
    GuildMemberData* m = memberByDBID(id);
    if (m == nullptr) {
        game::ShowHint("GUILD_ERROR_MEMBERNOTEXIST");
        return -1;
    }
    const uint8_t rank = message[6];
    m->cRank = rank;
    // Copied now, because refreshMembers sorts the vector and m may then point to another member.
    const std::string name = nameOf(*m);
    if (isUser(id)) {
        m_cOwnRank = rank;
        if (m_buttons[kBtnManage]) m_buttons[kBtnManage]->setEnable(rank == kRankChairman);
    }
    refreshMembers(m_nSelectedRow);
    game::ShowHintM("GUILD_RANK_CHANGE", name, name, rankName(rank));
    return 0;
}

int32_t CDlgGuild::onA2CMemberState(const uint8_t* message, uint32_t length) {
    if (refused("onA2CMemberState", length, 10)) return -1;
    const int32_t kind = readI32(message + 2);
    const int32_t id = readI32(message + 6);
    GuildMemberData* m = memberByDBID(id);
    if (m == nullptr) {
        logError("[CDlgGuild::onA2CMemberState]: iter == _MemberVector.end() \r\n");
        return -1;
    }
    // Map and level are two bytes, presence and rank one, so a message needs 12 or 11 bytes in
    // all.
    const uint32_t valueBytes = kind == 0 || kind == 2 ? 2 : 1;
    // Only the known kinds have a value to check. An unknown kind goes on to the default case,
    // which logs it and answers 0 without a refresh.
    if (kind >= 0 && kind <= 3 && refused("onA2CMemberState", length, 10 + valueBytes)) return -1;
    switch (kind) {
        case 0: m->wMapID = vexel::netio::getLE16(message + 10); break;
        case 1: {
            m->cOnline = message[10];
            // Presence is stored in any case; only the hint is left out, for the player's own
            // changes or when guild hints are switched off.
            if (!isUser(id) && (game::social::ownSwitches() & kSwitchHideGuildHints) == 0) {
                const std::string name = nameOf(*m);
                if (m->cOnline != 0)
                    game::ShowHintM("GUILDMEMBER_ONLINE", name, name);
                else
                    game::ShowHintM("GUILDMEMBER_OFFLINE", name);
            }
            break;
        }
        case 2: m->wLvl = vexel::netio::getLE16(message + 10); break;
        case 3: m->cRank = message[10]; break;
        default: logError("[CDlgGuild::onA2CMemberState]: pMsg->nType invalid \r\n"); return 0;
    }
    refreshMembers(m_nSelectedRow);
    return 0;
}

int32_t CDlgGuild::onA2CRankName(const uint8_t* message, uint32_t length) {
    if (refused("onA2CRankName", length, 5)) return -1;
    const uint8_t rank = message[2];
    // The rank is used as an index into rankNames below, so a value outside the table must be
    // refused first.
    if (rank >= kRanksShown) {
        logError("[CDlgGuild::onA2CRankName]: Rank(%d) out range! \r\n", int32_t(rank));
        return -1;
    }
    // The length is bounded by the message and by the field.
    const uint32_t stated = vexel::netio::getLE16(message + 3);
    // The smaller of the two lengths counts: a message of 12 bytes that states 20 gives 7. The
    // check for 5 bytes above keeps length - 5 from wrapping.
    const std::string bytes(reinterpret_cast<const char*>(message + 5), std::min(stated, length - 5));
    putField(m_guild.rankNames[rank], tarrow::GuildData::kRankNameBytes, bytes.c_str(), kRankNameBytes);
    const std::string name = rankName(rank);
    // The chairman has a text of its own. Other ranks are numbered from the top: with six ranks,
    // rank 4 is shown as 2 and rank 0 as 6.
    if (rank == kRankChairman)
        game::ShowHintM("GUILD_RANKNAME_CHANGE_CHAIRMAN", name);
    else
        game::ShowHintM("GUILD_RANKNAME_CHANGE", int32_t(kRanksShown - rank), name);
    refreshMembers(m_nSelectedRow);
    return 0;
}

int32_t CDlgGuild::onA2CAnnounce(const uint8_t* message, uint32_t length) {
    if (refused("onA2CAnnounce", length, 4)) return -1;
    const std::string text = boundedText(message, length, 4);
    // Stored first, since showAnnouncement and the hint both read the record and so show the text
    // as it was cut to the field.
    putField(m_guild.sAnnouce, sizeof m_guild.sAnnouce, text, kAnnounceBytes);
    showAnnouncement();
    game::ShowHintM("GUILD_ANNOUNCE_CHANGE", fieldText(m_guild.sAnnouce, sizeof m_guild.sAnnouce));
    if (CDlgGuildManage::IsShow()) CDlgGuildManage::GetInstance()->BringToTop();
    return 0;
}

int32_t CDlgGuild::onA2CDismiss(const uint8_t* message, uint32_t length) {
    if (refused("onA2CDismiss", length, 7)) return -1;
    const int32_t state = readI32(message + 2);
    // A zero flag means the dismissal was called off, whatever the state says, so the plain
    // announcement comes back.
    if (message[6] == 0) {
        game::ShowHint("GUILD_DISMISS_CANCEL");
        m_guild.dismissState = 0;
        showAnnouncement();
        return 0;
    }
    // A negative state means the guild is gone, so everything is cleared. 0 confirms the request
    // and marks the guild as being dismissed. A positive state is a time still to wait and only
    // produces a hint.
    if (state < 0) {
        Show(false, true);
        game::ShowHint("GUILD_DISMISS_OK");
        resetGuild();
        showGuildButton(false);
        setUserGuildName("");
    } else if (state == 0) {
        game::ShowHint(m_cOwnRank == kRankChairman ? "GUILD_DISMISS_REQUEST_OK_SELF"
                                                         : "GUILD_DISMISS_REQUEST_OK_OTHER");
        m_guild.dismissState = 1;
        showAnnouncement();
    } else {
        game::ShowHintM("GUILD_DISMISS_WAITING", std::string(StringRes::Time2String(state)));
    }
    return 0;
}

int32_t CDlgGuild::onA2CInvite(const uint8_t* message, uint32_t length) {
    // Layout: the inviter's id at 2, the guild at 10, its name in a fixed field at 14 and the
    // inviter's name from 35 to the end. The 35 bytes cover all fixed parts, so the last name may
    // be empty.
    if (refused("onA2CInvite", length, 35)) return -1;
    const rvMPID inviter = readMpid(message + 2);
    const int32_t guild = readI32(message + 10);
    const std::string guildName = fieldText(reinterpret_cast<const char*>(message + 14), kNameField);
    const std::string inviterName = boundedText(message, length, 35);
    // These two hold only the latest invitation; the answer is taken from the map instead.
    s_mpidInviteGuild = inviter;
    s_nInviteGuild = guild;
    static intptr_t lastKey = 0;
    // Keys count up from 1 and are not reused, so with several boxes open each one answers its own
    // invitation.
    const intptr_t key = ++lastKey;
    invitations()[key] = Invitation{inviter, guild};
    const std::string text = keyText("GUILD_INVITEJOIN", {inviterName, guildName}, 128);
    CMsgBox::MsgBox(text.c_str(), "", kStyleAcceptRefuse, &CDlgGuild::inviteAccept, key, &CDlgGuild::inviteRefuse, key,
                    false, kInviteSeconds);
    return 0;
}

void CDlgGuild::inviteAccept(intptr_t key) {
    auto it = invitations().find(key);
    // The entry is removed with the first answer, so a second callback with the same key finds
    // nothing and sends nothing.
    if (it == invitations().end()) return;
    // Copied before the erase, which destroys the map's entry.
    const Invitation invitation = it->second;
    invitations().erase(it);
    inviteAnswer(invitation.inviter, invitation.guild, true);
}

// Does the same as inviteAccept with a negative answer, so a refusal also reaches the server and
// frees the entry.
void CDlgGuild::inviteRefuse(intptr_t key) {
    auto it = invitations().find(key);
    if (it == invitations().end()) return;
    const Invitation invitation = it->second;
    invitations().erase(it);
    inviteAnswer(invitation.inviter, invitation.guild, false);
}

void CDlgGuild::inviteAnswer(const rvMPID& inviter, int32_t guild, bool accept) {
    // An invitation without an inviter or a guild cannot be answered. The inviter is missing only
    // if both halves of the id are 0.
    if ((inviter.Key == 0 && inviter.Index == 0) || guild == 0) {
        logError("[CDlgGuild::inviteAnswer]: _mpidInviteGuild Error! \r\n");
        return;
    }
    send(inviteAnswerRequest(inviter, guild, accept));
}

// Changes only the guild name carried by a character in the world, not the member list. A player
// who is not found there is no error, and the message counts as taken.
int32_t CDlgGuild::onA2CJoin(const uint8_t* message, uint32_t length) {
    if (refused("onA2CJoin", length, 11)) return -1;
    CClientCharBase* player = guildWorld().player(readMpid(message + 2));
    if (player == nullptr) return 0;
    std::string name = boundedText(message, length, 11);
    // Cuts the name to what a guild name field holds, without leaving half of a two-byte character
    // at the end.
    name.resize(game::fitCp936(name.c_str(), kNameField - 1));
    player->setGuildName(name.c_str());
    return 0;
}

int32_t CDlgGuild::onA2CExit(const uint8_t* message, uint32_t length) {
    if (refused("onA2CExit", length, 10)) return -1;
    if (CClientCharBase* player = guildWorld().player(readMpid(message + 2))) player->setGuildName("");
    return 0;
}

int32_t CDlgGuild::onA2CError(const uint8_t* message, uint32_t length) {
    if (refused("onA2CError", length, 3)) return -1;
    static const struct {
        uint8_t code;
        const char* key;
    } kErrors[] = {{0, "GUILD_ERROR_CREATE"},
                   {1, "GUILD_ERROR_INVITE"},
                   {3, "GUILD_CREATE_NAME_EXIST"},
                   {4, "GUILD_ERROR_FULL"},
                   {5, "GUILD_ERROR_NOTEXIST"},
                   {6, "GUILD_ERROR_ALREADYJOIN"},
                   {7, "GUILD_ERROR_INVITEALREADYJOIN"},
                   {8, "GUILD_ERROR_NORIGHT"},
                   {9, "GUILD_ERROR_MEMBERFULL"},
                   {10, "GUILD_ERROR_OFFLINE"},
                   {11, "GUILD_ERROR_INVITEANSWER"},
                   {12, "GUILD_ERROR_RIGHT"},
                   {206, "HOMEERR_KEY_OVERDUE"},
                   {207, "HOMEERR_OWNER_ERROR"},
                   {208, "HOMEERR_SALING_ERROR"},
                   {209, "HOMEERR_MONEY_ERROR"},
                   {210, "HOMEERR_HOME_NOEXSIT"}};
    // The codes are distinct, so at most one hint appears. A code not in the table, such as 2,
    // shows nothing and the message still counts as taken.
    for (const auto& e : kErrors)
        if (e.code == message[2]) game::ShowHint(e.key);
    return 0;
}

int32_t CDlgGuild::onA2CBack(const uint8_t* message, uint32_t length) {
    if (refused("onA2CBack", length, 8)) return -1;
    const uint8_t result = message[6];
    const bool byName = message[7] != 0;
    std::string target;
    bool member = false;
    // Only results 13 to 15 name a player, so only then are the bytes from 8 on read: as text or
    // as an id, depending on byte 7.
    if (result >= 13 && result <= 15) {
        if (byName) {
            const std::string name = boundedText(message, length, 8);
            target = name + " ";
            member = findMemberByName(name.c_str()) != nullptr;
        } else {
            // The id takes bytes 8 to 11, beyond the 8 checked at the start, so the length is
            // tested again.
            if (refused("onA2CBack", length, 12)) return -1;
            const int32_t id = readI32(message + 8);
            // An id of 0 names nobody, so a general text takes the place of the player.
            target = id != 0 ? keyText("ALREADY_JOIN_PLAYERDBID", {id}, 128)
                             : std::string(g_StringRes.GetString("ALREADY_JOIN_PLAYERERROR"));
            member = findMemberByDBID(id) != nullptr;
        }
    }
    // Indexed directly by the result, so the order matters. The 13 entries cover 0 to 12, and 13
    // is the first result handled below.
    static const char* const kPlain[] = {"GUILDINVITE_SEND_SUCCEED",     "GUILDBACK_GUILD_SERVER_ERROR",
                                         "GUILDBACK_NO_IN_GUILD",        "GUILDBACK_GUILD_NOT_FIND",
                                         "GUILDINVITE_MEMBERFULL",       "GUILDINVITE_NO_POPEDOM",
                                         "GUILDINVITE_NAME_ERROR",       "GUILDINVITE_ALREADY_IN",
                                         "GUILDKICK_NO_POPEDOM",         "GUILDKICK_RANK_NOENOUGH",
                                         "GUILDKICK_NO_IN_GUILD",        "GUILD_CREATE_NAME_CHECK_ERROR",
                                         "GUILD_CREATE_NAME_EXIST"};
    if (result < std::size(kPlain)) {
        game::ShowHint(kPlain[result]);
    } else if (result == 13) {
        // Tells a player of one's own guild from one who is in some other guild, by the search
        // made above.
        game::ShowHintM(member ? "GUILDINVITE_ALREADY_JOINED" : "GUILDINVITE_ALREADY_JOIN", target);
    } else if (result == 14) {
        game::ShowHintM("GUILDINVITE_PLAYER_NOT_FIND", target);
    } else if (result == 15) {
        game::ShowHintM("GUILDINVITE_NOT_ACCEPT", target);
    }
    return 0;
}
