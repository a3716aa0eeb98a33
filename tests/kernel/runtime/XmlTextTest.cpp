// XML text parsed from a copy with room past its end: a damaged file whose
// last byte opens a UTF-8 character no longer takes the parser past the text
// (the sanitizer build reports any such read), and the text still ends at its
// first zero byte.
#include "kernel/runtime/XmlText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vexel::kernel {
namespace {

std::vector<char> bytesOf(const std::string& text) { return std::vector<char>(text.begin(), text.end()); }

TEST(XmlText, ALeadByteAtTheEndStaysInsideTheTextAndAZeroByteEndsIt) {
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    struct Case {
        std::string text;
        bool parses;
        const char* root;
    } cases[] = {
        {declaration + "<a>\xd7", false, "a"},                    // a lead byte in the text, at the end
        {declaration + "<a b=\"\xef\xbf", false, "a"},            // in an attribute, two of three bytes
        {declaration + "<a>\xe4\xb8\xad</a>", true, "a"},         // a whole character
        {std::string("<r/>\0<broken", 12), true, "r"},            // the text ends at its zero byte
        {"<root>\xb9\xdc</root>", true, "root"},                  // code page 936 bytes, no declaration
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Exactly the text's bytes on the heap, no terminator of its own.
        const std::vector<char> bytes = bytesOf(c.text);
        TiXmlDocument document;
        parseXmlText(document, bytes.data(), bytes.size());
        EXPECT_EQ(!document.Error(), c.parses) << document.ErrorDesc();
        ASSERT_NE(document.RootElement(), nullptr);
        EXPECT_STREQ(document.RootElement()->Value(), c.root);
    }
    TiXmlDocument empty;
    parseXmlText(empty, nullptr, 0);
    EXPECT_EQ(empty.RootElement(), nullptr);
}

}  // namespace
}  // namespace vexel::kernel
