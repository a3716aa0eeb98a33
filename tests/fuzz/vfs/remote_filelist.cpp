// "filelist.bin" and "$CFH" cache files from the download sites: the list
// parser over raw bytes and the cache decoder (plain or compressed, with and
// without carriage-return stripping).
#include "tests/fuzz/FuzzQuiet.h"

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/DebugOutput.h"
#include "vfs/RemoteFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    for (const auto& e : vexel::kernel::parseFileList(data, size)) {
        if (!vexel::kernel::isSafeListName(e.name)) __builtin_trap();
    }
    std::unique_ptr<char[]> out;
    std::vector<char> raw(reinterpret_cast<const char*>(data), reinterpret_cast<const char*>(data) + size);
    size_t n = vexel::kernel::decodeCacheBytes(raw, size % 2 == 0, &out);
    if (n > 0 && out[n] != '\0') __builtin_trap();
    if (n > 0) {
        std::vector<char> again(out.get(), out.get() + n);
        vexel::kernel::decodeCacheBytes(std::move(again), false, &out);
    }
    return 0;
}
