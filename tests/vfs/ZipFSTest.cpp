// The zip file system: snapshot placeholders, extraction on open, the
// modified set, flushing through a temporary archive, and broken archives.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "ArchiveTestSupport.h"
#include "VfsTestSupport.h"
#include "kernel/LogCapture.h"
#include "support/TestSupport.h"
#include "vfs/File.h"
#include "vfs/FileSystem.h"
#include "vfs/ZipFS.h"

namespace {

using archivetest::readZip;
using archivetest::writeZip;
using ferro::test::ScopedLogCapture;
using ferro::test::TempDir;
using vexel::kernel::kOpenRead;
using vexel::kernel::kOpenText;
using vexel::kernel::kOpenUpdate;
using vexel::kernel::kOpenWrite;
using vexel::kernel::l3File;
using vexel::kernel::l3FileSystem;
using vexel::kernel::l3ZipFS;
using vfstest::listing;
using vfstest::readFile;
using vfstest::writeFile;
using Entries = std::vector<std::pair<std::string, std::string>>;

class ZipFS : public ::testing::Test {
protected:
    void SetUp() override {
        archive = (dir.path() / "a.zip").string();
        ASSERT_TRUE(writeZip(archive, {{"a.txt", "alpha\r\nbeta"}, {"sub/", ""}, {"sub/B.txt", big}}));
    }
    // Bytes of a node as the tree holds them, through a write-free peek:
    // the size a reader would see without extraction is the node length.
    static int32_t nodeSize(l3ZipFS& zip, const char* path) {
        l3File* file = zip.l3AbstractFS::Open(path, kOpenRead);
        if (file == nullptr) return -1;
        const int32_t size = zip.l3AbstractFS::GetSize(file);
        zip.l3AbstractFS::Close(file);
        return size;
    }

    TempDir dir;
    std::string archive;
    const std::string big = std::string(40000, 'b') + "end";  // more than one copy block
};

TEST_F(ZipFS, SnapshotAndExtractionOnOpen) {
    l3ZipFS zip(archive.c_str());
    EXPECT_EQ(listing(zip, "/"), (std::vector<std::string>{".", "..", "a.txt", "sub"}));
    EXPECT_EQ(listing(zip, "/sub"), (std::vector<std::string>{".", "..", "B.txt"}));
    EXPECT_EQ(nodeSize(zip, "/a.txt"), 1);  // the placeholder
    EXPECT_EQ(readFile(zip, "/a.txt"), "alpha\r\nbeta");
    EXPECT_EQ(nodeSize(zip, "/a.txt"), 1);  // dropped again at close
    EXPECT_EQ(readFile(zip, "/A.TXT", kOpenRead | kOpenText), "alpha\nbeta");
    EXPECT_EQ(readFile(zip, "/sub/b.txt"), big);
    EXPECT_EQ(readFile(zip, "/missing.txt"), "<none>");
    // A second snapshot takes the tree over instead of doubling it.
    ASSERT_TRUE(zip.CreateSnapshot());
    EXPECT_EQ(listing(zip, "/"), (std::vector<std::string>{".", "..", "a.txt", "sub"}));
    EXPECT_EQ(readFile(zip, "/sub/B.txt"), big);
    ScopedLogCapture log;
    EXPECT_EQ(zip.Open("/a.txt", 0), nullptr);
    EXPECT_EQ(log.count("[l3ZipFS::Open] Unsupported open mode."), 1);
    EXPECT_FALSE(zip.MountVFS("/x", 2, "/tmp"));
    EXPECT_EQ(log.count("[l3ZipFS::MountVFS] Operation not allowed on this file system."), 1);
}

TEST_F(ZipFS, WritesRemovesAndRenamesReachTheArchiveAtFlush) {
    {
        l3FileSystem fs;
        fs.CreateDirectory("/z");
        ASSERT_TRUE(fs.MountVFS("/z", vexel::kernel::kMountZip, archive.c_str()));
        EXPECT_EQ(readFile(fs, "/z/sub/B.txt"), big);
        ASSERT_TRUE(writeFile(fs, "/z/new.txt", "fresh"));
        ASSERT_TRUE(fs.CreateDirectory("/z/made"));
        ASSERT_TRUE(writeFile(fs, "/z/made/deep.txt", "deep"));
        ASSERT_TRUE(fs.Rename("/z/a.txt", "renamed.txt"));  // archived bytes travel with the name
        fs.Flush();
        EXPECT_EQ(readZip(archive), (Entries{{"renamed.txt", "alpha\r\nbeta"},
                                             {"sub/", ""},
                                             {"sub/B.txt", big},
                                             {"new.txt", "fresh"},
                                             {"made/", ""},
                                             {"made/deep.txt", "deep"}}));
        // Reads keep working against the replaced archive.
        EXPECT_EQ(readFile(fs, "/z/sub/b.txt"), big);
        EXPECT_TRUE(fs.Remove("/z/sub/B.txt"));
        l3File* more = fs.Open("/z/new.txt", kOpenWrite | kOpenUpdate);
        ASSERT_NE(more, nullptr);
        more->Seek(0, vexel::kernel::kSeekEnd);
        EXPECT_EQ(more->Write("-more", 5), 5);
        fs.Close(more);
        EXPECT_TRUE(fs.UnmountVFS("/z"));  // flushes
    }
    EXPECT_EQ(readZip(archive), (Entries{{"renamed.txt", "alpha\r\nbeta"},
                                         {"sub/", ""},
                                         {"new.txt", "fresh-more"},
                                         {"made/", ""},
                                         {"made/deep.txt", "deep"}}));
    // No temporary archive is left behind next to the archive.
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) files += entry.is_regular_file();
    EXPECT_EQ(files, 1);
}

TEST_F(ZipFS, UpdateKeepsTheArchivedBytes) {
    {
        l3ZipFS zip(archive.c_str());
        l3File* file = zip.Open("/a.txt", kOpenWrite | kOpenUpdate);
        ASSERT_NE(file, nullptr);
        zip.Seek(file, 0, vexel::kernel::kSeekSet);
        EXPECT_EQ(file->Write("ALPHA", 5), 5);
        zip.Close(file);
        EXPECT_TRUE(zip.isModified("/a.txt"));
        EXPECT_FALSE(zip.isModified("/sub/B.txt"));
    }
    EXPECT_EQ(readZip(archive).front(), (std::pair<std::string, std::string>{"a.txt", "ALPHA\r\nbeta"}));
}

TEST_F(ZipFS, MissingArchiveStartsEmptyAndIsMadeByTheFirstFlush) {
    const std::string path = (dir.path() / "later.zip").string();
    {
        l3ZipFS zip(path.c_str());
        EXPECT_EQ(listing(zip, "/"), (std::vector<std::string>{".", ".."}));
        zip.Flush();
        EXPECT_FALSE(std::filesystem::exists(path));  // nothing modified yet
        ScopedLogCapture log;
        EXPECT_EQ(readFile(zip, "/x.txt"), "<none>");
        ASSERT_TRUE(writeFile(zip, "/x.txt", "x"));
    }
    EXPECT_EQ(readZip(path), (Entries{{"x.txt", "x"}}));
}

TEST_F(ZipFS, BrokenArchives) {
    // Not an archive at all: the mount fails.
    const std::string junk = dir.write("junk.zip", "PK\3\4 this is not really a zip").string();
    EXPECT_THROW(l3ZipFS zip(junk.c_str()), std::runtime_error);
    l3FileSystem fs;
    fs.CreateDirectory("/j");
    EXPECT_FALSE(fs.MountVFS("/j", vexel::kernel::kMountZip, junk.c_str()));

    // Entries the tree cannot hold (names that would leave it, names no
    // path can reach, a file where a folder is or the other way round) are
    // not shown, but a flush carries them over unchanged.
    const std::string hostile = (dir.path() / "hostile.zip").string();
    ASSERT_TRUE(writeZip(hostile, {{"../up.txt", "u"},
                                   {"/abs.txt", "a"},
                                   {"ok/./x.txt", "x"},
                                   {"two//slashes.txt", "s"},
                                   {"blank.txt ", "b"},
                                   {"fine.txt", "f"},
                                   {"file", "file"},
                                   {"file/under.txt", "under a file"},
                                   {"folder/", ""},
                                   {"FOLDER", "named like a folder"}}));
    {
        ScopedLogCapture log;
        l3ZipFS zip(hostile.c_str());
        EXPECT_EQ(listing(zip, "/"), (std::vector<std::string>{".", "..", "fine.txt", "file", "folder"}));
        EXPECT_EQ(log.count("left out"), 7);
        ASSERT_TRUE(writeFile(zip, "/new.txt", "n"));
        // A second flush carries them again from the archive the first wrote.
        zip.Flush();
        EXPECT_FALSE(zip.lastFlushFailed());
        EXPECT_EQ(readFile(zip, "/file"), "file");
        ASSERT_TRUE(writeFile(zip, "/folder/in.txt", "in"));
    }
    EXPECT_EQ(readZip(hostile), (Entries{{"fine.txt", "f"},
                                         {"file", "file"},
                                         {"folder/", ""},
                                         {"folder/in.txt", "in"},
                                         {"new.txt", "n"},
                                         {"../up.txt", "u"},
                                         {"/abs.txt", "a"},
                                         {"ok/./x.txt", "x"},
                                         {"two//slashes.txt", "s"},
                                         {"blank.txt ", "b"},
                                         {"file/under.txt", "under a file"},
                                         {"FOLDER", "named like a folder"}}));

    // A corrupted data area: the read fails and the placeholder stays. The
    // flush copies the entry's stored bytes as they are, so the other files
    // and the new one are written and nothing is lost that was there.
    std::string bytes = dir.read("a.zip");
    const size_t data = bytes.find("sub/B.txt") + 9;  // the local header's name ends where the data begin
    for (size_t i = data; i < data + 40; ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0x5a);
    const std::string corrupt = dir.write("corrupt.zip", bytes).string();
    {
        l3ZipFS zip(corrupt.c_str());
        ScopedLogCapture log;
        EXPECT_EQ(readFile(zip, "/sub/B.txt"), "<none>");
        EXPECT_EQ(log.count("[l3ZipFS::Open] entry <sub/B.txt> is broken."), 1);
        EXPECT_EQ(nodeSize(zip, "/sub/B.txt"), 1);
        EXPECT_EQ(readFile(zip, "/a.txt"), "alpha\r\nbeta");
        ASSERT_TRUE(writeFile(zip, "/n.txt", "n"));
        zip.Flush();
        EXPECT_FALSE(zip.lastFlushFailed());
        EXPECT_EQ(readFile(zip, "/sub/B.txt"), "<none>");
    }
    const std::string after = dir.read("corrupt.zip");
    EXPECT_NE(after.find(bytes.substr(data, 40)), std::string::npos);
    l3ZipFS again(corrupt.c_str());
    EXPECT_EQ(readFile(again, "/a.txt"), "alpha\r\nbeta");
    EXPECT_EQ(readFile(again, "/n.txt"), "n");
    EXPECT_EQ(readFile(again, "/sub/B.txt"), "<none>");

    // A directory record claiming far more bytes than its data can hold is
    // refused before anything is allocated for it.
    const std::string inflated = (dir.path() / "claims.zip").string();
    ASSERT_TRUE(writeZip(inflated, {{"a.txt", "a"}, {"mid.txt", "m"}, {"z.txt", "z"}}));
    std::string claims = dir.read("claims.zip");
    // mid.txt's size in its local header and its directory record: 128 MiB
    // from 3 deflated bytes.
    const size_t local = claims.find("PK\3\4", claims.find("mid.txt") - 30);
    const size_t record = claims.find("PK\1\2", claims.find("PK\1\2") + 4);
    ASSERT_NE(local, std::string::npos);
    ASSERT_NE(record, std::string::npos);
    claims[local + 22 + 3] = 0x08;
    claims[record + 24 + 3] = 0x08;
    dir.write("claims.zip", claims);
    l3ZipFS claiming(inflated.c_str());
    ScopedLogCapture log;
    EXPECT_EQ(readFile(claiming, "/mid.txt"), "<none>");
    EXPECT_EQ(log.count("[l3ZipFS::Open] entry <mid.txt> claims more bytes than it holds."), 1);
    EXPECT_EQ(readFile(claiming, "/z.txt"), "z");
}

TEST_F(ZipFS, AFlushThatKeepsTheArchiveIsAFailedUnmount) {
    // The middle entry's local header is broken: the directory is whole, so
    // the archive mounts, but that entry can be neither read nor copied.
    ASSERT_TRUE(writeZip(archive, {{"a.txt", "a"}, {"b.txt", "b"}, {"c.txt", "c"}}));
    std::string bytes = dir.read("a.zip");
    const size_t header = bytes.find("PK\3\4", 1);
    ASSERT_NE(header, std::string::npos);
    bytes[header + 2] = 'X';
    dir.write("a.zip", bytes);

    l3FileSystem fs;
    fs.CreateDirectory("/z");
    ASSERT_TRUE(fs.MountVFS("/z", vexel::kernel::kMountZip, archive.c_str()));
    ASSERT_TRUE(writeFile(fs, "/z/new.txt", "kept in memory"));
    {
        ScopedLogCapture log;
        EXPECT_FALSE(fs.UnmountVFS("/z"));
        EXPECT_EQ(log.count("[l3ZipFS::FlushRecursively] entry <b.txt> cannot be read from the archive."), 1);
        EXPECT_EQ(log.count("[l3ZipFS::Flush] The archive"), 1);
        EXPECT_EQ(log.count("could not be written back; it stays mounted."), 1);
    }
    EXPECT_EQ(dir.read("a.zip"), bytes);
    // Still mounted, nothing lost; once the broken entry is gone the
    // unmount goes through.
    EXPECT_EQ(readFile(fs, "/z/new.txt"), "kept in memory");
    EXPECT_EQ(readFile(fs, "/z/c.txt"), "c");
    EXPECT_TRUE(fs.Remove("/z/b.txt"));
    EXPECT_TRUE(fs.UnmountVFS("/z"));
    EXPECT_EQ(readZip(archive), (Entries{{"a.txt", "a"}, {"c.txt", "c"}, {"new.txt", "kept in memory"}}));
}

TEST_F(ZipFS, ClosedEntriesGiveTheirBytesBack) {
    // A file system that shows how much its nodes hold.
    struct Peek : l3ZipFS {
        using l3ZipFS::l3ZipFS;
        size_t held(const char* path) {
            const vexel::kernel::TreeNode* node = findNode(completePath(path));
            return node != nullptr ? node->data.capacity() : 0;
        }
    };
    const std::string large(4u << 20, 'x');
    ASSERT_TRUE(writeZip(archive, {{"large.bin", large}}));
    Peek zip(archive.c_str());
    for (uint32_t flags : {uint32_t(kOpenRead), uint32_t(kOpenRead | kOpenText)}) {
        l3File* file = zip.Open("/large.bin", flags);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(zip.GetSize(file), static_cast<int32_t>(large.size()));
        zip.Close(file);
        EXPECT_LE(zip.held("/large.bin"), 16u);
    }
    // The second open reads the same bytes again.
    EXPECT_EQ(readFile(zip, "/large.bin"), large);
}

}  // namespace
