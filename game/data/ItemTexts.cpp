/*
 * Builds the display texts of property changes and runs the script function Func.doExe for one
 * string result. A property change is unpacked into a property and a mode; three properties take
 * their whole text from the string table through formatKey, the others are put together piece by
 * piece and cut to length at the end. Both Lua entry points share one lookup, which leaves its
 * values on the Lua stack, so each opens a stack guard first.
 */
#include "game/data/ItemTexts.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <vector>

#include "game/data/Item.h"
#include "game/data/ItemDB.h"
#include "game/data/StringRes.h"
#include "kernel/luahost/LuaManager.h"
#include "kernel/runtime/Log.h"

using vexel::kernel::logError;

namespace {

using itemtexts::kTextBuffer;
using itemtexts::key;
using itemtexts::limit;

}  // namespace

namespace itemtexts {

// Whatever formatChecked may have put into out is dropped unless it reports Ok, so a caller gets a
// complete text or an empty one.
std::string formatKey(const char* caller, size_t capacity, const char* name,
                      std::initializer_list<game::FormatArg> args) {
    std::string out;
    const game::FormatResult result =
        game::formatChecked(g_StringRes.GetString(name), std::span(args.begin(), args.size()), capacity, out);
    if (result == game::FormatResult::Ok) return out;
    logError("%s text %s does not fit its values\r\n", caller, name);
    return {};
}

namespace {

// Pushes Func.doExe; otherwise logs what is missing.
DoExe pushDoExe(lua_State* L, const char* caller) {
    // Nothing is popped on any path; the caller's LuaStackGuard has to be open already. The table
    // test must precede lua_getfield, since indexing nil raises a Lua error and this lookup runs
    // outside the lua_pcall below.
    lua_getglobal(L, "Func");
    if (!lua_istable(L, -1)) {
        logError("[%s]: Func is not table! \r\n", caller);
        return DoExe::NoTable;
    }
    lua_getfield(L, -1, "doExe");
    if (!lua_isfunction(L, -1)) {
        logError("[%s]: Func.doExe is not function! \r\n", caller);
        return DoExe::NoFunction;
    }
    return DoExe::Text;
}

}  // namespace

DoExe checkFuncDoExe(const char* caller) {
    lua_State* L = vexel::kernel::l3Kernel_GetLuaManager()->state();
    if (L == nullptr) return DoExe::NoTable;
    vexel::kernel::LuaStackGuard stack(L);
    return pushDoExe(L, caller);
}

DoExe callFuncDoExe(const char* caller, std::initializer_list<double> args, std::string& out) {
    lua_State* L = vexel::kernel::l3Kernel_GetLuaManager()->state();
    // Without a Lua state the answer is NoTable as well, but nothing is logged.
    if (L == nullptr) return DoExe::NoTable;
    vexel::kernel::LuaStackGuard stack(L);
    vexel::kernel::FpuPrecisionGuard fpu;
    if (const DoExe found = pushDoExe(L, caller); found != DoExe::Text) return found;
    // The function already lies on top of the stack, so the arguments go above it in order;
    // lua_pcall replaces them all with one value, the result or the error message.
    for (double value : args) lua_pushnumber(L, value);
    if (lua_pcall(L, static_cast<int>(args.size()), 1, 0) != 0) {
        const std::string context = std::string("[") + caller + "]: Func.doExe()";
        vexel::kernel::logLuaCallError(L, context.c_str());
        return DoExe::Failed;
    }
    // Tests the exact type because lua_tolstring would also convert a number; a number returned by
    // the script counts as NoText.
    if (lua_type(L, -1) != LUA_TSTRING) return DoExe::NoText;
    size_t length = 0;
    const char* text = lua_tolstring(L, -1, &length);
    if (length >= kTextBuffer) {
        logError("[%s]: Func.doExe() return string length over range! \r\n", caller);
        return DoExe::TooLong;
    }
    if (length == 0) return DoExe::NoText;
    // Copies while the string is still on the Lua stack, as text points into memory Lua owns. In
    // every outcome but Text, out keeps its old content.
    out.assign(text, length);
    return DoExe::Text;
}

}  // namespace itemtexts

namespace ItemDB {

void getPropertyModifyString(std::string& out, uint32_t code, int32_t value, int32_t range) {
    out.clear();
    const uint16_t property = static_cast<uint16_t>(code >> 16);
    const uint16_t mode = static_cast<uint16_t>(code & 0xffff);
    const std::string name = ItemID::getPropertyString(property);
    const char* caller = "[ItemDB::getPropertyModifyString]";
    // For properties 32, 27 and 28 the value selects a name, and mode and range play no part. key
    // bounds the length itself, so these branches skip limit.
    if (property == 32) {
        out = key(caller, "STRING_RACE_CHANGE", {name, StringRes::getRaceString(static_cast<uint32_t>(value))});
        return;
    }
    if (property == 27) {
        out = key(caller, "STRING_ATKTYPE_CHANGE", {name, ItemID::getAtkTypeString(value)});
        return;
    }
    if (property == 28) {
        out = key(caller, "STRING_DEFTYPE_CHANGE", {name, ItemID::getDefTypeString(value)});
        return;
    }
    // The table's formats are formatted twice more on their way to the
    // screen, so each shows a single percent sign; the texts here are the
    // screen's texts: a sign, the value, a percent sign for a relative
    // change, two blanks, the name (up to a zero) and two blanks, cut to
    // the text buffer. Ranged properties show "low - high" in place of the
    // value.
    const auto number = [&out](int32_t n) {
        char digits[16];
        const auto result = std::to_chars(digits, digits + sizeof digits, n);
        out.append(digits, static_cast<size_t>(result.ptr - digits));
    };
    // Added as unsigned, so a sum that overflows wraps round instead of being undefined.
    const int32_t upper = static_cast<int32_t>(static_cast<uint32_t>(value) + static_cast<uint32_t>(range));
    if (property == 5 || property == 7) {
        if (mode > 3) return;
        // Bit 0 of the mode asks for percent signs, and modes 2 and 3 put a minus before the low
        // value. Code 0x00050003 is property 5, mode 3: value 10 with range 5 gives "-10% - 15%",
        // while mode 0 gives "10 - 15".
        const bool relative = (mode & 1) != 0;
        if (mode >= 2) out += '-';
        number(value);
        if (relative) out += '%';
        out += " - ";
        number(upper);
        if (relative) out += '%';
    } else if (mode == 1) {
        out += '+';
        number(value);
        out += '%';
    } else if (mode == 2) {
        out += '-';
        number(value);
    } else if (mode == 3) {
        out += '-';
        number(value);
        out += '%';
    } else if (property == 12 || property == 13) {
        // The divisor is the single-precision 2.56 (a little below 2.56)
        // and the division is done in double: 256 shows as 101.
        const int32_t percent = static_cast<int32_t>(
            std::ceil(static_cast<double>(static_cast<uint32_t>(value)) / static_cast<double>(2.56f)));
        // The quotient is rounded up: 100 gives about 39.06 and shows as 40.
        out += '+';
        number(percent);
        out += '%';
    } else {
        out += '+';
        number(value);
    }
    out += "  ";
    out += std::string_view(name.c_str());
    out += "  ";
    limit(out);
}

}  // namespace ItemDB
