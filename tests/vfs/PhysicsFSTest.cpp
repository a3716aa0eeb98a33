// The host folder file system and the host utilities, on real temporary
// folders with mixed-case names and "\" paths.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/DebugOutput.h"
#include "platform/HostFiles.h"
#include "support/TestSupport.h"
#include "vfs/FileSystem.h"
#include "vfs/PhysicsFS.h"
#include "vfs/SysUtil.h"
#include "VfsTestSupport.h"

namespace {

using vexel::kernel::l3File;
using vexel::kernel::l3FileSystem;
using vexel::kernel::l3PhysicsFS;
using vfstest::listing;
using vfstest::readFile;
using vfstest::textOf;
using vfstest::writeFile;
using Names = std::vector<std::string>;

// Takes the text by value and changes the copy, so the caller's path keeps its slashes.
std::string backslashed(std::string text) {
    for (char& c : text)
        if (c == '/') c = '\\';
    return text;
}

// Restores the process's current folder, which some operations change.
class CurrentFolderGuard {
public:
    // The guard has to be created before a test changes the folder, since it saves whatever is
    // current at that moment.
    CurrentFolderGuard() : saved_(platform::currentDirectory()) {}
    ~CurrentFolderGuard() { platform::setCurrentDirectory(saved_); }

private:
    std::string saved_;
};

// Shows one temporary folder from two sides: fs sees it mounted at "/game", while dir and the host
// path helpers reach the same files directly. A test can thus act through the tree and check the
// disk, or the other way round.
class HostFolder : public ::testing::Test {
protected:
    void SetUp() override {
        dir.write("Sub/File.TXT", "hello");
        dir.write("Sub/crlf.txt", "a\r\nb\r\n");
        dir.write("ten.bin", "0123456789");
        dir.write("Dir2/x.txt", "x");
        root = dir.path().string();
        ASSERT_TRUE(fs.CreateDirectory("/game"));
        // The root is handed over with "\" separators, so each test on this fixture also relies on
        // the mount accepting them.
        ASSERT_TRUE(fs.MountVFS("/game", 2, backslashed(root).c_str()));
    }
    std::string host(const std::string& relative) const { return root + "/" + relative; }
    // Tests that declare a local l3PhysicsFS named host hide the method host(), so they build
    // their paths through this one.
    std::string hostPath(const std::string& relative) const { return host(relative); }

    // Members are destroyed in reverse order, so fs and its mount go away before the folder they
    // refer to.
    ferro::test::TempDir dir;
    std::string root;
    l3FileSystem fs;
};

TEST_F(HostFolder, LookupsEnumerationAndReads) {
    EXPECT_TRUE(fs.Exists("/game/sub/file.txt"));
    EXPECT_TRUE(fs.Exists("/GAME/SUB/FILE.TXT"));
    EXPECT_TRUE(fs.IsDirectory("/game/SUB"));
    EXPECT_FALSE(fs.IsDirectory("/game/ten.bin"));
    EXPECT_FALSE(fs.Exists("/game/nothing"));
    EXPECT_EQ(listing(fs, "/game"), (Names{".", "..", "Dir2", "Sub", "ten.bin"}));
    // The order ignores case: by bytes "File.TXT" would come first, as 'F' is 0x46 and 'c' is
    // 0x63.
    EXPECT_EQ(listing(fs, "/game/sub/"), (Names{".", "..", "crlf.txt", "File.TXT"}));
    // Listing a file gives nothing, not even the "." and ".." that a folder has.
    EXPECT_EQ(listing(fs, "/game/ten.bin"), Names{});
    EXPECT_EQ(readFile(fs, "/game/sub/crlf.txt"), "a\r\nb\r\n");
    // 0x22 is read (0x02) with text (0x20), which turns "\r\n" into "\n". The read above without
    // the text bit returns the bytes unchanged.
    EXPECT_EQ(readFile(fs, "/game/sub/crlf.txt", 0x22), "a\nb\n");
    EXPECT_FALSE(fs.IsEmpty("/game/sub"));
    // The file is written after the mount was made and is still found, so the tree looks at the
    // disk at the time of the call. A file is empty when it has no bytes, but a folder holding
    // such a file is not empty.
    dir.write("Empty/zero", "");
    EXPECT_TRUE(fs.IsEmpty("/game/empty/zero"));
    EXPECT_FALSE(fs.IsEmpty("/game/empty"));

    l3File* file = fs.Open("/game/ten.bin", 0x02);
    ASSERT_NE(file, nullptr);
    EXPECT_STREQ(file->GetName(), "ten.bin");
    // The host folder comes back with "/" and no trailing slash, although the mount was given "\".
    // The virtual folder below does end in a slash.
    EXPECT_EQ(std::string(file->GetDirectory()), root);
    EXPECT_STREQ(file->GetVirtualDirectory(), "/game/");
    EXPECT_EQ(file->GetSize(), 10);
    char buffer[100];
    EXPECT_TRUE(file->Seek(0, 2));
    // The result does not tell whether the seek worked. This one returns false and yet moves to 10
    // - 4 = 6, as the read of "6789" shows, while the seek to the end returned true.
    EXPECT_FALSE(file->Seek(-4, 2));
    // Only 4 bytes remain after position 6, so a request for 100 returns 4 and leaves the file at
    // its end.
    EXPECT_EQ(file->Read(buffer, 100), 4);
    EXPECT_TRUE(file->IsEOF());
    EXPECT_EQ(std::string(buffer, 4), "6789");
    EXPECT_EQ(fs.GetOpenCount(), 1);
    // The mount cannot be removed while a file below it is open.
    EXPECT_FALSE(fs.UnmountVFS("/game"));
    fs.Close(file);
    EXPECT_EQ(fs.GetOpenCount(), 0);
}

TEST_F(HostFolder, OpenModes) {
    // The flags combine 0x02 read, 0x04 write, 0x08 append, 0x10 update and 0x20 text. Append
    // outranks the others, so 0x0E gives "a+b". Update keeps the old content, so 0x16 gives "r+b"
    // where 0x06 gives "w+b", which empties the file.
    const struct {
        uint32_t flags;
        const char* mode;
    } modes[] = {{0x24, "wt"}, {0x16, "r+b"}, {0x08, "a+b"}, {0x28, "a+t"}, {0x0E, "a+b"},
                 {0x06, "w+b"}, {0x02, "rb"},  {0x22, "rt"},  {0x04, "wb"},  {0x36, "r+t"}};
    for (const auto& m : modes) EXPECT_STREQ(l3PhysicsFS::openMode(m.flags), m.mode) << m.flags;

    l3PhysicsFS host;
    {
        platform::DebugOutputCapture log;
        // 0x01 contains none of the read, write or append bits, so the open is refused and the
        // value is logged in decimal.
        EXPECT_EQ(host.Open(hostPath("ten.bin").c_str(), 0x01), nullptr);
        EXPECT_NE(log.text().find("[l3PhysicsFS::Open] Invalid open mode: 1.\n"), std::string::npos);
    }
    EXPECT_EQ(host.Open(hostPath("missing").c_str(), 0x02), nullptr);
    EXPECT_EQ(host.Open(hostPath("sub").c_str(), 0x02), nullptr);  // a folder
    // The three failed opens must leave no entry in the open table.
    EXPECT_EQ(host.GetOpenCount(), 0);

    // Writing through the tree creates and replaces host files.
    ASSERT_TRUE(writeFile(fs, "/game/sub/new.txt", "new"));
    EXPECT_EQ(dir.read("Sub/new.txt"), "new");
    // Update overwrites in place: "ab" replaces the first 2 of 10 bytes and the other 8 stay.
    ASSERT_TRUE(writeFile(fs, "/game/ten.bin", "ab", 0x16));  // read, write, update
    EXPECT_EQ(dir.read("ten.bin"), "ab23456789");
    ASSERT_TRUE(writeFile(fs, "/game/ten.bin", "XY", 0x14));  // write with update keeps the rest
    EXPECT_EQ(dir.read("ten.bin"), "XY23456789");
    // Append writes behind the 10 existing bytes, wherever the file was written before.
    ASSERT_TRUE(writeFile(fs, "/game/ten.bin", "+", 0x08));
    EXPECT_EQ(dir.read("ten.bin"), "XY23456789+");
    // Write alone empties the file first, so 11 bytes shrink to the 5 of "short".
    ASSERT_TRUE(writeFile(fs, "/game/ten.bin", "short", 0x04));
    EXPECT_EQ(dir.read("ten.bin"), "short");
    ASSERT_TRUE(writeFile(fs, "/game/fresh.bin", "f", 0x14));  // update of a missing file creates it
    EXPECT_EQ(dir.read("fresh.bin"), "f");
}

TEST_F(HostFolder, HandlesAndTheOpenTable) {
    // This object is used without a tree, so its methods take host paths and no mount point.
    l3PhysicsFS host;
    l3File* a = host.Open(hostPath("Sub/File.TXT").c_str(), 0x02);
    l3File* b = host.Open(backslashed(hostPath("ten.bin")).c_str(), 0x02);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(host.GetOpenCount(), 2);
    EXPECT_TRUE(host.IsOpen(hostPath("Sub/File.TXT").c_str()));
    // The path is normalised before it is compared with the open files: "\" counts as a separator
    // and "." is dropped, so this names the same file as the line above.
    EXPECT_TRUE(host.IsOpen(backslashed(hostPath("Sub/./File.TXT")).c_str()));
    EXPECT_FALSE(host.IsOpen(hostPath("Sub/crlf.txt").c_str()));
    // From here on a serves only as a key. Read, Tell and GetSize answer 0 for it, while b, which
    // is still open, keeps working.
    host.Close(a);
    EXPECT_EQ(host.GetOpenCount(), 1);
    EXPECT_EQ(host.Read(a, nullptr, 0), 0);  // closed: not in the table
    char buffer[4];
    EXPECT_EQ(host.Read(a, buffer, 4), 0);
    EXPECT_EQ(host.Tell(a), 0);
    EXPECT_EQ(host.GetSize(a), 0);
    EXPECT_EQ(host.Read(b, buffer, 4), 4);
    EXPECT_EQ(host.Tell(b), 4);
    // Origin 9 is not one that Seek knows, so the position stays at the 4 that the read left.
    host.Seek(b, 3, 9);  // unknown origin
    EXPECT_EQ(host.Tell(b), 4);
    // Destroying the file system closes what is still open.
}

TEST_F(HostFolder, RenameRemoveAndCopy) {
    // The second argument is a bare name, and the file stays in its folder.
    EXPECT_TRUE(fs.Rename("/game/ten.bin", "Eleven.bin"));
    EXPECT_TRUE(std::filesystem::exists(host("Eleven.bin")));
    // "sub" meets the existing folder "Sub" because the check for a taken name ignores case.
    EXPECT_FALSE(fs.Rename("/game/eleven.bin", "sub"));       // the target exists
    // Either separator in the new name is refused, since it would move the file to another folder
    // instead of renaming it.
    EXPECT_FALSE(fs.Rename("/game/eleven.bin", "../out.bin"));  // a name, not a path
    EXPECT_FALSE(fs.Rename("/game/eleven.bin", "a\\b"));
    EXPECT_TRUE(std::filesystem::exists(host("Eleven.bin")));

    EXPECT_TRUE(fs.CopyFile("/game/eleven.bin", "/game/dir2/copy.bin"));
    EXPECT_EQ(dir.read("Dir2/copy.bin"), "0123456789");
    // Both paths name one file despite the different case. Opening the target for writing would
    // empty the source before it was read, so the copy is refused and the next line checks that
    // the content survived.
    EXPECT_FALSE(fs.CopyFile("/game/eleven.bin", "/GAME/Eleven.bin"));
    EXPECT_EQ(dir.read("Eleven.bin"), "0123456789");

    EXPECT_TRUE(fs.CreateDirectory("/game/made"));
    EXPECT_TRUE(std::filesystem::is_directory(host("made")));
    // The host file system creates one level; the tree walks the levels.
    EXPECT_TRUE(fs.ForceCreateDir("/game/made/a/b"));
    EXPECT_TRUE(std::filesystem::is_directory(host("made/a/b")));
    // "made" still holds "a", and Remove takes only an empty folder. The next line works because
    // "b" has nothing in it.
    EXPECT_FALSE(fs.Remove("/game/made"));
    EXPECT_TRUE(fs.Remove("/game/made/a/b"));
    EXPECT_FALSE(fs.Remove("/game/sub"));  // not empty

    // Two files and their folder; a link inside is removed, not followed.
    ferro::test::TempDir outside;
    outside.write("keep.txt", "keep");
    dir.write("Gone/one", "1");
    dir.write("Gone/two", "2");
    std::filesystem::create_directory_symlink(outside.path(), host("Gone/link"));
    // The count is one, two, the link and the folder itself, which makes 4. Following the link
    // would have added keep.txt to it and deleted the file outside.
    EXPECT_EQ(fs.RemoveAll("/game/gone"), 4);
    EXPECT_FALSE(std::filesystem::exists(host("Gone")));
    EXPECT_EQ(outside.read("keep.txt"), "keep");
    // With nothing left to delete the count is 0, so a missing folder looks like one where nothing
    // was removed.
    EXPECT_EQ(fs.RemoveAll("/game/gone"), 0);
}

TEST_F(HostFolder, DeepCopyBetweenHostFolders) {
    dir.write("Src/a.txt", "A");
    dir.write("Src/Deep/b.txt", "B");
    // The zero-byte file is there to bring the folder "Dst" into being, because DeepCopy wants an
    // existing target.
    dir.write("Dst/.keep", "");
    l3PhysicsFS hostFS;
    // Without the last flag only the files directly in the source are copied, and the subfolder is
    // not even created.
    EXPECT_TRUE(hostFS.DeepCopy(hostPath("src").c_str(), hostPath("dst").c_str(), false));
    EXPECT_EQ(dir.read("Dst/a.txt"), "A");
    EXPECT_FALSE(std::filesystem::exists(host("Dst/Deep")));
    // a.txt is already in the target from the first copy, and that does not make the second one
    // fail.
    EXPECT_TRUE(hostFS.DeepCopy(hostPath("src").c_str(), hostPath("dst").c_str(), true));
    EXPECT_EQ(dir.read("Dst/Deep/b.txt"), "B");
    platform::DebugOutputCapture log;
    // The target lies inside the source, so a recursive copy would keep meeting its own output. It
    // is refused up front.
    EXPECT_FALSE(hostFS.DeepCopy(hostPath("src").c_str(), hostPath("src/deep").c_str(), true));
    EXPECT_FALSE(hostFS.DeepCopy(hostPath("src").c_str(), hostPath("missing").c_str(), true));
    EXPECT_FALSE(hostFS.DeepCopy(nullptr, hostPath("src").c_str(), true));
    // The two messages carry different prefixes: the null argument is reported as
    // l3Kernel_SysDeepCopy and a bad path as l3AbstractFS::DeepCopy.
    EXPECT_NE(log.text().find("[l3Kernel_SysDeepCopy] Invalid arguments: 0x00000000, 0x"), std::string::npos);
    EXPECT_NE(log.text().find("[l3AbstractFS::DeepCopy] Invalid path: "), std::string::npos);

    // Through the tree, from the host into in-memory files.
    ASSERT_TRUE(fs.CreateDirectory("/mem"));
    // Source and target belong to different file systems here, so the tree has to carry the
    // content across.
    EXPECT_TRUE(fs.DeepCopy("/game/src", "/mem", true));
    EXPECT_EQ(readFile(fs, "/mem/Deep/b.txt"), "B");
}

TEST_F(HostFolder, CurrentFolderFollowsTheTree) {
    // Entering a folder of the mount also changes the folder of the whole process, which later
    // tests would inherit without this guard.
    CurrentFolderGuard guard;
    EXPECT_TRUE(fs.SetCurrentDirectory("/game/sub"));
    // The host side uses the spelling on disk, "Sub", while the tree reports the path as it was
    // given, "/game/sub".
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(host("Sub")));
    EXPECT_EQ(textOf([&](char* b, uint32_t s) { return fs.GetCurrentDirectory(b, s); }), "/game/sub");
    EXPECT_EQ(readFile(fs, "file.txt"), "hello");
    // A file cannot become the current folder, and the failed call leaves the old one in place.
    EXPECT_FALSE(fs.SetCurrentDirectory("/game/ten.bin"));
    // The mount is held by the current folder inside it, and moving to "/" releases it.
    EXPECT_FALSE(fs.UnmountVFS("/game"));
    ASSERT_TRUE(fs.SetCurrentDirectory("/"));
    EXPECT_TRUE(fs.UnmountVFS("/game"));
    EXPECT_FALSE(fs.Exists("/game/ten.bin"));
}

TEST(HostUtilities, PathTables) {
    auto merge = [](const char* d, const char* n) {
        return textOf([&](char* b, uint32_t s) { return l3Kernel_SysMergePath(d, n, b, s); });
    };
    EXPECT_EQ(merge("/a", "/b.txt"), "/a/b.txt");
    // Each "\" becomes "/" while the drive prefix is kept as text.
    EXPECT_EQ(merge("C:\\a", "/b.txt"), "C:/a/b.txt");
    EXPECT_EQ(merge("/a/", "\\b"), "/a/b");
    EXPECT_EQ(merge("/a", "b/"), "/a/b/");  // a trailing separator stays
    EXPECT_EQ(merge("", "b"), "/b");
    EXPECT_EQ(l3Kernel_SysMergePath(nullptr, "b", nullptr, 0), 0u);

    auto path = [](const char* p) {
        return textOf([&](char* b, uint32_t s) { return l3Kernel_SysExtractPath(p, b, s); });
    };
    auto name = [](const char* p) {
        return textOf([&](char* b, uint32_t s) { return l3Kernel_SysExtractName(p, b, s); });
    };
    // The folder comes without a trailing slash, unlike the tree's ExtractPath, which gives "/a/".
    // Only the root keeps its slash.
    EXPECT_EQ(path("/a/b.txt"), "/a");
    EXPECT_EQ(path("\\a\\b.txt"), "/a");
    EXPECT_EQ(path("/b.txt"), "/");
    EXPECT_EQ(name("/a/B.txt"), "B.txt");
    EXPECT_EQ(name("\\a\\b\\..\\c.txt"), "c.txt");

    for (const char* p : {"/x", "\\x", "/"}) EXPECT_TRUE(l3Kernel_SysIsAbsolutePath(p)) << p;
    // A leading separator of either kind decides. A drive or device prefix does not make a path
    // absolute.
    for (const char* p : {"x", "C:x", "", "PRN:"}) EXPECT_FALSE(l3Kernel_SysIsAbsolutePath(p)) << p;
    EXPECT_FALSE(l3Kernel_SysIsAbsolutePath(nullptr));
    EXPECT_TRUE(l3Kernel_SysIsRootedPath("/x"));
    EXPECT_FALSE(l3Kernel_SysIsRootedPath("C:x"));

    char text[] = "a/b/c";
    // The text is changed in place, and its length stays the same.
    l3Kernel_SysToBackslash(text);
    EXPECT_STREQ(text, "a\\b\\c");
}

TEST(HostUtilities, CompletePathConventions) {
    CurrentFolderGuard guard;
    ferro::test::TempDir dir;
    // Relative paths are completed against the folder of the process, so the test moves to a known
    // one first.
    ASSERT_TRUE(platform::setCurrentDirectory(dir.path().string()));
    char buffer[260];
    // A null path and a zero size both return 0, the same value as a finished completion, so 0
    // alone does not prove that the buffer was written.
    EXPECT_EQ(l3Kernel_SysCompletePath(nullptr, buffer, sizeof buffer), 0);
    // A null buffer returns a fixed 260 and not the length that this path would need.
    EXPECT_EQ(l3Kernel_SysCompletePath("x", nullptr, 0), 260);
    EXPECT_EQ(l3Kernel_SysCompletePath("x", buffer, 0), 0);
    // Empty input has its own result, 1, and gives empty text. The tree's CompletePath turns it
    // into the current folder instead.
    EXPECT_EQ(l3Kernel_SysCompletePath("", buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(l3Kernel_SysCompletePath("a\\b\\..\\c", buffer, sizeof buffer), 0);
    EXPECT_EQ(std::string(buffer), dir.path().string() + "/a/c");
    char small[5];
    // A small buffer cuts the text: 5 bytes hold "/abc" and the terminator, and the result is
    // still 0.
    EXPECT_EQ(l3Kernel_SysCompletePath("/abcdef", small, sizeof small), 0);
    EXPECT_STREQ(small, "/abc");
    const std::string longPath = "/" + std::string(300, 'n');
    // 301 characters are beyond the limit itself, so the call returns -1 and empties the buffer
    // instead of cutting the path.
    EXPECT_EQ(l3Kernel_SysCompletePath(longPath.c_str(), buffer, sizeof buffer), -1);
    EXPECT_STREQ(buffer, "");

    l3PhysicsFS host;
    EXPECT_FALSE(host.Exists(longPath.c_str()));
    // 0x04 would create the file, so this shows that an overlong path is refused and not shortened
    // to some other name.
    EXPECT_EQ(host.Open(longPath.c_str(), 0x04), nullptr);

    const std::string temp = platform::tempFolder();
    EXPECT_EQ(l3Kernel_SysGetTempPath(nullptr, 0), temp.size() + 1);
    // A buffer that is too small gets the same answer as the query, the length plus one. Once the
    // text fits, the result is the length without the terminator.
    EXPECT_EQ(l3Kernel_SysGetTempPath(buffer, 2), temp.size() + 1);
    EXPECT_EQ(l3Kernel_SysGetTempPath(buffer, sizeof buffer), temp.size());
    EXPECT_EQ(buffer, temp);
    EXPECT_EQ(textOf([&](char* b, uint32_t s) { return l3Kernel_SysGetCurrentDir(b, s); }), dir.path().string());

    // The process-wide folder stack.
    l3Kernel_SysPushDir();
    ASSERT_TRUE(l3Kernel_SysSetCurrentDir(platform::tempFolder().c_str()));
    l3Kernel_SysPopDir();
    EXPECT_EQ(platform::currentDirectory(), dir.path().string());
    l3Kernel_SysPopDir();  // an empty stack changes nothing
    EXPECT_EQ(platform::currentDirectory(), dir.path().string());
}

TEST(HostUtilities, EmptinessAndRemoval) {
    ferro::test::TempDir dir;
    const std::string root = dir.path().string();
    dir.write("zero", "");
    dir.write("full/a", "a");
    dir.write("full/b", "b");
    std::filesystem::create_directory(dir.path() / "empty");
    EXPECT_TRUE(l3Kernel_SysIsEmpty((root + "/ZERO").c_str()));
    EXPECT_TRUE(l3Kernel_SysIsEmpty((root + "/empty").c_str()));
    EXPECT_FALSE(l3Kernel_SysIsEmpty((root + "/full").c_str()));
    // A missing path is not empty either, so false does not prove that there is content.
    EXPECT_FALSE(l3Kernel_SysIsEmpty((root + "/missing").c_str()));
    EXPECT_FALSE(l3Kernel_SysIsEmpty(nullptr));
    EXPECT_FALSE(l3Kernel_SysRemove((root + "/full").c_str()));
    // Two files and the folder make 3, and "Full" finds "full".
    EXPECT_EQ(l3Kernel_SysRemoveAll((root + "/Full").c_str()), 3);
    EXPECT_EQ(l3Kernel_SysRemoveAll((root + "/full").c_str()), 0);
    EXPECT_TRUE(l3Kernel_SysRemove((root + "\\Empty").c_str()));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "empty"));
    EXPECT_FALSE(l3Kernel_SysRemove((root + "/empty").c_str()));
    // The trailing slash is accepted, and the next line shows that an existing folder is a
    // failure.
    EXPECT_TRUE(l3Kernel_SysCreateDirectory((root + "/made/").c_str()));
    EXPECT_FALSE(l3Kernel_SysCreateDirectory((root + "/made").c_str()));
    // An existing target is not replaced.
    EXPECT_FALSE(l3Kernel_SysRename((root + "/zero").c_str(), (root + "/made").c_str()));

    platform::DebugOutputCapture log;
    EXPECT_FALSE(l3Kernel_SysCopyFile(nullptr, "x"));
    EXPECT_NE(log.text().find("[l3Kernel_SysCopyFile] Invalid arguments: 0x00000000, 0x"), std::string::npos);
    EXPECT_FALSE(l3Kernel_SysCopyFile((root + "/missing").c_str(), (root + "/x").c_str()));
}

TEST(HostUtilities, FileSystemRefusesMounting) {
    l3PhysicsFS host;
    platform::DebugOutputCapture log;
    EXPECT_FALSE(host.MountVFS("/x", 5, "/y"));
    EXPECT_FALSE(host.UnmountVFS("/x"));
    // The buffer starts with text so that the check below can tell an emptied buffer from an
    // untouched one.
    char buffer[8] = "zzz";
    EXPECT_EQ(host.MountedPathToReal("/x", buffer, sizeof buffer), 0u);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(host.RealPathToMounted("/x", buffer, sizeof buffer), 0u);
    EXPECT_FALSE(host.ForceCreateDir("/x"));
    // The log is read once after the five refused calls, and each of them must have left its own
    // line.
    const std::string text = log.text();
    for (const char* line :
         {"[l3PhysicsFS::MountVFS] Not support.\n", "[l3PhysicsFS::UnmountVFS] Not support.\n",
          "[l3PhysicsFS::MountedPathToReal] Physics file system does not support mounting.\n",
          "[l3PhysicsFS::RealPathToMounted] Physics file system does not support mounting.\n",
          "[l3PhysicsFS::ForceCreateDir] Not implement.\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    EXPECT_EQ(host.GetType(), 2);
    EXPECT_EQ(textOf([&](char* b, uint32_t s) { return host.GetTempDirectory(b, s); }).empty(), false);
}

}  // namespace
