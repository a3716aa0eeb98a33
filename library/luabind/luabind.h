// The project's Lua 5.1 binding library: include this one header.
#pragma once

#include "library/luabind/class.h"
#include "library/luabind/core.h"
#include "library/luabind/function.h"
#include "library/luabind/object.h"
#include "library/luabind/scope.h"

namespace luabind {

// Registers the global functions "class_info"(value) -> {name, methods,
// attributes} and "class_names"() -> list of bound class names.
void bind_class_info(lua_State* L);

}  // namespace luabind
