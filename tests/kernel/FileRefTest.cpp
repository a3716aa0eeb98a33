/*
 * Checks the reference-counted file handle against fake open and close functions that record their
 * calls. Copies share one count, and the file is closed once, when the last holder lets go through
 * release, assignment or destruction.
 */
#include "kernel/FileRef.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using vexel::kernel::l3File;
using vexel::kernel::l3FileRef;

// Stand-ins for the file system's entry points: every path opens except
// "missing"; opens and closes are recorded.
namespace {
// Only the addresses matter: each serves as a distinct fake file handle. The index wraps after
// eight opens.
char g_files[8];
int g_nextFile = 0;
std::vector<std::string> g_opened;
std::vector<int> g_flags;
std::vector<l3File*> g_closed;
}  // namespace

l3File* l3Kernel_OpenFile(const char* path, int flags) {
    // Recorded before the "missing" check, so refused opens show up too.
    g_opened.push_back(path);
    g_flags.push_back(flags);
    if (std::string(path) == "missing") return nullptr;
    return reinterpret_cast<l3File*>(&g_files[g_nextFile++ % 8]);
}

void l3Kernel_CloseFile(l3File* file) { g_closed.push_back(file); }

namespace {

class FileRefTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_opened.clear();
        g_flags.clear();
        g_closed.clear();
    }
};

TEST_F(FileRefTest, EmptyWhenNothingOpens) {
    l3FileRef none;
    l3FileRef nullPath(nullptr, 17);
    l3FileRef missing("missing", 17);
    for (const l3FileRef* ref : {&none, &nullPath, &missing}) {
        EXPECT_FALSE(*ref);
        EXPECT_EQ(ref->get(), nullptr);
        EXPECT_EQ(ref->useCount(), 0);
    }
    // The null path never reached the open function.
    EXPECT_EQ(g_opened, std::vector<std::string>{"missing"});
    missing.release();
    EXPECT_TRUE(g_closed.empty());
}

TEST_F(FileRefTest, LastHolderClosesTheFile) {
    l3File* file = nullptr;
    {
        l3FileRef first("/data/gui/login.xml", 17);
        ASSERT_TRUE(first);
        EXPECT_EQ(g_flags, std::vector<int>{17});
        file = first.get();
        l3FileRef second = first;
        l3FileRef third;
        third = second;
        // The count goes from 3 to 2 when second lets go, stays 2 across the move, and drops to 1
        // after first.release(). Leaving the block destroys moved, the last holder, and closes the
        // file.
        EXPECT_EQ(first.useCount(), 3);
        EXPECT_EQ(third.get(), file);

        second.release();
        EXPECT_FALSE(second);
        second.release();  // an empty handle has nothing to drop
        EXPECT_EQ(first.useCount(), 2);

        l3FileRef moved = std::move(third);
        EXPECT_EQ(moved.useCount(), 2);
        first.release();
        EXPECT_TRUE(g_closed.empty());
    }
    EXPECT_EQ(g_closed, std::vector<l3File*>{file});
}

TEST_F(FileRefTest, AssignmentDropsTheOldFile) {
    l3FileRef a("a.txt", 1);
    l3FileRef b("b.txt", 1);
    l3File* fileA = a.get();
    l3File* fileB = b.get();
    // The old file loses its only holder here and is closed at once.
    a = b;
    EXPECT_EQ(g_closed, std::vector<l3File*>{fileA});
    EXPECT_EQ(b.useCount(), 2);
    // Self-assignment must neither close the file nor change the count.
    a = a;
    EXPECT_EQ(a.useCount(), 2);
    // Brings the count of fileB from 2 to 1; the next line takes it to 0 and closes it.
    a = l3FileRef();
    b = l3FileRef();
    EXPECT_EQ(g_closed, (std::vector<l3File*>{fileA, fileB}));
}

}  // namespace
