#pragma once
// Conversions between the 8-bit code pages the data uses (CP936, CP950),
// UTF-8 and UTF-16 (char16_t; wchar_t is 32-bit here). Thread-safe.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

enum class CodePage { Cp936, Cp950, Utf8 };

// What happens to bytes or characters the target cannot take.
enum class Unmappable {
    Fail,     // the conversion fails (nothing returned)
    Replace,  // each one becomes '?'
};

// Byte string in `from` to UTF-16.
std::optional<std::u16string> toUtf16(std::string_view text, CodePage from,
                                      Unmappable mode = Unmappable::Fail);
// UTF-16 to a byte string in `to`. Unpaired surrogates are unmappable.
std::optional<std::string> fromUtf16(std::u16string_view text, CodePage to,
                                     Unmappable mode = Unmappable::Fail);
// Byte string from one code page to another (for example CP936 -> UTF-8).
std::optional<std::string> convertText(std::string_view text, CodePage from, CodePage to,
                                       Unmappable mode = Unmappable::Fail);

// The counted-buffer conversions with the results callers written against
// the Windows functions (flags 0, no default character) expect:
// - sourceCount -1 converts the zero-terminated source including its
//   terminator; 0, below -1 or a null source fail;
// - destinationSize 0 only measures: the units the result needs;
// - otherwise the units written, or 0 when the destination is too small
//   (what was written before is unspecified) or an argument is invalid;
// - invalid or unmappable input never fails: each bad unit becomes '?'.
// Units are bytes on the multibyte side and UTF-16 code units on the other.
int multiByteToWideChar(CodePage from, const char* source, int sourceCount, char16_t* destination,
                        int destinationSize);
int wideCharToMultiByte(CodePage to, const char16_t* source, int sourceCount, char* destination,
                        int destinationSize);

// True for a byte that starts a two-byte CP936 character (0x81..0xFE).
constexpr bool isCp936LeadByte(uint8_t byte) { return byte >= 0x81 && byte <= 0xFE; }

// 'A'..'Z' to 'a'..'z'; every other byte unchanged.
constexpr char toLowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Equal when only the case of ASCII letters differs (names, keys, values
// typed by users; not for CP936 text, whose trail bytes can be letters).
constexpr bool equalsIgnoreAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (toLowerAscii(a[i]) != toLowerAscii(b[i])) return false;
    return true;
}

}  // namespace platform
