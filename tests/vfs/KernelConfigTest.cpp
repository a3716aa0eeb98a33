// The file-system table and the search for files by kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ArchiveTestSupport.h"
#include "VfsTestSupport.h"
#include "kernel/LogCapture.h"
#include "support/TestSupport.h"
#include "vfs/FileSystem.h"
#include "vfs/KernelConfig.h"

namespace {

using ferro::test::ScopedLogCapture;
using ferro::test::TempDir;
using vexel::kernel::KernelConfig;
using vexel::kernel::l3FileSystem;
using vfstest::readFile;
using vfstest::writeFile;

class FileTable : public ::testing::Test {
protected:
    void SetUp() override {
        dir.write("game/readme.txt", "host folder");
        rvp = dir.write("p.rvp", archivetest::buildPack(1, {{"/in/pack.txt", "from the pack"}})).string();
        dat = dir.write("p.dat", archivetest::buildPack(0, {{"/dat.txt", "dat as pack"}})).string();
        zip = (dir.path() / "z.zip").string();
        ASSERT_TRUE(archivetest::writeZip(zip, {{"zipped.txt", "from the zip"}}));
        upper = (dir.path() / "u.ZIP").string();
        ASSERT_TRUE(archivetest::writeZip(upper, {{"x.txt", "x"}}));
        fs.ForceCreateDir("/data/skin");
        ASSERT_TRUE(writeFile(fs, "/data/skin/a.xml", "skin a"));
    }
    bool load(const std::string& xml) { return config.autoMountAndMakeFileTypePath(dir.write("vfs.cfg", xml).c_str()); }

    TempDir dir;
    std::string rvp, dat, zip, upper;
    l3FileSystem fs;
    KernelConfig config{&fs};
};

TEST_F(FileTable, MountsAliasesAndDirectories) {
    const std::string game = (dir.path() / "game").string();
    ScopedLogCapture log;
    ASSERT_TRUE(load("<?xml version=\"1.0\"?>\n<vfs>\n"
                     "  <!-- a comment -->\n"
                     "  <MOUNT osfs=\"" + game + "\" vfs=\"/game\"/>\n"
                     "  <group><mount osfs=\"" + rvp + "\" vfs=\"/pack\"/></group>\n"
                     "  <mount osfs=\"" + zip + "\" vfs=\"/zip\"/>\n"
                     "  <mount osfs=\"" + dat + "\" vfs=\"/dat\"/>\n"
                     "  <mount osfs=\"" + upper + "\" vfs=\"/upper\"/>\n"
                     "  <mount OSFS=\"" + game + "\" vfs=\"/ignored\"/>\n"
                     "  <mount osfs=\"" + game + "\" vfs=\"relative\"/>\n"
                     "  <alias target=\"/data/skin\" vfs=\"/skin2\"/>\n"
                     "  <alias vfs=\"/broken\"/>\n"
                     "  <mount_remote vfs=\"/remote\" url=\"http://127.0.0.1/\"/>\n"
                     "  <directory type=\"shader\" path=\"/a\"/>\n"
                     "  <Directory type=\"shader\" path=\"/b\"/>\n"
                     "  <directory type=\"shader\" path=\"c\"/>\n"
                     "</vfs>\n"));
    EXPECT_EQ(readFile(fs, "/game/readme.txt"), "host folder");
    EXPECT_EQ(readFile(fs, "/pack/in/pack.txt"), "from the pack");
    EXPECT_EQ(readFile(fs, "/zip/zipped.txt"), "from the zip");
    EXPECT_EQ(readFile(fs, "/dat/dat.txt"), "dat as pack");
    EXPECT_EQ(log.count("mount: " + dat + " as rvp."), 1);
    // ".ZIP" is not "zip": taken as a pack, which it is not, so the mount
    // fails and leaves an empty directory.
    EXPECT_EQ(log.count("mount: " + upper + " as rvp."), 1);
    EXPECT_TRUE(fs.IsDirectory("/upper"));
    EXPECT_FALSE(fs.Exists("/upper/x.txt"));
    EXPECT_FALSE(fs.Exists("/ignored"));
    EXPECT_EQ(readFile(fs, "/skin2/a.xml"), "skin a");
    EXPECT_EQ(log.count("vfs mount  as /broken."), 1);
    // No download hooks are set: the remote store cannot fetch its list, so
    // the mount fails and the point stays an empty directory.
    EXPECT_TRUE(fs.IsDirectory("/remote"));
    EXPECT_EQ(log.count("[Job_DownlodFile]RemoteFSUtil::g_pDownload not defined!"), 1);
    const auto shader = config.directoriesOf("shader");
    EXPECT_EQ(shader.size(), 2u);
    EXPECT_EQ(std::count(shader.begin(), shader.end(), "/a"), 1);
    EXPECT_EQ(std::count(shader.begin(), shader.end(), "/b"), 1);
}

TEST_F(FileTable, UnreadableTables) {
    ScopedLogCapture log;
    EXPECT_FALSE(config.autoMountAndMakeFileTypePath((dir.path() / "none.cfg").c_str()));
    EXPECT_FALSE(load("<vfs><mount osfs='x' vfs='/x'></vfs>"));
    EXPECT_EQ(log.count("[KernelConfig::autoMountAndMakeFileTypePath]: Load config file <"), 2);
    EXPECT_FALSE(fs.Exists("/x"));
}

TEST_F(FileTable, ATableNestedWithoutEndIsRefusedBeforeParsing) {
    // 100,000 levels overflow a recursive parse; the table is refused whole.
    std::string deep = "<vfs><mount osfs='x' vfs='/x'/>";
    for (int i = 0; i < 100000; ++i) deep += "<a>";
    ScopedLogCapture log;
    EXPECT_FALSE(load(deep));
    EXPECT_EQ(log.count("nests elements deeper than 256 levels; refused."), 1);
    EXPECT_FALSE(fs.Exists("/x"));
}

TEST_F(FileTable, SeekFilePathWithoutSearch) {
    struct Case {
        const char* first;
        const char* name;
        bool ok;
        const char* path;
        int warnings;
    };
    const Case cases[] = {
        {"/fx", "a.fx", true, "/fx/a.fx", 0},  {"/fx/", "a.fx", true, "/fx/a.fx", 0},
        {"fx", "a.fx", true, "fx/a.fx", 1},    {nullptr, "/abs/a.fx", true, "/abs/a.fx", 0},
        {nullptr, "a.fx", false, "", 0},       {"", "a.fx", false, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedLogCapture log;
        std::string out;
        EXPECT_EQ(config.seekFilePath("shader", c.first, c.name, &out, 0, 0), c.ok);
        if (c.ok) {
            EXPECT_EQ(out, c.path);
        }
        EXPECT_EQ(log.count("is not an absolute path"), c.warnings);
    }
    ScopedLogCapture log;
    std::string out;
    EXPECT_FALSE(config.seekFilePath("shader", "/fx", "", &out, 0, 0));
    EXPECT_FALSE(config.seekFilePath(nullptr, "/fx", "a.fx", &out, 0, 0));
    EXPECT_EQ(log.count("[KernelConfig::seekFilePath]: Invalid params."), 2);
}

TEST_F(FileTable, SearchOrderAndCache) {
    for (const char* path : {"/one/deep/er/hit.fx", "/two/hit.fx", "/two/only2.fx", "/first/sub/x.fx",
                             "/elsewhere/far/bare.fx", "/two/rel/p.fx"}) {
        fs.ForceCreateDir(std::string(path).substr(0, std::string(path).rfind('/')).c_str());
        ASSERT_TRUE(writeFile(fs, path, path));
    }
    ASSERT_TRUE(load("<vfs><directory type='fx' path='/one'/><directory type='fx' path='/two'/></vfs>"));
    const std::vector<std::string> order = config.directoriesOf("fx");
    ASSERT_EQ(order.size(), 2u);
    // The name present below both folders comes from the one walked first.
    const std::string expected = order[0] == "/one" ? "/one/deep/er/hit.fx" : "/two/hit.fx";

    struct Case {
        const char* first;
        const char* name;
        const char* path;  // null: not found
    };
    const Case cases[] = {
        {nullptr, "hit.fx", expected.c_str()},
        {nullptr, "only2.fx", "/two/only2.fx"},
        {nullptr, "rel/p.fx", "/two/rel/p.fx"},            // a relative name below a folder
        {nullptr, "bare.fx", "/elsewhere/far/bare.fx"},    // the whole tree as a last resort
        {nullptr, "nowhere/bare.fx", "/elsewhere/far/bare.fx"},
        {"/first", "x.fx", "/first/sub/x.fx"},             // the first folder before the kind's
        {"/first", "zz/x.fx", "/first/sub/x.fx"},          // and its bare name
        {nullptr, "/two/only2.fx", "/two/only2.fx"},       // an existing absolute name
        {nullptr, "missing.fx", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out;
        EXPECT_EQ(config.seekFilePath("fx", c.first, c.name, &out, 0, 1), c.path != nullptr);
        if (c.path != nullptr) {
            EXPECT_EQ(out, c.path);
        }
    }
    // Found paths are remembered even after the file is gone, unless the
    // cache is skipped.
    ASSERT_TRUE(fs.Remove("/two/only2.fx"));
    std::string out;
    EXPECT_TRUE(config.seekFilePath("fx", nullptr, "only2.fx", &out, 0, 1));
    EXPECT_EQ(out, "/two/only2.fx");
    EXPECT_FALSE(config.seekFilePath("fx", nullptr, "only2.fx", &out, 1, 1));

    ScopedLogCapture log;
    EXPECT_FALSE(config.seekFilePath("font", nullptr, "a.ttf", &out, 0, 1));
    EXPECT_EQ(log.count("[KernelConfig::seekFilePath]: There is no the type <font>'s info.."), 1);
}

// A folder given to a kind without a table (the client's start-up gives
// the host font folder to "font") is searched as a table's would be; a
// relative folder is passed over as the table passes it over.
TEST_F(FileTable, AFolderAddedToAKindIsSearchedBelow) {
    fs.ForceCreateDir("/font/truetype/wqy");
    ASSERT_TRUE(writeFile(fs, "/font/truetype/wqy/face.ttc", "face"));
    config.addFileTypePath("font", "font");
    EXPECT_TRUE(config.directoriesOf("font").empty());
    config.addFileTypePath("font", "/font");
    EXPECT_EQ(config.directoriesOf("font"), std::vector<std::string>{"/font"});
    std::string out;
    EXPECT_TRUE(config.seekFilePath("font", "/font", "face.ttc", &out, 0, 1));
    EXPECT_EQ(out, "/font/truetype/wqy/face.ttc");
}

TEST_F(FileTable, SearchSurvivesAliasCycles) {
    fs.ForceCreateDir("/loop/inner");
    ASSERT_TRUE(fs.CreateDirectory("/loop/inner/back"));
    fs.MountVFS("/loop/inner/back", vexel::kernel::kMountAlias, "/loop");
    ASSERT_TRUE(load("<vfs><directory type='k' path='/loop'/></vfs>"));
    std::string out;
    EXPECT_FALSE(config.seekFilePath("k", nullptr, "absent.bin", &out, 0, 1));
}

// A miss in a mounted host folder is remembered: a file that appears on the
// disk behind the tree's back is not seen until the tree changes (or the
// cache is skipped); then it is found.
TEST_F(FileTable, MissesAreRememberedUntilTheTreeChanges) {
    const std::string game = (dir.path() / "game").string();
    ASSERT_TRUE(load("<vfs><mount osfs=\"" + game + "\" vfs=\"/game\"/><directory type='k' path='/game'/></vfs>"));
    std::string out;
    EXPECT_FALSE(config.seekFilePath("k", nullptr, "late.bin", &out, 0, 1));
    dir.write("game/sub/late.bin", "arrived on the disk");
    EXPECT_FALSE(config.seekFilePath("k", nullptr, "late.bin", &out, 0, 1));
    // Another first folder or name is a search of its own.
    EXPECT_TRUE(config.seekFilePath("k", "/game", "late.bin", &out, 0, 1));
    EXPECT_EQ(out, "/game/sub/late.bin");
    // Skipping the cache searches again.
    EXPECT_TRUE(config.seekFilePath("k", nullptr, "late.bin", &out, 1, 1));
    EXPECT_EQ(out, "/game/sub/late.bin");

    EXPECT_FALSE(config.seekFilePath("k", nullptr, "later.bin", &out, 0, 1));
    dir.write("game/later.bin", "also late");
    EXPECT_FALSE(config.seekFilePath("k", nullptr, "later.bin", &out, 0, 1));
    ASSERT_TRUE(fs.CreateDirectory("/elsewhere"));  // any change to the tree
    EXPECT_TRUE(config.seekFilePath("k", nullptr, "later.bin", &out, 0, 1));
    EXPECT_EQ(out, "/game/later.bin");
}

// One search looks at a bounded number of folder entries: a name that lies
// only past them is not found by the walk, though a search that starts
// nearer finds it.
TEST_F(FileTable, SearchStopsAfterItsEntryBudget) {
    constexpr int kFolders = 90, kFiles = 100;
    static_assert(kFolders * (kFiles + 1) > KernelConfig::kMaxSearchEntries);
    for (int d = 0; d < kFolders; ++d) {
        const std::string folder = "/big/d" + std::to_string(d);
        ASSERT_TRUE(fs.ForceCreateDir(folder.c_str()));
        for (int f = 0; f < kFiles; ++f)
            ASSERT_TRUE(writeFile(fs, (folder + "/f" + std::to_string(f)).c_str(), ""));
    }
    ASSERT_TRUE(fs.ForceCreateDir("/big/zz"));  // walked last: created last
    ASSERT_TRUE(writeFile(fs, "/big/zz/needle.bin", "found"));
    ASSERT_TRUE(load("<vfs><directory type='k' path='/big'/><directory type='near' path='/big/zz'/></vfs>"));
    std::string out;
    EXPECT_FALSE(config.seekFilePath("k", nullptr, "needle.bin", &out, 1, 1));
    EXPECT_TRUE(config.seekFilePath("near", nullptr, "needle.bin", &out, 1, 1));
    EXPECT_EQ(out, "/big/zz/needle.bin");
}

TEST_F(FileTable, TypedVariables) {
    config.setString("name", "value");
    config.setInt("count", -7);
    config.setReal("scale", 1.5f);
    EXPECT_STREQ(config.getString("name"), "value");
    EXPECT_EQ(config.getString("other"), nullptr);
    int32_t i = 0;
    float f = 0;
    EXPECT_TRUE(config.getInt("count", &i));
    EXPECT_EQ(i, -7);
    EXPECT_FALSE(config.getInt("scale", &i));
    EXPECT_TRUE(config.getReal("scale", &f));
    EXPECT_EQ(f, 1.5f);
}

}  // namespace
