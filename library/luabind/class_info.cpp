/*
 * Gives scripts two global functions for inspecting the bindings: one describes a value, the other
 * lists the registered class names. Both read the state's class registry and hand out freshly
 * built tables with sorted names, so a script may change a result without touching the bindings.
 * Both run inside guarded_call, which turns a native exception into a Lua error.
 */
#include "library/luabind/luabind.h"

#include <algorithm>

namespace luabind {
namespace {

// Fills a new array with the string keys of the registry table `ref`, sorted.
void push_key_list(lua_State* L, int ref) {
    std::vector<std::string> names;
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    lua_pushnil(L);
    while (lua_next(L, -2)) {
        lua_pop(L, 1);
        // The type is tested first because lua_tostring would turn a number key into a string in
        // place and confuse the next lua_next.
        if (lua_type(L, -1) == LUA_TSTRING) names.emplace_back(lua_tostring(L, -1));
    }
    lua_pop(L, 1);
    std::sort(names.begin(), names.end());
    lua_createtable(L, static_cast<int>(names.size()), 0);
    for (std::size_t i = 0; i < names.size(); ++i) {
        lua_pushlstring(L, names[i].data(), names[i].size());
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
}

int class_info(lua_State* L) {
    return detail::guarded_call(L, [L] {
        // A call without arguments is padded with nil, so it reports the name "nil" and two empty
        // lists.
        lua_settop(L, 1);
        lua_createtable(L, 0, 3);
        if (detail::instance* inst = detail::get_instance(L, 1)) {
            lua_pushstring(L, inst->cls->name.c_str());
            lua_setfield(L, -2, "name");
            push_key_list(L, inst->cls->methods_ref);
            lua_setfield(L, -2, "methods");
            push_key_list(L, inst->cls->getters_ref);
            lua_setfield(L, -2, "attributes");
        } else {
            lua_pushstring(L, lua_typename(L, lua_type(L, 1)));
            lua_setfield(L, -2, "name");
            lua_newtable(L);
            lua_setfield(L, -2, "methods");
            lua_newtable(L);
            lua_setfield(L, -2, "attributes");
        }
        return 1;
    });
}

int class_names(lua_State* L) {
    return detail::guarded_call(L, [L] {
        std::vector<std::string> names;
        for (const auto& entry : detail::get_state(L).classes) names.push_back(entry.second->name);
        // The map is ordered by type, not by name. Two types registered under one name give two
        // equal entries.
        std::sort(names.begin(), names.end());
        lua_createtable(L, static_cast<int>(names.size()), 0);
        for (std::size_t i = 0; i < names.size(); ++i) {
            lua_pushlstring(L, names[i].data(), names[i].size());
            lua_rawseti(L, -2, static_cast<int>(i + 1));
        }
        return 1;
    });
}

}  // namespace

void bind_class_info(lua_State* L) {
    detail::get_state(L);
    lua_pushstring(L, "class_info");
    lua_pushcfunction(L, class_info);
    lua_rawset(L, LUA_GLOBALSINDEX);
    lua_pushstring(L, "class_names");
    lua_pushcfunction(L, class_names);
    lua_rawset(L, LUA_GLOBALSINDEX);
}

}  // namespace luabind
