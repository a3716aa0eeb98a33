#pragma once
// Showing texts of the string table as hints. An entry's flag bits say
// where its text goes (CStringRes): the chat log's system lines unless bit
// 1, the game hint line in the entry's colour with bit 2, a message box
// with bit 4. A missing key puts the missing-key text into the chat log.
// Main thread only.
#include <cstdint>
#include <span>

#include "game/data/HintFormat.h"

namespace game {

// Routes the entry's text by its flag and colour.
void ShowHint(const char* key);
// Formats the entry's text with the arguments, each conversion checked
// against its argument's type, then routes it as ShowHint does. A
// mismatch, or a text longer than the entry plus 512 bytes, logs an Error
// line with the key and shows nothing.
void showHintFormatted(const char* key, std::span<const FormatArg> args);
template <class... Args>
void ShowHintM(const char* key, const Args&... args) {
    const FormatArg list[] = {FormatArg(args)..., FormatArg(0)};
    showHintFormatted(key, std::span<const FormatArg>(list, sizeof...(Args)));
}
// Routes a ready text (never read as a format) by the flag bits.
void ShowText(const char* text, int32_t flag, uint32_t colour);

}  // namespace game
