/*
 * Implements held Lua values and the stack work behind table access, iteration and comparison. An
 * operation typically reserves stack slots, pushes the registry values it needs, runs the Lua API
 * on them, wraps the result in a new object and pops what it pushed. Work that may raise a Lua
 * error goes through the protected helpers, whose op_ functions run inside protected_call; raw
 * access skips that path and checks its operands first. An object with a null state is invalid,
 * while one holding nil has a state but no registry slot.
 */
#include "library/luabind/object.h"

namespace luabind {
namespace detail {
namespace {

// Runs in its own C frame, so the table is at index 1 and the key on top, whatever lies deeper on
// the caller's stack.
int op_gettable(lua_State* L) {
    lua_gettable(L, 1);
    return 1;
}

int op_settable(lua_State* L) {
    lua_settable(L, 1);
    return 0;
}

int op_compare(lua_State* L) {
    int op = static_cast<int>(lua_tointeger(L, lua_upvalueindex(1)));
    // Op 2 is built from less-than and then equality, so __lt and __eq decide it. For 3 and 3 the
    // first test fails and the second gives true.
    int result = op == 0 ? lua_equal(L, 1, 2) : op == 1 ? lua_lessthan(L, 1, 2)
                                                         : (lua_lessthan(L, 1, 2) || lua_equal(L, 1, 2));
    lua_pushboolean(L, result);
    return 1;
}

int op_next(lua_State* L) {
    lua_settop(L, 2);
    if (lua_next(L, 1)) return 2;
    // The end of the table also yields two values, matching the two results protected_next asks
    // for. A nil first value is unambiguous because no table key is nil.
    lua_pushnil(L);
    lua_pushnil(L);
    return 2;
}

// Runs `op` on the `nargs` values on top of the stack as a protected call.
void run_protected(lua_State* L, lua_CFunction op, int nargs, int nresults) {
    check_stack(L, 2);
    lua_pushcfunction(L, op);
    // Moves the function below its arguments, as lua_pcall expects: with nargs 2, "t k op" becomes
    // "op t k".
    lua_insert(L, -nargs - 1);
    protected_call(L, nargs, nresults);
}

}  // namespace

void check_stack(lua_State* L, int extra) {
    if (!lua_checkstack(L, extra + LUA_MINSTACK)) throw error(L, "stack overflow");
}

void protected_call(lua_State* L, int nargs, int nresults) {
    pcall_callback_fun callback = get_pcall_callback();
    if (!callback) {
        if (lua_pcall(L, nargs, nresults, 0) != 0) throw error(L);
        return;
    }
    check_stack(L, 2);
    // With the top at 5 and two arguments the function is at 3; the handler is inserted there and
    // the function moves up to 4. The index is absolute, so it still finds the handler afterwards,
    // beneath the results or the error value. The callback must therefore push exactly one value.
    const int handler = lua_gettop(L) - nargs;  // where the function is now
    callback(L);
    lua_insert(L, handler);
    const int status = lua_pcall(L, nargs, nresults, handler);
    lua_remove(L, handler);
    if (status != 0) throw error(L);
}

void protected_gettable(lua_State* L) {
    // Plain tables without a metatable cannot run Lua code: read them raw.
    if (lua_type(L, -2) == LUA_TTABLE) {
        if (!lua_getmetatable(L, -2)) {
            lua_rawget(L, -2);
            lua_remove(L, -2);
            return;
        }
        lua_pop(L, 1);
    }
    run_protected(L, op_gettable, 2, 1);
}

void protected_settable(lua_State* L) {
    // A nil key takes the protected path even for a plain table, because lua_rawset would raise
    // its error outside this protected call.
    if (lua_type(L, -3) == LUA_TTABLE && !lua_isnil(L, -2)) {
        if (!lua_getmetatable(L, -3)) {
            lua_rawset(L, -3);
            lua_pop(L, 1);
            return;
        }
        lua_pop(L, 1);
    }
    run_protected(L, op_settable, 3, 0);
}

bool protected_compare(lua_State* L, int op) {
    check_stack(L, 3);
    lua_pushinteger(L, op);
    lua_pushcclosure(L, op_compare, 1);
    lua_insert(L, -3);
    protected_call(L, 2, 1);
    bool result = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    return result;
}

bool protected_next(lua_State* L) {
    run_protected(L, op_next, 2, 2);
    if (lua_isnil(L, -2)) {
        lua_pop(L, 2);
        return false;
    }
    return true;
}

std::string lua_type_label(lua_State* L, int index) {
    if (instance* inst = get_instance(L, index)) return instance_label(*inst);
    return lua_typename(L, lua_type(L, index));
}

}  // namespace detail

object::object(from_stack s) {
    if (!s.L) return;
    detail::check_stack(s.L, 1);
    lua_pushvalue(s.L, s.index);
    set_from_top(s.L);
}

void object::set_from_top(lua_State* L) {
    // The reference is made through L but kept with the main thread; both share one registry, so
    // the number is valid from either.
    L_ = detail::main_thread(L);
    ref_ = lua_isnil(L, -1) ? LUA_REFNIL : LUA_NOREF;
    if (ref_ == LUA_REFNIL) {
        lua_pop(L, 1);
    } else {
        ref_ = luaL_ref(L, LUA_REGISTRYINDEX);
    }
}

object::object(const object& other) : L_(other.L_) {
    if (!L_) return;
    if (other.ref_ == LUA_REFNIL || other.ref_ == LUA_NOREF) {
        ref_ = other.ref_;
        return;
    }
    // Each copy takes a registry slot of its own. Sharing the number would make the first
    // destructor free a slot the other object still uses.
    detail::check_stack(L_, 1);
    lua_rawgeti(L_, LUA_REGISTRYINDEX, other.ref_);
    ref_ = luaL_ref(L_, LUA_REGISTRYINDEX);
}

object::object(object&& other) noexcept : L_(other.L_), ref_(other.ref_) {
    other.L_ = nullptr;
    other.ref_ = LUA_NOREF;
}

object& object::operator=(const object& other) {
    if (this != &other) {
        // The copy is made before anything changes, so a throw leaves the target intact. After the
        // swap the temporary releases the old reference.
        object copy(other);
        swap(copy);
    }
    return *this;
}

object& object::operator=(object&& other) noexcept {
    if (this != &other) {
        object moved(std::move(other));
        swap(moved);
    }
    return *this;
}

// Touches the registry, so an object holding a reference must be destroyed before its Lua state is
// closed.
object::~object() {
    if (L_ && ref_ != LUA_REFNIL && ref_ != LUA_NOREF) luaL_unref(L_, LUA_REGISTRYINDEX, ref_);
}

void object::swap(object& other) noexcept {
    std::swap(L_, other.L_);
    std::swap(ref_, other.ref_);
}

// L may be any thread of the same Lua state. No stack space is reserved here, so the caller must
// have a free slot.
void object::push(lua_State* L) const {
    if (!L_ || ref_ == LUA_REFNIL || ref_ == LUA_NOREF) {
        lua_pushnil(L);
    } else {
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref_);
    }
}

object::operator bool() const {
    if (!L_ || ref_ == LUA_REFNIL || ref_ == LUA_NOREF) return false;
    detail::check_stack(L_, 1);
    push(L_);
    bool result = lua_toboolean(L_, -1) != 0;
    lua_pop(L_, 1);
    return result;
}

index_proxy::operator object() const {
    lua_State* L = table_.interpreter();
    if (!L) return object();
    detail::check_stack(L, 3);
    table_.push(L);
    key_.push(L);
    detail::protected_gettable(L);
    object result(from_stack(L, -1));
    lua_pop(L, 1);
    return result;
}

void index_proxy::assign(const object& value) {
    lua_State* L = table_.interpreter();
    if (!L) throw error(nullptr, "attempt to index an invalid object");
    detail::check_stack(L, 4);
    table_.push(L);
    key_.push(L);
    value.push(L);
    detail::protected_settable(L);
}

iterator::iterator(const object& table) : table_(table), end_(false) {
    // A value that is not a table, or an invalid object, gives an empty range. Otherwise the
    // default key_ pushes as nil, which makes next start at the first entry.
    if (type(table_) != LUA_TTABLE) {
        end_ = true;
        return;
    }
    advance();
}

void iterator::advance() {
    lua_State* L = table_.interpreter();
    detail::check_stack(L, 4);
    // Table and key are pushed afresh for each step, so nothing stays on the stack between steps.
    // As with Lua's next, adding new keys to the table during the walk makes the traversal
    // undefined.
    table_.push(L);
    key_.push(L);
    if (!detail::protected_next(L)) {
        end_ = true;
        key_ = object();
        value_ = object();
        return;
    }
    value_ = object(from_stack(L, -1));
    key_ = object(from_stack(L, -2));
    lua_pop(L, 2);
}

iterator& iterator::operator++() {
    if (!end_) advance();
    return *this;
}

bool iterator::operator==(const iterator& other) const {
    // Two finished iterators are equal whatever tables they walked, which lets a
    // default-constructed one serve as the end.
    if (end_ || other.end_) return end_ == other.end_;
    return table_ == other.table_ && key_ == other.key_;
}

namespace {

object take_top(lua_State* L) {
    object result(from_stack(L, -1));
    lua_pop(L, 1);
    return result;
}

}  // namespace

object globals(lua_State* L) {
    detail::check_stack(L, 1);
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    return take_top(L);
}

object registry(lua_State* L) {
    detail::check_stack(L, 1);
    lua_pushvalue(L, LUA_REGISTRYINDEX);
    return take_top(L);
}

object newtable(lua_State* L) {
    detail::check_stack(L, 1);
    lua_newtable(L);
    return take_top(L);
}

object getmetatable(const object& obj) {
    lua_State* L = obj.interpreter();
    if (!L) return object();
    detail::check_stack(L, 2);
    obj.push(L);
    // Reads the real metatable and ignores any __metatable field. Having none gives a nil object
    // that still carries its state, unlike the invalid object returned for invalid input.
    if (!lua_getmetatable(L, -1)) {
        lua_pop(L, 1);
        lua_pushnil(L);
        return take_top(L);
    }
    object result = take_top(L);
    lua_pop(L, 1);
    return result;
}

void setmetatable(const object& obj, const object& metatable) {
    lua_State* L = obj.interpreter();
    if (!L) throw error(nullptr, "attempt to set the metatable of an invalid object");
    detail::check_stack(L, 2);
    obj.push(L);
    metatable.push(L);
    int t = lua_type(L, -1);
    // Checked here because lua_setmetatable does not report a wrong type as an ordinary error. Nil
    // removes the metatable; for values other than tables and userdata, Lua shares one metatable
    // across the whole type.
    if (t != LUA_TTABLE && t != LUA_TNIL) {
        lua_pop(L, 2);
        throw error(L, "metatable must be a table or nil");
    }
    lua_setmetatable(L, -2);
    lua_pop(L, 1);
}

int type(const object& obj) {
    lua_State* L = obj.interpreter();
    if (!L) return LUA_TNIL;
    detail::check_stack(L, 1);
    obj.push(L);
    int t = lua_type(L, -1);
    lua_pop(L, 1);
    return t;
}

object gettable(const object& table, const object& key) { return index_proxy(table, key); }

// An invalid table throws from assign, whereas gettable returns an invalid object for it.
void settable(const object& table, const object& key, const object& value) {
    index_proxy(table, key) = value;
}

object rawget(const object& table, const object& key) {
    lua_State* L = table.interpreter();
    if (!L) return object();
    detail::check_stack(L, 2);
    table.push(L);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        throw error(L, "rawget: the object is not a table");
    }
    key.push(L);
    lua_rawget(L, -2);
    object result = take_top(L);
    lua_pop(L, 1);
    return result;
}

void rawset(const object& table, const object& key, const object& value) {
    lua_State* L = table.interpreter();
    if (!L) throw error(nullptr, "rawset: invalid object");
    detail::check_stack(L, 3);
    table.push(L);
    // Both conditions would break lua_rawset, which runs unprotected here, so they are tested
    // before key and value are pushed. The type call pushes and pops on the same stack and leaves
    // the table on top.
    if (!lua_istable(L, -1) || type(key) == LUA_TNIL) {
        lua_pop(L, 1);
        throw error(L, "rawset: the object is not a table or the key is nil");
    }
    key.push(L);
    value.push(L);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

namespace {

bool compare(const object& a, const object& b, int op) {
    lua_State* L = a.interpreter() ? a.interpreter() : b.interpreter();
    if (!L) return op != 1;  // two invalid objects are equal nils
    detail::check_stack(L, 3);
    a.push(L);
    b.push(L);
    // Identical values need no protected call. NaN is not raw-equal to itself, so it goes on to
    // the full comparison and still gives false.
    if (op == 0 && lua_rawequal(L, -1, -2)) {
        lua_pop(L, 2);
        return true;
    }
    return detail::protected_compare(L, op);
}

}  // namespace

bool operator==(const object& a, const object& b) { return compare(a, b, 0); }
bool operator<(const object& a, const object& b) { return compare(a, b, 1); }
bool operator<=(const object& a, const object& b) { return compare(a, b, 2); }

}  // namespace luabind
