#pragma once
// Fitting code page 936 text into a fixed byte field.
#include <cstddef>
#include <cstdint>

#include "platform/Text.h"

namespace game {

// The number of bytes of text (stopping at its terminator) that fit into
// maxBytes without splitting a two-byte character.
inline size_t fitCp936(const char* text, size_t maxBytes) {
    if (text == nullptr) return 0;
    size_t at = 0;
    while (text[at] != '\0') {
        const size_t width =
            platform::isCp936LeadByte(static_cast<uint8_t>(text[at])) && text[at + 1] != '\0' ? 2 : 1;
        if (at + width > maxBytes) break;
        at += width;
    }
    return at;
}

}  // namespace game
