// The script side of the house model (its classes, "g_ClientHome", the
// housing free functions, the VIP item bridge), the lines a key adds to its
// item prompt, and the model's rows in the game's run-time tables (its Lua
// registration step and the housing functions' group).
#include <cstdio>

#include "engine/gui/popups/DlgPrompt.h"
#include "engine/gui/popups/Prompt.h"
#include "game/app/GameTables.h"
#include "game/data/GameClock.h"
#include "game/data/StringRes.h"
#include "game/lua/GameLua.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/dialogs/items/DlgItemFields.h"
#include "game/dialogs/items/housing/ClientHome.h"
#include "kernel/runtime/Log.h"
#include "kernel/luahost/LuaManager.h"
#include "library/luabind/luabind.h"

using game::items::bytesOf;
using game::items::field16;
using game::items::field32;
using game::items::infoOf;
using vexel::engine::QePrompt;

namespace {

// Colours are packed as red, green, blue, alpha from the high byte down: 0xeeee00ff is red 0xee,
// green 0xee, no blue, fully opaque.
constexpr uint32_t kYellow = 0xeeee00ffu;
constexpr uint32_t kOrange = 0xee6000ffu;
constexpr uint32_t kRed = 0xee0000ffu;
constexpr uint32_t kCyan = 0x00eeeeffu;
constexpr uint32_t kPlainYellow = 0xffff00ffu;
constexpr uint32_t kPlainRed = 0xff0000ffu;

const char* text(const char* key) { return g_StringRes.GetString(key); }

// Both numbers are compared as unsigned, so a negative energy turns into a huge value and ends up
// red. With a maximum of 500, 0 is red, 100 orange, 101 yellow and 501 red again. The low test
// comes before the maximum test, so 50 of 40 is orange.
uint32_t energyColour(int32_t energy, int32_t maximum) {
    const uint32_t e = uint32_t(energy);
    if (e == 0) return kRed;
    if (e <= 100) return kOrange;
    return e <= uint32_t(maximum) ? kYellow : kRed;
}

// Whether the prompt being built belongs to the inventory: only its own
// prompt names the key's slot in the request.
bool inventoryPrompt() {
    // Both dialogs are checked for existence first, so neither GetInstance is reached before its
    // dialog has been created.
    if (!vexel::engine::CDlgPrompt::IsCreated() || !CDlgItem::IsCreated()) return false;
    vexel::engine::Widget* target = vexel::engine::CDlgPrompt::GetInstance()->getTarget();
    return target != nullptr && vexel::engine::CDlgBase::ownerOf(target) == CDlgItem::GetInstance();
}

// Getter behind the script property nStr; the text is fetched through getStr on each read.
std::string keyText(ClientHome::Home_Key_Info& line) { return line.getStr(); }

// The housing free functions of the scripts.
int32_t getDormPayItem() { return ClientHome::dormPayItem(); }
int32_t getApartmentPayItem() { return ClientHome::apartmentPayItem(); }
// Writes through the reference that dormPayItem or apartmentPayItem returns, the same storage the
// getters read. A value of 0, a negative one or 0x7fffffff is dropped without a log line, and the
// previous id stays.
void setPayItem(int32_t& slot, int32_t value) {
    if (value >= 1 && value <= 0x7ffffffe) slot = value;
}
void setDormPayItem(int32_t value) { setPayItem(ClientHome::dormPayItem(), value); }
void setApartmentPayItem(int32_t value) { setPayItem(ClientHome::apartmentPayItem(), value); }
bool checkShowHomeDebt() { return ClientHome::GetInstance().checkShowHomeDebt(); }

// A module without a name puts these functions straight into the script globals. The strings are
// what scripts call, so renaming a C++ function is harmless while changing a string breaks its
// callers.
void registerHomeFunctions(lua_State* L) {
    luabind::module(L)[(luabind::def("checkShowHomeDebt", &checkShowHomeDebt),
                        luabind::def("getHomeDormPayItemId", &getDormPayItem),
                        luabind::def("setHomeDormPayItemId", &setDormPayItem),
                        luabind::def("getHomeApartmentItemId", &getApartmentPayItem),
                        luabind::def("setHomeApartmentItemId", &setApartmentPayItem))];
}

}  // namespace

// Adds one of three texts for a key or title deed. If the house details are cached and their lock
// number equals the key's stamp, the details are shown. Otherwise a non-zero stamp sends a query
// and shows a waiting line, and a zero stamp shows the address with the invalid-key line.
void ClientHome::createKeyPrompt(const tarrow::Item& item, QePrompt& prompt) {
    if (item._nID == 0u) return;
    if ((infoOf(item._nID).flag & (kKindChiefKey | kKindSubKey | kKindTitleDeed)) == 0) return;
    const uint8_t zone = bytesOf(item)[game::items::kOffsetKeyZone];
    const uint16_t address = field16(item, game::items::kOffsetKeyHome);
    const uint32_t lock = field32(item, game::items::kOffsetKeyStamp);
    const std::string where = getAddressText(zone, address);
    const tarrow::HomeQueryInfo* info = findHomeInfo(zone, address);
    // A cached house alone is not enough: its lock number must match too, so a key with another
    // stamp never shows the details.
    if (info != nullptr && info->lockNumber == lock) {
        prompt.setColor(kYellow);
        prompt.addRawLine(kYellow, u"");
        QePrompt::AddLine(prompt, "%s %s", text("HOME_ADDRESS"), where.c_str());
        // A house without a weekly rent has no deadline to show.
        const std::optional<int64_t> deadline = rentDeadline(info->balance, info->lastPay, info->rental, GameClock::now());
        // Zero or less means rent is owed, counted in started weeks: a deadline of exactly 0 gives
        // 1, and one full week overdue gives 2.
        if (deadline && *deadline <= 0) {
            prompt.setColor(kRed);
            QePrompt::AddLine(prompt, "%s %s%d%s", text("HOME_DEADLINE"), text("HOME_OWE"),
                              int32_t(-*deadline / kWeek + 1), text("STRING_WEEK"));
        } else if (deadline) {
            // 259200 seconds are three days. At 259200 the line is yellow and reads 3; at 259199
            // it is orange and reads 2, because the division drops the started day. Under a day
            // reads 0.
            prompt.setColor(*deadline > 259199 ? kYellow : kOrange);
            QePrompt::AddLine(prompt, "%s %d%s", text("HOME_DEADLINE"), int32_t(*deadline / 86400), text("STRING_DAY"));
        }
        prompt.setColor(kYellow);
        QePrompt::AddLine(prompt, "%s %d       %s: %d", text("HOME_ITEM_SLOT"), int32_t(info->itemSlots),
                          text("HOME_PET_SLOT"), int32_t(info->petSlots));
        prompt.setColor(energyColour(info->energy, info->energyMax));
        QePrompt::AddLine(prompt, "%s %d/%d", text("HOME_ENERGY"), int32_t(info->energy), int32_t(info->energyMax));
        return;
    }
    // The answer arrives in ClientHome::OnA2CHomeKeyFunc, which caches the details and marks the
    // dialog owning the prompt dirty. Slot 255 stands for a key outside the inventory prompt; that
    // handler changes no inventory item when it gets 255.
    if (lock != 0) {
        prompt.setColor(kCyan);
        QePrompt::AddLine(prompt, "%s", text("HOME_ON_QUERY"));
        requestKeyInfo(zone, address, lock, inventoryPrompt() ? item._cSlot : uint8_t(255));
        return;
    }
    // OnA2CHomeKeyFunc zeroes the stamp of a key reported as not valid, which is how such a key
    // comes to this branch instead of being queried again.
    prompt.setColor(kPlainYellow);
    QePrompt::AddLine(prompt, "%s", where.c_str());
    prompt.setColor(kPlainRed);
    QePrompt::AddLine(prompt, "%s", text("HOME_KEY_INVALID"));
}

void ClientHome::registerLua(lua_State* L) {
    using namespace luabind;
    using tarrow::HomeBase;
    using tarrow::HomeDataFields;
    using tarrow::HomeRent;
    // Each base class is registered before the class that derives from it, which luabind needs to
    // link them; keep HomeBase, HomeRent, HomeData, ClientHome in this order. The properties have
    // getters only, so scripts can't assign them. The strings are the script interface, including
    // the spelling "_nRentalBanance", and "setsale" and "saleHome" call the same method. The three
    // key lists are exposed as iterators for a Lua for loop.
    module(L)[(class_<HomeBase>("HomeBase")
                   .property("_nID", &HomeBase::getID)
                   .property("_nZone", &HomeBase::getZone)
                   .property("_nAddress", &HomeBase::getAddress)
                   .property("_nRental", &HomeBase::getRental),
               class_<HomeRent, HomeBase>("HomeRent")
                   .property("_nRentTime", &HomeRent::getRentTime)
                   .property("_nLastPayRental", &HomeRent::getLastPayRental)
                   .property("_nRentalBanance", &HomeRent::getRentalBanance),
               class_<HomeDataFields, HomeRent>("HomeData")
                   .property("_nItemMax", &HomeDataFields::getItemMax)
                   .property("_nPetMax", &HomeDataFields::getPetMax)
                   .property("_nPetEnergy", &HomeDataFields::getPetEnergy)
                   .property("_nPetEnergyMax", &HomeDataFields::getPetEnergyMax)
                   .property("_nLastFeedPet", &HomeDataFields::getLastFeedPet),
               class_<Home_Key_Info>("HomeKey").def_readonly("nPos", &Home_Key_Info::nPos).property("nStr", &keyText),
               class_<ClientHome, HomeDataFields>("ClientHome")
                   .def("getPetFeed", &ClientHome::getPetFeed)
                   .def("getItem", &ClientHome::getItem)
                   .def("getPet", &ClientHome::getPet)
                   .def("setsale", &ClientHome::setsale)
                   .def("saleHome", &ClientHome::setsale)
                   .def("renthome", &ClientHome::renthome)
                   .def("showItem", &ClientHome::showItem)
                   .def("showPetBox", &ClientHome::showPetBox)
                   .def("homerest", &ClientHome::homerest)
                   .def("leavehome", &ClientHome::leavehome)
                   .def("getbed", &ClientHome::getbed)
                   .def("goHome", &ClientHome::goHome)
                   .def("changeLock", &ClientHome::changeLock)
                   .def("copyKey", &ClientHome::copyKey)
                   .def("payrental", &ClientHome::payrental)
                   .def("isYourBed", &ClientHome::isYourBed)
                   .def("usevip", &ClientHome::usevip)
                   .def("freshchiefkey", &ClientHome::freshchiefkey)
                   .def("freshsubkey", &ClientHome::freshsubkey)
                   .def("freshtitle", &ClientHome::freshtitle)
                   .def("getkeyzone", &ClientHome::getkeyzone)
                   .property("chiefkeys", &ClientHome::getChiefKeys, return_stl_iterator)
                   .property("subkeys", &ClientHome::getSubKeys, return_stl_iterator)
                   .property("titlekeys", &ClientHome::getTitleKeys, return_stl_iterator))];
    // Needs the class registration above, since luabind can only convert a pointer of a registered
    // type. Lua gets a plain pointer and doesn't own the house model.
    globals(L)["g_ClientHome"] = &ClientHome::GetInstance();
}

// Hands an item to the script function lua_home_usevip as its slot number, not as an object. A
// null item is ignored, and a missing function or a script error is only logged.
void luahome::usevip(const tarrow::Item* item) {
    if (item == nullptr) return;
    // Copied out before the call, so the lambda holds a number and not the item pointer.
    const int32_t position = item->_cSlot;
    vexel::kernel::guardedLuaCall("luahome::usevip", [position](lua_State* L) {
        lua_getglobal(L, "lua_home_usevip");
        if (!lua_isfunction(L, -1)) {
            vexel::kernel::logError("[luahome::usevip]: lua_home_usevip is not a function!\r\n");
            return;
        }
        lua_pushinteger(L, position);
        // One argument, no results and no message handler; a script error comes back as a non-zero
        // code instead of unwinding through this C++ code.
        if (lua_pcall(L, 1, 0, 0) != 0) vexel::kernel::logLuaCallError(L, "luahome::usevip");
    });
}

namespace {

// Only stores function pointers. The registrations themselves run later, when the owner of the
// tables calls them with a Lua state.
void installHomeRows() {
    game::GameTables& tables = game::gameTables();
    tables.gameLuaSteps[game::kLuaHome] = &ClientHome::registerLua;
    game::lua::gameLuaGroups().homeFunctions = &registerHomeFunctions;
}

// The comma expression runs the installer during static initialisation, so no explicit call is
// needed; the bool exists only to carry that side effect.
const bool g_homeInstalled = (installHomeRows(), true);

}  // namespace
