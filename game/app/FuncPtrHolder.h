#pragma once
// Functor holders: the one-pointer slot in which a dialog that finishes
// later than its opener (the wait bar, the input box, confirmation boxes,
// trade windows, settings pages) keeps the opener's member function to run
// when it is done. A holder owns one reference of the reference-counted
// functor it holds; copying or assigning shares it, and the last holder to
// let go destroys it.
//
// The functor never owns its object: whoever owns the holder (a dialog)
// must release or replace it before the object goes away; dialogs release
// theirs when they hide or are destroyed. Main thread only.
#include <utility>

#include "kernel/util/Functor.h"

namespace tollan {

template <int N, class R, class TypeList>
class FuncPtrHolder {
public:
    using Helper = FuncPtrHelper<N, R, TypeList>;
    using IFuncPtr = typename Helper::IFuncPtr;

    FuncPtrHolder() = default;
    FuncPtrHolder(const FuncPtrHolder& other) : ptr_(other.ptr_) {
        if (ptr_) ptr_->retain();
    }
    FuncPtrHolder& operator=(const FuncPtrHolder& other) {
        assign(other);
        return *this;
    }
    ~FuncPtrHolder() { release(); }

    // A new functor with count 1; what was held is released first.
    template <class C>
    void make(C* object, typename Helper::template VoidFuncPtr<C>::Method method) {
        release();
        ptr_ = new typename Helper::template VoidFuncPtr<C>(object, method);
    }
    template <class C>
    void reset(C* object, typename Helper::template VoidFuncPtr<C>::Method method) {
        make(object, method);
    }
    // Shares the other holder's functor. The reference is taken before the
    // held one is dropped, so assigning a holder its own functor keeps it.
    void assign(const FuncPtrHolder& other) {
        IFuncPtr* taken = other.ptr_;
        if (taken) taken->retain();
        release();
        ptr_ = taken;
    }
    // Drops this holder's reference; the last one destroys the functor.
    void release() {
        IFuncPtr* held = std::exchange(ptr_, nullptr);
        if (held) held->release();
    }
    // Runs the functor; an empty holder does nothing.
    template <class... A>
    void call(A&&... args) {
        if (ptr_) ptr_->invoke(std::forward<A>(args)...);
    }

    bool empty() const { return ptr_ == nullptr; }
    IFuncPtr* get() const { return ptr_; }
    int32_t refCount() const { return ptr_ ? ptr_->refCount() : 0; }

private:
    IFuncPtr* ptr_ = nullptr;
};

// The holder of calls without arguments, the one most dialogs keep.
using VoidCallHolder = FuncPtrHolder<0, void, null_type>;

}  // namespace tollan
