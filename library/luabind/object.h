// Lua values held from native code (`object`), table access through index
// proxies, iteration, calls into Lua and conversions between Lua and native
// values.
//
// An object keeps its value alive through a registry reference on the main
// thread, so it may outlive the coroutine that created it. Every operation
// that can run Lua code (metamethods, calls) runs as a protected call; a Lua
// error surfaces as `luabind::error` with the error value left on top of the
// stack.
#pragma once

#include "library/luabind/core.h"

#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace luabind {

class object;
class index_proxy;

// Refers to the value at `index` of `L`'s stack when building an object.
struct from_stack {
    from_stack(lua_State* state, int idx) : L(state), index(idx) {}
    lua_State* L;
    int index;
};

namespace detail {

template <class T, class Enable = void>
struct converter;

template <class T>
using bare_t = std::remove_cv_t<std::remove_reference_t<T>>;

template <class T>
void push_value(lua_State* L, T&& value);

// Restores the stack top when it goes out of scope, on every way out.
class stack_guard {
public:
    explicit stack_guard(lua_State* L) : L_(L), top_(L ? lua_gettop(L) : 0) {}
    ~stack_guard() {
        if (L_) lua_settop(L_, top_);
    }
    void release() { L_ = nullptr; }
    stack_guard(const stack_guard&) = delete;
    stack_guard& operator=(const stack_guard&) = delete;

private:
    lua_State* L_;
    int top_;
};

// Protected forms of the operations that may run metamethods. Each takes its
// operands from the top of the stack, pops them and pushes its result;
// failures throw `error` with the error value left on the stack.
void protected_gettable(lua_State* L);       // t k -> v
void protected_settable(lua_State* L);       // t k v ->
bool protected_compare(lua_State* L, int op);  // a b -> ; op 0 equal, 1 less, 2 less-or-equal
bool protected_next(lua_State* L);           // t k -> k' v (true) or nothing (false)
void protected_call(lua_State* L, int nargs, int nresults);
void check_stack(lua_State* L, int extra);

std::string lua_type_label(lua_State* L, int index);

}  // namespace detail

class object {
public:
    object() = default;
    object(from_stack s);
    template <class T>
    object(lua_State* L, const T& value) {
        if (!L) return;
        detail::check_stack(L, 2);
        detail::stack_guard guard(L);
        detail::push_value(L, value);
        set_from_top(L);
    }
    object(const object& other);
    object(object&& other) noexcept;
    object& operator=(const object& other);
    object& operator=(object&& other) noexcept;
    ~object();

    lua_State* interpreter() const { return L_; }
    bool is_valid() const { return L_ != nullptr; }
    // Pushes the value (nil for an invalid object) on `L`'s stack.
    void push(lua_State* L) const;
    // True when valid and neither nil nor false.
    explicit operator bool() const;
    void swap(object& other) noexcept;

    template <class K>
    index_proxy operator[](const K& key) const;

    // Calls the value with the arguments; the first result is returned.
    template <class... A>
    object operator()(A&&... args) const;

private:
    void set_from_top(lua_State* L);  // takes and pops the top value
    lua_State* L_ = nullptr;
    int ref_ = LUA_NOREF;
};

// `table[key]` from native code: reading converts to an object, assigning
// stores into the table (metamethods included).
class index_proxy {
public:
    index_proxy(object table, object key) : table_(std::move(table)), key_(std::move(key)) {}
    operator object() const;
    template <class T>
    index_proxy& operator=(const T& value) {
        assign(object(table_.interpreter(), value));
        return *this;
    }
    index_proxy& operator=(const index_proxy& other) {
        assign(object(other));
        return *this;
    }
    template <class K>
    index_proxy operator[](const K& key) const {
        return object(*this)[key];
    }
    template <class... A>
    object operator()(A&&... args) const {
        return object(*this)(std::forward<A>(args)...);
    }
    lua_State* interpreter() const { return table_.interpreter(); }
    void push(lua_State* L) const { object(*this).push(L); }

private:
    void assign(const object& value);
    object table_;
    object key_;
};

// Walks a table with `next` (raw order, no metamethods):
//   for (luabind::iterator i(t), end; i != end; ++i) use(i.key(), *i);
class iterator {
public:
    iterator() = default;
    explicit iterator(const object& table);
    iterator& operator++();
    bool operator==(const iterator& other) const;
    bool operator!=(const iterator& other) const { return !(*this == other); }
    const object& key() const { return key_; }
    const object& value() const { return value_; }
    // The current entry; assigning to it stores into the table.
    index_proxy operator*() const { return index_proxy(table_, key_); }

private:
    void advance();
    object table_;
    object key_;
    object value_;
    bool end_ = true;
};

object globals(lua_State* L);
object registry(lua_State* L);
object newtable(lua_State* L);
object getmetatable(const object& obj);
void setmetatable(const object& obj, const object& metatable);
// Lua type code (LUA_TNIL, LUA_TNUMBER, ...); an invalid object counts as nil.
int type(const object& obj);
object gettable(const object& table, const object& key);
void settable(const object& table, const object& key, const object& value);
object rawget(const object& table, const object& key);
void rawset(const object& table, const object& key, const object& value);
bool operator==(const object& a, const object& b);
inline bool operator!=(const object& a, const object& b) { return !(a == b); }
bool operator<(const object& a, const object& b);
bool operator<=(const object& a, const object& b);

// Converts to T or throws `cast_failed`.
template <class T>
T object_cast(const object& obj);
template <class T>
std::optional<T> object_cast_nothrow(const object& obj);

// Calls the global function `name` (or the function object `fn`) and
// converts the first result to R (R = void ignores it). Either failure
// leaves its message on top of the stack: a Lua error as `error`, a result
// of the wrong type as `cast_failed`.
template <class R = void, class... A>
R call_function(lua_State* L, const char* name, A&&... args);
template <class R = void, class... A>
R call_function(const object& fn, A&&... args);
// obj:method(args...)
template <class R = void, class... A>
R call_member(const object& obj, const char* method, A&&... args);

// ---------------------------------------------------------------------------
// Converters. converter<T> is chosen by the declared parameter type T:
//   match(L, i) -> -1 (no) or a cost; to(L, i) -> the value for T;
//   name(L) -> the type as signatures show it; consumed -> Lua values taken.

namespace detail {

template <class T>
inline constexpr bool is_number_v =
    (std::is_arithmetic_v<T> && !std::is_same_v<T, bool>) || std::is_enum_v<T>;

template <class N>
N to_number(lua_State* L, int index) {
    lua_Number d = lua_tonumber(L, index);
    if constexpr (std::is_enum_v<N>) {
        return static_cast<N>(to_number<std::underlying_type_t<N>>(L, index));
    } else if constexpr (std::is_floating_point_v<N>) {
        return static_cast<N>(d);
    } else {
        // Out-of-range values wrap modulo 2^bits like C's integer conversions
        // (scripts pass 0xFFFFFFFF for a signed -1); NaN gives 0.
        if (d != d) return 0;
        if (d < 0) {
            long long v = d <= -9223372036854775808.0 ? LLONG_MIN : static_cast<long long>(d);
            return static_cast<N>(v);
        }
        unsigned long long v =
            d >= 18446744073709551616.0 ? ULLONG_MAX : static_cast<unsigned long long>(d);
        return static_cast<N>(v);
    }
}

template <class T>
struct converter<T, std::enable_if_t<is_number_v<bare_t<T>> &&
                                     (!std::is_reference_v<T> || std::is_const_v<std::remove_reference_t<T>>)>> {
    static constexpr int consumed = 1;
    static int match(lua_State* L, int i) { return lua_type(L, i) == LUA_TNUMBER ? 0 : -1; }
    static bare_t<T> to(lua_State* L, int i) { return to_number<bare_t<T>>(L, i); }
    static std::string name(lua_State*) { return "number"; }
};

template <class T>
struct converter<T, std::enable_if_t<std::is_same_v<bare_t<T>, bool> &&
                                     (!std::is_reference_v<T> || std::is_const_v<std::remove_reference_t<T>>)>> {
    static constexpr int consumed = 1;
    // Only true booleans: nil or numbers are no booleans.
    static int match(lua_State* L, int i) { return lua_type(L, i) == LUA_TBOOLEAN ? 0 : -1; }
    static bool to(lua_State* L, int i) { return lua_toboolean(L, i) != 0; }
    static std::string name(lua_State*) { return "boolean"; }
};

template <class T>
struct converter<T, std::enable_if_t<std::is_same_v<bare_t<T>, std::string> &&
                                     (!std::is_reference_v<T> || std::is_const_v<std::remove_reference_t<T>>)>> {
    static constexpr int consumed = 1;
    static int match(lua_State* L, int i) { return lua_type(L, i) == LUA_TSTRING ? 0 : -1; }
    static std::string to(lua_State* L, int i) {
        size_t n = 0;
        const char* s = lua_tolstring(L, i, &n);
        return std::string(s, n);
    }
    static std::string name(lua_State*) { return "string"; }
};

template <class T>
struct converter<T, std::enable_if_t<std::is_same_v<bare_t<T>, const char*>>> {
    static constexpr int consumed = 1;
    static int match(lua_State* L, int i) { return lua_type(L, i) == LUA_TSTRING ? 0 : -1; }
    static const char* to(lua_State* L, int i) { return lua_tostring(L, i); }
    static std::string name(lua_State*) { return "string"; }
};

template <class T>
struct converter<T, std::enable_if_t<std::is_same_v<bare_t<T>, object> &&
                                     (!std::is_reference_v<T> || std::is_const_v<std::remove_reference_t<T>>)>> {
    static constexpr int consumed = 1;
    // Takes any value, but a parameter of an exact type wins over it.
    static int match(lua_State*, int) { return 1; }
    static object to(lua_State* L, int i) { return object(from_stack(L, i)); }
    static std::string name(lua_State*) { return "object"; }
};

template <>
struct converter<lua_State*> {
    static constexpr int consumed = 0;
    static int match(lua_State*, int) { return 0; }
    static lua_State* to(lua_State* L, int) { return L; }
    static std::string name(lua_State*) { return ""; }
};

template <class U>
inline constexpr bool is_bound_class_v =
    std::is_class_v<U> && !std::is_same_v<U, std::string> && !std::is_same_v<U, object> &&
    !std::is_same_v<U, index_proxy>;

template <class U>
std::string class_name(lua_State* L) {
    if (class_rep* cls = find_class(L, typeid(U))) return cls->name;
    return "[unregistered " + type_display_name(typeid(U)) + "]";
}

// Pointer to the U sub-object of the bound object at `i`, or null.
template <class U>
U* instance_pointer(lua_State* L, int i, int& depth) {
    instance* inst = get_instance(L, i);
    void* ptr = inst ? inst->live() : nullptr;
    if (!ptr) return nullptr;
    return static_cast<U*>(inst->cls->cast_to(ptr, typeid(U), depth));
}

// Bound objects by pointer: nil gives a null pointer.
template <class T>
struct converter<T, std::enable_if_t<std::is_pointer_v<bare_t<T>> &&
                                     is_bound_class_v<std::remove_cv_t<std::remove_pointer_t<bare_t<T>>>>>> {
    using U = std::remove_cv_t<std::remove_pointer_t<bare_t<T>>>;
    static constexpr int consumed = 1;
    static int match(lua_State* L, int i) {
        if (lua_isnil(L, i)) return 0;
        int depth = 0;
        return instance_pointer<U>(L, i, depth) ? depth : -1;
    }
    static U* to(lua_State* L, int i) {
        int depth = 0;
        return lua_isnil(L, i) ? nullptr : instance_pointer<U>(L, i, depth);
    }
    static std::string name(lua_State* L) {
        return (std::is_const_v<std::remove_pointer_t<bare_t<T>>> ? "const " : "") + class_name<U>(L) + "*";
    }
};

// Bound objects by reference or by value (a copy is made for by-value parameters).
template <class T>
struct converter<T, std::enable_if_t<is_bound_class_v<bare_t<T>>>> {
    using U = bare_t<T>;
    static constexpr int consumed = 1;
    static int match(lua_State* L, int i) {
        int depth = 0;
        return instance_pointer<U>(L, i, depth) ? depth : -1;
    }
    static U& to(lua_State* L, int i) {
        int depth = 0;
        return *instance_pointer<U>(L, i, depth);
    }
    static std::string name(lua_State* L) {
        std::string out = std::is_const_v<std::remove_reference_t<T>> ? "const " : "";
        out += class_name<U>(L);
        if (std::is_reference_v<T>) out += "&";
        return out;
    }
};

template <class T>
struct is_unique_ptr : std::false_type {};
template <class U, class D>
struct is_unique_ptr<std::unique_ptr<U, D>> : std::true_type {};
template <class T>
struct is_shared_ptr : std::false_type {};
template <class U>
struct is_shared_ptr<std::shared_ptr<U>> : std::true_type {};
template <class T>
struct is_reference_wrapper : std::false_type {};
template <class U>
struct is_reference_wrapper<std::reference_wrapper<U>> : std::true_type {};

// An object just made by a constructor of the class `cls`, handed to Lua.
template <class T>
struct new_object {
    using element_type = T;
    std::unique_ptr<T> ptr;
    class_rep* cls;
};
template <class T>
struct is_new_object : std::false_type {};
template <class T>
struct is_new_object<new_object<T>> : std::true_type {};

// Pushes a bound object by pointer: Lua refers to it and, when `owned`,
// deletes it once collected. The dynamic type wins when it is registered.
template <class U>
void push_object_pointer(lua_State* L, U* p, bool owned, std::shared_ptr<void> keep = {}) {
    using V = std::remove_cv_t<U>;
    V* ptr = const_cast<V*>(p);
    std::weak_ptr<void> lifetime;
    const std::weak_ptr<void>* alive = nullptr;
    if constexpr (std::is_base_of_v<tracked, V>) {
        if (ptr) {
            lifetime = static_cast<const tracked*>(ptr)->lua_lifetime();
            alive = &lifetime;
        }
    }
    if constexpr (std::is_polymorphic_v<V>) {
        if (ptr) {
            push_pointer(L, typeid(V), ptr, &typeid(*ptr), dynamic_cast<void*>(ptr), owned, std::move(keep),
                         alive);
            return;
        }
    }
    push_pointer(L, typeid(V), ptr, nullptr, nullptr, owned, std::move(keep), alive);
}

// Value semantics: numbers, booleans, strings and objects as Lua values;
// bound objects by value are copied into a new Lua-owned object; pointers and
// std::ref refer to the native object; unique_ptr hands ownership to Lua.
template <class T>
void push_value(lua_State* L, T&& value) {
    using D = std::decay_t<T>;
    if constexpr (std::is_same_v<D, bool>) {
        lua_pushboolean(L, value ? 1 : 0);
    } else if constexpr (is_number_v<D>) {
        lua_pushnumber(L, static_cast<lua_Number>(value));
    } else if constexpr (std::is_same_v<D, std::string> || std::is_same_v<D, std::string_view>) {
        lua_pushlstring(L, value.data(), value.size());
    } else if constexpr (std::is_array_v<std::remove_reference_t<T>>) {
        static_assert(std::is_same_v<std::remove_cv_t<std::remove_extent_t<std::remove_reference_t<T>>>, char>,
                      "only char arrays convert to Lua values");
        lua_pushstring(L, value);
    } else if constexpr (std::is_same_v<D, const char*> || std::is_same_v<D, char*>) {
        if (value) lua_pushstring(L, value);
        else lua_pushnil(L);
    } else if constexpr (std::is_same_v<D, object>) {
        value.push(L);
    } else if constexpr (std::is_same_v<D, index_proxy>) {
        value.push(L);
    } else if constexpr (std::is_same_v<D, std::nullptr_t>) {
        lua_pushnil(L);
    } else if constexpr (std::is_pointer_v<D>) {
        static_assert(is_bound_class_v<std::remove_cv_t<std::remove_pointer_t<D>>>,
                      "only pointers to bound classes can be passed to Lua");
        push_object_pointer(L, value, false);
    } else if constexpr (is_reference_wrapper<D>::value) {
        push_object_pointer(L, &value.get(), false);
    } else if constexpr (is_new_object<D>::value) {
        push_instance(L, value.cls, value.ptr.get(), true);
        value.ptr.release();
    } else if constexpr (is_unique_ptr<D>::value) {
        auto* raw = value.get();
        push_object_pointer(L, raw, true);
        value.release();
    } else if constexpr (is_shared_ptr<D>::value) {
        push_object_pointer(L, value.get(), false, std::static_pointer_cast<void>(
                                                        std::const_pointer_cast<std::remove_cv_t<typename D::element_type>>(value)));
    } else {
        static_assert(is_bound_class_v<D>, "type cannot be converted to a Lua value");
        class_rep* cls = find_class(L, typeid(D));
        if (!cls) throw error(L, "Trying to use unregistered class: " + type_display_name(typeid(D)));
        auto copy = std::make_unique<D>(std::forward<T>(value));
        push_instance(L, cls, copy.get(), true);
        copy.release();
    }
}

// Result of a bound function: references to bound classes stay references
// (the object belongs to native code); everything else as push_value.
template <class R>
void push_result(lua_State* L, R&& value) {
    using D = bare_t<R>;
    if constexpr (std::is_lvalue_reference_v<R> && is_bound_class_v<D> && !is_unique_ptr<D>::value &&
                  !is_shared_ptr<D>::value && !is_reference_wrapper<D>::value) {
        push_object_pointer(L, &value, false);
    } else {
        push_value(L, std::forward<R>(value));
    }
}

template <class T>
std::string cast_message(lua_State* L, int index) {
    std::string target = converter<T>::name(L);
    if (target.empty()) target = type_display_name(typeid(T));
    return "unable to make cast: cannot convert " + lua_type_label(L, index) + " to " + target;
}

}  // namespace detail

// ---------------------------------------------------------------------------
// Templates of object and the free functions.

template <class K>
index_proxy object::operator[](const K& key) const {
    return index_proxy(*this, object(L_, key));
}

template <class... A>
object object::operator()(A&&... args) const {
    lua_State* L = L_;
    if (!L) throw error(nullptr, "attempt to call an invalid object");
    detail::check_stack(L, static_cast<int>(sizeof...(A)) + 2);
    const int top = lua_gettop(L);
    try {
        push(L);
        (detail::push_value(L, std::forward<A>(args)), ...);
    } catch (...) {
        lua_settop(L, top);
        throw;
    }
    detail::protected_call(L, static_cast<int>(sizeof...(A)), 1);
    object result(from_stack(L, -1));
    lua_pop(L, 1);
    return result;
}

template <class T>
T object_cast(const object& obj) {
    lua_State* L = obj.interpreter();
    if (!L) throw cast_failed(nullptr, "unable to make cast: invalid object", typeid(T));
    detail::check_stack(L, 2);
    obj.push(L);
    const int index = lua_gettop(L);
    if (detail::converter<T>::match(L, index) < 0) {
        std::string message = detail::cast_message<T>(L, index);
        lua_pop(L, 1);
        throw cast_failed(L, message, typeid(T));
    }
    detail::stack_guard guard(L);
    if constexpr (std::is_reference_v<T>) {
        T result = detail::converter<T>::to(L, index);
        lua_settop(L, index - 1);
        guard.release();
        return result;
    } else {
        T result(detail::converter<T>::to(L, index));
        lua_settop(L, index - 1);
        guard.release();
        return result;
    }
}

template <class T>
std::optional<T> object_cast_nothrow(const object& obj) {
    lua_State* L = obj.interpreter();
    if (!L) return std::nullopt;
    detail::check_stack(L, 2);
    detail::stack_guard guard(L);
    obj.push(L);
    const int index = lua_gettop(L);
    if (detail::converter<T>::match(L, index) < 0) return std::nullopt;
    return std::optional<T>(detail::converter<T>::to(L, index));
}

template <class R, class... A>
R call_function(const object& fn, A&&... args) {
    object result = fn(std::forward<A>(args)...);
    if constexpr (!std::is_void_v<R>) {
        try {
            return object_cast<R>(result);
        } catch (const cast_failed& e) {
            if (lua_State* L = e.state(); L && lua_checkstack(L, 1)) lua_pushstring(L, e.what());
            throw;
        }
    }
}

template <class R, class... A>
R call_function(lua_State* L, const char* name, A&&... args) {
    return call_function<R>(object(globals(L)[name]), std::forward<A>(args)...);
}

template <class R, class... A>
R call_member(const object& obj, const char* method, A&&... args) {
    return call_function<R>(object(obj[method]), obj, std::forward<A>(args)...);
}

}  // namespace luabind
