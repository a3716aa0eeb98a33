/*
 * Gives Lua scripts access to item records, the item database's records, recipes and the fatigue
 * settings. Small free functions read or write one field each, and the register functions bind
 * them to luabind classes under the names scripts use. Writes to an item go straight into the
 * record the script holds, while the database's records have getters only. The fatigue setters all
 * write to one shared settings object. A base class has to be registered before the class that
 * derives from it, which fixes the order inside the item and recipe registrations.
 */
#include "game/data/DataLua.h"

#include "game/data/GameClock.h"
#include "game/data/ItemDB.h"
#include "game/data/Item.h"
#include "library/luabind/luabind.h"

namespace {

using tarrow::Item;
using tarrow::ItemStallInfo;

// Accessors by value: the record's fields are byte-aligned images.
uint32_t getId(const Item& i) { return i._nID; }
// The setters store what they are given without consulting the item database. The parameter types
// set the ranges: 0..255 for slot and freeze, 0..65535 for count, maximum endurance and flag.
void setId(Item& i, uint32_t v) { i._nID = v; }
uint8_t getSlot(const Item& i) { return i._cSlot; }
void setSlot(Item& i, uint8_t v) { i._cSlot = v; }
uint16_t getCount(const Item& i) { return i._wCountOrEndure; }
void setCount(Item& i, uint16_t v) { i._wCountOrEndure = v; }
uint16_t getEndureMax(const Item& i) { return i._wCurrEndureMax; }
void setEndureMax(Item& i, uint16_t v) { i._wCurrEndureMax = v; }
uint16_t getFlag(const Item& i) { return i._wFlag; }
void setFlag(Item& i, uint16_t v) { i._wFlag = v; }
uint8_t getFreeze(const Item& i) { return i._bFreeze; }
void setFreeze(Item& i, uint8_t v) { i._bFreeze = v; }
// Index out of 0..3 gives 0.
uint8_t getHole(const Item& i, int index) { return index >= 0 && index < 4 ? i.hole[index] : 0; }
// Index 3 is still read; 4 and -1 give 0, so a script may probe past the end.
uint8_t getAddPro(const Item& i, int index) { return index >= 0 && index < 4 ? i.addPro[index] : 0; }

uint32_t getPrice(const ItemStallInfo& s) { return s._nPrice; }
uint8_t getIndex(const ItemStallInfo& s) { return s._cIndex; }

// The item database's records, read-only. Index out of range gives 0.
using tarrow::ItemInfoBase;
using tarrow::ItemSet;

// The bound comes from the array's own type, so a record whose array changes length needs no edit
// here. For an array of 4, index 3 is read, while 4 and -1 give zero.
template <class T, size_t N>
auto at(const T (&values)[N], int index) {
    using V = decltype(+values[0]);
    // The unary plus in V yields a plain value instead of a reference into the packed record. It
    // also widens small types such as uint16_t to int, and the accessors' return types narrow them
    // back without loss.
    return index >= 0 && static_cast<size_t>(index) < N ? static_cast<V>(values[index]) : V{};
}

uint16_t setFunc(const ItemSet& s, int i) { return at(s.func, i); }
int32_t setValueX(const ItemSet& s, int i) { return at(s.valueX, i); }
int32_t setValueY(const ItemSet& s, int i) { return at(s.valueY, i); }

uint32_t infoId(const ItemInfoBase& b) { return b.nID; }
uint32_t infoType(const ItemInfoBase& b) { return b.nType; }
uint16_t infoCountMax(const ItemInfoBase& b) { return b.wCountOrEndureMax; }
uint16_t infoNeedTarget(const ItemInfoBase& b) { return b._wNeedTarget; }
// True when at least one bit is shared: a field of 5 matches kinds 4 but not kinds 2, and kinds 0
// matches nothing.
bool infoCheckTarget(const ItemInfoBase& b, uint32_t kinds) { return (b._wNeedTarget & kinds) != 0; }
uint16_t infoSetId(const ItemInfoBase& b) { return b._wSetID; }
uint8_t infoCondition(const ItemInfoBase& b, int i) { return at(b.condition, i); }
uint32_t infoConditionValue(const ItemInfoBase& b, int i) { return at(b.conditionValue, i); }
uint16_t infoFunc(const ItemInfoBase& b, int i) { return at(b.func, i); }
// Reaches Lua unsigned: a -1 from at becomes 4294967295, whereas the ItemSet accessors keep the
// sign.
uint32_t infoValueX(const ItemInfoBase& b, int i) { return static_cast<uint32_t>(at(b.valueX, i)); }
uint32_t infoValueY(const ItemInfoBase& b, int i) { return static_cast<uint32_t>(at(b.valueY, i)); }
uint8_t infoRare(const ItemInfoBase& b) { return b._cRare; }
uint32_t infoNextQuality(const ItemInfoBase& b) { return b._nNextQualityID; }

uint32_t recipeIcon1(const ManufactureRecipeClient& r) { return r._nIconID1; }
uint32_t recipeIcon2(const ManufactureRecipeClient& r) { return r._nIconID2; }

// This setter and the four after it replace the former value as given, with no range check.
void setTimeReduced(int seconds) { FatigueSettings::getInstance().timeToReduced = seconds; }
void setTimeExhausted(int seconds) { FatigueSettings::getInstance().timeToExhausted = seconds; }
void setCallNormal(int seconds) { FatigueSettings::getInstance().callNormal = seconds; }
void setCallReduced(int seconds) { FatigueSettings::getInstance().callReduced = seconds; }
void setCallExhausted(int seconds) { FatigueSettings::getInstance().callExhausted = seconds; }

}  // namespace

void registerItemLua(lua_State* L) {
    using namespace luabind;
    // The outer parentheses make the commas luabind's operator for chaining classes; bare commas
    // in a subscript are separate arguments from C++23 on. Item stands ahead of ItemStallInfo,
    // which names it as base. A property with a getter alone cannot be assigned by a script.
    module(L)[(class_<Item>("Item")
                   .property("_nID", &getId, &setId)
                   .property("_cSlot", &getSlot, &setSlot)
                   .property("_wCountOrEndure", &getCount, &setCount)
                   .property("_wCurrEndureMax", &getEndureMax, &setEndureMax)
                   .property("_wFlag", &getFlag, &setFlag)
                   .property("_bFreeze", &getFreeze, &setFreeze)
                   .def("GetEquipHole", &getHole)
                   .def("GetEquipAddPro", &getAddPro),
               class_<ItemStallInfo, Item>("ItemStallInfo")
                   .property("_nPrice", &getPrice)
                   .property("_cIndex", &getIndex),
               class_<ItemSet>("ItemSet")
                   .def("GetItemSetFunc", &setFunc)
                   .def("GetItemSetValueX", &setValueX)
                   .def("GetItemSetValueY", &setValueY),
               class_<ItemInfoBase>("ItemInfoBase")
                   .property("nID", &infoId)
                   .property("nType", &infoType)
                   .property("wCountOrEndureMax", &infoCountMax)
                   .property("_wNeedTarget", &infoNeedTarget)
                   .def("checkNeedTargetType", &infoCheckTarget)
                   .property("_wSetID", &infoSetId)
                   .def("getUseCondition", &infoCondition)
                   .def("getUseConditionValue", &infoConditionValue)
                   .def("getItemInfoBaseFunc", &infoFunc)
                   .def("getItemInfoBaseValueX", &infoValueX)
                   .def("getItemInfoBaseValueY", &infoValueY)
                   .property("_cRare", &infoRare)
                   .property("_nNextQualityID", &infoNextQuality))];
}

void registerFatigueLua(lua_State* L) {
    using namespace luabind;
    // The suffix DE goes with the reduced fields and NO with the exhausted ones. NO does not mean
    // normal, which has its own SetFatigueCallNormal.
    module(L)[(def("SetFatigueTime_DE", &setTimeReduced), def("SetFatigueTime_NO", &setTimeExhausted),
               def("SetFatigueCallNormal", &setCallNormal), def("SetFatigueCallDE", &setCallReduced),
               def("SetFatigueCallNO", &setCallExhausted))];
}

void registerRecipeLua(lua_State* L) {
    // Bound without members so that luabind knows the base and can pass a client recipe where a
    // ManufactureRecipe is expected.
    luabind::module(L)[luabind::class_<tarrow::ManufactureRecipe>("ManufactureRecipe")];
    // Has to follow the line above, because the client class names ManufactureRecipe as its base.
    registerRecipeClientLua(L);
}

void registerRecipeClientLua(lua_State* L) {
    using namespace luabind;
    module(L)[class_<ManufactureRecipeClient, tarrow::ManufactureRecipe>("ManufactureRecipeClient")
                  .property("_nIconID1", &recipeIcon1)
                  .property("_nIconID2", &recipeIcon2)];
}

// The first parameter only lets luabind call this as a method. The result is the pointer the
// database returned, passed on without a transfer of ownership, so Lua does not delete the recipe.
const ManufactureRecipeClient* getManufactureRecipeClient(const CClientCharUser&, uint32_t recipeId,
                                                          uint32_t professionType) {
    return g_ItemDB->getRecipe(recipeId, professionType);
}
