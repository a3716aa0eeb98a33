#pragma once
// A growable zero-terminated text of 8-bit characters (any code page).
#include "gateway/api/DorlinkExport.h"
#include "platform/Wait.h"

#include <cstdint>
#include <string>

class DORLINK_EXPORT GString {
public:
    // How a text's room grows: at least `minimum` characters, then in whole
    // steps of `step` (a step of 0 counts as 1), so appending one character
    // at a time does not reallocate each time.
    class DORLINK_EXPORT StringAlloc {
    public:
        explicit StringAlloc(uint32_t minimum = 16, uint32_t step = 16) : minimum_(minimum), step_(step) {}
        StringAlloc(const StringAlloc& other) = default;
        StringAlloc& operator=(const StringAlloc& other);
        // The room (in characters) to allocate for a text of `length`;
        // saturates at the largest multiple of the step.
        uint32_t Round(uint32_t length) const;
        uint32_t GetMinimum() const { return minimum_; }
        uint32_t GetStep() const { return step_; }

    private:
        uint32_t minimum_;
        uint32_t step_;
    };

    GString();
    GString(const char* text);  // null gives an empty text
    // An empty text with room for `capacity` characters.
    explicit GString(uint32_t capacity);
    GString(const GString&) = default;
    GString& operator=(const GString&) = default;
    GString& operator=(const char* text);
    ~GString();

    GString& AppendText(const char* text);
    // Inserts at `position`; a position past the end appends.
    GString& InsertText(uint32_t position, const char* text);
    // Replaces the text with the formatted one; returns its length.
    int Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Replaces the text with the window's (a dialog's caption, an edit's
    // contents), byte for byte. False, the text unchanged and a trace line,
    // when the handle is not a window.
    bool SetTextFromWindow(platform::Handle window);
    void Empty();
    // Makes room for `length` characters (and the terminator), rounded up
    // by the text's growth rule; the text stays.
    bool Alloc(uint32_t length);
    void SetAllocRule(const StringAlloc& rule) { rule_ = rule; }
    // Characters the text can hold without growing.
    uint32_t GetAllocLen() const;
    uint32_t GetLength() const { return static_cast<uint32_t>(text_.size()); }

    operator const char*() const { return text_.c_str(); }
    const char* c_str() const { return text_.c_str(); }

private:
    std::string text_;
    StringAlloc rule_;
};
