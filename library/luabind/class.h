// Bound classes: `class_<T, Base...>("Name")` with constructors, member and
// free functions, properties, data members and enumeration constants.
//
//   module(L)[
//       class_<Shape>("Shape")
//           .def("area", &Shape::area),
//       class_<Circle, Shape>("Circle")
//           .def(constructor<double>())
//           .property("radius", &Circle::radius, &Circle::setRadius)
//           .def_readonly("id", &Circle::id)
//           .enum_("kind")[ value("SMALL", 0), value("LARGE", 1) ]
//   ];
//
// Bases must be registered before their derived classes. Names starting with
// "__" (such as "__eq", "__tostring", "__lt") become metamethods of the
// instances. Objects made by a constructor belong to Lua; objects handed out
// by pointer or reference stay native unless a policy says otherwise.
#pragma once

#include "library/luabind/function.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

namespace luabind {

template <class... B>
struct bases {};

template <class... A>
struct constructor {};

// One enumeration constant, set as a field of the class table.
struct value {
    value(const char* n, int v) : name(n), number(v) {}
    const char* name;
    int number;
};

struct value_vector {
    std::vector<value> values;
    value_vector& operator,(const value& v) {
        values.push_back(v);
        return *this;
    }
};

inline value_vector operator,(const value& a, const value& b) {
    value_vector out;
    out.values = {a, b};
    return out;
}

namespace detail {

// Objects made from Lua belong to the class whose constructor made them, even
// when the same native type is registered again under another name.
template <class T, class... A>
struct construct {
    class_rep* cls;
    new_object<T> operator()(A... args) const {
        return new_object<T>{std::make_unique<T>(std::forward<A>(args)...), cls};
    }
};

template <class T, class... A>
class constructor_overload : public function_overload<construct<T, A...>, type_list<new_object<T>, A...>> {
    using base_type = function_overload<construct<T, A...>, type_list<new_object<T>, A...>>;

public:
    explicit constructor_overload(class_rep* cls) : base_type(construct<T, A...>{cls}) {}
    std::string signature(lua_State* L, const std::string&) const override {
        std::string out = class_name<T>(L) + "(";
        [[maybe_unused]] bool first = true;
        ((base_type::append_param(out, first, converter<A>::name(L))), ...);
        return out + ")";
    }
};

template <class M>
inline constexpr bool is_char_array_v =
    std::is_array_v<M> && std::is_same_v<std::remove_cv_t<std::remove_extent_t<M>>, char>;

// Data members: a fixed char buffer reads as the text up to its first zero
// byte (or its full length) and is written truncated and zero-terminated.
template <class C, class M>
struct member_get {
    M C::*member;
    decltype(auto) operator()(C& self) const {
        if constexpr (is_char_array_v<M>) {
            const char* text = self.*member;
            return std::string_view(text, strnlen(text, std::extent_v<M>));
        } else {
            return (self.*member);
        }
    }
};

template <class C, class M>
struct member_set {
    M C::*member;
    void operator()(C& self, const std::conditional_t<is_char_array_v<M>, std::string, M>& v) const {
        if constexpr (is_char_array_v<M>) {
            constexpr std::size_t size = std::extent_v<M>;
            std::size_t n = std::min(v.size(), size - 1);
            std::memcpy(self.*member, v.data(), n);
            (self.*member)[n] = '\0';
        } else {
            self.*member = v;
        }
    }
};

template <class T, class B>
void* cast_to_base(void* p) {
    return static_cast<B*>(static_cast<T*>(p));
}

// Called only for objects whose class record is T's own: constructed as T,
// or handed over with their dynamic type registered (or T's destructor is
// the right one). Interface types without a virtual destructor are fine.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdelete-non-virtual-dtor"
template <class T>
void destroy_object(void* p) {
    delete static_cast<T*>(p);
}
#pragma GCC diagnostic pop

template <class T, class X>
struct base_list {
    static void add(class_spec& spec) { spec.bases.emplace_back(typeid(X), &cast_to_base<T, X>); }
};
template <class T, class... B>
struct base_list<T, bases<B...>> {
    static void add(class_spec& spec) { (spec.bases.emplace_back(typeid(B), &cast_to_base<T, B>), ...); }
};

}  // namespace detail

template <class T, class... X>
class class_ : public scope {
    struct registration : detail::registration {
        std::string name;
        std::vector<std::function<void(detail::class_context&)>> steps;
        void register_into(lua_State* L, int target) const override {
            detail::class_spec spec;
            spec.name = name;
            spec.type = typeid(T);
            if constexpr (std::is_destructible_v<T>) spec.destroy = &detail::destroy_object<T>;
            (detail::base_list<T, X>::add(spec), ...);
            detail::register_class(L, target, spec, [this](detail::class_context& c) {
                for (const auto& step : steps) step(c);
            });
        }
    };

public:
    explicit class_(const char* name) : reg_(std::make_shared<registration>()) {
        reg_->name = name;
        regs_.push_back(reg_);
    }

    // A member function, or a free function taking the object first.
    template <class F, class... P>
    class_& def(const char* name, F f, P...) {
        add_step([name = std::string(name), f](detail::class_context& c) {
            bool meta = name.compare(0, 2, "__") == 0;
            detail::add_overload(c.L, meta ? c.metatable : c.methods, name.c_str(),
                                 detail::make_overload<P...>(f));
        });
        return *this;
    }

    template <class... A>
    class_& def(constructor<A...>) {
        add_step([](detail::class_context& c) {
            detail::add_overload(c.L, c.constructors, "__init",
                                 std::make_unique<detail::constructor_overload<T, A...>>(c.cls), 2);
        });
        return *this;
    }

    // Read-only property; the getter is a const member function or a free
    // function taking the object. An optional policy applies to the getter.
    template <class G, class... P>
    std::enable_if_t<(detail::is_policy<P>::value && ...), class_&> property(const char* name, G get, P...) {
        add_getter<P...>(name, std::move(get));
        return *this;
    }

    // Read-write property; the setter takes the object and the new value.
    template <class G, class S, class... P>
    std::enable_if_t<!detail::is_policy<S>::value, class_&> property(const char* name, G get, S set, P...) {
        add_getter<P...>(name, std::move(get));
        add_setter(name, std::move(set));
        return *this;
    }

    // Data members. Members of bound class types are handed out by reference
    // and keep their owner alive.
    template <class C, class M>
    class_& def_readonly(const char* name, M C::*member) {
        add_member_getter(name, member);
        return *this;
    }

    template <class C, class M>
    class_& def_readwrite(const char* name, M C::*member) {
        add_member_getter(name, member);
        add_setter(name, detail::member_set<C, M>{member});
        return *this;
    }

    class enum_maker {
    public:
        enum_maker(class_& owner) : owner_(owner) {}
        class_& operator[](const value& v) {
            value_vector list;
            list.values.push_back(v);
            return (*this)[list];
        }
        class_& operator[](const value_vector& list) {
            owner_.add_step([values = list.values](detail::class_context& c) {
                for (const value& v : values) {
                    lua_pushstring(c.L, v.name);
                    lua_pushnumber(c.L, v.number);
                    lua_rawset(c.L, c.class_table);
                }
            });
            return owner_;
        }

    private:
        class_& owner_;
    };

    // The name only groups the constants in source; they are fields of the
    // class table.
    enum_maker enum_(const char*) { return enum_maker(*this); }

private:
    void add_step(std::function<void(detail::class_context&)> step) { reg_->steps.push_back(std::move(step)); }

    template <class... P, class G>
    void add_getter(const char* name, G get) {
        add_step([name = std::string(name), get](detail::class_context& c) {
            detail::add_overload(c.L, c.getters, name.c_str(), detail::make_overload<P...>(get));
        });
    }

    template <class S>
    void add_setter(const char* name, S set) {
        add_step([name = std::string(name), set](detail::class_context& c) {
            detail::add_overload(c.L, c.setters, name.c_str(), detail::make_overload<>(set));
        });
    }

    template <class C, class M>
    void add_member_getter(const char* name, M C::*member) {
        if constexpr (detail::is_bound_class_v<std::remove_cv_t<M>>) {
            add_getter<dependency_policy<0, 1>>(name, detail::member_get<C, M>{member});
        } else {
            add_getter<>(name, detail::member_get<C, M>{member});
        }
    }

    std::shared_ptr<registration> reg_;
};

}  // namespace luabind
