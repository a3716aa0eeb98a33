// Loads the delivered libDorlink.so the way a host does and checks what
// loading it does and that its interface is reachable by name.
#include "gateway/api/DebugTrace.h"
#include "platform/Settings.h"
#include "support/Peers.h"
#include "support/TestSupport.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

fs::path deliveredLibrary() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return exe.parent_path().parent_path() / "libDorlink.so";  // build/<preset>/tests/test_gateway
}

TEST(LibraryLoad, LoadingStartsTheTraceAndExportsResolve) {
    fs::path library = deliveredLibrary();
    // test_gateway depends on the library, so it is always built beside it.
    ASSERT_TRUE(!library.empty() && fs::exists(library)) << "libDorlink.so not built next to the tests";

    ferro::test::TempDir dir;
    platform::setSettingsRoot(dir.path().string());
    std::string log = (dir.path() / "gw.txt").string();
    dir.write("gw.txt", "left from before\r\n");
    ASSERT_TRUE(platform::writeSettingsDword(dorlink::kClientSettingsKey, "Debug", 1));
    ASSERT_TRUE(platform::writeSettingsString(dorlink::kClientSettingsKey, "DebugFile", log));
    platform::setSettingsRoot("");
    // The library has its own settings store, found through the environment.
    // A library stays in a process once loaded, so its first load runs in a
    // host process of its own.
    std::string probeOutput;
    EXPECT_EQ(ferro::test::runProgram({"/usr/bin/env", "FERRO_SETTINGS_DIR=" + dir.path().string(), LOAD_PROBE_PATH,
                                       library.string()},
                                      &probeOutput),
              0)
        << probeOutput;
    // The gateway asks for no contained worker: loading it leaves no helper
    // process behind in its host.
    EXPECT_NE(probeOutput.find("children:\n"), std::string::npos) << probeOutput;
    std::string text = dir.read("gw.txt");
    EXPECT_EQ(text.find("left from before"), std::string::npos);
    EXPECT_NE(text.find(") WSAStartup: 0\r\n"), std::string::npos) << text;

    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    for (const char* name : {"DorlinkDllGDebugOut", "DorlinkDllGDebugOutArg", "DorlinkDllGDebugOutData",
                             "DorlinkDllGDebugOutStart", "DorlinkDllGDebugOutEnd", "DorlinkDllGNew",
                             "DorlinkDllGDelete", "InitGP", "ClearGP", "CopyGP", "CopyGPNoDel", "CopyGPDirect",
                             "SetGP", "SetGPNoDel", "SetGPDirect", "GetSizeOfGP", "SaveGP", "LoadGP", "EqualGP"})
        EXPECT_NE(dlsym(handle, name), nullptr) << name;
    auto version = reinterpret_cast<uint32_t (*)()>(dlsym(handle, "DorlinkVersion"));
    auto instance = reinterpret_cast<void* (*)()>(dlsym(handle, "DorlinkDllGGetInstance"));
    ASSERT_NE(version, nullptr);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(version(), 0x01000000u);
    EXPECT_NE(instance(), nullptr);
    // Internal helpers stay hidden.
    EXPECT_EQ(dlsym(handle, "_ZN7dorlink13processAttachEv"), nullptr);
    dlclose(handle);
}

}  // namespace
