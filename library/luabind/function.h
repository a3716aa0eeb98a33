// Native functions seen from Lua: signature deduction, argument matching,
// call policies and `def` for free functions.
//
// Policies name positions: `result`, and `_1`, `_2`, ... for the native
// parameters in order (for member functions `_1` is the object itself).
//   adopt(result)          Lua owns the returned pointer and deletes it when collected
//   adopt(_N)              native code takes over the object passed as argument N
//   dependency(a, b)       b stays alive while a (a bound object) lives
//   return_stl_iterator    the returned container becomes an iterator function
//                          for a generic for-loop over its elements
#pragma once

#include "library/luabind/object.h"
#include "library/luabind/scope.h"

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

namespace luabind {

template <int N>
struct arg_index {
    static constexpr int value = N;
};
inline constexpr arg_index<0> result{};
inline constexpr arg_index<1> _1{};
inline constexpr arg_index<2> _2{};
inline constexpr arg_index<3> _3{};
inline constexpr arg_index<4> _4{};
inline constexpr arg_index<5> _5{};
inline constexpr arg_index<6> _6{};

template <int N>
struct adopt_policy {};
template <int Nurse, int Patient>
struct dependency_policy {};
struct iterator_policy {};

template <int N>
constexpr adopt_policy<N> adopt(arg_index<N>) {
    return {};
}
template <int A, int B>
constexpr dependency_policy<A, B> dependency(arg_index<A>, arg_index<B>) {
    return {};
}
inline constexpr iterator_policy return_stl_iterator{};

namespace detail {

template <class T>
struct is_policy : std::false_type {};
template <int N>
struct is_policy<adopt_policy<N>> : std::true_type {};
template <int A, int B>
struct is_policy<dependency_policy<A, B>> : std::true_type {};
template <>
struct is_policy<iterator_policy> : std::true_type {};

template <class... T>
struct type_list {};

// ---- signature deduction: type_list<R, parameters...>; member functions get
// the object reference as first parameter.
template <class F, class = void>
struct deduce;

template <class R, class... A>
struct deduce<R (*)(A...)> {
    using type = type_list<R, A...>;
};
template <class R, class... A>
struct deduce<R (*)(A...) noexcept> {
    using type = type_list<R, A...>;
};
#define LUABIND_DETAIL_MEMBER(QUALS, SELF)                 \
    template <class R, class C, class... A>                \
    struct deduce<R (C::*)(A...) QUALS> {                  \
        using type = type_list<R, SELF, A...>;             \
    };                                                     \
    template <class R, class C, class... A>                \
    struct deduce<R (C::*)(A...) QUALS noexcept> {         \
        using type = type_list<R, SELF, A...>;             \
    };
LUABIND_DETAIL_MEMBER(, C&)
LUABIND_DETAIL_MEMBER(const, const C&)
LUABIND_DETAIL_MEMBER(&, C&)
LUABIND_DETAIL_MEMBER(const&, const C&)
#undef LUABIND_DETAIL_MEMBER

template <class L>
struct drop_first;
template <class R, class S, class... A>
struct drop_first<type_list<R, S, A...>> {
    using type = type_list<R, A...>;
};

// Function objects (lambdas): the signature of their call operator.
template <class F>
struct deduce<F, std::void_t<decltype(&F::operator())>> {
    using type = typename drop_first<typename deduce<decltype(&F::operator())>::type>::type;
};

template <class F>
using signature_t = typename deduce<std::decay_t<F>>::type;

template <class T>
struct is_iterator_policy : std::is_same<T, iterator_policy> {};
template <class T>
struct adopted_position : std::integral_constant<int, -1> {};
template <int N>
struct adopted_position<adopt_policy<N>> : std::integral_constant<int, N> {};

template <class T>
struct is_dependency : std::false_type {};
template <int X, int Y>
struct is_dependency<dependency_policy<X, Y>> : std::true_type {};
template <class T>
struct dependency_nurse;
template <int X, int Y>
struct dependency_nurse<dependency_policy<X, Y>> : std::integral_constant<int, X> {};
template <class T>
struct dependency_patient;
template <int X, int Y>
struct dependency_patient<dependency_policy<X, Y>> : std::integral_constant<int, Y> {};

template <class R>
std::string result_name(lua_State* L) {
    if constexpr (std::is_void_v<R>) {
        return "void";
    } else if constexpr (is_unique_ptr<bare_t<R>>::value || is_shared_ptr<bare_t<R>>::value ||
                         is_new_object<bare_t<R>>::value) {
        return class_name<std::remove_cv_t<typename bare_t<R>::element_type>>(L) + "*";
    } else if constexpr (std::is_same_v<bare_t<R>, std::string_view> || std::is_same_v<bare_t<R>, char*>) {
        return "string";
    } else if constexpr (std::is_same_v<bare_t<R>, index_proxy>) {
        return "object";
    } else if constexpr (std::is_reference_v<R> && !is_bound_class_v<bare_t<R>>) {
        return converter<bare_t<R>>::name(L);
    } else {
        return converter<R>::name(L);
    }
}

// Keeps the iterated range and, through the closure's upvalue, its owner.
template <class Container>
struct range_box : box_base {
    using It = decltype(std::begin(std::declval<Container&>()));
    std::unique_ptr<std::remove_reference_t<Container>> owned;
    It cur{};
    It end{};
};

template <class Box>
int range_next(lua_State* L) {
    return guarded_call(L, [L]() -> int {
        auto* box = static_cast<Box*>(*static_cast<box_base**>(lua_touserdata(L, lua_upvalueindex(1))));
        if (!box || box->cur == box->end) return 0;
        auto it = box->cur++;
        push_result<decltype(*it)>(L, *it);
        return 1;
    });
}

// Pushes a function that yields the elements of `c` one per call, then nil.
// The value at `owner` (0: none) is kept alive as long as the function.
template <class C>
void push_range(lua_State* L, C&& c, int owner) {
    using Box = range_box<std::remove_reference_t<C>>;
    auto box = std::make_unique<Box>();
    if constexpr (std::is_lvalue_reference_v<C>) {
        box->cur = std::begin(c);
        box->end = std::end(c);
    } else {
        box->owned = std::make_unique<std::remove_reference_t<C>>(std::move(c));
        box->cur = std::begin(*box->owned);
        box->end = std::end(*box->owned);
    }
    push_box(L, std::move(box));
    if (owner > 0) lua_pushvalue(L, owner);
    else lua_pushnil(L);
    lua_pushcclosure(L, &range_next<Box>, 2);
}

template <class... A>
struct first_of {
    using type = void;
};
template <class A0, class... A>
struct first_of<A0, A...> {
    using type = A0;
};
template <class... A>
using first_t = typename first_of<A...>::type;

// A bound class by reference or pointer (not an owning pointer).
template <class T>
inline constexpr bool refers_to_bound_v =
    (std::is_lvalue_reference_v<T> || std::is_pointer_v<std::remove_reference_t<T>>) &&
    is_bound_class_v<std::remove_cv_t<std::remove_pointer_t<bare_t<T>>>>;

// Whether a result of type R may lie inside the first argument.
template <class R, class... A>
struct refers_into_first
    : std::bool_constant<sizeof...(A) != 0 && refers_to_bound_v<R> && refers_to_bound_v<first_t<A...>>> {};

template <class T>
const void* address_of(T& value) {
    if constexpr (std::is_pointer_v<std::remove_cv_t<T>>) {
        return value;
    } else {
        return std::addressof(value);
    }
}

template <class F, class Sig, class... P>
class function_overload;

template <class F, class R, class... A, class... P>
class function_overload<F, type_list<R, A...>, P...> : public overload_base {
    static_assert((is_policy<P>::value && ...), "unknown call policy");
    static constexpr std::size_t N = sizeof...(A);

    static constexpr std::array<int, N + 1> make_offsets() {
        std::array<int, N + 1> out{};
        constexpr int consumed[] = {converter<A>::consumed..., 0};
        for (std::size_t i = 0; i < N; ++i) out[i + 1] = out[i] + consumed[i];
        return out;
    }
    static constexpr std::array<int, N + 1> offsets = make_offsets();
    static constexpr int arity = offsets[N];
    static constexpr bool iterates = (is_iterator_policy<P>::value || ...);
    static constexpr bool adopts_result = ((adopted_position<P>::value == 0) || ...);

public:
    explicit function_overload(F f) : f_(std::move(f)) {}

    int match(lua_State* L, int base) const override {
        if (lua_gettop(L) - base + 1 != arity) return -1;
        return match_args(L, base, std::index_sequence_for<A...>{});
    }

    int call(lua_State* L, int base) const override {
        return call_with(L, base, std::index_sequence_for<A...>{});
    }

    std::string signature(lua_State* L, const std::string& name) const override {
        std::string out = result_name<R>(L) + " " + name + "(";
        [[maybe_unused]] bool first = true;
        ((append_param(out, first, converter<A>::name(L))), ...);
        return out + ")";
    }

protected:
    static void append_param(std::string& out, bool& first, const std::string& param) {
        if (param.empty()) return;
        if (!first) out += ", ";
        out += param;
        first = false;
    }

private:
    template <std::size_t... I>
    static int match_args([[maybe_unused]] lua_State* L, [[maybe_unused]] int base, std::index_sequence<I...>) {
        int total = 0;
        bool ok = true;
        [[maybe_unused]] auto add = [&](int score) {
            if (score < 0) ok = false;
            else total += score;
        };
        ((ok ? add(converter<A>::match(L, base + offsets[I])) : void()), ...);
        return ok ? total : -1;
    }

    // Stack index of a policy position (0: the result, pushed on top).
    static int position(lua_State* L, int base, int n) {
        return n == 0 ? lua_gettop(L) : base + offsets[n - 1];
    }

    template <class Policy>
    static void before_call(lua_State* L, int base) {
        if constexpr (adopted_position<Policy>::value > 0) {
            if (instance* inst = get_instance(L, position(L, base, adopted_position<Policy>::value))) {
                inst->owned = false;
            }
        }
    }

    template <class Policy>
    static void after_call(lua_State* L, int base) {
        if constexpr (is_dependency<Policy>::value) {
            add_dependency(L, position(L, base, dependency_nurse<Policy>::value),
                           position(L, base, dependency_patient<Policy>::value));
        }
    }

    template <std::size_t... I>
    int call_with(lua_State* L, [[maybe_unused]] int base, std::index_sequence<I...>) const {
        std::tuple<decltype(converter<A>::to(L, 0))...> args(converter<A>::to(L, base + offsets[I])...);
        (before_call<P>(L, base), ...);
        int results = 0;
        if constexpr (std::is_void_v<R>) {
            std::apply(f_, std::move(args));
        } else if constexpr (iterates) {
            push_range(L, std::apply(f_, std::move(args)), N > 0 ? base : 0);
            results = 1;
        } else if constexpr (adopts_result) {
            static_assert(std::is_pointer_v<R>, "adopt(result) needs a function returning a pointer");
            push_object_pointer(L, std::apply(f_, std::move(args)), true);
            results = 1;
        } else if constexpr (refers_into_first<R, A...>::value) {
            // A reference handed out by a call on an object may point inside
            // it (a data member, an element of an array member).
            using Self = std::remove_cv_t<std::remove_pointer_t<bare_t<first_t<A...>>>>;
            const void* self = address_of(std::get<0>(args));
            push_result<R>(L, std::apply(f_, std::move(args)));
            results = 1;
            if (self != nullptr) share_lifetime(L, base, self, sizeof(Self), lua_gettop(L));
        } else {
            push_result<R>(L, std::apply(f_, std::move(args)));
            results = 1;
        }
        (after_call<P>(L, base), ...);
        return results;
    }

    mutable F f_;  // mutable: function objects with state may change it per call
};

template <class... P, class F>
std::unique_ptr<overload_base> make_overload(F f) {
    return std::make_unique<function_overload<F, signature_t<F>, P...>>(std::move(f));
}

template <class F, class... P>
struct function_registration : registration {
    std::string name;
    F f;
    function_registration(const char* n, F fn) : name(n), f(std::move(fn)) {}
    void register_into(lua_State* L, int target) const override {
        add_overload(L, target, name.c_str(), make_overload<P...>(f));
    }
};

}  // namespace detail

// A free function under `name`; defining the same name again in the same
// table adds an overload.
template <class F, class... P>
scope def(const char* name, F f, P...) {
    return scope(std::make_shared<detail::function_registration<F, P...>>(name, std::move(f)));
}

}  // namespace luabind
