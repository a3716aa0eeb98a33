/*
 * Binds native classes to Lua by building tables for each class and wrapping native pointers in
 * userdata. register_class fills a class's method, getter, setter and metatable tables, copies in
 * what its bases have, and keeps them as registry references in a class_rep, so bases must be
 * registered first. push_pointer picks the class for a pointer and push_instance makes the
 * userdata; calls from scripts then reach dispatch, which scores the overloads and runs the
 * cheapest. The records hang off one state_data per Lua state, found through the registry, with a
 * thread-local cache in front of the class lookup.
 */
#include "library/luabind/core.h"

#include <cxxabi.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace luabind {

error::error(lua_State* L) : state_(L) {
    // A number on top is turned into a string in place by lua_tostring. A null state, an empty
    // stack or a value such as nil or a table gives the fallback text.
    const char* text = L && lua_gettop(L) > 0 ? lua_tostring(L, -1) : nullptr;
    message_ = text ? text : "(error object is not a string)";
}

error::error(lua_State* L, std::string message) : state_(L), message_(std::move(message)) {}

cast_failed::cast_failed(lua_State* L, const std::string& message, std::type_index target)
    : error(L, message), target_(target) {}

namespace detail {
namespace {

// Addresses used as light-userdata keys; only their identity matters.
char state_key;
char function_meta_key;
// Unlike the other keys, this one is stored in each instance metatable, not in the registry;
// get_instance recognises bound objects by it.
char instance_key;
char box_meta_key;

// The userdata holds only a pointer to the box. Clearing it after the delete makes a repeated call
// on the same userdata do nothing; the finalisers for states and functions work the same way.
int box_gc(lua_State* L) {
    auto** slot = static_cast<box_base**>(lua_touserdata(L, 1));
    if (slot && *slot) {
        delete *slot;
        *slot = nullptr;
    }
    return 0;
}

// Class lookups come with every object handed to a script, and the class
// table compares type names: a small cache per thread answers the repeated
// ones, keyed by state and type name. Any change to a class table, and a
// closed state (whose address a new one may take), makes every entry stale.
std::atomic<uint64_t> g_classGeneration{1};

// Generation 0 marks an unused slot: the global counter starts at 1, so a fresh slot cannot match.
// A null `cls` is a valid cached answer, meaning that the type is not registered.
struct ClassCacheSlot {
    uint64_t generation = 0;
    const state_data* state = nullptr;
    const char* type = nullptr;
    class_rep* cls = nullptr;
};
constexpr size_t kClassCacheSlots = 64;
thread_local ClassCacheSlot t_classCache[kClassCacheSlots];

// There is one counter for the process, so a registration in one state also drops what other
// states and threads have cached.
void forgetCachedClasses() { g_classGeneration.fetch_add(1, std::memory_order_relaxed); }

// Lua 5.1 finalises userdata in reverse order of creation when a state closes. Instances created
// after this userdata are therefore finalised first, while the class records that instance_gc
// reads still exist.
int state_gc(lua_State* L) {
    auto** slot = static_cast<state_data**>(lua_touserdata(L, 1));
    if (slot && *slot) {
        forgetCachedClasses();
        delete *slot;
        *slot = nullptr;
    }
    return 0;
}

int function_gc(lua_State* L) {
    auto** slot = static_cast<function_object**>(lua_touserdata(L, 1));
    if (slot && *slot) {
        delete *slot;
        *slot = nullptr;
    }
    return 0;
}

int instance_gc(lua_State* L) {
    auto* inst = static_cast<instance*>(lua_touserdata(L, 1));
    if (!inst) return 0;
    // Only an owned object that still exists is deleted; a watched one that has expired is already
    // gone. This must come before the destructor call below, because live() reads the weak pointer
    // which that call destroys.
    if (inst->owned && inst->live() && inst->cls && inst->cls->destroy) {
        // A destructor that throws cannot report anything from a finaliser.
        try {
            inst->cls->destroy(inst->ptr);
        } catch (...) {
            if (is_lua_exception()) throw;
        }
    }
    // The payload was built with placement new in Lua's memory, so its destructor has to be called
    // by hand. It releases `keep`, which may delete a shared object; Lua frees the block itself.
    inst->~instance();
    return 0;
}

// Instance __index; upvalues: methods, getters.
int instance_index(lua_State* L) {
    // Lookup order is methods, then getters, then the object's own fields, so a method hides a
    // property or field of the same name. Raw access is enough because inherited members were
    // copied into these tables at registration.
    lua_settop(L, 2);
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
    if (!lua_isnil(L, -1)) return 1;
    lua_pop(L, 1);
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(2));
    if (!lua_isnil(L, -1)) {
        lua_pushvalue(L, 1);
        lua_call(L, 1, 1);
        return 1;
    }
    lua_pop(L, 1);
    // An object's own fields live in its userdata environment. Until it has some, this is the
    // shared empty table and the lookup gives nil.
    lua_getfenv(L, 1);
    if (!lua_istable(L, -1)) return 0;
    lua_pushvalue(L, 2);
    lua_rawget(L, -2);
    return 1;
}

// Instance __newindex; upvalues: setters, getters, class name. Names that
// are no property become fields of this one object.
int instance_newindex(lua_State* L) {
    lua_settop(L, 3);
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
    if (!lua_isnil(L, -1)) {
        lua_pushvalue(L, 1);
        lua_pushvalue(L, 3);
        lua_call(L, 2, 0);
        return 0;
    }
    lua_pop(L, 1);
    lua_pushvalue(L, 2);
    // The setters were tried first, so a name found here is a property with a getter but no
    // setter.
    lua_rawget(L, lua_upvalueindex(2));
    if (!lua_isnil(L, -1)) {
        const char* key = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : "?";
        return luaL_error(L, "property '%s' of class '%s' is read-only", key,
                          lua_tostring(L, lua_upvalueindex(3)));
    }
    lua_pop(L, 1);
    // Tested before a fields table is made, so that a failed write leaves the object as it was.
    if (lua_isnil(L, 2)) return luaL_error(L, "table index is nil");
    lua_getfenv(L, 1);
    lua_rawgeti(L, LUA_REGISTRYINDEX, get_state(L).empty_env_ref);
    // All instances start with the same empty environment. Writing into it would give the field to
    // every object, so the first write swaps in a private table.
    bool shared = !lua_istable(L, -2) || lua_rawequal(L, -1, -2);
    lua_pop(L, 1);
    if (shared) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_setfenv(L, 1);
        // Its fields are found only through the __index function.
        if (instance* inst = get_instance(L, 1); inst && inst->cls->own_fields_metatable_ref != LUA_NOREF) {
            // Without properties, the normal metatable reads straight from the methods table and
            // would miss the new field. This one has the same entries, but its __index function
            // also looks in the environment.
            lua_rawgeti(L, LUA_REGISTRYINDEX, inst->cls->own_fields_metatable_ref);
            lua_setmetatable(L, 1);
        }
    }
    lua_pushvalue(L, 2);
    lua_pushvalue(L, 3);
    lua_rawset(L, -3);
    return 0;
}

std::string describe_arguments(lua_State* L, int base) {
    std::string out;
    int top = lua_gettop(L);
    for (int i = base; i <= top; ++i) {
        if (i > base) out += ", ";
        if (instance* inst = get_instance(L, i)) {
            out += instance_label(*inst);
        } else {
            out += lua_typename(L, lua_type(L, i));
        }
    }
    return out;
}

int dispatch_impl(lua_State* L) {
    // The closure's upvalue keeps the userdata, and with it the overload set, alive for the whole
    // call.
    auto* fn = *static_cast<function_object**>(lua_touserdata(L, lua_upvalueindex(1)));
    const int base = fn->first_arg;
    const overload_base* best = nullptr;
    int best_score = INT_MAX;
    bool ambiguous = false;
    // The lowest score wins, and a tie at that score makes the call ambiguous. Scores 1, 1, 0 pick
    // the third overload, as the better score clears the flag; scores 2, 0, 0 are ambiguous; if
    // all are negative, `best` stays null.
    for (const auto& ov : fn->overloads) {
        int score = ov->match(L, base);
        if (score < 0) continue;
        if (score < best_score) {
            best = ov.get();
            best_score = score;
            ambiguous = false;
        } else if (score == best_score) {
            ambiguous = true;
        }
    }
    if (!best || ambiguous) {
        std::string message = best ? "Ambiguous call, candidates:\n"
                                   : "No matching overload found, candidates:\n";
        for (const auto& ov : fn->overloads) {
            // For an ambiguous call only the tied overloads are listed, which means matching them
            // again. When nothing matched, all are listed.
            if (best && ov->match(L, base) != best_score) continue;
            message += ov->signature(L, fn->name);
            message += '\n';
        }
        message += "passed: (" + describe_arguments(L, base) + ")";
        // Prefixed with the calling script's position, as Lua's own errors are.
        luaL_where(L, 1);
        // The text is copied before the pop, since Lua may collect the string afterwards. It is
        // empty when the caller has no line information, for instance when it is a C function.
        std::string where = lua_tostring(L, -1);
        lua_pop(L, 1);
        // Thrown as a native exception, so the local strings are destroyed normally; guarded_call
        // in dispatch then raises it as a Lua error.
        throw error(L, where + message);
    }
    return best->call(L, base);
}

int dispatch(lua_State* L) {
    return guarded_call(L, [L] { return dispatch_impl(L); });
}

// Leaves the metatable shared by all overload sets on the stack, creating it and storing it in the
// registry on first use.
void push_function_meta(lua_State* L) {
    lua_pushlightuserdata(L, &function_meta_key);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1)) return;
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushcfunction(L, function_gc);
    lua_setfield(L, -2, "__gc");
    lua_pushlightuserdata(L, &function_meta_key);
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

// Copies into `dst` every entry of `src` whose key `dst` does not hold.
void inherit_entries(lua_State* L, int dst, int src) {
    // Both indices must be absolute, because the pushes in the loop would shift relative ones.
    lua_pushnil(L);
    while (lua_next(L, src)) {
        lua_pushvalue(L, -2);
        lua_rawget(L, dst);
        bool present = !lua_isnil(L, -1);
        lua_pop(L, 1);
        if (!present) {
            // Slips a copy of the key under the value. lua_rawset consumes that pair, and the
            // original key stays on the stack for lua_next.
            lua_pushvalue(L, -2);
            lua_insert(L, -2);
            lua_rawset(L, dst);
        } else {
            lua_pop(L, 1);
        }
    }
}

// Metatable entries that a derived class must not take from its base. register_class sets __gc,
// __index and __newindex for each class, the last two bound to that class's own tables.
bool is_reserved_meta(const char* key) {
    return std::strcmp(key, "__gc") == 0 || std::strcmp(key, "__index") == 0 ||
           std::strcmp(key, "__newindex") == 0 || std::strcmp(key, "__metatable") == 0;
}

}  // namespace

box_base* push_box(lua_State* L, std::unique_ptr<box_base> box) {
    if (!lua_checkstack(L, 4)) throw error(L, "stack overflow");
    // The userdata is allocated before the box is released: if Lua runs out of memory here, the
    // unique_ptr still owns the box and deletes it while unwinding.
    auto** slot = static_cast<box_base**>(lua_newuserdata(L, sizeof(box_base*)));
    *slot = box.release();
    lua_pushlightuserdata(L, &box_meta_key);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushcfunction(L, box_gc);
        lua_setfield(L, -2, "__gc");
        lua_pushlightuserdata(L, &box_meta_key);
        lua_pushvalue(L, -2);
        lua_rawset(L, LUA_REGISTRYINDEX);
    }
    lua_setmetatable(L, -2);
    return *slot;
}

bool is_lua_exception() {
    const std::type_info* type = abi::__cxa_current_exception_type();
    // Lua's C++ build throws a pointer to its private `struct lua_longjmp`.
    return type && std::strcmp(type->name(), "P11lua_longjmp") == 0;
}

std::string describe_current_exception() {
    try {
        // Rethrowing lets the handlers below sort the exception by type. With nothing in flight
        // this would terminate the process, hence the need to be inside a catch block.
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (const char* text) {
        return text ? text : "(null)";
    } catch (const std::string& text) {
        return text;
    } catch (int code) {
        return "C++ exception (int " + std::to_string(code) + ")";
    } catch (...) {
        if (is_lua_exception()) throw;
        return "Unrecognized exception";
    }
}

state_data& get_state(lua_State* L) {
    lua_pushlightuserdata(L, &state_key);
    lua_rawget(L, LUA_REGISTRYINDEX);
    auto** slot = static_cast<state_data**>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    if (slot && *slot) return **slot;

    auto data = std::make_unique<state_data>();
    // lua_pushthread returns 1 only for the main thread. If the first use comes from a coroutine,
    // `main` stays null and main_thread falls back to the state it is given.
    if (lua_pushthread(L) == 1) data->main = L;
    lua_pop(L, 1);
    lua_newtable(L);
    data->empty_env_ref = luaL_ref(L, LUA_REGISTRYINDEX);

    lua_pushlightuserdata(L, &state_key);
    slot = static_cast<state_data**>(lua_newuserdata(L, sizeof(state_data*)));
    *slot = data.release();
    lua_newtable(L);
    lua_pushcfunction(L, state_gc);
    lua_setfield(L, -2, "__gc");
    lua_setmetatable(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
    return **slot;
}

lua_State* main_thread(lua_State* L) {
    if (!L) return nullptr;
    lua_State* main = get_state(L).main;
    return main ? main : L;
}

// Returns the latest registration of `type` in this state, or null. The answer comes from the
// thread's cache when generation, state and name pointer all match, otherwise from the map, which
// compares types.
class_rep* find_class(lua_State* L, std::type_index type) {
    state_data& st = get_state(L);
    // One type_info, one name pointer; a type with two type_info objects
    // (two shared objects) just takes two slots.
    const char* name = type.name();
    const uint64_t generation = g_classGeneration.load(std::memory_order_relaxed);
    // Name pointer and state address together choose one of the 64 slots. Two pairs that meet in
    // one slot overwrite each other, which costs only another map lookup.
    ClassCacheSlot& slot = t_classCache[((reinterpret_cast<uintptr_t>(name) >> 3) ^
                                         (reinterpret_cast<uintptr_t>(&st) >> 5)) % kClassCacheSlots];
    if (slot.generation == generation && slot.state == &st && slot.type == name) return slot.cls;
    auto it = st.classes.find(type);
    class_rep* found = it == st.classes.end() ? nullptr : it->second;
    slot = {generation, &st, name, found};
    return found;
}

std::string type_display_name(const std::type_info& type) {
    int status = 0;
    // The demangler allocates its result with malloc, so it is released with free, which accepts
    // null. If demangling fails, the mangled name is used.
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string out = status == 0 && demangled ? demangled : type.name();
    std::free(demangled);
    return out;
}

// Searches the bases depth first, in the order they were listed, and returns the first path found
// even if another is shorter. For C derived from B derived from A, casting a C to A gives depth 0
// at A, 1 at B and 2 at C. A null `ptr` cannot be told from a missing base.
void* class_rep::cast_to(void* ptr, std::type_index target, int& depth) const {
    if (type == target) {
        depth = 0;
        return ptr;
    }
    for (const base_info& b : bases) {
        int d = 0;
        if (void* p = b.base->cast_to(b.cast(ptr), target, d)) {
            depth = d + 1;
            return p;
        }
    }
    return nullptr;
}

instance* get_instance(lua_State* L, int index) {
    if (lua_type(L, index) != LUA_TUSERDATA || !lua_getmetatable(L, index)) return nullptr;
    lua_pushlightuserdata(L, &instance_key);
    lua_rawget(L, -2);
    bool ours = lua_islightuserdata(L, -1);
    // Both values are popped before `index` is used again, so a negative index still counts from
    // the caller's top.
    lua_pop(L, 2);
    return ours ? static_cast<instance*>(lua_touserdata(L, index)) : nullptr;
}

void push_instance(lua_State* L, class_rep* cls, void* ptr, bool owned, std::shared_ptr<void> keep,
                   const std::weak_ptr<void>* alive) {
    if (!ptr) {
        lua_pushnil(L);
        return;
    }
    if (!lua_checkstack(L, 3)) throw error(L, "stack overflow");
    state_data& st = get_state(L);
    void* block = lua_newuserdata(L, sizeof(instance));
    // The payload is constructed before the metatable is set, so __gc cannot run on raw memory.
    auto* inst = new (block) instance;
    inst->ptr = ptr;
    inst->cls = cls;
    inst->owned = owned;
    inst->keep = std::move(keep);
    if (alive != nullptr) {
        inst->watched = true;
        inst->alive = *alive;
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, cls->metatable_ref);
    lua_setmetatable(L, -2);
    // Lua 5.1 gives new userdata the environment of the running function, often the globals. The
    // shared empty table keeps unknown member names from being found there.
    lua_rawgeti(L, LUA_REGISTRYINDEX, st.empty_env_ref);
    lua_setfenv(L, -2);
}

void push_pointer(lua_State* L, std::type_index static_type, void* static_ptr,
                  const std::type_info* dynamic_type, void* dynamic_ptr, bool owned,
                  std::shared_ptr<void> keep, const std::weak_ptr<void>* alive) {
    if (!static_ptr) {
        lua_pushnil(L);
        return;
    }
    class_rep* cls = find_class(L, static_type);
    if (dynamic_type && std::type_index(*dynamic_type) != static_type) {
        // The dynamic class is used only when the script keeps the static
        // class's members through it: a class registered without the static
        // type among its bases would hide them.
        class_rep* dyn = find_class(L, *dynamic_type);
        int depth = 0;
        // If the static class is unregistered there is nothing to hide, so the dynamic class is
        // taken as it is. Otherwise it must reach the static type: a Base pointer to a Derived
        // goes out as Derived when Derived lists Base, and as Base when it does not.
        if (dyn && (!cls || dyn->cast_to(dynamic_ptr, static_type, depth))) {
            push_instance(L, dyn, dynamic_ptr, owned, std::move(keep), alive);
            return;
        }
    }
    if (!cls) {
        int status = 0;
        char* name = abi::__cxa_demangle(static_type.name(), nullptr, nullptr, &status);
        std::string text = "Trying to use unregistered class: ";
        text += status == 0 && name ? name : static_type.name();
        std::free(name);
        throw error(L, std::move(text));
    }
    push_instance(L, cls, static_ptr, owned, std::move(keep), alive);
}

void share_lifetime(lua_State* L, int self, const void* self_ptr, std::size_t self_size, int result) {
    const instance* owner = get_instance(L, self);
    if (owner == nullptr || !owner->watched) return;
    instance* inner = get_instance(L, result);
    // A result that Lua owns, or that is already watched, has a lifetime of its own and is left
    // alone.
    if (inner == nullptr || inner->watched || inner->owned) return;
    const auto* begin = static_cast<const char*>(self_ptr);
    const auto* at = static_cast<const char*>(inner->ptr);
    // The range is half open: for an object of 16 bytes at address 100, results at 100 to 115 lie
    // inside and 116 does not.
    if (at < begin || at >= begin + self_size) return;
    inner->watched = true;
    inner->alive = owner->alive;
}

std::string instance_label(const instance& inst) {
    return inst.live() ? inst.cls->name : "released " + inst.cls->name;
}

void add_dependency(lua_State* L, int nurse, int patient) {
    // Negative indices are made absolute before anything is pushed: with five values on the stack,
    // -1 becomes 5.
    nurse = nurse < 0 ? lua_gettop(L) + nurse + 1 : nurse;
    patient = patient < 0 ? lua_gettop(L) + patient + 1 : patient;
    if (!get_instance(L, nurse) || lua_isnil(L, patient)) return;
    lua_getfenv(L, nurse);
    lua_rawgeti(L, LUA_REGISTRYINDEX, get_state(L).empty_env_ref);
    bool shared = !lua_istable(L, -2) || lua_rawequal(L, -1, -2);
    lua_pop(L, 1);
    if (shared) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_setfenv(L, nurse);
    }
    // The patient is stored as a key with the value true, so adding it twice takes one entry. The
    // environment lives as long as the nurse and holds it strongly.
    lua_pushvalue(L, patient);
    lua_pushboolean(L, 1);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

function_object* get_function(lua_State* L, int index) {
    // Only closures over dispatch carry a function_object in their first upvalue, so the function
    // pointer is compared before that upvalue is read.
    if (lua_tocfunction(L, index) != dispatch) return nullptr;
    if (!lua_getupvalue(L, index, 1)) return nullptr;
    auto** slot = static_cast<function_object**>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return slot ? *slot : nullptr;
}

void add_overload(lua_State* L, int table, const char* name, std::unique_ptr<overload_base> overload,
                  int first_arg) {
    table = table < 0 ? lua_gettop(L) + table + 1 : table;
    if (!lua_checkstack(L, 4)) throw error(L, "stack overflow");
    lua_pushstring(L, name);
    lua_rawget(L, table);
    function_object* existing = get_function(L, -1);
    lua_pop(L, 1);
    // `existing` is still valid after the pop because the table holds the closure. A set with a
    // different first argument is not extended; a new set takes its place.
    if (existing && existing->first_arg == first_arg) {
        // Registering the same signature again (a module bound twice) replaces
        // it; adding it would make every later call ambiguous.
        const std::string added = overload->signature(L, name);
        for (auto& present : existing->overloads) {
            if (present->signature(L, name) == added) {
                present = std::move(overload);
                return;
            }
        }
        existing->overloads.push_back(std::move(overload));
        return;
    }
    auto fn = std::make_unique<function_object>();
    fn->name = name;
    fn->first_arg = first_arg;
    fn->overloads.push_back(std::move(overload));
    auto** slot = static_cast<function_object**>(lua_newuserdata(L, sizeof(function_object*)));
    *slot = fn.release();
    push_function_meta(L);
    lua_setmetatable(L, -2);
    // The closure takes the userdata as its upvalue, so the overload set is deleted once the
    // closure is collected.
    lua_pushcclosure(L, dispatch, 1);
    lua_pushstring(L, name);
    lua_insert(L, -2);
    lua_rawset(L, table);
}

void register_class(lua_State* L, int target, const class_spec& spec,
                    const std::function<void(class_context&)>& fill) {
    target = target < 0 ? lua_gettop(L) + target + 1 : target;
    state_data& st = get_state(L);
    auto rep = std::make_unique<class_rep>();
    rep->name = spec.name;
    rep->type = spec.type;
    rep->destroy = spec.destroy;
    for (const auto& [type, cast] : spec.bases) {
        // Bases are resolved before any table is created, so a missing one throws with `target`
        // unchanged.
        class_rep* base = find_class(L, type);
        if (!base) {
            int status = 0;
            char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
            std::string text = "base class '";
            text += status == 0 && name ? name : type.name();
            std::free(name);
            throw error(L, text + "' of class '" + spec.name + "' is not registered");
        }
        rep->bases.push_back({base, cast});
    }
    if (!lua_checkstack(L, 16)) throw error(L, "stack overflow");

    const int top = lua_gettop(L);
    // The six tables take the slots top + 1 to top + 6, in the order that class_context names
    // them: with top at 3, methods is 4 and constructors is 9.
    for (int i = 0; i < 6; ++i) lua_newtable(L);
    class_context ctx{L, rep.get(), top + 1, top + 2, top + 3, top + 4, top + 5, top + 6};
    // The class's own members go in before the inherited ones. The other way round, add_overload
    // would find a base's function under the same name and append to it, changing the base class
    // as well.
    fill(ctx);
    lua_settop(L, top + 6);

    // Only missing names are filled in, so earlier bases win over later ones, and a method defined
    // here hides all of a base's overloads of that name.
    for (const base_info& b : rep->bases) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, b.base->methods_ref);
        inherit_entries(L, ctx.methods, lua_gettop(L));
        lua_pop(L, 1);
        // A property comes with its setter or stays read-only, as in the base.
        lua_rawgeti(L, LUA_REGISTRYINDEX, b.base->getters_ref);
        lua_rawgeti(L, LUA_REGISTRYINDEX, b.base->setters_ref);
        const int bg = lua_gettop(L) - 1, bs = lua_gettop(L);
        lua_pushnil(L);
        while (lua_next(L, bg)) {
            lua_pushvalue(L, -2);
            lua_rawget(L, ctx.getters);
            bool present = !lua_isnil(L, -1);
            lua_pop(L, 1);
            if (!present) {
                lua_pushvalue(L, -2);
                lua_pushvalue(L, -2);
                lua_rawset(L, ctx.getters);
                // Sets the setter to the base's value for the same key. For a read-only property
                // that value is nil, which leaves no setter here either.
                lua_pushvalue(L, -2);
                lua_pushvalue(L, -1);
                lua_rawget(L, bs);
                lua_rawset(L, ctx.setters);
            }
            lua_pop(L, 1);
        }
        lua_pop(L, 2);
        // Metamethods (__eq, __tostring, ...) are shared as the same function
        // values, so that Lua's __eq also fires between base and derived.
        lua_rawgeti(L, LUA_REGISTRYINDEX, b.base->metatable_ref);
        const int bm = lua_gettop(L);
        lua_pushnil(L);
        while (lua_next(L, bm)) {
            // The test for a string key also skips the light userdata mark of the base; the class
            // gets its own mark below.
            if (lua_type(L, -2) == LUA_TSTRING && !is_reserved_meta(lua_tostring(L, -2))) {
                lua_pushvalue(L, -2);
                lua_rawget(L, ctx.metatable);
                bool present = !lua_isnil(L, -1);
                lua_pop(L, 1);
                if (!present) {
                    lua_pushvalue(L, -2);
                    lua_pushvalue(L, -2);
                    lua_rawset(L, ctx.metatable);
                }
            }
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }

    lua_pushcfunction(L, instance_gc);
    lua_setfield(L, ctx.metatable, "__gc");
    lua_pushvalue(L, ctx.setters);
    lua_pushvalue(L, ctx.getters);
    lua_pushstring(L, spec.name.c_str());
    lua_pushcclosure(L, instance_newindex, 3);
    lua_setfield(L, ctx.metatable, "__newindex");
    lua_pushlightuserdata(L, &instance_key);
    lua_pushlightuserdata(L, rep.get());
    lua_rawset(L, ctx.metatable);
    lua_pushnil(L);
    // On an empty table lua_next returns 0 and pushes nothing; otherwise the pair it pushed must
    // be popped. Inherited getters count too, as they have been copied by now.
    const bool has_properties = lua_next(L, ctx.getters) != 0;
    if (has_properties) lua_pop(L, 2);
    if (!has_properties) {
        // The same metatable with the __index function, for instances that
        // get fields of their own.
        lua_newtable(L);
        const int own = lua_gettop(L);
        lua_pushnil(L);
        while (lua_next(L, ctx.metatable)) {
            lua_pushvalue(L, -2);
            lua_insert(L, -2);
            lua_rawset(L, own);
        }
        lua_pushvalue(L, ctx.methods);
        lua_pushvalue(L, ctx.getters);
        lua_pushcclosure(L, instance_index, 2);
        lua_setfield(L, own, "__index");
        rep->own_fields_metatable_ref = luaL_ref(L, LUA_REGISTRYINDEX);
        lua_pushvalue(L, ctx.methods);
    } else {
        lua_pushvalue(L, ctx.methods);
        lua_pushvalue(L, ctx.getters);
        lua_pushcclosure(L, instance_index, 2);
    }
    lua_setfield(L, ctx.metatable, "__index");

    lua_newtable(L);  // metatable of the class table
    lua_pushvalue(L, ctx.methods);
    lua_setfield(L, -2, "__index");
    // Calling the class table runs the constructor set. Lua passes the table itself as argument 1,
    // which is why constructors start at argument 2. Without a constructor this is nil and the
    // class cannot be called.
    lua_getfield(L, ctx.constructors, "__init");
    lua_setfield(L, -2, "__call");
    lua_setmetatable(L, ctx.class_table);

    lua_pushvalue(L, ctx.metatable);
    // luaL_ref pops its value, so a copy is pushed each time to keep the indices in `ctx` valid.
    rep->metatable_ref = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pushvalue(L, ctx.class_table);
    rep->class_table_ref = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pushvalue(L, ctx.methods);
    rep->methods_ref = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pushvalue(L, ctx.getters);
    rep->getters_ref = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pushvalue(L, ctx.setters);
    rep->setters_ref = luaL_ref(L, LUA_REGISTRYINDEX);

    lua_pushstring(L, spec.name.c_str());
    lua_pushvalue(L, ctx.class_table);
    lua_rawset(L, target);
    lua_settop(L, top);

    // Registering a type again redirects later lookups only. The older record stays in `all`,
    // because existing instances and derived classes still point to it.
    st.classes[spec.type] = rep.get();
    st.all.push_back(std::move(rep));
    // Needed even for a new type, since an earlier failed lookup may have cached null for it.
    forgetCachedClasses();
}

}  // namespace detail

// A second call finds the existing data and changes nothing, so a main thread that was not
// recorded at first stays unrecorded.
void open(lua_State* L) { detail::get_state(L); }

namespace {
pcall_callback_fun g_pcall_callback = nullptr;
}

void set_pcall_callback(pcall_callback_fun callback) { g_pcall_callback = callback; }
pcall_callback_fun get_pcall_callback() { return g_pcall_callback; }

}  // namespace luabind
