// Pack files from outside: the input is written as a pack file, mounted, and
// every listed file is read whole, binary and text, and as a stream.
#include "tests/fuzz/FuzzQuiet.h"

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include "platform/DebugOutput.h"
#include "platform/HostFiles.h"
#include "vfs/File.h"
#include "vfs/FileStream.h"
#include "vfs/RvpFS.h"

using vexel::kernel::CRvpFs;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    static const std::string path = platform::tempFolder() + "fuzz-pack-" + std::to_string(std::random_device()()) + ".rvp";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    try {
        CRvpFs pack(path.c_str());
        char buffer[4096];
        for (const std::string& name : pack.entryNames()) {
            for (uint32_t flags : {0x02u, 0x22u}) {
                vexel::kernel::l3File* file = pack.Open(name.c_str(), flags);
                if (file == nullptr) continue;
                while (pack.Read(file, buffer, sizeof buffer) > 0) {
                }
                pack.Close(file);
            }
            vexel::kernel::FileStream* stream = pack.OpenStream(name.c_str(), 0x02, 0, false);
            pack.LoadStream(stream);
            pack.CloseStream(stream);
        }
    } catch (const std::exception&) {
    }
    return 0;
}
