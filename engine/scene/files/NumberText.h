#pragma once
// Numbers in the engine's text files (characters, terrains), read the same
// whatever the process locale: "%f,%f,..." lists and "%d" texts.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace vexel::engine {

// Reads up to `count` comma-separated floats into out: blanks before each
// number and an optional sign are taken, and the first value that does not
// parse (or a missing comma) ends the list, leaving the later entries as
// they were. The number of values read.
inline size_t scanFloatList(const char* text, float* out, size_t count) {
    if (text == nullptr) return 0;
    const char* at = text;
    const char* end = text + std::strlen(text);
    size_t read = 0;
    while (read < count) {
        while (at < end && (*at == ' ' || *at == '\t' || *at == '\n' || *at == '\r')) ++at;
        bool negative = false;
        if (at < end && (*at == '+' || *at == '-')) {
            negative = *at == '-';
            ++at;
        }
        // One sign only: "--1" is no number.
        if (at < end && (*at == '+' || *at == '-')) break;
        float value = 0.0f;
        const auto [next, error] = std::from_chars(at, end, value);
        // A value out of a float's range ends the list like a bad one.
        if (error != std::errc() || next == at) break;
        out[read++] = negative ? -value : value;
        at = next;
        if (at >= end || *at != ',') break;
        ++at;
    }
    return read;
}

// A text converted to an integer the way atoi does (leading blanks, a sign,
// the digits up to the first other character; 0 without digits), clamped
// to the 32-bit range instead of overflowing.
inline int32_t textToInt(const char* text) {
    if (text == nullptr) return 0;
    const long long value = std::strtoll(text, nullptr, 10);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

}  // namespace vexel::engine
