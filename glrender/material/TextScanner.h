#pragma once
// The scanner shared by the material text forms ("!!L3CS" shader text and
// "!!L3TEX" texture scripts): blanks, "#" comments to the end of the line,
// decimal and "0x" integers, reals, double-quoted strings, the punctuation
// ( ) , { } = and the keywords of the form being read.
//
// Given a size, the scanner works on its own copy of the text (the given
// size and a terminating zero), so stream data that carries no terminator
// is safe; a zero-terminated text is read in place. All of its state lives
// in the instance: nothing leaks from one parse into the next.
//
// A keyword is matched as the longest keyword that begins at the current
// character; any character that starts no token is reported through the
// caller's hook and skipped. Reals may carry an exponent ("1e+06"), so that
// every float the writers print reads back.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vexel::glrender {

// A token holds no storage of its own: a keyword's word points into its
// table, a string's content into the scanner's text (valid while the
// scanner lives).
struct TextToken {
    enum Kind { End, Integer, Real, String, Punct, Keyword };
    Kind kind = End;
    int32_t integer = 0;
    double real = 0.0;
    char punct = 0;
    int keyword = -1;       // the keyword's place in its table
    std::string_view word;  // the keyword (static storage of the table)
    std::string_view text;  // a string's content
    int line = 1;

    bool is(std::string_view keyword) const { return kind == Keyword && word == keyword; }
    bool is(char c) const { return kind == Punct && punct == c; }
    bool isNumber() const { return kind == Integer || kind == Real; }
    double number() const { return kind == Integer ? static_cast<double>(integer) : real; }
};

class KeywordTable {
public:
    // A table holds at most this many words, so that a parser may keep one
    // bit per word.
    static constexpr size_t kMaxWords = 256;

    // The words must outlive the table (string literals). A word's place
    // in the list is its number (TextToken::keyword).
    KeywordTable(std::initializer_list<std::string_view> words);
    // The longest keyword at the start of text; empty when none.
    std::string_view match(std::string_view text) const;
    // As match, with the keyword's number (-1 when none).
    std::string_view match(std::string_view text, int& number) const;

private:
    struct Entry {
        std::string_view word;
        int number;
    };
    struct Slot {
        const char* word = nullptr;  // null: an empty slot
        uint32_t size = 0;
        int number = -1;
    };
    // The slot of the word equal to the first length characters of text,
    // or null.
    const Slot* findWhole(const char* text, size_t length, uint32_t hash) const;

    // A word is looked up whole first, in a hash of all words; only a word
    // that is no keyword is tried against the keywords that begin it: the
    // words by their first character, longest first.
    std::vector<Entry> entries_;
    std::vector<Slot> slots_;
    std::vector<Entry> byFirst_[128];
    std::vector<Entry> others_;
};

class TextScanner {
public:
    // (line, the offending character) for a character that starts no token.
    using BadCharHook = void (*)(int line, char c);

    TextScanner(const char* data, size_t size, const KeywordTable& keywords, bool carriageReturnIsBlank,
                BadCharHook badChar);
    // A zero-terminated text, which must outlive the scanner.
    TextScanner(const char* text, const KeywordTable& keywords, bool carriageReturnIsBlank, BadCharHook badChar);
    TextScanner(const TextScanner&) = delete;
    TextScanner& operator=(const TextScanner&) = delete;

    const TextToken& peek() {
        if (!hasAhead_) {
            scan(ahead_);
            hasAhead_ = true;
        }
        return ahead_;
    }
    TextToken take();
    // Drops the next token (after peek has shown it).
    void skip() {
        peek();
        hasAhead_ = false;
    }
    // The line the scanner has reached (the line of the last token seen).
    int line() const { return line_; }

private:
    void scan(TextToken& token);
    // A number at pos; its end, or pos when none starts there.
    size_t scanNumber(size_t pos, TextToken& token) const;

    std::string copy_;   // the text, when the scanner was given a size
    const char* text_;   // zero-terminated
    size_t size_;
    size_t pos_ = 0;
    int line_ = 1;
    const KeywordTable& keywords_;
    bool carriageReturnIsBlank_;
    BadCharHook badChar_;
    TextToken ahead_;
    bool hasAhead_ = false;
};

// Thrown inside a parser at the first error and caught by the function that
// runs the parse; it never leaves the material text readers.
struct TextParseFailure {
    int line;
    const char* message;
};

// The token helpers both text readers use.
class TextParser {
public:
    // The line the scanner has reached.
    int line() const { return scanner_.line(); }

protected:
    TextParser(const char* data, size_t size, const KeywordTable& keywords, bool carriageReturnIsBlank,
               TextScanner::BadCharHook badChar)
        : scanner_(data, size, keywords, carriageReturnIsBlank, badChar) {}
    // A zero-terminated text, read in place.
    TextParser(const char* text, const KeywordTable& keywords, bool carriageReturnIsBlank,
               TextScanner::BadCharHook badChar)
        : scanner_(text, keywords, carriageReturnIsBlank, badChar) {}

    [[noreturn]] static void fail(const TextToken& at, const char* message = "parse error") {
        throw TextParseFailure{at.line, message};
    }
    void expect(std::string_view keyword) {
        const TextToken& token = scanner_.peek();
        if (!token.is(keyword)) fail(token);
        scanner_.skip();
    }
    void expect(char punct) {
        const TextToken& token = scanner_.peek();
        if (!token.is(punct)) fail(token);
        scanner_.skip();
    }
    bool accept(char punct) {
        if (!scanner_.peek().is(punct)) return false;
        scanner_.skip();
        return true;
    }
    std::string expectString();
    // The end of the text: nothing may follow.
    void expectEnd();

    TextScanner scanner_;
};

}  // namespace vexel::glrender
