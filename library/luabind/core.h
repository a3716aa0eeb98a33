// Core of the binding layer: errors, the per-state registry of bound classes,
// instance userdata and the overload dispatcher. Everything here is
// type-erased; the templates in the other headers build on it.
//
// Link against the C++ build of Lua 5.1 ("lua5.1-c++"): Lua errors are then
// C++ exceptions that unwind native frames and run their destructors.
#pragma once

#include <lua.hpp>

#include <cstddef>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "library/luabind/tracked.h"

namespace luabind {

// A Lua error that reached native code. When it comes from a failed call
// into Lua, the error value is still on top of the state's stack (callers
// that report it read it from there and then restore the stack top).
class error : public std::exception {
public:
    // Takes the message from the value on top of the stack; leaves it there.
    explicit error(lua_State* L);
    error(lua_State* L, std::string message);
    const char* what() const noexcept override { return message_.c_str(); }
    lua_State* state() const noexcept { return state_; }

private:
    lua_State* state_;
    std::string message_;
};

// A Lua value could not be converted to the requested native type. When it
// comes from the result of call_function/call_member, the message is also
// pushed, so that it is the value on top for callers that report Lua errors
// that way (object_cast itself leaves the stack alone).
class cast_failed : public error {
public:
    cast_failed(lua_State* L, const std::string& message, std::type_index target);
    std::type_index info() const noexcept { return target_; }

private:
    std::type_index target_;
};

// Every protected call the binding layer makes into Lua (calls through
// objects, call_function, index and compare operations that may run
// metamethods) first calls `callback`, which must push one function: it is
// used as the message handler of that call, so it runs before the stack
// unwinds. Null (the default) calls without a handler. Process-wide; set it
// from the thread that runs Lua.
using pcall_callback_fun = int (*)(lua_State*);
void set_pcall_callback(pcall_callback_fun callback);
pcall_callback_fun get_pcall_callback();

// Prepares a state for bindings. Call it once on the main thread before any
// registration; objects created later from coroutines then refer to the main
// thread, which outlives them.
void open(lua_State* L);

namespace detail {

struct class_rep;

// One base of a bound class: the base's record and the pointer adjustment
// from the derived object to its base sub-object.
struct base_info {
    class_rep* base;
    void* (*cast)(void*);
};

// A class as the binding layer knows it in one state. Owned by the state's
// registry; lives until the state is closed. The Lua tables it names are
// held as registry references.
struct class_rep {
    std::string name;
    std::type_index type = typeid(void);
    std::vector<base_info> bases;
    void (*destroy)(void*) = nullptr;  // deletes an object of exactly this type
    int metatable_ref = LUA_NOREF;     // metatable of instances
    // For classes without properties the instances' __index is the methods
    // table itself, which Lua reads without calling into native code; an
    // instance that is given fields of its own switches to this metatable,
    // whose __index also looks there. LUA_NOREF for classes with properties
    // (their __index is always the function).
    int own_fields_metatable_ref = LUA_NOREF;
    int class_table_ref = LUA_NOREF;   // the table scripts see under `name`
    int methods_ref = LUA_NOREF;       // name -> function, bases flattened in
    int getters_ref = LUA_NOREF;       // property name -> getter
    int setters_ref = LUA_NOREF;       // property name -> setter

    // Adjusts `ptr` (an object of this class) to the sub-object of type
    // `target`. Returns null when `target` is not this class or a base;
    // `depth` receives the number of derivation steps taken.
    void* cast_to(void* ptr, std::type_index target, int& depth) const;
};

// The userdata payload of every bound object seen by Lua. `owned` means Lua
// deletes the object when the userdata is collected; `keep` holds a shared
// owner for objects handed over as std::shared_ptr. `watched` objects (a
// `tracked` object, or an object inside one) are gone once `alive` expires.
struct instance {
    void* ptr = nullptr;
    class_rep* cls = nullptr;
    bool owned = false;
    bool watched = false;
    std::shared_ptr<void> keep;
    std::weak_ptr<void> alive;

    // The native object, or null when it was destroyed behind Lua's back.
    void* live() const { return watched && alive.expired() ? nullptr : ptr; }
};

// Registry of one state; stored in the Lua registry, deleted by its __gc
// when the state closes.
struct state_data {
    lua_State* main = nullptr;
    std::map<std::type_index, class_rep*> classes;  // latest registration per type
    std::vector<std::unique_ptr<class_rep>> all;    // every record ever made
    int empty_env_ref = LUA_NOREF;                  // shared read-only env of instances
};

state_data& get_state(lua_State* L);
lua_State* main_thread(lua_State* L);
class_rep* find_class(lua_State* L, std::type_index type);
std::string type_display_name(const std::type_info& type);

// The instance at `index`, or null when the value is not a bound object.
instance* get_instance(lua_State* L, int index);

// Pushes a new userdata for `ptr` of class `cls`. When `owned`, the object is
// deleted through `cls->destroy` once Lua collects the userdata. A non-null
// `alive` makes the reference watched (see `tracked`).
void push_instance(lua_State* L, class_rep* cls, void* ptr, bool owned,
                   std::shared_ptr<void> keep = {}, const std::weak_ptr<void>* alive = nullptr);

// Like push_instance, but looks for the registered class of the dynamic type
// first. Throws `error` when neither class is registered.
void push_pointer(lua_State* L, std::type_index static_type, void* static_ptr,
                  const std::type_info* dynamic_type, void* dynamic_ptr, bool owned,
                  std::shared_ptr<void> keep = {}, const std::weak_ptr<void>* alive = nullptr);

// After a call on the object at `self` (the native `self_ptr`, `self_size`
// bytes) pushed a reference at `result`: a result that lies inside a watched
// object shares that object's lifetime view, unless it is tracked itself.
void share_lifetime(lua_State* L, int self, const void* self_ptr, std::size_t self_size, int result);

// The class name of a bound object as messages show it ("released Skin2"
// for an object that is gone).
std::string instance_label(const instance& inst);

// Keeps the value at `patient` alive for as long as the bound object at
// `nurse` lives (nothing happens when `nurse` is not a bound object).
void add_dependency(lua_State* L, int nurse, int patient);

// One callable signature of an overload set.
struct overload_base {
    virtual ~overload_base() = default;
    // -1 when the arguments from `base` to the top cannot be converted;
    // otherwise a cost, lower is better.
    virtual int match(lua_State* L, int base) const = 0;
    // Converts the arguments, calls and pushes the results; returns their count.
    virtual int call(lua_State* L, int base) const = 0;
    virtual std::string signature(lua_State* L, const std::string& name) const = 0;
};

// A named overload set. Lua sees it as a C closure whose first upvalue is
// the userdata that owns this object.
struct function_object {
    std::string name;
    int first_arg = 1;  // 2 for constructors: argument 1 is the class table
    std::vector<std::unique_ptr<overload_base>> overloads;
};

// Adds an overload under `name` in the table at `table`: appended to the set
// already stored there when that is one of ours (replacing an overload of the
// same signature), else a new set replaces the value.
void add_overload(lua_State* L, int table, const char* name, std::unique_ptr<overload_base> overload,
                  int first_arg = 1);

// The function_object behind the value at `index`, or null.
function_object* get_function(lua_State* L, int index);

// Tables being filled while a class is registered (absolute stack indices).
struct class_context {
    lua_State* L;
    class_rep* cls;
    int methods;
    int getters;
    int setters;
    int metatable;
    int class_table;
    int constructors;  // holds the constructor set under "__init" once one is defined
};

struct class_spec {
    std::string name;
    std::type_index type = typeid(void);
    void (*destroy)(void*) = nullptr;
    std::vector<std::pair<std::type_index, void* (*)(void*)>> bases;
};

// Registers a class under `spec.name` in the table at `target`. `fill` adds
// the members; inherited members are added after it where the class does not
// define the same name. Throws `error` when a base is not registered.
void register_class(lua_State* L, int target, const class_spec& spec,
                    const std::function<void(class_context&)>& fill);

// Inside a catch block: true when the exception in flight is Lua's own error
// unwinding (it must be rethrown, not translated).
bool is_lua_exception();

// Inside a catch(...) block of a Lua C function: rethrows Lua's own errors,
// otherwise returns the message for the native exception in flight.
std::string describe_current_exception();

// Runs `body` (returning the number of results) inside a Lua C function:
// native exceptions become Lua errors carrying their message.
template <class Body>
int guarded_call(lua_State* L, Body&& body) {
    std::string message;
    try {
        return body();
    } catch (const std::exception& e) {
        message = e.what();
    } catch (...) {
        message = describe_current_exception();
    }
    lua_pushlstring(L, message.data(), message.size());
    return lua_error(L);
}

// A native value owned by a Lua userdata (deleted when it is collected).
struct box_base {
    virtual ~box_base() = default;
};
// Pushes a userdata that owns `box`; returns the box.
box_base* push_box(lua_State* L, std::unique_ptr<box_base> box);

}  // namespace detail
}  // namespace luabind
