#pragma once
// Deferred calls: a dialog that finishes later than the code that opened it
// (the wait bar, the input box, confirmation boxes, trade windows, settings
// pages) is handed a member function of its opener to run when it is done.
//
// A functor is a reference-counted object holding an object pointer and a
// member function; it is made with a count of 1 and kept by holders
// (FuncPtrHelper), each owning one reference. The functor never owns its
// object: whoever owns the holder (a dialog) must release or replace it
// before the object goes away; dialogs release theirs when they hide or are
// destroyed.
//
// All functors of one signature share one implementation (VoidFuncPtr);
// only a one-line call thunk is made per class. Main thread only.
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace tollan {

struct null_type {};
template <class Head, class Tail>
struct type_list {
    using head = Head;
    using tail = Tail;
};

class IFuncPtrBase {
public:
    IFuncPtrBase() = default;
    IFuncPtrBase(const IFuncPtrBase&) = delete;
    IFuncPtrBase& operator=(const IFuncPtrBase&) = delete;
    virtual ~IFuncPtrBase() = default;

    // Holders referencing this functor; 1 when made.
    int32_t m_nRef = 1;
};

namespace detail {

// The holder of one signature; FuncPtrHelper below names it by argument
// count and type list.
template <class R, class... Args>
class FuncPtrHolder {
public:
    // The call interface of the signature.
    class IFuncPtr : public IFuncPtrBase {
    public:
        virtual R call(Args... args) = 0;
    };

    // The one implementation: the object as an untyped pointer, the member
    // function's bytes, and a thunk that turns both back into a call.
    class VoidFuncPtr final : public IFuncPtr {
    public:
        template <class C>
        VoidFuncPtr(C* object, void (C::*function)(Args...)) : object_(object), thunk_(&callAs<C>) {
            static_assert(sizeof(function) <= sizeof(function_), "member function pointer wider than expected");
            std::memcpy(function_, &function, sizeof(function));
        }
        R call(Args... args) override { return thunk_(object_, function_, args...); }

    private:
        using Thunk = R (*)(void* object, const unsigned char* function, Args... args);
        template <class C>
        static R callAs(void* object, const unsigned char* bytes, Args... args) {
            void (C::*function)(Args...);
            std::memcpy(&function, bytes, sizeof(function));
            if constexpr (std::is_void_v<R>)
                (static_cast<C*>(object)->*function)(args...);
            else
                return (static_cast<C*>(object)->*function)(args...);
        }

        void* object_;
        Thunk thunk_;
        // Wide enough for any member function pointer of a single- or
        // multiple-inheritance class (two words on this ABI).
        alignas(void*) unsigned char function_[2 * sizeof(void*)];
    };

    FuncPtrHolder() = default;
    FuncPtrHolder(const FuncPtrHolder& other) : ptr_(other.ptr_) {
        if (ptr_) ++ptr_->m_nRef;
    }
    FuncPtrHolder& operator=(const FuncPtrHolder& other) {
        assign(other);
        return *this;
    }
    ~FuncPtrHolder() { release(); }

    // A new functor with count 1; what was held is released first.
    template <class C>
    void make(C* object, void (C::*function)(Args...)) {
        release();
        ptr_ = new VoidFuncPtr(object, function);
    }
    template <class C>
    void reset(C* object, void (C::*function)(Args...)) {
        make(object, function);
    }
    // Shares the other holder's functor. The reference is taken before the
    // held one is dropped, so assigning a holder its own functor keeps it.
    void assign(const FuncPtrHolder& other) {
        IFuncPtr* taken = other.ptr_;
        if (taken) ++taken->m_nRef;
        release();
        ptr_ = taken;
    }
    // Drops this holder's reference; the last one destroys the functor.
    void release() {
        IFuncPtr* held = ptr_;
        ptr_ = nullptr;
        if (held && --held->m_nRef == 0) delete held;
    }
    // Runs the functor; an empty holder does nothing.
    void call(Args... args) {
        if (ptr_) ptr_->call(args...);
    }
    void operator()(Args... args) { call(args...); }

    bool empty() const { return ptr_ == nullptr; }
    explicit operator bool() const { return ptr_ != nullptr; }
    IFuncPtr* get() const { return ptr_; }
    int32_t refCount() const { return ptr_ ? ptr_->m_nRef : 0; }

private:
    IFuncPtr* ptr_ = nullptr;
};

template <class R, class List, class... Collected>
struct ListToHolder;
template <class R, class... Collected>
struct ListToHolder<R, null_type, Collected...> {
    using type = FuncPtrHolder<R, Collected...>;
    static constexpr int count = sizeof...(Collected);
};
template <class R, class Head, class Tail, class... Collected>
struct ListToHolder<R, type_list<Head, Tail>, Collected...> {
    using type = typename ListToHolder<R, Tail, Collected..., Head>::type;
    static constexpr int count = ListToHolder<R, Tail, Collected..., Head>::count;
};

}  // namespace detail

// The holder of functors of a signature: argument count, result type and
// the argument types as a type_list ending in null_type.
template <int ArgCount, class R, class List>
class FuncPtrHelper : public detail::ListToHolder<R, List>::type {
    using Base = typename detail::ListToHolder<R, List>::type;
    static_assert(detail::ListToHolder<R, List>::count == ArgCount, "argument count and type list differ");

public:
    using Base::Base;
    using Base::operator=;
};

}  // namespace tollan
