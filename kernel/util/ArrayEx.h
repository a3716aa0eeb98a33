#pragma once
// ArrayEx: a growable array whose capacity follows a growth policy and whose
// storage comes from an allocator base class; with its policy rvDoubleSize and
// the realloc-based Allocator.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <type_traits>

#include "kernel/runtime/Log.h"

namespace vexel::kernel {

// Growth policy: an empty capacity becomes N, a positive one doubles, and a
// capacity that is negative as a signed value cannot grow (next yields 0).
template <unsigned N, class S = unsigned>
struct rvDoubleSize {
    static S next(S capacity) {
        if (capacity == 0) return static_cast<S>(N);
        if (static_cast<std::make_signed_t<S>>(capacity) < 0) return 0;
        return static_cast<S>(capacity * 2);
    }
};

// Storage of T grown with realloc, so T must be trivially copyable. Every
// block carries a header recording its size in bytes; grow checks the new
// block against that record (the C runtime's own block size is larger than
// asked for on this platform and says nothing). Blocks must be freed with
// release, never with free.
template <class T, class S = unsigned>
class Allocator {
    static_assert(std::is_trivially_copyable_v<T>, "Allocator moves its elements with realloc");
    static_assert(alignof(T) <= alignof(std::max_align_t), "Allocator blocks have malloc alignment");

public:
    // Requests of this many elements or more are refused.
    static constexpr uint64_t kMaxElements = uint64_t{1} << 30;

    // Returns storage of n elements holding the old contents (up to the old
    // size). On failure logs at Fatal, which throws; the old storage is then
    // untouched and still owned by the caller.
    static T* grow(T* storage, S n) {
        const uint64_t count = static_cast<uint64_t>(n);
        if (count < kMaxElements) {
            const size_t bytes = static_cast<size_t>(count) * sizeof(T);
            void* base = storage != nullptr ? static_cast<void*>(headerOf(storage)) : nullptr;
            if (void* block = std::realloc(base, sizeof(Header) + bytes)) {
                auto* header = static_cast<Header*>(block);
                header->bytes = bytes;
                T* items = reinterpret_cast<T*>(header + 1);
                if (blockSize(items) == count * sizeof(T)) return items;
            }
        }
        logFatal("[Allocator::grow] can not allocate memory, size = %d.\r\n", static_cast<int>(n));
    }

    static void release(T* storage) noexcept {
        if (storage != nullptr) std::free(headerOf(storage));
    }

    // Size in bytes recorded for a block returned by grow; 0 for null.
    static size_t blockSize(const T* storage) noexcept {
        return storage != nullptr ? headerOf(const_cast<T*>(storage))->bytes : 0;
    }

private:
    struct alignas(std::max_align_t) Header {
        size_t bytes;
    };

    static Header* headerOf(T* storage) noexcept {
        return reinterpret_cast<Header*>(reinterpret_cast<unsigned char*>(storage) - sizeof(Header));
    }
};

// A growable array of T. Storage is null until the first growth; it grows by
// the policy Grow and never shrinks until clear. Elements that come into use
// without being assigned hold the fill value. Not thread-safe.
template <class T, class Grow = rvDoubleSize<768, unsigned>, class Alloc = Allocator<T, unsigned>>
class ArrayEx : public Alloc {
public:
    using size_type = unsigned;

    explicit ArrayEx(const T& fill = T()) : fill_(fill) {}
    virtual ~ArrayEx() { Alloc::release(items_); }
    ArrayEx(const ArrayEx&) = delete;
    ArrayEx& operator=(const ArrayEx&) = delete;

    // Ensures a capacity of at least n. Growth from a non-empty capacity is
    // logged at Warning; a size the policy cannot reach is Fatal (throws).
    void grow(size_type n) {
        if (items_ != nullptr && capacity_ >= n) return;
        size_type size = Grow::next(capacity_);
        while (size != 0 && size < n) size = Grow::next(size);
        if (size == 0) {
            logFatal("[ArrayEx::grow]<%p> can not alloc memory, the size too larget.\r\n",
                     static_cast<const void*>(this));
        }
        if (capacity_ != 0) {
            logWarning("[ArrayEx::grow]<%p>start grow ArrayEx %d to %d.\r\n", static_cast<const void*>(this),
                       static_cast<int>(capacity_), static_cast<int>(size));
        }
        items_ = Alloc::grow(items_, size);
        capacity_ = size;
    }

    // Element access with growth: makes index i exist, filling every element
    // from the old count up to i with the fill value.
    T& operator[](size_type i) {
        if (i == std::numeric_limits<size_type>::max()) {
            logFatal("[ArrayEx::grow]<%p> can not alloc memory, the size too larget.\r\n",
                     static_cast<const void*>(this));
        }
        grow(i + 1);
        for (size_type k = count_; k <= i; ++k) items_[k] = fill_;
        if (count_ <= i) count_ = i + 1;
        return items_[i];
    }

    // Count 0, storage freed, capacity 0.
    void clear() {
        Alloc::release(items_);
        items_ = nullptr;
        capacity_ = 0;
        count_ = 0;
    }

    size_type count() const { return count_; }
    size_type capacity() const { return capacity_; }
    T* data() { return items_; }
    const T* data() const { return items_; }
    const T& fill() const { return fill_; }
    void setFill(const T& fill) { fill_ = fill; }

    // A word kept for the array's owner; 0 at construction, never read here.
    uint32_t userWord() const { return userWord_; }
    void setUserWord(uint32_t word) { userWord_ = word; }

private:
    T* items_ = nullptr;
    size_type capacity_ = 0;
    size_type count_ = 0;
    T fill_;
    uint32_t userWord_ = 0;
};

}  // namespace vexel::kernel
