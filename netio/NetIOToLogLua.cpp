/*
 * Binds part of the log link's C++ interface into a Lua state through luabind, so a script call on
 * a link object runs the C++ builder directly.
 */
#include "netio/NetIOToLogLua.h"

#include "library/luabind/luabind.h"
#include "netio/NetIOToLog.h"

namespace vexel::netio {

// luabind::open must already have run on this state, since the class registration relies on the
// tables it sets up there.
void registerNetIOToLogLua(lua_State* L) {
    // A null state makes the call a silent no-op.
    if (L == nullptr) return;
    // No constructor is bound, so scripts cannot create a link and need an object pushed from C++.
    // The quoted names are what scripts look up: renaming a C++ method leaves scripts working as
    // long as its string stays the same.
    luabind::module(L)[luabind::class_<NetIOToLog>("NetIOToLog")
                           .def("SendGuildWarResultLog", &NetIOToLog::SendGuildWarResultLog)
                           .def("SendGuildWarTurnOnLog", &NetIOToLog::SendGuildWarTurnOnLog)
                           .def("SendGuildWarTurnOffLog", &NetIOToLog::SendGuildWarTurnOffLog)
                           .def("SendRoleContributeChangeLog", &NetIOToLog::SendRoleContributeChangeLog)
                           .def("SendRoleRpChangeLog", &NetIOToLog::SendRoleRpChangeLog)
                           .def("SendGuildRpChangeLog", &NetIOToLog::SendGuildRpChangeLog)
                           .def("SendHomePayByItem", &NetIOToLog::SendHomePayByItem)
                           .def("SendEnchantItemProcessLog", &NetIOToLog::SendEnchantItemProcessLog)
                           .def("SendEnchantItemOverMaxLog", &NetIOToLog::SendEnchantItemOverMaxLog)
                           .def("SendEnchantMapTeleportLog", &NetIOToLog::SendEnchantMapTeleportLog)
                           .def("SendRoleUseRpChangeLog", &NetIOToLog::SendRoleUseRpChangeLog)
                           .def("SendRoleContributeChangeRPLog", &NetIOToLog::SendRoleContributeChangeRPLog)
                           .def("SendRoleTradeByContributeLog", &NetIOToLog::SendRoleTradeByContributeLog)];
}

}  // namespace vexel::netio
