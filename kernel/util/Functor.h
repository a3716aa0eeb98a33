#pragma once
// Reference-counted functors that hold an object and one of its member
// functions, for answers that arrive later than the code asking for them
// (input and confirmation boxes, timed actions).
//
//   using Call = tollan::FuncPtrHelper<0, void, tollan::null_type>;
//   Call::IFuncPtr* f = new Call::VoidFuncPtr<Dialog>(dialog, &Dialog::onOk);
//   f->invoke();
//   f->release();  // count 1 -> 0: destroyed
#include <cstdint>
#include <type_traits>

namespace tollan {

// The end of an argument list.
struct null_type {};

// An argument list: type_list<A1, type_list<A2, null_type>>.
template <class Head, class Tail>
struct type_list {
    using head = Head;
    using tail = Tail;
};

// Reference-counted base. The count starts at 1 (the creator's reference) and
// is not interlocked: a functor belongs to one thread. Functors are made with
// new; the last release deletes them.
class IFuncPtrBase {
public:
    IFuncPtrBase() = default;
    virtual ~IFuncPtrBase() = default;
    IFuncPtrBase(const IFuncPtrBase&) = delete;
    IFuncPtrBase& operator=(const IFuncPtrBase&) = delete;

    void retain() { ++refs_; }
    void release() {
        if (--refs_ == 0) delete this;
    }
    int32_t refCount() const { return refs_; }

private:
    int32_t refs_ = 1;
};

namespace detail {

template <class List, class... Args>
struct Unpack;
template <class... Args>
struct Unpack<null_type, Args...> {
    static constexpr int count = sizeof...(Args);
    template <template <class...> class F>
    using apply = F<Args...>;
};
template <class Head, class Tail, class... Args>
struct Unpack<type_list<Head, Tail>, Args...> : Unpack<Tail, Args..., Head> {};

template <class R>
struct Signature {
    template <class... Args>
    struct With {
        // The call interface of one signature.
        class IFuncPtr : public IFuncPtrBase {
        public:
            virtual R invoke(Args... args) = 0;
        };

        // Calls a member function without result on an object it does not own.
        template <class C>
        class VoidFuncPtr : public IFuncPtr {
            static_assert(std::is_void_v<R>, "VoidFuncPtr calls member functions without result");

        public:
            using Method = void (C::*)(Args...);
            VoidFuncPtr(C* object, Method method) : object_(object), method_(method) {}
            void invoke(Args... args) override { (object_->*method_)(static_cast<Args>(args)...); }

        private:
            C* object_;
            Method method_;
        };
    };
};

}  // namespace detail

// The functor classes of one signature: N arguments listed in TypeList,
// result R. FuncPtrHelper<N, R, TypeList>::IFuncPtr is the call interface and
// FuncPtrHelper<N, R, TypeList>::VoidFuncPtr<C> its member-function form.
template <int N, class R, class TypeList>
struct FuncPtrHelper
    : detail::Unpack<TypeList>::template apply<detail::Signature<R>::template With> {
    static_assert(detail::Unpack<TypeList>::count == N, "N must match the length of TypeList");
};

}  // namespace tollan
