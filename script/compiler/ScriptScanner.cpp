/*
 * Turns the script text into token codes one call at a time, working on a private copy of the text
 * and a read position that moves forward only. Each call to nextToken skips blanks and comments,
 * then picks the kind of token from the first byte, handing words and numbers to their own
 * methods. A literal or identifier leaves its value in the shared value_, so the caller must take
 * it before asking for the next token. Comment depth is also kept between calls, and scanText must
 * run first because it sets all this state.
 */
#include "script/compiler/ScriptScanner.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "kernel/runtime/Log.h"
#include "script/compiler/ScriptTokens.h"

namespace vexel::kernel {
namespace {

// Fixed ASCII ranges keep the result independent of the locale, so a byte above 127 is never part
// of a word.
bool isLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(unsigned char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Texts as views: their lengths are known at compile time, so a word or
// operator is compared by length first and then by bytes.
struct Keyword {
    std::string_view text;
    int32_t token;
    // Matters only for the two integer literals; scanWord copies it for the other words too.
    int32_t intValue;
};

// "TRUE" and "FALSE" are integer literals spelled as words.
constexpr Keyword kKeywords[] = {
    {"else", kTokElse, 0},         {"for", kTokFor, 0},
    {"if", kTokIf, 0},             {"int", kTokInt, 0},
    {"float", kTokFloat, 0},       {"string", kTokString, 0},
    {"object", kTokObject, 0},     {"do", kTokDo, 0},
    {"while", kTokWhile, 0},       {"break", kTokBreak, 0},
    {"continue", kTokContinue, 0}, {"vec2", kTokVec2, 0},
    {"vec3", kTokVec3, 0},         {"vec4", kTokVec4, 0},
    {"mat22", kTokMat22, 0},       {"mat33", kTokMat33, 0},
    {"mat44", kTokMat44, 0},       {"void", kTokVoid, 0},
    {"return", kTokReturn, 0},     {"suspend", kTokSuspend, 0},
    {"NULL", kTokNull, 0},         {"new", kTokNew, 0},
    {"arraysize", kTokArraySize, 0}, {"resizearray", kTokResizeArray, 0},
    {"TRUE", kTokIntLiteral, 1},   {"FALSE", kTokIntLiteral, 0},
};

// nextToken compares text[1] without checking the entry's length, so an entry needs two or three
// characters. One-character operators belong in kSingleCharTokens.
struct Operator {
    std::string_view text;
    int32_t token;
};

// Longest first, so the first match is the longest one.
constexpr Operator kOperators[] = {
    {"<<=", kTokShiftLeftAssign}, {">>=", kTokShiftRightAssign}, {"&&", kTokAndAnd},
    {"==", kTokEqual},            {"!=", kTokNotEqual},          {">=", kTokGreaterEqual},
    {"<=", kTokLessEqual},        {"||", kTokOrOr},              {"<<", kTokShiftLeft},
    {">>", kTokShiftRight},       {"++", kTokIncrement},         {"--", kTokDecrement},
    {"+=", kTokAddAssign},        {"-=", kTokSubAssign},         {"*=", kTokMulAssign},
    {"/=", kTokDivAssign},        {"|=", kTokOrAssign},          {"&=", kTokAndAssign},
    {"^=", kTokXorAssign},        {"%=", kTokModAssign},
};

constexpr char kSingleCharTokens[] = "#(),{}[]=><!+-*/%|&^~;.:";

}  // namespace

// The text is cut at a NUL before copying, so a zero byte never reaches the scanner and 0 can
// stand for "no next byte" there.
void ScriptScanner::scanText(std::string_view text) {
    size_t nul = text.find('\0');
    if (nul != std::string_view::npos) text = text.substr(0, nul);
    buffer_.assign(text);
    pos_ = 0;
    line_ = 1;
    commentDepth_ = 0;
    unclosedReported_ = false;
    value_ = ScanValue{};
}

// clear alone would keep the capacity, so shrink_to_fit asks for the memory back. The line count
// stays as it was.
void ScriptScanner::releaseScanBuffer() {
    buffer_.clear();
    buffer_.shrink_to_fit();
    pos_ = 0;
}

void ScriptScanner::report(const std::string& text) {
    if (reporter_) reporter_(text);
}

int32_t ScriptScanner::nextToken() {
    for (;;) {
        // Checked first because the depth outlives a call: after an unclosed comment, further
        // calls come back here and answer the end again.
        if (commentDepth_ > 0) {
            int32_t token = scanComment();
            if (token >= 0) return token;
            continue;
        }
        if (pos_ >= buffer_.size()) return kTokEnd;
        const unsigned char c = static_cast<unsigned char>(buffer_[pos_]);
        const unsigned char next = pos_ + 1 < buffer_.size() ? static_cast<unsigned char>(buffer_[pos_ + 1]) : 0;

        if (c == '/' && next == '*') {
            pos_ += 2;
            commentDepth_ = 1;
            continue;
        }
        if (c == ' ' || c == '\t') {
            ++pos_;
            continue;
        }
        if (c == '\n') {
            ++line_;
            ++pos_;
            continue;
        }
        if (isLetter(c)) return scanWord();
        if (isDigit(c)) return scanNumber();
        // 'a' yields 97. When the form does not match, only the opening quote is reported and
        // skipped, so 'ab' gives a report, the identifier ab and another report.
        if (c == '\'') {
            // Exactly one byte other than a quote or a line feed between quotes.
            if (pos_ + 2 < buffer_.size() && next != '\'' && next != '\n' && buffer_[pos_ + 2] == '\'') {
                // Goes through a signed byte, so byte 0xFF yields -1, not 255.
                value_.intValue = static_cast<int8_t>(next);
                pos_ += 3;
                return kTokIntLiteral;
            }
        } else if (c == '"') {
            // There are no escapes: a backslash is ordinary text and the next quote ends the
            // string. If a line feed or the end comes first, the quote is reported and what
            // follows it is scanned as tokens.
            size_t end = pos_ + 1;
            while (end < buffer_.size() && buffer_[end] != '"' && buffer_[end] != '\n') ++end;
            if (end < buffer_.size() && buffer_[end] == '"') {
                value_.text.assign(buffer_, pos_ + 1, end - pos_ - 1);
                pos_ = end + 1;
                return kTokStringLiteral;
            }
        } else {
            // Byte by byte: every operator has two or three characters, and
            // most bytes start none, so the first byte rules nearly all out.
            const std::string_view rest = std::string_view(buffer_).substr(pos_);
            for (const Operator& op : kOperators) {
                if (op.text[0] != c || rest.size() < op.text.size() || rest[1] != op.text[1]) continue;
                if (op.text.size() == 3 && rest[2] != op.text[2]) continue;
                pos_ += op.text.size();
                return op.token;
            }
            // strchr would also match the terminating zero, but c cannot be 0 here because
            // scanText cut the text there.
            if (std::strchr(kSingleCharTokens, c) != nullptr) {
                ++pos_;
                return c;
            }
        }
        // No token starts here: report the byte and go on after it.
        ++pos_;
        report(std::string(1, static_cast<char>(c)));
    }
}

// Skips comment text; answers -1 when the comment ended (scanning goes on in
// the normal state) or 0 at the end of the input.
int32_t ScriptScanner::scanComment() {
    while (pos_ < buffer_.size()) {
        const char c = buffer_[pos_];
        const char next = pos_ + 1 < buffer_.size() ? buffer_[pos_ + 1] : '\0';
        if (c == '*' && next == '/') {
            pos_ += 2;
            if (--commentDepth_ == 0) return -1;
        } else if (c == '/' && next == '*') {
            pos_ += 2;
            ++commentDepth_;
        } else if (c == '/' && next == '/') {
            // The rest of the line, so a "*/" on it closes nothing.
            while (pos_ < buffer_.size() && buffer_[pos_] != '\n') ++pos_;
        } else {
            if (c == '\n') ++line_;
            ++pos_;
        }
    }
    // The depth stays above zero at the end of input, so repeated calls arrive here again; the
    // flag keeps it to one report per text.
    if (!unclosedReported_) {
        unclosedReported_ = true;
        report("Unclosed comment.");
    }
    return kTokEnd;
}

int32_t ScriptScanner::scanNumber() {
    const size_t start = pos_;
    // Needs a lower-case x and at least one hex digit. Otherwise "0x" scans as the integer 0
    // followed by the word x.
    if (buffer_[pos_] == '0' && pos_ + 2 < buffer_.size() && buffer_[pos_ + 1] == 'x' &&
        isHexDigit(static_cast<unsigned char>(buffer_[pos_ + 2]))) {
        size_t end = pos_ + 2;
        while (end < buffer_.size() && isHexDigit(static_cast<unsigned char>(buffer_[end]))) ++end;
        size_t digits = end - start - 2;
        if (digits > 8) {
            logInfo2("Warning: Hex literal too large, truncated to 32bits.\n");
            // Keeps the leading eight digits, so 0x123456789 becomes 0x12345678; the rest are
            // still consumed.
            digits = 8;
        }
        uint32_t value = 0;
        for (size_t i = 0; i < digits; ++i) {
            const unsigned char d = static_cast<unsigned char>(buffer_[start + 2 + i]);
            // Setting bit 0x20 turns an upper-case letter into lower case: 'F' becomes 'f', giving
            // 5 + 10 = 15.
            const uint32_t nibble = isDigit(d) ? d - '0' : (d | 0x20) - 'a' + 10;
            value = (value << 4) | nibble;
        }
        // Values with the top bit set come out negative: 0xFFFFFFFF is -1.
        value_.intValue = static_cast<int32_t>(value);
        pos_ = end;
        return kTokIntLiteral;
    }
    size_t end = pos_;
    while (end < buffer_.size() && isDigit(static_cast<unsigned char>(buffer_[end]))) ++end;
    // A digit must follow the point, so "1." is the integer 1 and then a '.' token. Exponents are
    // not read: "1.5e3" is 1.5 and then the word e3.
    if (end + 1 < buffer_.size() && buffer_[end] == '.' && isDigit(static_cast<unsigned char>(buffer_[end + 1]))) {
        size_t fracEnd = end + 1;
        while (fracEnd < buffer_.size() && isDigit(static_cast<unsigned char>(buffer_[fracEnd]))) ++fracEnd;
        const std::string text = buffer_.substr(start, fracEnd - start);
        value_.floatValue = static_cast<float>(std::strtod(text.c_str(), nullptr));
        pos_ = fracEnd;
        return kTokFloatLiteral;
    }
    // Decimal, leading zeros allowed; a value beyond the int range is held at
    // the largest int instead of wrapping.
    int64_t value = 0;
    for (size_t i = start; i < end; ++i) {
        value = value * 10 + (buffer_[i] - '0');
        // Clamping at each digit also keeps the 64-bit value from overflowing, however long the
        // literal is.
        if (value > INT32_MAX) value = INT32_MAX;
    }
    value_.intValue = static_cast<int32_t>(value);
    pos_ = end;
    return kTokIntLiteral;
}

// Called with a letter at pos_, so the word is never empty. The whole word is read before the
// keyword comparison, which makes "iffy" an identifier, not "if" plus a remainder.
int32_t ScriptScanner::scanWord() {
    size_t end = pos_;
    while (end < buffer_.size() &&
           (isLetter(static_cast<unsigned char>(buffer_[end])) || isDigit(static_cast<unsigned char>(buffer_[end]))))
        ++end;
    const std::string_view word(buffer_.data() + pos_, end - pos_);
    pos_ = end;
    for (const Keyword& keyword : kKeywords) {
        if (word == keyword.text) {
            value_.intValue = keyword.intValue;
            return keyword.token;
        }
    }
    value_.text.assign(word);
    return kTokIdentifier;
}

}  // namespace vexel::kernel
