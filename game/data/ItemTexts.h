#pragma once
// The display texts of property changes, the checked formatting of
// string-table entries, and the Lua hook Func.doExe the item prompts share
// with the function and condition texts (game/dialogs/items/ItemPrompts.h).
//
// Every text here is finished display text: names from the item tables,
// property names from scripts and the values are inserted as text, and a
// percent sign in the result is a percent sign on screen. Callers add such
// texts to a prompt literally, never as a format. Each result is at most
// 255 bytes.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <type_traits>

#include "game/data/HintFormat.h"

namespace ItemDB {
// One property change; key holds the property id in its high 16 bits and
// the mode in its low 16 bits. An unlisted combination gives "".
void getPropertyModifyString(std::string& out, uint32_t key, int32_t value, int32_t range);
}  // namespace ItemDB

namespace itemtexts {

// The string-table entry of key formatted with the arguments, each
// conversion checked against its argument; "" (logged under caller) when
// they do not fit or the text needs capacity bytes or more.
std::string formatKey(const char* caller, size_t capacity, const char* key,
                      std::initializer_list<game::FormatArg> args = {});

// Function and condition texts are built in a buffer of this size.
constexpr size_t kTextBuffer = 256;

// Cuts text to what fits the text buffer with its terminator.
inline void limit(std::string& text) {
    if (text.size() >= kTextBuffer) text.resize(kTextBuffer - 1);
}

// formatKey with the text buffer's capacity.
inline std::string key(const char* caller, const char* name, std::initializer_list<game::FormatArg> args = {}) {
    return formatKey(caller, kTextBuffer, name, args);
}

enum class DoExe { Text, NoTable, NoFunction, Failed, TooLong, NoText };

// Func.doExe(args...) for one result. Text puts a string of 1 to 255 bytes
// into out; the missing table or function and the over-long string are
// logged under "[caller]: ..." and a Lua error as the call of
// "[caller]: Func.doExe()".
// Text when Func.doExe can be called; otherwise the missing part, logged
// as callFuncDoExe logs it.
DoExe checkFuncDoExe(const char* caller);
DoExe callFuncDoExe(const char* caller, std::initializer_list<double> args, std::string& out);

}  // namespace itemtexts
