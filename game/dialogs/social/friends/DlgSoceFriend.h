#pragma once
// CDlgSoce_Friend: the friend list ("soce_friend.xml"). It is the client's
// only store of the player's friend records, which the server sends, and
// the only sender of the friend requests: add by name or database id,
// delete, answer another player's request, and the two moves between
// friends (summon the friend here, teleport to the friend). Four parallel
// list columns (name, job, level, favour) scroll together; the name-list
// box of the HUD holds the same names.
//
// Two index spaces: a "position" counts records in ascending id order, a
// "row" counts display lines (online friends first, then offline ones,
// each group by id). rows_[row] is the position shown on that row. The
// selected row is kept as a number across refreshes.
//
// CDecreasePointHint ("summon_msgbox.xml"): the point-cost question before
// a summon or teleport for players without the free road (bit 33 of the
// switch field). Its check box is that bit; confirming sends the friend
// list's request.
// Main thread only.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/gui/controls/Controls.h"
#include "engine/gui/controls/ListBox.h"
#include "engine/gui/dlg/DlgSingleton.h"
#include "game/data/records/GameRecords.h"
#include "kernel/util/MPID.h"
#include "library/luabind/luabind.h"

struct lua_State;
class CClientCharBase;

namespace game::social {

// The world as the social dialogs see it: the user, a player in view by
// object id or by database id (null when there is none or no world).
struct SocialWorld {
    CClientCharBase* user() const;
    CClientCharBase* player(const vexel::kernel::rvMPID& id) const;
    CClientCharBase* playerByDBID(int32_t dbid) const;
};
const SocialWorld& socialWorld();

// Request and message ids.
constexpr uint16_t kMsgFriendList = 110;
constexpr uint16_t kMsgFriendAdd = 114;
constexpr uint16_t kMsgFriendAddAnswer = 117;
constexpr uint16_t kMsgFriendDelete = 119;
constexpr uint16_t kMsgFriendState = 125;
constexpr uint16_t kMsgPlayerImmediate = 675;
constexpr uint16_t kMsgFriendAddRequest = 715;
constexpr uint16_t kMsgFriendName = 814;
constexpr uint16_t kReqAddFriend = 111;
constexpr uint16_t kReqDeleteFriend = 118;
constexpr uint16_t kReqAnswerFriend = 716;
constexpr uint16_t kReqSummonFriend = 789;
constexpr uint16_t kReqTeleportFriend = 784;

// The script events the list queues.
constexpr uint32_t kEventFriendSelect = 8;
constexpr uint32_t kEventFriendDeleted = 25;
constexpr uint32_t kEventFriendAdded = 38;

// Switch field bits: the player refuses friend requests (another player's
// field), friend hints hidden, the free summon and teleport road.
constexpr uint64_t kSwitchRefuseFriends = 1ull << 7;
constexpr uint64_t kSwitchHideFriendHints = 1ull << 31;
constexpr uint64_t kSwitchFreeSummon = 1ull << 33;

// The own player's switch field from the equipment dialog's player record
// (0 without one), and its setter (false without a record).
uint64_t ownSwitches();
bool setOwnSwitches(uint64_t value);

// Request builders (exact bytes, unused bytes zero).
std::vector<uint8_t> addByIdRequest(int32_t dbid);
std::vector<uint8_t> addByNameRequest(const char* name);
std::vector<uint8_t> deleteRequest(int32_t dbid);
std::vector<uint8_t> answerRequest(int32_t requester, bool accept);
std::vector<uint8_t> summonRequest(int32_t dbid);
std::vector<uint8_t> teleportRequest(const char* name);
void send(const std::vector<uint8_t>& record);

}  // namespace game::social

class CDlgSoce_Friend : public vexel::engine::CDlgSingleton {
    DLG_SINGLETON(CDlgSoce_Friend)

public:
    static constexpr int32_t kMaxFriends = 60;
    static constexpr int32_t kRecordBytes = 233;
    static constexpr size_t kNameField = 21;
    static constexpr int32_t kSmsTemplates = 5;
    enum Column : int32_t { kColName, kColJob, kColLevel, kColFavor, kColumnCount };

    CDlgSoce_Friend() = default;
    ~CDlgSoce_Friend() override;

    bool Create(bool show, bool modal) override;
    void onInitDlg() override;
    int32_t ProcessMsg(const vexel::engine::GuiQueuedEvent& event) override;
    bool createPromptInfo(vexel::engine::Widget* widget, vexel::engine::GUIPrompt& prompt) override;

    // --- server messages (0 taken, -1 refused as malformed or unknown)
    int32_t OnA2CFriendList(const uint8_t* message, uint32_t length);
    int32_t OnA2CFriendAdd(const uint8_t* message, uint32_t length);
    int32_t OnA2CFriendAddAnswer(const uint8_t* message, uint32_t length);
    int32_t OnA2CFriendDelete(const uint8_t* message, uint32_t length);
    int32_t OnA2CFriendState(const uint8_t* message, uint32_t length);
    int32_t OnA2CFriendAddRequest(const uint8_t* message, uint32_t length);
    int32_t OnA2CFriendName(const uint8_t* message, uint32_t length);
    // 1 for a known friend, -1 otherwise.
    int32_t OnA2CPlayerImmediate(const uint8_t* message, uint32_t length);

    // --- reads for other parts (rows are display rows)
    int32_t getFriendCount() const { return static_cast<int32_t>(m_friends.size()); }
    // The friend count without creating the list: 0 before it exists.
    static int32_t knownFriendCount() { return IsCreated() ? GetInstance()->getFriendCount() : 0; }
    // The favour between the player and a friend, in both directions;
    // false for a stranger or before the list exists.
    static bool favorOf(int32_t dbid, uint16_t& towardOther, uint16_t& towardSelf);
    const tarrow::FriendInfo* getFriendInfo(int32_t dbid) const;
    const char* getFriendName(int32_t dbid) const;
    int32_t getDBIDByIndex(int32_t row) const;
    const char* getNameByIndex(int32_t row) const;
    const tarrow::CSmsInfoToFriend* getSmsInfoByIndex(int32_t row) const;
    int32_t getMapIDByIndex(int32_t row) const;
    const tarrow::FriendInfo* getFriendByPosition(int32_t position) const;
    const tarrow::FriendInfo* findByName(const char* name) const;
    // Copies of every record in id order, keyed 1..n, into a new table.
    luabind::object getFriendList(lua_State* L) const;
    static int32_t getSmsTemplateCount() { return kSmsTemplates; }
    const std::vector<int32_t>& rows() const { return m_rows; }
    int32_t getSelected() const { return m_nSelected; }
    vexel::engine::GUI_listbox* column(int32_t which) const { return m_columns[which].get(); }
    vexel::engine::Widget* button(int32_t which) const { return m_buttons[which].get(); }
    enum Button : int32_t { kBtnAdd, kBtnDelete, kBtnChat, kBtnSummon, kBtnTeleport, kButtonCount };

    // --- operations
    bool addFriendByDBID(int32_t dbid);
    bool addFriendByName(const char* name);
    const char* pickName(int32_t row);
    void sendVIPRequest(int32_t dbid, const char* name);
    void clearAll();
    void selectIndex(int32_t row);
    void summonFriVIP(int32_t row);
    void teleportToFriend(int32_t row);
    void whisperTo(int32_t row);
    void confirmDelete(int32_t row);
    void refreshList();

    // The id of the requester shown last (0 before the first request).
    static int32_t lastRequester() { return s_nRequestDBID; }
    // The answers of a request box: its data is the requester's id.
    static void requestAccept(intptr_t requester);
    static void requestRefuse(intptr_t requester);
    static void requestAnswer(int32_t requester, bool accept);

private:
    tarrow::FriendInfo* record(int32_t dbid);
    const tarrow::FriendInfo* atRow(int32_t row) const;
    void recolour(vexel::engine::GUI_listbox* list, int32_t selected) const;
    void syncScroll(int32_t from);
    void onInputAddByName();
    void onInputAddByID();
    static void sendDeleteFriend(intptr_t dbid);
    static void onAutoRequestOK(intptr_t key);
    static void onAutoRequestDropped(intptr_t key);
    static std::map<intptr_t, std::string>& pendingNames();
    void onScrolled(vexel::engine::Widget* bar);
    bool lua(bool defaultValue, const char* caller, const char* function) const;
    void onAddButton();

    std::map<int32_t, tarrow::FriendInfo> m_friends;
    std::vector<int32_t> m_rows;
    int32_t m_nSelected = -1;
    vexel::utils::AutoRef<vexel::engine::GUI_listbox> m_columns[kColumnCount];
    vexel::utils::AutoRef<vexel::engine::Widget> m_buttons[kButtonCount];
    int32_t m_scrollPositions[kColumnCount] = {};
    static inline int32_t s_nRequestDBID = 0;
};

class CDecreasePointHint : public vexel::engine::CDlgSingleton {
    DLG_SINGLETON(CDecreasePointHint)

public:
    CDecreasePointHint() = default;
    ~CDecreasePointHint() override;

    bool Create(bool show, bool modal) override;
    void onInitDlg() override;
    void Show(bool show, bool playSound = true) override;
    int32_t ProcessMsg(const vexel::engine::GuiQueuedEvent& event) override;

    static void setTarget(int32_t dbid, const char* name);
    static int32_t targetId() { return s_nTarget; }
    static const std::string& targetName() { return s_target; }
    vexel::engine::GUI_checkbox* checkBox() const { return m_pCheck.get(); }
    vexel::engine::Widget* okButton() const { return m_pOk.get(); }
    vexel::engine::Widget* cancelButton() const { return m_pCancel.get(); }

private:
    void syncCheckBox();

    vexel::utils::AutoRef<vexel::engine::Widget> m_pOk;
    vexel::utils::AutoRef<vexel::engine::Widget> m_pCancel;
    vexel::utils::AutoRef<vexel::engine::GUI_checkbox> m_pCheck;
    static inline int32_t s_nTarget = 0;
    static inline std::string s_target;
};
