#pragma once
// Reference counting of the shared core resources (skeleton, animation,
// mesh, material). A resource starts at count 0 and is destroyed when the
// last RefHandle lets go of it. The count is a plain integer: a resource built
// on the loading thread must be handed to the main thread through a
// synchronised hand-over, and is used by one thread at a time after that.
#include <cstdint>
#include <utility>

class RefCounted {
public:
    RefCounted() = default;
    virtual ~RefCounted() = default;
    RefCounted(const RefCounted&) = delete;
    RefCounted& operator=(const RefCounted&) = delete;

    int32_t refCount() const { return refCount_; }

private:
    template <class T>
    friend class RefHandle;

    void incRef() { ++refCount_; }
    // Destroys the object when this was the last reference.
    void decRef() {
        if (--refCount_ == 0) delete this;
    }

    int32_t refCount_ = 0;
};

// Strong reference to a RefCounted object (or null).
template <class T>
class RefHandle {
public:
    RefHandle() = default;
    RefHandle(T* object) { assign(object); }  // NOLINT: implicit on purpose, like a pointer
    RefHandle(const RefHandle& other) { assign(other.ptr_); }
    RefHandle(RefHandle&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
    ~RefHandle() { reset(); }

    RefHandle& operator=(const RefHandle& other) {
        assign(other.ptr_);
        return *this;
    }
    RefHandle& operator=(RefHandle&& other) noexcept {
        if (this != &other) {
            reset();
            ptr_ = std::exchange(other.ptr_, nullptr);
        }
        return *this;
    }
    RefHandle& operator=(T* object) {
        assign(object);
        return *this;
    }

    // Holding the same object again changes nothing; otherwise the old one
    // is released and the new one (if any) counted.
    void assign(T* object) {
        if (object == ptr_) return;
        // Count the new object before releasing the old one, in case the old
        // one is what keeps the new one alive.
        if (object) static_cast<RefCounted*>(object)->incRef();
        T* old = std::exchange(ptr_, object);
        if (old) static_cast<RefCounted*>(old)->decRef();
    }
    void reset() {
        T* old = std::exchange(ptr_, nullptr);
        if (old) static_cast<RefCounted*>(old)->decRef();
    }

    T* get() const { return ptr_; }
    T* operator->() const { return ptr_; }
    T& operator*() const { return *ptr_; }
    explicit operator bool() const { return ptr_ != nullptr; }

private:
    T* ptr_ = nullptr;
};
