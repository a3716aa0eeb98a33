#pragma once
// Test helpers for the kernel server: a main file system stand-in that keeps
// a current directory and the directories made in it, and a fixture that
// starts the process-wide server for one test and ends it afterwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/server/KernelServer.h"
#include "kernel/server/MainFileSystem.h"
#include "kernel/server/Task.h"

namespace ferro::test {

class FakeFileTree : public vexel::kernel::MainFileSystem {
public:
    // The tree the server made last (it owns it); null when none.
    static FakeFileTree* current;
    static vexel::kernel::MainFileSystem* make() { return current = new FakeFileTree; }

    ~FakeFileTree() override {
        if (current == this) current = nullptr;
    }
    vexel::kernel::l3VFS* getVFS() override { return nullptr; }
    uint32_t GetCurrentDirectory(char* buffer, uint32_t size) override {
        const uint32_t needed = static_cast<uint32_t>(directory.size() + 1);
        if (buffer == nullptr) return needed;
        if (size == 0) return 0;
        const size_t n = std::min<size_t>(directory.size(), size - 1);
        directory.copy(buffer, n);
        buffer[n] = '\0';
        return 0;
    }
    bool SetCurrentDirectory(const char* path) override {
        directory = path;
        return true;
    }
    bool CreateDirectory(const char* path) override {
        created.emplace_back(path);
        return true;
    }

    std::string directory = "/";
    std::vector<std::string> created;
};

inline FakeFileTree* FakeFileTree::current = nullptr;

// The process-wide server, fresh for each test, with the fake tree.
class KernelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A server an earlier case used (any kernel call makes one) ends
        // first, so this one is built with the fake tree.
        vexel::kernel::l3Kernel_Finalize();
        vexel::kernel::setMainFileSystemMaker(&FakeFileTree::make);
        server = vexel::kernel::l3Kernel_GetServer();
        ASSERT_TRUE(server->isInitialized());
    }
    void TearDown() override {
        if (vexel::kernel::l3ObjectFactory* factory = server->getFactory()) factory->destroyAll();
        vexel::kernel::l3Kernel_Finalize();
        vexel::kernel::setMainFileSystemMaker(nullptr);
    }

    vexel::kernel::l3KernelServer* server = nullptr;
};

}  // namespace ferro::test
