#pragma once
// Script properties of packed records read and written at byte positions.
// The records are byte images whose multi-byte fields sit at odd offsets,
// so every access copies the bytes (never a cast to a wider type, which
// would be a misaligned access). A position is checked against the
// record's size when the property is bound.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

namespace game::lua {

template <class R>
struct At {
    template <size_t Pos, class V>
    static V get(const R& record) {
        static_assert(Pos + sizeof(V) <= sizeof(R), "field past the record's end");
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&record) + Pos;
        if constexpr (std::is_same_v<V, bool>) {
            return *bytes != 0;
        } else {
            V value;
            std::memcpy(&value, bytes, sizeof(V));
            return value;
        }
    }

    template <size_t Pos, class V>
    static void set(R& record, V value) {
        static_assert(Pos + sizeof(V) <= sizeof(R), "field past the record's end");
        unsigned char* bytes = reinterpret_cast<unsigned char*>(&record) + Pos;
        if constexpr (std::is_same_v<V, bool>) {
            *bytes = value ? 1 : 0;
        } else {
            std::memcpy(bytes, &value, sizeof(V));
        }
    }

    // A zero-terminated text of Size bytes from Pos; never reads past it.
    template <size_t Pos, size_t Size>
    static std::string text(const R& record) {
        static_assert(Pos + Size <= sizeof(R), "text past the record's end");
        const char* bytes = reinterpret_cast<const char*>(&record) + Pos;
        return std::string(bytes, strnlen(bytes, Size));
    }
};

}  // namespace game::lua
