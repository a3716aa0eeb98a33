#pragma once
// FilterKeyword: whether a chat line or a new character name holds a
// forbidden word, and whether a name keeps to the allowed characters. Two
// word lists come from "filterChatKeyword.xml" and "filterNameKeyword.xml"
// (the latter also holds the allowed character ranges), each read at most
// once per run; the characters that must not appear in names are set by the
// string table.
//
// Words and ranges are UTF-16 (code page 936 converted on reading). Words
// and tested texts are lower-cased in ASCII and Latin letters; names are
// not lower-cased for the range test. Main thread only.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class FilterKeyword {
public:
    static FilterKeyword& getInstance();

    FilterKeyword() = default;
    FilterKeyword(const FilterKeyword&) = delete;
    FilterKeyword& operator=(const FilterKeyword&) = delete;

    // Word files: root element "root", words as "string"/"str" (empty values
    // skipped). The name file also holds "includerange"/"value" ranges:
    // "#<from>-#<to>" in decimal character codes, or three bytes "<first>-<last>"
    // of a single-byte range. A bad range ends the reading of the name file
    // there: later ranges and every name word stay out. A second call does
    // nothing, whatever the path.
    void loadChatFilterString(const char* path);
    void loadNameFilterString(const char* path);
    // Forgets the files, words, ranges and invalid characters: the next
    // loads read their files again.
    void reset();

    // Code page 936 bytes that must not occur in names.
    void setInvalidChars(std::string_view text);
    // True when any byte of the invalid characters occurs in the text.
    bool containsInvalidChar(std::string_view text) const;

    // True when a chat word occurs in the first 511 characters of the text
    // (lower-cased).
    bool containsChatWord(std::string_view text) const;
    // True when a name word occurs in the first 255 characters of the text.
    bool containsNameWord(std::string_view text) const;
    // 1 when a chat word is found and chat words are asked for, else 2 when a
    // name word is found and name words are asked for, else 0.
    int32_t check(std::string_view text, bool checkChat, bool checkName) const;
    // True when no range is loaded, or every one of the name's first 21
    // characters lies in some range (ends included).
    bool isNameTextAllowed(std::string_view name) const;

    const std::vector<std::u16string>& chatWords() const { return chatWords_; }
    const std::vector<std::u16string>& nameWords() const { return nameWords_; }
    const std::vector<std::pair<uint16_t, uint16_t>>& ranges() const { return ranges_; }

private:
    bool chatLoaded_ = false;
    bool nameLoaded_ = false;
    std::string invalidChars_;
    std::vector<std::u16string> chatWords_;
    std::vector<std::u16string> nameWords_;
    std::vector<std::pair<uint16_t, uint16_t>> ranges_;
};
