// Tables keyed by names a downloaded file chose: the string table's keys
// made to share one value of the standard library's fixed string hash
// (support/ChosenNames.h), which the table used before its hash was keyed.
// Loaded through the table's own loader, every key must be found and the
// longest bucket must stay short: a count, not a time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ConfigFolder.h"
#include "game/data/StringRes.h"
#include "kernel/util/NameHash.h"
#include "support/ChosenNames.h"

namespace ferro::test {
namespace {

TEST(ChosenNames, StringTableWithKeysSharingOneHash) {
    // A bucket of 16 among 3000 keys at the map's load of at most one is
    // less likely than one in a billion for a random hash.
    const std::vector<std::string> keys = chosen::namesSharingOneHash<chosen::StdStringHash>(3000);
    std::string xml = "<root>";
    for (size_t i = 0; i < keys.size(); ++i)
        xml += "<string id=\"" + keys[i] + "\" str=\"" + std::to_string(i) + "\"/>";
    ConfigFolder config;
    config.write("stringres.xml", xml + "</root>");
    CStringRes table;
    EXPECT_STREQ(table.GetString(keys.back().c_str()), std::to_string(keys.size() - 1).c_str());
    ASSERT_EQ(table.entries().size(), keys.size());
    EXPECT_LE(vexel::kernel::longestBucket(table.entries()), 16u);
    for (size_t i = 0; i < keys.size(); ++i) ASSERT_EQ(table.GetString(keys[i].c_str()), std::to_string(i)) << i;
}

}  // namespace
}  // namespace ferro::test
