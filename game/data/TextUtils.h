#pragma once
// Small text routines shared by the game data code: the '|'-separated field
// reader, the duration formatter and a lower-caser safe for code page 936.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

// One output of mySScanf. The output's type fixes the width that is stored;
// the conversion letter fixes how the field is read. Letters and outputs must
// agree (b and c: an 8-bit integer, w: 16-bit, d: 32-bit, l: 64-bit, f:
// float, s: text); a conversion whose output does not fit it logs an error
// and stores nothing. Text outputs always carry their capacity, so a field
// longer than the buffer is cut instead of written past its end.
class ScanOut {
public:
    enum class Kind : uint8_t { Int8, Int16, Int32, Int64, Float, Text, String };

    ScanOut(int8_t* p) : kind_(Kind::Int8), target_(p) {}
    ScanOut(uint8_t* p) : kind_(Kind::Int8), target_(p) {}
    ScanOut(int16_t* p) : kind_(Kind::Int16), target_(p) {}
    ScanOut(uint16_t* p) : kind_(Kind::Int16), target_(p) {}
    ScanOut(int32_t* p) : kind_(Kind::Int32), target_(p) {}
    ScanOut(uint32_t* p) : kind_(Kind::Int32), target_(p) {}
    ScanOut(int64_t* p) : kind_(Kind::Int64), target_(p) {}
    ScanOut(uint64_t* p) : kind_(Kind::Int64), target_(p) {}
    ScanOut(float* p) : kind_(Kind::Float), target_(p) {}
    // The whole field, however long.
    ScanOut(std::string* p) : kind_(Kind::String), target_(p) {}
    // A zero-terminated text of at most N - 1 bytes.
    template <std::size_t N>
    ScanOut(char (&text)[N]) : kind_(Kind::Text), target_(text), capacity_(N) {
        static_assert(N > 0, "a text output needs room for its terminator");
    }
    // A zero-terminated text in a buffer of capacity bytes (at least 1).
    static ScanOut text(char* buffer, std::size_t capacity) { return ScanOut(buffer, capacity); }

    Kind kind() const { return kind_; }
    void* target() const { return target_; }
    std::size_t capacity() const { return capacity_; }

private:
    ScanOut(char* buffer, std::size_t capacity) : kind_(Kind::Text), target_(buffer), capacity_(capacity) {}

    Kind kind_;
    void* target_;
    std::size_t capacity_ = 0;
};

// Reads the '|'-separated fields of data, one per conversion of format ('%'
// and the letter after it; every other format character is ignored), into
// the outputs in order. Letters: b 8-bit, c first character, d 32-bit,
// l 64-bit, w 16-bit integers in decimal text as the C library reads them
// (leading blanks, stop at the first character that does not fit); f float;
// s the field as text. Any other letter skips a field and takes no output.
// Too few fields, or fields left over, are logged at Info level; a field cut
// to fit its text output and a conversion without a fitting output are
// logged too. Always true.
bool mySScanf(std::string_view data, std::string_view format, std::span<const ScanOut> outs);

template <class... Outs>
    requires(std::is_constructible_v<ScanOut, Outs &&> && ...)
bool mySScanf(std::string_view data, std::string_view format, Outs&&... outs) {
    const ScanOut list[] = {ScanOut(outs)..., ScanOut(static_cast<int8_t*>(nullptr))};
    return mySScanf(data, format, std::span<const ScanOut>(list, sizeof...(Outs)));
}

// Seconds as "[d:][hh:]mm:ss": the day part only when there are days, the
// hour part when there are hours or days (1:01:01:01, 01:01:01, 01:01).
std::string formatDuration(uint32_t seconds);

// Lower-cases 'A'..'Z' of a zero-terminated code page 936 text in place,
// stepping over both bytes of every double-byte character.
void toLowerDbcs(char* text);
