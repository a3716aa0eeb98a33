/*
 * Gives Lua scripts access to item records, stall entries and the fatigue times through luabind.
 * Small free functions copy single fields in and out, and registerItemLua binds them as properties
 * and methods. The fatigue setters write straight into the one FatigueSettings instance. Both
 * registration functions need an open Lua state and must run before a script uses the names.
 */
#include "game/app/data/DataLua.h"

#include "game/app/data/GameClock.h"
#include "game/app/data/Item.h"
#include "library/luabind/luabind.h"

namespace {

using tarrow::Item;
using tarrow::ItemStallInfo;

// Accessors by value: the record's fields are byte-aligned images.
uint32_t getId(const Item& i) { return i._nID; }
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
// The index comes from a script, so it is checked before the array is touched: -1 or 4 gives 0.
uint8_t getAddPro(const Item& i, int index) { return index >= 0 && index < 4 ? i.addPro[index] : 0; }

uint32_t getPrice(const ItemStallInfo& s) { return s._nPrice; }
uint8_t getIndex(const ItemStallInfo& s) { return s._cIndex; }

// This and the four setters below store the number as given, with no range check.
void setTimeReduced(int seconds) { FatigueSettings::getInstance().timeToReduced = seconds; }
void setTimeExhausted(int seconds) { FatigueSettings::getInstance().timeToExhausted = seconds; }
void setCallNormal(int seconds) { FatigueSettings::getInstance().callNormal = seconds; }
void setCallReduced(int seconds) { FatigueSettings::getInstance().callReduced = seconds; }
void setCallExhausted(int seconds) { FatigueSettings::getInstance().callExhausted = seconds; }

}  // namespace

void registerItemLua(lua_State* L) {
    using namespace luabind;
    // luabind needs a base class registered before its derived class, so Item must stay ahead of
    // ItemStallInfo. Properties bound without a setter are read-only in scripts.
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
                   .property("_cIndex", &getIndex))];
}

void registerFatigueLua(lua_State* L) {
    using namespace luabind;
    // The inner parentheses make the commas join the definitions into one scope, because the
    // module's operator[] takes a single argument.
    module(L)[(def("SetFatigueTime_DE", &setTimeReduced), def("SetFatigueTime_NO", &setTimeExhausted),
               def("SetFatigueCallNormal", &setCallNormal), def("SetFatigueCallDE", &setCallReduced),
               def("SetFatigueCallNO", &setCallExhausted))];
}
