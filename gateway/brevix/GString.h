#pragma once
// A growable zero-terminated text of 8-bit characters (any code page).
#include "gateway/api/DorlinkExport.h"

#include <cstdint>
#include <string>

class DORLINK_EXPORT GString {
public:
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
    void Empty();
    // Makes room for `length` characters (and the terminator); the text stays.
    bool Alloc(uint32_t length);
    // Characters the text can hold without growing.
    uint32_t GetAllocLen() const;
    uint32_t GetLength() const { return static_cast<uint32_t>(text_.size()); }

    operator const char*() const { return text_.c_str(); }
    const char* c_str() const { return text_.c_str(); }

private:
    std::string text_;
};
