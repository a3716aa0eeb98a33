#pragma once
// CDlgGuild: the guild dialog ("guild.xml") and the client's only store of
// the player's guild: the guild record as the server sends it, the members,
// the player's own rank and the creation requirements. It shows the members
// in four columns that scroll together (name, level, job, rank), receives
// every guild message and sends the guild requests.
//
// Three index spaces: a member index counts _MemberVector (kept sorted by
// the sort key), a display row counts shown lines, and the online and
// offline vectors hold member indexes in sort order. _MemGUIVector maps a
// row to its member index; _nCheckIndex is a member index.
//
// CDlgGuildManage ("guildmanage.xml"): the chairman's page for the six rank
// names and the announcement; it keeps no guild data of its own.
// Main thread only.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/gui/controls/Controls.h"
#include "engine/gui/textboxes/EditBox.h"
#include "engine/gui/dlg/DlgSingleton.h"
#include "engine/gui/controls/ListBox.h"
#include "game/data/records/GameRecords.h"
#include "kernel/util/MPID.h"
#include "library/luabind/luabind.h"

struct lua_State;
class CClientCharBase;

namespace game::guild {

// Message and request ids.
constexpr uint16_t kMsgGuildData = 423;
constexpr uint16_t kMsgInvite = 431;
constexpr uint16_t kMsgAddMember = 436;
constexpr uint16_t kMsgKick = 440;
constexpr uint16_t kMsgLeave = 444;
constexpr uint16_t kMsgRank = 448;
constexpr uint16_t kMsgDismiss = 449;
constexpr uint16_t kMsgAnnounce = 453;
constexpr uint16_t kMsgMemberState = 457;
constexpr uint16_t kMsgError = 465;
constexpr uint16_t kMsgRankName = 475;
constexpr uint16_t kMsgJoin = 628;
constexpr uint16_t kMsgExit = 629;
constexpr uint16_t kMsgBack = 670;
constexpr uint16_t kMsgMemberName = 812;
constexpr uint16_t kReqCreate = 424;
constexpr uint16_t kReqInvite = 428;
constexpr uint16_t kReqInviteAnswer = 432;
constexpr uint16_t kReqKick = 437;
constexpr uint16_t kReqLeave = 441;
constexpr uint16_t kReqRank = 445;
constexpr uint16_t kReqAnnounce = 450;
constexpr uint16_t kReqRankName = 472;

// Whole message sizes of the fixed parts.
constexpr uint32_t kGuildDataMessage = 1749;  // id, 8 unread bytes, the record, the reason

// The script event queued when guild data arrived.
constexpr uint32_t kEventGuildData = 28;

// The switch field bit that hides the members' online hints.
constexpr uint64_t kSwitchHideGuildHints = 1ull << 32;

// Ranks and rights.
constexpr uint8_t kRankChairman = 5;
constexpr uint8_t kRankViceChairman = 4;
constexpr uint8_t kNoRank = 255;
constexpr int32_t kRanksShown = 6;
constexpr uint32_t kRightPromote = 1;  // promote and demote
constexpr uint32_t kRightInvite = 2;
constexpr uint32_t kRightKick = 4;
// The rights of an own rank (0 for 255 and every unknown rank).
uint32_t rightsOf(uint8_t rank);

// Field limits in bytes.
constexpr size_t kNameField = 21;       // guild and member names
constexpr size_t kRankNameBytes = 14;   // the text of a rank name
constexpr size_t kAnnounceBytes = 512;  // the text of the announcement

// Request builders (exact bytes, unused bytes zero).
std::vector<uint8_t> createRequest(const char* name);
std::vector<uint8_t> inviteRequest(const std::string& name);
std::vector<uint8_t> inviteAnswerRequest(const vexel::kernel::rvMPID& inviter, int32_t guild, bool accept);
std::vector<uint8_t> kickRequest(int32_t dbid);
std::vector<uint8_t> leaveRequest();
std::vector<uint8_t> rankRequest(int32_t dbid, uint8_t rank);
std::vector<uint8_t> rankNameRequest(uint8_t rank, const std::string& name);
std::vector<uint8_t> announceRequest(const std::string& text);

// The world as the guild sees it: the user's database id (false without a
// user character), a player in view by object id.
struct GuildWorld {
    bool userDbid(int32_t& out) const;
    CClientCharBase* player(const vexel::kernel::rvMPID& id) const;
};
const GuildWorld& guildWorld();

}  // namespace game::guild

class CDlgGuild : public vexel::engine::CDlgSingleton {
    DLG_SINGLETON(CDlgGuild)

public:
    enum Column : int32_t { kColName, kColLevel, kColJob, kColRank, kColumnCount };
    enum Button : int32_t { kBtnManage, kBtnAdd, kBtnDel, kBtnAdvance, kBtnReduce, kButtonCount };
    enum SortKey : int32_t { kSortName = 0, kSortLevel = 1, kSortRank = 2, kSortJob = 3 };

    CDlgGuild();
    ~CDlgGuild() override;

    bool Create(bool show, bool modal) override;
    void onInitDlg() override;
    void Show(bool show, bool playSound = true) override;
    int32_t ProcessMsg(const vexel::engine::GuiQueuedEvent& event) override;
    int32_t ProcessKeyDown(int32_t) override { return vexel::engine::kDlgNotHandled; }
    bool createPromptInfo(vexel::engine::Widget* widget, vexel::engine::GUIPrompt& prompt) override;

    // --- server messages (0 taken, -1 refused as malformed or unknown)
    int32_t onA2CGuildData(const uint8_t* message, uint32_t length);
    int32_t onA2CInvite(const uint8_t* message, uint32_t length);
    int32_t onA2CAddMember(const uint8_t* message, uint32_t length);
    int32_t onA2CKickMember(const uint8_t* message, uint32_t length);
    int32_t onA2CLeave(const uint8_t* message, uint32_t length);
    int32_t onA2CRank(const uint8_t* message, uint32_t length);
    int32_t onA2CDismiss(const uint8_t* message, uint32_t length);
    int32_t onA2CAnnounce(const uint8_t* message, uint32_t length);
    int32_t onA2CMemberState(const uint8_t* message, uint32_t length);
    int32_t onA2CError(const uint8_t* message, uint32_t length);
    int32_t onA2CRankName(const uint8_t* message, uint32_t length);
    int32_t onA2CJoin(const uint8_t* message, uint32_t length);
    int32_t onA2CExit(const uint8_t* message, uint32_t length);
    int32_t onA2CBack(const uint8_t* message, uint32_t length);
    int32_t onA2CMemberName(const uint8_t* message, uint32_t length);

    // --- reads for other parts
    bool isJoinedGuild() const { return int32_t(m_guild.nDBID) != 0; }
    // The user's guild without creating the dialog: whether the user has
    // joined one, its id (0: none), the user's rank (kNoRank: none) and
    // whether a dismissal waits.
    static bool userHasGuild() { return IsCreated() && GetInstance()->isJoinedGuild(); }
    static uint32_t userGuildId() { return IsCreated() ? uint32_t(int32_t(GetInstance()->getGuildData().nDBID)) : 0u; }
    static int32_t userRank() { return IsCreated() ? int32_t(GetInstance()->ownRank()) : int32_t(game::guild::kNoRank); }
    static bool dismissalWaits() { return IsCreated() && GetInstance()->dismissState() > 0; }
    std::string getGuildName() const;
    bool isChairman(int32_t dbid) const { return int32_t(m_guild.nChairmanDBID) == dbid; }
    const tarrow::GuildMemberData* getMemberDataByDBID(int32_t dbid) const { return findMemberByDBID(dbid); }
    const tarrow::GuildMemberData* getMemberDataByName(const char* name) const { return findMemberByName(name); }
    const tarrow::GuildData& getGuildData() const { return m_guild; }
    luabind::object GetGuildPlayerList(lua_State* L) const;
    const tarrow::GuildMemberData* findMemberByDBID(int32_t dbid) const;
    const tarrow::GuildMemberData* findMemberByName(const char* name) const;
    int64_t dismissState() const { return m_guild.dismissState; }
    uint8_t ownRank() const { return m_cOwnRank; }
    int32_t creatMoney() const { return m_nCreatMoney; }
    int32_t creatLevel() const { return m_nCreatLevel; }
    void setGuildCreatMoney(int32_t money) { m_nCreatMoney = money; }
    void setGuildCreatLv(int32_t level) { m_nCreatLevel = level; }
    // The rank name shown for rank 0..7 ("" above).
    std::string rankName(uint8_t rank) const;

    // For tests and the pictures: the state as it stands.
    const std::vector<tarrow::GuildMemberData>& members() const { return _MemberVector; }
    const std::vector<int32_t>& rows() const { return _MemGUIVector; }
    const std::vector<int32_t>& onlineIndexes() const { return _MemGUIOnlineVec; }
    const std::vector<int32_t>& offlineIndexes() const { return _MemGUIOfflineVec; }
    int32_t checkIndex() const { return _nCheckIndex; }
    int32_t selectedRow() const { return m_nSelectedRow; }
    int32_t sortKey() const { return m_nSortKey; }
    vexel::engine::GUI_listbox* column(int32_t which) const { return m_columns[which].get(); }
    vexel::engine::Widget* button(int32_t which) const { return m_buttons[which].get(); }
    vexel::engine::Widget* header(int32_t which) const { return m_headers[which].get(); }
    vexel::engine::GUI_checkbox* showOffline() const { return m_pShowOffline.get(); }
    vexel::engine::Widget* announceBox() const { return m_pAnnounce.get(); }
    vexel::engine::Widget* guildNameText() const { return m_pGuildName.get(); }

    // --- operations
    void onCreateGuild(const char* name);
    void resetGuild();
    void refreshMembers(int32_t row);
    void onSelectMember(int32_t row);
    void setSortKey(int32_t key);
    void showInviteBox();
    void inviteByName(const std::string& name);
    void onClickLeave();
    void onClickPromoteMem();
    void onClickDemoteMem();
    void toggleManage();
    void openPrivateChat(int32_t row);

    // The answer of an invitation box: its data is the key of the
    // invitation it asked about (the inviter's id and the guild id), so
    // every box answers its own inviter.
    static void inviteAccept(intptr_t key);
    static void inviteRefuse(intptr_t key);
    static void inviteAnswer(const vexel::kernel::rvMPID& inviter, int32_t guild, bool accept);
    // The invitation shown last (zero before the first).
    static const vexel::kernel::rvMPID& lastInviter() { return s_mpidInviteGuild; }
    static int32_t lastInvitingGuild() { return s_nInviteGuild; }

private:
    tarrow::GuildMemberData* memberByDBID(int32_t dbid);
    bool isUser(int32_t dbid) const;
    uint32_t ownRights() const { return game::guild::rightsOf(m_cOwnRank); }
    void colourRow(int32_t row, bool selected);
    void setListBoxColor(int32_t row);
    void syncScroll(vexel::engine::Widget* bar);
    void moveColumnsTo(int32_t position);
    void showAnnouncement();
    void feedManage();
    void removeMember(int32_t dbid);
    void showGuildButton(bool show);
    void setUserGuildName(const char* name);
    static void sendKick(intptr_t dbid);
    static void sendLeave(intptr_t);
    void onInviteOk();
    void onInputNothing() {}

    tarrow::GuildData m_guild{};
    uint8_t m_cOwnRank = game::guild::kNoRank;
    std::vector<tarrow::GuildMemberData> _MemberVector;
    std::vector<int32_t> _MemGUIVector;
    std::vector<int32_t> _MemGUIOnlineVec;
    std::vector<int32_t> _MemGUIOfflineVec;
    int32_t _nCheckIndex = -1;
    int32_t m_nSelectedRow = -1;
    int32_t m_nLastColoured = 0;
    int32_t m_nSortKey = kSortName;
    int32_t m_nKickDBID = 0;
    int32_t m_nCreatMoney = 100000;
    int32_t m_nCreatLevel = 20;
    vexel::utils::AutoRef<vexel::engine::GUI_listbox> m_columns[kColumnCount];
    vexel::utils::AutoRef<vexel::engine::Widget> m_headers[kColumnCount];
    vexel::utils::AutoRef<vexel::engine::Widget> m_buttons[kButtonCount];
    vexel::utils::AutoRef<vexel::engine::Widget> m_pGuildName;
    vexel::utils::AutoRef<vexel::engine::Widget> m_pAnnounce;
    vexel::utils::AutoRef<vexel::engine::Widget> m_pAnnounceLabel;
    vexel::utils::AutoRef<vexel::engine::GUI_checkbox> m_pShowOffline;
    static inline vexel::kernel::rvMPID s_mpidInviteGuild{};
    static inline int32_t s_nInviteGuild = 0;
};

class CDlgGuildManage : public vexel::engine::CDlgSingleton {
    DLG_SINGLETON(CDlgGuildManage)

public:
    CDlgGuildManage() = default;
    ~CDlgGuildManage() override;

    bool Create(bool show, bool modal) override;
    void onInitDlg() override;
    int32_t ProcessMsg(const vexel::engine::GuiQueuedEvent& event) override;
    int32_t ProcessKeyDown(int32_t) override { return vexel::engine::kDlgNotHandled; }

    void setAnnounceText(const char* text);
    void setRankNameText(int32_t rank, const char* text);
    void setGuildNameText(const char* text);
    // False when nothing was sent.
    bool submitRankName(int32_t rank, const std::string& name);
    bool submitAnnounce(const std::string& text);

    vexel::engine::Widget* rankButton(int32_t rank) const { return m_rankButtons[rank].get(); }
    vexel::engine::GUI_edit* rankEdit(int32_t rank) const { return m_rankEdits[rank].get(); }
    vexel::engine::Widget* okButton() const { return m_pOk.get(); }
    vexel::engine::Widget* cancelButton() const { return m_pCancel.get(); }
    vexel::engine::GUI_edit* announceEdit() const { return m_pAnnounce.get(); }
    vexel::engine::Widget* guildNameText() const { return m_pGuildName.get(); }

private:
    vexel::utils::AutoRef<vexel::engine::Widget> m_rankButtons[game::guild::kRanksShown];
    vexel::utils::AutoRef<vexel::engine::GUI_edit> m_rankEdits[game::guild::kRanksShown];
    vexel::utils::AutoRef<vexel::engine::Widget> m_pOk;
    vexel::utils::AutoRef<vexel::engine::Widget> m_pCancel;
    vexel::utils::AutoRef<vexel::engine::Widget> m_pGuildLabel;
    vexel::utils::AutoRef<vexel::engine::Widget> m_pGuildName;
    vexel::utils::AutoRef<vexel::engine::GUI_edit> m_pAnnounce;
    vexel::utils::AutoRef<vexel::engine::Widget> m_pAnnounceBG;
};
