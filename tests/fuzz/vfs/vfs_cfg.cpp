// File-system tables from outside: the input is written as "vfs.cfg" and
// applied to a tree, then a few searches run over what it configured.
#include "tests/fuzz/FuzzQuiet.h"

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include "platform/DebugOutput.h"
#include "platform/HostFiles.h"
#include "vfs/FileSystem.h"
#include "vfs/KernelConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    static const std::string path = platform::tempFolder() + "fuzz-vfs-" + std::to_string(std::random_device()()) + ".cfg";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    vexel::kernel::l3FileSystem fs;
    fs.ForceCreateDir("/data/skin/shader");
    fs.ForceCreateDir("/data/gui");
    vexel::kernel::KernelConfig config(&fs);
    if (!config.autoMountAndMakeFileTypePath(path.c_str())) return 0;
    std::string out;
    for (const char* kind : {"shader", "font", "gui"}) {
        config.seekFilePath(kind, "/data", "a.fx", &out, 0, 1);
        config.seekFilePath(kind, nullptr, "sub/b.xml", &out, 1, 1);
        config.seekFilePath(kind, "rel", "c", &out, 0, 0);
    }
    return 0;
}
