#pragma once
// Test helper: a temporary host folder mounted as "/data", so that the
// configuration folder "/data/config/" reads the files a test writes under
// "config/". Unmounted when the object goes away.
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "support/TestSupport.h"
#include "vfs/KernelFiles.h"

namespace ferro::test {

class ConfigFolder {
public:
    ConfigFolder() {
        vexel::kernel::l3Kernel_CreateDirectory("/data");
        mounted_ = vexel::kernel::l3Kernel_Mount("/data", vexel::kernel::kMountHostFolder, host_.path().string().c_str());
        EXPECT_TRUE(mounted_);
    }
    ~ConfigFolder() {
        if (mounted_) vexel::kernel::l3Kernel_Unmount("/data");
    }
    ConfigFolder(const ConfigFolder&) = delete;
    ConfigFolder& operator=(const ConfigFolder&) = delete;

    // Writes a file of the configuration folder.
    void write(std::string_view name, std::string_view bytes) const { host_.write("config/" + std::string(name), bytes); }
    const TempDir& host() const { return host_; }

private:
    TempDir host_;
    bool mounted_ = false;
};

}  // namespace ferro::test
