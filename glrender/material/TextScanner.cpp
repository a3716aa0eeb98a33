/*
 * Turns material text into tokens and gives the parsers their shared string and end-of-text
 * checks. A parser peeks or takes a token; if none is held, scan() skips blanks and comments from
 * pos_, then recognizes punctuation, a string, a number or a keyword and stores it as the single
 * lookahead token. Numbers go through scanNumber and words through KeywordTable::match, which
 * tries a hash of whole words before a list of prefixes. Position and line number move only in
 * scan(), so the line a scanner reports is that of the last token looked at, not of the last one
 * consumed.
 */
#include "glrender/material/TextScanner.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "kernel/runtime/Log.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vexel::glrender {

namespace {
// Plain ASCII ranges, so the result does not depend on the locale and a negative char is simply no
// digit.
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// '!' counts as a word character so that a header such as "!!L3TEX" is measured and looked up as
// one word.
constexpr bool isWordCharSlow(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '!';
}
struct WordChars {
    bool of[256] = {};
    // Being constexpr, the table is filled at compile time and is ready before any static keyword
    // table is built.
    constexpr WordChars() {
        for (int c = 0; c < 256; ++c) of[c] = isWordCharSlow(static_cast<unsigned char>(c));
    }
};
constexpr WordChars kWordChars;
// The cast matters where char is signed: a character from 0x80 up would otherwise be a negative
// index.
bool isWordChar(char c) { return kWordChars.of[static_cast<unsigned char>(c)]; }

// The hash of a whole word, from its length and a few of its characters
// (the ends and the middle tell the keywords of a table apart well enough;
// equal hashes only cost a probe).
uint32_t wordHash(const char* word, size_t length) {
    // The word must have at least one character, because length - 1 would wrap for an empty one.
    // The constructor skips empty words and match() hashes only when length > 0.
    const auto at = [word](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(word[i])); };
    uint32_t hash = static_cast<uint32_t>(length) * 0x9E3779B1u;
    hash ^= at(0) * 0x85EBCA77u;
    hash ^= at(length - 1) * 0xC2B2AE3Du;
    hash ^= at(length / 2) * 0x27D4EB2Fu;
    // In a two-character word index 1 is already the last character, so it is mixed in only for
    // longer words.
    if (length > 2) hash ^= at(1) * 0x165667B1u;
    // The slot is taken from the low bits, so the high bits, where the multiplications spread
    // best, are folded down into them.
    return hash ^ (hash >> 15);
}

// memcpy allows a read at any address, which the overlapping reads in sameChars need; a pointer
// cast would break the alignment and aliasing rules.
template <typename T>
T load(const char* p) {
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

// Whether the length characters at a and b agree: whole machine words, the
// last one overlapping, so a short word costs two compares and no loop.
bool sameChars(const char* a, const char* b, size_t length) {
    if (length >= 8) {
        // The loop stops before the final eight characters, which the return compares. For length
        // 10 it compares characters 0 to 7 once, then the return compares 2 to 9.
        for (size_t i = 0; i + 8 < length; i += 8) {
            if (load<uint64_t>(a + i) != load<uint64_t>(b + i)) return false;
        }
        return load<uint64_t>(a + length - 8) == load<uint64_t>(b + length - 8);
    }
    if (length >= 4) {
        // Two four-byte reads cover lengths 4 to 7; for length 7 they are characters 0 to 3 and 3
        // to 6.
        return load<uint32_t>(a) == load<uint32_t>(b) &&
               load<uint32_t>(a + length - 4) == load<uint32_t>(b + length - 4);
    }
    if (length == 0) return true;
    // First, middle and last are all the characters there are for lengths 1 to 3: length 2 reads
    // indexes 0, 1, 1 and length 3 reads 0, 1, 2.
    return a[0] == b[0] && a[length / 2] == b[length / 2] && a[length - 1] == b[length - 1];
}

// The end of the run of blanks and line ends at pos (size characters in
// all); line counts the line ends passed.
size_t skipBlanks(const char* text, size_t pos, size_t size, bool carriageReturnIsBlank, int& line) {
#if defined(__SSE2__)
    // Sixteen characters at a time while that many remain.
    const __m128i space = _mm_set1_epi8(' '), tab = _mm_set1_epi8('\t'), lineEnd = _mm_set1_epi8('\n');
    // When a carriage return is no blank, this vector repeats the space, so the loop needs no
    // branch and '\r' ends the run.
    const __m128i carriageReturn = _mm_set1_epi8(carriageReturnIsBlank ? '\r' : ' ');
    while (pos + 16 <= size) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + pos));
        const __m128i ends = _mm_cmpeq_epi8(c, lineEnd);
        const __m128i blanks = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(c, space), _mm_cmpeq_epi8(c, tab)),
                                            _mm_or_si128(_mm_cmpeq_epi8(c, carriageReturn), ends));
        const auto blank = static_cast<unsigned>(_mm_movemask_epi8(blanks));
        const auto end = static_cast<unsigned>(_mm_movemask_epi8(ends));
        // The run is the count of blanks before the first other character, and only line ends
        // inside it may count. For a block starting "\n  T\n", blank ends in binary 10111 and run
        // is 3; end is 10001, and the mask 111 leaves 1, so one line is added. The second line end
        // is counted when the scan reaches it.
        const unsigned run = blank != 0xFFFFu ? static_cast<unsigned>(__builtin_ctz(~blank)) : 16u;
        // Line ends in the run (few: no population count instruction needed).
        for (unsigned passed = end & ((1u << run) - 1u); passed != 0; passed &= passed - 1u) ++line;
        pos += run;
        if (run < 16) return pos;
    }
#endif
    // Handles the last characters that do not fill a block of sixteen, or the whole text where
    // SSE2 is absent. It must accept the same characters as the block loop.
    for (; pos < size; ++pos) {
        const char c = text[pos];
        if (c == '\n') ++line;
        else if (c != ' ' && c != '\t' && !(c == '\r' && carriageReturnIsBlank)) break;
    }
    return pos;
}

// The number of word characters that begin text (size characters).
size_t wordLength(const char* text, size_t size) {
    size_t length = 0;
#if defined(__SSE2__)
    // Sixteen characters at a time while that many remain.
    const __m128i before_a = _mm_set1_epi8('a' - 1), after_z = _mm_set1_epi8('z' + 1);
    const __m128i before_0 = _mm_set1_epi8('0' - 1), after_9 = _mm_set1_epi8('9' + 1);
    const __m128i lowerBit = _mm_set1_epi8(0x20), underscore = _mm_set1_epi8('_'), bang = _mm_set1_epi8('!');
    while (length + 16 <= size) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + length));
        // Characters from 0x80 up compare as negative: no word characters.
        const __m128i lower = _mm_or_si128(c, lowerBit);
        // Setting bit 0x20 folds upper case onto lower case, so one range test covers both. Digits
        // are tested on the unfolded character, since folding would turn control codes 0x10 to
        // 0x19 into '0' to '9'.
        const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(lower, before_a), _mm_cmplt_epi8(lower, after_z));
        const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(c, before_0), _mm_cmplt_epi8(c, after_9));
        const __m128i other = _mm_or_si128(_mm_cmpeq_epi8(c, underscore), _mm_cmpeq_epi8(c, bang));
        const __m128i words = _mm_or_si128(_mm_or_si128(letter, digit), other);
        const auto word = static_cast<unsigned>(_mm_movemask_epi8(words));
        if (word != 0xFFFFu) return length + static_cast<size_t>(__builtin_ctz(~word));
        length += 16;
    }
#endif
    while (length < size && isWordChar(text[length])) ++length;
    return length;
}
}  // namespace

KeywordTable::KeywordTable(std::initializer_list<std::string_view> words) {
    if (words.size() > kMaxWords) throw std::length_error("KeywordTable: too many words");
    int number = 0;
    for (auto word : words) {
        // The number advances for an empty word too, so later words keep their place in the list
        // even though the empty one is never stored.
        const Entry entry{word, number++};
        if (word.empty()) continue;
        entries_.push_back(entry);
        const auto first = static_cast<unsigned char>(word[0]);
        (first < 128 ? byFirst_[first] : others_).push_back(entry);
    }
    // Longest first makes the first hit in match() the longest prefix. The sort is stable, so
    // words of equal length stay in list order.
    auto longestFirst = [](const Entry& a, const Entry& b) { return a.word.size() > b.word.size(); };
    for (auto& list : byFirst_) std::stable_sort(list.begin(), list.end(), longestFirst);
    std::stable_sort(others_.begin(), others_.end(), longestFirst);
    // At most a quarter full; the first of equal words keeps the slot.
    size_t capacity = 16;
    while (capacity < 4 * entries_.size()) capacity *= 2;
    // The capacity is a power of two because slots are found by masking. With 17 words, 4 * 17 =
    // 68, so it grows 16, 32, 64, 128. The empty slots must exist before findWhole runs below.
    slots_.assign(capacity, Slot{});
    for (const Entry& entry : entries_) {
        const std::string_view word = entry.word;
        const uint32_t hash = wordHash(word.data(), word.size());
        // A word listed twice gets no second slot, so a whole-word lookup gives the number of its
        // first place.
        if (findWhole(word.data(), word.size(), hash) != nullptr) continue;
        size_t slot = hash & (capacity - 1);
        while (slots_[slot].word != nullptr) slot = (slot + 1) & (capacity - 1);
        slots_[slot] = Slot{word.data(), static_cast<uint32_t>(word.size()), entry.number};
    }
}

const KeywordTable::Slot* KeywordTable::findWhole(const char* text, size_t length, uint32_t hash) const {
    const size_t mask = slots_.size() - 1;
    // Linear probing ends at the first empty slot. The table is never more than a quarter full, so
    // there is one and the loop cannot run forever.
    for (size_t slot = hash & mask; slots_[slot].word != nullptr; slot = (slot + 1) & mask) {
        const Slot& entry = slots_[slot];
        // The sizes are compared first because sameChars reads length characters from both sides.
        if (entry.size == length && sameChars(entry.word, text, length)) return &entry;
    }
    return nullptr;
}

std::string_view KeywordTable::match(std::string_view text) const {
    int number = -1;
    return match(text, number);
}

std::string_view KeywordTable::match(std::string_view text, int& number) const {
    number = -1;
    if (text.empty()) return {};
    const size_t length = wordLength(text.data(), text.size());
    // The keyword spanning the whole word wins.
    if (length > 0) {
        // With "file" and "files" in the table, the text "files" is found here directly and "file"
        // is not tried.
        if (const Slot* whole = findWhole(text.data(), length, wordHash(text.data(), length))) {
            number = whole->number;
            return std::string_view(whole->word, whole->size);
        }
    }
    // Otherwise the longest one that begins it.
    const auto first = static_cast<unsigned char>(text[0]);
    // Reached when the whole word is no keyword. For "filesX" with the texture keywords, "files"
    // is tried before "file" and matches, and the "X" is left for the next scan.
    const std::vector<Entry>& candidates = first < 128 ? byFirst_[first] : others_;
    for (const Entry& entry : candidates) {
        const std::string_view word = entry.word;
        // The last character first: it tells most candidates apart.
        const size_t n = word.size();
        if (n > text.size() || word[n - 1] != text[n - 1] || text.compare(0, n, word) != 0) continue;
        number = entry.number;
        return word;
    }
    return {};
}

// text_ and size_ are taken from copy_, so copy_ has to be declared before them in the class. Null
// data reads as an empty text.
TextScanner::TextScanner(const char* data, size_t size, const KeywordTable& keywords, bool carriageReturnIsBlank,
                         BadCharHook badChar)
    : copy_(data != nullptr ? std::string(data, size) : std::string()),
      text_(copy_.c_str()),
      size_(copy_.size()),
      keywords_(keywords),
      carriageReturnIsBlank_(carriageReturnIsBlank),
      badChar_(badChar) {}

TextScanner::TextScanner(const char* text, const KeywordTable& keywords, bool carriageReturnIsBlank,
                         BadCharHook badChar)
    : text_(text != nullptr ? text : ""),
      size_(std::strlen(text_)),
      keywords_(keywords),
      carriageReturnIsBlank_(carriageReturnIsBlank),
      badChar_(badChar) {}

// Returned by value: the next peek() overwrites ahead_, so a caller that keeps a token while
// reading on needs its own copy.
TextToken TextScanner::take() {
    peek();
    hasAhead_ = false;
    return ahead_;
}

// Changes neither pos_ nor line_; scan() moves on by the returned end. Looking ahead without a
// size check relies on the terminating zero: a further character is read only after the one before
// it proved to be non-zero.
size_t TextScanner::scanNumber(size_t pos, TextToken& token) const {
    const char* const text = text_;
    const size_t start = pos;
    size_t p = pos;
    if (text[p] == '-') ++p;
    if (!isDigit(text[p])) return pos;
    // Hex takes no sign. "-0x10" gives the integer 0 and leaves "x10" in the text.
    if (p == pos && text[p] == '0' && text[p + 1] == 'x' && isHexDigit(text[p + 2])) {
        p += 2;
        const size_t first = p;
        while (isHexDigit(text[p])) ++p;
        size_t digits = p - first;
        // The leading eight digits are kept, while p has already passed them all, so the surplus
        // digits do not become another token.
        if (digits > 8) {
            kernel::logInfo2("Warning: Hex literal too large, truncated to 32bits.\n");
            digits = 8;
        }
        uint32_t value = 0;
        for (size_t i = first; i < first + digits; ++i) {
            const char c = text[i];
            value = value * 16 + static_cast<uint32_t>(isDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
        }
        token.kind = TextToken::Integer;
        // The 32 bits are kept as they are, so 0xFFFFFFFF is stored as -1.
        token.integer = static_cast<int32_t>(value);
        return p;
    }
    while (isDigit(text[p])) ++p;
    bool real = false;
    // A point needs a digit on both sides: "1." is the integer 1 with the point left over.
    if (text[p] == '.' && isDigit(text[p + 1])) {
        real = true;
        ++p;
        while (isDigit(text[p])) ++p;
    }
    if (text[p] == 'e' || text[p] == 'E') {
        // A second position tries the exponent, and p follows only when a digit is found. "1e+06"
        // is one real, while "1em" gives the integer 1 and leaves "em".
        size_t q = p + 1;
        if (text[q] == '+' || text[q] == '-') ++q;
        if (isDigit(text[q])) {
            real = true;
            while (isDigit(text[q])) ++q;
            p = q;
        }
    }
    // The conversions read exactly the literal scanned above.
    if (real) {
        token.kind = TextToken::Real;
        // Correctly rounded, as strtod in the "C" locale; out of the double
        // range strtod gives the held value (infinity, or the nearest tiny
        // value) that from_chars leaves to its caller.
        const auto [end, error] = std::from_chars(text + start, text + p, token.real);
        if (error != std::errc() || end != text + p) token.real = std::strtod(text + start, nullptr);
    } else {
        // Base 10 as a 64-bit value held at its ends, then cut to 32 bits.
        const bool negative = text[start] == '-';
        constexpr unsigned long long kLimit = 1ull << 63;  // the magnitude of the lowest value
        unsigned long long magnitude = 0;
        for (size_t i = start + (negative ? 1 : 0); i < p; ++i) {
            const auto digit = static_cast<unsigned long long>(text[i] - '0');
            // Tests before multiplying whether magnitude * 10 + digit would pass 2^63, so the
            // unsigned arithmetic cannot wrap. Past the limit, the rest of the digits no longer
            // matter.
            if (magnitude > (kLimit - digit) / 10) {
                magnitude = kLimit + 1;
                break;
            }
            magnitude = magnitude * 10 + digit;
        }
        long long value;
        if (negative) {
            // The lowest value is chosen separately because 2^63 does not fit a positive long long
            // and so could not be negated.
            value = magnitude >= kLimit ? std::numeric_limits<long long>::min() : -static_cast<long long>(magnitude);
        } else {
            value = magnitude >= kLimit ? std::numeric_limits<long long>::max() : static_cast<long long>(magnitude);
        }
        token.kind = TextToken::Integer;
        // Keeps the low 32 bits: 4294967297 becomes 1, and a literal held at the highest 64-bit
        // value becomes -1.
        token.integer = static_cast<int32_t>(value);
    }
    return p;
}

void TextScanner::scan(TextToken& token) {
    token = TextToken{};
    // Position and line are kept in locals while the blanks are skipped.
    const char* const text = text_;
    const size_t size = size_;
    size_t pos = pos_;
    int line = line_;
    for (;;) {
        // The position stays at the end, so further scans give End again.
        if (pos >= size) {
            token.kind = TextToken::End;
            break;
        }
        const char c = text[pos];
        if (c == ' ' || c == '\t' || (c == '\r' && carriageReturnIsBlank_)) {
            ++pos;
            continue;
        }
        if (c == '\n') {
            // The line end and the indentation of the next line in one go.
            pos = skipBlanks(text, pos, size, carriageReturnIsBlank_, line);
            continue;
        }
        if (c == '#') {
            const void* end = std::memchr(text + pos, '\n', size - pos);
            // Stops on the line end rather than after it, so the branch above counts the line.
            pos = end != nullptr ? static_cast<size_t>(static_cast<const char*>(end) - text) : size;
            continue;
        }
        if (c == '(' || c == ')' || c == ',' || c == '{' || c == '}' || c == '=') {
            token.kind = TextToken::Punct;
            token.punct = c;
            ++pos;
            break;
        }
        if (c == '"') {
            // A string has no escapes and cannot cross a line. Without a closing quote on the
            // line, the quote is reported as a bad character and the text after it is scanned as
            // ordinary tokens.
            size_t close = pos + 1;
            while (close < size && text[close] != '"' && text[close] != '\n') ++close;
            if (close < size && text[close] == '"') {
                token.kind = TextToken::String;
                token.text = std::string_view(text + pos + 1, close - pos - 1);
                pos = close + 1;
                break;
            }
        } else if (isDigit(c) || c == '-') {
            const size_t end = scanNumber(pos, token);
            // No progress means a '-' without a digit after it, which falls through to the hook.
            if (end != pos) {
                pos = end;
                break;
            }
        } else if (isWordChar(c)) {
            int number = -1;
            const std::string_view word = keywords_.match(std::string_view(text + pos, size - pos), number);
            if (!word.empty()) {
                token.kind = TextToken::Keyword;
                token.keyword = number;
                token.word = word;
                pos += word.size();
                break;
            }
        }
        // One character is dropped and the scan goes on with the next. With the texture keywords
        // "xfile" reports 'x' and then yields the keyword "file".
        if (badChar_ != nullptr) badChar_(line, c);
        ++pos;
    }
    // No token spans a line end, so this is the line the token starts on as well as ends on.
    token.line = line;
    pos_ = pos;
    line_ = line;
}

std::string TextParser::expectString() {
    const TextToken& token = scanner_.peek();
    if (token.kind != TextToken::String) fail(token);
    // The token only views the scanner's text; the copy lets the result outlive the scanner.
    std::string text(token.text);
    scanner_.skip();
    return text;
}

void TextParser::expectEnd() {
    const TextToken& end = scanner_.peek();
    if (end.kind != TextToken::End) fail(end);
    scanner_.skip();
}

}  // namespace vexel::glrender
