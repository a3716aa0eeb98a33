/*
 * Runs a list of registrations against a Lua table, then brings the stack back to its old height.
 * Indexing a module pushes the globals table, or a named table inside it, and hands its absolute
 * index to the scope, which calls the entries in order. A namespace entry opens its own subtable
 * and repeats this there, so namespaces can nest.
 */
#include "library/luabind/scope.h"

namespace luabind {

namespace {

class top_guard {
public:
    explicit top_guard(lua_State* L) : L_(L), top_(lua_gettop(L)) {}
    ~top_guard() { lua_settop(L_, top_); }
    top_guard(const top_guard&) = delete;
    top_guard& operator=(const top_guard&) = delete;

private:
    lua_State* L_;
    int top_;
};

}  // namespace

namespace detail {

void push_subtable(lua_State* L, int parent, const char* name) {
    // Made absolute because the pushes below shift relative indexes: with three slots in use, -1
    // becomes 3.
    parent = parent < 0 ? lua_gettop(L) + parent + 1 : parent;
    if (!lua_checkstack(L, 3)) throw error(L, "stack overflow");
    lua_pushstring(L, name);
    lua_rawget(L, parent);
    if (lua_istable(L, -1)) return;
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushstring(L, name);
    lua_pushvalue(L, -2);
    lua_rawset(L, parent);
}

}  // namespace detail

void scope::register_into(lua_State* L, int target) const {
    for (const auto& reg : regs_) {
        top_guard guard(L);
        reg->register_into(L, target);
    }
}

struct namespace_::registration : detail::registration {
    std::string name;
    scope inner;
    void register_into(lua_State* L, int target) const override {
        detail::push_subtable(L, target, name.c_str());
        inner.register_into(L, lua_gettop(L));
    }
};

namespace_::namespace_(const char* name) : reg_(std::make_shared<registration>()) {
    reg_->name = name;
    // The list and reg_ share one object, so entries added later through operator[] are still run.
    regs_.push_back(reg_);
}

namespace_& namespace_::operator[](const scope& inner) {
    reg_->inner.operator,(inner);
    return *this;
}

void module_::operator[](const scope& s) const {
    top_guard guard(L_);
    detail::get_state(L_);
    if (!lua_checkstack(L_, 8)) throw error(L_, "stack overflow");
    // Copied to a real slot because push_subtable would turn the negative pseudo-index into a
    // wrong one.
    lua_pushvalue(L_, LUA_GLOBALSINDEX);
    if (!name_.empty()) detail::push_subtable(L_, -1, name_.c_str());
    s.register_into(L_, lua_gettop(L_));
}

}  // namespace luabind
