/*
 * Turns text into the coloured lines of a prompt. Markup text goes through parseText, which may
 * add several lines; formatted or finished text becomes exactly one line through addRawLine, even
 * when it is empty. Both routes start from the prompt's own colour, which neither changes.
 */
#include "engine/gui/popups/Prompt.h"

#include <cstdarg>
#include <cstdio>

#include "kernel/runtime/Log.h"
#include "platform/Text.h"

namespace vexel::engine {

namespace {

// -1 marks a character that is no hex digit, so that it cannot be mistaken for the digit 0.
int32_t hexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// The RRGGBB at `at`, or -1 when six hex digits do not follow there.
int64_t sixHexDigits(std::u16string_view text, size_t at) {
    // Keeps the loop inside the text: for "\cFF00" the size is 6 and `at` is 2, so 6 < 8 ends it
    // here.
    if (text.size() < at + 6) return -1;
    int64_t value = 0;
    for (size_t i = at; i < at + 6; ++i) {
        const int32_t digit = hexValue(text[i]);
        if (digit < 0) return -1;
        value = value * 16 + digit;
    }
    return value;
}

}  // namespace

void QePrompt::clear() {
    _color = kDefaultColor;
    _customMargins = false;
    _marginH = 0;
    _marginV = 0;
    _lines.clear();
}

void QePrompt::setMargins(bool custom, uint8_t horizontal, uint8_t vertical) {
    _customMargins = custom;
    _marginH = horizontal;
    _marginV = vertical;
}

void QePrompt::addLine(const char* text) {
    if (!text) return;
    const std::u16string wide =
        platform::toUtf16(text, platform::CodePage::Cp936, platform::Unmappable::Replace).value_or(u"");
    parseText(wide);
}

void QePrompt::parseText(std::u16string_view text) {
    // A colour code changes only this local copy, so the next call starts from the prompt's colour
    // again.
    uint32_t running = _color;
    std::u16string line;
    size_t last = 0;  // start of the text not yet appended to the line
    size_t i = 0;
    // Pushes the line even when it is empty, which keeps blank lines: two line feeds between "a"
    // and "b" give three lines.
    auto endLine = [&](size_t skip) {
        line.append(text.substr(last, i - last));
        _lines.push_back({running, line});
        line.clear();
        i += skip;
        last = i;
    };
    while (i < text.size()) {
        const char16_t c = text[i];
        if (c == u'\n') {
            endLine(1);
            continue;
        }
        // A backslash at the very end has no partner and stays text.
        if (c == u'\\' && i + 1 < text.size()) {
            if (text[i + 1] == u'n') {
                endLine(2);
                continue;
            }
            if (text[i + 1] == u'c') {
                const int64_t rgb = sixHexDigits(text, i + 2);
                // Zero is a valid colour (black); only -1 means that no code follows.
                if (rgb >= 0) {
                    line.append(text.substr(last, i - last));
                    // Moves RRGGBB up one byte and sets full alpha: FF8000 becomes 0xFF8000FF.
                    running = static_cast<uint32_t>(rgb) * 256u + 255u;
                    // Skips the backslash, the "c" and six digits, so the code itself does not
                    // show in the line.
                    i += 8;
                    last = i;
                    continue;
                }
            }
        }
        ++i;
    }
    line.append(text.substr(last));
    // Text that ends in a line break gets no extra blank line after it.
    if (!line.empty()) _lines.push_back({running, line});
}

bool QePrompt::AddLine(QePrompt& prompt, const char* format, ...) {
    if (!format) return false;
    char buffer[kNarrowBuffer];
    va_list args;
    va_start(args, format);
    // C99: the length the whole text needs, whatever fitted.
    const int needed = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // The length excludes the terminator, so 511 bytes still fit and 512 do not.
    if (needed < 0 || static_cast<size_t>(needed) >= sizeof buffer) {
        kernel::logError("[QePrompt::AddLine]Not enough buffer.\r\n");
        return false;
    }
    prompt.addRawLine(prompt.getColor(), platform::toUtf16(std::string_view(buffer, size_t(needed)),
                                                           platform::CodePage::Cp936, platform::Unmappable::Replace)
                                             .value_or(u""));
    return true;
}

bool QePrompt::AddText(QePrompt& prompt, std::string_view text) {
    text = text.substr(0, text.find('\0'));
    // The same limit as in AddLine: at most 511 bytes.
    if (text.size() >= kNarrowBuffer) {
        kernel::logError("[QePrompt::AddLine]Not enough buffer.\r\n");
        return false;
    }
    prompt.addRawLine(prompt.getColor(),
                      platform::toUtf16(text, platform::CodePage::Cp936, platform::Unmappable::Replace).value_or(u""));
    return true;
}

bool QePrompt::AddLineW(QePrompt& prompt, const char16_t* format, ...) {
    if (!format) return false;
    // The C library's wide formatter works on 32-bit characters: format the
    // UTF-8 form of the format and convert the result.
    const std::string format8 =
        platform::fromUtf16(std::u16string(format), platform::CodePage::Utf8, platform::Unmappable::Replace)
            .value_or("");
    va_list args;
    va_start(args, format);
    va_list again;
    // The measuring pass uses up the first argument list; the writing pass needs its own.
    va_copy(again, args);
    const int needed = std::vsnprintf(nullptr, 0, format8.c_str(), args);
    std::string text(needed > 0 ? size_t(needed) + 1 : 1, '\0');
    if (needed > 0) std::vsnprintf(text.data(), text.size(), format8.c_str(), again);
    va_end(again);
    va_end(args);
    text.resize(needed > 0 ? size_t(needed) : 0);
    std::u16string wide;
    if (needed >= 0)
        wide = platform::toUtf16(text, platform::CodePage::Utf8, platform::Unmappable::Replace).value_or(u"");
    // Counted in UTF-16 units after conversion, not in UTF-8 bytes: 510 units are the most that
    // pass.
    if (needed < 0 || wide.size() >= kWideBuffer) {
        kernel::logError("[QePrompt::AddLine]Not enough buffer.\r\n");
        return false;
    }
    prompt.addRawLine(prompt.getColor(), std::move(wide));
    return true;
}

}  // namespace vexel::engine
