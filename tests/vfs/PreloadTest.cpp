/*
 * Checks how l3FileSystem passes preloading and single-file requests on to a store mounted in its
 * tree. The store is a fake that transfers nothing: it records the paths it receives and answers
 * from a flag or a fixed name. The fixture mounts it at "/data", aliases "/script" to a folder
 * inside it and leaves "/local/dir" outside. Each test calls the tree and then compares the
 * recorded paths, which shows how tree paths become store paths and when the store is left alone.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "VfsTestSupport.h"
#include "kernel/LogCapture.h"
#include "vfs/FileSystem.h"

using namespace vexel::kernel;
using ferro::test::ScopedLogCapture;

namespace {

// A store that fetches files on demand, recording what it is asked; the
// downloads "fail" when told to.
class FakeRemote : public l3AbstractFS, public l3PreloadSource {
public:
    void queueFolder(const char* path) override { queued.emplace_back(path); }
    bool waitQueued() override {
        ++waits;
        return !failDownloads;
    }
    bool requestFile(const char* path) override {
        // The path is recorded before the answer is chosen, so refused files appear in the list
        // too.
        requested.emplace_back(path);
        return std::string(path) == "/cached.bin";
    }

    std::vector<std::string> queued;
    std::vector<std::string> requested;
    int waits = 0;
    bool failDownloads = false;
};

class Preloading : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs.CreateDirectory("/data"));
        auto owned = std::make_unique<FakeRemote>();
        // The raw pointer is taken before ownership moves to the tree, and it stays usable as long
        // as the mount does.
        remote = owned.get();
        // "/data" stands for the root of the store, so "/data/gui" arrives there as "/gui".
        ASSERT_TRUE(fs.mountFileSystem("/data", std::move(owned), "/"));
        ASSERT_TRUE(fs.CreateDirectory("/script"));
        ASSERT_TRUE(fs.MountVFS("/script", kMountAlias, "/data/script"));
        ASSERT_TRUE(fs.ForceCreateDir("/local/dir"));
    }

    l3FileSystem fs;
    FakeRemote* remote = nullptr;
};

TEST_F(Preloading, DirectoriesOfTheStoreAreQueuedThenAwaited) {
    const char* dirs[] = {"/script/", "/data/gui/", "/data/config"};
    EXPECT_TRUE(fs.PreLoadFilesEx(dirs, 3));
    // "/script/" goes through the alias to "/data/script" and then loses the mount point. Trailing
    // slashes are dropped on the way.
    EXPECT_EQ(remote->queued, (std::vector<std::string>{"/script", "/gui", "/config"}));
    // The three folders are queued first and then awaited together, in a single wait.
    EXPECT_EQ(remote->waits, 1);
    remote->failDownloads = true;
    // The queue accepts the folder as before, so the failure can only come from the wait.
    EXPECT_FALSE(fs.PreLoadFilesEx(dirs, 1));
}

TEST_F(Preloading, NothingInTheStoreFails) {
    ScopedLogCapture log;
    EXPECT_FALSE(fs.PreLoadFilesEx(nullptr, 0));
    const char* dirs[] = {"/local/dir/"};
    EXPECT_FALSE(fs.PreLoadFilesEx(dirs, 1));
    // The message quotes the folder as it was passed in, with its trailing slash.
    EXPECT_EQ(log.count("[l3FileSystem::PreLoadFilesEx]/local/dir/ not in remote vfs.\r\n"), 1);
    // With nothing queued the store must not be asked to wait.
    EXPECT_EQ(remote->waits, 0);
    // One directory: outside the store there is nothing to fetch.
    EXPECT_TRUE(fs.PreLoadPath("/local/dir"));
    EXPECT_TRUE(fs.PreLoadPath("/script/sub/"));
    EXPECT_EQ(remote->queued.back(), "/script/sub");
}

TEST_F(Preloading, RequestFileAsksTheStoreOrTheTree) {
    EXPECT_TRUE(fs.RequestFile("/data/cached.bin"));
    EXPECT_FALSE(fs.RequestFile("/data/missing.bin"));
    EXPECT_EQ(remote->requested, (std::vector<std::string>{"/cached.bin", "/missing.bin"}));
    ASSERT_TRUE(vfstest::writeFile(fs, "/local/dir/f.txt", "f"));
    // Outside the store the answer is simply whether the file exists in the tree.
    EXPECT_TRUE(fs.RequestFile("/local/dir/f.txt"));
    EXPECT_FALSE(fs.RequestFile("/local/dir/none.txt"));
}

}  // namespace
