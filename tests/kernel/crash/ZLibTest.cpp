/*
 * Checks the CZLib zip writer from outside: how it names entries, what it packs, when it refuses
 * and which file times it gives. The archive test writes real files into a temporary folder, packs
 * them, closes the archive and reads it back with readZip(), so the result is judged by minizip
 * and not by CZLib itself.
 */
#include "kernel/crash/ZLib.h"

#include <gtest/gtest.h>

#include <string>

#include "support/TestSupport.h"
#include "ZipReader.h"

namespace {

using ferro::test::TempDir;

// In "a\\b/c.txt" the first backslash is at index 1 and the first slash at 3; the entry starts
// after the later one, at 4.
TEST(ZLibTest, EntryNameIsThePathAfterItsFirstSeparator) {
    const struct {
        const char* path;
        const char* entry;
    } cases[] = {
        {"C:\\dump\\env.txt", "dump\\env.txt"},
        {"/home/u/report/env.txt", "home/u/report/env.txt"},
        {"sub/a.txt", "a.txt"},
        {"plain.txt", "plain.txt"},
        {"a\\b/c.txt", "c.txt"},  // both kinds: after the later of the two first ones
        {"a/b\\c.txt", "c.txt"},
    };
    for (const auto& c : cases) EXPECT_STREQ(CZLib::entryName(c.path), c.entry) << c.path;
}

TEST(ZLibTest, AddedFilesReadBackWithTheirBytes) {
    TempDir dir;
    std::string block(4096, '\0');
    // 7 shares no factor with 256, so each byte value, zero and line ends included, occurs 16
    // times in the block; cutting at a zero or translating line ends would show.
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 7 + 3);
    const std::string full = dir.write("full.bin", block).string();
    const std::string empty = dir.write("empty.txt", "").string();
    const std::string archive = (dir.path() / "out.zip").string();

    CZLib zip;
    ASSERT_TRUE(zip.open(archive.c_str(), 0));
    EXPECT_TRUE(zip.addFile(full.c_str()));
    EXPECT_TRUE(zip.addFile(empty.c_str()));
    EXPECT_FALSE(zip.addFile((dir.path() / "missing.txt").string().c_str()));
    EXPECT_FALSE(zip.addFile(dir.path().string().c_str()));  // a folder is not a file
    zip.close();
    EXPECT_FALSE(zip.isOpen());

    const auto entries = ferro::test::readZip(archive);
    // Four files were offered, but the two refused ones must leave no entry behind.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries.at(CZLib::entryName(full.c_str())), block);
    EXPECT_EQ(entries.at(CZLib::entryName(empty.c_str())), "");
}

TEST(ZLibTest, OpenFailsWhereNoFileCanBeMade) {
    TempDir dir;
    CZLib zip;
    EXPECT_FALSE(zip.open((dir.path() / "no-folder" / "x.zip").string().c_str(), 0));
    EXPECT_FALSE(zip.open(nullptr, 0));
    EXPECT_FALSE(zip.addFile("/etc/hostname"));  // nothing open
}

TEST(ZLibTest, FileTimeIsLocalFileTime) {
    TempDir dir;
    const std::string path = dir.write("t.txt", "x").string();
    EXPECT_EQ(CZLib::fileTime((dir.path() / "none").string().c_str()), 0u);
    const uint64_t stamp = CZLib::fileTime(path.c_str());
    // Between 2000 and 2200, in 100 ns units since 1601.
    EXPECT_GT(stamp, 125911584000000000ull);
    EXPECT_LT(stamp, 189000000000000000ull);
}

}  // namespace
