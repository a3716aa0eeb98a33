// Packs and zips whose names were chosen to share one value of a fixed
// string hash (support/ChosenNames.h): the folder index's old hash and the
// standard library's, which keyed the pack's entry map and the zip's
// placement map. Mounted through their own loaders, every name must still be
// found, and the folder index's longest probe run and the entry map's
// longest bucket must stay short: a count, not a time, so a loaded machine
// cannot make the case pass or fail.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ArchiveTestSupport.h"
#include "support/ChosenNames.h"
#include "support/TestSupport.h"
#include "vfs/RvpFS.h"
#include "vfs/ZipFS.h"

namespace {

using ferro::test::TempDir;

// Names per file: small enough for the sanitizers, large enough that a run
// of all of them is far past any a random hash gives (the index is at most
// half full, the map's buckets hold one name on average; a run of 64 or a
// bucket of 16 is less likely than one in a billion).
constexpr size_t kNames = 3000;
constexpr size_t kLongestProbe = 64;
constexpr size_t kLongestBucket = 16;

struct NameSet {
    const char* what;
    std::vector<std::string> names;  // without the leading "/"
};

std::vector<NameSet> nameSets() {
    return {{"names sharing the folder index's fixed hash",
             chosen::namesSharingOneHash<chosen::TreeIndexHash>(kNames)},
            // The pack's and the zip's keys are the path with its "/".
            {"paths sharing the standard string hash",
             chosen::namesSharingOneHash<chosen::StdStringHash>(kNames, "/")}};
}

TEST(ChosenNames, PackWithNamesSharingOneHash) {
    TempDir dir;
    for (const NameSet& set : nameSets()) {
        SCOPED_TRACE(set.what);
        std::vector<archivetest::PackEntry> entries;
        for (const std::string& name : set.names) entries.push_back({"/" + name, "x"});
        const std::string path = dir.write("chosen.rvp", archivetest::buildPack(1, entries)).string();
        vexel::kernel::CRvpFs pack(path.c_str());
        EXPECT_LE(pack.folderLongestProbe("/"), kLongestProbe);
        EXPECT_LE(pack.longestEntryChain(), kLongestBucket);
        for (const std::string& name : set.names) ASSERT_TRUE(pack.Exists(("/" + name).c_str())) << name;
        EXPECT_EQ(pack.entryNames().size(), set.names.size());
    }
}

TEST(ChosenNames, ZipWithNamesSharingOneHash) {
    TempDir dir;
    for (const NameSet& set : nameSets()) {
        SCOPED_TRACE(set.what);
        // One folder holds them all, and a second snapshot takes the tree
        // over: every name is looked up again in the filled index.
        std::vector<std::pair<std::string, std::string>> entries;
        for (const std::string& name : set.names) entries.emplace_back("in/" + name, "x");
        const std::string path = (dir.path() / "chosen.zip").string();
        ASSERT_TRUE(archivetest::writeZip(path, entries));
        vexel::kernel::l3ZipFS zip(path.c_str());
        EXPECT_LE(zip.folderLongestProbe("/in"), kLongestProbe);
        ASSERT_TRUE(zip.CreateSnapshot());
        EXPECT_LE(zip.folderLongestProbe("/in"), kLongestProbe);
        for (const std::string& name : set.names) ASSERT_TRUE(zip.Exists(("/in/" + name).c_str())) << name;
    }
}

}  // namespace
