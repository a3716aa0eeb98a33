/*
 * Keeps the friend records the server sends, shows them in parallel list columns and sends the
 * player's requests about them. Records live in m_friends by database id, and m_rows turns a list
 * row into a position in that map. A change to the map must therefore be followed by refreshList,
 * which rebuilds rows, columns and selection together. Add, delete, summon and teleport only send
 * a record; the list changes when the server's message arrives in one of the OnA2C handlers.
 * Questions put in message boxes come back through static callbacks carrying an id or a key.
 */
#include "game/dialogs/social/chat/DlgChat.h"
#include "game/dialogs/social/friends/DlgSoceFriend.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/gui/dlg/DlgMgr.h"
#include "engine/gui/textboxes/EditBox.h"
#include "engine/gui/controls/ListBox.h"
#include "engine/gui/popups/MsgBox.h"
#include "engine/gui/popups/Prompt.h"
#include "engine/gui/controls/ScrollBar.h"
#include "game/app/Hints.h"
#include "game/net/ClientNetIO.h"
#include "game/app/GameTables.h"
#include "game/app/MyView.h"
#include "game/characters/ClientCharBase.h"
#include "game/characters/ClientCharUser.h"
#include "game/world/Game.h"
#include "game/data/HintFormat.h"
#include "game/data/PlayerData.h"
#include "game/data/StringRes.h"
#include "game/data/TextCut.h"
#include "game/hud/InputBox.h"
#include "game/hud/SmallHud.h"
#include "game/world/WorldScript.h"
#include "game/dialogs/GameDialog.h"
#include "game/dialogs/items/DlgEquip.h"
#include "kernel/runtime/Log.h"
#include "kernel/bindings/ScriptEventMgr.h"
#include "library/luabind/luabind.h"
#include "netio/Wire.h"

using namespace vexel::engine;
using vexel::kernel::logError;
using tarrow::FriendInfo;

namespace {

constexpr GuiColor kOnline{255, 255, 255, 255};
constexpr GuiColor kOffline{111, 111, 111, 255};
constexpr GuiColor kSelectedOnline{255, 126, 0, 255};
constexpr GuiColor kSelectedOffline{144, 99, 55, 255};
constexpr int32_t kLineHeight = 16;
// Cards are copied from messages byte for byte, so the size of the struct is also its size on the
// wire.
constexpr size_t kCardBytes = sizeof(tarrow::FriendCard);
constexpr uint32_t kStyleOkCancel = 3;
constexpr uint32_t kStyleAcceptRefuse = 4;
constexpr uint32_t kRequestSeconds = 30;

// The order must match the kCol indices, because refreshList builds the texts of a row in this
// same order.
const char* const kColumnNames[CDlgSoce_Friend::kColumnCount] = {
    "friend.listbox.name", "friend.listbox.job", "friend.listbox.lvl", "friend.listbox.favortoother"};
// The order must match the kBtn indices by which ProcessMsg and selectIndex pick a button.
const char* const kButtonNames[CDlgSoce_Friend::kButtonCount] = {
    "friend.button.addfri", "friend.button.delfri", "friend.button.sendfri", "friend.button.summon",
    "friend.button.teleport"};

// A string-table text formatted with checked arguments into a buffer of
// capacity bytes; a format that does not fit its arguments gives the
// table's text as it is (never used as a format).
std::string keyText(const char* key, std::initializer_list<game::FormatArg> args, size_t capacity) {
    const char* format = g_StringRes.GetString(key);
    std::string out;
    if (game::formatChecked(format, std::span<const game::FormatArg>(args.begin(), args.size()), capacity, out) ==
        game::FormatResult::Ok)
        return out;
    logError("[CDlgSoce_Friend] the text of \"%s\" does not take its arguments.\r\n", key);
    return format;
}

// The name field of a record as a text (never past its field).
std::string nameOf(const FriendInfo& info) {
    const char* name = info.friendCard.sName;
    return std::string(name, strnlen(name, sizeof info.friendCard.sName));
}

// A zero-terminated text of the message from offset, bounded by its end.
std::string boundedText(const uint8_t* message, uint32_t length, uint32_t offset) {
    // This test also keeps length - offset from wrapping around. A message of 6 bytes read from
    // offset 6 gives an empty text, and one of 10 bytes gives at most 4.
    if (offset >= length) return {};
    const char* text = reinterpret_cast<const char*>(message + offset);
    return std::string(text, strnlen(text, length - offset));
}

int32_t readI32(const uint8_t* at) { return static_cast<int32_t>(vexel::netio::getLE32(at)); }

// True means the record is too short and the handler must stop. needed is a minimum, so longer
// records pass.
bool refused(const char* method, uint32_t length, uint32_t needed) {
    if (length >= needed) return false;
    logError("[CDlgSoce_Friend::%s] a record of %u bytes is refused.\r\n", method, length);
    return true;
}

void colour(GUI_listbox* list, int32_t line, const GuiColor& c) {
    if (list != nullptr) list->setItemColor(line, c.r, c.g, c.b, c.a);
}

GuiColor rowColour(bool online, bool selected) {
    if (selected) return online ? kSelectedOnline : kSelectedOffline;
    return online ? kOnline : kOffline;
}

void queueEvent(uint32_t type, int32_t a) {
    vexel::kernel::ScriptEventMgr::getInstance().postCustomEvent(type, a, 0);
}

// The picker's list holds the same friends in the same rows as the columns, so a row number means
// the same friend in both.
GUI_listbox* nameListBox() {
    CDlgListboxName* box = CDlgListboxName::GetInstance();
    return box != nullptr ? box->list() : nullptr;
}

// Hint helpers: the own player's field bit 31 hides the online hints.
bool hintsHidden() { return (game::social::ownSwitches() & game::social::kSwitchHideFriendHints) != 0; }

}  // namespace

// --- the world and the requests ----------------------------------------------------

namespace game::social {

CClientCharBase* SocialWorld::user() const { return worldUser(); }

CClientCharBase* SocialWorld::player(const vexel::kernel::rvMPID& id) const { return worldFindPlayer(id); }

CClientCharBase* SocialWorld::playerByDBID(int32_t dbid) const {
    CGame* world = theView().peekGame();
    return world != nullptr ? world->LookupPlayerByDBID(dbid) : nullptr;
}

const SocialWorld& socialWorld() {
    static const SocialWorld world;
    return world;
}

// Joins the two 32-bit words, the first as the low half. The casts to uint32_t stop a set top bit
// from spreading: words 0x80000000 and 1 give 0x180000000. Without a player record the result is
// 0, so each switch reads as off.
uint64_t ownSwitches() {
    const tarrow::PlayerData* record = CDlgEquip::ownPlayerData();
    if (record == nullptr) return 0;
    return uint64_t(uint32_t(record->switchWord1)) | (uint64_t(uint32_t(record->switchWord2)) << 32);
}

// Changes the local record only; telling the server is left to the caller, as syncCheckBox does.
// False means there is no record to write to.
bool setOwnSwitches(uint64_t value) {
    tarrow::PlayerData* record = CDlgEquip::ownPlayerData();
    if (record == nullptr) return false;
    record->switchWord1 = uint32_t(value);
    record->switchWord2 = uint32_t(value >> 32);
    return true;
}

namespace {
// The id takes the first two bytes, low byte first. The rest starts as zero, which the request
// builders rely on for unused bytes and for the end of a name.
std::vector<uint8_t> withId(uint16_t id, size_t size) {
    std::vector<uint8_t> out(size, 0);
    vexel::netio::putLE16(out.data(), id);
    return out;
}
// At most kNameField - 1 bytes are copied, without splitting a character, so the last byte of the
// field stays zero and ends the name.
void putName(std::vector<uint8_t>& out, size_t at, const char* name) {
    const size_t n = game::fitCp936(name, CDlgSoce_Friend::kNameField - 1);
    if (n > 0) std::memcpy(out.data() + at, name, n);
}
}  // namespace

// Both add requests have 24 bytes and the same id. Byte 2 tells them apart: 0 for a database id at
// byte 3, 1 for a name there.
std::vector<uint8_t> addByIdRequest(int32_t dbid) {
    std::vector<uint8_t> out = withId(kReqAddFriend, 24);
    out[2] = 0;
    vexel::netio::putLE32(out.data() + 3, uint32_t(dbid));
    return out;
}

std::vector<uint8_t> addByNameRequest(const char* name) {
    std::vector<uint8_t> out = withId(kReqAddFriend, 24);
    out[2] = 1;
    putName(out, 3, name);
    return out;
}

std::vector<uint8_t> deleteRequest(int32_t dbid) {
    std::vector<uint8_t> out = withId(kReqDeleteFriend, 6);
    vexel::netio::putLE32(out.data() + 2, uint32_t(dbid));
    return out;
}

// The requester's id fills bytes 2 to 5 and the answer follows in byte 6, which makes 7 bytes in
// all.
std::vector<uint8_t> answerRequest(int32_t requester, bool accept) {
    std::vector<uint8_t> out = withId(kReqAnswerFriend, 7);
    vexel::netio::putLE32(out.data() + 2, uint32_t(requester));
    out[6] = accept ? 1 : 0;
    return out;
}

std::vector<uint8_t> summonRequest(int32_t dbid) {
    std::vector<uint8_t> out = withId(kReqSummonFriend, 6);
    vexel::netio::putLE32(out.data() + 2, uint32_t(dbid));
    return out;
}

// The name field begins at byte 2, directly after the id, and ends before byte 23, which is set to
// 1.
std::vector<uint8_t> teleportRequest(const char* name) {
    std::vector<uint8_t> out = withId(kReqTeleportFriend, 24);
    putName(out, 2, name);
    out[23] = 1;
    return out;
}

void send(const std::vector<uint8_t>& record) {
    CClientNetIO_M::GetInstance().Send(record.data(), uint32_t(record.size()));
}

}  // namespace game::social

using namespace game::social;

// --- the dialog -------------------------------------------------------------------

CDlgSoce_Friend::~CDlgSoce_Friend() = default;

bool CDlgSoce_Friend::Create(bool show, bool modal) {
    return CDlgBase::Create(game::dialogLayoutPath("soce_friend.xml").c_str(), show, modal, false);
}

void CDlgSoce_Friend::onInitDlg() {
    for (int32_t c = 0; c < kColumnCount; ++c) {
        GUI_listbox* list = game::bindControl(*this, kColumnNames[c], m_columns[c]);
        // A column missing from the layout stays null in m_columns, which is why the loops over
        // the columns test each entry.
        if (list == nullptr) continue;
        list->setItemSize(list->getRect().w - 4, kLineHeight);
        // The list's own selection colour is off because recolour paints the rows, with separate
        // colours for selected friends online and offline.
        list->setAutoSelectColor(false);
        GUI_scrollbar* bar = list->getScrollBar();
        // One visible bar serves all the columns; onScrolled carries its position over to the
        // others.
        list->showScrollBar(c == kColFavor);
        if (bar != nullptr) {
            using Listener = tollan::FuncPtrHelper<1, void, tollan::type_list<Widget*, tollan::null_type>>;
            auto* listener = new Listener::VoidFuncPtr<CDlgSoce_Friend>(this, &CDlgSoce_Friend::onScrolled);
            bar->setListener(listener);
            // This drops the hold that came with new, and so must follow setListener, when the bar
            // already has the listener.
            listener->release();
        }
    }
    for (int32_t b = 0; b < kButtonCount; ++b) game::bindControl(*this, kButtonNames[b], m_buttons[b]);
    // Nothing is selected yet, and these four act on a selected friend; selectIndex enables them.
    // The add button needs no selection and stays on.
    for (int32_t b : {kBtnDelete, kBtnChat, kBtnSummon, kBtnTeleport})
        if (m_buttons[b]) m_buttons[b]->setEnable(false);
    CDlgMgr::getInstance()->registerDlg(this);
}

// The columns are separate lists, so a row stays level across them only if their bars share one
// position. The bar that moved is left out.
void CDlgSoce_Friend::onScrolled(Widget* bar) {
    auto* moved = dynamic_cast<GUI_scrollbar*>(bar);
    if (moved == nullptr) return;
    const int32_t position = moved->getPosition();
    for (auto& list : m_columns) {
        if (!list) continue;
        GUI_scrollbar* other = list->getScrollBar();
        if (other != nullptr && other != moved) other->setPosition(position, true, false);
    }
}

// --- records ----------------------------------------------------------------------

FriendInfo* CDlgSoce_Friend::record(int32_t dbid) {
    auto it = m_friends.find(dbid);
    return it != m_friends.end() ? &it->second : nullptr;
}

// The pointer stays good while the friend remains in the map and ends with an erase. Null means
// the id is not a friend.
const FriendInfo* CDlgSoce_Friend::getFriendInfo(int32_t dbid) const {
    auto it = m_friends.find(dbid);
    return it != m_friends.end() ? &it->second : nullptr;
}

// Tests IsCreated first, so a query does not create the window. On false both outputs are left
// untouched.
bool CDlgSoce_Friend::favorOf(int32_t dbid, uint16_t& towardOther, uint16_t& towardSelf) {
    const FriendInfo* info = IsCreated() ? GetInstance()->getFriendInfo(dbid) : nullptr;
    if (info == nullptr) return false;
    towardOther = info->friendCard.wFavorToOther;
    towardSelf = info->friendCard.wFavorToSelf;
    return true;
}

const char* CDlgSoce_Friend::getFriendName(int32_t dbid) const {
    const FriendInfo* info = getFriendInfo(dbid);
    return info != nullptr ? info->friendCard.sName : nullptr;
}

// Positions follow the iteration order of m_friends, not the order on screen; atRow translates
// from a row.
const FriendInfo* CDlgSoce_Friend::getFriendByPosition(int32_t position) const {
    if (position < 0 || position >= getFriendCount()) return nullptr;
    auto it = m_friends.begin();
    std::advance(it, position);
    return &it->second;
}

// Goes from row to position to record. If the map runs through an offline friend and then two
// online ones, m_rows is 1, 2, 0, and row 0 is the second friend in the map. A row outside the
// list gives null.
const FriendInfo* CDlgSoce_Friend::atRow(int32_t row) const {
    if (row < 0 || row >= static_cast<int32_t>(m_rows.size())) return nullptr;
    return getFriendByPosition(m_rows[size_t(row)]);
}

// An id of 0 stands for a row without a friend.
int32_t CDlgSoce_Friend::getDBIDByIndex(int32_t row) const {
    const FriendInfo* info = atRow(row);
    return info != nullptr ? int32_t(info->friendCard.nDBID) : 0;
}

const char* CDlgSoce_Friend::getNameByIndex(int32_t row) const {
    const FriendInfo* info = atRow(row);
    return info != nullptr ? info->friendCard.sName : nullptr;
}

const tarrow::CSmsInfoToFriend* CDlgSoce_Friend::getSmsInfoByIndex(int32_t row) const {
    const FriendInfo* info = atRow(row);
    return info != nullptr ? &info->friendCard.smsInfo : nullptr;
}

int32_t CDlgSoce_Friend::getMapIDByIndex(int32_t row) const {
    const FriendInfo* info = atRow(row);
    return info != nullptr ? int32_t(info->friendCard.wMapID) : 0;
}

// Searches all records and compares whole names byte by byte, so the case of letters counts.
const FriendInfo* CDlgSoce_Friend::findByName(const char* name) const {
    if (name == nullptr) return nullptr;
    for (const auto& [id, info] : m_friends)
        if (nameOf(info) == name) return &info;
    return nullptr;
}

luabind::object CDlgSoce_Friend::getFriendList(lua_State* L) const {
    luabind::object table = luabind::newtable(L);
    // Keys start at 1, as Lua sequences do, and follow the map's order and not the rows on screen.
    int32_t key = 1;
    for (const auto& [id, info] : m_friends) table[key++] = info;
    return table;
}

// --- the lists -----------------------------------------------------------------------

void CDlgSoce_Friend::refreshList() {
    for (auto& list : m_columns)
        if (list) list->clearItem();
    GUI_listbox* names = nameListBox();
    if (names != nullptr) names->clearItem();
    // Old positions mean nothing once the map has changed, so the rows are rebuilt from the start.
    m_rows.clear();
    // Two passes over the same map put online friends above offline ones.
    for (const bool online : {true, false}) {
        int32_t position = 0;
        for (const auto& [id, info] : m_friends) {
            // The position advances before the friend can be skipped, so it counts all records in
            // both passes and stays a valid index into the map.
            const int32_t at = position++;
            if ((info.bOnline != 0) != online) continue;
            const std::string name = nameOf(info);
            const std::string texts[kColumnCount] = {name, StringRes::getJobString(info.friendCard.cJob),
                                                     std::to_string(info.friendCard.cLvl),
                                                     std::to_string(info.friendCard.wFavorToOther.get())};
            const GuiColor c = online ? kOnline : kOffline;
            for (int32_t col = 0; col < kColumnCount; ++col) {
                GUI_listbox* list = m_columns[col].get();
                if (list == nullptr) continue;
                list->addItem(texts[col].c_str());
                colour(list, list->getCount() - 1, c);
            }
            if (names != nullptr) {
                names->addItem(name.c_str());
                colour(names, names->getCount() - 1, c);
            }
            // Added once per friend even if a column is missing, which keeps m_rows in step with
            // the lines of the lists that exist.
            m_rows.push_back(at);
        }
    }
    // Selecting again restores colours and buttons after the rebuild. The selection is kept by row
    // number, and a row past the new end clears it.
    selectIndex(m_nSelected);
}

void CDlgSoce_Friend::recolour(GUI_listbox* list, int32_t selected) const {
    if (list == nullptr) return;
    // Bounded by both counts, because the picker's list may hold fewer lines than there are rows.
    for (int32_t r = 0; r < static_cast<int32_t>(m_rows.size()) && r < list->getCount(); ++r) {
        const FriendInfo* info = atRow(r);
        colour(list, r, rowColour(info != nullptr && info->bOnline != 0, r == selected));
    }
}

// Asks a script function a yes-or-no question. The default stands unless the result reader runs;
// once it does, nil and false both count as no.
bool CDlgSoce_Friend::lua(bool defaultValue, const char* caller, const char* function) const {
    bool answer = defaultValue;
    game::world::callScript(caller, "CallBack", function, {},
                            [&](lua_State* L) { answer = lua_toboolean(L, -1) != 0; });
    return answer;
}

// Selects a row in all columns and sets the buttons to match; a row outside the list clears the
// selection. Since refreshList ends here, a refresh with a valid selection queues the select event
// again.
void CDlgSoce_Friend::selectIndex(int32_t row) {
    auto enable = [&](int32_t b, bool on) {
        if (m_buttons[b]) m_buttons[b]->setEnable(on);
    };
    if (row >= 0 && row < static_cast<int32_t>(m_rows.size())) {
        for (auto& list : m_columns) {
            if (!list) continue;
            list->select(row, false);
            recolour(list.get(), row);
        }
        enable(kBtnDelete, true);
        const FriendInfo* info = atRow(row);
        // The scripts are asked only about a friend who is online; for the others chat, summon and
        // teleport are simply disabled.
        if (info != nullptr && info->bOnline != 0) {
            enable(kBtnChat, true);
            const bool summon = lua(true, "CDlgSoce_Friend::selectIndex", "canSummonFriend");
            const bool teleport = lua(true, "CDlgSoce_Friend::selectIndex", "canTeleportFriend");
            enable(kBtnSummon, summon);
            enable(kBtnTeleport, teleport);
        } else {
            for (int32_t b : {kBtnChat, kBtnSummon, kBtnTeleport}) enable(b, false);
        }
        m_nSelected = row;
        queueEvent(kEventFriendSelect, 0);
        return;
    }
    // With nothing selected before, there is no change to report, so no event is queued.
    if (m_nSelected == -1) return;
    for (int32_t b : {kBtnDelete, kBtnChat, kBtnSummon, kBtnTeleport}) enable(b, false);
    m_nSelected = -1;
    queueEvent(kEventFriendSelect, 0);
}

// Marks the row in the picker alone and leaves m_nSelected as it is. The returned name belongs to
// the record and lasts only as long as the record does.
const char* CDlgSoce_Friend::pickName(int32_t row) {
    const FriendInfo* info = atRow(row);
    if (info == nullptr) return nullptr;
    if (GUI_listbox* names = nameListBox()) {
        names->select(row, false);
        recolour(names, row);
    }
    return info->friendCard.sName;
}

void CDlgSoce_Friend::clearAll() {
    m_friends.clear();
    m_rows.clear();
    // With no rows left, refreshList also clears the selection and disables the buttons through
    // selectIndex.
    refreshList();
}

// --- GUI events ---------------------------------------------------------------------

int32_t CDlgSoce_Friend::ProcessMsg(const GuiQueuedEvent& event) {
    Widget* sender = event.sender.get();
    if (event.Type == GUIEVENT_MOUSECLICK) {
        if (game::isCloseButtonClick(*this, event)) {
            Show(false, true);
            return kDlgHandled;
        }
        // From here sender is not null, so it cannot equal the null entry of a button missing from
        // the layout.
        if (sender == nullptr) return kDlgNotHandled;
        if (sender == m_buttons[kBtnAdd].get()) {
            onAddButton();
            return kDlgHandled;
        }
        if (sender == m_buttons[kBtnDelete].get()) {
            confirmDelete(m_nSelected);
            return kDlgHandled;
        }
        if (sender == m_buttons[kBtnChat].get()) {
            whisperTo(m_nSelected);
            return kDlgHandled;
        }
        if (sender == m_buttons[kBtnSummon].get()) {
            // No result is read from this script, so summonFriVIP runs in either case and makes
            // its own checks.
            game::world::callScript("CDlgSoce_Friend::ProcessMsg", "EnchantItem", "checkCanSummon", {});
            summonFriVIP(m_nSelected);
            return kDlgHandled;
        }
        if (sender == m_buttons[kBtnTeleport].get()) {
            teleportToFriend(m_nSelected);
            return kDlgHandled;
        }
        return kDlgNotHandled;
    }
    const bool onList = sender != nullptr && std::any_of(std::begin(m_columns), std::end(m_columns),
                                                         [&](const auto& list) { return list.get() == sender; });
    if (!onList) return kDlgNotHandled;
    if (event.Type == GUIEVENT_MOUSEDOUBLECLICK) {
        // Data1 only shows that the click hit an existing row; the whisper goes to the selected
        // friend.
        if (event.Data1 >= 0 && event.Data1 < static_cast<int32_t>(m_rows.size()) && m_nSelected >= 0)
            whisperTo(m_nSelected);
        return kDlgHandled;
    }
    if (event.Type == GUIEVENT_SELECTCHANGE) {
        // A Data1 outside the rows, such as -1, clears the selection.
        selectIndex(event.Data1);
        return kDlgHandled;
    }
    return kDlgNotHandled;
}

void CDlgSoce_Friend::onAddButton() {
    // The limit is tested before the input box opens; addFriendByName and addFriendByDBID do not
    // repeat it.
    if (getFriendCount() >= kMaxFriends) {
        game::ShowHintM("FRIENDLIST_FULL", kMaxFriends);
        return;
    }
    CInputBox* box = CInputBox::GetInstance();
    if (box == nullptr) return;
    // A second click on the add button closes the open box.
    if (box->IsShow()) {
        box->Show(false, true);
        return;
    }
    // The two buttons of the box serve as two ways to add: OK takes the input as a name and Cancel
    // takes it as an id, and the captions set below say so.
    box->m_funcOnOk.make(this, &CDlgSoce_Friend::onInputAddByName);
    box->m_funcOnCancel.make(this, &CDlgSoce_Friend::onInputAddByID);
    // The three texts are copied before the next lookup can reuse a buffer.
    const std::string caption = g_StringRes.GetString("ADD_FRIEND_HINT");
    const std::string ok = g_StringRes.GetString("ADD_FRIEND_BUTTON_NAME");
    const std::string cancel = g_StringRes.GetString("ADD_FRIEND_BUTTON_ID");
    box->ShowInput(caption.c_str(), "", 0, CInputBox::kNoMaximum, ok.c_str(), cancel.c_str());
    box->BringToTop();
}

namespace {
std::string inputText() {
    GUI_edit* edit = CInputBox::IsCreated() ? CInputBox::GetInstance()->getEdit() : nullptr;
    if (edit == nullptr) return {};
    // The caption is prepared before it is read; without an input box the text is empty.
    edit->prepareCaption();
    return edit->getCaption();
}
}  // namespace

void CDlgSoce_Friend::onInputAddByName() {
    const std::string name = inputText();
    // An empty input is passed on too, and addFriendByName answers it with its message about valid
    // names.
    addFriendByName(name.c_str());
}

void CDlgSoce_Friend::onInputAddByID() {
    // atoi gives 0 for an empty input or one that does not begin with a number, and the next line
    // drops that without a message.
    const int32_t id = std::atoi(inputText().c_str());
    if (id != 0) addFriendByDBID(id);
}

bool CDlgSoce_Friend::createPromptInfo(Widget* widget, GUIPrompt& prompt) {
    // The base class goes first; only if it has no prompt does a row of the name column show its
    // friend's full name.
    if (CDlgBase::createPromptInfo(widget, prompt)) return true;
    if (widget == nullptr || widget != m_columns[kColName].get()) return false;
    const FriendInfo* info = atRow(_nPromptData1);
    if (_nPromptData1 < 0 || info == nullptr) return false;
    prompt.clear();
    prompt.addLine(nameOf(*info).c_str());
    return true;
}

// --- actions on the selected friend -------------------------------------------------

void CDlgSoce_Friend::whisperTo(int32_t row) {
    const FriendInfo* info = atRow(row);
    if (info == nullptr) return;
    const std::string name = nameOf(*info);
    CDlgChat* chat = CDlgChat::GetInstance();
    chat->setChatType(1);
    chat->setTarget(name.c_str());
    chat->focusInput();
}

void CDlgSoce_Friend::confirmDelete(int32_t row) {
    const FriendInfo* info = atRow(row);
    if (info == nullptr) return;
    const std::string text = keyText("DEL_FRIEND", {nameOf(*info)}, 100);
    // The box carries the friend's id and not the row, so a refresh or a new selection while it is
    // open does not change who is deleted.
    CMsgBox::MsgBox(text.c_str(), nullptr, kStyleOkCancel, &CDlgSoce_Friend::sendDeleteFriend,
                    intptr_t(int32_t(info->friendCard.nDBID)), nullptr, 0, false, 0);
}

// Only asks the server; the row disappears when OnA2CFriendDelete arrives.
void CDlgSoce_Friend::sendDeleteFriend(intptr_t dbid) { send(deleteRequest(int32_t(dbid))); }

void CDlgSoce_Friend::summonFriVIP(int32_t row) {
    const FriendInfo* info = atRow(row);
    if (info == nullptr) return;
    if (info->bOnline == 0) {
        game::ShowHint("FRIEND_NOT_ONLINE");
        return;
    }
    const int32_t id = info->friendCard.nDBID;
    // With the switch set, the request goes out at once if the script agrees. Otherwise
    // CDecreasePointHint asks first, and its OK button sends the request through sendVIPRequest.
    if ((ownSwitches() & kSwitchFreeSummon) != 0) {
        if (!lua(true, "CDlgSoce_Friend::summonFriVIP", "canSummonFriend")) return;
        // Disabled before sending, so a second click does not repeat the request; the next
        // selectIndex may enable it again.
        if (m_buttons[kBtnSummon]) m_buttons[kBtnSummon]->setEnable(false);
        send(summonRequest(id));
        return;
    }
    CDecreasePointHint::setTarget(id, "");
    CDecreasePointHint::GetInstance()->Show(true, true);
}

void CDlgSoce_Friend::teleportToFriend(int32_t row) {
    const FriendInfo* info = atRow(row);
    if (info == nullptr) return;
    const int32_t map = info->friendCard.wMapID;
    // The script gets the friend's map id, and the 1 returned by the lambda is the number of
    // values pushed. It runs before the online test, and no result is read.
    game::world::callScript("CDlgSoce_Friend::teleportToFriend", "EnchantItem", "checkCanTeleport",
                            [map](lua_State* L) {
                                lua_pushinteger(L, map);
                                return 1;
                            });
    if (info->bOnline == 0) {
        game::ShowHint("FRIEND_NOT_ONLINE");
        return;
    }
    const std::string name = nameOf(*info);
    if ((ownSwitches() & kSwitchFreeSummon) != 0) {
        if (!lua(true, "CDlgSoce_Friend::teleportToFriend", "canTeleportFriend")) return;
        if (m_buttons[kBtnTeleport]) m_buttons[kBtnTeleport]->setEnable(false);
        send(teleportRequest(name.c_str()));
        return;
    }
    // Id 0 marks this as a teleport, which goes by name where a summon goes by id.
    CDecreasePointHint::setTarget(0, name.c_str());
    CDecreasePointHint::GetInstance()->Show(true, true);
}

// A nonzero id means a summon and wins over a name; otherwise a name means a teleport. With
// neither, nothing is sent.
void CDlgSoce_Friend::sendVIPRequest(int32_t dbid, const char* name) {
    if (dbid != 0)
        send(summonRequest(dbid));
    else if (name != nullptr && name[0] != '\0')
        send(teleportRequest(name));
}

// --- adding ---------------------------------------------------------------------------

bool CDlgSoce_Friend::addFriendByDBID(int32_t dbid) {
    CClientCharBase* user = socialWorld().user();
    // The character type is tested before the cast, because DBID is read through
    // CClientCharPlayer.
    if (user != nullptr && (user->GetCharType() == CHARTYPE_USER || user->GetCharType() == CHARTYPE_PLAYER) &&
        static_cast<CClientCharPlayer*>(user)->DBID() == dbid) {
        game::ShowHint("FRIEND_ADDSELF");
        return false;
    }
    if (getFriendInfo(dbid) != nullptr) {
        game::ShowHint("FRIEND_ALREADYEXIST");
        return false;
    }
    CClientCharBase* other = socialWorld().playerByDBID(dbid);
    // The switch can be read only if the player is found in the world. For anybody else the
    // request goes out and the decision is left to the server.
    if (other != nullptr && (other->GetCharType() == CHARTYPE_PLAYER || other->GetCharType() == CHARTYPE_USER) &&
        (static_cast<CClientCharPlayer*>(other)->getSwitches() & kSwitchRefuseFriends) != 0) {
        game::ShowHint("FRIEND_TARGET_SWITCHOFF");
        return false;
    }
    send(addByIdRequest(dbid));
    // True means the request was sent, not that the friend was added.
    return true;
}

bool CDlgSoce_Friend::addFriendByName(const char* name) {
    // The length counts bytes and not characters, and must leave room in the field for the closing
    // zero.
    if (name == nullptr || name[0] == '\0' || std::strlen(name) >= kNameField) {
        // The word is copied first, because keyText makes another string-table lookup that could
        // reuse the buffer.
        const std::string what = g_StringRes.GetString("NAME");
        const std::string text = keyText("STRING_VALID", {what, 20}, 128);
        CMsgBox::MsgBox(text.c_str(), nullptr, 0, nullptr, 0, nullptr, 0, false, 0);
        return false;
    }
    CClientCharBase* user = socialWorld().user();
    if (user != nullptr && user->getName() == name) {
        game::ShowHint("FRIEND_ADDSELF");
        return false;
    }
    if (findByName(name) != nullptr) {
        game::ShowHint("FRIEND_ALREADYEXIST");
        return false;
    }
    send(addByNameRequest(name));
    return true;
}

// --- server messages ------------------------------------------------------------------

int32_t CDlgSoce_Friend::OnA2CFriendList(const uint8_t* message, uint32_t length) {
    // The length is checked twice: first that the count byte exists, then that all the records it
    // announces do. Two records need 3 + 2 * kRecordBytes bytes.
    if (refused("OnA2CFriendList", length, 3)) return -1;
    const uint32_t count = message[2];
    if (refused("OnA2CFriendList", length, 3 + count * kRecordBytes)) return -1;
    for (uint32_t i = 0; i < count; ++i) {
        FriendInfo info;
        std::memcpy(&info, message + 3 + i * kRecordBytes, sizeof info);
        // getFriendName and getNameByIndex hand out this field as a plain string, so its last byte
        // is forced to zero.
        info.friendCard.sName[sizeof info.friendCard.sName - 1] = '\0';
        // A known id is overwritten and friends not in the message stay, so this merges into the
        // map; clearAll is what empties it.
        m_friends[info.friendCard.nDBID] = info;
    }
    refreshList();
    return 0;
}

int32_t CDlgSoce_Friend::OnA2CFriendAdd(const uint8_t* message, uint32_t length) {
    if (refused("OnA2CFriendAdd", length, 2 + kCardBytes)) return -1;
    FriendInfo info;
    // The message holds just the card, so the rest of the record is zeroed and the friend is then
    // marked online.
    std::memset(&info, 0, sizeof info);
    std::memcpy(&info.friendCard, message + 2, kCardBytes);
    info.friendCard.sName[sizeof info.friendCard.sName - 1] = '\0';
    info.bOnline = 1;
    const int32_t id = info.friendCard.nDBID;
    m_friends[id] = info;
    const std::string name = nameOf(info);
    game::ShowHintM("FRIEND_ADD", name, name);
    // The lists are rebuilt before the event is queued, so a script handling it finds the new
    // friend in its row.
    refreshList();
    queueEvent(kEventFriendAdded, id);
    return 0;
}

int32_t CDlgSoce_Friend::OnA2CFriendDelete(const uint8_t* message, uint32_t length) {
    if (refused("OnA2CFriendDelete", length, 6)) return -1;
    const int32_t id = readI32(message + 2);
    auto it = m_friends.find(id);
    // An id that is not in the map is logged but still returns 0; -1 is kept for records that are
    // too short.
    if (it == m_friends.end()) {
        logError("[CDlgSoce_Friend::OnA2CFriendDelete]: 好友不存在！\n");
        return 0;
    }
    // The name is copied before the erase destroys the record it comes from.
    const std::string name = nameOf(it->second);
    game::ShowHintM("FRIEND_DEL", name, name);
    m_friends.erase(it);
    refreshList();
    queueEvent(kEventFriendDeleted, id);
    return 0;
}

int32_t CDlgSoce_Friend::OnA2CFriendState(const uint8_t* message, uint32_t length) {
    if (refused("OnA2CFriendState", length, 7)) return -1;
    const int32_t id = readI32(message + 2);
    FriendInfo* info = record(id);
    if (info == nullptr) return 0;
    const uint8_t kind = message[6];
    // The value is one byte for kinds 0 and 2, two for 1, 3 and 4; kinds 3
    // and 4 carry the notify byte after it.
    uint32_t needed = 7;
    if (kind == 0 || kind == 2) needed = 8;
    if (kind == 1) needed = 9;
    if (kind == 3 || kind == 4) needed = 10;
    if (refused("OnA2CFriendState", length, needed)) return -1;
    const std::string name = nameOf(*info);
    // Bytes 7 to 9 are read only for the kinds whose larger size was checked above.
    const uint16_t wide = kind == 1 || kind == 3 || kind == 4 ? vexel::netio::getLE16(message + 7) : 0;
    const bool notify = (kind == 3 || kind == 4) && message[9] != 0;
    switch (kind) {
        case 0:
            // Online friends are listed first, so this change can move the friend to another row
            // in the refresh at the end.
            info->bOnline = message[7] != 0 ? 1 : 0;
            if (!hintsHidden()) {
                if (info->bOnline != 0)
                    game::ShowHintM("FRIEND_ONLINE", name, name);
                else
                    game::ShowHintM("FRIEND_OFFLINE", name);
            }
            break;
        case 1: info->friendCard.wMapID = wide; break;
        case 2: info->friendCard.cLvl = message[7]; break;
        case 3:
            if (notify) {
                // The old value must be read before the new one is stored below. Going from 40 to
                // 55 shows the ADD hint with 55, the new total and not the difference; an equal
                // value shows nothing.
                const uint16_t before = info->friendCard.wFavorToOther;
                if (wide > before) {
                    game::ShowHintM("FRIENDSHIP_TO_OTHER_ADD", name, int32_t(wide));
                    if (CClientCharBase* user = socialWorld().user()) user->addEffect("buff01", 2);
                } else if (wide < before) {
                    game::ShowHintM("FRIENDSHIP_TO_OTHER_SUB", name, int32_t(wide));
                }
            }
            info->friendCard.wFavorToOther = wide;
            break;
        case 4:
            if (notify) {
                if (wide < info->friendCard.wFavorToSelf) {
                    game::ShowHintM("FRIENDSHIP_TO_SELF_SUB", name, int32_t(wide));
                } else {
                    game::ShowHintM("FRIENDSHIP_TO_SELF_ADD", name, int32_t(wide));
                    // The effect plays on the friend's character, if that player is found in the
                    // world, whereas kind 3 plays it on the user's own.
                    if (CClientCharBase* other = socialWorld().playerByDBID(id)) other->addEffect("buff01", 2);
                }
            }
            info->friendCard.wFavorToSelf = wide;
            break;
        case 5:
            game::ShowHintM("FRIEND_ROLE_DEL", name);
            // After the erase info points to a record that is gone, so nothing below may use it;
            // the hint took its name from the copy.
            m_friends.erase(id);
            break;
        default: break;
    }
    refreshList();
    return 0;
}

int32_t CDlgSoce_Friend::OnA2CFriendAddRequest(const uint8_t* message, uint32_t length) {
    if (refused("OnA2CFriendAddRequest", length, 6)) return -1;
    const int32_t requester = readI32(message + 2);
    // The name runs from byte 6 to its zero or to the end of the message, so a name of no bytes is
    // accepted as empty.
    const std::string name = boundedText(message, length, 6);
    s_nRequestDBID = requester;
    const std::string text = keyText("FRIEND_REQUEST", {name}, 128);
    // Each box answers its own requester: the id rides in the box's data.
    CMsgBox::MsgBox(text.c_str(), "", kStyleAcceptRefuse, &CDlgSoce_Friend::requestAccept, intptr_t(requester),
                    &CDlgSoce_Friend::requestRefuse, intptr_t(requester), false, kRequestSeconds);
    return 0;
}

void CDlgSoce_Friend::requestAccept(intptr_t requester) { requestAnswer(int32_t(requester), true); }
void CDlgSoce_Friend::requestRefuse(intptr_t requester) { requestAnswer(int32_t(requester), false); }

// Takes both answers with the id the box carried. An id of 0 names nobody, so it is logged and not
// sent.
void CDlgSoce_Friend::requestAnswer(int32_t requester, bool accept) {
    if (requester == 0) {
        logError("[CDlgSoce_Friend::requestAnswer]: _nRequestDBID Error! \r\n");
        return;
    }
    send(answerRequest(requester, accept));
}

int32_t CDlgSoce_Friend::OnA2CFriendAddAnswer(const uint8_t* message, uint32_t length) {
    if (refused("OnA2CFriendAddAnswer", length, 2)) return -1;
    std::string name = boundedText(message, length, 2);
    // Cut to what a record's name field can hold, so that the comparison in findByName works on
    // equal terms with stored names.
    name.resize(game::fitCp936(name.c_str(), kNameField - 1));
    game::ShowHintM("FRIEND_OTHERADD", name, name);
    game::ShowHintM("FRIEND_OTHERADD_HINT", name);
    // Someone already in the list needs no question about being added in return.
    if (findByName(name.c_str()) != nullptr) return 0;
    const std::string text = keyText("FRIEND_AUTO_REQUEST", {name}, 128);
    // The box's data is the key of a 21-byte copy of the name, kept here
    // until the box is answered either way.
    static intptr_t lastKey = 0;
    // A fresh key for each box lets several be open at once, even for the same name, without one
    // answer removing another's entry.
    const intptr_t key = ++lastKey;
    pendingNames()[key] = name;
    CMsgBox::MsgBox(text.c_str(), "", kStyleAcceptRefuse, &CDlgSoce_Friend::onAutoRequestOK, key,
                    &CDlgSoce_Friend::onAutoRequestDropped, key, false, kRequestSeconds);
    return 0;
}

// The map is created on first use and shared by all the boxes, as their callbacks are static and
// receive just the key.
std::map<intptr_t, std::string>& CDlgSoce_Friend::pendingNames() {
    static std::map<intptr_t, std::string> names;
    return names;
}

void CDlgSoce_Friend::onAutoRequestOK(intptr_t key) {
    auto it = pendingNames().find(key);
    // A key that is no longer in the map was already dealt with, and nothing happens.
    if (it == pendingNames().end()) return;
    char name[kNameField] = {};
    // The name moves to a local array because the erase below frees the stored string. The array
    // starts as zeros and its last byte is not written, so the copy stays terminated.
    std::memcpy(name, it->second.data(), std::min(it->second.size(), kNameField - 1));
    pendingNames().erase(it);
    // The usual checks run again here, since the name may have become a friend while the box was
    // open.
    GetInstance()->addFriendByName(name);
}

// Without this erase the names of refused boxes would pile up in the map.
void CDlgSoce_Friend::onAutoRequestDropped(intptr_t key) { pendingNames().erase(key); }

int32_t CDlgSoce_Friend::OnA2CFriendName(const uint8_t* message, uint32_t length) {
    if (refused("OnA2CFriendName", length, 6)) return -1;
    FriendInfo* info = record(readI32(message + 2));
    if (info == nullptr) return 0;
    const std::string name = boundedText(message, length, 6);
    char* field = info->friendCard.sName;
    // The field is cleared first so that nothing of a longer old name remains behind a shorter new
    // one. At most kNameField - 1 bytes follow, which leaves the closing zero.
    std::memset(field, 0, sizeof info->friendCard.sName);
    std::memcpy(field, name.data(), game::fitCp936(name.c_str(), kNameField - 1));
    refreshList();
    return 0;
}

int32_t CDlgSoce_Friend::OnA2CPlayerImmediate(const uint8_t* message, uint32_t length) {
    if (refused("OnA2CPlayerImmediate", length, 6)) return -1;
    FriendInfo* info = record(readI32(message + 2));
    // An unknown friend gives -1 here and success gives 1, unlike the other handlers, which return
    // 0 in both cases.
    if (info == nullptr) return -1;
    // The whole message is passed on, header included. No refresh follows, because none of the
    // columns shows this part of the card.
    info->friendCard.smsInfo.applyChange(message, length);
    return 1;
}
