#pragma once
// The log-server link as scripts see it: the Lua class "NetIOToLog" with
// the thirteen report builders that scripts call on a link handed to them.
// The client registers the class but makes no link of its own.
struct lua_State;

namespace vexel::netio {

void registerNetIOToLogLua(lua_State* L);

}  // namespace vexel::netio
