/*
 * Drives the l3Kernel_ file functions against the kernel's own file tree, from who owns that tree
 * to files, listings, path helpers and mounts. The fixture has no start-up step, so the first
 * l3Kernel_ call of a test must yield a usable tree by itself. The tests then work by tree path
 * and check results through the same functions, except where a mount brings in a host folder.
 * Ending the kernel after each test is what keeps their folders apart.
 */
#include "vfs/KernelFiles.h"

#include <gtest/gtest.h>

#include <string>

#include "kernel/server/KernelApi.h"
#include "support/TestSupport.h"
#include "vfs/File.h"
#include "vfs/FileSystem.h"

using namespace vexel::kernel;

namespace {

class KernelFilesTest : public ::testing::Test {
protected:
    void TearDown() override { l3Kernel_Finalize(); }

    // The buffer is zeroed first, so a call that writes nothing gives an empty string and not
    // stray bytes.
    static std::string currentDirectory() {
        char buffer[260] = {};
        l3Kernel_GetCurrentDirectory(buffer, sizeof buffer);
        return buffer;
    }
};

TEST_F(KernelFilesTest, TheServerOwnsAnInstalledMainFileSystem) {
    l3FileSystem* fs = l3Kernel_GetFileSystem();
    ASSERT_NE(fs, nullptr);
    EXPECT_EQ(fs->GetType(), kFSTypeMain);
    // Both accessors must hand out one and the same object; the cast brings the pointer to the
    // base type the server returns.
    EXPECT_EQ(static_cast<l3VFS*>(fs), l3Kernel_GetServer()->getFileSystem());
    // No call here makes these folders: they come with the tree, and the tests below build on /var
    // and /tmp.
    for (const char* dir : {"/var", "/var/pool", "/var/pool/objects", "/var/log", "/tmp"}) {
        EXPECT_TRUE(l3Kernel_IsDirectory(dir)) << dir;
    }
    EXPECT_TRUE(l3Kernel_IsRootedPath("/var"));
}

TEST_F(KernelFilesTest, DirectoryStackWorksOnTheTree) {
    ASSERT_TRUE(l3Kernel_SetCurrentDirectory("/var/log"));
    l3Kernel_PushDir();
    ASSERT_TRUE(l3Kernel_SetCurrentDirectory("/tmp"));
    EXPECT_EQ(currentDirectory(), "/tmp");
    l3Kernel_PopDir();
    EXPECT_EQ(currentDirectory(), "/var/log");
    // One push, two pops: the stack is empty here, and the extra pop must leave the current
    // directory alone.
    l3Kernel_PopDir();
    EXPECT_EQ(currentDirectory(), "/var/log");
}

TEST_F(KernelFilesTest, FileFunctionsForwardToTheTree) {
    ASSERT_TRUE(l3Kernel_CreateDirectory("/tmp/work"));
    EXPECT_TRUE(l3Kernel_IsEmpty("/tmp/work"));

    // The C API's flags are the tree's shifted right by one: 2 writes, 1 reads.
    l3File* file = l3Kernel_OpenFile("/tmp/work/notes.txt", 2);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->GetFlags(), kOpenWrite);
    EXPECT_EQ(l3Kernel_WriteFile(file, "hello world", 11), 11);
    EXPECT_EQ(l3Kernel_TellFile(file), 11);
    // The count is 1 only between open and close, so a handle that is not released would show in
    // the next check.
    EXPECT_EQ(l3Kernel_GetOpenCount(), 1);
    l3Kernel_CloseFile(file);
    EXPECT_EQ(l3Kernel_GetOpenCount(), 0);

    file = l3Kernel_OpenFile("/tmp/work/notes.txt", 1);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->GetFlags(), kOpenRead);
    // Offset 6 skips "hello ", which leaves 5 of the 11 bytes; asking for 8 then returns the short
    // count 5.
    l3Kernel_SeekFile(file, 6, kSeekSet);
    char bytes[8] = {};
    EXPECT_EQ(l3Kernel_ReadFile(file, bytes, sizeof bytes), 5);
    EXPECT_EQ(std::string(bytes, 5), "world");
    l3Kernel_CloseFile(file);
    // Bits above the five flags are dropped before the shift.
    file = l3Kernel_OpenFile("/tmp/work/notes.txt", 1 | 0x40);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->GetFlags(), kOpenRead);
    l3Kernel_CloseFile(file);

    EXPECT_TRUE(l3Kernel_Exists("/tmp/work/notes.txt"));
    EXPECT_FALSE(l3Kernel_IsDirectory("/tmp/work/notes.txt"));
    EXPECT_TRUE(l3Kernel_CopyFile("/tmp/work/notes.txt", "/tmp/work/copy.txt"));
    // The new name is a bare name, and the file stays in its folder.
    EXPECT_TRUE(l3Kernel_Rename("/tmp/work/copy.txt", "renamed.txt"));
    EXPECT_TRUE(l3Kernel_Exists("/tmp/work/renamed.txt"));

    std::vector<std::string> names;
    int32_t handle = 0;
    // Each name is copied before the next FindNext, so nothing depends on how long the returned
    // pointer lasts.
    for (const char* name = l3Kernel_FindFirst("/tmp/work", &handle); name; name = l3Kernel_FindNext(handle))
        names.emplace_back(name);
    if (handle != 0) l3Kernel_FindClose(handle);
    EXPECT_NE(std::find(names.begin(), names.end(), "renamed.txt"), names.end());

    ASSERT_TRUE(l3Kernel_CreateDirectory("/var/copy"));
    // The contents are copied, not the folder itself: notes.txt lands directly in /var/copy.
    EXPECT_TRUE(l3Kernel_DeepCopy("/tmp/work", "/var/copy", true));
    EXPECT_TRUE(l3Kernel_Exists("/var/copy/notes.txt"));
    EXPECT_TRUE(l3Kernel_Remove("/tmp/work/renamed.txt"));
    // The copy was made before renamed.txt was removed from the source, so two files are left
    // here; "at least" leaves open whether the folder counts too.
    EXPECT_GE(l3Kernel_RemoveAll("/var/copy"), 2);
    EXPECT_FALSE(l3Kernel_Exists("/var/copy"));
}

TEST_F(KernelFilesTest, PathFunctions) {
    char buffer[64] = {};
    // A relative path is joined to the base as it is.
    EXPECT_EQ(l3Kernel_MakeFullPath("x.txt", "/data", buffer, sizeof buffer), 11);
    EXPECT_STREQ(buffer, "/data/x.txt");
    // 6 characters of base and 7 of path make 13: no second slash is put in, and "./" is kept.
    EXPECT_EQ(l3Kernel_MakeFullPath("./x.txt", "/data/", buffer, sizeof buffer), 13);
    EXPECT_STREQ(buffer, "/data/./x.txt");
    // The 11 characters need a twelfth byte for the terminator, so a size of 11 is too small and
    // gives 0.
    EXPECT_EQ(l3Kernel_MakeFullPath("x.txt", "/data", buffer, 11), 0);
    // Absolute paths, or none for a base, are normalised.
    l3Kernel_MakeFullPath("/a/./b/../c", "/data", buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "/a/c");
    l3Kernel_NormalizePath("/a/b/../c/./d", buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "/a/c/d");

    l3Kernel_MergePath("/a/b", "c.txt", buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "/a/b/c.txt");
    l3Kernel_ExtractName("/a/b/c.txt", buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "c.txt");
    l3Kernel_ExtractPath("/a/b/c.txt", buffer, sizeof buffer);
    // The path part keeps its last slash, so path and name put together give the input again.
    EXPECT_STREQ(buffer, "/a/b/");
    // With no buffer the call still reports a length; above 1 it cannot be a lone terminator.
    EXPECT_GT(l3Kernel_GetTempDirectory(nullptr, 0), 1u);
    EXPECT_GT(l3Kernel_GetTempFileName(nullptr, 0), 1u);
}

TEST_F(KernelFilesTest, MountTakesTheSixKindsOnly) {
    ferro::test::TempDir host;
    host.write("x.txt", "bytes");
    ASSERT_TRUE(l3Kernel_CreateDirectory("/game"));
    // 7 and 0 lie just outside the kinds 1 to 6. The refused calls must also leave /game free for
    // the mount that follows.
    EXPECT_FALSE(l3Kernel_Mount("/game", 7, host.path().string().c_str()));
    EXPECT_FALSE(l3Kernel_Mount("/game", 0, host.path().string().c_str()));
    EXPECT_FALSE(l3Kernel_Mount("/game", -1, host.path().string().c_str()));
    ASSERT_TRUE(l3Kernel_Mount("/game", kMountHostFolder, host.path().string().c_str()));
    EXPECT_TRUE(l3Kernel_Exists("/game/x.txt"));

    char real[260] = {};
    // The first call only asks for the length; the second fills the buffer, whose path is then
    // mapped back to the tree.
    ASSERT_GT(l3Kernel_MountedPathToReal("/game/x.txt", nullptr, 0), 0u);
    l3Kernel_MountedPathToReal("/game/x.txt", real, sizeof real);
    EXPECT_EQ(std::string(real), host.path().string() + "/x.txt");
    char mounted[260] = {};
    l3Kernel_RealPathToMounted(real, mounted, sizeof mounted);
    EXPECT_STREQ(mounted, "/game/x.txt");
    EXPECT_TRUE(l3Kernel_Unmount("/game"));
    EXPECT_FALSE(l3Kernel_Exists("/game/x.txt"));
    l3Kernel_Flush();
}

}  // namespace
