// A character's 60 script buffers: typed values the scripts and the server
// hang on it (camps, the evil mark, glows). The own character's whole list
// arrives in message 816; message 951 removes one of a player in view.
#include <cstring>

#include "game/app/GameTables.h"
#include "game/app/MyView.h"
#include "game/characters/ClientCharBase.h"
#include "game/lua/LuaBufferFunc.h"
#include "game/world/Game.h"
#include "game/dialogs/items/DlgEquip.h"
#include "kernel/runtime/Log.h"
#include "netio/MsgQueue.h"

using vexel::kernel::logError;

namespace {

// Adding or removing a single buffer of this type or of kTypeEvil calls changeEmbedEffect; other
// types leave the effect alone.
constexpr int32_t kTypeGlow = 1;
constexpr int32_t kTypeEvil = 9;
// The size in memory is also the stride of the records in message 816. They are copied straight
// into the struct, so a change to its layout changes how the message is read.
constexpr uint32_t kRecordSize = sizeof(tarrow::LuaBufferData);
constexpr uint32_t kListHeader = 6;  // message id, record count

bool validIndex(int32_t id) { return id >= 0 && id < CClientCharBase::kLuaBuffers; }

void refreshEquipDialog() {
    if (CDlgEquip::IsCreated()) CDlgEquip::GetInstance()->refreshAll(false);
}

}  // namespace

// Hands out a copy, so the table cannot be changed through it. A bad index gives an empty record,
// whose _nID of 0 is also the mark of a free entry.
tarrow::LuaBufferData CClientCharBase::getLuaBuffer(int32_t id) const {
    if (!validIndex(id)) {
        logError("[CClientCharBase::getLuaBuffer]: nIndex(%d) error! \r\n", id);
        return tarrow::LuaBufferData{};
    }
    return luaBuffers_[id];
}

// Writes over whatever the entry holds. The count rises only when the entry was free, so putting
// type 5 over type 3 at the same index leaves it unchanged.
void CClientCharBase::addLuaBuffer(int32_t id, int32_t type, int32_t value, bool notify) {
    if (!validIndex(id)) {
        logError("[CClientCharBase::addLuaBuffer]: nIndex(%d) error! \r\n", id);
        return;
    }
    tarrow::LuaBufferData& entry = luaBuffers_[id];
    if (entry._nID == 0) ++luaBufferCount_;
    entry._nIndex = static_cast<uint8_t>(id);
    entry._nID = type;
    entry._nTime = value;
    if (type == kTypeEvil) evilFlag_ = 1;
    if (type == kTypeEvil || type == kTypeGlow) changeEmbedEffect();
    // With notify false the dialog is not refreshed here, which leaves that to the caller.
    if (notify && charType_ == CHARTYPE_USER) refreshEquipDialog();
}

// True only when an entry in use was removed. A bad index or an entry already free is logged and
// changes nothing.
bool CClientCharBase::delLuaBuffer(int32_t id) {
    if (!validIndex(id)) {
        logError("[CClientCharBase::delLuaBuffer]: nIndex(%d) error! \r\n", id);
        return false;
    }
    tarrow::LuaBufferData& entry = luaBuffers_[id];
    if (entry._nID == 0) {
        logError("[CClientCharBase::delLuaBuffer]: buffer(nIndex: %d) already del! \r\n", id);
        return false;
    }
    // Kept aside because the entry is cleared next, and the steps after that still depend on the
    // type.
    const int32_t type = entry._nID;
    entry = tarrow::LuaBufferData{};
    if (luaBufferCount_ > 0) --luaBufferCount_;
    if (type == kTypeEvil) evilFlag_ = 0;
    if (type == kTypeEvil || type == kTypeGlow) changeEmbedEffect();
    // The buffer scripts say which types change the own player's values.
    if (charType_ == CHARTYPE_USER && luaIsLuaBufferBaseFunc(type)) refreshEquipDialog();
    return true;
}

// A linear search by type, not by index. Asking for type 0 amounts to asking whether an entry is
// free.
bool CClientCharBase::hasLuaBufferType(int32_t type) const {
    // The count is never below the entries in use: with none counted every
    // entry is empty (type 0), and the 60 need not be read.
    if (luaBufferCount_ == 0) return type == 0;
    for (const tarrow::LuaBufferData& entry : luaBuffers_)
        if (entry._nID == type) return true;
    return false;
}

// Replaces the whole table. The caller must make sure that count records can be read, as
// OnA2CLuaBufferList does; a null pointer just empties the table.
uint32_t CClientCharBase::setLuaBuffers(uint32_t count, const uint8_t* records) {
    for (tarrow::LuaBufferData& entry : luaBuffers_) entry = tarrow::LuaBufferData{};
    luaBufferCount_ = 0;
    evilFlag_ = 0;
    for (uint32_t i = 0; records != nullptr && i < count; ++i) {
        tarrow::LuaBufferData record;
        // Copied out because the records start at byte 6 of the message and need not be aligned.
        std::memcpy(&record, records + static_cast<size_t>(i) * kRecordSize, kRecordSize);
        if (!validIndex(record._nIndex)) {
            logError("[CClientCharBase::setLuaBuffers]: nIndex(%d) error! \r\n", static_cast<int>(record._nIndex));
            continue;
        }
        if (record._nID == 0) continue;
        tarrow::LuaBufferData& entry = luaBuffers_[record._nIndex];
        // When an index comes twice the last record wins and is counted once: two records for
        // index 4 leave a count of 1.
        if (entry._nID == 0) ++luaBufferCount_;
        entry = record;
    }
    // Taken from the finished table, since a later record may have replaced an evil one.
    evilFlag_ = hasLuaBufferType(kTypeEvil) ? 1 : 0;
    changeEmbedEffect();
    return count * kRecordSize;
}

int32_t CClientCharBase::OnA2CLuaBufferList(vexel::netio::NetInfo* /*connection*/, const uint8_t* message,
                                            uint32_t length) {
    uint32_t count = 0;
    if (message == nullptr || length < kListHeader) {
        logError("[CClientCharBase::OnA2CLuaBufferList] the message is %u bytes.\r\n", length);
        return -1;
    }
    std::memcpy(&count, message + 2, sizeof count);
    // Computed in 64 bits: in 32 bits a huge count could wrap to a small product and pass the
    // test.
    if (kListHeader + static_cast<uint64_t>(count) * kRecordSize > length) {
        logError("[CClientCharBase::OnA2CLuaBufferList] %u records do not fit in %u bytes.\r\n", count, length);
        return -1;
    }
    setLuaBuffers(count, message + kListHeader);
    return 0;
}

// The id is compared with the user first and then looked up among the players. One found in
// neither place is ignored, and the result is still 0.
int32_t CGame::OnA2CDelLuaBuffer(vexel::netio::NetInfo* /*connection*/, const uint8_t* message, uint32_t length) {
    // id (2), the player's object id (8), the buffer index (1).
    if (message == nullptr || length < 11) {
        logError("[CGame::OnA2CDelLuaBuffer] the message is %u bytes.\r\n", length);
        return -1;
    }
    vexel::kernel::rvMPID id;
    std::memcpy(&id.Key, message + 2, 4);
    std::memcpy(&id.Index, message + 6, 4);
    CClientCharBase* player = nullptr;
    if (m_pUser != nullptr && m_pUser->MPID() == id) {
        player = m_pUser;
    } else {
        auto found = m_mapPlayers.find(id);
        if (found != m_mapPlayers.end()) player = found->second;
    }
    // The index byte can be 0..255; delLuaBuffer refuses 60 and above.
    if (player != nullptr) player->delLuaBuffer(message[10]);
    return 0;
}

namespace {

// Turns a member function into the plain function a consumer slot holds. The void pointer must
// have been made from an Owner*, which is why slot 816 converts the user to CClientCharBase*
// first.
template <class Owner, int32_t (Owner::*Operation)(vexel::netio::NetInfo*, const uint8_t*, uint32_t)>
int32_t call(void* owner, vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t* length) {
    // Only the bits under the mask are the size. A missing length counts as 0, which both handlers
    // refuse as too short.
    const uint32_t size = length != nullptr ? (*length & vexel::netio::kPackSizeMask) : 0;
    return (static_cast<Owner*>(owner)->*Operation)(connection, message, size);
}

// The bool exists only so that the slots are filled during static initialisation. Each slot looks
// its owner up by function, so it stays usable as characters and views come and go.
const bool g_bufferConsumers = [] {
    game::MsgConsumer* slots = game::gameTables().msgConsumers;
    // The own character's list; none before the own character exists.
    slots[816] = {[]() -> void* { return static_cast<CClientCharBase*>(worldUser()); },
                  &call<CClientCharBase, &CClientCharBase::OnA2CLuaBufferList>};
    slots[951] = {[]() -> void* {
                      MyView* view = peekTheView();
                      return view != nullptr ? view->peekGame() : nullptr;
                  },
                  &call<CGame, &CGame::OnA2CDelLuaBuffer>};
    return true;
}();

}  // namespace
