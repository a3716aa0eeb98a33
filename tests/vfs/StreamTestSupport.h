#pragma once
// Helpers for the stream and loader tests: the kernel server over its main
// file tree, with a host folder mounted at "/game".
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "kernel/objects/ObjectFactory.h"
#include "kernel/server/KernelServer.h"
#include "kernel/server/Resource.h"
#include "support/TestSupport.h"
#include "vfs/FileSystem.h"
#include "vfs/KernelFiles.h"

namespace vfstest {

// The process-wide server, fresh for each test.
class TreeServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        vexel::kernel::installMainFileSystem();
        server = vexel::kernel::l3Kernel_GetServer();
        // Device tests in the same process install a factory of their own
        // and leave none behind.
        vexel::kernel::l3ObjectFactory::install(server->getFactory());
        fs = server->getFileSystem();
        ASSERT_NE(fs, nullptr);
        root = dir.path().string();
        // Another fixture of the process may have made the folder already.
        ASSERT_TRUE(fs->CreateDirectory("/game") || fs->IsDirectory("/game"));
        ASSERT_TRUE(fs->MountVFS("/game", vexel::kernel::kMountHostFolder, root.c_str()));
    }
    void TearDown() override {
        vexel::kernel::l3Resource_clearCache();
        vexel::kernel::l3Resource_setCacheLimit(32);
        if (vexel::kernel::l3ObjectFactory* factory = server->getFactory()) factory->destroyAll();
        vexel::kernel::l3Kernel_Finalize();
    }

    ferro::test::TempDir dir;
    std::string root;
    vexel::kernel::l3KernelServer* server = nullptr;
    vexel::kernel::l3VFS* fs = nullptr;
};

}  // namespace vfstest
