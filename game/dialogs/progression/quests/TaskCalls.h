#pragma once
// Native calls into the quest scripts' global table `Task`; the calls that
// pass the user pass the world's user (nil while there is none).
//
// Every Task wrapper absorbs its failures: a missing table or function, a
// Lua error and a result of the wrong type all end in one log line and the
// wrapper's failure value (false, -1 or nothing). Main thread only.
#include <cstdint>
#include <string>

// Task.onNPCClick(user, npc): a string result is the NPC dialog's extra text
// (true); a boolean result gives false with the text untouched.
bool luaTaskonNPCClick(int32_t npcId, std::string& text);
// Task.onNPCShowTag(user, npc): the tag shown over the NPC, -1 for none.
int32_t luaTaskonNPCShowTag(int32_t npcId);
// The boolean queries; a result that is not a boolean counts as a Lua error.
bool luaIsNPCLuaContact(int32_t npcId);
bool luaTaskWidgetDoExe_c(int32_t taskId, int32_t widgetId, int32_t kind, int32_t value);
bool luaTaskCheckBeforeSend(int32_t taskId, int32_t widgetId);
bool luaTaskCheckComplete_c(int32_t taskId);
bool luaTaskItemUse(int32_t itemId);
// Notifications without a result (the user is not passed).
void luaTaskAddTimeBuffer(int32_t taskId, int32_t timeType, int32_t time);
void luaTaskDelTimeBuffer(int32_t taskId);
void luaCheckTaskShareBtn(int32_t taskId);
