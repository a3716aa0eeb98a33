#pragma once
// Formatting a downloaded text with arguments whose types are known.
// String-table entries are printf formats that come with the game's data
// files; a "%s" meeting a number, or a "%n", would read or write memory the
// caller never passed. Each conversion of the format is checked against the
// type of the argument it takes, and only a format whose conversions all
// fit is formatted.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <type_traits>

namespace game {

class FormatArg {
public:
    enum class Kind : uint8_t { Int, Int64, Double, Text, Pointer };

    template <class T>
        requires(std::is_integral_v<T> || std::is_enum_v<T>)
    FormatArg(T value) {
        using U = typename std::conditional_t<std::is_enum_v<T>, std::underlying_type<T>, std::type_identity<T>>::type;
        if constexpr (sizeof(U) <= 4) {
            kind_ = Kind::Int;
            // Unsigned 32-bit values keep their bits; "%u" and "%x" read them back.
            integer_ = std::is_signed_v<U> ? static_cast<int64_t>(static_cast<U>(value))
                                           : static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(value)));
        } else {
            kind_ = Kind::Int64;
            integer_ = static_cast<int64_t>(value);
        }
    }
    FormatArg(double value) : kind_(Kind::Double), real_(value) {}
    FormatArg(const char* text) : kind_(Kind::Text), text_(text != nullptr ? text : "(null)") {}
    FormatArg(char* text) : FormatArg(static_cast<const char*>(text)) {}
    FormatArg(const std::string& text) : kind_(Kind::Text), text_(text.c_str()) {}
    FormatArg(const void* pointer) : kind_(Kind::Pointer), pointer_(pointer) {}

    Kind kind() const { return kind_; }
    int64_t integer() const { return integer_; }
    double real() const { return real_; }
    const char* text() const { return text_; }
    const void* pointer() const { return pointer_; }

private:
    Kind kind_;
    union {
        int64_t integer_;
        double real_;
        const char* text_;
        const void* pointer_;
    };
};

enum class FormatResult { Ok, Mismatch, TooLong };

// Formats format with args as printf would into out. Mismatch when a
// conversion meets no argument or one of another type, or is "%n" or
// unknown (arguments left over are ignored, as printf ignores them);
// TooLong when the text with its terminating zero needs more than
// capacity bytes. out holds the text only when the result is Ok. out is
// built in place, so no argument may point into it.
FormatResult formatChecked(const char* format, std::span<const FormatArg> args, size_t capacity, std::string& out);

}  // namespace game
