#pragma once
// Attribute values of the downloaded tables as their writers meant them: a
// decimal integer read the C library's way (leading blanks and a sign, then
// digits up to the first other character), a value that is not a number
// reading as 0, and a field narrower than 32 bits keeping the low bits.
#include <cstdint>
#include <cstdlib>
#include <string>

#include <tinyxml.h>

#include "game/data/PackedField.h"

namespace game {

template <class T>
struct FieldValue {
    using type = T;
};
template <class T>
struct FieldValue<PackedField<T>> {
    using type = T;
};

// The decimal value of a text (0 when it starts with no number), reduced to
// its low 32 bits.
inline int32_t textToInt(const char* text) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(std::strtoll(text, nullptr, 10))));
}

// The attribute's integer, or null when the element lacks it.
inline bool xmlInt(const TiXmlElement* element, const char* name, int32_t& value) {
    const char* text = element->Attribute(name);
    if (text == nullptr) return false;
    value = textToInt(text);
    return true;
}

// Stores the attribute's integer into a field of any integer width; false
// (the field untouched) when the element lacks the attribute.
template <class F>
bool readIntAttr(const TiXmlElement* element, const char* name, F& field) {
    int32_t value = 0;
    if (!xmlInt(element, name, value)) return false;
    field = static_cast<typename FieldValue<F>::type>(value);
    return true;
}

// The attribute's integer, or fallback when the element lacks it.
inline int32_t intAttrOr(const TiXmlElement* element, const char* name, int32_t fallback) {
    int32_t value = fallback;
    xmlInt(element, name, value);
    return value;
}

// Copies the attribute's text when present.
inline bool readTextAttr(const TiXmlElement* element, const char* name, std::string& text) {
    const char* value = element->Attribute(name);
    if (value == nullptr) return false;
    text = value;
    return true;
}

}  // namespace game
