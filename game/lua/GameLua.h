#pragma once
// The game's Lua vocabulary: this library's places in the ordered steps
// that registerGameLua runs before the start script (the shared
// registration, the widget class "GUI_dot", the mouse and cursor tables,
// the enumeration tables and global constants, the item, text-message,
// buff and recipe classes of the client), and the report of the places no
// library has filled yet.
#include <string>
#include <vector>

#include "game/lua/CommonLua.h"

namespace game::lua {

// The groups of the client objects and of the game's free functions:
// their library fills them; they run inside the steps that make the
// mouse and cursor tables and the enumeration tables, after those.
struct GameLuaGroups {
    LuaStep gameClasses = nullptr;    // "l3Image" and "CGame"
    LuaStep freeFunctions = nullptr;  // the game's free functions
    // The free functions of the dialog libraries, run after the game's own
    // in the same step, and the pet dialog's pet slot class, run after
    // "ClientPet".
    LuaStep inventoryFunctions = nullptr;    // inventory and equipment
    LuaStep equipCompareFunctions = nullptr; // the equipment comparison prompt
    LuaStep chatFunctions = nullptr;         // the chat's emoticon picker
    LuaStep compositeFunctions = nullptr;    // the composite box
    LuaStep socialFunctions = nullptr;       // team, friends, pop-up menu
    LuaStep mailFunctions = nullptr;         // the mail's sending rates
    LuaStep guildFunctions = nullptr;        // the guild's member list and creation rules
    LuaStep homeFunctions = nullptr;         // housing
    LuaStep forumFunctions = nullptr;        // the forum frame
    LuaStep petSlotClass = nullptr;          // "ClientPetData"
};
GameLuaGroups& gameLuaGroups();

// The name of a step of the game's registration, for reports.
const char* gameLuaStepName(int32_t step);

// The steps, groups and dialog classes whose library has not registered
// yet, by name, in registration order.
std::vector<std::string> pendingGameLuaSteps();

}  // namespace game::lua
