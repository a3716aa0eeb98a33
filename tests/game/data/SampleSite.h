#pragma once
// Test helper: the sample game's download site (data/sample/site) mounted
// as "/data" for the length of a case, so that tables read the sample
// world's files from the configuration folder "/data/config/".
#include <gtest/gtest.h>

#include "support/TestSupport.h"
#include "vfs/KernelFiles.h"

namespace ferro::test {

class SampleSite : public ::testing::Test {
protected:
    void SetUp() override {
        vexel::kernel::l3Kernel_CreateDirectory("/data");
        const auto folder = dataPath("../data/sample/site");
        ASSERT_TRUE(vexel::kernel::l3Kernel_Mount("/data", vexel::kernel::kMountHostFolder, folder.string().c_str()));
    }
    void TearDown() override { vexel::kernel::l3Kernel_Unmount("/data"); }
};

}  // namespace ferro::test
