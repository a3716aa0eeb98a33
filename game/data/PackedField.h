#pragma once
// A multi-byte field of a packed record image. It has byte alignment, so a
// record built from these needs no packing pragma and never produces a
// misaligned reference: the value is read and written with memcpy, while
// code still uses the field like the integer it holds (item._nID = 5,
// if (item.expire < 0), EXPECT_EQ(item._nID, 5u)). Little-endian host only,
// like the records themselves.
#include <bit>
#include <cstring>
#include <ostream>
#include <type_traits>

static_assert(std::endian::native == std::endian::little, "packed record images are little-endian");

template <class T>
class PackedField {
    static_assert(std::is_trivially_copyable_v<T> && sizeof(T) > 1);

public:
    PackedField() = default;
    PackedField(T value) { std::memcpy(bytes_, &value, sizeof(T)); }

    operator T() const {
        T value;
        std::memcpy(&value, bytes_, sizeof(T));
        return value;
    }
    T get() const { return *this; }
    PackedField& operator=(T value) {
        std::memcpy(bytes_, &value, sizeof(T));
        return *this;
    }
    PackedField& operator+=(T value) { return *this = static_cast<T>(get() + value); }
    PackedField& operator-=(T value) { return *this = static_cast<T>(get() - value); }
    PackedField& operator|=(T value) { return *this = static_cast<T>(get() | value); }
    PackedField& operator&=(T value) { return *this = static_cast<T>(get() & value); }

    friend std::ostream& operator<<(std::ostream& out, const PackedField& field) { return out << +field.get(); }

private:
    unsigned char bytes_[sizeof(T)];
};

static_assert(sizeof(PackedField<int64_t>) == 8 && alignof(PackedField<int64_t>) == 1);
