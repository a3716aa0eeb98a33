/*
 * Keeps one text in a std::string and changes it by assigning, appending, inserting, formatting or
 * reading a window's text. A null text counts as empty when assigned and as nothing to do when
 * appended or inserted. Only Alloc consults the growth rule set by SetAllocRule; the other methods
 * leave growth to std::string.
 */
#include "gateway/brevix/GString.h"

#include "gateway/api/Dorlink.h"
#include "platform/Dialog.h"

#include <cstdarg>
#include <cstdio>
#include <exception>
#include <vector>

GString::GString() = default;

GString::GString(const char* text) : text_(text ? text : "") {}

GString::GString(uint32_t capacity) { text_.reserve(capacity); }

GString::~GString() = default;

GString& GString::operator=(const char* text) {
    text_ = text ? text : "";
    return *this;
}

GString& GString::AppendText(const char* text) {
    if (text) text_ += text;
    return *this;
}

GString& GString::InsertText(uint32_t position, const char* text) {
    if (!text) return *this;
    if (position >= text_.size())
        text_ += text;
    else
        text_.insert(position, text);
    return *this;
}

// Runs vsnprintf twice, first to measure and then to write. The second run needs its own va_list
// because the first uses up the original. The old text stays until the result is complete, so an
// argument may point into this same text.
int GString::Printf(const char* format, ...) {
    if (!format) {
        text_.clear();
        return 0;
    }
    va_list arguments;
    va_start(arguments, format);
    va_list again;
    va_copy(again, arguments);
    int n = std::vsnprintf(nullptr, 0, format, arguments);
    va_end(arguments);
    if (n < 0) {
        va_end(again);
        text_.clear();
        return 0;
    }
    std::vector<char> buffer(static_cast<size_t>(n) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, again);
    va_end(again);
    text_.assign(buffer.data(), static_cast<size_t>(n));
    return n;
}

bool GString::SetTextFromWindow(platform::Handle window) {
    if (!platform::dialog::isWindow(window)) {
        DorlinkDllGDebugOut(kDebugChannelApi, "[GString::SetTextFromWindow] %u is not a window\n", window);
        return false;
    }
    text_ = platform::dialog::windowText(window);
    return true;
}

void GString::Empty() { text_.clear(); }

GString::StringAlloc& GString::StringAlloc::operator=(const StringAlloc& other) = default;

uint32_t GString::StringAlloc::Round(uint32_t length) const {
    const uint32_t step = step_ ? step_ : 1;
    if (length <= minimum_) return minimum_;
    // The sum is done in 64 bits because length + step - 1 can pass UINT32_MAX. With minimum and
    // step both 16, length 17 gives (17 + 15) / 16 * 16 = 32.
    const uint64_t rounded = (static_cast<uint64_t>(length) + step - 1) / step * step;
    return rounded > UINT32_MAX ? UINT32_MAX / step * step : static_cast<uint32_t>(rounded);
}

bool GString::Alloc(uint32_t length) {
    try {
        text_.reserve(rule_.Round(length));
    } catch (const std::exception&) {
        return false;  // no room: the text stays as it was
    }
    return true;
}

uint32_t GString::GetAllocLen() const { return static_cast<uint32_t>(text_.capacity()); }
