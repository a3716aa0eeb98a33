/*
 * Walks the text once, raising a depth at each opening tag and lowering it at each closing one,
 * and gives up at the first tag past the limit. Tag names are not compared, and skipMarkup steps
 * over comments, CDATA and declarations.
 */
#include "kernel/runtime/XmlNesting.h"

#include <cctype>
#include <cstring>

namespace vexel::kernel {

namespace {

// Skips from text[i] (just past "<!" or "<?") to the end of the construct.
size_t skipMarkup(const char* text, size_t size, size_t i) {
    auto startsWith = [&](size_t at, const char* what) {
        size_t n = std::strlen(what);
        return at + n <= size && std::memcmp(text + at, what, n) == 0;
    };
    const char* end = ">";
    if (startsWith(i, "!--")) end = "-->";
    else if (startsWith(i, "![CDATA[")) end = "]]>";
    else if (startsWith(i, "?")) end = "?>";
    for (; i < size; ++i)
        if (startsWith(i, end)) return i + std::strlen(end);
    return size;
}

}  // namespace

bool xmlNestingWithin(const char* text, size_t size, int limit) {
    if (!text) return true;
    int depth = 0;
    size_t i = 0;
    while (i < size) {
        if (text[i] != '<') {
            ++i;
            continue;
        }
        ++i;
        if (i >= size) break;
        if (text[i] == '!' || text[i] == '?') {
            i = skipMarkup(text, size, i);
            continue;
        }
        const bool closing = text[i] == '/';
        char quote = 0;
        char last = 0;
        for (; i < size; ++i) {
            const char c = text[i];
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                break;
            }
            // Quoted text counts too: <a b="/"> leaves the closing quote here, while "<a/>" leaves
            // '/' and adds no depth.
            if (!std::isspace(static_cast<unsigned char>(c))) last = c;
        }
        ++i;
        if (closing) {
            // A stray closing tag at depth 0 is ignored, so it cannot buy room for later tags.
            if (depth > 0) --depth;
        } else if (last != '/') {
            // With limit 2, "<a><b><c>" fails at c, where depth becomes 3.
            if (++depth > limit) return false;
        }
    }
    return true;
}

}  // namespace vexel::kernel
