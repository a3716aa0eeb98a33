#pragma once
// The scanner of the engine script language: turns one script text into the
// token codes of ScriptTokens.h, one token per nextToken call, keeping the
// line count for error messages.
//
// Longest match wins; for equal lengths a keyword wins over an identifier.
// Block comments "/*" ... "*/" nest, and inside a comment "//" hides the
// rest of its line. Outside comments "//" is two "/" tokens. Every byte
// that starts no token is reported and skipped.
//
// One instance serves one compilation: scanText resets the line, the
// comment depth and the start state, so nothing leaks from one script into
// the next. Not thread-safe; a compilation runs on one thread.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vexel::kernel {

// The value of the last token: intValue for integer literals, floatValue
// for float literals, text for identifiers and string literals.
struct ScanValue {
    int32_t intValue = 0;
    float floatValue = 0.0f;
    std::string text;
};

class ScriptScanner {
public:
    // Receives the text of every report (a skipped byte, an unclosed
    // comment); the receiver adds the line number.
    using Reporter = std::function<void(const std::string& text)>;

    ScriptScanner() = default;
    explicit ScriptScanner(Reporter reporter) : reporter_(std::move(reporter)) {}

    // Makes a copy of the text up to its first NUL (or its end) the input,
    // and starts over at line 1 outside any comment.
    void scanText(std::string_view text);
    // Drops the input; nextToken answers 0 afterwards.
    void releaseScanBuffer();

    // The next token's code; 0 at the end of the input. Its value, if it has
    // one, is in value() until the next call.
    int32_t nextToken();
    const ScanValue& value() const { return value_; }
    ScanValue& value() { return value_; }

    int32_t line() const { return line_; }
    void setLine(int32_t line) { line_ = line; }
    int32_t commentDepth() const { return commentDepth_; }

private:
    int32_t scanComment();
    int32_t scanNumber();
    int32_t scanWord();
    void report(const std::string& text);

    Reporter reporter_;
    std::string buffer_;
    size_t pos_ = 0;
    int32_t line_ = 1;
    int32_t commentDepth_ = 0;
    bool unclosedReported_ = false;
    ScanValue value_;
};

}  // namespace vexel::kernel
