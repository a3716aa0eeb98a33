/*
 * Checks that a counted file handle keeps a kernel file open for exactly as long as some handle
 * holds it. Copies share one open file, a move passes the hold on, and release or assignment drops
 * it. Each test compares the handle's own count with the kernel's count of open files, or tries to
 * open the path a second time.
 */
#include "kernel/server/FileRef.h"

#include <gtest/gtest.h>

#include <string>

#include "kernel/server/KernelServer.h"
#include "vfs/File.h"
#include "vfs/KernelFiles.h"

using namespace vexel::kernel;

namespace {

// Files in the kernel's main file system, opened through the C API the
// handle uses (flags 1 read, 2 write).
class FileRefTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(l3Kernel_GetFileSystem(), nullptr);
        for (const char* path : {"/tmp/a.txt", "/tmp/b.txt"}) {
            l3File* file = l3Kernel_OpenFile(path, 2);
            ASSERT_NE(file, nullptr);
            // Each file holds its own path, 10 characters, so a read shows which file a handle
            // refers to.
            EXPECT_EQ(l3Kernel_WriteFile(file, path, 10), 10);
            l3Kernel_CloseFile(file);
        }
        ASSERT_EQ(l3Kernel_GetOpenCount(), 0);
    }
    void TearDown() override { l3Kernel_Finalize(); }

    // An open file cannot be opened a second time in the tree.
    static bool isOpen(const char* path) {
        // A null result is taken to mean open, so the path must be one that SetUp created; a
        // missing file would look the same. A successful try is closed at once.
        l3File* file = l3Kernel_OpenFile(path, 1);
        if (file != nullptr) l3Kernel_CloseFile(file);
        return file == nullptr;
    }
};

TEST_F(FileRefTest, EmptyWhenNothingOpens) {
    l3FileRef none;
    l3FileRef nullPath(nullptr, 1);
    l3FileRef missing("/tmp/missing.txt", 1);
    for (const l3FileRef* ref : {&none, &nullPath, &missing}) {
        EXPECT_FALSE(*ref);
        EXPECT_EQ(ref->get(), nullptr);
        EXPECT_EQ(ref->useCount(), 0);
    }
    missing.release();
    EXPECT_EQ(l3Kernel_GetOpenCount(), 0);
}

TEST_F(FileRefTest, LastHolderClosesTheFile) {
    {
        l3FileRef first("/tmp/a.txt", 1);
        ASSERT_TRUE(first);
        EXPECT_EQ(first->GetFlags(), kOpenRead);
        EXPECT_STREQ(first->GetName(), "a.txt");
        l3FileRef second = first;
        l3FileRef third;
        third = second;
        EXPECT_EQ(first.useCount(), 3);
        EXPECT_EQ(third.get(), first.get());
        char bytes[16] = {};
        EXPECT_EQ(l3Kernel_ReadFile(third.get(), bytes, sizeof bytes), 10);
        EXPECT_EQ(std::string(bytes, 10), std::string("/tmp/a.txt", 10));

        second.release();
        EXPECT_FALSE(second);
        second.release();  // an empty handle has nothing to drop
        EXPECT_EQ(first.useCount(), 2);

        // The move hands over the hold of third, so the count stays at 2.
        l3FileRef moved = std::move(third);
        EXPECT_EQ(moved.useCount(), 2);
        first.release();
        EXPECT_EQ(l3Kernel_GetOpenCount(), 1);
        EXPECT_TRUE(isOpen("/tmp/a.txt"));
    }
    EXPECT_EQ(l3Kernel_GetOpenCount(), 0);
    EXPECT_FALSE(isOpen("/tmp/a.txt"));
}

TEST_F(FileRefTest, AssignmentDropsTheOldFile) {
    l3FileRef a("/tmp/a.txt", 1);
    l3FileRef b("/tmp/b.txt", 1);
    ASSERT_TRUE(a && b);
    a = b;
    EXPECT_FALSE(isOpen("/tmp/a.txt"));
    EXPECT_EQ(b.useCount(), 2);
    // Assigning a handle to itself must neither drop nor add a hold.
    a = a;
    EXPECT_EQ(a.useCount(), 2);
    // Leaves b as the only holder, so the file has to stay open until b is emptied too.
    a = l3FileRef();
    EXPECT_TRUE(isOpen("/tmp/b.txt"));
    b = l3FileRef();
    EXPECT_EQ(l3Kernel_GetOpenCount(), 0);
}

}  // namespace
