#pragma once
// The game's free Lua functions that reach the world, the local player, the
// battle, the game's tables, talk texts, the chat and the short messages,
// and the requests scripts build themselves ("SendChat",
// "SendGuardPwdResult", "Msg_Send"). Registered in the enumeration step
// after its tables; the inventory's and the dialogs' own functions are
// registered by their libraries.
#include <cstdint>
#include <vector>

struct lua_State;

namespace game::lua {

void registerGameFunctionsLua(lua_State* L);

// Request 936: the id, then the password in a 16-byte field (at most 15
// characters, then zeros); 18 bytes.
constexpr uint16_t kMsgGuardPwdResult = 936;
constexpr uint32_t kGuardPwdRecordSize = 18;
void guardPwdRecord(const char* password, uint8_t out[kGuardPwdRecordSize]);

// The frames of a script message body: message 780, the send type, the
// payload's byte count, a counter (1, 2, ... for the full frames, 0 for the
// last) and up to 16284 payload bytes each.
constexpr uint16_t kMsgScriptSend = 780;
constexpr int32_t kScriptFramePayload = 16284;
constexpr int32_t kScriptFrameHead = 8;
std::vector<std::vector<uint8_t>> scriptSendFrames(const uint8_t* body, int32_t size, uint8_t sendType);

// The number of short-message templates a player has.
constexpr int32_t kSmsTemplateCount = 5;

}  // namespace game::lua
