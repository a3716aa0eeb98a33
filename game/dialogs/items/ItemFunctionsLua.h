#pragma once
// The inventory's and the equipment page's functions for scripts.
#include <cstdint>

struct lua_State;

namespace game::items {

// The mark of items that carry a use count in their type mask.
constexpr uint32_t kItemUseNumberBit = 1u << 27;
// The first switch word's bit that shows the short-message hint.
constexpr uint32_t kSwitchShowSmsHint = 1u << 10;

// The count fields of every inventory item of the id added up (locked slots
// only when asked); 0, with a log line, for id 0 or an item without uses.
int32_t itemUseCount(uint32_t id, bool countLocked);
// The hint switch; setting it to the value it has does nothing (false),
// otherwise the switch words go to the server (true).
bool showSmsHint();
bool setShowSmsHint(bool on);

void registerInventoryFunctionsLua(lua_State* L);

}  // namespace game::items
