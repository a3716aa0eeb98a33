#pragma once
// The servers' result codes: one table of names shared by the login screen,
// character select and the world. Each name is also the string-table key of
// the text shown for it.
#include <cstdint>

constexpr uint32_t kResultCodeCount = 239;

// The name of a code; codes outside the table and the unnamed code 165 give
// "ERROR_UNDECIDED", so a server's code never indexes past the table.
const char* resultCodeName(uint32_t code);
// True when the code has a name of its own.
bool isNamedResultCode(uint32_t code);
