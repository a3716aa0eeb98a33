#include "glrender/material/TextScanner.h"

#include <algorithm>
#include <cstdlib>

#include "kernel/runtime/Log.h"

namespace vexel::glrender {

namespace {
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isWordChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c) || c == '_' || c == '!';
}
}  // namespace

KeywordTable::KeywordTable(std::initializer_list<std::string_view> words) {
    for (auto word : words) {
        if (word.empty()) continue;
        const auto first = static_cast<unsigned char>(word[0]);
        (first < 128 ? byFirst_[first] : others_).push_back(word);
    }
    auto longestFirst = [](std::string_view a, std::string_view b) { return a.size() > b.size(); };
    for (auto& list : byFirst_) std::stable_sort(list.begin(), list.end(), longestFirst);
    std::stable_sort(others_.begin(), others_.end(), longestFirst);
}

std::string_view KeywordTable::match(std::string_view text) const {
    if (text.empty()) return {};
    size_t length = 0;
    while (length < text.size() && isWordChar(text[length])) ++length;
    const auto first = static_cast<unsigned char>(text[0]);
    const std::vector<std::string_view>& candidates = first < 128 ? byFirst_[first] : others_;
    // The keyword spanning the whole word wins; otherwise the longest one
    // that begins it.
    std::string_view best;
    for (auto word : candidates) {
        // The last character first: it tells most candidates apart.
        const size_t n = word.size();
        if (n > text.size() || word[n - 1] != text[n - 1] || text.compare(0, n, word) != 0) continue;
        if (n == length) return word;
        if (best.empty()) best = word;
    }
    return best;
}

TextScanner::TextScanner(const char* data, size_t size, const KeywordTable& keywords, bool carriageReturnIsBlank,
                         BadCharHook badChar)
    : text_(data != nullptr ? std::string(data, size) : std::string()),
      keywords_(keywords),
      carriageReturnIsBlank_(carriageReturnIsBlank),
      badChar_(badChar) {}

const TextToken& TextScanner::peek() {
    if (!hasAhead_) {
        scan(ahead_);
        hasAhead_ = true;
    }
    return ahead_;
}

TextToken TextScanner::take() {
    peek();
    hasAhead_ = false;
    return std::move(ahead_);
}

bool TextScanner::scanNumber(TextToken& token) {
    const size_t start = pos_;
    size_t p = pos_;
    if (text_[p] == '-') ++p;
    if (!isDigit(text_[p])) return false;
    if (p == pos_ && text_[p] == '0' && text_[p + 1] == 'x' && isHexDigit(text_[p + 2])) {
        p += 2;
        const size_t first = p;
        while (isHexDigit(text_[p])) ++p;
        size_t digits = p - first;
        if (digits > 8) {
            kernel::logInfo2("Warning: Hex literal too large, truncated to 32bits.\n");
            digits = 8;
        }
        token.kind = TextToken::Integer;
        token.integer = static_cast<int32_t>(std::strtoul(text_.substr(first, digits).c_str(), nullptr, 16));
        pos_ = p;
        return true;
    }
    while (isDigit(text_[p])) ++p;
    bool real = false;
    if (text_[p] == '.' && isDigit(text_[p + 1])) {
        real = true;
        ++p;
        while (isDigit(text_[p])) ++p;
    }
    if (text_[p] == 'e' || text_[p] == 'E') {
        size_t q = p + 1;
        if (text_[q] == '+' || text_[q] == '-') ++q;
        if (isDigit(text_[q])) {
            real = true;
            while (isDigit(text_[q])) ++q;
            p = q;
        }
    }
    // The conversions stop where the scan above stopped: the text at start
    // is a decimal literal of exactly that extent.
    if (real) {
        token.kind = TextToken::Real;
        token.real = std::strtod(text_.c_str() + start, nullptr);
    } else {
        token.kind = TextToken::Integer;
        token.integer = static_cast<int32_t>(std::strtoll(text_.c_str() + start, nullptr, 10));
    }
    pos_ = p;
    return true;
}

void TextScanner::scan(TextToken& token) {
    token.kind = TextToken::End;
    token.integer = 0;
    token.real = 0.0;
    token.punct = 0;
    token.word = {};
    token.text.clear();
    for (;;) {
        if (pos_ >= text_.size()) {
            token.kind = TextToken::End;
            token.line = line_;
            return;
        }
        const char c = text_[pos_];
        token.line = line_;
        if (c == ' ' || c == '\t' || (c == '\r' && carriageReturnIsBlank_)) {
            ++pos_;
            continue;
        }
        if (c == '\n') {
            ++line_;
            ++pos_;
            continue;
        }
        if (c == '#') {
            while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
            continue;
        }
        if (c == '(' || c == ')' || c == ',' || c == '{' || c == '}' || c == '=') {
            token.kind = TextToken::Punct;
            token.punct = c;
            ++pos_;
            return;
        }
        if (c == '"') {
            const size_t close = text_.find_first_of("\"\n", pos_ + 1);
            if (close != std::string::npos && text_[close] == '"') {
                token.kind = TextToken::String;
                token.text = text_.substr(pos_ + 1, close - pos_ - 1);
                pos_ = close + 1;
                return;
            }
        } else if (isDigit(c) || c == '-') {
            if (scanNumber(token)) return;
        } else if (isWordChar(c)) {
            const std::string_view word = keywords_.match(std::string_view(text_).substr(pos_));
            if (!word.empty()) {
                token.kind = TextToken::Keyword;
                token.word = word;
                pos_ += word.size();
                return;
            }
        }
        if (badChar_ != nullptr) badChar_(line_, c);
        ++pos_;
    }
}

void TextParser::expect(std::string_view keyword) {
    const TextToken& token = scanner_.peek();
    if (!token.is(keyword)) fail(token);
    scanner_.skip();
}

void TextParser::expect(char punct) {
    const TextToken& token = scanner_.peek();
    if (!token.is(punct)) fail(token);
    scanner_.skip();
}

bool TextParser::accept(char punct) {
    if (!scanner_.peek().is(punct)) return false;
    scanner_.skip();
    return true;
}

std::string TextParser::expectString() {
    TextToken token = scanner_.take();
    if (token.kind != TextToken::String) fail(token);
    return std::move(token.text);
}

void TextParser::expectEnd() {
    const TextToken end = scanner_.take();
    if (end.kind != TextToken::End) fail(end);
}

}  // namespace vexel::glrender
