#pragma once
// The Lua table through which engine loaders (GPU programs, materials, node
// scripts, the GUI) reach script-defined loading functions: the global
// "vexel_load". Main thread only, like the Lua host.
#include "library/luabind/luabind.h"

namespace vexel::engine {

// The global table "vexel_load"; a global that is not a table (absent, or
// overwritten by a script) is replaced by a new empty table first. A Lua
// error on the way is logged at the call boundary and gives the nil object.
luabind::object PrepareLoad();

}  // namespace vexel::engine
