#pragma once
// Helpers for the stream and loader tests: the kernel server over a real
// main file tree (an l3FileSystem), with a host folder mounted at "/game".
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "kernel/KernelServer.h"
#include "kernel/MainFileSystem.h"
#include "kernel/ObjectFactory.h"
#include "kernel/Resource.h"
#include "support/TestSupport.h"
#include "vfs/FileSystem.h"

namespace vfstest {

class TreeMain : public vexel::kernel::MainFileSystem {
public:
    static vexel::kernel::MainFileSystem* make() { return new TreeMain; }
    vexel::kernel::l3VFS* getVFS() override { return &tree; }
    uint32_t GetCurrentDirectory(char* buffer, uint32_t size) override {
        return tree.GetCurrentDirectory(buffer, size);
    }
    bool SetCurrentDirectory(const char* path) override { return tree.SetCurrentDirectory(path); }
    bool CreateDirectory(const char* path) override { return tree.CreateDirectory(path); }

    vexel::kernel::l3FileSystem tree;
};

// The process-wide server with a fresh tree for each test.
class TreeServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        vexel::kernel::setMainFileSystemMaker(&TreeMain::make);
        server = vexel::kernel::l3Kernel_GetServer();
        fs = server->getFileSystem();
        ASSERT_NE(fs, nullptr);
        root = dir.path().string();
        ASSERT_TRUE(fs->CreateDirectory("/game"));
        ASSERT_TRUE(fs->MountVFS("/game", vexel::kernel::kMountHostFolder, root.c_str()));
    }
    void TearDown() override {
        vexel::kernel::l3Resource_clearCache();
        vexel::kernel::l3Resource_setCacheLimit(32);
        if (vexel::kernel::l3ObjectFactory* factory = server->getFactory()) factory->destroyAll();
        vexel::kernel::l3Kernel_Finalize();
        vexel::kernel::setMainFileSystemMaker(nullptr);
    }

    ferro::test::TempDir dir;
    std::string root;
    vexel::kernel::l3KernelServer* server = nullptr;
    vexel::kernel::l3VFS* fs = nullptr;
};

}  // namespace vfstest
