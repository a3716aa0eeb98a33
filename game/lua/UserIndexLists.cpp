// The local player's list builders: the scripts hand a table and get the
// inventory slots (or pet slots) that hold an item (or a pet kind), keys
// from 1, with the total found as the result.
#include <cstring>

#include "game/app/GameTables.h"
#include "game/characters/ClientCharBase.h"
#include "game/data/ItemDB.h"
#include "game/lua/ClientLua.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/dialogs/progression/pets/DlgPet.h"
#include "kernel/runtime/Log.h"
#include "kernel/luahost/LuaManager.h"
#include "library/luabind/luabind.h"

namespace {

using luabind::object;
using vexel::kernel::logError;

constexpr int32_t kPetPositions = 20;
constexpr int32_t kNoPet = 127;
constexpr size_t kItemCountOffset = 5;
constexpr size_t kItemUseCountOffset = 15;
constexpr size_t kItemMatchIdOffset = 17;
constexpr size_t kItemMatchCountOffset = 19;

using clientlua::readAt;

// The checks every builder makes before it walks: a non-zero id and count
// (else the zero line), and a table to fill.
bool argumentsOk(const object& table, uint32_t id, int32_t count, const char* name, const char* zeroLine) {
    if (id == 0 || count == 0) {
        logError("[%s]: %s == 0 or nCount == 0! \r\n", name, zeroLine);
        return false;
    }
    return vexel::kernel::l3Kernel_GetLuaManager()->checkType(table, LUA_TTABLE, true, name);
}

bool slotLocked(int32_t slot) { return CDlgItem::GetInstance()->isSlotLocked(slot); }

// Walks the inventory: match tells whether a slot's record counts and how
// much it adds; every match is stored, and the walk stops once a limited
// total is reached. The total found; 0 when filling the table failed.
template <class Match>
int32_t walkInventory(const char* name, const object& table, int32_t count, bool includeLocked, Match match) {
    const CDlgItem* inventory = CDlgItem::GetInstance();
    return vexel::kernel::guardedLuaCall(name, 0, [&](lua_State*) {
        const int32_t capacity = inventory->getCapacity();
        int32_t total = 0;
        int32_t key = 1;
        for (int32_t slot = 0; slot < capacity && slot < 256; ++slot) {
            const tarrow::Item* item = inventory->getItem(slot);
            if (item == nullptr || item->_nID == 0) continue;
            if (!includeLocked && slotLocked(slot)) continue;
            int32_t adds = 0;
            if (!match(*item, adds)) continue;
            table[key++] = slot;
            total += adds;
            if (count != -1 && total >= count) break;
        }
        return total;
    });
}

}  // namespace

namespace clientlua {

int32_t makeItemIndexList(CClientCharUser&, const object& table, uint32_t itemId, int32_t count, bool includeLocked) {
    if (!argumentsOk(table, itemId, count, "luaMakeItemIndexList", "nItemID")) return 0;
    const bool stackable = (g_ItemDB->getItemInfo(itemId)->nType & tarrow::ItemKind::kStackable) != 0;
    return walkInventory("luaMakeItemIndexList", table, count, includeLocked,
                         [&](const tarrow::Item& item, int32_t& adds) {
                             // Items that hide their functions carry the id they
                             // stand for in their extra block.
                             const bool byExtra =
                                 (g_ItemDB->getItemInfo(item._nID)->nType & tarrow::ItemKind::kHideFunctions) != 0;
                             const bool matches = byExtra ? readAt<uint16_t>(&item, kItemMatchIdOffset) == itemId
                                                          : item._nID == itemId;
                             if (!matches) return false;
                             adds = !stackable ? 1
                                    : byExtra  ? readAt<uint16_t>(&item, kItemMatchCountOffset)
                                               : readAt<uint16_t>(&item, kItemCountOffset);
                             return true;
                         });
}

int32_t makeUseItemIndexList(CClientCharUser&, const object& table, uint32_t itemId, int32_t count,
                             bool includeLocked) {
    if (!argumentsOk(table, itemId, count, "luaMakeUseItemIndexList", "nItemID")) return 0;
    const uint32_t kind = g_ItemDB->getItemInfo(itemId)->nType;
    if ((kind & tarrow::ItemKind::kHasUseCount) == 0) {
        logError("[luaMakeUseItemIndexList]: type(%d) is not ITEM_USE_NUMBER! \r\n", static_cast<int32_t>(kind));
        return 0;
    }
    return walkInventory("luaMakeUseItemIndexList", table, count, includeLocked,
                         [&](const tarrow::Item& item, int32_t& adds) {
                             if (item._nID != itemId) return false;
                             adds = readAt<int32_t>(&item, kItemUseCountOffset);
                             return true;
                         });
}

int32_t makePetIndexList(CClientCharUser&, const object& table, uint32_t petId, int32_t count, bool includeLocked) {
    if (!argumentsOk(table, petId, count, "luaMakePetIndexList", "nPetID")) return 0;
    CDlgPet* pets = CDlgPet::GetInstance();
    const int32_t battle = pets->getBattleIndex();
    const int32_t shown = pets->getShowIndex();
    return vexel::kernel::guardedLuaCall("luaMakePetIndexList", 0, [&](lua_State*) {
        int32_t found = 0;
        for (int32_t position = 0; position < kPetPositions; ++position) {
            const int32_t index = pets->getIndexByListPos(position);
            if (index == kNoPet || index < 0 || index >= kPetPositions) continue;
            if (index == battle || index == shown) continue;
            if (!includeLocked && pets->isPetLocked(index)) continue;
            const tarrow::PetData* record = pets->getPetDataPtr(index);
            if (record == nullptr || uint32_t(record->_nMobID.get()) != petId) continue;
            table[++found] = index;
            if (count != -1 && found >= count) break;
        }
        return found;
    });
}

}  // namespace clientlua
