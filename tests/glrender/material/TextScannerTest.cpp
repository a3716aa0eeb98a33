// The keyword lookup the material text scanners share: a keyword that spans
// the whole word wins, otherwise the longest keyword that begins the text.
#include <gtest/gtest.h>

#include <string_view>

#include "glrender/material/TextScanner.h"

namespace {

using vexel::glrender::KeywordTable;

TEST(KeywordTable, WholeWordFirstThenLongestPrefix) {
    // Listed shortest first, with a keyword holding a character that ends
    // words, so order and word ends both matter.
    const KeywordTable table{"z", "zfunc", "zwrite", "blend", "blendsrc", "file", "files", "!!L3CS", "a.b"};
    const struct {
        std::string_view text, expected;
    } cases[] = {
        {"zfunc = 3", "zfunc"},
        {"zfuncx", "zfunc"},       // no keyword spans the word: longest that begins it
        {"zwrites", "zwrite"},
        {"zq", "z"},
        {"z", "z"},
        {"blendsrc=", "blendsrc"},
        {"blendsr", "blend"},
        {"files(", "files"},
        {"file\"x\"", "file"},
        {"!!L3CS\n", "!!L3CS"},
        {"a.b", "a.b"},            // longer than the word "a"
        {"a.c", ""},
        {"q", ""},
        {"", ""},
        {"\xC3\xA9t\xC3\xA9", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(table.match(c.text), c.expected);
    }
}

}  // namespace
