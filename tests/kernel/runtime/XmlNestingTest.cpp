// The nesting bound checked before XML texts reach the recursive parser.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kernel/runtime/CoreConfig.h"
#include "kernel/runtime/XmlNesting.h"
#include "kernel/util/StreamBuffer.h"
#include "tests/kernel/LogCapture.h"

namespace {

using namespace vexel::kernel;

// A self-closing element adds no level: with limit 2, <c/> inside two open elements passes, while
// <c></c> is a third level and fails. Hence "<a / >" fits limit 0, and the unfinished "<a" counts
// as opened and does not. Tags within attribute values, comments and CDATA are not counted.
TEST(XmlNesting, CountsElementsNotMarkup) {
    struct Case {
        const char* text;
        int limit;
        bool within;
    };
    const Case cases[] = {
        {"<a><b><c/></b></a>", 2, true},
        {"<a><b><c></c></b></a>", 2, false},
        {"<a x=\"<b><c><d>\"></a>", 1, true},
        {"<!-- <a><b><c> --><a/>", 1, true},
        {"<?xml version=\"1.0\"?><![CDATA[<a><b>]]><a/>", 1, true},
        {"<a></a><a></a><a></a>", 1, true},
        {"<a / >", 0, true},
        {"<a", 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(xmlNestingWithin(c.text, std::strlen(c.text), c.limit), c.within) << c.text;
}

// The integer SEH stands before the nesting, so the failed query shows that the text is refused
// whole, not kept up to level 256.
TEST(XmlNesting, AConfigurationNestedWithoutEndIsRefused) {
    std::string deep = "<config><integer name=\"SEH\" value=\"1\"/>";
    for (int i = 0; i < 100000; ++i) deep += "<a>";
    ferro::test::ScopedLogCapture log;
    CoreConfig config(CoreConfig::StreamBytes{deep.data(), deep.size()});
    EXPECT_EQ(log.count("[CoreConfig::CoreConfig] the text nests elements deeper than 256 levels; refused."), 1);
    int32_t value = 0;
    EXPECT_FALSE(config.queryIntegerVar("SEH", value));
}

}  // namespace
