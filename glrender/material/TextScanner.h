#pragma once
// The scanner shared by the material text forms ("!!L3CS" shader text and
// "!!L3TEX" texture scripts): blanks, "#" comments to the end of the line,
// decimal and "0x" integers, reals, double-quoted strings, the punctuation
// ( ) , { } = and the keywords of the form being read.
//
// The scanner works on its own copy of the text (the given size and a
// terminating zero), so stream data that carries no terminator is safe, and
// all of its state lives in the instance: nothing leaks from one parse into
// the next.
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

struct TextToken {
    enum Kind { End, Integer, Real, String, Punct, Keyword };
    Kind kind = End;
    int32_t integer = 0;
    double real = 0.0;
    char punct = 0;
    std::string_view word;  // the keyword (static storage of the table)
    std::string text;       // a string's content
    int line = 1;

    bool is(std::string_view keyword) const { return kind == Keyword && word == keyword; }
    bool is(char c) const { return kind == Punct && punct == c; }
    bool isNumber() const { return kind == Integer || kind == Real; }
    double number() const { return kind == Integer ? static_cast<double>(integer) : real; }
};

class KeywordTable {
public:
    // The words must outlive the table (string literals).
    KeywordTable(std::initializer_list<std::string_view> words);
    // The longest keyword at the start of text; empty when none.
    std::string_view match(std::string_view text) const;

private:
    // The words by their first character, longest first: a lookup reads
    // the few that could begin the text and hashes nothing.
    std::vector<std::string_view> byFirst_[128];
    std::vector<std::string_view> others_;
};

class TextScanner {
public:
    // (line, the offending character) for a character that starts no token.
    using BadCharHook = void (*)(int line, char c);

    TextScanner(const char* data, size_t size, const KeywordTable& keywords, bool carriageReturnIsBlank,
                BadCharHook badChar);

    const TextToken& peek();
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
    bool scanNumber(TextToken& token);

    std::string text_;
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

    [[noreturn]] static void fail(const TextToken& at, const char* message = "parse error") {
        throw TextParseFailure{at.line, message};
    }
    void expect(std::string_view keyword);
    void expect(char punct);
    bool accept(char punct);
    std::string expectString();
    // The end of the text: nothing may follow.
    void expectEnd();

    TextScanner scanner_;
};

}  // namespace vexel::glrender
